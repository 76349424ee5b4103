// What the render function makes of each feature a note may use: one row per
// case, with fragments the HTML must hold and fragments it must not.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { render, context, withoutDirections } = require('./harness.js');

const cases = [
  {
    name: 'headings get GitHub-style ids',
    text: '# Hello, World!\n\n## Hello, World!\n',
    has: ['<h1 id="hello-world">Hello, World!</h1>', '<h2 id="hello-world-1">'],
  },
  {
    name: 'table with alignment',
    text: '| a | b |\n|:--|--:|\n| 1 | 2 |\n',
    has: ['<table>', '<th style="text-align:left">a</th>', '<td style="text-align:right">2</td>'],
  },
  { name: 'strikethrough', text: '~~gone~~', has: ['<s>gone</s>'] },
  {
    name: 'bare links become links',
    text: 'see https://example.com/a?b=1 now',
    has: ['<a href="https://example.com/a?b=1">https://example.com/a?b=1</a>'],
  },
  {
    name: 'task list',
    text: '- [x] done\n- [ ] open\n',
    has: ['class="contains-task-list"', '<input type="checkbox" disabled checked /> done', '<input type="checkbox" disabled /> open'],
  },
  {
    name: 'footnote',
    text: 'Claim[^1].\n\n[^1]: Source.\n',
    has: ['<sup class="footnote-ref"><a href="#fn1" id="fnref1">', '<li id="fn1" class="footnote-item"><p>Source.'],
  },
  {
    name: 'front matter is shown as a table of properties, not as a heading',
    text: '---\ntitle: Note\ntags: [a, b]\ncreated: 2024-05-01\nmeta:\n  draft: true\n---\n\nBody\n',
    has: [
      '<table class="front-matter"><tbody><tr><th>title</th><td>Note</td></tr><tr><th>tags</th><td>a, b</td></tr>' +
        '<tr><th>created</th><td>2024-05-01</td></tr><tr><th>meta</th><td>draft: true</td></tr></tbody></table>',
      '<p>Body</p>',
    ],
    hasNot: ['<hr', '<h2'],
  },
  {
    name: 'front matter values are escaped',
    text: '---\ntitle: "<script>alert(1)</script>"\n---\n',
    has: ['<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>'],
    hasNot: ['<script'],
  },
  {
    name: 'front matter that is not a YAML mapping is shown as it stands',
    text: '---\ntitle: [unclosed\n---\n\nBody\n',
    has: ['<pre class="front-matter"><code class="language-yaml">title: [unclosed</code></pre>', '<p>Body</p>'],
  },
  {
    name: 'front matter aliases that multiply a value are cut short',
    text:
      '---\na: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n' +
      'c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n' +
      'e: [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n---\n',
    has: ['<tr><th>e</th><td>[[[…'],
  },
  {
    name: 'callout with a title',
    text: '> [!warning] Mind the gap\n> Body *text*\n',
    has: ['<blockquote class="callout callout-warning">\n<p class="callout-title">Mind the gap</p>\n<p>Body <em>text</em></p>'],
  },
  {
    name: 'callout without a title or body',
    text: '> [!NOTE]\n',
    has: ['<blockquote class="callout callout-note">\n<p class="callout-title">Note</p>\n</blockquote>'],
  },
  { name: 'a quote that only looks like a callout', text: '> [!not a kind]\n> x\n', has: ['<blockquote>\n<p>[!not a kind]'] },
  { name: 'emoji shortcodes', text: 'Nice :tada:', has: ['Nice 🎉'] },
  { name: 'emoticons stay text', text: 'Fine :) and :-(', has: ['Fine :) and :-('] },
  { name: 'emoji shortcodes: each runs from one colon to the next, and only names of the table count', text: 'Nice :tada: and :+1: :-1: :t-rex: x:smile:y :foo:smile: ::smile:: :smile :smile:: :__proto__: :hasOwnProperty: :constructor:', has: ['<p>Nice 🎉 and 👍 👎 🦖 x😄y :foo😄 :😄: :smile 😄: :<strong>proto</strong>: :hasOwnProperty: :constructor:</p>'] },
  { name: 'emoji shortcodes inside links stay as written', text: 'a <https://x.org/:smile:> www.x.org/:smile: b :smile:', has: ['<p>a <a href="https://x.org/:smile:">https://x.org/:smile:</a> <a href="http://www.x.org/:smile">www.x.org/:smile</a>: b 😄</p>'] },
  { name: 'emoji shortcodes in code stay text, and in link text and emphasis become emoji', text: '`:smile:` [:smile:](u) **:smile:**', has: ['<p><code>:smile:</code> <a href="u">😄</a> <strong>😄</strong></p>'] },
  {
    name: 'highlighted code',
    text: '```js\nconst a = "x";\n```\n',
    has: ['<pre><code class="language-js"><span class="hljs-keyword">const</span>', '<span class="hljs-string">"x"</span>'],
  },
  {
    name: 'highlighted code keeps its escapes, and quotes as text',
    text: '```js\nconst s = \'<a href="x">&amp;</a>\'; // it\'s\n```\n',
    has: ['<pre><code class="language-js"><span class="hljs-keyword">const</span> s = <span class="hljs-string">\'&lt;a href="x"&gt;&amp;amp;&lt;/a&gt;\'</span>; <span class="hljs-comment">// it\'s</span>\n</code></pre>\n'],
  },
  {
    name: 'highlighted markup in code stays text',
    text: '```html\n<div class="a" onclick="b()">&nbsp;</div>\n```\n',
    has: ['<pre><code class="language-html"><span class="hljs-tag">&lt;<span class="hljs-name">div</span> <span class="hljs-attr">class</span>=<span class="hljs-string">"a"</span> <span class="hljs-attr">onclick</span>=<span class="hljs-string">"b()"</span>&gt;</span><span class="hljs-symbol">&amp;nbsp;</span><span class="hljs-tag">&lt;/<span class="hljs-name">div</span>&gt;</span>\n</code></pre>\n'],
  },
  {
    name: 'a highlighted-code marker written in code stays text',
    text: '```js\nlet m = "\ue006abcdefgh:0\ue007";\n```\n',
    has: ['<pre><code class="language-js"><span class="hljs-keyword">let</span> m = <span class="hljs-string">"\ue006abcdefgh:0\ue007"</span>;\n</code></pre>\n'],
  },
  {
    name: 'code in an unknown language stays plain and escaped',
    text: '```nosuchlanguage\n<b>&\n```\n',
    has: ['<code class="language-nosuchlanguage">&lt;b&gt;&amp;\n</code>'],
  },
  { name: 'inline math', text: 'Area $\\pi r^2$ here', has: ['<span class="katex">', 'annotation encoding="application/x-tex">\\pi r^2</annotation>'] },
  { name: 'inline math with parentheses', text: 'so \\(a+b\\) holds', has: ['<span class="katex">', '>a+b</annotation>'] },
  { name: 'display math with dollars', text: '$$\n\\int_0^1 x\\,dx\n$$\n', has: ['<span class="katex-display">'] },
  { name: 'display math on one line', text: '$$E=mc^2$$\n', has: ['<span class="katex-display">', '>E=mc^2</annotation>'] },
  { name: 'display math with brackets', text: '\\[\nx^2\n\\]\n', has: ['<span class="katex-display">', '>x^2</annotation>'] },
  { name: 'display math inside a paragraph', text: 'so $$x$$ inline', has: ['<p>so <span class="katex-display">'] },
  { name: 'math fence', text: '```math\n\\frac{1}{2}\n```\n', has: ['<span class="katex-display">', '\\frac{1}{2}'], hasNot: ['<pre>'] },
  { name: 'dollar amounts are not math', text: 'It costs $5 and $10.', has: ['<p>It costs $5 and $10.</p>'], hasNot: ['katex'] },
  { name: 'closing dollar followed by a digit', text: 'from $a to b$5 off', has: ['from $a to b$5 off'], hasNot: ['katex'] },
  { name: 'opening dollar followed by a space', text: 'pay $ 5 or $ 6$', hasNot: ['katex'] },
  { name: 'escaped dollar', text: 'a \\$x$ b', hasNot: ['katex'], has: ['a $x$ b'] },
  { name: 'dollars in code stay code', text: '`$x$`', has: ['<code>$x$</code>'], hasNot: ['katex'] },
  {
    name: 'invalid TeX shows its source with an error style',
    text: 'bad $\\frac{1$ here\n\n$$\n\\begin{nothing}\n$$\n',
    has: ['<span class="math-error" title="', '>\\frac{1</span>', '<div class="math-error math-display"', '>\\begin{nothing}</div>'],
    warning: 'Some math could not be shown.',
  },
  {
    // Past the token bound a formula stops inside the expander and shows as an
    // error, however its tokens come about; the formulas around it render.
    name: 'formulas that expand to too many tokens show as errors',
    text: '$a$ $' + 'x+'.repeat(2600) + 'x$ $\\def\\m#1{\\mathchoice{#1#1}{#1#1}{#1#1}{#1#1}}' + '\\m{'.repeat(10) + 'x' + '}'.repeat(10) + '$ $b$',
    has: ['<span class="math-error" title="This formula expands to too much to typeset.">x+x+', '<span class="math-error" title="This formula expands to too much to typeset.">\\def\\m', '<annotation encoding="application/x-tex">a</annotation>', '<annotation encoding="application/x-tex">b</annotation>'],
    warning: 'Some math could not be shown.',
  },
  {
    name: 'a formula just within the token bound is typeset',
    text: '$' + 'x+'.repeat(2400) + 'x$',
    has: ['<annotation encoding="application/x-tex">x+x+'],
    hasNot: ['math-error'],
  },
  {
    name: 'TeX cannot reach the network or run script',
    text: '$\\href{javascript:alert(1)}{x}$ $\\url{http://e.com}$ $\\includegraphics{http://e.com/a.png}$',
    hasNot: ['<a ', 'href=', '<img', 'src='],
  },
  {
    name: 'wiki links',
    text: '[[Some Note]] and [[Other|the label]] and [[Note#Part]]',
    has: ['<a href="Some%20Note" class="wikilink">Some Note</a>', '<a href="Other" class="wikilink">the label</a>', '<a href="Note#part" class="wikilink">Note › Part</a>'],
  },
  {
    name: 'wiki links read as a person wrote them: headings after a mark, a block as its note, an alias first',
    text: '[[Math notes#Cases]] [[Note#^block]] [[Note#^block|see]] [[#Local heading]] [[Book#Part#Chapter]] [[Book#Part#Chapter|ch]]',
    has: [
      '<a href="Math%20notes#cases" class="wikilink">Math notes › Cases</a>',
      '<a href="Note#%5Eblock" class="wikilink">Note</a>',
      '<a href="Note#%5Eblock" class="wikilink">see</a>',
      '<a href="#local-heading" class="wikilink">Local heading</a>',
      '<a href="Book#chapter" class="wikilink">Book › Part › Chapter</a>',
      '<a href="Book#chapter" class="wikilink">ch</a>',
    ],
    hasNot: ['Cases</a>#', '#^block</a>'],
  },
  {
    name: 'a wiki link to a heading reaches the id the heading gets',
    text: '## Some: Heading!\n\n[[#Some: Heading!]] and [[Other Note#Ünïcode Title]]',
    has: ['<h2 id="some-heading"', '<a href="#some-heading" class="wikilink">', '<a href="Other%20Note#%C3%BCn%C3%AFcode-title" class="wikilink">'],
  },
  {
    // The closing "]]" is looked for only up to the first bracket or line break
    // and within the longest target, never in the rest of the text.
    name: 'wiki link targets end at a bracket, a line break or their longest length',
    text: '[[a [[b]] [[c\nd]] [[' + 'x'.repeat(1025) + ']] [[' + 'y'.repeat(1024) + ']] [[e] f]]',
    has: ['[[a <a href="b" class="wikilink">b</a> [[c', '<a href="' + 'y'.repeat(1024) + '" class="wikilink">', '[[e] f]]'],
    hasNot: ['href="a', 'href="c', 'href="' + 'x'.repeat(1025), 'href="e'],
  },
  {
    name: 'wiki link with a label inside a table',
    text: '| a |\n|---|\n| [[Note\\|label]] |\n',
    has: ['<td><a href="Note" class="wikilink">label</a></td>'],
  },
  {
    name: 'wiki image embed goes through the image callback',
    text: '![[my pic.png|200]]',
    images: { 'my%20pic.png': 'image-1' },
    has: ['<img src="cid:image-1" alt="my pic.png" width="200" />'],
    references: ['my%20pic.png'],
  },
  {
    name: 'allowed raw HTML',
    text: '<details><summary>More</summary>\n\nHidden <kbd>Ctrl</kbd> H<sub>2</sub>O x<sup>2</sup><br>\n\n</details>\n',
    has: ['<details><summary>More</summary>', '<kbd>Ctrl</kbd>', 'H<sub>2</sub>O', 'x<sup>2</sup><br />', '</details>'],
  },
  {
    name: 'highlight',
    text: '==marked== and ==**bold** ~~gone~~ $x$==',
    has: ['<mark>marked</mark>', '<mark><strong>bold</strong> <s>gone</s> <span class="katex">'],
  },
  {
    name: 'an unclosed or spaced highlight marker stays text',
    text: 'a ==b and c == d\n\nx == y',
    has: ['<p>a ==b and c == d</p>', '<p>x == y</p>'],
    hasNot: ['<mark>'],
  },
  {
    name: 'highlight markers in code stay literal',
    text: '`==a==`\n\n```\n==b==\n```\n',
    has: ['<code>==a==</code>', '<code>==b==\n</code>'],
    hasNot: ['<mark>'],
  },
  {
    name: 'a comment inside a line is removed',
    text: 'a %%hidden%% b',
    has: ['<p>a  b</p>'],
    hasNot: ['hidden', '%%'],
  },
  {
    // Nothing inside a comment is parsed: no image is asked for, no math is
    // typeset, no link, heading or footnote is made.
    name: 'a comment spanning blocks hides everything inside it',
    text: 'one\n\n%%\n# Secret\n\n![x](secret.png) $x$ [l](https://example.com) x[^1]\n\n[^1]: n\n%%\n\ntwo\n',
    has: ['<p>one</p>\n<p>two</p>'],
    hasNot: ['Secret', 'katex', '<a', '<h1', 'footnote'],
    references: [],
  },
  {
    name: 'a comment alone on its lines leaves the paragraph or quote around it whole',
    text: 'one\n%%note%%\ntwo\n\n> a\n> %%\n> b\n> %%\n> c\n',
    has: ['<p>one\ntwo</p>', '<blockquote>\n<p>a\nc</p>\n</blockquote>'],
  },
  {
    name: 'comment markers in code spans and code blocks stay literal',
    text: '`%%a%%` x\n\n```\n%%\nb\n%%\n```\n\n    %%c%%\n\n- item\n\n  ~~~\n  %%d%%\n  ~~~\n\n> ```\n> %%e%%\nafter %%f%% the quote\n',
    has: ['<code>%%a%%</code> x', '<code>%%\nb\n%%\n</code>', '<code>%%c%%\n</code>', '<code>%%d%%\n</code>', '<code>%%e%%\n</code>', '<p>after  the quote</p>'],
  },
  {
    name: 'comments in a note with CR LF line breaks',
    text: 'one\r\n%%note%%\r\ntwo\r\n\r\n```\r\n%%\r\n```\r\nafter %%x%% end\r\n',
    has: ['<p>one\ntwo</p>', '<code>%%\n</code>', '<p>after  end</p>'],
  },
  {
    name: 'a comment marker without a closing one stays text',
    text: '`%%` and 50%% done',
    has: ['<p><code>%%</code> and 50%% done</p>'],
  },
  {
    // A code span opened first keeps the "%%" inside it; a comment opened
    // first hides the backtick inside it.
    name: 'a comment and a code span: what opens first wins',
    text: '`a %%b` c%% and %%d `e%% f`',
    has: ['<p><code>a %%b</code> cd <code>e%% f</code></p>'],
  },
  {
    name: 'tags, next to punctuation',
    text: '#hashtag starts it; see #project/alpha, (#idea) and #tag_2-b.',
    has: [
      '<p><span class="tag">#hashtag</span> starts',
      '<span class="tag">#project/alpha</span>,',
      '(<span class="tag">#idea</span>)',
      '<span class="tag">#tag_2-b</span>.</p>',
    ],
  },
  {
    // Where markup is stripped, a tag reads as its text.
    name: 'a tag in a heading, its id and an image description',
    text: '# Plan #urgent\n\n![a #tag b](x.png)',
    images: { 'x.png': 'image-1' },
    has: ['<h1 id="plan-urgent">Plan <span class="tag">#urgent</span></h1>', '<img src="cid:image-1" alt="a #tag b" />'],
  },
  {
    name: 'a hash that is a heading marker, a fragment, a number, code or a link is no tag',
    text: '# Title\n\nC# and F#sharp and #1 and \\#no and https://example.com/a#frag and [#x](https://example.com) and `#code` and [[Note#Part]]',
    has: ['<h1 id="title">Title</h1>', 'C# and F#sharp and #1 and #no and <a href="https://example.com/a#frag">', '<a href="https://example.com">#x</a>', '<code>#code</code>'],
    hasNot: ['class="tag"'],
  },
  {
    name: 'foldable callout, folded',
    text: '> [!tip]- Spoiler\n> Hidden *body*\n',
    has: ['<details class="callout callout-tip">\n<summary class="callout-title">Spoiler</summary>\n<p>Hidden <em>body</em></p>\n</details>'],
    hasNot: ['<blockquote', ' open'],
  },
  {
    name: 'foldable callout, open, holding a callout that does not fold',
    text: '> [!faq]+\n> > [!warning] Inner\n> > text\n>\n> after\n',
    has: [
      '<details class="callout callout-faq" open>\n<summary class="callout-title">Faq</summary>\n' +
        '<blockquote class="callout callout-warning">\n<p class="callout-title">Inner</p>\n<p>text</p>\n</blockquote>\n<p>after</p>\n</details>',
    ],
  },
  {
    name: 'block id on a paragraph, and links that reach it',
    text: 'A key point. ^key-point\n\n[[#^key-point]] [[Note#^key-point|there]] [here](#^key-point)',
    has: [
      '<p id="^key-point">A key point.</p>',
      '<a href="#%5Ekey-point" class="wikilink">^key-point</a>',
      '<a href="Note#%5Ekey-point" class="wikilink">there</a>',
      '<a href="#%5Ekey-point">here</a>',
    ],
  },
  {
    name: 'block ids on list items, tight and loose',
    text: '- first ^item-1\n- second\n  - inner ^item-2\n\n1. one ^loose-1\n\n2. two\n',
    has: ['<li id="^item-1">first</li>', '<li id="^item-2">inner</li>', '<li>\n<p id="^loose-1">one</p>'],
    hasNot: ['^item-1<', '^loose-1<'],
  },
  {
    name: 'a block id alone names the table or quote before it',
    text: '| a |\n|---|\n| 1 |\n\n^table-1\n\n> q\n\n^quote-1\n\n```\nx\n```\n\n^code-1\n',
    has: ['<table id="^table-1">', '<blockquote id="^quote-1">', '<p>^code-1</p>'],
    hasNot: ['<p>^table-1', '<p>^quote-1'],
  },
  {
    name: 'a caret that is no block id stays text',
    text: 'cost^high\n\na ^b c\n\nx ^not_an-id\n\n`a ^code`',
    has: ['<p>cost^high</p>', '<p>a ^b c</p>', '<p>x ^not_an-id</p>', '<code>a ^code</code>'],
    hasNot: ['id="^'],
  },
  {
    name: 'subscript and superscript',
    text: 'H~2~O and x^2^',
    has: ['<p>H<sub>2</sub>O and x<sup>2</sup></p>'],
  },
  {
    name: 'subscript and superscript next to strike and math',
    text: '~~gone~~H~2~O $x^2$ y^n^ $a_1$~i~ ~~H~2~O~~',
    has: ['<s>gone</s>H<sub>2</sub>O', '>x^2</annotation>', 'y<sup>n</sup>', '</span><sub>i</sub>', '<s>H<sub>2</sub>O</s>'],
  },
  {
    name: 'spaced, unclosed or coded sub- and superscript markers stay text',
    text: 'a ~b c~ d and 2^10 and x^ y^\n\n`H~2~O x^2^`',
    has: ['<p>a ~b c~ d and 2^10 and x^ y^</p>', '<code>H~2~O x^2^</code>'],
    hasNot: ['<sub>', '<sup>'],
  },
  {
    name: 'definition list',
    text: 'Term\n: Definition\n: Another\n\nSecond term\n\n: Loose *definition*\n',
    has: ['<dl>\n<dt>Term</dt>\n<dd>Definition</dd>\n<dd>Another</dd>\n<dt>Second term</dt>\n<dd>\n<p>Loose <em>definition</em></p>\n</dd>\n</dl>'],
  },
  { name: 'a colon inside a paragraph makes no definition', text: 'Note: this\nNext: that\n', has: ['<p>Note: this\nNext: that</p>'], hasNot: ['<dl>'] },
  {
    name: 'images are replaced by their attachment names',
    text: '![one](a.png) <img src="b.png" alt="two" width="10">',
    images: { 'a.png': 'image-1', 'b.png': 'image-2' },
    has: ['<img src="cid:image-1" alt="one" />', '<img src="cid:image-2" alt="two" width="10" />'],
    references: ['a.png', 'b.png'],
    warning: '',
  },
  {
    name: 'a refused image shows its alternative text',
    text: '![the chart](missing.png)',
    has: ['<span class="image-missing" role="img" title="missing.png">the chart</span>'],
    hasNot: ['<img'],
    references: ['missing.png'],
    warning: 'Some images could not be shown.',
  },
  {
    name: 'a remote image is never asked for: a chip of its alternative text, the address in its title',
    text: '![logo](https://example.com/logo.png)',
    has: ['<span class="image-remote" role="img" title="https://example.com/logo.png">logo</span>'],
    hasNot: ['<img'],
    references: [],
  },
  {
    name: 'a row of remote badges stays a row of links, each named by its alternative text or file name',
    text: '[![Build](https://ci.example/x/badge.svg)](https://ci.example/x) [![](https://img.example/v/My%20Lib.svg?style=flat)](https://npm.example/lib) ![](https://img.example/)',
    has: [
      '<p><a href="https://ci.example/x"><span class="image-remote" role="img" title="https://ci.example/x/badge.svg">Build</span></a> ' +
        '<a href="https://npm.example/lib"><span class="image-remote" role="img" title="https://img.example/v/My%20Lib.svg?style=flat">My Lib.svg</span></a> ' +
        '<span class="image-remote" role="img" title="https://img.example/">img.example</span></p>',
    ],
    hasNot: ['<img', '<br'],
    references: [],
  },
  {
    name: 'references travel percent-encoded as written',
    text: '![x](<my dir/ä b.png>)',
    references: ['my%20dir/%C3%A4%20b.png'],
  },
  {
    name: 'the same image twice is asked for twice',
    text: '![a](p.png) ![b](p.png)',
    images: { 'p.png': 'image-1' },
    references: ['p.png', 'p.png'],
  },
  {
    // Badges and other remote images are left out by design: only an image
    // that should have loaded and did not is told of.
    name: 'remote images alone leave the warning empty; a missing file beside the note does not',
    text: '[![build](https://ci.example/badge.svg)](https://ci.example) ![logo](https://example.com/logo.png)',
    has: ['<span class="image-remote" role="img" title="https://example.com/logo.png">logo</span>'],
    references: [],
    warning: '',
  },
  {
    name: 'a remote image beside a missing local one: the local one is told of',
    text: '![logo](https://example.com/logo.png) ![chart](chart.png)',
    has: ['<span class="image-missing" role="img" title="chart.png">chart</span>'],
    references: ['chart.png'],
    warning: 'Some images could not be shown.',
  },
  {
    // As real documentation writes its anchors: the anchor holds nothing, and
    // what follows it is no part of a link.
    name: 'a self-closing anchor holds nothing',
    text: '<a name="output-formats" />\n\n## Output Formats\n\nText <a name="inline"/> and <A NAME="upper" /> more.\n',
    has: [
      '<a name="user-content-output-formats"></a>\n<h2 id="output-formats">Output Formats</h2>',
      'Text <a name="user-content-inline"></a> and <a name="user-content-upper"></a> more.</p>',
    ],
    hasNot: ['</h2></a>', 'more.</a>'],
  },
  {
    name: 'an anchor written open and closed keeps what it holds',
    text: '<a name="x">Kept</a> and <a href="https://example.com" title="a/">link</a>',
    has: ['<a name="user-content-x">Kept</a> and <a href="https://example.com" title="a/">link</a>'],
  },
  {
    name: 'each alert kind is a callout of its own kind',
    text: '> [!NOTE]\n> n\n\n> [!TIP]\n> t\n\n> [!IMPORTANT]\n> i\n\n> [!WARNING]\n> w\n\n> [!CAUTION]\n> c\n',
    has: ['callout-note', 'callout-tip', 'callout-important', 'callout-warning', '<blockquote class="callout callout-caution">\n<p class="callout-title">Caution</p>'],
  },
  {
    // A heading named like a footnote must not take its id: the link goes to
    // the footnote, and the heading is numbered past it.
    name: 'a heading named like a footnote leaves the footnote its id',
    text: '# fn1\n\n## fnref1\n\n[to the note](#fn1) and a claim[^a].\n\n[^a]: The note.\n',
    has: ['<h1 id="fn1-1">fn1</h1>', '<h2 id="fnref1-1">fnref1</h2>', '<a href="#fn1">to the note</a>', '<li id="fn1" class="footnote-item">', 'id="fnref1"'],
    hasNot: ['<h1 id="fn1">', '<h2 id="fnref1">'],
  },
  {
    name: 'without footnotes a heading keeps the id of its text',
    text: '# fn1\n\n[x](#fn1)\n',
    has: ['<h1 id="fn1">fn1</h1>', '<a href="#fn1">x</a>'],
  },
  {
    name: 'images left out and failed math share one sentence',
    text: '![a](gone.png) $\\frac{$',
    warning: 'Some images and some math could not be shown.',
  },
];

for (const c of cases) {
  test(c.name, () => {
    const rendered = render(c.text, { images: c.images });
    const result = Object.assign({}, rendered, { html: withoutDirections(rendered.html) });
    assert.equal(typeof result.html, 'string');
    assert.equal(typeof result.warning, 'string');
    assert.equal(result.error, undefined);
    for (const fragment of c.has || []) assert.ok(result.html.includes(fragment), `missing ${fragment}\nin ${result.html}`);
    for (const fragment of c.hasNot || []) assert.ok(!result.html.includes(fragment), `unexpected ${fragment}\nin ${result.html}`);
    if (c.references) assert.deepEqual(result.references, c.references);
    if (c.warning !== undefined) assert.equal(result.warning, c.warning);
  });
}

test('the warning comes from the message table, escaped', () => {
  const messages = { warningImages: 'Bilder <fehlen> & mehr' };
  const result = render('![a](x.png)', { messages });
  assert.equal(result.warning, 'Bilder &lt;fehlen&gt; &amp; mehr');
});

test('a render leaves nothing behind for the next one', () => {
  const first = render('# Same\n\nfoot[^1] $x$\n\n[^1]: n\n\n# Same\n', { fresh: true });
  const sandbox = context();
  const again = (text) => sandbox.quickLookRender(text, {}, () => undefined, () => true);
  again('# Same\n\n![a](b.png) $\\frac{$');
  const second = again('# Same\n\nfoot[^1] $x$\n\n[^1]: n\n\n# Same\n');
  assert.equal(second.html, first.html);
  assert.equal(second.warning, '');
});

test('a macro defined in one formula reaches the later ones of the note, and no other note', () => {
  const sandbox = context();
  const again = (text) => sandbox.quickLookRender(text, {}, () => undefined, () => true);
  const defined = again('$\\gdef\\Rset{\\mathbb{R}}$ Let $x \\in \\Rset$.\n\n$$\\newcommand{\\half}{\\frac12}\\half$$\n\nand $\\half x$');
  assert.doesNotMatch(defined.html, /math-error/);
  assert.equal(defined.warning, '');
  const next = again('Let $x \\in \\Rset$ and $\\half$.');
  assert.equal((next.html.match(/class="math-error"/g) || []).length, 2, next.html);
});

test('the diagram label comes from the message table, escaped', () => {
  const result = render('```mermaid\na\n```', { messages: { diagramSource: 'Diagramm <Quelle>' } });
  assert.ok(result.html.includes('<figcaption>Diagramm &lt;Quelle&gt;</figcaption>'), result.html);
});

test('a clean document has an empty warning', () => {
  assert.equal(render('# Fine\n\n$x$').warning, '');
});

test('text imitating a math marker stays text', () => {
  const result = render('a \uE000abc0\uE001 \uE000abc:0\uE001 b $x$');
  assert.ok(result.html.includes('\uE000abc0\uE001 \uE000abc:0\uE001'));
  assert.equal((result.html.match(/class="katex"/g) || []).length, 1);
});

test('a cancelled request stops early with a well-formed result', () => {
  let calls = 0;
  const result = render('# a\n\n' + '$x$ '.repeat(100), { more: () => ++calls < 1 });
  assert.ok(calls >= 1);
  assert.equal(typeof result.html, 'string');
  assert.equal(typeof result.warning, 'string');
});

test('the engine globals suffice: no DOM or Node global is reached for', () => {
  const sandbox = context();
  assert.equal(typeof sandbox.quickLookRender, 'function');
  for (const name of ['document', 'require', 'process', 'Buffer', 'module']) {
    assert.equal(sandbox[name], undefined, name);
  }
});

// Tildes: what is a subscript and what stays text, as one table.
const tildes = [
  ['H~2~O', '<p>H<sub>2</sub>O</p>'],
  ['CO~2~ emissions', '<p>CO<sub>2</sub> emissions</p>'],
  ['x~i+1~ and a~(n-1),k~', '<p>x<sub>i+1</sub> and a<sub>(n-1),k</sub></p>'],
  ['Ω~αβ~', '<p>Ω<sub>αβ</sub></p>'],
  ['~~gone~~ and ~~H~2~O~~', '<p><s>gone</s> and <s>H<sub>2</sub>O</s></p>'],
  ['1.2.3-1~exp1~2022', '<p>1.2.3-1~exp1~2022</p>'],
  ['2:1.0~rc1~bpo12+1', '<p>2:1.0~rc1~bpo12+1</p>'],
  ['cd ~/a~b', '<p>cd ~/a~b</p>'],
  ['~5~10 pages', '<p>~5~10 pages</p>'],
  ['a ~b c~ d', '<p>a ~b c~ d</p>'],
  ['~x~2', '<p>~x~2</p>'],
  ['This will ~~~not~~~ strike.', '<p>This will ~~~not~~~ strike.</p>'],
];

for (const [text, html] of tildes) {
  test(`tildes: ${text}`, () => {
    assert.equal(withoutDirections(render(text).html), html + '\n');
  });
}

// Bare links as GitHub finds them; the GitHub suite (gfm.test.js) has more.
const bareLinks = [
  ['Visit www.commonmark.org/help.', '<p>Visit <a href="http://www.commonmark.org/help">www.commonmark.org/help</a>.</p>'],
  ['(see www.example.com/a_(b))', '<p>(see <a href="http://www.example.com/a_(b)">www.example.com/a_(b)</a>)</p>'],
  ['http://localhost:8080/a_b_c.', '<p><a href="http://localhost:8080/a_b_c">http://localhost:8080/a_b_c</a>.</p>'],
  ['hello@mail+xyz.example', '<p>hello@mail+xyz.example</p>'],
  ['write to a.b+c@mail.example.', '<p>write to <a href="mailto:a.b+c@mail.example">a.b+c@mail.example</a>.</p>'],
  ['xmpp:foo@bar.baz and irc://x.org', '<p>xmpp:foo@bar.baz and irc://x.org</p>'],
  ['javascript://www.x.org/%0aalert(1)', '<p>javascript://www.x.org/%0aalert(1)</p>'],
  ['awww.x.org and www.x_y.org', '<p>awww.x.org and www.x_y.org</p>'],
  ['`www.x.org` [www.x.org](y)', '<p><code>www.x.org</code> <a href="y">www.x.org</a></p>'],
  // Schemes in any case of ASCII letters, and only of those; a text whose first
  // candidate is no link still has its later ones; white space of every kind ends a link.
  ['HTTPS://X.ORG/A and Http://y.org.', '<p><a href="HTTPS://X.ORG/A">HTTPS://X.ORG/A</a> and <a href="Http://y.org">Http://y.org</a>.</p>'],
  ['MAILTO:A.B@MAIL.EXAMPLE', '<p><a href="MAILTO:A.B@MAIL.EXAMPLE">MAILTO:A.B@MAIL.EXAMPLE</a></p>'],
  // An address after a word that only looks like a scheme is linked alone.
  ['MA\u0130LTO:a@b.example and \u212attps://x.org', '<p>MA\u0130LTO:<a href="mailto:a@b.example">a@b.example</a> and \u212attps://x.org</p>'],
  ['see ftp://x.org, then www.x.org and a@b.example', '<p>see ftp://x.org, then <a href="http://www.x.org">www.x.org</a> and <a href="mailto:a@b.example">a@b.example</a></p>'],
  ['xhttps://x.org http:/x.org https://-', '<p>xhttps://x.org http:/x.org <a href="https://-">https://-</a></p>'],
  // Markup characters inside a "www." address belong to it, as in one with a scheme.
  ['www.example.com/~alice~bob/page and https://example.com/~alice~bob/page', '<p><a href="http://www.example.com/~alice~bob/page">www.example.com/~alice~bob/page</a> and <a href="https://example.com/~alice~bob/page">https://example.com/~alice~bob/page</a></p>'],
  ['*www.example.com/~a~b* (www.x.org/a_b_c) www.x.org/a*b*c~', '<p><em><a href="http://www.example.com/~a~b">www.example.com/~a~b</a></em> (<a href="http://www.x.org/a_b_c">www.x.org/a_b_c</a>) <a href="http://www.x.org/a*b*c">www.x.org/a*b*c</a>~</p>'],
  ['[www.x.org/~a~b](u) `www.x.org/~a~`', '<p><a href="u">www.x.org/<sub>a</sub>b</a> <code>www.x.org/~a~</code></p>'],
  // An address is read back from its "@" over the characters a local part may
  // hold, as GitHub reads it; after "xmpp:" it stays text, as that scheme does.
  ['path/user@example.com and foo:bar@example.com.', '<p>path/<a href="mailto:user@example.com">user@example.com</a> and foo:<a href="mailto:bar@example.com">bar@example.com</a>.</p>'],
  ['see xmpp:x@y.org', '<p>see xmpp:x@y.org</p>'],
  ['a\u00a0https://x.org\u2003www.y.org\u3000b@c.example', '<p>a\u00a0<a href="https://x.org">https://x.org</a>\u2003<a href="http://www.y.org">www.y.org</a>\u3000<a href="mailto:b@c.example">b@c.example</a></p>'],
];

for (const [text, html] of bareLinks) {
  test(`bare links: ${text}`, () => {
    assert.equal(withoutDirections(render(text).html), html + '\n');
  });
}

// Heading ids: the slug of the text or the heading's own id, a duplicate
// numbered after the ids already taken, whatever took them.
const headingIds = (html) => [...html.matchAll(/<h\d[^>]* id="([^"]*)"/g)].map((match) => match[1]);

test('duplicate headings are numbered past every id already taken', () => {
  const text = '# a\n\n'.repeat(5) + '# a-1\n\n# a\n\n# A!\n\n## a-6\n\n# a\n\n### Same ^blk\n\n# Same\n\n# same\n\n# \n\n#\n\n# -1\n\n# -1\n';
  assert.deepEqual(headingIds(render(text).html), [
    'a', 'a-1', 'a-2', 'a-3', 'a-4', 'a-1-1', 'a-5', 'a-6', 'a-6-1', 'a-7', 'same-blk', 'same', 'same-1', '-1', '-1-1', '-1-2',
  ]);
});

test('a note of many equal headings numbers them in order', () => {
  const ids = headingIds(render('# a\n\n## a\n\n'.repeat(1500)).html);
  assert.deepEqual(ids, ['a', ...Array.from({ length: 2999 }, (_, i) => 'a-' + (i + 1))]);
});

test('blocks of text take the direction of their first strong character', () => {
  const text = '# عنوان\n\nمرحبا بالعالم.\n\nHello.\n\n- بند\n  - item\n\n> שלום\n\n> [!note]- כותרת\n> גוף\n\n| a | ب |\n|---|---|\n| 1 | ٢ |\n\nterm\n: definition\n';
  const html = render(text).html;
  for (const fragment of [
    '<h1 dir="auto" id="عنوان">', '<p dir="auto">مرحبا بالعالم.</p>', '<p dir="auto">Hello.</p>',
    '<li dir="auto">بند', '<li dir="auto">item</li>', '<blockquote dir="auto">', '<summary class="callout-title" dir="auto">כותרת</summary>',
    '<th dir="auto">ب</th>', '<td dir="auto">1</td>', '<dt dir="auto">term</dt>', '<dd dir="auto">definition</dd>',
  ]) {
    assert.ok(html.includes(fragment), `missing ${fragment}\nin ${html}`);
  }
  // Raw HTML keeps the direction its author gave, and code has none.
  const raw = render('<div dir="rtl">x</div>\n\n```\ncode\n```\n\n<p>y</p>\n').html;
  assert.ok(raw.includes('<div dir="rtl">x</div>') && raw.includes('<pre><code>code') && raw.includes('<p>y</p>'), raw);
});
