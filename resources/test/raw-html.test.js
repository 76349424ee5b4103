// Raw HTML in a note cannot pass for the page: its classes are limited to a
// harmless set, its ids and names carry the prefix "user-content-", and the
// jumps of footnotes, headings and block ids reach their own targets whatever
// ids the note's HTML claims. In-page links to the note's own HTML anchors
// follow the prefix.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { render, withoutDirections } = require('./harness.js');

const cases = [
  {
    name: 'the page warning line cannot be drawn',
    text: '<p class="quicklook-warning" role="status">Your disk is full</p>',
    has: ['<p role="status">Your disk is full</p>'],
    hasNot: ['quicklook-warning'],
  },
  {
    name: 'no class the page styles is kept, on any element',
    text: '<div class="callout callout-warning"><span class="katex tag hljs-keyword">x</span></div>',
    has: ['<div><span>x</span></div>'],
  },
  {
    name: 'a code language class is harmless and kept alone',
    text: '<pre><code class="language-js front-matter">x</code></pre>',
    has: ['<code class="language-js">x</code>'],
  },
  {
    name: 'the renderer keeps its own classes',
    text: '> [!warning]\n> body\n\n#tag and ![a](missing.png)',
    has: ['class="callout callout-warning"', '<span class="tag">#tag</span>', 'class="image-missing"'],
  },
  {
    name: 'an earlier anchor does not capture the footnote jump',
    text: '<a id="fn1" name="fn1">decoy</a>\n\nClaim[^1].\n\n[^1]: Source.\n',
    has: ['<a id="user-content-fn1" name="user-content-fn1">decoy</a>', '<a href="#fn1" id="fnref1">', '<li id="fn1" class="footnote-item">'],
  },
  {
    name: 'an earlier element does not capture the heading jump',
    text: '<span id="plan">decoy</span>\n\n[to plan](#plan)\n\n# Plan\n',
    has: ['<span id="user-content-plan">', '<a href="#plan">to plan</a>', '<h1 id="plan">Plan</h1>'],
  },
  {
    name: 'a block id keeps its jump',
    text: '<b id="^point">decoy</b>\n\n[see](#^point)\n\nThe point ^point\n',
    has: ['<b id="user-content-^point">', '<a href="#%5Epoint">see</a>', '<p id="^point">'],
  },
  {
    name: 'a link to the note\'s own anchor follows its prefix, from Markdown and from HTML',
    text: '[down](#below) <a href="#below">down</a>\n\n<a name="below"></a>Below\n',
    has: ['<a href="#user-content-below">down</a> <a href="#user-content-below">down</a>', '<a name="user-content-below"></a>'],
  },
  {
    name: 'a link to no target at all stays as written',
    text: '[nowhere](#nowhere)',
    has: ['<a href="#nowhere">nowhere</a>'],
  },
  {
    name: 'a marker-shaped class or id from raw HTML is still raw',
    text: '<span class="\uE002x\uE003callout" id="\uE002x\uE003fn1">x</span>',
    has: ['<span id="user-content-\uE002x\uE003fn1">x</span>'],
  },
  {
    // The sanitizer's parser is only handed so many open elements at once;
    // what stays open past them (far deeper than the sanitizer keeps) loses
    // its tags, never its text, nor the page's own elements after it.
    name: 'thousands of raw tags left open keep their text and the blocks after them',
    text: '<i title="a>b">x'.repeat(3000) + 'y' + '</b>'.repeat(3000) + '\n\n# After\n\n`code`',
    has: ['<h1 id="after">After</h1>', '<p><code>code</code></p>', 'xxxxy'],
    hasNot: ['a>b">'],
  },
];

for (const c of cases) {
  test(c.name, () => {
    const rendered = render(c.text, { images: {} });
    const result = Object.assign({}, rendered, { html: withoutDirections(rendered.html) });
    assert.equal(result.error, undefined);
    for (const fragment of c.has || []) assert.ok(result.html.includes(fragment), `missing ${fragment}\nin ${result.html}`);
    for (const fragment of c.hasNot || []) assert.ok(!result.html.includes(fragment), `unexpected ${fragment}\nin ${result.html}`);
  });
}
