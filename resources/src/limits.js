// Bounds that keep a hostile or accidental document from running the render into
// the host's timeout. Crossing one answers { error: "limit" }, which the host
// shows as its "document too large" notice instead of a half-rendered page.
export const limits = Object.freeze({
  // Block and inline nesting (lists, quotes, emphasis, links inside links).
  nesting: 100,
  // Table cells of the whole document (header and body).
  tableCells: 50000,
  // Math expressions of the whole document, and TeX characters in one of them.
  mathExpressions: 2000,
  mathLength: 20000,
  // Raw HTML element depth accepted by the sanitizer.
  htmlNesting: 200,
  // Code bigger than this is shown without highlighting (characters per block,
  // and for the whole document).
  highlightBlock: 100000,
  highlightTotal: 400000,
});

export class LimitError extends Error {
  constructor(what) {
    super(what);
    this.name = 'LimitError';
  }
}
