// GitHub-style heading ids: lower case, punctuation dropped, spaces as hyphens.
// Headings get their ids from it, and wiki links to a heading their fragment,
// so that [[Note#Some: Heading!]] reaches the heading written "Some: Heading!".
export function slugify(text) {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\s-]/gu, '')
    .replace(/\s/g, '-');
}
