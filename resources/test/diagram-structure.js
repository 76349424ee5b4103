// What a diagram means, as a plain value both sides can be compared by: the
// nodes (participants, entities, classes, states) with their text, and the
// links (messages, relations, transitions) with their ends and label.
//
//   drawnStructure(svg)              what the drawing library drew, read from
//                                    the picture's data-* attributes
//   mermaidStructure(source) (async) what Mermaid itself reads from the
//                                    source, from its own parser and database
//                                    (the npm package, with jsdom standing in
//                                    for the browser its text sanitizer needs);
//                                    {refused: message} for a source it refuses
'use strict';
const { decodeHTML } = require('entities');

// Text as both sides show it: line breaks and tags aside, Markdown's stars and
// a Markdown string's backquotes dropped, entities decoded, spaces collapsed.
function text(value) {
  return String(value ?? '')
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&')
    // Mermaid keeps an entity code ("#quot;", "#35;") encoded until it draws.
    .replace(/\uFB02\u00B0\u00B0(\d+)\u00B6\u00DF/g, (whole, code) => String.fromCodePoint(Number(code)))
    .replace(/\uFB02\u00B0(\w+)\u00B6\u00DF/g, (whole, name) => decodeHTML('&' + name + ';'))
    .replace(/<br\s*\/?>/gi, ' ')
    .replace(/<\/?[a-z][^>]*>/gi, '')
    .replace(/\*\*|`/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

function attributes(tag) {
  const result = {};
  for (const [, name, value] of tag.matchAll(/\s([\w-]+)="([^"]*)"/g)) result[name] = value;
  return result;
}

function elements(svg, pattern) {
  return [...svg.matchAll(pattern)].map((match) => attributes(match[0]));
}

const sortedLinks = (links) => links.map((link) => link.join(' → ')).sort();
// A start or end pseudostate: where it is, not what it is called.
const pseudo = (id) => (/(^|_)(start|end)\d*$/.test(id) ? '[*]' : id);

function drawnStructure(kind, svg) {
  if (kind === 'sequence') {
    // A participant named with spaces is drawn under an alias ("p1_…") of its name.
    const actors = elements(svg, /<g class="actor"[^>]*>/g);
    const named = new Map(actors.map((a) => [a['data-id'], /^p\d+_/.test(a['data-id']) ? text(a['data-label']) : a['data-id']]));
    const id = (alias) => named.get(alias) ?? alias;
    return {
      nodes: new Map(actors.map((a) => [id(a['data-id']), text(a['data-label'])])),
      links: sortedLinks(elements(svg, /<g class="message"[^>]*>/g).map((m) => [id(m['data-from']), id(m['data-to']), text(m['data-label'])])),
    };
  }
  if (kind === 'er') {
    return {
      nodes: new Map(elements(svg, /<g class="entity"[^>]*>/g).map((e) => [e['data-id'], text(e['data-label'])])),
      links: sortedLinks(elements(svg, /<[a-z]+ class="er-relationship"[^>]*>/g).map((r) => [r['data-entity1'], r['data-entity2'], text(r['data-label'])])),
    };
  }
  if (kind === 'class') {
    return {
      nodes: new Map(elements(svg, /<g class="class-node"[^>]*>/g).map((c) => [c['data-id'], text(c['data-label'])])),
      links: sortedLinks(elements(svg, /<[a-z]+ class="class-relationship"[^>]*>/g).map((r) => [r['data-from'], r['data-to'], text(r['data-label'])])),
    };
  }
  const nodes = elements(svg, /<g class="node"[^>]*>/g);
  const links = elements(svg, /<polyline[^>]*data-from[^>]*>/g);
  if (kind === 'state') {
    return {
      nodes: new Map(nodes.filter((n) => pseudo(n['data-id']) !== '[*]').map((n) => [n['data-id'], text(n['data-label'])])),
      links: sortedLinks(links.map((l) => [pseudo(l['data-from']), pseudo(l['data-to']), text(l['data-label'])])),
    };
  }
  return {
    nodes: new Map(nodes.map((n) => [n['data-id'], text(n['data-label'])])),
    links: sortedLinks(links.map((l) => [l['data-from'], l['data-to'], text(l['data-label'])])),
  };
}

let mermaidReady;
async function mermaid() {
  if (!mermaidReady) {
    mermaidReady = (async () => {
      const { JSDOM } = require('jsdom');
      const dom = new JSDOM('<!doctype html><html><body></body></html>');
      globalThis.window = dom.window;
      globalThis.document = dom.window.document;
      // A sequence's box colour is read through an <option>'s style.
      globalThis.Option = dom.window.Option;
      const { default: library } = await import('mermaid');
      library.initialize({ startOnLoad: false });
      return library;
    })();
  }
  return mermaidReady;
}

function kindOf(type) {
  return { flowchart: 'flowchart', 'flowchart-v2': 'flowchart', sequence: 'sequence', stateDiagram: 'state', state: 'state', er: 'er', classDiagram: 'class', class: 'class' }[type];
}

async function mermaidStructure(source) {
  const library = await mermaid();
  let diagram;
  try {
    diagram = await library.mermaidAPI.getDiagramFromText(source);
  } catch (error) {
    return { refused: String(error && error.message ? error.message : error).split('\n')[0] };
  }
  const kind = kindOf(diagram.type);
  const db = diagram.db;
  if (kind === 'flowchart') {
    const groups = new Set(db.getSubGraphs().map((subgraph) => subgraph.id));
    return {
      kind,
      nodes: new Map([...db.getVertices().values()].filter((v) => !groups.has(v.id)).map((v) => [v.id, text(v.text)])),
      links: sortedLinks(db.getEdges().map((e) => [e.start, e.end, text(e.text)])),
    };
  }
  if (kind === 'sequence') {
    // Notes, activations and blocks are entries of the same list, without both ends or with a type of their own.
    const NOTE = 2;
    const messages = db.getMessages().filter((m) => m.from && m.to && m.type !== NOTE && typeof m.message === 'string');
    return {
      kind,
      nodes: new Map([...db.getActors().values()].map((a) => [a.name, text(a.description)])),
      links: sortedLinks(messages.map((m) => [m.from, m.to, text(m.message)])),
    };
  }
  if (kind === 'state') {
    const data = db.getData();
    const shown = data.nodes.filter((n) => !n.isGroup && n.shape !== 'note' && n.shape !== 'stateStart' && n.shape !== 'stateEnd' && !/----/.test(n.id));
    return {
      kind,
      nodes: new Map(shown.map((n) => [n.id, text(n.label)])),
      links: sortedLinks(data.edges.filter((e) => !/----/.test(e.end) && !/----/.test(e.start)).map((e) => [pseudo(e.start), pseudo(e.end), text(e.label)])),
    };
  }
  if (kind === 'er') {
    const entities = [...db.getEntities().entries()];
    const byId = new Map(entities.map(([name, entity]) => [entity.id, name]));
    return {
      kind,
      nodes: new Map(entities.map(([name, entity]) => [name, text(entity.alias || name)])),
      links: sortedLinks(db.getRelationships().map((r) => [byId.get(r.entityA) || r.entityA, byId.get(r.entityB) || r.entityB, text(r.roleA)])),
    };
  }
  if (kind === 'class') {
    return {
      kind,
      nodes: new Map([...db.getClasses().values()].map((c) => [c.id, text(c.label || c.id)])),
      links: sortedLinks(db.getRelations().map((r) => [r.id1, r.id2, text(r.title)])),
    };
  }
  return { kind: diagram.type };
}

// The differences between what was drawn and what Mermaid reads, none when the
// drawing is right. A class's or an entity's relation is the same whichever
// end the library names first; a state's several descriptions are drawn as
// lines of one text, the first of them Mermaid's label.
function differences(kind, drawn, meant) {
  const found = [];
  const unordered = kind === 'class' || kind === 'er';
  const links = (list) => (unordered ? list.map((link) => {
    const [from, to, label] = link.split(' → ');
    return [[from, to].sort().join(' ~ '), label].join(' → ');
  }).sort() : list);
  for (const [id, label] of meant.nodes) {
    if (!drawn.nodes.has(id)) found.push(`missing ${id}`);
    else if (kind === 'state' ? !drawn.nodes.get(id).startsWith(label) : drawn.nodes.get(id) !== label) {
      found.push(`${id} reads "${drawn.nodes.get(id)}", not "${label}"`);
    }
  }
  for (const id of drawn.nodes.keys()) if (!meant.nodes.has(id)) found.push(`extra ${id}`);
  const drawnLinks = links(drawn.links);
  const meantLinks = links(meant.links);
  if (drawnLinks.join('\n') !== meantLinks.join('\n')) {
    const extra = drawnLinks.filter((link) => !meantLinks.includes(link));
    const missing = meantLinks.filter((link) => !drawnLinks.includes(link));
    found.push(`links differ: missing [${missing.join('; ')}], extra [${extra.join('; ')}]`);
  }
  return found;
}

module.exports = { drawnStructure, mermaidStructure, differences, text };
