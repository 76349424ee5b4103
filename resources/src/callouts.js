// Callouts: a quote whose first line is "[!type]" (with an optional title), as
// note-taking apps and code hosts write admonitions:
//
//   > [!warning] Mind the gap
//   > Body text
//
// becomes a quote with the classes "callout callout-warning" whose first
// paragraph is the title ("Warning" when none is given).

const MARKER = /^\[!([A-Za-z][A-Za-z0-9-]*)\]([+-]?)(?:[ \t]+(.*))?$/;

function titleCase(word) {
  return word.charAt(0).toUpperCase() + word.slice(1).toLowerCase();
}

// The first line of an inline token's children, as text, and where it ends.
function firstLine(children) {
  let text = '';
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    if (child.type === 'softbreak' || child.type === 'hardbreak') return { text, end: i + 1 };
    text += child.type === 'text' || child.type === 'code_inline' ? child.content : '';
  }
  return { text, end: children.length };
}

function callouts(state) {
  const tokens = state.tokens;
  for (let i = 0; i + 2 < tokens.length; i++) {
    if (tokens[i].type !== 'blockquote_open' || tokens[i + 1].type !== 'paragraph_open' || tokens[i + 2].type !== 'inline') {
      continue;
    }
    const inline = tokens[i + 2];
    const { text, end } = firstLine(inline.children || []);
    const match = MARKER.exec(text.trim());
    if (!match) continue;

    const type = match[1].toLowerCase();
    tokens[i].attrJoin('class', 'callout callout-' + type);

    const titleOpen = new state.Token('paragraph_open', 'p', 1);
    titleOpen.attrSet('class', 'callout-title');
    titleOpen.block = true;
    titleOpen.level = tokens[i + 1].level;
    const title = new state.Token('inline', '', 0);
    const words = new state.Token('text', '', 0);
    words.content = (match[3] || '').trim() || titleCase(type);
    title.children = [words];
    title.content = words.content;
    title.level = inline.level;
    const titleClose = new state.Token('paragraph_close', 'p', -1);
    titleClose.block = true;
    titleClose.level = tokens[i + 1].level;

    // The marker line becomes the title; the paragraph keeps what follows it,
    // and goes away when nothing does.
    inline.children = inline.children.slice(end);
    tokens.splice(i + 1, inline.children.length > 0 ? 0 : 3, titleOpen, title, titleClose);
  }
}

export default function calloutPlugin(md) {
  md.core.ruler.push('callouts', callouts);
}
