// TeX to HTML with KaTeX. The Markdown renderer leaves a marker for each formula
// and the markers are replaced only after sanitizing, so KaTeX's markup (inline
// styles, MathML) never has to pass the allowlist meant for the document's own
// HTML. Markers carry a per-render random part that a document cannot guess, so
// text that imitates a marker stays text.
import katex from 'katex';
import { limits, LimitError } from './limits.js';
import { escapeText } from './messages.js';

const OPEN = '\uE000';
const CLOSE = '\uE001';
const CHECK_EVERY = 25;

const KATEX_OPTIONS = {
  throwOnError: true,
  trust: false,
  strict: 'ignore',
  maxExpand: 1000,
  maxSize: 100,
  output: 'htmlAndMathml',
};

export class MathRenderer {
  constructor() {
    this.formulas = [];
    this.failed = 0;
    this.nonce = Math.random().toString(36).slice(2, 10) + Math.random().toString(36).slice(2, 10);
    this.pattern = new RegExp(OPEN + this.nonce + '(\\d+)' + CLOSE, 'g');
  }

  placeholder(tex, display) {
    if (this.formulas.length >= limits.mathExpressions || tex.length > limits.mathLength) {
      throw new LimitError('math');
    }
    this.formulas.push({ tex, display });
    return OPEN + this.nonce + (this.formulas.length - 1) + CLOSE;
  }

  substitute(html, more) {
    let count = 0;
    let stopped = false;
    return html.replace(this.pattern, (whole, index) => {
      if (stopped || (++count % CHECK_EVERY === 0 && !more())) {
        stopped = true;
        return '';
      }
      const formula = this.formulas[Number(index)];
      return formula ? this.render(formula.tex, formula.display) : '';
    });
  }

  render(tex, display) {
    try {
      return katex.renderToString(tex, Object.assign({ displayMode: display }, KATEX_OPTIONS));
    } catch (error) {
      // Invalid TeX keeps its source in view, marked as an error, with the
      // parser's reason as a tooltip.
      this.failed++;
      const reason = error && error.message ? error.message : 'TeX error';
      const tag = display ? 'div' : 'span';
      return '<' + tag + ' class="math-error' + (display ? ' math-display' : '') + '" title="' + escapeText(reason) + '">' +
        escapeText(display ? tex.trim() : tex) + '</' + tag + '>';
    }
  }
}
