// A flowchart read with Mermaid's own grammar, into the graph the drawing
// library lays out. The library's own reader takes a line apart with patterns
// and, where they miss, draws something else without a word ("A-->B" became one
// box "A--"); the grammar either reads the source as Mermaid does or refuses it,
// with Mermaid's message, as Mermaid would.
//
// The parser calls back into `yy` for what it found; FlowReading keeps what the
// picture shows (nodes with their text and shape, links with their label and
// stroke, subgraphs and directions) with the rules of Mermaid's own database:
// a node's text is its last given one, whenever it comes; a link's ends are
// read from its arrow's first and last marks.
import { decodeXML } from 'entities';
import { load, JSON_SCHEMA } from 'js-yaml';
import flowGrammar from 'mermaid-grammar:flowchart';
import { normalizeBrTags } from '../node_modules/beautiful-mermaid/src/multiline-utils.ts';

// Mermaid's node kinds, as the library's shapes; the library has no slanted
// box, so those are drawn as boxes.
const SHAPES = {
  square: 'rectangle',
  rect: 'rectangle',
  round: 'rounded',
  ellipse: 'rounded',
  diamond: 'diamond',
  stadium: 'stadium',
  circle: 'circle',
  doublecircle: 'doublecircle',
  subroutine: 'subroutine',
  cylinder: 'cylinder',
  odd: 'asymmetric',
  hexagon: 'hexagon',
  trapezoid: 'trapezoid',
  inv_trapezoid: 'trapezoid-alt',
  lean_right: 'rectangle',
  lean_left: 'rectangle',
};
// Shapes named in a node's "@{ shape: … }", by their short names.
const NAMED_SHAPES = {
  rect: 'rectangle', rounded: 'rounded', stadium: 'stadium', circle: 'circle', circ: 'circle', diam: 'diamond',
  diamond: 'diamond', hex: 'hexagon', hexagon: 'hexagon', cyl: 'cylinder', 'lin-cyl': 'cylinder', db: 'cylinder',
  database: 'cylinder', subproc: 'subroutine', subroutine: 'subroutine', 'dbl-circ': 'doublecircle',
  'double-circle': 'doublecircle', 'trap-b': 'trapezoid', 'trap-t': 'trapezoid-alt', flag: 'asymmetric',
};

const DIRECTIONS = { TD: 'TD', TB: 'TB', LR: 'LR', RL: 'RL', BT: 'BT', '>': 'LR', '<': 'RL', '^': 'BT', v: 'TB' };

// Mermaid writes an entity as "#name;" or "#35;" (an "&" would end a statement).
function entities(text) {
  return text.replace(/#(\w+);/g, (whole, name) => {
    if (/^\d+$/.test(name)) return String.fromCodePoint(Number(name));
    const named = { quot: '"', amp: '&', lt: '<', gt: '>', apos: "'", nbsp: '\u00a0', colon: ':', semi: ';', num: '#' };
    return Object.hasOwn(named, name) ? named[name] : whole;
  });
}

function unquoted(text) {
  const trimmed = text.trim();
  return trimmed.length >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"') ? trimmed.slice(1, -1) : trimmed;
}

// A label as the library takes it: "<br>" and a line break in a quoted label
// as line breaks, a Markdown string's stars as bold and italic.
// Character references ("&amp;", "&#x1F;") read as the browser Mermaid draws
// into would read them.
function labelText(text) {
  const lines = decodeXML(entities(text)).split('\n');
  return normalizeBrTags(lines.length === 1 ? lines[0] : lines.map((line) => line.trim()).filter((line) => line).join('<br>'));
}

function label(textObject) {
  return labelText(unquoted(textObject.text));
}

class FlowReading {
  constructor() {
    this.direction = 'TB';
    this.nodes = new Map();
    this.edges = [];
    this.subgraphs = [];
    this.classDefs = new Map();
    this.classAssignments = new Map();
    this.nodeStyles = new Map();
    this.first = true;
    this.subgraphCount = 0;
    this.lex = { firstGraph: () => this.firstGraph() };
  }

  firstGraph() {
    const first = this.first;
    this.first = false;
    return first;
  }

  setDirection(direction) {
    const trimmed = direction.trim();
    const arrow = /[<^>v]/.exec(trimmed);
    this.direction = DIRECTIONS[arrow ? arrow[0] : trimmed] || 'TB';
  }

  addVertex(id, textObject, type, style, classes, dir, props, metadata) {
    if (!id || id.trim().length === 0) return;
    let doc;
    if (metadata !== undefined) {
      doc = load(metadata.includes('\n') ? metadata + '\n' : '{\n' + metadata + '\n}', { schema: JSON_SCHEMA }) || {};
    }
    if (this.subgraphs.some((subgraph) => subgraph.id === id)) return;
    if (this.edges.some((edge) => edge.id === id)) return;
    let node = this.nodes.get(id);
    if (!node) {
      node = { id, label: id, shape: 'rectangle' };
      this.nodes.set(id, node);
    }
    if (textObject !== undefined) node.label = label(textObject);
    if (type !== undefined) node.shape = SHAPES[type] || 'rectangle';
    if (style) this.nodeStyles.set(id, Object.assign(this.nodeStyles.get(id) || {}, styleProperties(style)));
    if (classes && classes.length) this.classAssignments.set(id, classes[classes.length - 1]);
    if (doc && typeof doc === 'object') {
      if (typeof doc.shape === 'string') {
        if (doc.shape !== doc.shape.toLowerCase() || doc.shape.includes('_')) throw new Error(`No such shape: ${doc.shape}. Shape names should be lowercase.`);
        node.shape = NAMED_SHAPES[doc.shape] || 'rectangle';
      }
      if (doc.label) node.label = labelText(String(doc.label));
    }
  }

  addLink(starts, ends, linkData) {
    const id = linkData && typeof linkData.id === 'string' ? linkData.id.replace('@', '') : undefined;
    for (const start of starts) {
      for (const end of ends) {
        const edge = {
          source: start,
          target: end,
          label: linkData.text !== undefined ? label(linkData.text) || undefined : undefined,
          style: linkData.stroke === 'thick' ? 'thick' : linkData.stroke === 'dotted' ? 'dotted' : 'solid',
          hasArrowStart: linkData.type.startsWith('double_'),
          hasArrowEnd: linkData.type !== 'arrow_open',
          invisible: linkData.stroke === 'invisible',
        };
        if (id && start === starts[starts.length - 1] && end === ends[0] && !this.edges.some((other) => other.id === id)) edge.id = id;
        this.edges.push(edge);
      }
    }
  }

  // A link's stroke and ends, from its arrow ("-->", "<-.->", "==o") and, for
  // a link with text inside it ("-- text -->"), its opening marks.
  destructLink(text, startText) {
    const end = endOfLink(text);
    if (!startText) return end;
    const start = startOfLink(startText);
    if (start.stroke !== end.stroke) return { type: 'INVALID', stroke: 'INVALID' };
    if (start.type === 'arrow_open') start.type = end.type;
    else if (start.type !== end.type) return { type: 'INVALID', stroke: 'INVALID' };
    else start.type = 'double_' + start.type;
    if (start.type === 'double_arrow') start.type = 'double_arrow_point';
    start.length = end.length;
    return start;
  }

  addSubGraph(idText, list, titleText) {
    let id = idText ? idText.text.trim() : undefined;
    let title = titleText ? titleText.text : '';
    if (idText === titleText && /\s/.test(titleText.text)) id = undefined;
    let direction;
    const members = [];
    for (const item of list.flat()) {
      if (item && item.stmt === 'dir') direction = item.value;
      else if (typeof item === 'string' && item.trim() !== '' && !members.includes(item)) members.push(item);
    }
    id = id || 'subGraph' + this.subgraphCount;
    this.subgraphCount++;
    // A node belongs to the first subgraph that lists it (the innermost: it ends first).
    const taken = new Set(this.subgraphs.flatMap((subgraph) => subgraph.members));
    const subgraph = {
      id,
      label: labelText(unquoted(title)),
      members: members.filter((member) => !taken.has(member) && member !== id),
      direction: direction ? DIRECTIONS[direction.trim()] : undefined,
    };
    const existing = this.subgraphs.find((other) => other.id === id);
    if (existing) existing.members.push(...subgraph.members);
    else this.subgraphs.push(subgraph);
    return id;
  }

  addClass(ids, style) {
    for (const id of ids.split(',')) this.classDefs.set(id, styleProperties(style));
  }

  setClass(ids, className) {
    for (const id of ids.split(',')) if (this.nodes.has(id)) this.classAssignments.set(id, className);
  }

  // What the picture does not show: links to follow, tooltips, accessibility
  // text, link styles.
  setClickEvent() {}
  setLink() {}
  setTooltip() {}
  setAccTitle() {}
  setAccDescription() {}
  updateLink() {}
  updateLinkInterpolate() {}

  // The library's graph: subgraphs nested by membership, the nodes that are
  // subgraphs drawn as those.
  graph() {
    const subgraphIds = new Set(this.subgraphs.map((subgraph) => subgraph.id));
    const nested = new Set(this.subgraphs.flatMap((subgraph) => subgraph.members.filter((member) => subgraphIds.has(member))));
    const built = new Map();
    const build = (subgraph) => {
      if (built.has(subgraph.id)) return built.get(subgraph.id);
      const result = { id: subgraph.id, label: subgraph.label, nodeIds: [], children: [] };
      if (subgraph.direction) result.direction = subgraph.direction;
      built.set(subgraph.id, result);
      for (const member of subgraph.members) {
        if (subgraphIds.has(member)) result.children.push(build(this.subgraphs.find((other) => other.id === member)));
        else if (this.nodes.has(member)) result.nodeIds.push(member);
      }
      return result;
    };
    const nodes = new Map([...this.nodes].filter(([id]) => !subgraphIds.has(id)));
    const linkStyles = new Map();
    const edges = this.edges.map((edge, index) => {
      // An invisible link ("~~~") places its ends without a line between them.
      if (edge.invisible) linkStyles.set(index, { stroke: 'none' });
      const { source, target, label: text, style, hasArrowStart, hasArrowEnd } = edge;
      return { source, target, label: text, style, hasArrowStart, hasArrowEnd: edge.invisible ? false : hasArrowEnd };
    });
    return {
      direction: this.direction === 'TB' ? 'TD' : this.direction,
      nodes,
      edges,
      subgraphs: this.subgraphs.filter((subgraph) => !nested.has(subgraph.id)).map(build),
      classDefs: this.classDefs,
      classAssignments: this.classAssignments,
      nodeStyles: this.nodeStyles,
      linkStyles,
    };
  }
}

function startOfLink(text) {
  let marks = text.trim();
  let type = 'arrow_open';
  if (marks[0] === '<') type = 'arrow_point';
  else if (marks[0] === 'x') type = 'arrow_cross';
  else if (marks[0] === 'o') type = 'arrow_circle';
  if (type !== 'arrow_open') marks = marks.slice(1);
  const stroke = marks.includes('.') ? 'dotted' : marks.includes('=') ? 'thick' : 'normal';
  return { type, stroke };
}

function endOfLink(text) {
  const marks = text.trim();
  let line = marks.slice(0, -1);
  let type = 'arrow_open';
  const last = marks.slice(-1);
  const opening = { x: 'x', '>': '<', o: 'o' }[last];
  if (opening) {
    type = { x: 'arrow_cross', '>': 'arrow_point', o: 'arrow_circle' }[last];
    if (marks.startsWith(opening)) {
      type = 'double_' + type;
      line = line.slice(1);
    }
  }
  let stroke = 'normal';
  let length = line.length - 1;
  if (line.startsWith('=')) stroke = 'thick';
  if (line.startsWith('~')) stroke = 'invisible';
  const dots = [...line].filter((c) => c === '.').length;
  if (dots) {
    stroke = 'dotted';
    length = dots;
  }
  return { type, stroke, length };
}

// "fill:#f9f,stroke:#333" as the library keeps styles.
function styleProperties(style) {
  const properties = {};
  for (const part of [].concat(style).join(',').split(/[,;]/)) {
    const colon = part.indexOf(':');
    if (colon > 0) properties[part.slice(0, colon).trim()] = part.slice(colon + 1).trim();
  }
  return properties;
}

// Mermaid's own steps before its parser: entity codes kept from its lexer
// ("#quot;" would end a statement at ";"), and a final line end.
function prepared(source) {
  return source
    .split('\n')
    .map((line) => withoutStyleEnd(withoutStyleEnd(line, 'style'), 'classDef'))
    .join('\n')
    .replace(/#\w+;/g, (text) => '\uE006' + text.slice(1, -1) + '\uE007') + '\n';
}

// A style's colour ("style A fill:#f9f;") ends at its last ";", which Mermaid
// drops so that the colour is not read as an entity code: on a line where a
// word of the style runs from a ":" to a "#" before that ";".
function withoutStyleEnd(line, word) {
  const at = line.indexOf(word);
  const last = line.lastIndexOf(';');
  if (at === -1 || last < at + word.length) return line;
  const colour = line.slice(at + word.length, last).split(/\s/).some((part) => {
    const colon = part.indexOf(':');
    return colon !== -1 && part.indexOf('#', colon) !== -1;
  });
  return colour ? line.slice(0, last) + line.slice(last + 1) : line;
}

// The source's graph, or an Error with Mermaid's message for a source Mermaid
// refuses.
export function readFlowchart(source) {
  const reading = new FlowReading();
  const parser = Object.create(flowGrammar);
  // The parser copies only the callbacks' own properties.
  parser.yy = { lex: reading.lex };
  for (const name of Object.getOwnPropertyNames(FlowReading.prototype)) {
    if (name !== 'constructor' && name !== 'graph') parser.yy[name] = reading[name].bind(reading);
  }
  parser.parse(prepared(source).replace(/}\s*\n/g, '}\n'));
  const graph = reading.graph();
  // An entity code back in its place, then what it may complete ("&#x1F;"
  // was read as "&" and the code "#x1F;").
  const restore = (text) => (text === undefined || !text.includes('\uE006') ? text
    : decodeXML(text.replace(/\uE006(\w+)\uE007/g, (whole, name) => entities('#' + name + ';'))));
  for (const node of graph.nodes.values()) node.label = restore(node.label);
  for (const edge of graph.edges) edge.label = restore(edge.label);
  const relabel = (subgraph) => {
    subgraph.label = restore(subgraph.label);
    subgraph.children.forEach(relabel);
  };
  graph.subgraphs.forEach(relabel);
  return graph;
}
