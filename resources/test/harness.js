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

// Renders text in a fresh context. images maps a reference to its attachment
// name (anything else is refused); the calls are recorded in `references`.
function render(text, { images = {}, messages = {}, more = () => true } = {}) {
  const sandbox = context();
  const references = [];
  const image = (reference) => {
    references.push(String(reference));
    return Object.prototype.hasOwnProperty.call(images, reference) ? images[reference] : undefined;
  };
  const started = Date.now();
  const result = sandbox.quickLookRender(text, messages, image, more);
  // Copy out of the context so that deepEqual and friends see plain values.
  return {
    html: result.html,
    warning: result.warning,
    error: result.error,
    references,
    elapsed: Date.now() - started,
    result,
  };
}

module.exports = { PRELUDE, context, render, resourceDirectory };
