// Sources of the kinds the drawing library still reads itself (sequence, state,
// entity relationship), rewritten into forms it reads as Mermaid does. Each
// mend answers a form real documents use that the library's patterns lose
// without a word; the source's meaning is kept, only its spelling changes.

// Sequence: a participant named with spaces and no alias ("participant MS1
// (OldMS)") is one participant in Mermaid, whose name its messages repeat; the
// library reads only a name without spaces. Each such name becomes an alias.
function mendSequence(lines) {
  const names = [];
  for (const line of lines) {
    const declared = /^(?:participant|actor)\s(.+)$/.exec(line);
    const name = declared && declared[1].trim();
    if (name && !/\sas\s/.test(name) && /\s/.test(name)) names.push(name);
  }
  if (names.length === 0) return lines;
  // Longest first, so that a name holding another is replaced whole.
  const aliases = names
    .map((name, index) => [name, 'p' + (index + 1) + '_' + name.replace(/\W+/g, '_')])
    .sort((a, b) => b[0].length - a[0].length);
  return lines.map((line) => {
    const declared = /^(participant|actor)\s(.+)$/.exec(line);
    if (declared) {
      const alias = aliases.find(([name]) => name === declared[2].trim());
      return alias ? `${declared[1]} ${alias[1]} as ${alias[0]}` : line;
    }
    // Names stand before a message's or a note's colon.
    const colon = line.indexOf(':');
    let head = colon === -1 ? line : line.slice(0, colon);
    const tail = colon === -1 ? '' : line.slice(colon);
    for (const [name, alias] of aliases) head = head.split(name).join(alias);
    return head + tail;
  });
}

// State: a state's description may come after the state is first used, and
// several give it several lines; the library keeps only a description that
// comes first. A multi-line note ("note right of X" … "end note") is not drawn
// by the library, whose patterns would read its lines as states.
function mendStates(lines) {
  const [header, ...body] = lines;
  const descriptions = new Map();
  const rest = [];
  let inNote = false;
  for (const line of body) {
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
    const aliased = /^state\s+"([^"]+)"\s+as\s+([\w\p{L}]+)\s*$/u.exec(line);
    if (aliased) {
      descriptions.set(aliased[2], [aliased[1], ...(descriptions.get(aliased[2]) || [])]);
      continue;
    }
    rest.push(line);
  }
  const described = [...descriptions].map(([id, list]) => `${id} : ${list.join('<br>')}`);
  return [header, ...described, ...rest];
}

// Entity relationship: a relation whose marks stand against its names
// ("A||--o{B"), and a crow's foot written on the left ("}o--||", "}|--||"),
// which the library reads only as "o{" and "|{".
const NAME = /^(?:"[^"]*"|[\w-]+)$/;
const MARKS = /^[|o}{]{2}$/;

function mendRelations(lines) {
  return lines.map((line) => {
    const colon = line.indexOf(':');
    const head = colon === -1 ? '' : line.slice(0, colon);
    const stroke = head.includes('--') ? '--' : head.includes('..') ? '..' : '';
    const at = stroke ? head.indexOf(stroke) : -1;
    if (at < 2) return line;
    const left = head.slice(0, at - 2).trim();
    const leftMarks = head.slice(at - 2, at);
    const rightMarks = head.slice(at + 2, at + 4);
    const right = head.slice(at + 4).trim();
    if (!NAME.test(left) || !NAME.test(right) || !MARKS.test(leftMarks) || !MARKS.test(rightMarks)) return line;
    return `${left.replace(/"/g, '')} ${leftMarks.replace('}', '{')}${stroke}${rightMarks} ${right.replace(/"/g, '')} : ${line.slice(colon + 1).trim()}`;
  });
}

const MENDS = [
  [/^sequenceDiagram\b/, mendSequence],
  [/^stateDiagram(?:-v2)?\b/, mendStates],
  [/^erDiagram\b/, mendRelations],
];

export function mended(source) {
  const lines = source.split('\n').map((line) => line.trim()).filter((line) => line);
  const mend = MENDS.find(([kind]) => kind.test(lines[0] || ''));
  return mend ? mend[1](lines).join('\n') : source;
}
