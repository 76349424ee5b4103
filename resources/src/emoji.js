// Emoji shortcodes (":tada:"), with markdown-it-emoji's own rule, renderer and
// table, and no emoticon shortcuts. The package finds shortcodes with a pattern
// made of every name in its table, nearly two thousand alternatives, tried at
// each character of every text; here the search is a scan from colon to colon.
// A name holds no colon, so a shortcode that starts at a colon can only end at
// the next one: the scan finds the same shortcodes the pattern would.

// The package's modules are required at the first note that may use them (see
// SHORTCODE in render.js), as one of the bundle's deferred packages.
export default function emojiPlugin(md) {
  const defs = require('markdown-it-emoji/lib/data/full.mjs').default;
  const createRule = require('markdown-it-emoji/lib/replace.mjs').default;
  md.renderer.rules.emoji = require('markdown-it-emoji/lib/render.mjs').default;
  const shortcodes = new Shortcodes(defs);
  md.core.ruler.after('linkify', 'emoji', createRule(md, defs, {}, shortcodes, shortcodes));
}

// Stands for the package's two patterns: the rule asks test(text), and
// text.replace(this, replacer) for each shortcode in order.
export class Shortcodes {
  constructor(defs) {
    this.defs = defs;
  }

  // The first shortcode of text at or after from, as [start, end), or null.
  find(text, from) {
    let colon = text.indexOf(':', from);
    while (colon !== -1) {
      const close = text.indexOf(':', colon + 1);
      if (close === -1) return null;
      if (close > colon + 1 && Object.prototype.hasOwnProperty.call(this.defs, text.slice(colon + 1, close))) {
        return [colon, close + 1];
      }
      colon = close;
    }
    return null;
  }

  test(text) {
    return this.find(text, 0) !== null;
  }

  // As String.prototype.replace with a global pattern and a replacer function.
  [Symbol.replace](text, replacer) {
    const pieces = [];
    let from = 0;
    for (let found = this.find(text, 0); found !== null; found = this.find(text, found[1])) {
      pieces.push(text.slice(from, found[0]), String(replacer(text.slice(found[0], found[1]), found[0], text)));
      from = found[1];
    }
    pieces.push(text.slice(from));
    return pieces.join('');
  }
}
