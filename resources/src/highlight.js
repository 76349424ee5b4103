// Syntax highlighting of fenced code with a named language. Unnamed code stays
// plain: guessing the language costs a run of every grammar.
import hljs from 'highlight.js/lib/common';
import { limits } from './limits.js';

export class Highlighter {
  constructor() {
    this.total = 0;
  }

  // The highlighted HTML, or '' to let the Markdown renderer escape the code.
  highlight(code, language) {
    if (!language || !hljs.getLanguage(language)) return '';
    if (code.length > limits.highlightBlock || this.total + code.length > limits.highlightTotal) return '';
    this.total += code.length;
    try {
      return hljs.highlight(code, { language, ignoreIllegals: true }).value;
    } catch (error) {
      return '';
    }
  }
}
