// The page's size, bounded while the renderer writes it. A few hundred bytes of
// Markdown can stand for megabytes of HTML (a reference whose long address
// every one of thousands of links repeats), and the whole of it would be built,
// sanitized and copied before anything could refuse it; counting each piece as
// it is written stops such a note after a bounded amount of work and memory.
import { limits, LimitError } from './limits.js';

// Counts every piece the renderer writes, raw HTML included, against
// limits.pageCharacters. Returns add(characters), which counts the difference
// between what a rule wrote and what the page will hold in its place (code
// behind a marker: the markup's length less the marker's).
export function boundRenderer(md) {
  let written = 0;
  const add = (characters) => {
    if ((written += characters) > limits.pageCharacters) throw new LimitError('page');
  };
  const count = (html) => {
    if (typeof html === 'string') add(html.length);
    return html;
  };
  const rules = md.renderer.rules;
  for (const type of Object.keys(rules)) {
    if (typeof rules[type] !== 'function') continue;
    const rule = rules[type];
    rules[type] = (...args) => count(rule(...args));
  }
  const renderToken = md.renderer.renderToken;
  md.renderer.renderToken = function (...args) {
    return count(renderToken.apply(this, args));
  };
  return add;
}
