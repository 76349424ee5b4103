// Diagrams drawn with the structure Mermaid itself reads: every link form of
// Mermaid's flowchart documentation, and the forms real documents use that a
// near reading lost (text given after use, front matter, brackets in quoted
// labels, participants named with spaces, crow's feet on the left). Each case
// names its nodes and links by hand, and is checked against Mermaid's own
// parse too.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { render, PictureHost } = require('./harness.js');
const { drawnStructure, mermaidStructure, differences } = require('./diagram-structure.js');

// The picture a note shows for a source, through the whole render.
function picture(source) {
  const result = render('```mermaid\n' + source + '\n```\n', { pictures: new PictureHost() });
  return { svg: result.pictures[0], html: result.html };
}

const kindOf = (source) => {
  const first = source.replace(/^---\n[\s\S]*?\n---\n/, '').trim().split(/\s/)[0];
  return { graph: 'flowchart', flowchart: 'flowchart', sequenceDiagram: 'sequence', stateDiagram: 'state', 'stateDiagram-v2': 'state', erDiagram: 'er', classDiagram: 'class' }[first];
};

const link = (from, to, label = '') => [from, to, label].join(' → ');

// [name, source, nodes ({id: text}), links ([from, to, label])]
const cases = [
  ['a bare id glued to the arrow', 'graph TD\nA-->B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['an open link', 'graph LR\nA --- B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['text inside an open link', 'graph LR\nA-- text ---B', { A: 'A', B: 'B' }, [['A', 'B', 'text']]],
  ['text between bars on an open link', 'graph LR\nA---|text|B', { A: 'A', B: 'B' }, [['A', 'B', 'text']]],
  ['text between bars on an arrow', 'graph LR\nA-->|text|B', { A: 'A', B: 'B' }, [['A', 'B', 'text']]],
  ['text between bars after a space', 'graph LR\nA --> |text| B', { A: 'A', B: 'B' }, [['A', 'B', 'text']]],
  ['text inside an arrow', 'graph LR\nA-- text -->B', { A: 'A', B: 'B' }, [['A', 'B', 'text']]],
  ['a dotted arrow', 'graph LR\nA-.->B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['text inside a dotted arrow', 'graph LR\nA-. text .->B', { A: 'A', B: 'B' }, [['A', 'B', 'text']]],
  ['a thick arrow', 'graph LR\nA ==> B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['text inside a thick arrow', 'graph LR\nA == text ==> B', { A: 'A', B: 'B' }, [['A', 'B', 'text']]],
  ['an invisible link', 'graph LR\nA ~~~ B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['a circle end', 'graph LR\nA --o B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['a cross end', 'graph LR\nA --x B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['arrows at both ends', 'graph LR\nA <--> B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['circles at both ends', 'flowchart LR\nA o--o B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['a longer arrow', 'graph LR\nA ====> B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['a chain with shapes', 'flowchart LR\nA[Start]-->B{Is it?}-->|Yes|C((Done))', { A: 'Start', B: 'Is it?', C: 'Done' }, [['A', 'B'], ['B', 'C', 'Yes']]],
  ['groups joined by ampersands', 'flowchart TD\nA & B--> C & D', { A: 'A', B: 'B', C: 'C', D: 'D' }, [['A', 'C'], ['A', 'D'], ['B', 'C'], ['B', 'D']]],
  ['text given after the node is used', 'flowchart TD\nStart --> Match\nMatch{Does it match?}\nMatch -->|yes| Done', { Start: 'Start', Match: 'Does it match?', Done: 'Done' }, [['Start', 'Match'], ['Match', 'Done', 'yes']]],
  ['inline link text without spaces', 'flowchart LR\nuser --config.json--> slicer\nA -.includes.-> B', { user: 'user', slicer: 'slicer', A: 'A', B: 'B' }, [['user', 'slicer', 'config.json'], ['A', 'B', 'includes']]],
  ['front matter before the keyword', '---\ntitle: Steps\n---\nflowchart LR\nA --> B', { A: 'A', B: 'B' }, [['A', 'B']]],
  ['a quoted label holding its bracket', 'flowchart TD\nskel["Container [x]"] --> M("a<br>(Union)")\nM --> ext[/"External"/]', { skel: 'Container [x]', M: 'a (Union)', ext: 'External' }, [['skel', 'M'], ['M', 'ext']]],
  ['a quoted label over two lines', 'flowchart TD\nA["first line\nsecond line"] --> B', { A: 'first line second line', B: 'B' }, [['A', 'B']]],
  ['a Markdown label over two lines', 'flowchart TD\nA["`**bold** start\nand more`"] --> B', { A: 'bold start and more', B: 'B' }, [['A', 'B']]],
  ['ids with a colon and text in parentheses', 'flowchart TD\na:b --> c(x)', { 'a:b': 'a:b', c: 'x' }, [['a:b', 'c']]],
  ['an entity code in a label', 'flowchart LR\nA["say #quot;hi#quot;"] --> B', { A: 'say "hi"', B: 'B' }, [['A', 'B']]],
  ['a link into a subgraph', 'flowchart TB\nsubgraph one [First]\na1 --> a2\nend\nc --> one', { a1: 'a1', a2: 'a2', c: 'c' }, [['a1', 'a2'], ['c', 'one']]],
  ['a participant named with spaces', 'sequenceDiagram\nparticipant MS1 (OldMS)\nparticipant B\nMS1 (OldMS)->>B: hello\nB-->>MS1 (OldMS): back', { 'MS1 (OldMS)': 'MS1 (OldMS)', B: 'B' }, [['MS1 (OldMS)', 'B', 'hello'], ['B', 'MS1 (OldMS)', 'back']]],
  ['participants named with spaces only in messages', 'sequenceDiagram\nDiagnostics->>Parse Document: Document?\nParse Document->>Cache Document: try\nCache Document-->>Diagnostics: result', { Diagnostics: 'Diagnostics', 'Parse Document': 'Parse Document', 'Cache Document': 'Cache Document' }, [['Diagnostics', 'Parse Document', 'Document?'], ['Parse Document', 'Cache Document', 'try'], ['Cache Document', 'Diagnostics', 'result']]],
  ['a crow\'s foot on the left', 'erDiagram\nSHIPMENT }o--|| WAREHOUSE : located_at\nORDER }|..|| CUSTOMER : "placed by"', { SHIPMENT: 'SHIPMENT', WAREHOUSE: 'WAREHOUSE', ORDER: 'ORDER', CUSTOMER: 'CUSTOMER' }, [['SHIPMENT', 'WAREHOUSE', 'located_at'], ['ORDER', 'CUSTOMER', 'placed by']]],
  ['class relations glued to their names', 'classDiagram\nAdaptee<-- Adapter\nTarget<|..Adapter : implements\nLINE-ITEM--Order', { Adaptee: 'Adaptee', Adapter: 'Adapter', Target: 'Target', 'LINE-ITEM': 'LINE-ITEM', Order: 'Order' }, [['Adaptee', 'Adapter'], ['Target', 'Adapter', 'implements'], ['LINE-ITEM', 'Order']]],
  ['class relations with an end at both sides', 'classDiagram\nClass08 <--> C2: Cool label\nA "1" *--* "many" B\nC o..o D\nE o.. F', { Class08: 'Class08', C2: 'C2', A: 'A', B: 'B', C: 'C', D: 'D', E: 'E', F: 'F' }, [['Class08', 'C2', 'Cool label'], ['A', 'B'], ['C', 'D'], ['E', 'F']]],
  ['a state described after use and a note over lines', 'stateDiagram-v2\n[*] --> Idle\nIdle --> Busy : go\nnote right of Busy\n  waits --> here\nend note\nBusy : Working', { Idle: 'Idle', Busy: 'Working' }, [['[*]', 'Idle'], ['Idle', 'Busy', 'go']]],
  ['a state named by an alias after use', 'stateDiagram-v2\n[*] --> S1\nS1 --> [*]\nstate "The first state" as S1', { S1: 'The first state' }, [['[*]', 'S1'], ['S1', '[*]']]],
];

for (const [name, source, nodes, links] of cases) {
  test(`${name} draws the nodes and links Mermaid reads`, async () => {
    const answer = picture(source);
    assert.equal(typeof answer.svg, 'string', `${name}: ${answer.html}`);
    const kind = kindOf(source);
    const drawn = drawnStructure(kind, answer.svg);
    const expected = { nodes: new Map(Object.entries(nodes)), links: links.map(([from, to, label]) => link(from, to, label)).sort() };
    // A subgraph is drawn as a box around its nodes, not as a node.
    assert.deepEqual(differences(kind, drawn, expected), [], `${name}: drawn ${JSON.stringify([...drawn.nodes])} ${JSON.stringify(drawn.links)}`);
    const meant = await mermaidStructure(source);
    assert.equal(meant.refused, undefined, `${name}: Mermaid refuses it`);
    assert.deepEqual(differences(kind, drawn, meant), [], name);
  });
}

test('a source Mermaid refuses is shown as source with its line, never drawn as something else', async () => {
  for (const source of ['graph TD\n  A[Start --> B{{', 'flowchart LR\n  A -- B', 'graph TD\n  A --> B]']) {
    assert.ok((await mermaidStructure(source)).refused, `Mermaid accepts ${source}`);
    const pictures = new PictureHost();
    const result = render('```mermaid\n' + source + '\n```\n', { pictures });
    assert.equal(result.pictures.length, 0, source);
    assert.ok(result.html.startsWith('<figure class="diagram-source">'), result.html);
    assert.match(result.html, /<p class="diagram-note">This diagram could not be drawn: (Parse|Lexical) error on line \d+/, source);
  }
});

test('an entity attribute Mermaid refuses is refused with its line, never drawn', async () => {
  for (const [source, line] of [
    ['erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  CUSTOMER {\n    id PK\n    name\n  }', 'id PK'],
    ['erDiagram\n  User {\n    Int id PK\u{1F5DD}\n  }\n  User o{--|| Post : author', 'Int id PK\u{1F5DD}'],
  ]) {
    assert.ok((await mermaidStructure(source)).refused, `Mermaid accepts ${source}`);
    const pictures = new PictureHost();
    const result = render('```mermaid\n' + source + '\n```\n', { pictures });
    assert.equal(result.pictures.length, 0, source);
    assert.ok(result.html.includes(`<p class="diagram-note">This diagram could not be drawn: Mermaid does not read the attribute &quot;${line}&quot;.`), result.html);
  }
  for (const source of [
    'erDiagram\n  CUSTOMER {\n    string id PK, FK "the key"\n    type~T~ items\n  }\n  CUSTOMER ||--o{ ORDER : places',
    'erDiagram\n  CUSTOMER {\n    string name }\n  CUSTOMER ||--o{ ORDER : places',
  ]) {
    assert.equal((await mermaidStructure(source)).refused, undefined, `Mermaid refuses ${source}`);
    assert.equal(typeof picture(source).svg, 'string', source);
  }
});

test('front matter after a blank line is refused as Mermaid refuses it, with its reason', async () => {
  const source = '\n---\ntitle: Board\n---\nerDiagram\n  USER ||--o{ COMMENT : posts';
  assert.ok((await mermaidStructure(source)).refused, 'Mermaid accepts it');
  const result = render('```mermaid\n' + source + '\n```\n', { pictures: new PictureHost() });
  assert.equal(result.pictures.length, 0);
  assert.match(result.html, /<p class="diagram-note">This diagram could not be drawn: Front matter \(&quot;---&quot;\) must open the diagram/);
  assert.equal(typeof picture(source.slice(1)).svg, 'string', 'front matter on the first line is drawn');
});
