// Pathological documents: each answers either HTML or error "limit", well inside
// the host's 15-second timeout, never an exception and never a hang. The budget
// is processor time and generous on purpose (shared, slow machines); the point
// is that no input is quadratic or exponential in the document size, which the
// host's 256 KiB document limit bounds.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { render } = require('./harness.js');

const BUDGET_MS = 10000;
const KIB = 1024;

function fill(unit, bytes = 200 * KIB) {
  return unit.repeat(Math.floor(bytes / unit.length));
}

function table(bytes) {
  const rows = ['| a | b | c | d |', '|---|---|---|---|'];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const row = `| ${i} | x | y | z |`;
    rows.push(row);
    size += row.length + 1;
  }
  return rows.join('\n');
}

// 540 links to one long reference (8.1 million characters of page), and 90 KB
// of code that highlighting makes 0.4 million characters of markup.
function pageOfLinks(fence) {
  return '[a]'.repeat(540) + '\n\n[a]: http://e.com/' + 'x'.repeat(30000) + '\n\n' + fence + fill('x = 1;\n', 90 * KIB) + '```\n';
}

// count copies of one formula; by default the most formulas a note may hold.
function formulas(tex, count = 2000) {
  return ('$' + tex + '$ ').repeat(count);
}

// Sections of ordinary inline and display math, about bytes long.
function everydayMath(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const part = `## Section ${i}\n\nThe value $x_{${i}}^2 + \\alpha_{${i}} = \\sqrt{${i}}$ follows from ` +
      `$\\sum_{k=1}^{${i}} k = \\frac{${i}(${i}+1)}{2}$, and *so* on.\n\n` +
      `$$\\int_0^{${i}} e^{-t^2} \\, dt \\le \\prod_{j=1}^{${i}} \\left(1 + \\frac{1}{j^2}\\right)$$\n\n` +
      `- item ${i}\n- $\\beta_{${i}} \\ne \\gamma$\n\n`;
    parts.push(part);
    size += part.length;
  }
  return parts.join('');
}

const cases = [
  { name: 'quotes nested ten thousand deep', text: '>'.repeat(10000) + ' deep', expect: 'limit' },
  { name: 'list markers nested on one line', text: '- '.repeat(5000) + 'deep', expect: 'limit' },
  { name: 'lists nested by indentation', text: Array.from({ length: 3000 }, (_, i) => ' '.repeat(2 * i) + '- item').join('\n'), expect: 'limit' },
  { name: 'ordered lists nested by indentation', text: Array.from({ length: 1500 }, (_, i) => ' '.repeat(3 * i) + '1. item').join('\n'), expect: 'limit' },
  { name: 'a thematic break of many markers', text: '* '.repeat(5000) + '\n\n' + '- '.repeat(5000), expect: 'html' },
  { name: 'quotes nested within reason', text: '> '.repeat(20) + 'fine', expect: 'html' },
  { name: 'opening brackets', text: fill('['), expect: 'either' },
  { name: 'closing brackets', text: fill(']'), expect: 'either' },
  { name: 'unclosed links', text: fill('[a]('), expect: 'either' },
  { name: 'unclosed images', text: fill('![a]('), expect: 'either' },
  { name: 'nested link labels', text: '['.repeat(20000) + 'a' + ']'.repeat(20000) + '(b)', expect: 'either' },
  { name: 'wiki brackets', text: fill('[[a'), expect: 'either' },
  { name: 'image openers around empty links', text: fill('![[]()'), expect: 'either' },
  { name: 'links nested inside link labels', text: '['.repeat(40000) + 'a' + '](b)'.repeat(40000), expect: 'either' },
  { name: 'wiki openers with a closer at the end', text: fill('[[a ') + ']]', expect: 'either' },
  { name: 'emphasis markers', text: fill('*'), expect: 'either' },
  { name: 'alternating emphasis', text: fill('*a _b '), expect: 'either' },
  { name: 'unmatched underscores', text: fill('a_ '), expect: 'either' },
  { name: 'backticks of growing length', text: Array.from({ length: 600 }, (_, i) => '`'.repeat(i + 1) + 'a').join(' '), expect: 'either' },
  { name: 'unclosed inline math', text: fill('$a '), expect: 'either' },
  { name: 'dollar amounts', text: fill('$5 and $10 '), expect: 'html' },
  { name: 'unclosed display math', text: fill('$$\n\n'), expect: 'either' },
  { name: 'parentheses math openers', text: fill('\\(a '), expect: 'either' },
  { name: 'too many formulas', text: fill('$x$ '), expect: 'limit' },
  { name: 'a huge formula', text: '$' + fill('x+', 60 * KIB) + '$', expect: 'limit' },
  { name: 'formula that expands forever', text: '$\\def\\a{\\a\\a}\\a$ $\\def\\b#1{#1#1#1#1}\\b{\\b{\\b{\\b{\\b{\\b{x}}}}}}$', expect: 'html' },
  // Formulas the typesetter expands or lays out for long, each alone a math
  // error or a page, two thousand of them over the document's math budget.
  { name: 'formulas that expand forever, many', text: formulas('\\def\\a{\\a\\a}\\a'), expect: 'limit' },
  { name: 'formulas that double their argument, many', text: formulas('\\def\\b#1{#1#1#1#1}\\b{\\b{\\b{\\b{\\b{\\b{\\b{\\b{x}}}}}}}}'), expect: 'limit' },
  { name: 'formulas of nested choices, many', text: formulas('\\def\\m#1{\\mathchoice{#1#1}{#1#1}{#1#1}{#1#1}}' + '\\m{'.repeat(10) + 'x' + '}'.repeat(10)), expect: 'limit' },
  { name: 'formulas of huge delimiters, many', text: formulas('\\Huge\\sqrt[\\Huge 99999]{\\Huge\\left(\\rule{1em}{99999em}\\right)}'), expect: 'limit' },
  { name: 'formulas just under the token bound, many', text: formulas('x+'.repeat(2400) + 'x', 60), expect: 'limit' },
  { name: 'a few hundred everyday formulas', text: everydayMath(40 * KIB), expect: 'html' },
  { name: 'a 256 KiB table', text: table(256 * KIB), expect: 'either' },
  { name: 'a wide table', text: '|' + fill('a|', 100 * KIB) + '\n|' + fill('-|', 100 * KIB) + '\n', expect: 'either' },
  { name: 'raw HTML nested deep', text: fill('<div>', 200 * KIB), expect: 'either' },
  { name: 'raw HTML spans nested deep', text: fill('<span>', 200 * KIB), expect: 'either' },
  { name: 'many images', text: fill('![a](b.png) '), expect: 'either' },
  { name: 'many reference definitions', text: Array.from({ length: 10000 }, (_, i) => `[r${i}]: /u${i}`).join('\n') + '\n' + fill('[r1] ', 100 * KIB), expect: 'either' },
  { name: 'many footnotes', text: Array.from({ length: 5000 }, (_, i) => `x[^${i}]\n\n[^${i}]: n`).join('\n\n'), expect: 'html' },
  { name: 'too many footnotes', text: Array.from({ length: 5001 }, (_, i) => `[^${i}]: see [^${i + 1}]`).join('\n\n'), expect: 'limit' },
  { name: 'long code block', text: '```js\n' + fill('const a = "x"; // c\n') + '\n```', expect: 'html' },
  { name: 'entity soup', text: fill('&amp;&#x1F600;&bogus; '), expect: 'html' },
  { name: 'one long line of text', text: fill('word '), expect: 'html' },
  // Blocks are counted before the inline parse: a note of tiny blocks is over
  // the limit early, a long list of real items is not.
  { name: 'one-character paragraphs', text: fill('a\n\n', 256 * KIB), expect: 'limit' },
  { name: 'unclosed display math openers', text: fill('$$\n\n', 256 * KIB), expect: 'limit' },
  // Runs of blanks that a regular expression once tried to split every way,
  // each ending in something the pattern refuses.
  { name: 'list markers at the nesting limit, then blanks', text: '- '.repeat(100) + fill(' ', 200 * KIB), expect: 'either' },
  { name: 'a callout title of blanks and a line separator', text: '> [!note] ' + fill(' ', 200 * KIB) + '\u2028x', expect: 'html' },
  { name: 'a table cell style of blanks', text: '<td style="text-align:left' + fill(' ', 200 * KIB) + 'x">', expect: 'html' },
  { name: 'a front matter line of blanks and a line separator', text: '---\na: b\n' + fill(' ', 200 * KIB) + ':\u2028x\n---\n', expect: 'html' },
  // A short reference repeated by many links: hundreds of megabytes of page
  // from 90 KB of note, cut off while the renderer writes it.
  { name: 'a long reference used by many links', text: '[a]'.repeat(20000) + '\n\n[a]: http://e.com/' + 'x'.repeat(30000), expect: 'limit' },
  { name: 'a long image reference used by many images', text: '![a][r]'.repeat(20000) + '\n\n[r]: ' + 'x'.repeat(30000) + '.png', expect: 'limit' },
  // The densest everyday shapes stay well inside the page bound.
  { name: 'highlighted code near the document limit', text: ('```js\n' + fill('const a = foo("x", 1) + bar[2]; // c\n', 62 * KIB) + '```\n\n').repeat(4), expect: 'html' },
  { name: 'a long task list', text: '- [x] a\n'.repeat(15000), expect: 'html' },
  // Each equal heading's id is found without counting the others again.
  { name: 'many equal headings', text: fill('# a\n\n', 100 * KIB), expect: 'html' },
  // Highlighted code counts towards the page as the markup it stands for: the
  // same note is within the bound with its code plain, and over it highlighted.
  { name: 'links near the page bound, with plain code', text: pageOfLinks('```\n'), expect: 'html' },
  { name: 'links near the page bound, with highlighted code', text: pageOfLinks('```js\n'), expect: 'limit' },
  { name: 'ten thousand list items', text: Array.from({ length: 10000 }, (_, i) => `- item ${i}`).join('\n'), expect: 'html' },
  // Bare links and subscripts are found by forward scans: no address or tilde
  // run makes them look at the same text again and again.
  { name: 'web addresses with a bad host, no spaces', text: fill('1http://a_'), expect: 'either' },
  { name: 'one long web address', text: 'www.a.org/' + fill('(a'), expect: 'either' },
  { name: 'addresses without a domain', text: fill('a.b+c@'), expect: 'either' },
  { name: 'an address local part without its at sign', text: fill('a.') + ' ' + fill('@b', 50 * KIB), expect: 'either' },
  { name: 'www prefixes', text: fill(' www.'), expect: 'either' },
  { name: 'one www address full of markup characters', text: 'www.a.org/' + fill('~a_*'), expect: 'either' },
  { name: 'www addresses with tildes, many', text: fill(' www.a.org/~b~c'), expect: 'either' },
  { name: 'unclosed subscripts', text: fill('~ab'), expect: 'either' },
  { name: 'a subscript run without its closing tilde', text: '~' + fill('a'), expect: 'either' },
];

for (const c of cases) {
  test(c.name, (t) => {
    const result = render(c.text);
    assert.ok(result.cpuMs < BUDGET_MS, `took ${result.cpuMs} ms of processor time`);
    t.diagnostic(`${result.cpuMs} ms processor, ${result.elapsed} ms wall, ${result.error === undefined ? 'html' : 'limit'}`);
    if (result.error !== undefined) {
      assert.equal(result.error, 'limit');
      assert.notEqual(c.expect, 'html', 'unexpected limit');
    } else {
      assert.equal(typeof result.html, 'string');
      assert.equal(typeof result.warning, 'string');
      assert.notEqual(c.expect, 'limit', 'expected a limit');
    }
  });
}
