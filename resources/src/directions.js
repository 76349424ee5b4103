// Each block of text takes the direction of its first strong character, as on
// GitHub: an Arabic or Hebrew paragraph reads right to left, with its full stop
// at the left end, and a note that mixes languages keeps each paragraph's own.
// The browser decides from dir="auto"; nothing here guesses a language.

const BLOCKS = new Set([
  'paragraph_open', 'heading_open', 'list_item_open', 'blockquote_open',
  'th_open', 'td_open', 'dt_open', 'dd_open',
]);

function directions(state) {
  for (const token of state.tokens) {
    if (BLOCKS.has(token.type) && !token.hidden) token.attrSet('dir', 'auto');
  }
}

export default function directionPlugin(md) {
  md.core.ruler.push('directions', directions);
}
