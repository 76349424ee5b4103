// Callouts: a quote whose first line is "[!type]" (with an optional title), as
// note-taking apps and code hosts write admonitions:
//
//   > [!warning] Mind the gap
//   > Body text
//
// becomes a quote with the classes "callout callout-warning" whose first
// paragraph is the title ("Warning" when none is given). A "-" or "+" right
// after the type makes it foldable, folded or open:
//
//   > [!tip]- Spoiler
//   > Body text
//
// becomes a <details> element of the same classes whose <summary> is the
// title, "open" for "+": the page folds and unfolds it without any script.

import { isText } from './tags.js';

// One blank after the type, then the title, trimmed later: a run of blanks
// before the title would let the match try each split of the run.
const MARKER = /^\[!([A-Za-z][A-Za-z0-9-]*)\]([+-]?)(?:[ \t](.*))?$/;

function titleCase(word) {
  return word.charAt(0).toUpperCase() + word.slice(1).toLowerCase();
}

// The first line of an inline token's children, as text, and where it ends.
function firstLine(children) {
  let text = '';
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    if (child.type === 'softbreak' || child.type === 'hardbreak') return { text, end: i + 1 };
    text += isText(child) ? child.content : '';
  }
  return { text, end: children.length };
}

function titleTokens(state, tag, text, paragraph, inline) {
  const open = new state.Token('paragraph_open', tag, 1);
  open.attrSet('class', 'callout-title');
  open.block = true;
  open.level = paragraph.level;
  const title = new state.Token('inline', '', 0);
  const words = new state.Token('text', '', 0);
  words.content = text;
  title.children = [words];
  title.content = text;
  title.level = inline.level;
  const close = new state.Token('paragraph_close', tag, -1);
  close.block = true;
  close.level = paragraph.level;
  return [open, title, close];
}

function callouts(state) {
  const tokens = state.tokens;
  // The tokens are copied into a new list as they are looked at: splicing the
  // titles into the old one would move its tail once per callout.
  const out = [];
  // The quotes open around the current token, to give a foldable callout's
  // closing token its tag.
  const quotes = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    out.push(token);
    if (token.type === 'blockquote_close') {
      // Footnote definitions are moved to the end of the list, quotes and all,
      // so a close may come without its open here.
      const open = quotes.pop();
      if (open) token.tag = open.tag;
      continue;
    }
    if (token.type !== 'blockquote_open') continue;
    quotes.push(token);
    if (i + 2 >= tokens.length || tokens[i + 1].type !== 'paragraph_open' || tokens[i + 2].type !== 'inline') continue;
    const inline = tokens[i + 2];
    const { text, end } = firstLine(inline.children || []);
    const match = MARKER.exec(text.trim());
    if (!match) continue;

    const type = match[1].toLowerCase();
    const fold = match[2];
    token.attrJoin('class', 'callout callout-' + type);
    if (fold) {
      token.tag = 'details';
      if (fold === '+') token.attrSet('open', '');
    }
    const title = (match[3] || '').trim() || titleCase(type);
    out.push(...titleTokens(state, fold ? 'summary' : 'p', title, tokens[i + 1], inline));

    // The marker line becomes the title; the paragraph keeps what follows it,
    // and goes away when nothing does.
    inline.children = inline.children.slice(end);
    if (inline.children.length === 0) i += 3;
  }
  state.tokens = out;
}

export default function calloutPlugin(md) {
  md.core.ruler.push('callouts', callouts);
}
