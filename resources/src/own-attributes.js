// The page's own classes and ids, kept apart from those of the note's raw HTML.
// Raw HTML could otherwise draw the page's warning line with its class, or take
// a footnote's or a heading's id so that the jump lands on the note's element.
//
// Every attribute the Markdown renderer writes itself carries a per-render
// secret at the start of its class, id or name; the sanitizer only has to look
// for it. Raw HTML cannot spell the secret, so whatever it writes:
//
//   - its classes are limited to HARMLESS_CLASS (nothing the page styles);
//   - its ids and names get the prefix "user-content-", and in-page links whose
//     target is no id of the page's own but one of raw HTML are pointed at the
//     prefixed one, so an HTML anchor in a note is still reachable from a link.

export const RAW_ID_PREFIX = 'user-content-';

// A code block's language, as people write it in raw HTML: no rule of the page
// matches it, and it tells the reader what the code is.
const HARMLESS_CLASS = /^language-[\w+#-]{1,40}$/;

const SECRET_START = '\uE002';
const SECRET_END = '\uE003';

// An attribute opening the renderer wrote, not yet marked.
const OWN_OPENING = / (class|id|name)="(?!\uE002)/g;

export function makeSecret() {
  const random = () => Math.random().toString(36).slice(2, 10);
  return SECRET_START + random() + random() + SECRET_END;
}

// Marks what the renderer writes from now on: every rule but those that copy
// the note's raw HTML, and the default rendering of a token.
export function markRenderer(md, secret) {
  const mark = (html) => (typeof html === 'string' ? html.replace(OWN_OPENING, (opening) => opening + secret) : html);
  const rules = md.renderer.rules;
  for (const type of Object.keys(rules)) {
    if (type === 'html_block' || type === 'html_inline' || typeof rules[type] !== 'function') continue;
    const rule = rules[type];
    rules[type] = (...args) => mark(rule(...args));
  }
  const renderToken = md.renderer.renderToken;
  md.renderer.renderToken = function (...args) {
    return mark(renderToken.apply(this, args));
  };
}

const ENTITIES = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"' };

// The ids and names the renderer wrote into html (decoded as the sanitizer
// will see them), for telling in-page links to them from links to raw ones.
export function ownTargets(html, secret) {
  const targets = new Set();
  for (const opening of [' id="' + secret, ' name="' + secret]) {
    for (let at = html.indexOf(opening); at !== -1; at = html.indexOf(opening, at + 1)) {
      const start = at + opening.length;
      const end = html.indexOf('"', start);
      if (end === -1) break;
      targets.add(html.slice(start, end).replace(/&(?:amp|lt|gt|quot);/g, (entity) => ENTITIES[entity]));
    }
  }
  return targets;
}

function decoded(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The attributes of one element as the page keeps them (attribs is not
// changed). own: { secret, targets: ownTargets of the document, rawTargets: a
// set this fills with the ids and names of raw HTML }. An in-page link to no
// own target is left marked with the secret for resolveLinks.
export function ownAttributes(attribs, own) {
  const { secret, targets } = own;
  const kept = Object.assign({}, attribs);
  for (const key of ['id', 'name']) {
    if (typeof kept[key] !== 'string') continue;
    if (kept[key].startsWith(secret)) {
      kept[key] = kept[key].slice(secret.length);
    } else {
      own.rawTargets.add(kept[key]);
      kept[key] = RAW_ID_PREFIX + kept[key];
    }
  }
  if (typeof kept.class === 'string') {
    const classes = kept.class.startsWith(secret)
      ? kept.class.slice(secret.length)
      : kept.class.split(/[ \t\n\f\r]+/).filter((name) => HARMLESS_CLASS.test(name)).join(' ');
    if (classes) kept.class = classes;
    else delete kept.class;
  }
  if (typeof kept.href === 'string' && kept.href.startsWith('#') && kept.href.length > 1) {
    const target = kept.href.slice(1);
    if (!targets.has(target) && !targets.has(decoded(target))) kept.href = '#' + secret + target;
  }
  return kept;
}

// The sanitized html with each marked in-page link resolved: to the prefixed
// raw id when raw HTML has that target, else as the note wrote it.
export function resolveLinks(html, own) {
  const opening = ' href="#' + own.secret;
  if (html.indexOf(opening) === -1) return html;
  const pieces = [];
  let from = 0;
  for (let at = html.indexOf(opening); at !== -1; at = html.indexOf(opening, from)) {
    const start = at + opening.length;
    let end = html.indexOf('"', start);
    if (end === -1) end = html.length;
    const written = html.slice(start, end);
    const target = written.replace(/&(?:amp|lt|gt|quot);/g, (entity) => ENTITIES[entity]);
    const raw = own.rawTargets.has(target) || own.rawTargets.has(decoded(target));
    pieces.push(html.slice(from, at), ' href="#', raw ? RAW_ID_PREFIX : '', written);
    from = end;
  }
  pieces.push(html.slice(from));
  return pieces.join('');
}

// A class the sanitizer itself adds, marked as the page's own.
export function ownClass(secret, classes) {
  return secret + classes;
}
