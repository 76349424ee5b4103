// The render scripts' regular expressions, checked where they are written. The
// host's script engine checks its time limit at loops and calls but never inside
// a match, so one pattern that backtracks over a long line holds the renderer
// past every cancel. eslint-plugin-regexp judges each literal of src/ (see
// eslint.config.mjs, which also forbids patterns built at run time), and
// recheck's own analysis, run in plain JavaScript, judges them again.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const sources = path.join(root, 'src');

async function lint(files) {
  const { ESLint } = await import('eslint');
  const eslint = new ESLint({ cwd: root });
  return eslint.lintFiles(files);
}

async function lintText(text) {
  const { ESLint } = await import('eslint');
  const eslint = new ESLint({ cwd: root });
  const [result] = await eslint.lintText(text, { filePath: path.join(sources, 'lint-fixture.js') });
  return result.messages.map((message) => message.ruleId);
}

test('the render scripts pass the regex lint', async () => {
  const results = await lint(['src']);
  assert.ok(results.length >= 10, `linted only ${results.length} files`);
  const problems = results.flatMap((result) =>
    result.messages.map((m) => `${path.relative(root, result.filePath)}:${m.line}:${m.column} ${m.ruleId}: ${m.message}`),
  );
  assert.deepEqual(problems, []);
});

// The shapes that held the renderer for seconds to minutes, as they were
// written before: the lint must keep refusing each of them.
const refused = [
  { name: 'two runs of blanks around an optional semicolon', text: 'export const a = /^\\s*text-align\\s*:\\s*(left|right)\\s*;?\\s*$/i;', rule: 'regexp/no-super-linear-backtracking' },
  { name: 'blanks before an open title', text: 'export const a = /^\\[!(\\w+)\\](?:[ \\t]+(.*))?$/;', rule: 'regexp/no-super-linear-backtracking' },
  { name: 'blanks twice at the start of a line', text: 'export const a = /^\\s*(#.*|\\s+\\S.*)?$/;', rule: 'regexp/no-super-linear-backtracking' },
  { name: 'a pattern built at run time', text: 'export const a = (n) => new RegExp("^(?:> *){" + n + "}", "m");', rule: 'no-restricted-syntax' },
  { name: 'a pattern called without new', text: 'export const a = (s) => RegExp(s);', rule: 'no-restricted-syntax' },
];

for (const c of refused) {
  test(`the lint refuses ${c.name}`, async () => {
    assert.ok((await lintText(c.text)).includes(c.rule), `${c.rule} did not flag ${c.text}`);
  });
}

// Every regex literal of src/, found by the parser eslint uses.
function regexLiterals() {
  const espree = require('espree');
  const found = [];
  for (const name of fs.readdirSync(sources).filter((n) => n.endsWith('.js'))) {
    const text = fs.readFileSync(path.join(sources, name), 'utf8');
    const ast = espree.parse(text, { ecmaVersion: 2024, sourceType: 'module', loc: true });
    const visit = (node) => {
      if (!node || typeof node.type !== 'string') return;
      if (node.type === 'Literal' && node.regex) found.push({ where: `${name}:${node.loc.start.line}`, ...node.regex });
      for (const key of Object.keys(node)) {
        const value = node[key];
        if (key === 'parent' || !value || typeof value !== 'object') continue;
        if (Array.isArray(value)) value.forEach(visit);
        else visit(value);
      }
    };
    visit(ast);
  }
  return found;
}

test('recheck finds no regex literal of the render scripts vulnerable', async () => {
  const { check } = await import('recheck');
  const literals = regexLiterals();
  assert.ok(literals.length >= 20, `found only ${literals.length} literals`);
  const vulnerable = [];
  for (const literal of literals) {
    // The pure backend runs in this process: no native binary, no Java.
    const verdict = await check(literal.pattern, literal.flags, { backend: 'pure', timeout: 10000 });
    if (verdict.status === 'vulnerable') vulnerable.push(`${literal.where} /${literal.pattern}/${literal.flags}: ${verdict.complexity.summary}`);
  }
  assert.deepEqual(vulnerable, []);
});

test('recheck refuses a pattern that backtracks', async () => {
  const { check } = await import('recheck');
  const verdict = await check('^\\s*text-align\\s*:\\s*(left|right)\\s*;?\\s*$', 'i', { backend: 'pure', timeout: 10000 });
  assert.equal(verdict.status, 'vulnerable');
});
