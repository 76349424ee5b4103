// Front matter: a YAML block between "---" lines at the very start of a note,
// shown as a compact table of its properties. Only a block that reads as YAML
// properties ("key: value" lines, comments, list items) counts; "---" followed by
// a line of prose and another "---" stays a thematic break and a heading. A block
// that looks like properties but is not a YAML mapping is shown as it stands.
import frontMatter from 'markdown-it-front-matter';
import { escapeText } from './messages.js';

// Characters shown per value: aliases can make a small block stand for an
// enormous value, and a table cell is no place for one anyway.
const VALUE_BUDGET = 1000;
const VALUE_DEPTH = 4;

// The mapping of the block, or null when it is not one. The core schema keeps
// dates and times as the text the user wrote.
function propertiesOf(text) {
  // js-yaml is evaluated at the first front matter, not with the bundle: esbuild
  // turns this require into a wrapper that runs on the first call.
  const { load, CORE_SCHEMA } = require('js-yaml');
  let data;
  try {
    data = load(text, { schema: CORE_SCHEMA });
  } catch {
    return null;
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) return null;
  return Object.entries(data);
}

// One value as a line of text: lists joined by commas, mappings as "key: value"
// pairs, cut at the budget.
function valueText(value) {
  let out = '';
  const append = (text) => {
    if (out.length < VALUE_BUDGET) out += text;
  };
  const visit = (item, depth) => {
    if (out.length >= VALUE_BUDGET) return;
    if (item === null || item === undefined) return;
    if (typeof item !== 'object') return append(String(item));
    if (depth >= VALUE_DEPTH) return append('…');
    const entries = Array.isArray(item) ? item.map((v) => [null, v]) : Object.entries(item);
    const nested = depth > 0;
    if (nested) append(Array.isArray(item) ? '[' : '{');
    entries.forEach(([key, v], index) => {
      if (index > 0) append(Array.isArray(item) ? ', ' : '; ');
      if (key !== null) append(key + ': ');
      visit(v, depth + 1);
    });
    if (nested) append(Array.isArray(item) ? ']' : '}');
  };
  visit(value, 0);
  return out.length > VALUE_BUDGET ? out.slice(0, VALUE_BUDGET) + '…' : out;
}

function renderTable(properties) {
  const rows = properties.map(
    ([key, value]) => '<tr><th>' + escapeText(key) + '</th><td>' + escapeText(valueText(value)) + '</td></tr>',
  );
  return '<table class="front-matter"><tbody>' + rows.join('') + '</tbody></table>\n';
}

// A line of properties: a comment, a list item, "key:" with or without a value,
// an indented continuation, or blank. The indented line is its own branch so
// that no two runs of white space compete for the same characters.
const PROPERTY_LINE = /^(?:\s+\S.*|\s*(?:#.*|-\s.*|-|[^\s:#][^:]*:(?:\s.*)?)?)$/;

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
  md.renderer.rules.front_matter = (tokens, i) => {
    const properties = propertiesOf(tokens[i].meta);
    if (properties && properties.length > 0) return renderTable(properties);
    return '<pre class="front-matter"><code class="language-yaml">' + escapeText(tokens[i].meta) + '</code></pre>\n';
  };
}
