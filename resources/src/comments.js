// Comments: "%%…%%" hides what it holds from every rendered view, inside a line
// or across blocks:
//
//   Visible %%a private remark%% text.
//
//   %%
//   A hidden paragraph, with ![an image](never-read.png).
//   %%
//
// Only the Markdown parser says what is code. Each comment is set aside and a
// mark takes its place: a few characters that mean nothing to any rule of the
// parser, so the parser carries the mark wherever the comment stood without
// ever reading the comment's text (no image in it is seen, no link, heading or
// footnote made). Once the parser is done, a mark that landed in code (a code
// span, an indented or fenced code block) gets its comment back as written;
// every other mark goes. The comment's text can reach the page in code and
// nowhere else, whatever Markdown stands around it.
//
// Which "%%" pair up is asked of the parser too: a first reading of the note
// with every "%%" a mark of its own tells the markers in code from the rest, so
// "`%%` and 50%%" keeps both, and "`a %%b` c%% x %%d" pairs the last two. The
// reading rendered alone decides what shows: a marker kept for code carries a
// mark too, and when that reading puts it outside code (a comment left out
// before it changed the blocks), the note is read again with the marker taken
// for a comment's. A comment alone on its lines goes with them: text left out
// never shows, whatever the parser makes of the rest.

const MARKER = '%%';

// Noncharacters: no text means them, and the parser reads them as letters.
// A mark is OPEN, its comment's number in hexadecimal digits, CLOSE.
const OPEN = 0xfdd0;
const CLOSE = 0xfdd1;
const PROBE_OPEN = 0xfdd2;
const PROBE_CLOSE = 0xfdd3;
const DIGIT = 0xfde0;
// Every character a mark is made of, and its UTF-8 percent-encoded form (a
// mark in a link's address).
const MARK_CHARACTER = /[\ufdd0-\ufdef]/g;
const ENCODED_MARK_CHARACTER = /%EF%B7%(?:9[0-9A-F]|A[0-9A-F])/gi;
const MARK = /\ufdd0([\ufde0-\ufdef]+)\ufdd1/g;
const PROBE = /\ufdd2([\ufde0-\ufdef]+)\ufdd3/g;
const ONLY_MARKS = /^(?:[ \t]*\ufdd0[\ufde0-\ufdef]+\ufdd1)+[ \t]*$/;

function mark(open, close, n) {
  return String.fromCharCode(open) + Array.from(n.toString(16), (digit) => String.fromCharCode(DIGIT + parseInt(digit, 16))).join('') +
    String.fromCharCode(close);
}

function markNumber(digits) {
  let n = 0;
  for (let i = 0; i < digits.length; i++) n = n * 16 + (digits.charCodeAt(i) - DIGIT);
  return n;
}

// The tokens whose content is code, as the parser made it, and those whose
// content is the source their children were read from.
const CODE = new Set(['code_inline', 'code_block', 'fence']);
const SOURCE = new Set(['inline', 'image']);

// Every token of a parse, children included, in document order.
function forEachToken(tokens, visit) {
  for (const token of tokens) {
    visit(token);
    if (token.children) forEachToken(token.children, visit);
  }
}

// The positions of every "%%" of text, read left to right.
function markerPositions(text) {
  const positions = [];
  for (let at = text.indexOf(MARKER); at !== -1; at = text.indexOf(MARKER, at + 2)) positions.push(at);
  return positions;
}

// The numbers of the markers that a first reading puts in code. parse(text)
// returns the parser's tokens; a text it refuses (over a limit) tells nothing,
// and every marker is then taken for a comment's: that only hides more.
function markersInCode(text, positions, parse) {
  const pieces = [];
  let from = 0;
  positions.forEach((at, n) => {
    pieces.push(text.slice(from, at), mark(PROBE_OPEN, PROBE_CLOSE, n));
    from = at + 2;
  });
  pieces.push(text.slice(from));
  const inCode = new Set();
  let tokens;
  try {
    tokens = parse(pieces.join(''));
  } catch (error) {
    if (error instanceof RangeError || (error && error.name === 'LimitError')) return inCode;
    throw error;
  }
  forEachToken(tokens, (token) => {
    if (!CODE.has(token.type)) return;
    for (const match of token.content.matchAll(PROBE)) inCode.add(markNumber(match[1]));
  });
  return inCode;
}

// Code needs a backtick or a tilde (spans and fences) or four columns of
// blanks (indented code, whatever holds it): a note with none of them has no
// code, and its "%%" need no first reading.
const MAY_HOLD_CODE = /[`~\t]| {4}/;

function isBlank(code) {
  return code === 0x20 || code === 0x09;
}

// The start of the line holding pos when nothing but quote markers and blanks
// stand before pos on it, none of them before from; else -1. Reads back from
// pos only as far as from, so the comments of one line cost its length once.
function lineStartBefore(text, pos, from) {
  for (let p = pos - 1; p >= from; p--) {
    const code = text.charCodeAt(p);
    if (code === 0x0a) return p + 1;
    if (!isBlank(code) && code !== 0x3e) return -1;
  }
  return from === 0 || text.charCodeAt(from - 1) === 0x0a ? from : -1;
}

// The end of the line holding pos (its line feed, or the end of text) when
// nothing but blanks follow pos on it; else -1.
function blankLineEnd(text, pos) {
  let p = pos;
  while (p < text.length && isBlank(text.charCodeAt(p))) p++;
  return p === text.length || text.charCodeAt(p) === 0x0a ? p : -1;
}

// Rounds of reading again before every "%%" is taken for a comment's.
const ROUNDS = 3;

// The note with each comment replaced by its mark, and each "%%" that a first
// reading put in code by a mark of its own (the marker's number): text, and
// comments[n], the text of mark n, markers included. Line breaks become line
// feeds first, as the parser makes them anyway.
//
// The reading rendered may put a marker that the first one put in code
// outside code (a comment cut out before it changes the blocks): the text
// after it would then show. retry(markers) marks the note again with those
// markers taken for comments'; after a few rounds, every marker is.
//
// parse(text) -> tokens: the parser's reading of a text, without rendering.
export function markComments(source, parse) {
  if (source.indexOf(MARKER) === -1) return { text: source, comments: [], retry: null };
  // A mark's characters written in the note would pass for a mark.
  const text = source.replace(/\r\n?/g, '\n').replace(MARK_CHARACTER, '\ufffd');
  const positions = markerPositions(text);
  if (positions.length < 2) return { text, comments: [], retry: null };
  const inCode = MAY_HOLD_CODE.test(text) ? markersInCode(text, positions, parse) : new Set();
  let round = 0;
  const marked = (code) => {
    const result = markedText(text, positions, code);
    result.retry = (markers) => {
      round++;
      const left = new Set(round < ROUNDS ? [...code].filter((n) => !markers.has(n)) : []);
      return marked(left);
    };
    return result;
  };
  return marked(inCode);
}

// text with its comments (pairs of the markers not in inCode, in order) left
// out or marked, and the markers in inCode marked by their number.
function markedText(text, positions, inCode) {
  const pieces = [];
  const comments = [];
  let from = 0;
  let open = -1;
  positions.forEach((at, n) => {
    if (inCode.has(n)) {
      if (open === -1) {
        pieces.push(text.slice(from, at), mark(PROBE_OPEN, PROBE_CLOSE, n));
        from = at + 2;
      }
      return;
    }
    if (open === -1) {
      open = at;
      return;
    }
    const close = at + 2;
    // A comment alone on its lines (quote markers and blanks around it) goes
    // with them, so the paragraph or quote around it stays as it was. Text
    // left out is never shown, whatever the parser makes of the rest.
    const lineStart = lineStartBefore(text, open, from);
    const lineEnd = lineStart === -1 ? -1 : blankLineEnd(text, close);
    if (lineEnd !== -1) {
      pieces.push(text.slice(from, lineStart));
      from = Math.min(lineEnd + 1, text.length);
    } else {
      pieces.push(text.slice(from, open), mark(OPEN, CLOSE, comments.length));
      comments.push(text.slice(open, close));
      from = close;
    }
    open = -1;
  });
  pieces.push(text.slice(from));
  return { text: pieces.join(''), comments };
}

// Takes every mark character out of text: what is left of a mark wherever the
// parser put it outside code (an attribute, an address, a heading's id).
export function withoutMarks(text) {
  return text.replace(MARK_CHARACTER, '').replace(ENCODED_MARK_CHARACTER, '');
}

// A line of a paragraph that holds nothing but marks goes with its line break,
// so a comment on lines of its own leaves the paragraph around it as it was;
// a paragraph left with nothing goes whole.
function dropMarkLines(children) {
  const kept = [];
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    const lineStart = kept.length === 0 || kept[kept.length - 1].type === 'softbreak';
    const next = children[i + 1];
    const lineEnd = next === undefined || next.type === 'softbreak';
    if (child.type === 'text' && lineStart && lineEnd && ONLY_MARKS.test(child.content)) {
      if (next !== undefined) i++;
      else if (kept.length > 0) kept.pop();
      continue;
    }
    kept.push(child);
  }
  return kept;
}

// The core rule that settles every mark: code gets its comment back, the rest
// of the marks go (what a rule may have copied elsewhere, an id or a title, the
// renderer's output loses with withoutMarks).
export function settleMarks(state) {
  const comments = state.env.comments;
  if (!comments || !state.env.misplaced) return;
  const restore = (text) =>
    text.replace(MARK, (whole, digits) => comments[markNumber(digits)] ?? '').replace(PROBE, MARKER);
  // Markers taken for code that landed elsewhere.
  const misplaced = state.env.misplaced;
  const outside = (text) => {
    if (typeof text !== 'string') return text;
    for (const match of text.matchAll(PROBE)) misplaced.add(markNumber(match[1]));
    return withoutMarks(text);
  };
  // Built anew rather than spliced: a note may hold tens of thousands of
  // comments each alone in its paragraph.
  const tokens = [];
  const all = state.tokens;
  for (let i = 0; i < all.length; i++) {
    const token = all[i];
    const inline = all[i + 1];
    if (token.type === 'paragraph_open' && inline?.type === 'inline' && inline.children && all[i + 2]?.type === 'paragraph_close') {
      const had = inline.children.length;
      inline.children = dropMarkLines(inline.children);
      if (had > 0 && inline.children.length === 0) {
        i += 2;
        continue;
      }
    } else if (token.type === 'inline' && token.children) {
      token.children = dropMarkLines(token.children);
    }
    tokens.push(token);
  }
  state.tokens = tokens;
  forEachToken(tokens, (token) => {
    if (CODE.has(token.type)) {
      token.content = restore(token.content);
      token.info = outside(token.info);
    } else if (SOURCE.has(token.type)) {
      // The source its children were read from: the children tell.
      token.content = withoutMarks(token.content);
    } else {
      token.content = outside(token.content);
    }
    if (token.attrs) for (const attr of token.attrs) attr[1] = outside(attr[1]);
  });
}

export default function commentPlugin(md) {
  // Last of the core rules: the marks are settled once every rule has made its
  // tokens (footnotes moved to the end, callout titles, heading ids).
  md.core.ruler.push('comment_marks', settleMarks);
}
