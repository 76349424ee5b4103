// The built resource directory as the extension reads it: the manifest, the
// files it names, the style sheet's font addresses and the message tables.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { resourceDirectory, render } = require('./harness.js');

const dir = resourceDirectory();
const read = (name) => fs.readFileSync(path.join(dir, name), 'utf8');

// Keys the extension's own code asks for, and the ones the scripts ask for.
// "gone" is the host's: a note deleted or moved while its window shows it.
const CODE_KEYS = ['timeout', 'file', 'gone', 'limit', 'encoding', 'failed'];
const SCRIPT_KEYS = ['warningImages', 'warningMath', 'warningImagesMath', 'diagramSource', 'diagramSourceFold', 'diagramNotDrawn', 'diagramTooLarge', 'diagramFailed'];
const LANGUAGES = ['en', 'de', 'fr', 'es', 'ja', 'zh-Hans', 'pt', 'it', 'ko', 'ru'];

test('resources.json lists scripts and fonts that exist', () => {
  const manifest = JSON.parse(read('resources.json'));
  assert.ok(Array.isArray(manifest.scripts) && manifest.scripts.length > 0);
  for (const script of manifest.scripts) {
    assert.equal(typeof script, 'string');
    assert.ok(fs.statSync(path.join(dir, script)).isFile(), script);
  }
  assert.equal(typeof manifest.fonts, 'object');
  assert.ok(Object.keys(manifest.fonts).length > 0);
  for (const [name, file] of Object.entries(manifest.fonts)) {
    assert.equal(typeof file, 'string');
    const bytes = fs.readFileSync(path.join(dir, file));
    assert.equal(bytes.subarray(0, 4).toString('latin1'), 'wOF2', `${name} is not woff2`);
  }
});

test('preview.css reaches the math fonts only through their attachment names', () => {
  const css = read('preview.css');
  const fonts = JSON.parse(read('resources.json')).fonts;
  const addresses = [...css.matchAll(/url\(\s*["']?([^"')]*)["']?\s*\)/g)].map((m) => m[1]);
  assert.ok(addresses.length > 0);
  for (const address of addresses) {
    assert.match(address, /^cid:/, address);
    assert.ok(Object.prototype.hasOwnProperty.call(fonts, address.slice(4)), `${address} is no math font`);
  }
  for (const name of Object.keys(fonts)) assert.ok(addresses.includes('cid:' + name), `${name} is never used`);
});

test('preview.css honours the font custom properties', () => {
  const css = read('preview.css');
  for (const property of [
    '--markdown-global-font-family', '--markdown-global-font-weight',
    '--markdown-editor-font-family', '--markdown-editor-font-weight',
    '--markdown-code-font-family', '--markdown-code-font-weight',
  ]) {
    assert.ok(css.includes(`var(${property})`), `${property} is never used`);
  }
  for (const fallback of ['--qv-font-family', '--qv-font-family-code', '--qv-font-family-marlune', '--qv-font-family-emoji-reset']) {
    assert.match(css, new RegExp(`${fallback}\\s*:`), `${fallback} has no default`);
  }
  assert.match(css, /prefers-color-scheme:\s*dark/);
  assert.match(css, /@media print/);
});

test('languages.json offers every message in every language', () => {
  const languages = JSON.parse(read('languages.json'));
  assert.deepEqual(Object.keys(languages).sort(), [...LANGUAGES].sort());
  for (const [language, table] of Object.entries(languages)) {
    for (const key of [...CODE_KEYS, ...SCRIPT_KEYS]) {
      assert.equal(typeof table[key], 'string', `${language} lacks ${key}`);
      assert.ok(table[key].trim(), `${language} ${key} is empty`);
    }
    for (const value of Object.values(table)) assert.equal(typeof value, 'string');
  }
});

test('each language gives its own warning sentence', () => {
  const languages = JSON.parse(read('languages.json'));
  const sentences = new Set();
  for (const table of Object.values(languages)) {
    const result = render('![a](gone.png)', { messages: table });
    assert.ok(result.warning.length > 0);
    sentences.add(result.warning);
  }
  assert.equal(sentences.size, Object.keys(languages).length);
});

test('the licences of the bundled packages ship beside the bundle', () => {
  const notices = read('THIRD-PARTY-NOTICES.txt');
  for (const name of ['katex', 'markdown-it', 'highlight.js', 'sanitize-html']) {
    assert.match(notices, new RegExp(`^${name.replace('.', '\\.')} \\d+\\.\\d+\\.\\d+$`, 'm'), name);
  }
});
