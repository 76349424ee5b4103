// Syntax highlighting of fenced code with a named language. Unnamed code stays
// plain: guessing the language costs a run of every grammar.
import { limits } from './limits.js';

export class Highlighter {
  constructor() {
    this.total = 0;
  }

  // The highlighted HTML, or '' to let the Markdown renderer escape the code.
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
    try {
      return hljs.highlight(code, { language, ignoreIllegals: true }).value;
    } catch (error) {
      return '';
    }
  }
}
