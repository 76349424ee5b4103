// Mermaid diagrams drawn while the note renders, so that the page, which runs no
// script, shows a static picture. The Markdown renderer leaves a marker for each
// ```mermaid fence (like math, see tex.js) and the markers are replaced after
// sanitizing: by an <img> of the drawn SVG, which travels as an attachment of the
// reply, with the source folded under it; or, for a kind the library does not
// draw, a source it refuses or one too large, by the labelled source and one line
// saying why.
//
// The host lends four functions on the global quickLookPictures:
//   draw(source, options, maximumParts, milliseconds) -> the drawing library's
//                    answer as JSON text (see diagram-library.js), or
//                    {"stopped": true} when it took longer than milliseconds,
//                    either with "waited": the milliseconds spent starting
//                    the library's process, which are not the diagram's;
//                    the library runs in a process of its own that is kept,
//                    since its layout engine is slow to start, and is ended
//                    when a drawing outlasts its budget or the note's cancel
//   cached(key) -> the SVG kept for key by an earlier render, or undefined
//   keep(key, svg)   keeps an SVG for later renders (a bounded cache of the
//                    process: a live re-render of an unchanged diagram draws
//                    nothing); a source refused for its size is kept too, as
//                    REFUSED, so that it is not drawn again either
//   attach(svg) -> the attachment name of the SVG in this reply, or undefined
// Only text crosses: no object of one note's context reaches another's.
import { limits } from './limits.js';
import { escapeText, messageText } from './messages.js';
import { checkSvg } from './svg-check.js';

const OPEN = '\uE004';
const CLOSE = '\uE005';
// Any marker-shaped text; only those carrying this render's nonce are diagrams.
const MARKER = /\uE004([0-9a-z]+):(\d+)\uE005/g;

// The first line of a source names its kind; these the library draws.
const DRAWN = new Set(['graph', 'flowchart', 'sequenceDiagram', 'classDiagram', 'stateDiagram', 'stateDiagram-v2', 'erDiagram', 'xychart-beta']);
// The page's palette (preview.css) and its sans-serif family: an image cannot use
// the page's fonts or style sheet, so the picture carries both schemes itself.
const LIGHT = { bg: '#ffffff', fg: '#1f2328', line: '#818b98', accent: '#0969da', muted: '#59636e', surface: '#f6f8fa', border: '#d1d9e0' };
const DARK = { bg: '#1e1f22', fg: '#e6edf3', line: '#8b949e', accent: '#4493f8', muted: '#9198a1', surface: '#2b2d31', border: '#3d444d' };
const FONT = 'system-ui, -apple-system, "Segoe UI", "Noto Sans", "Helvetica Neue", Arial, sans-serif';
// Changes whenever the drawing options do, so that a kept picture of other
// options is never served.
const DRAW_OPTIONS = Object.assign({ transparent: true, font: 'sans-serif' }, LIGHT);
const OPTIONS_KEY = 'v1;' + JSON.stringify(DRAW_OPTIONS) + JSON.stringify(DARK) + FONT;
const DRAW_SETTINGS = JSON.stringify({ options: DRAW_OPTIONS, maximumEdges: limits.diagramEdges });

// Kinds the library lays out as graphs, whose cost grows fast with their edges.
const GRAPHS = new Set(['graph', 'flowchart', 'classDiagram', 'stateDiagram', 'stateDiagram-v2', 'erDiagram']);

// What the cache keeps for a source whose picture is too large: no picture can
// begin so.
const REFUSED = 'refused';

// A chart statement's list of values or labels, as the library reads it: the
// text between the first "[" and the first "]" after it.
function listLength(line) {
  const open = line.indexOf('[');
  const close = open === -1 ? -1 : line.indexOf(']', open);
  if (close === -1) return 0;
  let commas = 0;
  for (let i = open + 1; i < close; i++) if (line.charCodeAt(i) === 44) commas++;
  return commas + 1;
}

// Whether a chart draws more than its limits allow: each series and each value
// becomes elements of its own, and the labels of the x axis too.
function chartTooLarge(lines) {
  let series = 0;
  let values = 0;
  let labels = 0;
  for (const line of lines) {
    const word = /^[\w-]+/.exec(line);
    if (!word) continue;
    if (word[0] === 'bar' || word[0] === 'line') {
      series++;
      values += listLength(line);
    } else if (word[0] === 'x-axis') {
      labels += listLength(line);
    }
  }
  return series > limits.diagramSeries || values > limits.diagramValues || labels > limits.diagramLabels;
}

// A statement that joins two things: its arrow or relation is two marks in a row.
function joins(line) {
  return line.includes('--') || line.includes('==') || line.includes('..') || line.includes('-.');
}

// A line's statements: Mermaid separates them with ";" too ("graph TD; A-->B"),
// which the library does not, outside quotes and brackets.
function statements(line) {
  const parts = [];
  let depth = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c === '[' || c === '(' || c === '{') depth++;
    else if ((c === ']' || c === ')' || c === '}') && depth > 0) depth--;
    else if (c === ';' && depth === 0 && !/#\w+$/.test(line.slice(Math.max(start, i - 12), i))) {
      parts.push(line.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(line.slice(start));
  return parts;
}

// Front matter ("---", its title and settings, "---") may stand before the
// kind's keyword, as Mermaid allows; nothing of it is drawn. Only on the
// first line: after a blank line Mermaid reads "---" as a statement it refuses.
function withoutFrontMatter(source) {
  const front = /^[ \t]*---[ \t]*\n[\s\S]*?\n[ \t]*---[ \t]*(?:\n|$)/.exec(source);
  return front ? source.slice(front[0].length) : source;
}

// Comments and directives ("%%{init: …}%%", which may name addresses) are not
// passed to the library.
function meaningfulLines(source) {
  return withoutFrontMatter(source)
    .split('\n')
    .flatMap((line) => (line.trim().startsWith('%%') ? [] : statements(line)))
    .map((line) => line.trim())
    .filter((line) => line);
}

function utf8Length(text) {
  let length = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    length += c < 0x80 ? 1 : c < 0x800 ? 2 : c >= 0xd800 && c <= 0xdbff ? (i++, 4) : 3;
  }
  return length;
}

class NotDrawn extends Error {
  constructor(key, detail) {
    super(key);
    this.key = key;
    this.detail = detail;
  }
}

// The picture's own size, from its root element.
function svgSize(svg) {
  const root = /^<svg\b[^>]*>/.exec(svg);
  const width = root && /\swidth="([\d.]+)"/.exec(root[0]);
  const height = root && /\sheight="([\d.]+)"/.exec(root[0]);
  return width && height ? { width: Number(width[1]), height: Number(height[1]) } : null;
}

function cssColours(colours, important) {
  const suffix = important ? ' !important' : '';
  return Object.entries(colours).map(([name, value]) => `--${name}: ${value}${suffix};`).join(' ');
}

// The root element's colours, which every colour of the picture derives from.
function rootColours(colours) {
  return 'style="' + Object.entries(colours).map(([name, value]) => `--${name}:${value}`).join(';') + '"';
}
const LIGHT_ROOT = rootColours(LIGHT);
const DARK_ROOT = rootColours(DARK);

// The library's faintest text, an entity's "(no attributes)", all but vanishes
// on a box of the dark scheme: it takes the muted colour of the page instead.
const PLACEHOLDER_TEXT = '  text[font-style="italic"][fill="var(--_text-faint)"] { fill: var(--muted); }\n';

// The page's font in the picture's own style sheet, and its colours on its root;
// the library's web-font imports go. A picture shown where the reader's scheme
// reaches it (as an image alone) follows it by its @media block; the page shows
// the dark variant (darkVariant) for a dark scheme itself, since not every
// engine lets an image know the page's scheme.
function themed(svg) {
  const style = '<style>\n  text { font-family: ' + FONT + '; }\n' + PLACEHOLDER_TEXT +
    '  @media (prefers-color-scheme: dark) { svg { ' + cssColours(DARK, true) + ' } }\n</style>';
  const lines = svg.split('\n').filter((line) => {
    const trimmed = line.trim();
    return !trimmed.startsWith('@import url(') && !trimmed.startsWith('text { font-family:');
  });
  return lines
    .join('\n')
    .replace(/^<svg\b[^>]*>/, (root) => root.replace(/\sstyle="[^"]*"/, '').replace(/>$/, ' ' + LIGHT_ROOT + '>'))
    .replace('</style>', '</style>\n' + style);
}

// The same picture in the dark palette: only the root's colours change.
function darkVariant(svg) {
  return svg.replace(LIGHT_ROOT, DARK_ROOT);
}

export class DiagramRenderer {
  // host: the global quickLookPictures, or undefined where none is lent.
  constructor(messages, host, clock = () => Date.now()) {
    this.messages = messages;
    this.host = host;
    this.clock = clock;
    this.sources = [];
    this.spent = 0;
    this.drawn = 0;
    this.nonce = Math.random().toString(36).slice(2, 10) + Math.random().toString(36).slice(2, 10);
  }

  placeholder(source) {
    this.sources.push(source);
    return OPEN + this.nonce + ':' + (this.sources.length - 1) + CLOSE;
  }

  substitute(html, more) {
    if (this.sources.length === 0) return html;
    let stopped = false;
    return html.replace(MARKER, (whole, nonce, index) => {
      if (nonce !== this.nonce) return whole;
      if (stopped || !more()) {
        stopped = true;
        return '';
      }
      const source = this.sources[Number(index)];
      return source === undefined ? '' : this.figure(source);
    });
  }

  figure(source) {
    try {
      const svg = this.picture(source);
      const name = this.host.attach(svg);
      const dark = this.host.attach(darkVariant(svg));
      if (typeof name !== 'string' || typeof dark !== 'string') throw new NotDrawn('diagramTooLarge');
      const size = svgSize(svg);
      const dimensions = size ? ` width="${Math.ceil(size.width)}" height="${Math.ceil(size.height)}"` : '';
      return '<figure class="diagram"><picture><source srcset="cid:' + escapeText(dark) + '" media="(prefers-color-scheme: dark)">' +
        '<img src="cid:' + escapeText(name) + '" alt="' + escapeText(source.trim()) + '"' + dimensions + '></picture>' +
        '<details class="diagram-fold"><summary>' + messageText(this.messages, 'diagramSourceFold') + '</summary>' +
        this.code(source) + '</details></figure>\n';
    } catch (error) {
      if (!(error instanceof NotDrawn)) throw error;
      const reason = messageText(this.messages, error.key) + (error.detail ? ' ' + escapeText(error.detail) : '');
      return '<figure class="diagram-source"><figcaption>' + messageText(this.messages, 'diagramSource') + '</figcaption>' +
        this.code(source) + '<p class="diagram-note">' + reason + '</p></figure>\n';
    }
  }

  code(source) {
    return '<pre><code class="language-mermaid">' + escapeText(source) + '</code></pre>';
  }

  // The checked SVG of a source: kept from an earlier render, or drawn now.
  picture(source) {
    const lines = meaningfulLines(source);
    const kind = lines.length ? lines[0].split(/[\s;]/)[0] : '';
    if (kind === '---') throw new NotDrawn('diagramFailed', 'Front matter ("---") must open the diagram; after a blank line Mermaid refuses it.');
    if (!DRAWN.has(kind)) throw new NotDrawn('diagramNotDrawn');
    if (!this.host || typeof this.host.draw !== 'function') throw new NotDrawn('diagramNotDrawn');
    if (utf8Length(source) > limits.diagramSource || lines.length > limits.diagramParts) throw new NotDrawn('diagramTooLarge');
    if (GRAPHS.has(kind) && lines.filter(joins).length > limits.diagramEdges) throw new NotDrawn('diagramTooLarge');
    if (kind === 'xychart-beta' && chartTooLarge(lines)) throw new NotDrawn('diagramTooLarge');

    const text = lines.join('\n');
    const key = OPTIONS_KEY + '\n' + text;
    const kept = this.host.cached(key);
    if (kept === REFUSED) throw new NotDrawn('diagramTooLarge');
    if (typeof kept === 'string') return kept;

    if (this.drawn >= limits.diagrams || this.spent >= limits.diagramMilliseconds) throw new NotDrawn('diagramTooLarge');
    this.drawn++;
    const started = this.clock();
    this.waited = 0;
    try {
      return this.drawNew(text, key, limits.diagramMilliseconds - this.spent);
    } finally {
      this.spent += Math.max(0, this.clock() - started - this.waited);
    }
  }

  // Remembers that a source's picture is too large (or too slow to draw with
  // the whole budget), so that a live re-render of the unchanged source does
  // not draw it again.
  refuse(key) {
    this.host.keep(key, REFUSED);
    return new NotDrawn('diagramTooLarge');
  }

  // Draws, checks and keeps a picture the process does not have, in what is
  // left of the note's drawing budget; the whole of it counts for that budget
  // (a large picture's check costs about as much as its layout).
  drawNew(text, key, milliseconds) {
    let answer;
    try {
      answer = JSON.parse(this.host.draw(text, DRAW_SETTINGS, limits.diagramParts, milliseconds));
    } catch {
      throw new NotDrawn('diagramNotDrawn');
    }
    this.waited = Math.max(0, Number(answer.waited) || 0);
    if (answer.stopped) {
      if (milliseconds >= limits.diagramMilliseconds) throw this.refuse(key);
      throw new NotDrawn('diagramTooLarge');
    }
    if (answer.tooLarge) throw this.refuse(key);
    if (typeof answer.svg !== 'string') {
      const message = String(answer.error || '');
      throw new NotDrawn('diagramFailed', message.length > 200 ? message.slice(0, 200) + '…' : message);
    }
    const svg = answer.svg;
    const size = svgSize(svg);
    if (!size || size.width > limits.diagramPixels || size.height > limits.diagramPixels ||
        size.width * size.height > limits.diagramArea || utf8Length(svg) > limits.diagramBytes) {
      throw this.refuse(key);
    }
    let checked;
    try {
      checked = checkSvg(themed(svg));
    } catch {
      throw new NotDrawn('diagramFailed');
    }
    if (utf8Length(checked) > limits.diagramBytes) throw this.refuse(key);
    this.host.keep(key, checked);
    return checked;
  }
}
