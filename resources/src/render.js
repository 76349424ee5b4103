// The preview's render function. The host evaluates this bundle in a fresh
// script context (no DOM, no modules; a few browser globals from its prelude)
// and calls the global quickLookRender once:
//
//   quickLookRender(text, messages, image, more) -> { html, warning[, error] }
//
//   text      the Markdown document
//   messages  the localized message table (key -> text)
//   image     image(reference) -> attachment name, or undefined when refused;
//             the page refers to an accepted image as "cid:" + name
//   more      more() -> false once the request is cancelled
//
// "html" is the document as a sanitized fragment, "warning" one escaped sentence
// (or empty) telling that images or math were left out, and error: "limit" says
// that the document crossed one of the bounds in limits.js.
import './globals.js';
import MarkdownIt from 'markdown-it';
import footnote, { footnoteIds } from './footnotes.js';
import taskLists from 'markdown-it-task-lists';
import frontMatter from './front-matter.js';
import mathPlugin from './math.js';
import wikilinkPlugin from './wikilinks.js';
import linkLabelPlugin from './link-labels.js';
import calloutPlugin from './callouts.js';
import markPlugin from 'markdown-it-mark';
import tildePlugin from './tildes.js';
import autolinkPlugin from './autolinks.js';
import supPlugin from 'markdown-it-sup';
import deflistPlugin from 'markdown-it-deflist';
import tagPlugin, { isText } from './tags.js';
import blockIdPlugin from './block-ids.js';
import directionPlugin from './directions.js';
import headingIdPlugin from './heading-ids.js';
import emojiPlugin from './emoji.js';
import commentPlugin, { markComments, settleMarks, withoutMarks } from './comments.js';
import { Highlighter } from './highlight.js';
import { MathRenderer } from './tex.js';
import { DiagramRenderer } from './diagrams.js';
import { sanitize } from './sanitize.js';
import { limits, LimitError } from './limits.js';
import { warningText } from './messages.js';
import { slugify } from './slug.js';
import { makeSecret, markRenderer, ownTargets } from './own-attributes.js';
import { boundRenderer } from './page-budget.js';

// A heading's text for its id, tags included.
function getTokensText(tokens) {
  return tokens
    .filter(isText)
    .map((token) => token.content)
    .join('');
}

// Something shaped like an emoji shortcode. The emoji rule only rewrites ":name:"
// inside plain text, and plain text is always a stretch of the source as written
// (escapes and entities become tokens of their own), so a note without such a
// stretch leaves the rule nothing to do.
const SHORTCODE = /:[\w+-]+:/;

function createParser(render, text) {
  const md = new MarkdownIt({
    html: true,
    linkify: true,
    typographer: false,
    // Deeper than the limit so that crossing it is seen, never silently cut.
    maxNesting: limits.nesting + 20,
    highlight: (code, language) => render.highlighter.highlight(code, language),
  });
  md.use(autolinkPlugin)
    .use(linkLabelPlugin)
    .use(frontMatter)
    .use(mathPlugin)
    .use(wikilinkPlugin)
    .use(footnote)
    .use(taskLists, { enabled: false })
    .use(calloutPlugin)
    .use(markPlugin)
    .use(tildePlugin)
    .use(supPlugin)
    .use(deflistPlugin)
    .use(tagPlugin)
    .use(blockIdPlugin)
    .use(directionPlugin);
  // The emoji table is only made for a note that may use it: esbuild turns the
  // plugin's requires into wrappers that run on the first call.
  if (SHORTCODE.test(text)) md.use(emojiPlugin);
  md.use(headingIdPlugin, { slugify, getTokensText, taken: footnoteIds });
  // Last: the comments' marks are settled once every other rule is done.
  md.use(commentPlugin);

  md.core.ruler.after('block', 'check_blocks', checkBlocks);

  const rules = md.renderer.rules;
  rules.math_inline = (tokens, i) => render.math.placeholder(tokens[i].content, false);
  rules.math_display = (tokens, i) => render.math.placeholder(tokens[i].content, true);
  rules.math_block = (tokens, i) => render.math.placeholder(tokens[i].content, true) + '\n';

  const fence = rules.fence;
  rules.fence = (tokens, i, options, env, self) => {
    const token = tokens[i];
    const language = token.info.trim().split(/\s+/)[0].toLowerCase();
    if (language === 'math') {
      return render.math.placeholder(token.content, true) + '\n';
    }
    if (language === 'mermaid') {
      return render.diagrams.placeholder(token.content) + '\n';
    }
    return fence(tokens, i, options, env, self);
  };

  // Images keep their reference (percent-encoded, as Markdown normalises link
  // destinations); the sanitizer resolves every image, from Markdown and from
  // raw HTML alike, in document order.
  rules.image = (tokens, i, options, env, self) => {
    const token = tokens[i];
    token.attrSet('alt', self.renderInlineAsText(token.children, options, env));
    return '<img' + self.renderAttrs(token) + '>';
  };
  // Last, so that every rule above is marked as the page's own.
  markRenderer(md, render.secret);
  render.highlighter = new Highlighter(boundRenderer(md));
  return md;
}

// Cells, footnotes and blocks are counted as soon as the blocks are parsed,
// before the inline parse, the render and the sanitizer spend their share on a
// document that is over a limit anyway.
function checkBlocks(state) {
  if (state.tokens.length > limits.blockTokens) throw new LimitError('blocks');
  let cells = 0;
  let footnotes = 0;
  for (const token of state.tokens) {
    if (token.type === 'td_open' || token.type === 'th_open') {
      if (++cells > limits.tableCells) throw new LimitError('table');
    } else if (token.type === 'footnote_reference_open') {
      if (++footnotes > limits.footnotes) throw new LimitError('footnotes');
    }
  }
}

function checkStructure(tokens) {
  let cells = 0;
  const visit = (list) => {
    for (const token of list) {
      if (token.level > limits.nesting) throw new LimitError('nesting');
      if (token.type === 'td_open' || token.type === 'th_open') {
        if (++cells > limits.tableCells) throw new LimitError('table');
      }
      if (token.children) visit(token.children);
    }
  };
  visit(tokens);
}

// Nesting depth is measured on the source first: markdown-it's parser recurses
// per level, and a thousand ">" would cost far more than the answer is worth.
// A hand-written scan, since every pattern for it backtracks over a long run of
// spaces (and a match is the one place the host cannot stop a render).
function checkSourceNesting(text) {
  let start = 0;
  while (start < text.length) {
    let end = start;
    while (end < text.length && text.charCodeAt(end) !== NEWLINE && text.charCodeAt(end) !== RETURN) end++;
    if (lineNesting(text, start, end) >= limits.nesting) throw new LimitError('nesting');
    start = end + 1;
  }
}

const NEWLINE = 0x0a;
const RETURN = 0x0d;

function isBlank(code) {
  return code === 0x20 || code === 0x09;
}

// Quote and list markers at the start of the line text[start, end), counted up
// to the limit. A list marker only nests when a space follows it; a line made
// of markers and spaces alone is a thematic break, not nesting.
function lineNesting(text, start, end) {
  let pos = start;
  while (pos < end && isBlank(text.charCodeAt(pos))) pos++;
  let depth = 0;
  while (depth < limits.nesting && pos < end) {
    const code = text.charCodeAt(pos);
    let after = -1;
    if (code === 0x3e) {
      after = pos + 1;
    } else if (code === 0x2d || code === 0x2a || code === 0x2b) {
      after = pos + 1;
    } else {
      let digits = pos;
      while (digits < end && digits - pos < 9 && isDigit(text.charCodeAt(digits))) digits++;
      const close = text.charCodeAt(digits);
      if (digits > pos && (close === 0x2e || close === 0x29)) after = digits + 1;
    }
    if (after === -1) break;
    const spaced = after < end && isBlank(text.charCodeAt(after));
    if (code !== 0x3e && !spaced) break;
    pos = after;
    while (pos < end && isBlank(text.charCodeAt(pos))) pos++;
    depth++;
  }
  if (depth < limits.nesting) return depth;
  for (let p = pos; p < end; p++) {
    const code = text.charCodeAt(p);
    if (!isBlank(code) && code !== 0x2d && code !== 0x2a && code !== 0x5f) return depth;
  }
  return 0;
}

function isDigit(code) {
  return code >= 0x30 && code <= 0x39;
}

function renderDocument(source, messages, image, more) {
  const render = {
    math: new MathRenderer(),
    diagrams: new DiagramRenderer(messages, globalThis.quickLookPictures),
    highlighter: null, // made with the parser, which counts what it writes
    messages,
    secret: makeSecret(),
  };
  const md = createParser(render, source);
  // Comments first: each becomes a mark, so nothing inside one is parsed,
  // counted or attached, and only code gets one back.
  const first = {};
  let marked = markComments(source, (probe) => {
    first.text = probe;
    first.env = {};
    first.tokens = md.parse(probe, first.env);
    return first.tokens;
  });
  if (!more()) return { html: '', warning: '' };
  checkSourceNesting(marked.text);
  let env = marked.retry ? { comments: marked.comments, misplaced: new Set() } : {};
  let tokens;
  if (marked.text === first.text) {
    // Every "%%" in code: the first reading was of this very text.
    const state = { tokens: first.tokens, env: Object.assign(first.env, env) };
    settleMarks(state);
    ({ tokens, env } = state);
  } else {
    tokens = md.parse(marked.text, env);
  }
  // A "%%" taken for code that this reading puts elsewhere: read again with
  // it taken for a comment's.
  while (env.misplaced && env.misplaced.size > 0) {
    marked = marked.retry(env.misplaced);
    env = { comments: marked.comments, misplaced: new Set() };
    tokens = md.parse(marked.text, env);
  }
  checkStructure(tokens);
  if (!more()) return { html: '', warning: '' };

  const rendered = md.renderer.render(tokens, md.options, env);
  const page = marked.retry ? withoutMarks(rendered) : rendered;
  const images = {
    missing: 0,
    resolve: (reference) => {
      const name = image(reference);
      return typeof name === 'string' ? name : undefined;
    },
  };
  const clean = sanitize(page, images, { secret: render.secret, targets: ownTargets(page, render.secret) });
  if (!more()) return { html: '', warning: '' };
  const html = render.diagrams.substitute(render.math.substitute(render.highlighter.substitute(clean), more), more);
  return { html, warning: warningText(messages, images.missing > 0, render.math.failed > 0) };
}

function quickLookRender(text, messages, image, more) {
  const callImage = typeof image === 'function' ? image : () => undefined;
  const callMore = typeof more === 'function' ? () => more() !== false : () => true;
  try {
    return renderDocument(String(text), messages || {}, callImage, callMore);
  } catch (error) {
    if (error instanceof LimitError || error instanceof RangeError) {
      // RangeError is the engine's own stack limit: as much a bound as ours.
      return { html: '', warning: '', error: 'limit' };
    }
    throw error;
  }
}

globalThis.quickLookRender = quickLookRender;
