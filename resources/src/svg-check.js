// The gate a drawn diagram passes before it is attached. An SVG shown as an
// image runs no script and loads nothing in any browser, and the page's policy
// forbids both again; this check makes the picture itself inert as well, since
// its labels come from the note: only drawing elements stay, no event handler, no
// <script> or <foreignObject>, no xml:base, and no reference that leaves the
// document (href, xlink:href and url(…) only to "#…", no @import, no image-set).
// The picture is read as XML, so the check reads style sheets as an XML parser
// does (character references decoded), and what comes out is well-formed XML:
// characters XML forbids (controls, U+FFFE, lone surrogates), which a label
// may carry, are dropped.
import sanitizeHtml from 'sanitize-html';

const ELEMENTS = [
  'svg', 'g', 'defs', 'symbol', 'use', 'marker', 'clipPath', 'mask', 'pattern', 'linearGradient', 'radialGradient',
  'stop', 'path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'text', 'tspan', 'textPath', 'title',
  'desc', 'style', 'filter', 'feGaussianBlur', 'feOffset', 'feFlood', 'feComposite', 'feMerge', 'feMergeNode',
  'feDropShadow', 'feBlend', 'feColorMatrix',
];

// Elements dropped with what is inside them.
const DROPPED = ['script', 'foreignObject', 'iframe', 'object', 'embed', 'image', 'feImage', 'a', 'animate', 'set',
  'animateMotion', 'animateTransform', 'handler', 'listener', 'audio', 'video', 'canvas'];

// Attributes dropped whatever their value: xml:base would turn a local
// reference into one that leaves the document.
const DROPPED_ATTRIBUTES = new Set(['xml:base']);

const LOCAL_REFERENCE = /^#[\w.:-]*$/;
const URL_FUNCTION = /url\s*\(/gi;
const LOCAL_URL = /url\s*\(\s*(['"]?)#[\w.:-]*\1\s*\)/gi;
// CSS that names something outside the document without url(…): image-set("a.png" 1x)
// and its prefixed form take a bare string, as do image() and src().
const OTHER_REFERENCES = /@import|image-set\s*\(|\bimage\s*\(|\bsrc\s*\(|expression\s*\(|\\|javascript:/i;

// Characters XML 1.0 does not allow anywhere in a document: C0 controls but tab,
// line feed and carriage return; U+FFFE and U+FFFF; surrogates that are not
// part of a pair.
// A pair is matched first and kept whole.
const XML_FORBIDDEN = /([\ud800-\udbff][\udc00-\udfff])|[\0-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]/g;

function xmlCharacters(text) {
  return text.replace(XML_FORBIDDEN, (whole, pair) => pair || '');
}

// Whether a value may name something outside the document.
function reachesOut(value) {
  const withoutLocal = value.replace(LOCAL_URL, '');
  URL_FUNCTION.lastIndex = 0;
  return URL_FUNCTION.test(withoutLocal) || OTHER_REFERENCES.test(withoutLocal);
}

const NAMED_ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

// A style sheet's text as an XML parser hands it to the style engine: the five
// named entities and character references decoded. A reference XML would refuse
// (an unknown name, a code point out of range) comes out as U+FFFD, which the
// checks treat like any other character.
function decodeXml(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);/g, (whole, name) => {
    if (name[0] !== '#') return NAMED_ENTITIES[name] ?? '\ufffd';
    const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
  });
}

function attributes(tagName, attribs) {
  const kept = {};
  for (const [name, value] of Object.entries(attribs)) {
    const lower = name.toLowerCase();
    // An empty value would be written as a bare name, which XML refuses.
    if (lower.startsWith('on') || value === '' || DROPPED_ATTRIBUTES.has(lower)) continue;
    if (lower === 'href' || lower.endsWith(':href')) {
      if (LOCAL_REFERENCE.test(value.trim())) kept[name] = value;
      continue;
    }
    // The parser hands values over decoded, as an XML parser would.
    if (reachesOut(value)) continue;
    kept[name] = value;
  }
  return { tagName, attribs: kept };
}

// A style sheet that reaches out, read with its references decoded, is emptied
// whole; the rest stays as written (the sanitizer passes a style element's text
// on untouched, and an XML reader decodes it as the check did).
function checkStyleSheets(svg) {
  let out = '';
  let from = 0;
  for (;;) {
    const open = svg.indexOf('<style', from);
    const start = open === -1 ? -1 : svg.indexOf('>', open);
    const end = start === -1 ? -1 : svg.indexOf('</style>', start);
    if (end === -1) return out + svg.slice(from);
    const sheet = svg.slice(start + 1, end);
    out += svg.slice(from, start + 1) + (sheet.includes('<') || reachesOut(decodeXml(sheet)) ? '' : sheet);
    from = end;
  }
}

export function checkSvg(svg) {
  const checked = sanitizeHtml(checkStyleSheets(xmlCharacters(svg)), {
    allowedTags: ELEMENTS,
    allowedAttributes: false,
    allowVulnerableTags: true,
    // Style attributes are judged whole by the transform below (the bundle
    // carries no CSS parser).
    parseStyleAttributes: false,
    disallowedTagsMode: 'discard',
    nonTextTags: DROPPED,
    parser: { lowerCaseTags: false, lowerCaseAttributeNames: false, recognizeSelfClosing: true, decodeEntities: true },
    transformTags: { '*': attributes },
  });
  if (!checked.startsWith('<svg')) throw new Error('not a picture');
  // Decoding may have made forbidden characters of references (&#1;).
  return xmlCharacters(checked);
}
