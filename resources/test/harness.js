// Loads the bundled render script the way the extension does: a fresh global
// scope per render, the host's bootstrap prelude, then the listed scripts, with
// nothing of Node (no require, no process) visible to them.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const PRELUDE = [
  'var window = globalThis;',
  'var console = {log() {}, warn() {}, error() {}};',
  'var performance = {now: () => Date.now()};',
  'var setTimeout = () => 0;',
  'var clearTimeout = () => {};',
  'class TextEncoder {',
  '    encode(value) { return Uint8Array.from(unescape(encodeURIComponent(value)), c => c.charCodeAt(0)); }',
  '}',
  'class TextDecoder {',
  '    decode(bytes) { return decodeURIComponent(escape(Array.from(bytes, c => String.fromCharCode(c)).join(""))); }',
  '}',
].join('\n');

// The built resource directory: ZARNOK_PREVIEW_RESOURCES when ctest runs us,
// else a build of our own (node build.mjs DIR) named by the caller.
function resourceDirectory() {
  const dir = process.env.ZARNOK_PREVIEW_RESOURCES;
  if (!dir) throw new Error('set ZARNOK_PREVIEW_RESOURCES to the built Preview directory');
  return dir;
}

// Passed as images, accepts every reference under its own text as the name.
const ACCEPT_ALL = Object.freeze({});

let cachedScripts;
function scripts() {
  if (!cachedScripts) {
    const dir = resourceDirectory();
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'resources.json'), 'utf8'));
    cachedScripts = manifest.scripts.map((name) => {
      const file = path.join(dir, name);
      return new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file });
    });
  }
  return cachedScripts;
}

// A fresh context holding the prelude and every listed script.
function context() {
  const sandbox = vm.createContext({});
  vm.runInContext(PRELUDE, sandbox);
  for (const script of scripts()) script.runInContext(sandbox);
  return sandbox;
}

// Evaluating the bundle costs about a tenth of a second, so the tests of one
// file share a context unless they ask for a fresh one; the render function
// keeps nothing between calls (render.test.js checks that).
let shared;

// Renders text. images maps a reference to its attachment name (anything else is
// refused; ACCEPT_ALL accepts every reference under its own text); the calls
// are recorded in `references`.
function render(text, { images = {}, messages = {}, more = () => true, fresh = false, pictures = new PictureHost() } = {}) {
  const sandbox = fresh ? context() : shared || (shared = context());
  sandbox.quickLookPictures = pictures.lend(sandbox);
  const references = [];
  const image = (reference) => {
    if (images === ACCEPT_ALL) { references.push(String(reference)); return String(reference); }
    references.push(String(reference));
    return Object.prototype.hasOwnProperty.call(images, reference) ? images[reference] : undefined;
  };
  const started = Date.now();
  const cpuStarted = process.cpuUsage();
  const result = sandbox.quickLookRender(text, messages, image, more);
  const cpu = process.cpuUsage(cpuStarted);
  // Copy out of the context so that deepEqual and friends see plain values.
  return {
    html: result.html,
    warning: result.warning,
    error: result.error,
    pictures: pictures.attached,
    references,
    elapsed: Date.now() - started,
    // Processor time, which a busy machine does not inflate the way it does
    // the wall clock.
    cpuMs: Math.round((cpu.user + cpu.system) / 1000),
    result,
  };
}

// The drawing library in a context of its own, made once and kept, as the
// extension keeps it between renders.
let drawingContext;
function drawingLibrary() {
  if (!drawingContext) {
    const dir = resourceDirectory();
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'resources.json'), 'utf8'));
    drawingContext = vm.createContext({});
    vm.runInContext(PRELUDE, drawingContext);
    vm.runInContext(fs.readFileSync(path.join(dir, manifest.diagrams), 'utf8'), drawingContext);
  }
  return drawingContext.quickLookDiagrams;
}

// What the extension lends a render for diagrams: drawing in the library's own
// context, a cache of drawn pictures that outlives the render (pass the same host
// to several renders to share it), and the attachments of this render.
class PictureHost {
  constructor() {
    this.kept = new Map();
    this.drawings = 0;
    this.attached = [];
  }

  lend() {
    this.attached = [];
    return {
      draw: (source, options, parts) => {
        this.drawings++;
        return drawingLibrary().draw(String(source), String(options), Number(parts));
      },
      cached: (key) => this.kept.get(String(key)),
      keep: (key, svg) => {
        this.kept.set(String(key), String(svg));
      },
      attach: (svg) => {
        this.attached.push(String(svg));
        return 'diagram-' + this.attached.length;
      },
    };
  }
}

// Every block of text carries dir="auto" (render.test.js checks where); tables
// of other features compare without it.
function withoutDirections(html) {
  return html.replaceAll(' dir="auto"', '');
}

module.exports = { PRELUDE, ACCEPT_ALL, PictureHost, context, render, resourceDirectory, withoutDirections };
