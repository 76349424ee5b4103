// Highlighted code passes the sanitizer behind a marker when its markup is of
// the one shape the highlighter writes, which the sanitizer would keep as it
// is; the page then holds that markup as the sanitizer would have written it.
// Anything else answers undefined and goes through the sanitizer.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const source = (name) => path.join(__dirname, '..', 'src', name);

const cases = [
  { name: 'text alone', html: 'let a = 1;', plain: 'let a = 1;' },
  {
    name: 'spans with classes, nested',
    html: '<span class="hljs-tag">&lt;<span class="hljs-name">a</span>&gt;</span>',
    plain: '<span class="hljs-tag">&lt;<span class="hljs-name">a</span>&gt;</span>',
  },
  { name: 'quotes are written as text', html: '<span class="hljs-string">&quot;x&quot; &#x27;y&#x27;</span>', plain: '<span class="hljs-string">"x" \'y\'</span>' },
  { name: 'an escaped ampersand stays escaped', html: '&amp;amp; &amp;lt;', plain: '&amp;amp; &amp;lt;' },
  { name: 'a class of several names', html: '<span class="hljs-title function_">f</span>', plain: '<span class="hljs-title function_">f</span>' },
  { name: 'another element', html: '<b>x</b>', plain: undefined },
  { name: 'a span with another attribute', html: '<span class="a" onclick="x()">x</span>', plain: undefined },
  { name: 'a span without a class', html: '<span>x</span>', plain: undefined },
  { name: 'an empty class', html: '<span class="">x</span>', plain: undefined },
  { name: 'a class with a quote or an angle bracket', html: '<span class="a"b">x</span>', plain: undefined },
  { name: 'an unclosed span', html: '<span class="a">x', plain: undefined },
  { name: 'a closing span too many', html: 'x</span><span class="a">y</span>', plain: undefined },
  { name: 'an entity the highlighter does not write', html: 'a&nbsp;b', plain: undefined },
  { name: 'a bare ampersand', html: 'a & b', plain: undefined },
  { name: 'a comment', html: '<!-- x -->', plain: undefined },
  { name: 'spans deeper than the highlighter nests them', html: '<span class="a">'.repeat(40) + 'x' + '</span>'.repeat(40), plain: undefined },
];

for (const c of cases) {
  test(`plain markup: ${c.name}`, async () => {
    const { plainMarkup } = await import(source('highlight.js'));
    assert.equal(plainMarkup(c.html), c.plain);
  });
}
