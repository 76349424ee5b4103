// Block ids: "^name" at the end of a paragraph makes that paragraph a link
// target, as note-taking apps write them:
//
//   A sentence worth linking to. ^key-point
//
// The marker is hidden and the paragraph gets the id "^key-point": in a tight
// list or definition, where a paragraph renders no element of its own, the
// item gets it. A paragraph that holds nothing but the marker names the list,
// quote, table or definition list just before it instead, and goes away.
//
// Links write the target as "[[Note#^key-point]]" or "(#^key-point)"; both
// reach the page as "#%5Ekey-point", which the browser decodes to the id.
// Heading ids never hold "^", so the two kinds cannot collide.

const CARET = 0x5e;
const NAMEABLE = new Set(['bullet_list_close', 'ordered_list_close', 'blockquote_close', 'table_close', 'dl_close']);

function isIdCode(code) {
  return (code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a) || code === 0x2d;
}

function isSpaceCode(code) {
  return code === 0x20 || code === 0x09 || code === 0x0a;
}

// The id a paragraph's text ends with, and the text without it; or null.
export function trailingId(content) {
  let end = content.length;
  while (end > 0 && isSpaceCode(content.charCodeAt(end - 1))) end--;
  let start = end;
  while (start > 0 && isIdCode(content.charCodeAt(start - 1))) start--;
  const caret = start - 1;
  if (start === end || caret < 0 || content.charCodeAt(caret) !== CARET) return null;
  if (caret > 0 && !isSpaceCode(content.charCodeAt(caret - 1))) return null;
  let rest = caret;
  while (rest > 0 && isSpaceCode(content.charCodeAt(rest - 1))) rest--;
  return { id: '^' + content.slice(start, end), text: content.slice(0, rest) };
}

function blockIds(state) {
  const tokens = state.tokens;
  // The open tokens around the current one, and the last block closed with
  // the token that opened it.
  const open = [];
  let closed = null;
  let dropped = null;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.nesting === 1) {
      open.push(token);
      continue;
    }
    if (token.nesting === -1) {
      closed = { index: i, open: open.pop() };
      continue;
    }
    if (token.type !== 'inline' || i === 0 || tokens[i - 1].type !== 'paragraph_open') continue;
    const found = trailingId(token.content);
    if (!found) continue;
    const paragraph = tokens[i - 1];
    if (found.text) {
      token.content = found.text;
      const target = paragraph.hidden && open.length > 1 ? open[open.length - 2] : paragraph;
      target.attrSet('id', found.id);
    } else if (closed && closed.index === i - 2 && NAMEABLE.has(tokens[i - 2].type)) {
      closed.open.attrSet('id', found.id);
      (dropped || (dropped = new Set())).add(i - 1).add(i).add(i + 1);
    }
  }
  if (dropped) state.tokens = tokens.filter((token, index) => !dropped.has(index));
}

export default function blockIdPlugin(md) {
  md.core.ruler.after('block', 'block_ids', blockIds);
}
