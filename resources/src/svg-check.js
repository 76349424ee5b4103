// The gate a drawn diagram passes before it is attached. An SVG shown as an
// image runs no script and loads nothing in any browser, and the page's policy
// forbids both again; this check makes the picture itself inert as well, since
// its labels come from the note: only drawing elements stay, no event handler, no
// <script> or <foreignObject>, and no reference that leaves the document (href,
// xlink:href and url(…) only to "#…", no @import).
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

const LOCAL_REFERENCE = /^#[\w.:-]*$/;
const URL_FUNCTION = /url\s*\(/gi;
const LOCAL_URL = /url\s*\(\s*(['"]?)#[\w.:-]*\1\s*\)/gi;

// Whether a value may name something outside the document.
function reachesOut(value) {
  const withoutLocal = value.replace(LOCAL_URL, '');
  URL_FUNCTION.lastIndex = 0;
  return URL_FUNCTION.test(withoutLocal) || /@import|expression\s*\(|\\|javascript:/i.test(withoutLocal);
}

function attributes(tagName, attribs) {
  const kept = {};
  for (const [name, value] of Object.entries(attribs)) {
    const lower = name.toLowerCase();
    // An empty value would be written as a bare name, which XML refuses.
    if (lower.startsWith('on') || value === '') continue;
    if (lower === 'href' || lower.endsWith(':href')) {
      if (LOCAL_REFERENCE.test(value.trim())) kept[name] = value;
      continue;
    }
    if (reachesOut(value)) continue;
    kept[name] = value;
  }
  return { tagName, attribs: kept };
}

// A style sheet that reaches out is emptied whole; the rest stays as written
// (the sanitizer passes a style element's text on untouched).
function checkStyleSheets(svg) {
  let out = '';
  let from = 0;
  for (;;) {
    const open = svg.indexOf('<style', from);
    const start = open === -1 ? -1 : svg.indexOf('>', open);
    const end = start === -1 ? -1 : svg.indexOf('</style>', start);
    if (end === -1) return out + svg.slice(from);
    const sheet = svg.slice(start + 1, end);
    out += svg.slice(from, start + 1) + (reachesOut(sheet) || sheet.includes('<') ? '' : sheet);
    from = end;
  }
}

export function checkSvg(svg) {
  const checked = sanitizeHtml(checkStyleSheets(svg), {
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
  return checked;
}
