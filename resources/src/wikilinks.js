// Links between notes: [[Note]], [[Note|label]], [[Note#Heading]], and embeds
// ![[picture.png]] (an image, resolved like any other) or ![[Note]] (shown as a
// link, since the preview renders one file).

import { slugify } from './slug.js';

const IMAGE_EXTENSIONS = /\.(png|jpe?g|gif|webp|bmp|svg|avif|heic|tiff?)$/i;
const MAX_TARGET_LENGTH = 1024;

// Wiki targets are written unencoded; image references travel percent-encoded,
// as Markdown references do, so "100%.png" and "my photo.png" both survive.
export function encodePath(target) {
  return target.split('/').map(encodeURIComponent).join('/');
}

// The "]]" that closes a wiki link opened just before start, or -1. A target
// holds no bracket or line break and is at most MAX_TARGET_LENGTH long, so the
// scan stops at the first of those characters or at that length: searching the
// rest of the text for "]]" from every "[[" would make a run of openers without
// closers quadratic.
function findClose(src, start, max) {
  const end = Math.min(max - 1, start + MAX_TARGET_LENGTH + 1);
  for (let pos = start; pos < end; pos++) {
    const code = src.charCodeAt(pos);
    if (code === 0x5d) return src.charCodeAt(pos + 1) === 0x5d ? pos : -1; // "]"
    if (code === 0x5b || code === 0x0a) return -1; // "[", line break
  }
  return -1;
}

// What a reader sees of a link without an alias: the note, then the headings
// it goes down to ("Math notes › Cases"); a block id is an address, not a
// title, so a link to a block reads as its note (or its id, in this note).
function linkText(note, headings) {
  const titles = headings.filter((heading) => heading !== undefined);
  if (titles.some((heading) => heading.startsWith('^'))) return note || titles[titles.length - 1];
  return [note, ...titles].filter((part) => part !== '').join(' \u203a ') || '#';
}

function wikilink(state, silent) {
  const src = state.src;
  let pos = state.pos;
  const embed = src.charCodeAt(pos) === 0x21; // "!"
  if (embed) pos++;
  if (src.charCodeAt(pos) !== 0x5b || src.charCodeAt(pos + 1) !== 0x5b) return false;
  const start = pos + 2;
  const close = findClose(src, start, state.posMax);
  if (close === -1 || close === start) return false;
  const inner = src.slice(start, close);

  const bar = inner.indexOf('|');
  // Inside a table the bar is written "\|"; the backslash belongs to the table.
  const target = (bar === -1 ? inner : inner.slice(0, bar)).replace(/\\$/, '').trim();
  const label = bar === -1 ? '' : inner.slice(bar + 1).trim();
  if (!target) return false;

  if (!silent) {
    if (embed && IMAGE_EXTENSIONS.test(target)) {
      const token = state.push('image', 'img', 0);
      token.attrs = [['src', encodePath(target)], ['alt', '']];
      // "![[a.png|300]]" gives a width; any other label is the alternative text.
      if (/^\d+(x\d+)?$/.test(label)) {
        token.attrs.push(['width', label.split('x')[0]]);
      }
      const alt = label && !/^\d+(x\d+)?$/.test(label) ? label : target;
      token.children = [];
      const text = new state.Token('text', '', 0);
      text.content = alt;
      token.children.push(text);
      token.content = alt;
    } else {
      const [note, heading, ...deeper] = target.split('#');
      const open = state.push('link_open', 'a', 1);
      // A block id (^id) is the element's id as written; a heading is reached by
      // the id its heading gets.
      const last = deeper.length ? deeper[deeper.length - 1] : heading;
      const fragment = last && (last.startsWith('^') ? last : slugify(last));
      const href = encodePath(note) + (fragment ? '#' + encodeURIComponent(fragment) : '');
      open.attrs = [['href', href], ['class', embed ? 'wikilink wikilink-embed' : 'wikilink']];
      open.markup = 'wikilink';
      const text = state.push('text', '', 0);
      text.content = label || linkText(note, [heading, ...deeper]);
      state.push('link_close', 'a', -1).markup = 'wikilink';
    }
  }
  state.pos = close + 2;
  return true;
}

export default function wikilinkPlugin(md) {
  md.inline.ruler.before('link', 'wikilink', wikilink);
}
