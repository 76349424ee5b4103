// htmlparser2's streaming parser, as the sanitizer uses it, with its open
// elements kept in a stack that costs the same whatever its depth. The parser
// keeps them in an array with the innermost first: each opening tag shifts
// the whole array to put one in front, each closing tag searches all of it for
// its name, so raw HTML that opens elements and never closes them ("<i>" tens
// of thousands of times, then as many "</b>") costs the square of its length
// (seconds at the document limit). The sanitizer's nesting limit only trims
// what it writes out.
//
// The parser's own code runs unchanged: only the two arrays it keeps as stacks
// (open elements, and whether each foreign element is open) are replaced by
// OpenElements, which answers the same calls (length, [0], shift, unshift,
// indexOf) from an array with the innermost last and a count per name, so a
// name that is not open is known at once. The one reader of other indexes,
// the close of every element left open at the end, reads a plain copy.
import { Parser as HtmlParser } from '../../node_modules/htmlparser2/dist/commonjs/Parser.js';

class OpenElements {
  constructor(items = []) {
    // Innermost last.
    this.items = [];
    this.counts = new Map();
    for (let i = items.length - 1; i >= 0; i--) this.unshift(items[i]);
  }

  get length() {
    return this.items.length;
  }

  // Keeps the innermost `length` elements, as an array's length would.
  set length(length) {
    if (length === 0) {
      this.items.length = 0;
      this.counts.clear();
      return;
    }
    for (const name of this.items.splice(0, Math.max(0, this.items.length - length))) {
      this.counts.set(name, this.counts.get(name) - 1);
    }
  }

  get 0() {
    return this.items[this.items.length - 1];
  }

  // Adds an innermost element.
  unshift(name) {
    this.items.push(name);
    this.counts.set(name, (this.counts.get(name) || 0) + 1);
    return this.items.length;
  }

  // Removes the innermost element.
  shift() {
    if (this.items.length === 0) return undefined;
    const name = this.items.pop();
    this.counts.set(name, this.counts.get(name) - 1);
    return name;
  }

  // How many elements stand inside the innermost `name`, or -1.
  indexOf(name) {
    if (!this.counts.get(name)) return -1;
    for (let i = this.items.length - 1; i >= 0; i--) if (this.items[i] === name) return this.items.length - 1 - i;
    return -1;
  }

  // Innermost first, as the parser's array.
  toArray() {
    return this.items.slice().reverse();
  }
}

export class Parser extends HtmlParser {
  constructor(cbs, options) {
    super(cbs, options);
    this.useOpenElements();
  }

  useOpenElements() {
    if (!(this.stack instanceof OpenElements)) this.stack = new OpenElements(this.stack);
    if (!(this.foreignContext instanceof OpenElements)) this.foreignContext = new OpenElements(this.foreignContext);
  }

  onend() {
    // Closes what is left open reading the stack by index: a plain array.
    this.stack = this.stack.toArray();
    super.onend();
  }

  reset() {
    super.reset();
    this.useOpenElements();
  }
}
