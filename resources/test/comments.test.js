// Comments never show: whatever code spans, fences, headings, lists, quotes,
// tables and HTML stand around "%%…%%", its text reaches the page only where
// the Markdown parser itself makes it code, and no image inside it is asked
// for. The stripper judges code before the parser runs, so it has to agree
// with the parser about where a code span can and cannot go.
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

test('generated notes never show a comment', () => {
  const next = random(21);
  let secrets = 0;
  for (let note = 0; note < 400; note++) {
    const parts = [];
    const length = 5 + Math.floor(next() * 30);
    for (let i = 0; i < length; i++) {
      parts.push(next() < 0.2 ? comment(++secrets) : PIECES[Math.floor(next() * PIECES.length)]);
    }
    const text = parts.join('');
    const { shown, attached } = leaks(text);
    assert.deepEqual({ shown, attached }, { shown: [], attached: [] }, JSON.stringify(text));
  }
});
