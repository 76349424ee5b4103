// Heading ids, as markdown-it-anchor gives them with the options this preview
// used (every level, no tab index, no permalink, duplicates numbered): the
// heading's id attribute when it has one, else the slug of its text; a second
// "x" becomes "x-1", a third "x-2", skipping any id already taken. The package
// tried "x-1", "x-2", … from the start for each duplicate and looked its
// heading up again from the first token, both quadratic in a note of many
// equal headings; here each base id remembers where its count stopped (the ids
// below it stay taken), and the walk goes on from where it is.

// ids: an object whose own properties are the ids taken, as the package kept
// them (so that an id it could not record, "__proto__", stays as it was).
function uniqueId(base, ids, next) {
  let id = base;
  let index = next.get(base) || 1;
  while (Object.prototype.hasOwnProperty.call(ids, id)) id = base + '-' + index++;
  next.set(base, index);
  ids[id] = true;
  return id;
}

// slugify(text) -> id; getTokensText(inline children) -> the heading's text;
// taken(env) -> the ids the page's other parts hold (footnotes), which no
// heading may take: a link to one must land on it, not on a heading of that name.
export default function headingIdPlugin(md, { slugify, getTokensText, taken = () => [] }) {
  md.core.ruler.push('anchor', (state) => {
    const ids = {};
    for (const id of taken(state.env)) ids[id] = true;
    const next = new Map();
    const tokens = state.tokens;
    for (let i = 0; i < tokens.length; i++) {
      const token = tokens[i];
      if (token.type !== 'heading_open') continue;
      const own = token.attrGet('id');
      const base = own === null || own === undefined ? slugify(getTokensText(tokens[i + 1].children)) : own;
      token.attrSet('id', uniqueId(base, ids, next));
    }
  });
}
