// Tags: "#project/alpha" in running text, shown as a small label.
//
// A tag starts at a "#" that begins the text or follows a space or an opening
// mark (a bracket, a quote, an emphasis marker), and runs over letters, digits,
// "_", "-" and "/"; it holds something besides digits ("#1" is a number). So
// "C#" and a URL's fragment stay text, a heading's "#" never reaches this rule
// (the block parser takes it), "\#" is an escaped hash, and nothing inside code
// or a link becomes a tag.
//
// A tag is one token of the type "tag" whose content is its text, "#" included:
// a note can hold tens of thousands, and one token costs a third of an open,
// text and close triple. Wherever markup is stripped (an image's alternative
// text, a heading's id, a callout's title) it reads as that text.

const HASH = 0x23;
const TAG = /[\p{L}\p{M}\p{N}_/-]+/uy;
const OPENING = /[\s\p{Ps}\p{Pi}"'*_~=]/u;
const DIGITS = /^[0-9]+$/;

function tag(state, silent) {
  const start = state.pos;
  if (state.src.charCodeAt(start) !== HASH || state.linkLevel > 0) return false;
  if (start > 0 && !OPENING.test(state.src[start - 1])) return false;
  TAG.lastIndex = start + 1;
  const match = TAG.exec(state.src);
  if (!match) return false;
  const name = match[0].slice(0, state.posMax - start - 1);
  if (!name || DIGITS.test(name)) return false;
  if (!silent) state.push('tag', '', 0).content = '#' + name;
  state.pos = start + 1 + name.length;
  return true;
}

export default function tagPlugin(md) {
  md.inline.ruler.push('tag', tag);
  const { escapeHtml } = md.utils;
  md.renderer.rules.tag = (tokens, i) => '<span class="tag">' + escapeHtml(tokens[i].content) + '</span>';

  const renderInlineAsText = md.renderer.renderInlineAsText;
  md.renderer.renderInlineAsText = function (tokens, options, env) {
    if (!tokens.some((token) => token.type === 'tag')) return renderInlineAsText.call(this, tokens, options, env);
    const asText = tokens.map((token) => (token.type === 'tag' ? { type: 'text', content: token.content } : token));
    return renderInlineAsText.call(this, asText, options, env);
  };
}

// Whether a token reads as text where markup is stripped.
export function isText(token) {
  return token.type === 'text' || token.type === 'code_inline' || token.type === 'tag';
}
