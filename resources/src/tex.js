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
// Any marker-shaped text; only those carrying this render's nonce are formulas.
const MARKER = /\uE000([0-9a-z]+):(\d+)\uE001/g;
const CHECK_EVERY = 25;
// Inside a formula the clock is read once per this many expander tokens.
const CLOCK_EVERY = 256;

// A formula that passed more than limits.mathTokens through the expander.
class TooComplex extends Error {
  constructor() {
    super('This formula expands to too much to typeset.');
    this.name = 'TooComplex';
  }
}

const KATEX_OPTIONS = {
  throwOnError: true,
  trust: false,
  strict: 'ignore',
  maxExpand: 1000,
  maxSize: 100,
  output: 'htmlAndMathml',
  // A definition (\def, \gdef, \newcommand) holds for the rest of the note, as
  // note authors expect when they define their macros once at the top.
  globalGroup: true,
};

// clock: milliseconds, for the limits.mathMilliseconds budget.
export class MathRenderer {
  constructor(clock = () => Date.now()) {
    this.formulas = [];
    this.failed = 0;
    this.clock = clock;
    // Typesetting spent so far: work as limits.mathWork counts it, and
    // milliseconds.
    this.work = 0;
    this.spent = 0;
    // The macros the note's formulas define, shared by them all; a render
    // starts with none.
    this.macros = Object.create(null);
    this.nonce = Math.random().toString(36).slice(2, 10) + Math.random().toString(36).slice(2, 10);
  }

  placeholder(tex, display) {
    if (this.formulas.length >= limits.mathExpressions || tex.length > limits.mathLength) {
      throw new LimitError('math');
    }
    this.formulas.push({ tex, display });
    return OPEN + this.nonce + ':' + (this.formulas.length - 1) + CLOSE;
  }

  substitute(html, more) {
    let count = 0;
    let stopped = false;
    return html.replace(MARKER, (whole, nonce, index) => {
      if (nonce !== this.nonce) return whole;
      if (stopped || (++count % CHECK_EVERY === 0 && !more())) {
        stopped = true;
        return '';
      }
      const formula = this.formulas[Number(index)];
      return formula ? this.render(formula.tex, formula.display) : '';
    });
  }

  // KaTeX looks every token the expander hands on up in its macro table, own
  // definitions first; a table that counts those lookups counts the tokens,
  // and throwing from it stops the formula inside the expander. It stands for
  // the note's one table, where definitions go.
  countingMacros(started) {
    const deadline = started + limits.mathMilliseconds - this.spent;
    let tokens = 0;
    return new Proxy(this.macros, {
      getOwnPropertyDescriptor: (table, name) => {
        if (++tokens > limits.mathTokens) throw new TooComplex();
        this.work += limits.mathTokenWork;
        if (this.work > limits.mathWork) throw new LimitError('math');
        if (tokens % CLOCK_EVERY === 0 && this.clock() > deadline) throw new LimitError('math');
        return Reflect.getOwnPropertyDescriptor(table, name);
      },
    });
  }

  render(tex, display) {
    if (this.work > limits.mathWork || this.spent > limits.mathMilliseconds) throw new LimitError('math');
    const started = this.clock();
    try {
      const macros = this.countingMacros(started);
      const html = katex.renderToString(tex, Object.assign({ displayMode: display, macros }, KATEX_OPTIONS));
      this.work += html.length;
      return html;
    } catch (error) {
      if (error instanceof LimitError) throw error;
      // Invalid TeX keeps its source in view, marked as an error, with the
      // parser's reason as a tooltip.
      this.failed++;
      const reason = error && error.message ? error.message : 'TeX error';
      const tag = display ? 'div' : 'span';
      return '<' + tag + ' class="math-error' + (display ? ' math-display' : '') + '" title="' + escapeText(reason) + '">' +
        escapeText(display ? tex.trim() : tex) + '</' + tag + '>';
    } finally {
      this.spent += this.clock() - started;
    }
  }
}
