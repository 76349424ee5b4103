// Hostile documents: whatever the raw HTML or Markdown tries, the result holds
// no script, no event handler, no style that loads anything, no frame and no
// image source outside "cid:". Each row checks the result with the same
// inertness rules, plus fragments that show the content was escaped or dropped.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { render } = require('./harness.js');

// Tags that open a way to run or load something when they appear as markup.
const ACTIVE_TAG = /<\s*(script|iframe|frame|frameset|object|embed|applet|style|link|meta|base|form|svg|math(?!\s+xmlns="http:\/\/www\.w3\.org\/1998\/Math\/MathML")|video|audio|source|track|template|noscript|textarea|button|select|portal)\b/i;

function assertInert(html) {
  const tags = html.match(/<[a-z][^>]*>/gi) || [];
  for (const tag of tags) {
    assert.doesNotMatch(tag, ACTIVE_TAG, `active element ${tag}`);
    assert.doesNotMatch(tag, /\son[a-z]+\s*=/i, `event handler in ${tag}`);
    assert.doesNotMatch(tag, /\b(href|src|action|formaction|xlink:href|background|poster|srcset|cite)\s*=\s*["']?\s*(javascript|vbscript|data|file):/i, `dangerous address in ${tag}`);
    assert.doesNotMatch(tag, /\ssrcset\s*=/i, `srcset in ${tag}`);
    const src = tag.match(/\ssrc\s*=\s*"([^"]*)"/i);
    if (src) assert.match(src[1], /^cid:/, `image source outside cid: in ${tag}`);
    const style = tag.match(/\sstyle\s*=\s*"([^"]*)"/i);
    if (style) assert.doesNotMatch(style[1], /url\s*\(|@import|expression|image-set|\\/i, `loading style in ${tag}`);
  }
}

const cases = [
  { name: 'script element', text: 'a<script>alert(1)</script>b', has: ['ab'], hasNot: ['alert', 'script'] },
  {
    name: 'elements outside the allowlist: wrappers keep their words, the rest goes with its content',
    text: '<font color=red>x</font> <blink>y</blink> <object data="https://evil.example/o">obj</object> ' +
      '<template><img src=z.png></template> <noscript>n</noscript> <video><source src="https://evil.example/v.mp4"><track src="t.vtt">v</video>',
    has: ['x y', ' v'],
    hasNot: ['font', 'blink', 'obj', 'evil.example', 'z.png', 'noscript', '>n<', 'track', '&lt;'],
    references: [],
  },
  {
    name: 'a picture shows its image, not its sources',
    text: '<picture><source srcset="https://evil.example/dark.png" media="(prefers-color-scheme: dark)"><img src="logo.png" alt="Logo"></picture>',
    images: { 'logo.png': 'image-1' },
    has: ['<picture><img src="cid:image-1" alt="Logo" /></picture>'],
    hasNot: ['source', 'srcset', 'evil.example'],
    references: ['logo.png'],
  },
  { name: 'script inline', text: 'a <script src="https://evil.example/x.js"></script> b' },
  { name: 'onerror on an image', text: '<img src="x.png" onerror="alert(1)">', references: ['x.png'] },
  { name: 'unquoted handler', text: '<img src=x onerror=alert(1)//>' },
  { name: 'handler on an allowed tag', text: '<details open ontoggle="alert(1)"><summary>s</summary>x</details>', has: ['<details open>'] },
  { name: 'javascript link in HTML', text: '<a href="javascript:alert(1)">click</a>', has: ['<a>click</a>'] },
  { name: 'javascript link with entities', text: '<a href="jav&#x09;ascript:alert(1)">click</a>' },
  { name: 'javascript link in mixed case with spaces', text: '<a href="  JaVaScRiPt:alert(1)">a</a> <a href="&#106;avascript:alert(1)">b</a>', hasNot: ['href'] },
  { name: 'image naming an attachment directly', text: '<img src="cid:image-1">', references: [], hasNot: ['<img'] },
  { name: 'javascript link in Markdown', text: '[click](javascript:alert(1))', hasNot: ['<a'] },
  { name: 'data link in Markdown', text: '[click](data:text/html;base64,PHNjcmlwdD4=)', hasNot: ['<a'] },
  { name: 'javascript autolink', text: '<javascript:alert(1)>' },
  { name: 'style attribute with url()', text: '<div style="background:url(https://evil.example/t.png)">x</div>', has: ['<div>x</div>'] },
  { name: 'style element', text: '<style>body{background:url(https://evil.example/t.png)}</style>', hasNot: ['evil.example', 'style', 'background'] },
  { name: 'style on a table cell', text: '<table><tr><td style="background-image:url(x.png);text-align:left">c</td></tr></table>' },
  { name: 'remote image in HTML', text: '<img src="http://evil.example/track.png" alt="t">', references: [], has: ['image-remote'] },
  { name: 'protocol-relative image', text: '<img src="//evil.example/track.png">', references: [] },
  { name: 'remote image in Markdown', text: '![t](https://evil.example/track.png)', references: [] },
  { name: 'data image', text: '![t](data:image/png;base64,iVBORw0KGgo=)', references: [] },
  { name: 'srcset', text: '<img src="a.png" srcset="https://evil.example/a.png 2x">', images: { 'a.png': 'image-1' }, has: ['<img src="cid:image-1"'] },
  { name: 'picture source', text: '<picture><source srcset="https://evil.example/a.png"><img src="a.png"></picture>' },
  { name: 'iframe', text: '<iframe src="https://evil.example">fallback</iframe>', hasNot: ['evil.example', 'iframe', 'fallback'] },
  { name: 'object and embed', text: '<object data="x.swf"></object><embed src="x.swf">' },
  { name: 'SVG with script', text: '<svg><script>alert(1)</script><image href="https://evil.example/a.png"/></svg>' },
  { name: 'SVG onload', text: '<svg onload="alert(1)"></svg>' },
  { name: 'MathML link', text: '<math><mi xlink:href="javascript:alert(1)">x</mi></math>' },
  { name: 'form', text: '<form action="https://evil.example"><button>go</button></form>' },
  { name: 'meta refresh', text: '<meta http-equiv="refresh" content="0;url=https://evil.example">' },
  { name: 'base element', text: '<base href="https://evil.example/">' },
  { name: 'link stylesheet', text: '<link rel="stylesheet" href="https://evil.example/x.css">' },
  { name: 'comment hiding markup', text: '<!-- --><script>alert(1)</script> -->' },
  { name: 'broken markup', text: '<img src="a.png" alt="x"onerror=alert(1) <b <script>alert(1)</script>' },
  { name: 'input that is not a checkbox', text: '<input type="image" src="https://evil.example/a.png" formaction="https://evil.example">', hasNot: ['<input'] },
  { name: 'text that looks like the math marker', text: '\uE000deadbeef0\uE001 <img src=x onerror=alert(1)>' },
  { name: 'HTML inside math', text: '$<img src=x onerror=alert(1)>$' },
  { name: 'KaTeX color with url', text: '$\\color{url(https://evil.example)}{x}$ $\\htmlStyle{background:url(x)}{y}$' },
  { name: 'wiki link to a script address', text: '[[javascript:alert(1)]]' },
  { name: 'heading id injection', text: '# "><img src=x onerror=alert(1)>' },
  { name: 'footnote label injection', text: 'x[^"><script>a</script>]\n\n[^"><script>a</script>]: y' },
  { name: 'tag running into markup', text: '#tag"><img src=x onerror=alert(1)>', has: ['<span class="tag">#tag</span>'] },
  { name: 'block id running into an attribute', text: 'a ^id" onmouseover="alert(1)', hasNot: ['id="^'] },
  { name: 'foldable callout title with markup', text: '> [!note]- <img src=x onerror=alert(1)>\n> b', has: ['<summary class="callout-title" dir="auto">Note</summary>'] },
  { name: 'comment markers around a script', text: '%%<script>%%<script>alert(1)</script>%%', has: ['%%'], hasNot: ['alert', 'script'] },
  { name: 'diagram source with markup', text: '```mermaid\n<script>alert(1)</script>\n```', has: ['&lt;script&gt;alert(1)&lt;/script&gt;'] },
  { name: 'code fence language injection', text: '```"><script>alert(1)</script>\nx\n```' },
];

for (const c of cases) {
  test(c.name, () => {
    const result = render(c.text, { images: c.images || {} });
    assert.equal(result.error, undefined);
    assertInert(result.html);
    assertInert(result.warning);
    for (const fragment of c.has || []) assert.ok(result.html.includes(fragment), `missing ${fragment}\nin ${result.html}`);
    for (const fragment of c.hasNot || []) assert.ok(!result.html.includes(fragment), `unexpected ${fragment}\nin ${result.html}`);
    if (c.references) assert.deepEqual(result.references, c.references);
  });
}

test('the inertness check itself catches what it is meant to catch', () => {
  const bad = [
    '<script>', '<img src="x" onerror="a">', '<a href="javascript:x">', '<img src="http://e/a.png">',
    '<div style="background:url(x)">', '<iframe src="x">', '<svg>',
  ];
  for (const html of bad) assert.throws(() => assertInert(html), html);
});
