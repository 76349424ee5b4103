// Bounds that keep a hostile or accidental document from running the render into
// the host's timeout. Crossing one answers { error: "limit" }, which the host
// shows as its "document too large" notice instead of a half-rendered page.
export const limits = Object.freeze({
  // Block and inline nesting (lists, quotes, emphasis, links inside links).
  nesting: 100,
  // Table cells of the whole document (header and body).
  tableCells: 50000,
  // Block tokens of the whole document (three for a paragraph, five for a
  // list item): 256 KiB of one-character paragraphs costs seconds to lay
  // out, and a real note has far fewer blocks than this.
  blockTokens: 120000,
  // Footnote definitions of the whole document: each one costs its list item,
  // a back reference and ids, thousands of them seconds.
  footnotes: 5000,
  // Math expressions of the whole document, and TeX characters in one of them.
  mathExpressions: 2000,
  mathLength: 20000,
  // Tokens that one formula may pass through KaTeX's macro expander (its own
  // and those its macros expand to). A formula past it shows as an error:
  // typesetting costs about its token count, and a few lines of \def can ask
  // for millions.
  mathTokens: 5000,
  // Typesetting work for all the math of one document, counted as characters
  // of KaTeX's output plus mathTokenWork per expander token (a token that only
  // expands costs about as much as ten characters that are laid out). No
  // single formula is slow within mathTokens, but two thousand can be. About
  // a second of typesetting, as much as hostile formulas cost per unit; a
  // 40 KiB note with five hundred everyday formulas uses two thirds of it.
  mathWork: 3000000,
  mathTokenWork: 10,
  // The same budget in milliseconds of the wall clock (which the host's
  // timeout counts too), for shapes that the count above underrates.
  mathMilliseconds: 3000,
  // Characters of HTML the Markdown renderer may write for one note (math is
  // bounded by mathWork). The largest of 747 real notes (READMEs, API docs)
  // makes 350 thousand, their highest ratio is 4.3 characters a byte, and the
  // densest everyday shapes at their other limits make about ten a byte
  // (task lists, highlighted code): 2.6 million for a note at the document
  // limit. A few hundred bytes of references can ask for gigabytes.
  pageCharacters: 8 * 1024 * 1024,
  // Raw HTML element depth accepted by the sanitizer.
  htmlNesting: 200,
  // Code bigger than this is shown without highlighting (characters per block,
  // and for the whole document).
  highlightBlock: 100000,
  highlightTotal: 400000,
  // Mermaid diagrams: a source's UTF-8 bytes, and its statements (or, where the
  // library parses ahead of the layout, its nodes and edges); the drawn picture
  // in pixels, as images beside a note are bounded; how many one note may
  // draw, and the wall-clock budget for drawing them (kept pictures cost
  // nothing). Past any of them a diagram shows as its source.
  diagramSource: 16384,
  diagramParts: 300,
  // Edges of a graph (its layout's cost grows fast with them: a hundred take
  // about a second, 240 among 16 nodes over ten).
  diagramEdges: 100,
  diagramPixels: 20000,
  diagramArea: 40000000,
  diagrams: 50,
  diagramMilliseconds: 4000,
  // A chart's series (bar and line statements), its values (of all series
  // together) and its category labels. A value draws as about 1.5 KB of SVG:
  // 8,000 of them made 12 MB that took half a gigabyte to draw and check, only
  // to be refused for its size.
  diagramSeries: 20,
  diagramValues: 1000,
  diagramLabels: 1000,
  // The checked picture's UTF-8 bytes, the most the host attaches for one.
  diagramBytes: 2 * 1024 * 1024,
});

export class LimitError extends Error {
  constructor(what) {
    super(what);
    this.name = 'LimitError';
  }
}
