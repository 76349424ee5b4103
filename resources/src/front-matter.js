// Front matter: a YAML block between "---" lines at the very start of a note,
// shown as a muted code block. Only a block that reads as YAML properties
// ("key: value" lines, comments, list items) counts; "---" followed by a line of
// prose and another "---" stays a thematic break and a heading.
import frontMatter from 'markdown-it-front-matter';
import { escapeText } from './messages.js';

const PROPERTY_LINE = /^\s*(#.*|-\s.*|-|[^\s:#][^:]*:(\s.*)?|\s+\S.*)?$/;

function looksLikeProperties(text) {
  const lines = text.split('\n');
  return lines.some((line) => /^[^\s:#][^:]*:(\s|$)/.test(line)) && lines.every((line) => PROPERTY_LINE.test(line));
}

export default function frontMatterPlugin(md) {
  md.use(frontMatter, () => {});
  const rules = md.block.ruler.__rules__;
  const rule = rules.find((r) => r.name === 'front_matter');
  if (!rule) return;
  const original = rule.fn;
  md.block.ruler.at(
    'front_matter',
    (state, startLine, endLine, silent) => {
      const count = state.tokens.length;
      const line = state.line;
      if (!original(state, startLine, endLine, silent)) return false;
      if (silent) return true;
      const token = state.tokens[state.tokens.length - 1];
      if (token.type === 'front_matter' && looksLikeProperties(token.meta)) return true;
      state.tokens.length = count;
      state.line = line;
      return false;
    },
    { alt: ['paragraph', 'reference', 'blockquote', 'list'] },
  );
  md.renderer.rules.front_matter = (tokens, i) =>
    '<pre class="front-matter"><code class="language-yaml">' + escapeText(tokens[i].meta) + '</code></pre>\n';
}
