// The one gate between the rendered document and the page: every element and
// attribute of the Markdown output and of the document's raw HTML passes an
// allowlist close to what public code hosts accept. A tag outside it is dropped
// and its text kept (<font>, <center>-like wrappers read as their words), and
// the elements whose content is no text for the reader (scripts, styles,
// frames, embedded objects, templates, media sources) go with their content;
// attributes outside it are dropped. Nothing that runs script, handles
// events, styles with loaded resources or frames content gets through, and image
// sources are rewritten to the "cid:" names the host hands back.
import sanitizeHtml from 'sanitize-html';
import { limits } from './limits.js';
import { ownAttributes, ownClass, resolveLinks } from './own-attributes.js';

const TAGS = [
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'br', 'hr', 'div', 'span', 'section',
  'b', 'i', 'u', 's', 'strong', 'em', 'strike', 'del', 'ins', 'mark', 'small', 'big',
  'sub', 'sup', 'kbd', 'samp', 'var', 'code', 'pre', 'tt', 'q', 'cite', 'dfn', 'abbr',
  'time', 'wbr', 'bdi', 'bdo', 'ruby', 'rt', 'rp', 'a', 'img', 'blockquote',
  'ul', 'ol', 'li', 'dl', 'dt', 'dd', 'details', 'summary', 'figure', 'figcaption',
  'table', 'caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td',
  'input', 'center', 'picture',
];

// Elements dropped with everything inside them.
const NON_TEXT = [
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'template', 'noscript',
  'noembed', 'noframes', 'source', 'track', 'textarea', 'option', 'select', 'title', 'xmp', 'plaintext',
];

const CELL = ['align', 'colspan', 'rowspan', 'valign', 'style'];

const ATTRIBUTES = {
  '*': ['class', 'id', 'title', 'lang', 'dir', 'role', 'aria-label', 'aria-hidden'],
  a: ['href', 'name'],
  img: ['src', 'alt', 'width', 'height', 'align'],
  ol: ['start', 'type', 'reversed'],
  ul: ['type'],
  li: ['value'],
  td: CELL,
  th: CELL,
  col: ['span', 'width'],
  colgroup: ['span'],
  details: ['open'],
  input: ['type', 'checked', 'disabled'],
  time: ['datetime'],
  q: ['cite'],
  blockquote: ['cite'],
  bdo: ['dir'],
  p: ['align'],
  div: ['align'],
  h1: ['align'], h2: ['align'], h3: ['align'], h4: ['align'], h5: ['align'], h6: ['align'],
};

// The only style kept: the column alignment of table cells, as the Markdown
// renderer writes it. Anything else in a style attribute drops the attribute.
const CELL_STYLE = /^\s*text-align\s*:\s*(left|right|center|justify)\s*(?:;\s*)?$/i;

function tableCell(tagName, attribs) {
  if (attribs.style === undefined) return { tagName, attribs };
  const kept = Object.assign({}, attribs);
  const match = CELL_STYLE.exec(kept.style);
  if (match) kept.style = 'text-align:' + match[1].toLowerCase();
  else delete kept.style;
  return { tagName, attribs: kept };
}

// A relative reference (no scheme, not protocol-relative) is a file next to the
// note; anything else would mean the network or another origin.
const SCHEME_RE = /^[a-z][a-z0-9+.-]*:/i;

export function isRemote(src) {
  return SCHEME_RE.test(src) || src.startsWith('//');
}

function isTagSpace(c) {
  return c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0c || c === 0x0d;
}

// Anchors written as self-closing, "<a name="x" />", closed where they stand.
// An HTML parser takes the "/" for nothing and the anchor for one holding the
// rest of the document, which then reads and underlines as one link; written
// so, it is meant as a mark to jump to, holding nothing. Each tag is read to
// its end once, quotes and all, and the search goes on after it.
export function closeAnchors(html) {
  const pieces = [];
  let from = 0;
  let at = html.indexOf('<');
  while (at !== -1) {
    const name = html.charCodeAt(at + 1) | 0x20;
    const after = html.charCodeAt(at + 2);
    if (name !== 0x61 || !(isTagSpace(after) || after === 0x2f)) {
      at = html.indexOf('<', at + 1);
      continue;
    }
    let end = at + 2;
    let quote = 0;
    while (end < html.length) {
      const c = html.charCodeAt(end);
      if (quote) {
        if (c === quote) quote = 0;
      } else if (c === 0x22 || c === 0x27) {
        quote = c;
      } else if (c === 0x3e) {
        break;
      }
      end++;
    }
    if (end >= html.length) break;
    if (html.charCodeAt(end - 1) === 0x2f) {
      pieces.push(html.slice(from, end - 1), '></a>');
      from = end + 1;
    }
    at = html.indexOf('<', end + 1);
  }
  if (from === 0) return html;
  pieces.push(html.slice(from));
  return pieces.join('');
}

// images: { resolve(reference) -> attachment name or undefined, missing: count }
// own: { secret, targets } telling the renderer's classes and ids from those of
// raw HTML (see own-attributes.js).
export function sanitize(html, images, own) {
  const state = { secret: own.secret, targets: own.targets, rawTargets: new Set() };
  return resolveLinks(sanitizeHtml(closeAnchors(html), {
    allowedTags: TAGS,
    allowedAttributes: ATTRIBUTES,
    parseStyleAttributes: false,
    allowedSchemes: ['http', 'https', 'mailto'],
    allowedSchemesByTag: { img: ['cid'] },
    allowedSchemesAppliedToAttributes: ['href', 'src', 'cite'],
    allowProtocolRelative: false,
    // An empty address is a link to the note itself, harmless and meaningful.
    allowedEmptyAttributes: ['alt', 'href'],
    allowVulnerableTags: false,
    disallowedTagsMode: 'discard',
    nonTextTags: NON_TEXT,
    nestingLimit: limits.htmlNesting,
    selfClosing: ['img', 'br', 'hr', 'input', 'wbr', 'col'],
    transformTags: {
      img: (tagName, attribs) => transformImage(attribs, images, own.secret),
      td: tableCell,
      th: tableCell,
      // Only the task list's read-only check boxes are inputs worth showing.
      input: (tagName, attribs) =>
        attribs.type === 'checkbox'
          ? { tagName: 'input', attribs: Object.assign({ type: 'checkbox', disabled: '' }, 'checked' in attribs ? { checked: '' } : {}) }
          : { tagName: 'input', attribs: { type: attribs.type || 'text' } },
      // Runs after the transforms above, on every element.
      '*': (tagName, attribs) => ({ tagName, attribs: ownAttributes(attribs, state) }),
    },
    exclusiveFilter: (frame) => frame.tag === 'input' && frame.attribs.type !== 'checkbox',
  }), state);
}

function transformImage(attribs, images, secret) {
  const src = (attribs.src || '').trim();
  const alt = attribs.alt || '';
  // An image without a source names nothing: it leaves its text, no warning.
  if (!src) return { tagName: 'span', attribs: {}, text: alt };
  if (!isRemote(src)) {
    const name = images.resolve(src);
    if (typeof name === 'string') {
      const kept = { src: 'cid:' + name };
      for (const key of ['alt', 'title', 'width', 'height', 'align']) {
        if (key in attribs) kept[key] = attribs[key];
      }
      return { tagName: 'img', attribs: kept };
    }
  }
  // A remote image is never fetched. It stays a small chip in the line (its
  // alternative text, or the file name of its address) so that a row of badges
  // reads as one line; the whole address is in the title. Being left out by
  // design, it is no image that failed: only a file beside the note that did
  // not load is told of under the page.
  if (isRemote(src)) {
    return {
      tagName: 'span',
      attribs: { class: ownClass(secret, 'image-remote'), role: 'img', title: src },
      text: alt || remoteName(src),
    };
  }
  images.missing++;
  return {
    tagName: 'span',
    attribs: { class: ownClass(secret, 'image-missing'), role: 'img', title: src },
    text: alt || src,
  };
}

// The part of `text` before the first of `stops`.
function before(text, stops) {
  let end = text.length;
  for (const stop of stops) {
    const at = text.indexOf(stop);
    if (at !== -1 && at < end) end = at;
  }
  return text.slice(0, end);
}

// The last path segment of an address, decoded where it decodes, else its host.
function remoteName(src) {
  const address = before(src, ['?', '#']).replace(/^[a-z][a-z0-9+.-]*:/i, '');
  const authority = address.startsWith('//');
  const pathStart = authority ? address.indexOf('/', 2) : 0;
  const host = authority ? address.slice(2, pathStart === -1 ? address.length : pathStart) : '';
  const path = pathStart === -1 ? '' : address.slice(pathStart);
  const segment = path.split('/').filter(Boolean).pop();
  if (!segment) return host || src;
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}
