// Bare links as GitHub finds them in running text: "www.example.com/path",
// "https://example.com/path", "someone@example.com" and "mailto:someone@example.com".
// markdown-it asks its linkify object for these (test, match, matchAtStart);
// this one follows GitHub's rules for where a link starts and ends instead of
// linkify-it's, which leaves "www." addresses as text and takes
// "hello@mail+xyz.example" for an address.
//
// Every scan moves forward over characters it does not look at again, so the
// cost stays linear in the text whatever it holds.

const SCHEMES = ['https://', 'http://'];
const MAILTO = 'mailto:';
const XMPP = 'xmpp:';

function code(text, i) {
  return i >= 0 && i < text.length ? text.charCodeAt(i) : -1;
}

function isAsciiAlphanumeric(c) {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
}

function isAsciiLetter(c) {
  return (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
}

// Unicode white space, including the line breaks inside a paragraph.
// ASCII, which nearly every character is, is told apart without a pattern.
const SPACE = /^\s$/u;
function isSpace(c) {
  if (c < 0x80) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  return SPACE.test(String.fromCharCode(c));
}

// A host name is made of letters, digits, "-" and "_" (any script's letters and
// digits: GitHub takes internationalised names as written).
const HOST_CHARACTER = /^[\p{L}\p{N}_-]$/u;
function isHostCharacter(text, i) {
  const c = code(text, i);
  if (c === -1) return false;
  if (c < 0x80) return isAsciiAlphanumeric(c) || c === 0x2d || c === 0x5f;
  return HOST_CHARACTER.test(String.fromCodePoint(text.codePointAt(i)));
}

function characterLength(text, i) {
  const c = code(text, i);
  return c >= 0xd800 && c <= 0xdbff ? 2 : 1;
}

// A link may start at the start of the text, after white space, or after one of
// "*", "_", "~" and "(".
function isLinkStart(text, i) {
  const before = code(text, i - 1);
  return before === -1 || isSpace(before) || before === 0x2a || before === 0x5f || before === 0x7e || before === 0x28;
}

// prefix: lower-case ASCII. Compared code by code: this is asked at nearly every
// character of a text, and no character outside ASCII lower-cases to one of
// the letters of the schemes here (the Kelvin sign's "k" is not among them).
function startsWithIgnoringCase(text, prefix, i) {
  if (i + prefix.length > text.length) return false;
  for (let k = 0; k < prefix.length; k++) {
    const c = text.charCodeAt(i + k);
    const p = prefix.charCodeAt(k);
    if (c !== p && !(p >= 0x61 && p <= 0x7a && c === p - 0x20)) return false;
  }
  return true;
}

// The dotted host names of one text. A run of host characters and dots ends
// where it ends whichever of its characters a host is read from, and a text
// of one long run ("_www._www._www.…") asks for a host at every "www." in it:
// so each run is read once, for its end and for what a domain's validity
// needs of it, and every host inside it is then judged without reading it.
class Hosts {
  constructor(text) {
    this.text = text;
    this.run = null;
  }

  // The run that i is in (i being a host character or a dot).
  runAt(i) {
    if (this.run && i >= this.run.start && i < this.run.end) return this.run;
    const text = this.text;
    let end = i;
    while (end < text.length) {
      if (code(text, end) === 0x2e || isHostCharacter(text, end)) end += characterLength(text, end);
      else break;
    }
    // A final dot is punctuation after the link, not part of the domain.
    const domainEnd = end > i && code(text, end - 1) === 0x2e ? end - 1 : end;
    // The last two dots, the last two dots in a row and the last "_", all
    // before the domain's end.
    let lastDot = -1;
    let dotBefore = -1;
    let doubleDot = -1;
    let underscore = -1;
    for (let k = i; k < domainEnd; k++) {
      const c = text.charCodeAt(k);
      if (c === 0x2e) {
        if (lastDot === k - 1 && k - 1 >= i) doubleDot = k - 1;
        dotBefore = lastDot;
        lastDot = k;
      } else if (c === 0x5f) {
        underscore = k;
      }
    }
    // An empty last segment ("a.." less its final dot).
    if (domainEnd > i && code(text, domainEnd - 1) === 0x2e) doubleDot = domainEnd - 1;
    this.run = { start: i, end, domainEnd, lastDot, dotBefore, doubleDot, underscore };
    return this.run;
  }

  // The end of the dotted host name that starts at i.
  end(i) {
    return this.runAt(i).end;
  }

  // Whether the host from start to the end of its run is a domain: segments
  // separated by dots, none empty (a final dot is punctuation after the link),
  // at least `minimum` of them, and no "_" in the last two.
  isValidDomain(start, minimum) {
    const run = this.runAt(start);
    if (run.domainEnd <= start || code(this.text, start) === 0x2e || run.doubleDot >= start) return false;
    const segments = run.lastDot >= start ? (run.dotBefore >= start ? 3 : 2) : 1;
    if (segments < Math.min(minimum, 3)) return false;
    const lastTwo = run.dotBefore >= start ? run.dotBefore + 1 : start;
    return run.underscore < lastTwo;
  }
}

// Where a link that may run up to `end` really ends: without trailing
// punctuation, without closing parentheses that have no opening one in the
// link, and without something that reads like an entity ("&hl;").
function trimLinkEnd(text, start, end) {
  let open = 0;
  let close = 0;
  for (let i = start; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x28) open++;
    else if (c === 0x29) close++;
  }
  while (end > start) {
    const last = text[end - 1];
    if ('?!.,:*_~'.includes(last)) {
      end--;
    } else if (last === ')' && close > open) {
      end--;
      close--;
    } else if (last === ';') {
      let k = end - 2;
      while (k >= start && isAsciiAlphanumeric(text.charCodeAt(k))) k--;
      if (k < end - 2 && k >= start && text[k] === '&') end = k;
      else break;
    } else {
      break;
    }
  }
  return end;
}

// The end of a web address whose host starts at `hostStart`, or -1. The host is
// judged before the path is looked for, so that a failed address costs no more
// than its host. A path runs to the next white space or "<".
function webLinkEnd(text, hosts, start, hostStart, minimumSegments) {
  const host = hosts.end(hostStart);
  if (host === hostStart || !hosts.isValidDomain(hostStart, minimumSegments)) return -1;
  let end = host;
  while (end < text.length && text[end] !== '<' && !isSpace(text.charCodeAt(end))) end++;
  end = trimLinkEnd(text, start, end);
  return end > hostStart ? end : -1;
}

function link(text, schema, start, end, url) {
  const raw = text.slice(start, end);
  return { schema, index: start, lastIndex: end, raw, text: raw, url: url === undefined ? raw : url };
}

function webLinkAt(text, i, hosts) {
  for (const scheme of SCHEMES) {
    if (!startsWithIgnoringCase(text, scheme, i)) continue;
    // The scheme is a word of its own: "xhttp://" is no web address.
    if (isAsciiLetter(code(text, i - 1))) return null;
    const end = webLinkEnd(text, hosts, i, i + scheme.length, 1);
    return end === -1 ? null : link(text, scheme.slice(0, -2), i, end);
  }
  if (text.startsWith('www.', i) && isLinkStart(text, i)) {
    const end = webLinkEnd(text, hosts, i, i, 2);
    return end === -1 ? null : link(text, '', i, end, 'http://' + text.slice(i, end));
  }
  return null;
}

function isLocalPartCharacter(c) {
  return isAsciiAlphanumeric(c) || c === 0x2e || c === 0x2d || c === 0x5f || c === 0x2b;
}

// The end of the address whose local part starts at i, or -1: a local part, "@",
// and a domain of at least two segments whose last character is no "-" or "_".
function addressEnd(text, i) {
  let at = i;
  while (isLocalPartCharacter(code(text, at))) at++;
  if (at === i || code(text, at) !== 0x40) return -1;
  let end = at + 1;
  let dots = 0;
  for (;;) {
    const segment = end;
    while (isAsciiAlphanumeric(code(text, end)) || code(text, end) === 0x2d || code(text, end) === 0x5f) end++;
    if (end === segment) {
      end = segment - 1; // the dot before an empty segment ends the address
      break;
    }
    if (code(text, end) !== 0x2e) break;
    dots++;
    end++;
  }
  const last = code(text, end - 1);
  if (end <= at + 1 || last === 0x2d || last === 0x5f) return -1;
  const segments = text.slice(at + 1, end).split('.').length;
  return segments >= 2 && dots >= 1 ? end : -1;
}

function addressAt(text, i) {
  if (startsWithIgnoringCase(text, MAILTO, i) && isLinkStart(text, i)) {
    const end = addressEnd(text, i + MAILTO.length);
    return end === -1 ? null : link(text, MAILTO, i, end);
  }
  // The local part starts where its characters do, as GitHub reads back from
  // the "@": "path/user@example.com" and "foo:bar@example.com" link the
  // address alone. Not inside another address, and not after the one scheme
  // GitHub links whole that this preview does not ("xmpp:someone@example.com").
  const before = code(text, i - 1);
  if (isLocalPartCharacter(before) || before === 0x40) return null;
  if (before === 0x3a && text.startsWith(XMPP, i - XMPP.length) && !isAsciiAlphanumeric(code(text, i - XMPP.length - 1))) return null;
  const end = addressEnd(text, i);
  return end === -1 ? null : link(text, MAILTO, i, end, MAILTO + text.slice(i, end));
}

function linkAt(text, i, hosts) {
  return webLinkAt(text, i, hosts) || addressAt(text, i);
}

// Nothing can be a link without one of these.
const CANDIDATE = /www\.|:\/\/|@/i;

// The links of text in order, or only the first when `first` is set.
function scan(text, first) {
  const links = [];
  const hosts = new Hosts(text);
  let i = 0;
  while (i < text.length) {
    const found = linkAt(text, i, hosts);
    if (found) {
      links.push(found);
      if (first) break;
      i = found.lastIndex;
    } else if (isLocalPartCharacter(code(text, i))) {
      // A failed address start fails for the whole word: skip past it, so
      // that a long word is not scanned again from each of its characters.
      const wordStart = i;
      while (isLocalPartCharacter(code(text, i))) {
        if (i > wordStart && webLinkAt(text, i, hosts)) break;
        i++;
      }
      if (i === wordStart) i++;
    } else {
      i++;
    }
  }
  return links;
}

export const gfmLinkify = {
  // markdown-it asks this of every paragraph and of each of its texts before it
  // asks for the links: the first link answers it.
  test(text) {
    return CANDIDATE.test(text) && scan(text, true).length > 0;
  },

  match(text) {
    if (!CANDIDATE.test(text)) return null;
    const links = scan(text, false);
    return links.length ? links : null;
  },

  // A web address with its scheme at the start of `text` (markdown-it's inline
  // rule finds these while it parses, so that "_" or "*" in them stay theirs).
  matchAtStart(text) {
    const found = webLinkAt(text, 0, new Hosts(text));
    return found && found.schema ? found : null;
  },
};

// The "www." addresses of an inline text, in order, found once per text.
function wwwLinks(state) {
  if (!state.wwwLinks) state.wwwLinks = scan(state.src, false).filter((found) => found.schema === '');
  return state.wwwLinks;
}

// The last of links (in order) that starts before pos, or undefined.
function linkBefore(links, pos) {
  let low = 0;
  let high = links.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (links[middle].index < pos) low = middle + 1;
    else high = middle;
  }
  return links[low - 1];
}

// A "www." address is taken while the text is parsed, as GitHub takes it, so
// that a "~", "_" or "*" in its path ("www.example.com/~alice~bob/") stays
// part of it rather than marking a subscript or emphasis. The parser stops at
// such a character with the address's start in the text read so far; bare
// links found after the parse (markdown-it's linkify rule) are the rest, whose
// text holds no such character. Not inside a link's text, where the address
// is the link's words, nor while a link's label is measured (silent).
function wwwLink(state, silent) {
  if (silent || state.linkLevel > 0 || state.pending.length < 4) return false;
  const pos = state.pos;
  const found = linkBefore(wwwLinks(state), pos);
  if (!found || found.lastIndex <= pos || found.index < pos - state.pending.length || found.lastIndex > state.posMax) return false;
  const href = state.md.normalizeLink(found.url);
  if (!state.md.validateLink(href)) return false;
  state.pending = state.pending.slice(0, found.index - pos);
  const open = state.push('link_open', 'a', 1);
  open.attrs = [['href', href]];
  open.markup = 'linkify';
  open.info = 'auto';
  const words = state.push('text', '', 0);
  words.content = state.md.normalizeLinkText('http://' + found.text).replace(/^http:\/\//, '');
  const close = state.push('link_close', 'a', -1);
  close.markup = 'linkify';
  close.info = 'auto';
  state.pos = found.lastIndex;
  return true;
}

export default function autolinkPlugin(md) {
  md.linkify = gfmLinkify;
  md.inline.ruler.after('text', 'www_link', wwwLink);
}
