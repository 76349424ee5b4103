// Sources of the kinds the drawing library still reads itself (sequence, state,
// entity relationship), rewritten into forms it reads as Mermaid does. Each
// mend answers a form real documents use that the library's patterns lose
// without a word; the source's meaning is kept, only its spelling changes.
import { decodeHTML } from 'entities';

// Mermaid's entity codes ("#9829;", "#infin;"), which the library shows as
// typed. Not in style statements, whose colours look alike ("fill:#f00;").
function withEntities(line) {
  if (/^(?:classDef|style|linkStyle)\b/.test(line)) return line;
  return line.replace(/#(\w+);/g, (whole, name) => {
    if (/^\d+$/.test(name)) return String.fromCodePoint(Math.min(Number(name), 0x10ffff));
    const decoded = decodeHTML('&' + name + ';');
    return decoded === '&' + name + ';' ? whole : decoded;
  });
}

// Accessibility text is not drawn ("accTitle: …", "accDescr: …" or a block
// "accDescr { … }"), and the library would read it as a state or a statement.
function withoutAccessibility(lines) {
  const kept = [];
  let inBlock = false;
  for (const line of lines) {
    if (inBlock) {
      if (line.includes('}')) inBlock = false;
      continue;
    }
    if (/^acc(?:Title|Descr)\s*:/.test(line)) continue;
    if (/^accDescr\s*\{/.test(line)) {
      inBlock = !line.includes('}');
      continue;
    }
    kept.push(line);
  }
  return kept;
}

// Sequence: the library reads a participant's name only without spaces, and a
// name beginning with a block's keyword ("parser", "alternative") as that
// block. Mermaid takes any name up to the arrow or the colon; each such name
// is given an alias. "create" and "destroy" only time a participant's life.
const SEQUENCE_ARROW = /<<-->>|<<->>|-->>|->>|--[x)>]|-[x)>]/;
const BLOCK_WORD = /^(?:loop|alt|opt|par|critical|break|rect|else|and|end|option|box|note|activate|deactivate|autonumber|participant|actor|create|destroy|title|links?|properties|details)/i;

const BLOCK_KEYWORD = /^(?:loop|alt|opt|par|critical|break|rect|else|and|end|option|box|note|activate|deactivate|autonumber|participant|actor|create|destroy|title|links?|properties|details)\b/i;

function mendSequence(lines) {
  const aliases = new Map();
  const alias = (name) => {
    const trimmed = name.trim();
    if (!/\s/.test(trimmed) && !BLOCK_WORD.test(trimmed)) return trimmed;
    if (!aliases.has(trimmed)) aliases.set(trimmed, 'p' + (aliases.size + 1) + '_' + trimmed.replace(/\W+/g, '_'));
    return aliases.get(trimmed);
  };
  // A name first met in a message is declared there, under its alias, so that
  // the library shows the name and keeps the order of first use.
  const known = new Set();
  const declare = (name) => {
    const id = alias(name);
    if (known.has(id)) return [];
    known.add(id);
    return id === name.trim() ? [] : [`participant ${id} as ${name.trim()}`];
  };
  return lines.flatMap((line) => {
    if (/^destroy\s/.test(line)) return [];
    const declared = /^(?:create\s+)?(participant|actor)\s(.+)$/.exec(line);
    if (declared) {
      const named = declared[2].replace(/\s+/g, ' ').split(' as ');
      const id = alias(named[0]);
      known.add(id);
      const label = named.length > 1 ? named.slice(1).join(' as ').trim() : named[0].trim();
      return [`${declared[1]} ${id}${label !== id ? ' as ' + label : ''}`];
    }
    const note = /^note\s+(left of|right of|over)\s([^:]+):(.*)$/i.exec(line);
    if (note) return [`Note ${note[1]} ${note[2].split(',').map(alias).join(',')}: ${note[3].trim()}`];
    const activation = /^(activate|deactivate)\s(.+)$/.exec(line);
    if (activation) return [`${activation[1]} ${alias(activation[2])}`];
    const colon = line.indexOf(':');
    const head = colon === -1 ? '' : line.slice(0, colon);
    const arrow = SEQUENCE_ARROW.exec(head);
    // A block's keyword is a whole word: "Parse Document->>B" is a message.
    if (!arrow || BLOCK_KEYWORD.test(head) && !/^\S+\s*-/.test(head)) return [line];
    const from = head.slice(0, arrow.index);
    let to = head.slice(arrow.index + arrow[0].length).trim();
    let mark = '';
    if (to[0] === '+' || to[0] === '-') {
      mark = to[0];
      to = to.slice(1);
    }
    if (!from.trim() || !to.trim()) return [line];
    return [...declare(from), ...declare(to), `${alias(from)}${arrow[0]}${mark}${alias(to)}: ${line.slice(colon + 1).trim()}`];
  });
}

// State: a state's description may come after the state is first used, and
// several give it several lines; the library keeps only a description that
// comes first. A multi-line note ("note right of X" … "end note") is not drawn
// by the library, whose patterns would read its lines as states; a state given
// alone by its id is a state; a class given with ":::" and a comment after a
// statement are not part of its names.
function mendStates(lines) {
  const [header, ...body] = lines;
  const descriptions = new Map();
  const rest = [];
  let inNote = false;
  for (const raw of body) {
    const comment = raw.search(/\s%%/);
    const line = (comment === -1 ? raw : raw.slice(0, comment)).replace(/:::[\w-]+/g, '').trim();
    if (inNote) {
      if (/^end\s+note$/i.test(line)) inNote = false;
      continue;
    }
    if (/^note\s/i.test(line)) {
      if (!line.includes(':')) inNote = true;
      continue;
    }
    const described = /^([\w\p{L}-]+)\s*:(.*)$/u.exec(line);
    if (described && described[2].trim() && !line.includes('-->')) {
      const list = descriptions.get(described[1]) || [];
      list.push(described[2].trim());
      descriptions.set(described[1], list);
      continue;
    }
    const aliased = /^state\s+"([^"]+)"\s+as\s+([\w\p{L}]+)$/u.exec(line);
    if (aliased) {
      descriptions.set(aliased[2], [aliased[1], ...(descriptions.get(aliased[2]) || [])]);
      continue;
    }
    const alone = /^[\w\p{L}]+$/u.exec(line);
    if (alone && !/^(?:end|direction|state|note|class|classDef|style)$/.test(line) && !descriptions.has(line)) {
      descriptions.set(line, [line]);
      continue;
    }
    rest.push(line);
  }
  const described = [...descriptions].map(([id, list]) => `${id} : ${list.join('<br>')}`);
  return [header, ...described, ...rest];
}

// Entity relationship: a relation whose marks stand against its names
// ("A||--o{B"), a crow's foot written on the left ("}o--||", "}|--||", which
// the library reads only as "o{" and "|{"), cardinalities in words ("only one
// to zero or more"), and an entity's alias ("p[Person]"), which the library
// has no syntax for and is given back as the entity's label.
const NAME = /^(?:"[^"]*"|[\w-]+)$/;
const MARKS = /^[|o}{]{2}$/;
const LEFT_WORDS = {
  'only one': '||', 1: '||', 'zero or one': '|o', 'one or zero': '|o', 'one or more': '}|', 'one or many': '}|',
  'many(1)': '}|', '1+': '}|', 'zero or more': '}o', 'zero or many': '}o', 'many(0)': '}o', '0+': '}o',
};
const RIGHT_WORDS = {
  'only one': '||', 1: '||', 'zero or one': 'o|', 'one or zero': 'o|', 'one or more': '|{', 'one or many': '|{',
  'many(1)': '|{', '1+': '|{', 'zero or more': 'o{', 'zero or many': 'o{', 'many(0)': 'o{', '0+': 'o{',
};

// A relation's head in words: "A only one to zero or more B".
function relationInWords(head) {
  const words = head.trim().split(/\s+/);
  if (words.length < 5) return null;
  const middle = words.slice(1, -1).join(' ');
  for (const [joint, stroke] of [[' optionally to ', '..'], [' to ', '--']]) {
    const at = middle.indexOf(joint);
    if (at === -1) continue;
    const left = LEFT_WORDS[middle.slice(0, at)];
    const right = RIGHT_WORDS[middle.slice(at + joint.length)];
    if (left && right) return [words[0], left, stroke, right, words[words.length - 1]];
  }
  return null;
}

function relationInMarks(head) {
  const stroke = head.includes('--') ? '--' : head.includes('..') ? '..' : '';
  const at = stroke ? head.indexOf(stroke) : -1;
  if (at < 2) return null;
  const found = [head.slice(0, at - 2).trim(), head.slice(at - 2, at), stroke, head.slice(at + 2, at + 4), head.slice(at + 4).trim()];
  return MARKS.test(found[1]) && MARKS.test(found[3]) ? found : null;
}

// An attribute as Mermaid's lexer reads it: a type, a name, then keys and a
// comment. Anything else inside an entity ("id PK", a mark glued to a key) is
// a source Mermaid refuses, and the library would draw it anyway.
const ATTRIBUTE_TOKENS = [
  [/^\s+/, null],
  [/^(?:PK|FK|UK)\b/i, 'key'],
  [/^[^\s]*~.*~[^\s]*/, 'word'],
  [/^[*A-Za-z_\u00C0-\uFFFF][A-Za-z0-9\-_[\]().,\u00C0-\uFFFF*]*/, 'word'],
  [/^`[^`]+`/, 'word'],
  [/^"[^"]*"/, 'comment'],
  [/^,/, ','],
];

function readableAttribute(line) {
  const tokens = [];
  for (let rest = line; rest;) {
    const found = ATTRIBUTE_TOKENS.find(([pattern]) => pattern.test(rest));
    if (!found) return false;
    if (found[1]) tokens.push(found[1]);
    rest = rest.slice(found[0].exec(rest)[0].length);
  }
  return /^word word(?: key(?: , key)*)?(?: comment)?$/.test(tokens.join(' '));
}

function mendRelations(lines, labels) {
  let inEntity = false;
  return lines.map((line) => {
    if (inEntity) {
      // The block may close on an attribute's own line.
      const attribute = line.endsWith('}') ? line.slice(0, -1).trim() : line;
      if (line.endsWith('}')) inEntity = false;
      if (attribute && !readableAttribute(attribute)) throw new Error(`Mermaid does not read the attribute "${attribute}".`);
      return line;
    }
    if (line.endsWith('{') && !line.includes(':')) inEntity = true;
    const entity = /^([\w-]+)\s*\[([^\]]*)\](\s*\{)?$/.exec(line);
    if (entity) {
      labels.set(entity[1], entity[2].trim().replace(/^"([^"]*)"$/, '$1'));
      return entity[1] + (entity[3] ? ' {' : '');
    }
    const colon = line.indexOf(':');
    if (colon === -1) return line;
    const head = line.slice(0, colon);
    const relation = relationInMarks(head) || relationInWords(head);
    if (!relation || !NAME.test(relation[0]) || !NAME.test(relation[4])) return line;
    const [left, leftMarks, stroke, rightMarks, right] = relation;
    return `${left.replace(/"/g, '')} ${leftMarks.replace('}', '{')}${stroke}${rightMarks} ${right.replace(/"/g, '')} : ${line.slice(colon + 1).trim()}`;
  });
}

// Class: a class's label ("class Animal[\"With a label\"]") and a name in
// backquotes ("`Animal Class!`"), which the library has no syntax for, are
// given back after its reading (names maps the stand-in ids back); an
// annotation on the class's own line is moved to a line of its own; the
// relations it does not know are drawn as the nearest it knows (a dashed link,
// also one with a diamond, as a dependency; a two-way one with one end), and
// one glued to its names is
// spaced out. A lollipop interface ("()--")
// is refused: the library has no such shape.
const CLASS_RELATIONS = { '..': '..>', '<|--|>': '<|--', '<|..|>': '<|..', 'o..': '..>', '..o': '..>', '*..': '..>', '..*': '..>' };
// A name holds no run of dashes or dots, so it ends where the relation begins.
const GLUED_RELATION = /^((?:[^\s:"<>|*.-]|[-.](?![-.]))+)\s*(<\|--|<\|\.\.|<--|<\.\.|\*--|--\*|--\|>|\.\.\|>|-->|\.\.>|--|\.\.)\s*((?:[^\s:"<>|*.-]|[-.](?![-.]))+)(\s*:.*)?$/;
const TWO_WAY = /^(<\||<|\*|o)(--|\.\.)(?:\|>|>|\*|o)$/;

function mendClasses(lines, labels, names) {
  const ids = new Map();
  const idOf = (name) => {
    if (!ids.has(name)) {
      const id = 'c' + (ids.size + 1) + '_' + name.replace(/\W+/g, '_');
      ids.set(name, id);
      names.set(id, name);
    }
    return ids.get(name);
  };
  return lines.flatMap((raw) => {
    if (/\(\)--|--\(\)/.test(raw)) throw new Error('Lollipop interfaces are not drawn.');
    const named = raw.replace(/`([^`]+)`/g, (whole, name) => idOf(name));
    // A relation glued to its names ("Adaptee<-- Adapter") is spaced out.
    const glued = GLUED_RELATION.exec(named);
    const line = glued ? `${glued[1]} ${glued[2]} ${glued[3]}${glued[4] || ''}` : named;
    const labelled = /^class\s+([\w-]+)\s*\["([^"]*)"\](.*)$/.exec(line);
    if (labelled) {
      labels.set(labelled[1], labelled[2]);
      return ['class ' + labelled[1] + labelled[3]];
    }
    const annotated = /^class\s+([\w-]+)\s*<<([\w\s]+)>>$/.exec(line);
    if (annotated) return ['class ' + annotated[1], `<<${annotated[2].trim()}>> ${annotated[1]}`];
    const words = line.split(/\s+/);
    if (words.length >= 3 && Object.hasOwn(CLASS_RELATIONS, words[1])) {
      return [[words[0], CLASS_RELATIONS[words[1]], ...words.slice(2)].join(' ')];
    }
    // Any other relation with an end at both sides ("<-->", "*--*", "o-->"),
    // also between cardinalities, keeps the end at its left.
    const twoWay = words.findIndex((word) => TWO_WAY.test(word));
    if (words.length >= 3 && twoWay > 0) {
      const kept = TWO_WAY.exec(words[twoWay]).slice(1, 3).join('');
      return [[...words.slice(0, twoWay), CLASS_RELATIONS[kept] || kept, ...words.slice(twoWay + 1)].join(' ')];
    }
    return [line];
  });
}

const MENDS = [
  [/^sequenceDiagram\b/, mendSequence],
  [/^stateDiagram(?:-v2)?\b/, mendStates],
  [/^erDiagram\b/, mendRelations],
  [/^classDiagram\b/, mendClasses],
];

// The mended source; the labels of entities and classes given by an alias,
// and the names of classes given a stand-in id, to give back after reading.
export function mended(source) {
  const lines = withoutAccessibility(source.split('\n').map((line) => line.trim()).filter((line) => line)).map(withEntities);
  const labels = new Map();
  const names = new Map();
  const mend = MENDS.find(([kind]) => kind.test(lines[0] || ''));
  return { text: mend ? mend[1](lines, labels, names).join('\n') : lines.join('\n'), labels, names };
}
