// CommonMark conformance of the whole render (parser, extensions, sanitizer),
// against the examples of the commonmark-spec package, outside its two sections
// about raw HTML (which the preview escapes or filters on purpose).
//
// Normalisation, applied to the expected and the rendered HTML alike:
//   - both are parsed as HTML and serialised again by one parser, so entity
//     spelling, "<br />" against "<br>", attribute quoting and end tags that
//     HTML implies do not count;
//   - whitespace-only text between tags and HTML comments are ignored;
//   - the ids that headings get, the direction every block of text takes
//     (dir="auto"), the spans of syntax highlighting and the
//     label around a tag ("#hashtag" keeps its text, in a span of the class
//     "tag") are removed; an image's "cid:" prefix is removed (the test
//     accepts every image under its own reference as the attachment name).
//
// The examples in EXCEPTIONS differ on purpose, each for the reason given; the
// test also fails when one of them starts to pass, so the list stays honest.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { tests: examples } = require('commonmark-spec');
const { parseDocument } = require('htmlparser2');
const { default: serialize } = require('dom-serializer');
const { render, ACCEPT_ALL } = require('./harness.js');
const { ExtensionRenderer } = require('./extension.js');

const RAW_HTML_SECTIONS = new Set(['HTML blocks', 'Raw HTML']);

const EXCEPTIONS = new Map([
  [12, 'math: "\\[" opens display math'],
  [201, 'raw HTML: an element outside the allowlist is dropped, its text kept'],
  [491, 'raw HTML: an element outside the allowlist is dropped, its text kept'],
  [524, 'raw HTML: an element outside the allowlist is dropped, its text kept'],
  [536, 'raw HTML: an element outside the allowlist is dropped, its text kept'],
  [548, 'wiki links: "[[foo]]" links to the note foo'],
  [559, 'wiki links: "[[foo]]" links to the note foo'],
  [590, 'wiki links: "![[foo]]" embeds the note foo'],
  [596, 'links: only http, https, mailto and relative addresses are kept'],
  [598, 'links: only http, https, mailto and relative addresses are kept'],
  [599, 'links: only http, https, mailto and relative addresses are kept'],
  [601, 'links: only http, https, mailto and relative addresses are kept'],
  [602, 'linkify: a bare address inside angle brackets is a link'],
  [608, 'linkify: a bare address inside angle brackets is a link'],
  [611, 'linkify: a bare address is a link'],
  [612, 'linkify: a bare e-mail address is a link'],
]);

function strip(node) {
  if (!node.children) return;
  node.children = node.children.filter((child) => {
    if (child.type === 'comment') return false;
    if (child.type === 'text' && !child.data.trim() && child.parent && child.parent.type !== 'root' &&
        !['pre', 'code'].includes(child.parent.name) && (child.prev === null || child.prev.type === 'tag') &&
        (child.next === null || child.next.type === 'tag')) {
      return false;
    }
    return true;
  });
  const flattened = [];
  for (const child of node.children) {
    if (child.type === 'tag') {
      delete child.attribs.id;
      if (child.attribs.dir === 'auto') delete child.attribs.dir;
      if (child.name === 'img' && child.attribs.src) child.attribs.src = child.attribs.src.replace(/^cid:/, '');
      if (child.name === 'span' && (/^hljs-/.test(child.attribs.class || '') || child.attribs.class === 'tag')) {
        strip(child);
        flattened.push(...child.children);
        continue;
      }
      strip(child);
    }
    flattened.push(child);
  }
  node.children = flattened;
}

function normalise(html) {
  const document = parseDocument(html, { decodeEntities: true });
  strip(document);
  // Whitespace-only text at the top level (between blocks) carries no meaning.
  document.children = document.children.filter((child) => child.type !== 'text' || child.data.trim());
  return serialize(document, { decodeEntities: false, encodeEntities: 'utf8', selfClosingTags: false }).replace(/\n+/g, '\n').trim();
}

// With ZARNOK_EXTENSION set, the examples go through that extension executable
// instead of the bundle in a script context. There an image is attached only
// when a file of that name lies beside the note, which no example provides, so
// examples whose expected HTML holds an image are left to the script run.
const extension = process.env.ZARNOK_EXTENSION;
const renderer = extension ? new ExtensionRenderer(extension) : null;
const needsImageFiles = (example) => renderer !== null && example.html.includes('<img');

const selected = examples.filter((example) => !RAW_HTML_SECTIONS.has(example.section) && !needsImageFiles(example));
const skipped = examples.filter((example) => !RAW_HTML_SECTIONS.has(example.section) && needsImageFiles(example));
const outcomes = [];

for (const example of selected) {
  const markdown = example.markdown.replace(/→/g, '\t');
  const expected = example.html.replace(/→/g, '\t');
  test(`example ${example.number} (${example.section})`, async () => {
    const result = renderer ? await renderer.render(markdown) : render(markdown, { images: ACCEPT_ALL });
    assert.equal(result.error, undefined);
    const same = normalise(result.html) === normalise(expected);
    outcomes.push(same);
    if (EXCEPTIONS.has(example.number)) {
      assert.ok(!same, `example ${example.number} passes now: remove it from the exceptions`);
    } else {
      assert.equal(normalise(result.html), normalise(expected));
    }
  });
}

test('conformance count', async (t) => {
  const passed = outcomes.filter(Boolean).length;
  const excepted = selected.filter((example) => EXCEPTIONS.has(example.number)).length;
  t.diagnostic(`CommonMark${renderer ? ' through the extension' : ''}: ${passed} of ${selected.length} examples ` +
    `outside the raw-HTML sections match, ${excepted} differ on purpose` +
    (renderer ? `, ${skipped.length} with images checked by the script run only` : ''));
  assert.equal(outcomes.length, selected.length);
  assert.equal(passed + excepted, selected.length);
  if (renderer) assert.equal(await renderer.close(), 0);
});
