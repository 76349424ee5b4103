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
// markers, list markers, fences, indented code and blank lines.

const MARKER = '%%';
const NEWLINE = 0x0a;
const SPACE = 0x20;
const TAB = 0x09;
const GREATER = 0x3e;
const BACKTICK = 0x60;
const TILDE = 0x7e;
const BACKSLASH = 0x5c;

// The next backtick run or "%%".
const SPECIAL = /`+|%%/g;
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
  let indent = 0;
  while (pos < end && isSpace(src.charCodeAt(pos))) {
    indent += src.charCodeAt(pos) === TAB ? 4 - (indent % 4) : 1;
    pos++;
  }
  const blank = pos === end;
  // List markers, nested ones on the same line too.
  let listed = false;
  for (;;) {
    const after = listMarkerEnd(src, pos, end);
    if (after === -1) break;
    listed = true;
    pos = after;
    while (pos < end && isSpace(src.charCodeAt(pos))) pos++;
  }
  // A fence: three or more backticks (with no backtick after them on the line)
  // or tildes.
  let fence = null;
  const code = src.charCodeAt(pos);
  if (code === BACKTICK || code === TILDE) {
    let p = pos;
    while (p < end && src.charCodeAt(p) === code) p++;
    if (p - pos >= 3 && (code === TILDE || src.indexOf('`', p) === -1 || src.indexOf('`', p) >= end)) {
      fence = { code, length: p - pos, quotes };
    }
  }
  return { blank, quotes, indent, listed, fence, content: pos };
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
  skipsLine(start, end) {
    const src = this.src;
    const shape = lineShape(src, start, end);
    if (this.fence) {
      // A fence in a quote also ends where the quote does.
      if (shape.quotes >= this.fence.quotes) {
        if (closesFence(shape, src, end, this.fence)) this.fence = null;
        return true;
      }
      this.fence = null;
    }
    if (shape.blank) {
      this.afterBlank = true;
      this.afterCode = false;
      this.region = null;
      return true;
    }
    const afterBlank = this.afterBlank;
    const code = shape.indent >= 4 && !this.inList && (afterBlank || this.afterCode);
    this.afterBlank = false;
    this.afterCode = code;
    if (code) return true;
    // A list ends at text that starts a line after a blank one.
    if (shape.listed) this.inList = true;
    else if (shape.indent === 0 && afterBlank) this.inList = false;
    if (shape.fence) {
      this.fence = shape.fence;
      this.region = null;
      return true;
    }
    return false;
  }

  // The region of text from pos on that a code span may cross: up to the next
  // blank line or fence. Its backtick runs, by length, with a cursor each.
  buildRegion(pos) {
    const src = this.src;
    let end = src.indexOf('\n', pos);
    while (end !== -1) {
      const start = end + 1;
      let lineEnd = src.indexOf('\n', start);
      if (lineEnd === -1) lineEnd = src.length;
      const shape = lineShape(src, start, lineEnd);
      if (shape.blank || shape.fence) break;
      end = lineEnd === src.length ? -1 : lineEnd;
    }
    if (end === -1) end = src.length;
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

// The text with its comments cut out. Line breaks are made line feeds first,
// as the Markdown parser makes them anyway, so that "\r\n" ends a line here.
export function stripComments(text) {
  if (text.indexOf(MARKER) === -1) return text;
  return new CommentScanner(text.replace(/\r\n?/g, '\n')).strip();
}
