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
// second reading, the one rendered, alone decides what shows: a pair whose
// text changes what is code only moves where the mark lands.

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

// The tokens whose content is code, as the parser made it.
const CODE = new Set(['code_inline', 'code_block', 'fence']);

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

// The note with each comment replaced by its mark: { text, comments }, where
// comments[n] is the text of mark n, markers included. Line breaks become line
// feeds first, as the parser makes them anyway.
//
// parse(text) -> tokens: the parser's reading of a text, without rendering.
export function markComments(source, parse) {
  if (source.indexOf(MARKER) === -1) return { text: source, comments: [] };
  // A mark's characters written in the note would pass for a mark.
  const text = source.replace(/\r\n?/g, '\n').replace(MARK_CHARACTER, '\ufffd');
  const positions = markerPositions(text);
  if (positions.length < 2) return { text, comments: [] };
  const inCode = markersInCode(text, positions, parse);
  const outside = positions.filter((at, n) => !inCode.has(n));
  const pieces = [];
  const comments = [];
  let from = 0;
  for (let i = 0; i + 1 < outside.length; i += 2) {
    const open = outside[i];
    const close = outside[i + 1] + 2;
    pieces.push(text.slice(from, open), mark(OPEN, CLOSE, comments.length));
    comments.push(text.slice(open, close));
    from = close;
  }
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
function settleMarks(state) {
  const comments = state.env.comments;
  if (!comments || comments.length === 0) return;
  const restore = (text) => text.replace(MARK, (whole, digits) => comments[markNumber(digits)] ?? '');
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.type !== 'inline' || !token.children) continue;
    const had = token.children.length;
    token.children = dropMarkLines(token.children);
    const emptied = had > 0 && token.children.length === 0;
    if (emptied && tokens[i - 1]?.type === 'paragraph_open' && tokens[i + 1]?.type === 'paragraph_close') {
      tokens.splice(i - 1, 3);
      i -= 2;
    }
  }
  forEachToken(tokens, (token) => {
    if (CODE.has(token.type)) {
      token.content = restore(token.content);
      token.info = withoutMarks(token.info);
    } else if (token.content) {
      token.content = withoutMarks(token.content);
    }
  });
}

export default function commentPlugin(md) {
  // Last of the core rules: the marks are settled once every rule has made its
  // tokens (footnotes moved to the end, callout titles, heading ids).
  md.core.ruler.push('comment_marks', settleMarks);
}
