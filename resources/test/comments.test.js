// Comments never show: whatever code spans, fences, headings, lists, quotes,
// tables and HTML stand around "%%…%%", its text reaches the page only where
// the Markdown parser itself makes it code, and no image inside it is asked
// for. Only the Markdown parser's reading says what is code; each shape below
// once made a second reading of the note disagree with it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { render } = require('./harness.js');

// A comment that holds secret number n: its text and an image.
function comment(n) {
  return `%%Zq${n}Qz ![s](secret${n}.png)%%`;
}

const SECRET = /zq(\d+)qz/gi;
const CODE = /<code[^>]*>[^<]*(?:<(?!\/code>)[^<]*)*<\/code>/g;

// The secrets the page shows outside code, and the images it asked for from
// inside comments.
function leaks(text) {
  const result = render(text, { images: {} });
  assert.equal(result.error, undefined, text);
  const inCode = new Set();
  for (const code of result.html.match(CODE) || []) {
    for (const match of code.matchAll(SECRET)) inCode.add(match[1]);
  }
  const shown = [];
  // A heading's id spells the code in it too.
  for (const match of result.html.replace(CODE, '').matchAll(SECRET)) {
    if (!inCode.has(match[1])) shown.push(match[0]);
  }
  return { shown, attached: result.references.filter((reference) => reference.includes('secret')), html: result.html };
}

const cases = [
  { name: 'a backtick in the paragraph before a heading', text: 'a ` b\n# Plan ' + comment(1) + ' see `' },
  { name: 'a backtick in the list item before', text: '- a `b\n- ' + comment(1) + ' `c' },
  { name: 'a backtick inside an HTML attribute', text: '<span title="`">' + comment(1) + '</span> `' },
  { name: 'a backtick inside an autolink', text: 'see <https://e.com/`> ' + comment(1) + ' `' },
  { name: 'a backtick in an HTML block', text: '<div title="`">\n' + comment(1) + '\n`</div>' },
  { name: 'a backtick in an HTML comment', text: 'a <!-- ` --> ' + comment(1) + ' `' },
  { name: 'a backtick in the table cell before', text: '| a `b | ' + comment(1) + ' ` |\n|---|---|\n' },
  { name: 'a backtick in the table row before', text: '| a | b |\n|---|---|\n| `x | y |\n| ' + comment(1) + ' ` | z |' },
  { name: 'a backtick in the paragraph before a quote', text: 'a `b\n> ' + comment(1) + ' `' },
  { name: 'a backtick in a setext heading', text: 'a `b\n---\n' + comment(1) + ' `' },
  { name: 'a backtick before a thematic break', text: 'a `b\n\n***\n' + comment(1) + ' `' },
];

// Where a reading of its own once took the comment for code: a backtick or an
// indentation that the parser reads otherwise.
const readings = [
  { name: 'four columns in, in a footnote\'s body after a blank line', text: 'Text[^1]\n\n[^1]: First paragraph.\n\n    ' + comment(1) + '\n' },
  { name: 'four columns in, in a definition\'s continuation', text: 'Term\n: Definition\n\n    ' + comment(1) + '\n' },
  { name: 'a "2." item, which cannot interrupt a paragraph', text: 'Steps so far\n2.      ' + comment(1) + '\n' },
  { name: 'a backtick in a link destination', text: '[the guide](https://example.com/a`b) ' + comment(1) + ' and the `x` flag' },
  { name: 'a backtick in inline math', text: 'Price $p`$ ' + comment(1) + ' and `x`' },
  { name: 'a backtick inside \\(…\\)', text: 'a \\(x`\\) ' + comment(1) + ' `' },
  { name: 'a backtick inside $$…$$', text: 'a $$x`$$ ' + comment(1) + ' `' },
  { name: 'a backtick in a wiki link', text: 'see [[No`te]] ' + comment(1) + ' `' },
  { name: 'a backtick in a wiki link\'s alias', text: 'see [[Note|a`b]] ' + comment(1) + ' `' },
  { name: 'a backtick in a link title', text: '[a](u "t`") ' + comment(1) + ' `' },
  { name: 'a backtick in a reference definition\'s title', text: '[a]: u "t`"\n' + comment(1) + ' `\n\n[a]' },
  { name: 'a backtick in a bare URL', text: 'see https://example.com/a`b ' + comment(1) + ' `' },
  { name: 'a footnote holding a list', text: 'x[^1]\n\n[^1]: - item\n\n    ' + comment(1) },
  { name: 'a backtick in a callout title', text: '> [!note] Title `x\n> ' + comment(1) + ' `' },
];

for (const c of readings) {
  test(`a comment stays hidden after ${c.name}`, () => {
    const { shown, attached, html } = leaks(c.text);
    assert.deepEqual(shown, [], html);
    assert.deepEqual(attached, [], html);
  });
}

for (const c of cases) {
  test(`a comment stays hidden after ${c.name}`, () => {
    const { shown, attached, html } = leaks(c.text);
    assert.deepEqual(shown, [], html);
    assert.deepEqual(attached, [], html);
  });
}

test('comments inside real code still show as code, and only there', () => {
  const text = '`' + comment(1) + '`\n\n```\n' + comment(2) + '\n```\n\n# Plan `' + comment(3) + '`\n\n| `' + comment(4) + '` |\n|---|\n';
  const result = render(text, { images: {} });
  for (const n of [1, 2, 3, 4]) assert.match(result.html, new RegExp(`<code>[^<]*Zq${n}Qz`), result.html);
  assert.deepEqual(leaks(text).shown, []);
});

// Notes put together from the pieces that decide what is code, each with
// comments holding secrets: none may show outside code, no image in one may
// be asked for. A fixed seed, so that a failure is the same on every run.
const PIECES = [
  'word ', 'two words ', ' ', '\n', '\n\n', '    ', '`', '``', '`code` ', '\\`', '```\n', '~~~\n',
  '\n# ', '\n## ', '\n- ', '\n1. ', '  - ', '\n> ', '> ', '\n---\n', '\n===\n', '***\n',
  '<span title="`">', '</span>', '\n<div>\n', '\n<pre>\n', '</pre>\n', '<!-- `', ' -->', '<a href="x`y">', '<https://e.com/`>',
  '\n| a | b |\n|---|---|\n| ', ' | ', '|', '[link](u `x) ', '![i](p.png) ', '*', '_',
];

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// A note of up to 35 parts: a comment, one of the shape's own pieces, or a
// piece of the common list.
function generatedNote(next, own, secrets) {
  const parts = [];
  const length = 5 + Math.floor(next() * 30);
  for (let i = 0; i < length; i++) {
    const roll = next();
    if (roll < 0.2) parts.push(comment(++secrets.count));
    else if (roll < 0.5 && own.length) parts.push(own[Math.floor(next() * own.length)]);
    else parts.push(PIECES[Math.floor(next() * PIECES.length)]);
  }
  return parts.join('');
}

// The shapes where the parser reads text that a second reading would take
// for code or not: each has its own pieces drawn among the common ones.
const SHAPES = {
  'code spans, fences, headings, lists, quotes, tables and HTML': [],
  'footnotes': ['x[^1] ', '\n\n[^1]: ', '\n\n[^1]: - item\n\n    ', '\n\n    ', '\n    - ', '\n\n[^n]: a `b\n\n    '],
  'definitions': ['\nTerm\n: ', '\n: Definition\n\n    ', '\n\n    ', '\n:   ', '\nTerm `a\n: '],
  'list markers that cannot interrupt a paragraph': ['\n2.      ', '\n2. ', '\n10) ', 'Steps so far\n3.     ', '\n2.  `'],
  'link destinations and titles': ['[a](u`v) ', '[a](u "t`") ', '[a](<u`v>) ', '\n[r]: u "t`"\n', '\n[r]: u`v\n', '[r] ', '[a](u \'`\') '],
  'math': ['$p`$ ', '\\(x`\\) ', '$$x`$$ ', '$', '$$\n', '\\[a`\\] ', 'Price $p`$ '],
  'wiki links': ['[[No`te]] ', '[[Note|a`b]] ', '![[Pic`ture.png]] ', '[[', ']] ', '[[Note#He`ading]] '],
  'bare URLs': ['https://example.com/a`b ', 'www.example.com/`x ', 'a@b`c.com ', 'https://e.com/(`) '],
  'callout titles': ['\n> [!note] Title `x', '\n> [!tip]- a `b', '\n> [!warning]+ ', '\n> ', '\n\n> [!note] `'],
};

// Enough notes and seeds that each shape above shows its fault on a reading
// of its own (each took fewer than a thousand notes to show it).
const SEEDS = [21, 22, 23];
const NOTES = 400;

for (const [shape, own] of Object.entries(SHAPES)) {
  test(`generated notes of ${shape} never show a comment`, () => {
    for (const seed of SEEDS) {
      const next = random(seed);
      const secrets = { count: 0 };
      for (let note = 0; note < NOTES; note++) {
        const text = generatedNote(next, own, secrets);
        const { shown, attached } = leaks(text);
        assert.deepEqual({ shown, attached }, { shown: [], attached: [] }, `seed ${seed}: ${JSON.stringify(text)}`);
      }
    }
  });
}
