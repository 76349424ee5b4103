// Comments: "%%…%%" hides what it holds from every rendered view, inside a line
// or across blocks:
//
//   Visible %%a private remark%% text.
//
//   %%
//   A hidden paragraph, with ![an image](never-read.png).
//   %%
//
// They are cut out of the text before the Markdown parser sees it, so nothing
// inside one is parsed, resolved or attached. Code keeps its markers: a "%%"
// in a code span, a fenced or an indented code block is text, and so is a
// "%%" with no "%%" after it. The text is read once, left to right, and what
// opens first wins: a code span opened before a "%%" keeps that "%%" as code,
// and a comment opened before a backtick hides the backtick.
//
// Block structure is recognised only as far as code needs it: block quote
// markers, list markers, fences, indented code and blank lines, and where a
// code span must end: it never crosses the start of a heading, list item, quote,
// thematic break, table or HTML block, nor a table cell. Backticks open nothing
// inside an HTML block, an HTML tag or an autolink. Where the scanner cannot
// tell, it leans towards "not code": a comment it takes for text is cut out,
// while one it took for code would reach the page.

const MARKER = '%%';
const NEWLINE = 0x0a;
const SPACE = 0x20;
const TAB = 0x09;
const GREATER = 0x3e;
const BACKTICK = 0x60;
const TILDE = 0x7e;
const BACKSLASH = 0x5c;

// The next backtick run, "%%" or "<".
const SPECIAL = /`+|%%|</g;
const PIPE = 0x7c;
const LESS = 0x3c;
const QUOTE_OR_SPACE = /^[ \t>]*$/;

function isSpace(code) {
  return code === SPACE || code === TAB;
}

// A list marker ("-", "+", "*", or up to nine digits and "." or ")") at pos,
// followed by a space or the end of the line: the position after it, or -1.
function listMarkerEnd(src, pos, end) {
  let p = pos;
  const code = src.charCodeAt(p);
  if (code === 0x2d || code === 0x2b || code === 0x2a) {
    p++;
  } else {
    while (p < end && p - pos < 9 && src.charCodeAt(p) >= 0x30 && src.charCodeAt(p) <= 0x39) p++;
    if (p === pos || (src.charCodeAt(p) !== 0x2e && src.charCodeAt(p) !== 0x29)) return -1;
    p++;
  }
  return p === end || isSpace(src.charCodeAt(p)) ? p : -1;
}

// What a line is made of, from its start to end (its line feed excluded).
function lineShape(src, start, end) {
  let pos = start;
  // Block quote markers: up to three spaces, ">" and one optional space.
  let quotes = 0;
  for (;;) {
    let p = pos;
    while (p < end && p - pos < 3 && src.charCodeAt(p) === SPACE) p++;
    if (p >= end || src.charCodeAt(p) !== GREATER) break;
    quotes++;
    pos = p + 1;
    if (pos < end && isSpace(src.charCodeAt(pos))) pos++;
  }
  const afterQuotes = pos;
  let indent = 0;
  while (pos < end && isSpace(src.charCodeAt(pos))) {
    indent += src.charCodeAt(pos) === TAB ? 4 - (indent % 4) : 1;
    pos++;
  }
  const blank = pos === end;
  const lead = indent < 4 ? pos : -1;
  const rule = lead !== -1 && isRule(src, lead, end);
  const setext = lead !== -1 && isUnderline(src, lead, end);
  const delimiter = lead !== -1 ? delimiterColumns(src, lead, end) : 0;
  // List markers, nested ones on the same line too.
  let listed = false;
  // Five blanks or more after a marker make the item's text indented code.
  let codeInItem = false;
  for (;;) {
    const after = listMarkerEnd(src, pos, end);
    if (after === -1) break;
    listed = true;
    pos = after;
    while (pos < end && isSpace(src.charCodeAt(pos))) pos++;
    codeInItem = pos - after >= 5 && pos < end;
    if (codeInItem) break;
  }
  // A fence: three or more backticks (with no backtick after them on the line)
  // or tildes.
  let fence = null;
  const code = src.charCodeAt(pos);
  if (code === BACKTICK || code === TILDE) {
    let p = pos;
    while (p < end && src.charCodeAt(p) === code) p++;
    if (p - pos >= 3 && (code === TILDE || src.indexOf('`', p) === -1 || src.indexOf('`', p) >= end)) {
      // In a list item, the fence is in the item's content: a line indented
      // less than the fence ends the item, and the fence with it.
      fence = { code, length: p - pos, quotes, column: listed ? pos - afterQuotes : indent, indent };
    }
  }
  const heading = lead !== -1 && (isHeading(src, lead, end) || isHeading(src, pos, end));
  const html = lead !== -1 ? htmlBlockKind(src, pos, end) : 0;
  let pipe = false;
  for (let p = start; p < end && !pipe; p++) pipe = src.charCodeAt(p) === PIPE;
  // A thematic break right after list markers is the item's content.
  const brokenItem = listed && isRule(src, pos, end);
  return {
    blank, quotes, indent, listed, codeInItem, fence, content: pos, rule: rule || brokenItem, setext, delimiter, heading, html, pipe,
  };
}

// "#" to "######" followed by a blank or the end of the line.
function isHeading(src, pos, end) {
  let p = pos;
  while (p < end && p - pos < 7 && src.charCodeAt(p) === 0x23) p++;
  return p > pos && p - pos <= 6 && (p === end || isSpace(src.charCodeAt(p)));
}

// A thematic break: three or more of one of "-", "*", "_", blanks between.
function isRule(src, pos, end) {
  const code = src.charCodeAt(pos);
  if (code !== 0x2d && code !== 0x2a && code !== 0x5f) return false;
  let count = 0;
  for (let p = pos; p < end; p++) {
    const c = src.charCodeAt(p);
    if (c === code) count++;
    else if (!isSpace(c)) return false;
  }
  return count >= 3;
}

// A setext underline: "=" or "-" repeated, blanks after.
function isUnderline(src, pos, end) {
  const code = src.charCodeAt(pos);
  if (code !== 0x2d && code !== 0x3d) return false;
  let p = pos;
  while (p < end && src.charCodeAt(p) === code) p++;
  while (p < end && isSpace(src.charCodeAt(p))) p++;
  return p === end;
}

// The columns of a table's delimiter row (each ":"? "-"+ ":"?), or 0.
function delimiterColumns(src, pos, end) {
  let from = pos;
  let to = end;
  while (to > from && isSpace(src.charCodeAt(to - 1))) to--;
  if (from < to && src.charCodeAt(from) === PIPE) from++;
  if (to > from && src.charCodeAt(to - 1) === PIPE) to--;
  let columns = 0;
  let cell = from;
  for (let p = from; p <= to; p++) {
    if (p < to && src.charCodeAt(p) !== PIPE) continue;
    let a = cell;
    let b = p;
    while (a < b && isSpace(src.charCodeAt(a))) a++;
    while (b > a && isSpace(src.charCodeAt(b - 1))) b--;
    if (a < b && src.charCodeAt(a) === 0x3a) a++;
    if (b > a && src.charCodeAt(b - 1) === 0x3a) b--;
    if (a === b) return 0;
    for (let q = a; q < b; q++) if (src.charCodeAt(q) !== 0x2d) return 0;
    columns++;
    cell = p + 1;
  }
  return columns;
}

const RAW_TEXT_TAG = /^<(?:script|pre|style|textarea)(?:[\s>]|$)/i;

// How an HTML block would start at pos: 1 for raw text elements, 2 a comment,
// 3 a processing instruction, 4 a declaration, 5 CDATA, each of which ends at
// its own closing text; 6 for a block element's tag and 7 for any other whole
// tag alone on its line (which cannot interrupt a paragraph), both ending at a
// blank line; 0 for none.
function htmlBlockKind(src, pos, end) {
  if (src.charCodeAt(pos) !== LESS || pos + 1 >= end) return 0;
  const line = src.slice(pos, Math.min(end, pos + 12));
  if (RAW_TEXT_TAG.test(line)) return 1;
  if (line.startsWith('<!--')) return 2;
  if (line.startsWith('<?')) return 3;
  if (line.startsWith('<![CDATA[')) return 5;
  const next = src.charCodeAt(pos + 1);
  if (next === 0x21 && isLetter(src.charCodeAt(pos + 2))) return 4;
  // A block element's tag: the block starts whatever came before.
  let p = next === 0x2f ? pos + 2 : pos + 1;
  const nameStart = p;
  while (p < end && (isLetter(src.charCodeAt(p)) || isDigit(src.charCodeAt(p)) || src.charCodeAt(p) === 0x2d)) p++;
  const after = src.charCodeAt(p);
  const ends = p === end || isSpace(after) || after === GREATER || (after === 0x2f && src.charCodeAt(p + 1) === GREATER);
  if (ends && BLOCK_NAMES.has(src.slice(nameStart, p).toLowerCase())) return 6;
  // Any other whole tag alone on its line starts one where no paragraph goes
  // on.
  const tagEnd = completeTagEnd(src, pos, end);
  if (tagEnd === -1) return 0;
  for (let q = tagEnd; q < end; q++) if (!isSpace(src.charCodeAt(q))) return 0;
  return 7;
}

const BLOCK_NAMES = new Set(('address article aside base basefont blockquote body caption center col colgroup dd ' +
  'details dialog dir div dl dt fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head ' +
  'header hr html iframe legend li link main menu menuitem nav noframes ol optgroup option p param search ' +
  'section summary table tbody td tfoot th thead title tr track ul').split(' '));

function isNameChar(code) {
  return isLetter(code) || isDigit(code) || code === 0x2d;
}

function isAttributeNameChar(code) {
  return isLetter(code) || isDigit(code) || code === 0x3a || code === 0x2e || code === 0x5f || code === 0x2d;
}

// Where a whole open or closing tag starting at pos ends, within the line, or
// -1: the tag shape the parser accepts.
function completeTagEnd(src, pos, end, acrossLines = false, find = (text, from) => lineIndexOf(src, text, from, end)) {
  const isSpace = acrossLines ? isBlankOrNewline : isBlank;
  let p = pos + 1;
  const closing = src.charCodeAt(p) === 0x2f;
  if (closing) p++;
  if (!isLetter(src.charCodeAt(p))) return -1;
  while (p < end && isNameChar(src.charCodeAt(p))) p++;
  if (!closing) {
    for (;;) {
      let q = p;
      while (q < end && isSpace(src.charCodeAt(q))) q++;
      const first = src.charCodeAt(q);
      if (q === p || !(isLetter(first) || first === 0x5f || first === 0x3a)) break;
      while (q < end && isAttributeNameChar(src.charCodeAt(q))) q++;
      p = q;
      let r = q;
      while (r < end && isSpace(src.charCodeAt(r))) r++;
      if (src.charCodeAt(r) !== 0x3d) continue;
      r++;
      while (r < end && isSpace(src.charCodeAt(r))) r++;
      const quote = src.charCodeAt(r);
      if (quote === 0x22 || quote === 0x27) {
        const close = find(String.fromCharCode(quote), r + 1);
        if (close === -1 || close >= end) return -1;
        p = close + 1;
      } else {
        let v = r;
        while (v < end && !isSpace(src.charCodeAt(v)) && '"\'=<>`'.indexOf(src.charAt(v)) === -1) v++;
        if (v === r) return -1;
        p = v;
      }
    }
  }
  while (p < end && isSpace(src.charCodeAt(p))) p++;
  if (!closing && src.charCodeAt(p) === 0x2f) p++;
  return src.charCodeAt(p) === GREATER ? p + 1 : -1;
}

// The position of a one-character text in src[from, end), or -1.
function lineIndexOf(src, text, from, end) {
  const code = text.charCodeAt(0);
  for (let p = from; p < end; p++) if (src.charCodeAt(p) === code) return p;
  return -1;
}

function isBlank(code) {
  return isSpace(code);
}

function isBlankOrNewline(code) {
  return isSpace(code) || code === NEWLINE;
}

function isDigit(code) {
  return code >= 0x30 && code <= 0x39;
}

const HTML_BLOCK_END = [null, /<\/(?:script|pre|style|textarea)>/i, '-->', '?>', '>', ']]>'];

// Whether the line src[start, end) ends an HTML block of that kind.
function endsHtmlBlock(kind, src, start, end) {
  const marker = HTML_BLOCK_END[kind];
  const line = src.slice(start, end);
  return typeof marker === 'string' ? line.includes(marker) : marker.test(line);
}

function isLetter(code) {
  return (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a);
}

// The text that ends an HTML comment, processing instruction, declaration or
// CDATA section opening at pos, or null when none opens there.
function inlineTagClosing(src, pos) {
  const next = src.charCodeAt(pos + 1);
  if (src.startsWith('<!--', pos)) return '-->';
  if (next === 0x3f) return '?>';
  if (src.startsWith('<![CDATA[', pos)) return ']]>';
  if (next === 0x21 && isLetter(src.charCodeAt(pos + 2))) return '>';
  return null;
}

const AUTOLINK = /^<[A-Za-z][A-Za-z0-9+.-]{1,31}:[^<>\x00-\x20]*>$/;
const EMAIL_AUTOLINK = /^<[\w.!#$%&'*+/=?^`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*>$/;

// Where an autolink opening at pos ends, or -1.
function autolinkEnd(src, pos, limit) {
  let p = pos + 1;
  while (p < limit && p - pos < 2048) {
    const code = src.charCodeAt(p);
    if (code === GREATER) break;
    if (code === LESS || code <= 0x20) return -1;
    p++;
  }
  if (src.charCodeAt(p) !== GREATER) return -1;
  const text = src.slice(pos, p + 1);
  return AUTOLINK.test(text) || EMAIL_AUTOLINK.test(text) ? p + 1 : -1;
}

// Whether a line closes the fence: the fence's character at least as many times
// as it opened, and nothing but spaces after.
function closesFence(shape, src, end, fence) {
  if (shape.listed) return false;
  let p = shape.content;
  while (p < end && src.charCodeAt(p) === fence.code) p++;
  if (p - shape.content < fence.length) return false;
  while (p < end && isSpace(src.charCodeAt(p))) p++;
  return p === end;
}

// Cells of a table row: the parts between unescaped pipes, less an empty
// first and last one.
function cellCount(src, start, end) {
  let from = start;
  let to = end;
  while (from < to && (isSpace(src.charCodeAt(from)) || src.charCodeAt(from) === GREATER)) from++;
  while (to > from && isSpace(src.charCodeAt(to - 1))) to--;
  if (from < to && src.charCodeAt(from) === PIPE) from++;
  if (to > from && src.charCodeAt(to - 1) === PIPE && src.charCodeAt(to - 2) !== BACKSLASH) to--;
  let cells = 1;
  for (let p = from; p < to; p++) {
    const code = src.charCodeAt(p);
    if (code === BACKSLASH) p++;
    else if (code === PIPE) cells++;
  }
  return cells;
}

function quoteCount(text) {
  let count = 0;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === GREATER) count++;
  return count;
}

class CommentScanner {
  constructor(src) {
    this.src = src;
    // Line state: the fence the scan is inside, whether the last line was
    // blank or indented code (indented code cannot interrupt a paragraph), and
    // whether a list is open (its indented lines are its content, not code).
    this.fence = null;
    this.afterBlank = true;
    this.afterCode = false;
    this.inList = false;
    // The next special match at or after nextFrom (null: none).
    this.nextFrom = -1;
    this.next = null;
    // No "%%" after this position: no comment can open any more.
    this.noCloserAfter = Infinity;
    // The HTML block the scan is inside (its kind, 0 for none), and whether a
    // table is open.
    this.html = 0;
    this.htmlContainer = null;
    this.table = false;
    // Whether the last line left a paragraph open (a tag alone on a line does
    // not interrupt one).
    this.paragraph = false;
    // Quote markers of the last line judged, and of the open paragraph's first.
    this.lastQuotes = 0;
    this.paragraphQuotes = 0;
    // What the current line is: where it starts, whether backticks open
    // nothing on it (an HTML block), whether it is a table row (a code span
    // stays in its cell).
    this.lineStart = 0;
    this.lineEnd = -1;
    this.lineNoCode = false;
    this.lineTable = false;
    // Backticks before this position are inside an inline HTML tag.
    this.tagUntil = -1;
    // The last search for each closing text: { from, at }.
    this.closings = new Map();
    // Backtick runs of the paragraph being scanned, for code span closers.
    this.region = null;
    // The output: committed pieces, and the start of the current line held
    // back while it has only quote markers and spaces, so that a comment alone
    // on its line takes the line with it.
    this.pieces = [];
    this.pending = '';
    this.lineOnlyPrefix = true;
  }

  nextSpecial(pos) {
    if (this.nextFrom !== -1 && pos >= this.nextFrom && (this.next === null || pos <= this.next.index)) {
      return this.next;
    }
    SPECIAL.lastIndex = pos;
    this.next = SPECIAL.exec(this.src);
    this.nextFrom = pos;
    return this.next;
  }

  // Whether the line from start to end is taken whole: code, a fence or blank.
  // Updates the line state.
  skipsLine(start, end, quotesBefore = 0) {
    const src = this.src;
    const shape = lineShape(src, start, end);
    shape.quotes += quotesBefore;
    if (shape.fence) shape.fence.quotes += quotesBefore;
    this.lineStart = start;
    this.lineEnd = end;
    this.lineNoCode = false;
    this.lineTable = false;
    if (this.fence) {
      // A fence in a quote also ends where the quote does, one in a list item
      // where the item does.
      const inItem = !this.fence.inList || shape.blank || shape.indent >= this.fence.column;
      if (shape.quotes >= this.fence.quotes && inItem) {
        // Quote markers past the fence's own are its text.
        if (shape.quotes === this.fence.quotes && closesFence(shape, src, end, this.fence)) this.fence = null;
        this.paragraph = false;
        return true;
      }
      this.fence = null;
    }
    // An HTML block in a quote or list item also ends where its container does.
    // Only a line blank at the block's own level ends it: more quote markers
    // than the block has are its text.
    const inContainer = this.html && shape.quotes >= this.htmlContainer.quotes &&
      (!this.htmlContainer.inList || shape.blank || shape.indent >= this.htmlContainer.column);
    const blankHere = shape.blank && shape.quotes === (this.htmlContainer ? this.htmlContainer.quotes : 0);
    if (inContainer && !(blankHere && this.html >= 6)) {
      if (this.html < 6 && endsHtmlBlock(this.html, src, start, end)) this.html = 0;
      this.paragraph = false;
      this.lineNoCode = true;
      this.afterBlank = false;
      this.afterCode = false;
      this.region = null;
      return false;
    }
    this.html = 0;
    if (shape.blank) {
      this.afterBlank = true;
      this.afterCode = false;
      this.paragraph = false;
      this.table = false;
      this.region = null;
      return true;
    }
    const afterBlank = this.afterBlank;
    const newQuote = shape.quotes > this.lastQuotes;
    const lastQuotes = this.lastQuotes;
    this.lastQuotes = shape.quotes;
    const code = (shape.indent >= 4 && !this.inList && (!this.paragraph || newQuote)) || shape.codeInItem;
    this.afterBlank = false;
    this.afterCode = code;
    if (code) {
      this.paragraph = false;
      return true;
    }
    // A list ends at text that starts a line after a blank one.
    if (shape.listed) this.inList = true;
    else if (shape.indent === 0 && afterBlank) this.inList = false;
    // Four columns in is indented code's or a paragraph's going on (in a list
    // item it may be a fence: then its comments are cut, which shows less).
    if (shape.fence && shape.fence.indent >= 4 && !shape.listed) shape.fence = null;
    if (shape.fence) {
      // The opening line's info string is no code: a comment there is cut.
      this.fence = Object.assign({ inList: this.inList }, shape.fence);
      this.paragraph = false;
      this.region = null;
      this.lineNoCode = true;
      return false;
    }
    const html = shape.html === 7 && this.paragraph && !shape.listed ? 0 : shape.html;
    if (html) {
      this.paragraph = false;
      this.html = html >= 6 || !endsHtmlBlock(html, src, start, end) ? html : 0;
      const column = shape.listed ? shape.content - start : shape.indent;
      // Indented less than any list item's content, it is outside the list.
      const inList = this.inList && (shape.listed || shape.indent >= 2);
      this.htmlContainer = { quotes: shape.quotes, inList, column };
      this.lineNoCode = true;
      this.table = false;
      this.region = null;
      return false;
    }
    // A lazy line of a quote's paragraph heads no table.
    const lazy = this.paragraph && shape.quotes < this.paragraphQuotes;
    if (!this.table && !lazy && shape.pipe && this.nextLineIsDelimiterRow(end)) this.table = true;
    this.lineTable = this.table;
    // A heading or a rule ends the paragraph; any other line goes on with one.
    // An underline ends a paragraph of its own quote; elsewhere it is text.
    const underline = shape.setext && this.paragraph && shape.quotes >= this.paragraphQuotes;
    const paragraph = !(shape.heading || shape.rule || underline || (shape.listed && shape.content === end));
    if (paragraph && (!this.paragraph || shape.listed || shape.quotes > lastQuotes)) this.paragraphQuotes = shape.quotes;
    this.paragraph = paragraph;
    return false;
  }

  // Whether the line ending at end heads a table: the next line is a
  // delimiter row with as many columns as this line has cells.
  nextLineIsDelimiterRow(end) {
    const src = this.src;
    if (end >= src.length) return false;
    let next = src.indexOf('\n', end + 1);
    if (next === -1) next = src.length;
    const columns = lineShape(src, end + 1, next).delimiter;
    if (columns === 0) return false;
    const start = src.lastIndexOf('\n', end - 1) + 1;
    return cellCount(src, start, end) === columns;
  }

  // The position of the next closing text at or after from, or -1; a search
  // that found nothing is not repeated.
  nextClosing(closing, from) {
    const last = this.closings.get(closing);
    if (last && last.from <= from && (last.at === -1 || last.at >= from)) return last.at;
    const at = this.src.indexOf(closing, from);
    this.closings.set(closing, { from, at });
    return at;
  }

  // The region of text from pos on that a code span may cross: the rest of a
  // table cell or a heading, else up to the next line that is blank or starts
  // a block of its own. Its backtick runs, by length, with a cursor each.
  buildRegion(pos) {
    const src = this.src;
    let lineEnd = src.indexOf('\n', pos);
    if (lineEnd === -1) lineEnd = src.length;
    // The line skipsLine last judged, or one a jump landed in.
    const onLine = pos >= this.lineStart && pos <= this.lineEnd;
    const lineStart = onLine ? this.lineStart : src.lastIndexOf('\n', pos - 1) + 1;
    // Once a line: a table row of many cells builds a region for each.
    if (!this.firstShape || this.firstShape.start !== lineStart) {
      this.firstShape = { start: lineStart, shape: lineShape(src, lineStart, lineEnd) };
    }
    const first = this.firstShape.shape;
    let end = lineEnd;
    if (this.lineTable && onLine) {
      end = pos;
      while (end < lineEnd && src.charCodeAt(end) !== PIPE) end += src.charCodeAt(end) === BACKSLASH ? 2 : 1;
      end = Math.min(end, lineEnd);
    } else if (!first.heading) {
      while (end < src.length) {
        const start = end + 1;
        let next = src.indexOf('\n', start);
        if (next === -1) next = src.length;
        const shape = lineShape(src, start, next);
        // A "=" line less indented than any list item's content goes on with
        // the item's paragraph instead of underlining it.
        const lazy = shape.setext && ((first.listed || first.indent >= 2) && shape.indent < 2 || shape.quotes < first.quotes);
        const startsBlock = shape.blank || shape.fence || shape.heading || shape.rule || (shape.setext && !lazy) || (shape.html && shape.html < 7) ||
          shape.listed || shape.quotes > first.quotes;
        if (startsBlock || (shape.pipe && shape.quotes >= first.quotes && this.nextLineIsDelimiterRow(next))) break;
        end = next;
      }
    }
    const runs = new Map();
    const pattern = /`+/g;
    pattern.lastIndex = pos;
    for (let match = pattern.exec(src); match && match.index < end; match = pattern.exec(src)) {
      let entry = runs.get(match[0].length);
      if (!entry) runs.set(match[0].length, (entry = { positions: [], cursor: 0 }));
      entry.positions.push(match.index);
    }
    this.region = { start: pos, end, runs };
  }

  // The start of the run of exactly length backticks that closes a code span
  // whose content begins at from, or -1.
  spanCloser(from, length) {
    if (!this.region || from < this.region.start || from >= this.region.end) this.buildRegion(from);
    const entry = this.region.runs.get(length);
    if (!entry) return -1;
    while (entry.cursor < entry.positions.length && entry.positions[entry.cursor] < from) entry.cursor++;
    return entry.cursor < entry.positions.length ? entry.positions[entry.cursor] : -1;
  }

  commit(text) {
    if (this.pending) {
      this.pieces.push(this.pending);
      this.pending = '';
    }
    this.pieces.push(text);
  }

  // Appends src[from, to) to the output.
  keep(from, to) {
    if (from >= to) return;
    const text = this.src.slice(from, to);
    const newline = text.lastIndexOf('\n');
    if (newline === -1) {
      if (this.lineOnlyPrefix && QUOTE_OR_SPACE.test(text)) {
        this.pending += text;
      } else {
        this.commit(text);
        this.lineOnlyPrefix = false;
      }
      return;
    }
    this.commit(text.slice(0, newline + 1));
    const rest = text.slice(newline + 1);
    this.lineOnlyPrefix = QUOTE_OR_SPACE.test(rest);
    if (this.lineOnlyPrefix) this.pending = rest;
    else this.pieces.push(rest);
  }

  // Drops the comment src[start, end) (markers included) and returns where the
  // kept text resumes: after the comment, or after its line when nothing but
  // quote markers and spaces stand around it there.
  drop(kept, start, end) {
    this.keep(kept, start);
    if (!this.lineOnlyPrefix) return end;
    const src = this.src;
    let p = end;
    while (p < src.length && isSpace(src.charCodeAt(p))) p++;
    if (p < src.length && src.charCodeAt(p) !== NEWLINE) return end;
    this.pending = '';
    return Math.min(p + 1, src.length);
  }

  strip() {
    const src = this.src;
    const length = src.length;
    let kept = 0;
    let pos = 0;
    let lineEnd = -1;
    while (pos < length) {
      if (pos > lineEnd) {
        lineEnd = src.indexOf('\n', pos);
        if (lineEnd === -1) lineEnd = length;
      }
      if (pos === 0 || src.charCodeAt(pos - 1) === NEWLINE) {
        if (this.skipsLine(pos, lineEnd)) {
          pos = lineEnd + 1;
          continue;
        }
      }
      const match = this.nextSpecial(pos);
      if (match === null) break;
      if (match.index >= lineEnd) {
        pos = lineEnd + 1;
        continue;
      }
      const at = match.index;
      if (match[0] === MARKER) {
        const close = at + 2 < this.noCloserAfter ? src.indexOf(MARKER, at + 2) : -1;
        if (close === -1) {
          this.noCloserAfter = Math.min(this.noCloserAfter, at + 2);
          pos = at + 2;
          continue;
        }
        kept = this.drop(kept, at, close + 2);
        pos = Math.max(close + 2, kept);
        if (this.region && pos >= this.region.end) this.region = null;
        continue;
      }
      if (match[0] === '<') {
        pos = at + 1;
        if (this.lineNoCode || at < this.tagUntil) continue;
        // A tag or autolink holds its backticks, as far as the text a code
        // span could cross.
        if (!this.region || at < this.region.start || at >= this.region.end) this.buildRegion(at);
        const closing = inlineTagClosing(src, at);
        if (closing !== null) {
          const found = this.nextClosing(closing, at + 1);
          if (found !== -1 && found < this.region.end) this.tagUntil = found + closing.length;
          continue;
        }
        const find = (text, from) => this.nextClosing(text, from);
        const tagEnd = Math.max(completeTagEnd(src, at, this.region.end, true, find), autolinkEnd(src, at, lineEnd));
        if (tagEnd !== -1) this.tagUntil = tagEnd;
        continue;
      }
      // Backticks in an HTML block or tag are text.
      if (this.lineNoCode || at < this.tagUntil) {
        pos = at + match[0].length;
        continue;
      }
      // A backtick run: an escaped first backtick is text, the rest may open.
      let open = at;
      let backslashes = 0;
      while (open - backslashes > 0 && src.charCodeAt(open - backslashes - 1) === BACKSLASH) backslashes++;
      if (backslashes % 2 === 1) open++;
      const runLength = at + match[0].length - open;
      pos = at + match[0].length;
      if (runLength === 0) continue;
      const close = this.spanCloser(pos, runLength);
      if (close !== -1) pos = close + runLength;
    }
    this.keep(kept, length);
    if (this.pending) this.pieces.push(this.pending);
    return this.pieces.join('');
  }
}

// Rounds of cutting before every pair left is cut, code or not.
const ROUNDS = 4;

// The text with its comments cut out. Line breaks are made line feeds first,
// as the Markdown parser makes them anyway, so that "\r\n" ends a line here.
//
// Code is judged on the text as it stands, and cutting a comment changes the
// text the parser will read: "<pre%%x%%" becomes an HTML block, two backtick
// runs on either side of a comment become one. So the result is cut again
// until nothing changes, which judges the very text the parser reads; a text
// still changing after a few rounds loses every pair of markers left.
export function stripComments(text) {
  if (text.indexOf(MARKER) === -1) return text;
  let current = text.replace(/\r\n?/g, '\n');
  for (let round = 0; round < ROUNDS; round++) {
    const next = new CommentScanner(current).strip();
    if (next === current) return next;
    current = next;
  }
  return cutEveryPair(current);
}

function cutEveryPair(text) {
  const pieces = [];
  let from = 0;
  for (let open = text.indexOf(MARKER); open !== -1; open = text.indexOf(MARKER, from)) {
    const close = text.indexOf(MARKER, open + 2);
    if (close === -1) break;
    pieces.push(text.slice(from, open));
    from = close + 2;
  }
  pieces.push(text.slice(from));
  return pieces.join('');
}
