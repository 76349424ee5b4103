// Syntax highlighting of fenced code with a named language. Unnamed code stays
// plain: guessing the language costs a run of every grammar.
//
// Highlighted code is most of a code-heavy note's markup (thousands of spans in
// an API reference), and the sanitizer would parse every span again only to
// keep it as it is. So the Markdown renderer gets a marker for each block, as
// for formulas, and the markup replaces the markers after sanitizing: only
// markup of the shape the highlighter writes (see plainMarkup), which is the
// shape the sanitizer keeps unchanged. Anything else goes through the sanitizer
// as before. Markers carry a per-render random part that a document cannot
// guess, so text that imitates a marker stays text.
import { limits } from './limits.js';

const OPEN = '\uE006';
const CLOSE = '\uE007';
// Any marker-shaped text; only those carrying this render's nonce are code.
const MARKER = /\uE006([0-9a-z]+):(\d+)\uE007/g;

export class Highlighter {
  // add(characters) counts a block's markup, less its marker, towards the
  // page's size (see page-budget.js).
  constructor(add = () => {}) {
    this.total = 0;
    this.add = add;
    this.blocks = [];
    this.nonce = Math.random().toString(36).slice(2, 10) + Math.random().toString(36).slice(2, 10);
  }

  // The highlighted HTML or its marker, or '' to let the Markdown renderer
  // escape the code.
  highlight(code, language) {
    if (!language) return '';
    // highlight.js builds every grammar of its common set as it is evaluated, a
    // large share of the bundle's start-up: esbuild turns this require into a
    // wrapper that runs once, at the first fence that names a language, so a
    // note without one never pays for it.
    const hljs = require('highlight.js/lib/common');
    if (!hljs.getLanguage(language)) return '';
    if (code.length > limits.highlightBlock || this.total + code.length > limits.highlightTotal) return '';
    this.total += code.length;
    let html;
    try {
      html = hljs.highlight(code, { language, ignoreIllegals: true }).value;
    } catch (error) {
      return '';
    }
    const plain = plainMarkup(html);
    if (plain === undefined) return html;
    const marker = OPEN + this.nonce + ':' + this.blocks.length + CLOSE;
    this.add(plain.length - marker.length);
    this.blocks.push(plain);
    return marker;
  }

  // html with this render's markers replaced by their blocks.
  substitute(html) {
    if (this.blocks.length === 0) return html;
    return html.replace(MARKER, (whole, nonce, index) => (nonce === this.nonce ? this.blocks[Number(index)] : whole));
  }
}

// Deeper spans than the highlighter writes go through the sanitizer.
const MAXIMUM_DEPTH = 32;
const SPAN_OPENING = /<span class="[\w -]+">/y;
const CLOSING = '</span>';
// The highlighter's escapes, and what the sanitizer writes for each in text.
const ESCAPES = { '&amp;': '&amp;', '&lt;': '&lt;', '&gt;': '&gt;', '&quot;': '"', '&#x27;': "'" };
const ESCAPE = /&(?:amp|lt|gt|quot|#x27);/y;

// html as the sanitizer would write it when it is made only of text (no "<",
// and "&" only in the highlighter's escapes) and balanced spans that carry a
// class alone; else undefined.
export function plainMarkup(html) {
  const pieces = [];
  let depth = 0;
  let from = 0;
  let at = 0;
  for (;;) {
    const lt = html.indexOf('<', at);
    const amp = html.indexOf('&', at);
    if (lt === -1 && amp === -1) break;
    const next = lt === -1 ? amp : amp === -1 ? lt : Math.min(lt, amp);
    if (next === amp) {
      ESCAPE.lastIndex = amp;
      const match = ESCAPE.exec(html);
      if (!match) return undefined;
      const written = ESCAPES[match[0]];
      if (written !== match[0]) {
        pieces.push(html.slice(from, amp), written);
        from = amp + match[0].length;
      }
      at = amp + match[0].length;
    } else if (html.startsWith(CLOSING, lt)) {
      if (--depth < 0) return undefined;
      at = lt + CLOSING.length;
    } else {
      SPAN_OPENING.lastIndex = lt;
      const match = SPAN_OPENING.exec(html);
      if (!match || ++depth > MAXIMUM_DEPTH) return undefined;
      at = lt + match[0].length;
    }
  }
  if (depth !== 0) return undefined;
  pieces.push(html.slice(from));
  return pieces.join('');
}
