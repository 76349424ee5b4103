// Tildes in running text: "~~gone~~" strikes (markdown-it's own rule), "H~2~O"
// is a subscript, and everything else stays as written. Notes are full of
// tildes that mean neither: version strings ("1~exp1~2022"), home folders
// ("~/a~b"), ranges ("~5~10"), so a subscript is taken only where it cannot be
// one of those: its opening tilde does not follow a digit, its content is a
// short formula-like run of letters, digits and "+-=(),." without spaces, and
// its closing tilde is not followed by a digit.

const TILDE = 0x7e;

// What a subscript may hold, one character at a time.
const CONTENT = /^[\p{L}\p{N}+\-=(),.]$/u;

function isDigit(code) {
  return code >= 0x30 && code <= 0x39;
}

function subscript(state, silent) {
  const src = state.src;
  const start = state.pos;
  const max = state.posMax;
  if (src.charCodeAt(start) !== TILDE) return false;
  if (start > 0 && isDigit(src.charCodeAt(start - 1))) return false;

  let end = start + 1;
  while (end < max && src.charCodeAt(end) !== TILDE) {
    const character = String.fromCodePoint(src.codePointAt(end));
    if (!CONTENT.test(character)) break;
    end += character.length;
  }
  if (end === start + 1 || end >= max || src.charCodeAt(end) !== TILDE) return false;
  if (end + 1 < src.length && isDigit(src.charCodeAt(end + 1))) return false;

  if (!silent) {
    state.push('sub_open', 'sub', 1).markup = '~';
    state.push('text', '', 0).content = src.slice(start + 1, end);
    state.push('sub_close', 'sub', -1).markup = '~';
  }
  state.pos = end + 1;
  return true;
}

// A run of three or more tildes strikes nothing (GitHub leaves "~~~not~~~" as
// it is), where markdown-it would take two of them as a strike marker.
function tildeRun(state, silent) {
  const src = state.src;
  const start = state.pos;
  if (src.charCodeAt(start) !== TILDE) return false;
  let end = start;
  while (end < state.posMax && src.charCodeAt(end) === TILDE) end++;
  if (end - start < 3) return false;
  if (!silent) state.pending += src.slice(start, end);
  state.pos = end;
  return true;
}

export default function tildePlugin(md) {
  md.inline.ruler.before('strikethrough', 'tilde_run', tildeRun);
  md.inline.ruler.after('emphasis', 'sub', subscript);
}
