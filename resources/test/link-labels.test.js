// The remembered label walks of src/link-labels.js change how fast a label is
// found, never which one: markdown-it with and without them renders the same
// HTML, for hand-picked bracket shapes and for random ones, at markdown-it's
// own nesting bound and at a small one (where deep walks are cut short and the
// cut is cached).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const MarkdownIt = require('markdown-it');

const pluginFile = path.join(__dirname, '..', 'src', 'link-labels.js');

async function parsers(maxNesting) {
  const { default: linkLabels } = await import(pluginFile);
  const options = maxNesting ? { maxNesting } : {};
  return { plain: new MarkdownIt(options), remembering: new MarkdownIt(options).use(linkLabels) };
}

const shapes = [
  '[a [b [c](u)',
  '![[]()![[]()![[]() x](v)',
  '[[[[a](b)](c)](d)](e)',
  '[a [b] c](u) [d [e] [f](g)](h)',
  '[x]: /r\n\n[a [x] [b [x][] c',
  '[a `]` b](u) [c <d]> e](v)',
  '![a [b ![c [d](e) f](g) h](i)',
  '[' + '[a'.repeat(40) + '](u)' + ']'.repeat(20) + '(v)',
  '![[]()'.repeat(30) + ']'.repeat(12) + '(w)',
];

// Strings over the characters that matter to labels, from a fixed seed so that
// a failure can be replayed.
function randomShapes(count, seed) {
  const alphabet = ['[', ']', '(', ')', '!', 'a', ' ', '`', '<', '>', '\\', '[x]', '(u)', ']('];
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state;
  };
  const out = [];
  for (let i = 0; i < count; i++) {
    let text = '';
    const length = 5 + (next() % 60);
    for (let j = 0; j < length; j++) text += alphabet[next() % alphabet.length];
    out.push('[x]: /r\n\n' + text);
  }
  return out;
}

for (const maxNesting of [undefined, 4]) {
  const bound = maxNesting ? `nesting bound ${maxNesting}` : 'the default nesting bound';
  test(`hand-picked bracket shapes render as markdown-it renders them, ${bound}`, async () => {
    const { plain, remembering } = await parsers(maxNesting);
    for (const text of shapes) assert.equal(remembering.render(text), plain.render(text), JSON.stringify(text));
  });

  test(`random bracket shapes render as markdown-it renders them, ${bound}`, async () => {
    const { plain, remembering } = await parsers(maxNesting);
    for (const text of randomShapes(3000, 7)) assert.equal(remembering.render(text), plain.render(text), JSON.stringify(text));
  });
}

test('a run of unclosed openers is walked once, not once per opener', async () => {
  const { remembering } = await parsers();
  let steps = 0;
  const count = (text) => {
    steps = 0;
    remembering.render(text);
    return steps;
  };
  const skipToken = remembering.inline.skipToken;
  remembering.inline.skipToken = function (state) {
    steps++;
    return skipToken.call(this, state);
  };
  // Token steps per opener stay flat as the run grows fourfold.
  const small = count('![[]()'.repeat(2000)) / 2000;
  const large = count('![[]()'.repeat(8000)) / 8000;
  assert.ok(large < small * 1.5, `${small} steps per opener at 2000, ${large} at 8000`);
  assert.ok(large < 20, `${large} steps per opener`);
});
