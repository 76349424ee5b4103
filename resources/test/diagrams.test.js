// Mermaid fences drawn at render time: a picture attached to the reply for each
// kind the library draws, the labelled source with its reason for the others,
// nothing active in any picture, and no drawing for a picture the process keeps.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const vm = require('node:vm');
const { render, PictureHost } = require('./harness.js');

const fence = (source) => '```mermaid\n' + source + '\n```\n';

// A picture is shown as an image, which a browser reads as XML: one that is
// not well-formed shows as a broken image. Read by a real XML parser (expat).
function assertWellFormedXml(...svgs) {
  const parsed = spawnSync('python3', ['-c', [
    'import json, sys, xml.parsers.expat',
    'for index, svg in enumerate(json.load(sys.stdin)):',
    '    try:',
    '        xml.parsers.expat.ParserCreate().Parse(svg.encode("utf-8", "surrogatepass"), True)',
    '    except xml.parsers.expat.ExpatError as error:',
    '        sys.exit("picture %d: %s in %s" % (index, error, svg[:300]))',
  ].join('\n')], { input: JSON.stringify(svgs), encoding: 'utf8' });
  assert.equal(parsed.status, 0, `not well-formed XML: ${parsed.stderr}`);
}

// Inert: what an SVG may hold once checked, whatever the note wrote. A table of
// cases reads its pictures as XML together (`xml` false here), since each read
// starts a parser's process.
function assertInertSvg(svg, xml = true) {
  assert.match(svg, /^<svg\b/);
  if (xml) assertWellFormedXml(svg);
  assert.doesNotMatch(svg, /<script|<foreignObject|<iframe|<image\b|<a\b|<animate|<set\b/i);
  // Every attribute is name="value" with the value's quotes escaped, so that the
  // names and values can be told apart.
  for (const [tag] of svg.matchAll(/<[a-zA-Z][^>]*>/g)) {
    const rest = tag.replace(/^<[\w:-]+/, '').replace(/\s*\/?>$/, '');
    assert.match(rest, /^(\s+[\w:-]+="[^"]*")*$/, `attributes of ${tag}`);
    for (const [, name, value] of rest.matchAll(/([\w:-]+)="([^"]*)"/g)) {
      assert.doesNotMatch(name, /^on/i, `handler in ${tag}`);
      if (/(^|:)href$/i.test(name)) assert.match(value, /^#/, tag);
      for (const [, target] of value.matchAll(/url\(\s*['"]?([^'")]*)/g)) assert.match(target, /^#/, tag);
    }
  }
  for (const [, sheet] of svg.matchAll(/<style>([^<]*)<\/style>/g)) {
    assert.doesNotMatch(sheet, /@import|javascript:|expression\(|url\(\s*['"]?[^#'"\s]/i);
  }
  assert.equal((svg.match(/<style>/g) || []).length, (svg.match(/<style>[^<]*<\/style>/g) || []).length, 'style sheets hold text only');
}

const kinds = [
  { kind: 'flowchart', source: 'graph TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[Ship it]\n  B -->|No| D[Fix it]', labels: ['Start', 'Is it?', 'Ship it', 'Fix it'] },
  { kind: 'flowchart with statements on one line', source: 'graph LR; A[Left]-->B[Right]; B-->C[End]', labels: ['Left', 'Right', 'End'] },
  { kind: 'sequence', source: 'sequenceDiagram\n  Alice->>Bob: Hello Bob\n  Bob-->>Alice: Hi Alice', labels: ['Alice', 'Bob', 'Hello Bob', 'Hi Alice'] },
  { kind: 'class', source: 'classDiagram\n  class Animal {\n    +String name\n    +eat()\n  }\n  Animal <|-- Duck', labels: ['Animal', 'Duck', 'eat()'] },
  { kind: 'state', source: 'stateDiagram-v2\n  [*] --> Idle\n  Idle --> Running : start\n  Running --> [*]', labels: ['Idle', 'Running', 'start'] },
  { kind: 'entity relationship', source: 'erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ LINE-ITEM : contains', labels: ['CUSTOMER', 'ORDER', 'places'] },
  { kind: 'chart', source: 'xychart-beta\n  title "Sales"\n  x-axis [jan, feb, mar]\n  bar [5, 7, 3]', labels: ['Sales', 'jan', 'mar'] },
];

for (const { kind, source, labels } of kinds) {
  test(`a ${kind} diagram becomes a picture with its source folded under it`, () => {
    const result = render(fence(source));
    assert.equal(result.pictures.length, 2, result.html);
    const [svg, dark] = result.pictures;
    for (const label of labels) assert.ok(svg.includes(label), `no ${label} in the picture`);
    assertInertSvg(svg);
    // Both schemes and the page's own font, no web font: the light colours on
    // the root, the dark ones in a block of its style sheet.
    assert.match(svg, /^<svg[^>]* style="--bg:#ffffff;--fg:#1f2328;/);
    assert.match(svg, /@media \(prefers-color-scheme: dark\) \{ svg \{ --bg: #1e1f22 !important; --fg: #e6edf3 !important;/);
    assert.match(svg, /font-family: system-ui/);
    // The page picks the dark variant for a dark scheme itself: only the root's
    // colours differ.
    assert.match(dark, /^<svg[^>]* style="--bg:#1e1f22;--fg:#e6edf3;/);
    assert.equal(dark.replace(/^<svg[^>]*>/, ''), svg.replace(/^<svg[^>]*>/, ''));
    assert.ok(result.html.startsWith('<figure class="diagram"><picture><source srcset="cid:diagram-2" media="(prefers-color-scheme: dark)">' +
      '<img src="cid:diagram-1" alt="'), result.html);
    assert.match(result.html, /<details class="diagram-fold"><summary>Source<\/summary><pre><code class="language-mermaid">/);
    assert.match(result.html, / width="\d+" height="\d+">/);
  });
}

test('the drawing process warms up with no settings and draws every kind with the library\'s defaults', () => {
  // What the process draws while idle, so that a note's first diagram does not pay the layout engine's start.
  const host = new PictureHost().lend();
  for (const { kind, source } of kinds) {
    const answer = JSON.parse(host.draw(source, '{}', 10));
    assert.equal(typeof answer.svg, 'string', `${kind}: ${JSON.stringify(answer)}`);
  }
});

test('kinds the library does not draw, and sources it refuses, stay as labelled source with the reason', () => {
  const rows = [
    ['pie\n  "a" : 1', 'This kind of diagram is not drawn.'],
    ['gantt\n  title A plan', 'This kind of diagram is not drawn.'],
    ['gitGraph\n  commit', 'This kind of diagram is not drawn.'],
    ['<script>alert(1)</script>', 'This kind of diagram is not drawn.'],
    // Refused by Mermaid's own grammar, with its message.
    ['graph XY\n  A --> B', 'This diagram could not be drawn: Lexical error on line 1. Unrecognized text.'],
  ];
  for (const [source, reason] of rows) {
    const result = render(fence(source));
    assert.equal(result.pictures.length, 0, source);
    assert.ok(result.html.startsWith('<figure class="diagram-source"><figcaption>Diagram source (Mermaid)</figcaption><pre><code class="language-mermaid">'), result.html);
    assert.ok(result.html.includes('<p class="diagram-note">' + reason), `${source}: ${result.html}`);
    assert.doesNotMatch(result.html, /<script|<img/);
  }
});

test('hostile labels and directives leave nothing active in the picture', () => {
  const source = [
    '%%{init: {"themeCSS": "@import url(https://evil.example/x.css);", "fontFamily": "url(https://evil.example/f)"}}%%',
    'graph TD',
    '  A["<script>alert(1)</script>"] --> B["<img src=x onerror=alert(2)>"]',
    '  B --> C["<a href=\'javascript:alert(3)\'>c</a>"]',
    '  click A "javascript:alert(4)"',
    '  click B href "https://evil.example"',
  ].join('\n');
  // Mermaid's grammar takes no parentheses in a style: the source is refused,
  // and shown only as text.
  const styled = render(fence(source + '\n  style C fill:url(https://evil.example/p.png)'));
  assert.equal(styled.pictures.length, 0, styled.html);
  assert.match(styled.html, /^<figure class="diagram-source">[\s\S]*<p class="diagram-note">This diagram could not be drawn: Parse error on line \d+:/);
  assert.doesNotMatch(styled.html, /<script|<img|<a\b/);
  const result = render(fence(source + '\n  style C fill:#f00,stroke:#333'));
  assert.equal(result.pictures.length, 2, result.html);
  result.pictures.forEach(assertInertSvg);
  assert.doesNotMatch(result.pictures[0], /evil\.example/);
  // The alternative text and the folded source are escaped text: the figure
  // holds no element of the note's.
  const elements = new Set([...result.html.matchAll(/<\/?([a-z]+)/g)].map((match) => match[1]));
  assert.deepEqual([...elements].sort(), ['code', 'details', 'figure', 'img', 'picture', 'pre', 'source', 'summary']);
  assert.match(result.html, /<img src="cid:diagram-1" alt="[^"<>]*" width="\d+" height="\d+">/);
});

test('an SVG that reaches out or runs something is made inert before it is attached', () => {
  const pictures = new PictureHost();
  const lend = pictures.lend.bind(pictures);
  const hostile = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="50" viewBox="0 0 100 50" onload="alert(1)">' +
    '<style>@import url(https://evil.example/a.css); text { fill: red }</style>' +
    '<script>alert(2)</script><foreignObject><div>html</div></foreignObject>' +
    '<defs><marker id="m"><path d="M0 0"/></marker></defs>' +
    '<a href="https://evil.example"><text x="1" y="2">link</text></a>' +
    '<image href="https://evil.example/i.png"/><use xlink:href="https://evil.example/s.svg#x"/><use href="#m"/>' +
    '<rect width="10" height="10" fill="url(#m)" stroke="url(https://evil.example/p)" style="fill:url(http://evil.example/q)"/>' +
    '<text x="5" y="5" onclick="alert(3)">kept</text></svg>';
  pictures.lend = (sandbox) => Object.assign(lend(sandbox), { draw: () => JSON.stringify({ svg: hostile }) });
  const result = render(fence('graph TD\n  A --> B'), { pictures, fresh: true });
  assert.equal(result.pictures.length, 2, result.html);
  const svg = result.pictures[0];
  assertInertSvg(svg);
  assert.doesNotMatch(svg, /evil\.example|alert|html/);
  assert.match(svg, /<text x="5" y="5">kept<\/text>/);
  assert.match(svg, /<use href="#m"/);
  assert.match(svg, /fill="url\(#m\)"/);
  assert.match(svg, /viewBox="0 0 100 50"/);
});

test('sources past the limits stay as source, marked too large, without drawing', () => {
  const many = 'graph TD\n' + Array.from({ length: 200 }, (_, i) => `  n${i} --> n${i + 1}`).join('\n');
  const long = 'graph TD\n  A["' + 'x'.repeat(17000) + '"] --> B';
  const lines = 'sequenceDiagram\n' + Array.from({ length: 400 }, (_, i) => `  A->>B: m${i}`).join('\n');
  // Few nodes, many edges: each node joined to each, and a long chain on one line.
  const dense = 'graph TD\n' + Array.from({ length: 16 * 15 }, (_, i) => `  n${Math.floor(i / 15)} --> m${i % 15}`).join('\n');
  const chain = 'graph LR\n  ' + Array.from({ length: 120 }, (_, i) => `n${i}`).join(' --> ');
  const relations = 'classDiagram\n' + Array.from({ length: 110 }, (_, i) => `  A${i % 12} --> B${i % 9}`).join('\n');
  for (const source of [many, long, lines, dense, chain, relations]) {
    const pictures = new PictureHost();
    const result = render(fence(source), { pictures });
    assert.equal(result.pictures.length, 0);
    assert.ok(result.html.includes('<p class="diagram-note">This diagram is too large to draw.</p>'), result.html.slice(-300));
  }
});

test('a kept picture is attached again without drawing', () => {
  const pictures = new PictureHost();
  const note = '# Plan\n\n' + fence('graph TD\n  A --> B') + '\n' + fence('sequenceDiagram\n  A->>B: hi');
  const first = render(note, { pictures, fresh: true });
  assert.equal(first.pictures.length, 4);
  assert.equal(pictures.drawings, 2);

  const edited = render(note.replace('# Plan', '# Plan, edited'), { pictures, fresh: true });
  assert.deepEqual(edited.pictures, first.pictures);
  assert.equal(pictures.drawings, 2);
  assert.ok(edited.html.includes('Plan, edited'));

  // Another source is drawn; so is the same source with other drawing options,
  // which the key holds (a kept picture of other colours is never served).
  render(note.replace('A --> B', 'A --> C'), { pictures, fresh: true });
  assert.equal(pictures.drawings, 3);
  const keys = [...pictures.kept.keys()];
  assert.ok(keys.every((key) => key.includes('#1e1f22') && key.includes('#ffffff')), keys[0]);
});

test('notes without a diagram never draw', () => {
  const pictures = new PictureHost();
  render('# Plain\n\n```js\nconst graph = "TD";\n```\n', { pictures, fresh: true });
  assert.equal(pictures.drawings, 0);
});

test('without a picture host a diagram stays as source', () => {
  const result = render(fence('graph TD\n  A --> B'), { pictures: { lend: () => undefined, attached: [] } });
  assert.ok(result.html.includes('This kind of diagram is not drawn.'), result.html);
});

// A host whose library answers `answer` for every source, counting drawings.
function answeringHost(answer) {
  const pictures = new PictureHost();
  const lend = pictures.lend.bind(pictures);
  pictures.budgets = [];
  pictures.lend = (sandbox) =>
    Object.assign(lend(sandbox), {
      draw: (source, options, parts, milliseconds) => {
        pictures.drawings++;
        pictures.budgets.push(milliseconds);
        return JSON.stringify(answer);
      },
    });
  return pictures;
}

const drawnSvg = (body) =>
  '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="50" viewBox="0 0 100 50">' +
  body + '<text x="5" y="5">kept</text></svg>';

test('labels with characters XML forbids still make well-formed pictures', () => {
  const labels = [
    ['a control character', 'A["one\u0001two"] --> B'],
    ['a vertical tab', 'A["one\u000btwo"] --> B'],
    ['a noncharacter', 'A["one\ufffetwo"] --> B'],
    ['a reference to a control character', 'A["one&#x1F;two"] --> B'],
    ['a decimal reference to one', 'A["one&#1;two"] --> B'],
    ['a lone surrogate', 'A["one\ud800two"] --> B'],
  ];
  const drawn = [];
  for (const [name, statement] of labels) {
    for (const kind of ['graph TD\n  ', 'sequenceDiagram\n  A->>B: ']) {
      const source = kind.startsWith('graph') ? kind + statement : kind + statement.slice(3, -8);
      const result = render(fence(source), { pictures: new PictureHost() });
      assert.equal(result.pictures.length, 2, `${name}: ${result.html}`);
      for (const svg of result.pictures) assertInertSvg(svg, false);
      drawn.push(...result.pictures);
      // The chart's label keeps its other characters (a sequence's ends at the
      // reference's semicolon, a statement's end there; in a flowchart Mermaid
      // reads "#1;" as an entity code of its own, after the "&").
      assert.match(result.pictures[0], kind.startsWith('graph') ? /one(&amp;)?two/ : />one/, `${name}: ${result.pictures[0]}`);
    }
  }
  assertWellFormedXml(...drawn);
});

test('hand-made hostile pictures stay inert and well-formed', () => {
  const rows = [
    { name: 'url( as character references in a style sheet', body: '<style>rect { fill: &#117;rl(https://evil.example/a) }</style><rect width="1" height="1"/>' },
    { name: 'url( as hexadecimal references', body: '<style>rect { fill: &#x75;&#x72;&#x6C;(https://evil.example/a) }</style>' },
    { name: '@import as a character reference', body: '<style>&#64;import "https://evil.example/a.css"; rect { fill: red }</style>' },
    { name: 'a named reference inside the function', body: '<style>rect { fill: url&#40;https://evil.example/a) }</style>' },
    { name: 'image-set in a style attribute', body: '<rect width="1" height="1" style="fill: image-set(&quot;https://evil.example/a.png&quot; 1x)"/>' },
    { name: 'a prefixed image-set in a style sheet', body: '<style>rect { background: -webkit-image-set("https://evil.example/a.png" 1x) }</style>' },
    { name: 'image-set in a presentation attribute', body: '<rect width="1" height="1" fill="image-set(\'https://evil.example/b.png\' 2x)"/>' },
    { name: 'xml:base on the root of a group', body: '<g xml:base="https://evil.example/"><use href="#m"/></g>' },
    { name: 'XML:BASE in capitals', body: '<g XML:BASE="https://evil.example/"><rect width="1" height="1"/></g>' },
    { name: 'a control character in an attribute', body: '<rect width="1" height="1" class="a\u0001b"/>' },
    { name: 'a reference to a control character in text', body: '<text x="1" y="1">a&#x1;b&#11;c</text>' },
    { name: 'a CDATA section in a style sheet', body: '<style><![CDATA[ rect { fill: url(https://evil.example/c) } ]]></style>' },
  ];
  const checked = [];
  for (const { name, body } of rows) {
    const pictures = answeringHost({ svg: drawnSvg(body) });
    const result = render(fence('graph TD\n  A --> B'), { pictures, fresh: true });
    assert.equal(result.pictures.length, 2, `${name}: ${result.html}`);
    for (const svg of result.pictures) {
      assertInertSvg(svg, false);
      assert.doesNotMatch(svg, /evil\.example|image-set|xml:base|&#/i, name);
      assert.match(svg, /<text x="5" y="5">kept<\/text>/, name);
    }
    checked.push(...result.pictures);
  }
  assertWellFormedXml(...checked);
});

test('a chart past its values, series or labels stays as source without drawing', () => {
  const values = (count) => Array.from({ length: count }, (_, i) => i % 7).join(', ');
  const labels = (count) => Array.from({ length: count }, (_, i) => `l${i}`).join(', ');
  const rows = [
    { name: 'eight thousand values in one bar', source: 'xychart-beta\n  bar [' + Array(8000).fill(1).join(',') + ']', drawn: false },
    { name: 'a thousand and one values over two series', source: `xychart-beta\n  bar [${values(500)}]\n  line [${values(501)}]`, drawn: false },
    { name: 'twenty-one series', source: 'xychart-beta\n' + Array.from({ length: 21 }, () => '  line [1, 2]').join('\n'), drawn: false },
    { name: 'a thousand and one labels', source: `xychart-beta\n  x-axis [${labels(1001)}]\n  bar [1]`, drawn: false },
    { name: 'series after a semicolon', source: 'xychart-beta; ' + Array.from({ length: 21 }, () => 'bar [1]').join('; '), drawn: false },
    { name: 'twenty series of fifty values', source: 'xychart-beta\n' + Array.from({ length: 20 }, () => `  bar [${values(50)}]`).join('\n'), drawn: true },
    { name: 'a thousand labels', source: `xychart-beta\n  x-axis [${labels(1000)}]\n  bar [1, 2]`, drawn: true },
  ];
  for (const { name, source, drawn } of rows) {
    const pictures = answeringHost({ svg: drawnSvg('') });
    const result = render(fence(source), { pictures, fresh: true });
    assert.equal(pictures.drawings, drawn ? 1 : 0, name);
    assert.equal(result.pictures.length, drawn ? 2 : 0, name);
    if (!drawn) assert.ok(result.html.includes('<p class="diagram-note">This diagram is too large to draw.</p>'), name);
  }
});

test('a picture refused for its size is remembered: the unchanged source is not drawn again', () => {
  const huge = drawnSvg('<desc>' + 'x'.repeat(2 * 1024 * 1024) + '</desc>');
  const rows = [
    { name: 'the library says too large', answer: { tooLarge: true } },
    { name: 'past the limit of bytes', answer: { svg: huge } },
    { name: 'past the limit of pixels', answer: { svg: drawnSvg('').replace('width="100"', 'width="30000"') } },
    { name: 'stopped with the whole budget', answer: { stopped: true } },
  ];
  for (const { name, answer } of rows) {
    const pictures = answeringHost(answer);
    const note = '# Chart\n\n' + fence('graph TD\n  A --> B');
    for (let i = 0; i < 3; i++) {
      const result = render(note.replace('Chart', 'Chart ' + i), { pictures, fresh: i === 0 });
      assert.equal(result.pictures.length, 0, name);
      assert.ok(result.html.includes('This diagram is too large to draw.'), `${name}: ${result.html}`);
    }
    assert.equal(pictures.drawings, 1, name);
    // Another source is drawn.
    render(fence('graph TD\n  A --> C'), { pictures });
    assert.equal(pictures.drawings, 2, name);
  }
});

test('each drawing is given what is left of the note budget, and one stopped short of it is tried again', () => {
  let now = 0;
  const pictures = answeringHost({ stopped: true });
  const draw = pictures.lend.bind(pictures);
  pictures.lend = (sandbox) => {
    // The note's clock, which each drawing moves on by a second and a half.
    sandbox.noteClock = () => now;
    vm.runInContext('Date.now = () => noteClock();', sandbox);
    const host = draw(sandbox);
    const inner = host.draw;
    host.draw = (...args) => {
      now += 1500;
      return inner(...args);
    };
    return host;
  };
  const note = fence('graph TD\n  A --> B') + '\n' + fence('graph TD\n  C --> D') + '\n' + fence('graph TD\n  E --> F');
  render(note, { pictures, fresh: true });
  assert.deepEqual(pictures.budgets, [4000, 2500, 1000]);
  // Only the first had the whole budget: the others may draw in a note of their own.
  assert.deepEqual([...pictures.kept.values()], ['refused']);

  // Time the host spent starting the library's process is not the diagrams'.
  const starting = answeringHost({ svg: drawnSvg(''), waited: 1500 });
  const lendStarting = starting.lend.bind(starting);
  starting.lend = (sandbox) => {
    sandbox.noteClock = () => now;
    vm.runInContext('Date.now = () => noteClock();', sandbox);
    const host = lendStarting(sandbox);
    const inner = host.draw;
    host.draw = (...args) => {
      now += 1500;
      return inner(...args);
    };
    return host;
  };
  const drawn = render(note, { pictures: starting, fresh: true });
  assert.deepEqual(starting.budgets, [4000, 4000, 4000]);
  assert.equal(drawn.pictures.length, 6);
});
