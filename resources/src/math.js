// Math syntax for markdown-it: inline $…$ and \(…\), display $$…$$ and \[…\]
// (inline or as blocks), and ```math fences (handled by the fence renderer).
//
// The dollar rules keep prices readable: an opening "$" must be followed by a
// non-space, a closing "$" must be preceded by a non-space and not followed by a
// digit, so "$5 and $10" stays text. The rules only produce tokens; turning TeX
// into HTML is the renderer's job (see render.js), which keeps this file free of
// KaTeX and easy to test for syntax alone.

const DOLLAR = 0x24;
const BACKSLASH = 0x5c;
const SPACE_RE = /\s/;

function isSpace(code) {
  return SPACE_RE.test(String.fromCharCode(code));
}

function isDigit(code) {
  return code >= 0x30 && code <= 0x39;
}

function isEscaped(src, pos) {
  let count = 0;
  for (let i = pos - 1; i >= 0 && src.charCodeAt(i) === BACKSLASH; i--) count++;
  return count % 2 === 1;
}

// Whether the "$" at pos may close inline math.
function isValidCloser(src, pos, max) {
  if (isEscaped(src, pos)) return false;
  const before = src.charCodeAt(pos - 1);
  if (isSpace(before) || before === DOLLAR) return false;
  return !(pos + 1 < max && isDigit(src.charCodeAt(pos + 1)));
}

// Each inline run is scanned for closers at most once per start position range,
// so a line with thousands of unmatched "$" stays linear instead of quadratic.
function findCloser(state, from) {
  const cache = state.__mathCloser || (state.__mathCloser = { from: -1, found: -1, max: -1 });
  if (cache.max === state.posMax && from >= cache.from && (cache.found === -1 || from < cache.found)) {
    return cache.found;
  }
  let found = -1;
  for (let pos = from; pos < state.posMax; pos++) {
    if (state.src.charCodeAt(pos) === DOLLAR && isValidCloser(state.src, pos, state.posMax)) {
      found = pos;
      break;
    }
  }
  cache.from = from;
  cache.found = found;
  cache.max = state.posMax;
  return found;
}

// The next occurrence of a closing text, remembered per needle for the same
// reason as findCloser: many openers without a closer must not rescan the rest.
function findText(state, needle, from) {
  const caches = state.__mathText || (state.__mathText = {});
  const cache = caches[needle];
  if (cache && cache.max === state.posMax && from >= cache.from && (cache.found === -1 || from <= cache.found)) {
    return cache.found;
  }
  let found = state.src.indexOf(needle, from);
  if (found !== -1 && found + needle.length > state.posMax) found = -1;
  caches[needle] = { from, found, max: state.posMax };
  return found;
}

function pushMath(state, silent, type, content, end) {
  if (!silent) {
    const token = state.push(type, 'math', 0);
    token.content = content;
    token.markup = '$';
  }
  state.pos = end;
  return true;
}

function inlineMath(state, silent) {
  const src = state.src;
  const start = state.pos;
  const code = src.charCodeAt(start);

  if (code === BACKSLASH) {
    const next = src.charCodeAt(start + 1);
    if (next !== 0x28 && next !== 0x5b) return false; // "(" or "["
    const display = next === 0x5b;
    const close = findText(state, display ? '\\]' : '\\)', start + 2);
    if (close === -1 || close === start + 2) return false;
    return pushMath(state, silent, display ? 'math_display' : 'math_inline', src.slice(start + 2, close), close + 2);
  }
  if (code !== DOLLAR) return false;
  if (isEscaped(src, start)) return false;

  if (src.charCodeAt(start + 1) === DOLLAR) {
    const close = findText(state, '$$', start + 2);
    if (close === -1) return false;
    const content = src.slice(start + 2, close);
    if (!content.trim()) return false;
    return pushMath(state, silent, 'math_display', content, close + 2);
  }

  const first = src.charCodeAt(start + 1);
  if (start + 1 >= state.posMax || isSpace(first)) return false;
  const close = findCloser(state, start + 2);
  if (close === -1) return false;
  return pushMath(state, silent, 'math_inline', src.slice(start + 1, close), close + 1);
}

// A display block opens with "$$" or "\[" at the start of a line and closes with
// "$$" or "\]" at the end of the same or a later line.
function blockMath(state, startLine, endLine, silent) {
  let pos = state.bMarks[startLine] + state.tShift[startLine];
  let max = state.eMarks[startLine];
  if (state.sCount[startLine] - state.blkIndent >= 4) return false;

  const line = state.src.slice(pos, max);
  let open;
  let close;
  if (line.startsWith('$$')) {
    open = '$$';
    close = '$$';
  } else if (line.startsWith('\\[')) {
    open = '\\[';
    close = '\\]';
  } else {
    return false;
  }

  const firstRest = line.slice(open.length);
  let content;
  let nextLine = startLine;
  const closeAt = firstRest.trimEnd().endsWith(close) ? firstRest.trimEnd().length - close.length : -1;
  if (closeAt >= 0 && firstRest.slice(0, closeAt).trim()) {
    // Single line "$$ x $$": only a block when nothing follows the closer.
    content = firstRest.slice(0, closeAt);
  } else if (firstRest.includes(close)) {
    // "$$x$$ and more" is a paragraph with display math inside, not a block.
    return false;
  }
  if (content === undefined || content === null) {
    const lines = [firstRest];
    let found = false;
    for (nextLine = startLine + 1; nextLine < endLine; nextLine++) {
      pos = state.bMarks[nextLine] + state.tShift[nextLine];
      max = state.eMarks[nextLine];
      if (pos < max && state.sCount[nextLine] < state.blkIndent) break;
      const text = state.src.slice(pos, max).trimEnd();
      if (text.endsWith(close)) {
        lines.push(text.slice(0, text.length - close.length));
        found = true;
        break;
      }
      lines.push(state.src.slice(pos, max));
    }
    if (!found) return false;
    content = lines.join('\n');
    if (!content.trim()) return false;
  }
  if (silent) return true;

  state.line = nextLine + 1;
  const token = state.push('math_block', 'math', 0);
  token.block = true;
  token.content = content.trim();
  token.markup = open;
  token.map = [startLine, state.line];
  return true;
}

export default function mathPlugin(md) {
  md.inline.ruler.before('escape', 'math_inline', inlineMath);
  md.block.ruler.before('fence', 'math_block', blockMath, {
    alt: ['paragraph', 'reference', 'blockquote', 'list'],
  });
}
