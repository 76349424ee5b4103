// The comparison peer of serve_bench.py: a long-lived node process that renders
// notes with the same markdown-it, math syntax, KaTeX and highlight.js as the
// bundled render script, speaking the extension's serve protocol: one JSON request
// a line, {"id", "file", "output"}, answered {"id", "status": "reply"} once the
// HTML is written to output. Usage: node serve_peer.mjs RESOURCES_DIR MATH_PLUGIN,
// where MATH_PLUGIN is a copy of resources/src/math.js named .mjs.
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

const [resources, mathPluginPath] = process.argv.slice(2);
const require = createRequire(join(resources, 'package.json'));
const MarkdownIt = require('markdown-it');
const katex = require('katex');
const hljs = require('highlight.js/lib/common');
const { default: mathPlugin } = await import(pathToFileURL(mathPluginPath).href);

const highlight = (code, language) => {
  if (!language || !hljs.getLanguage(language)) return '';
  try {
    return hljs.highlight(code, { language, ignoreIllegals: true }).value;
  } catch {
    return '';
  }
};

function render(text) {
  const md = new MarkdownIt({ html: true, linkify: true, highlight });
  md.use(mathPlugin);
  const tex = (content, displayMode) => katex.renderToString(content, { displayMode, throwOnError: false });
  md.renderer.rules.math_inline = (tokens, i) => tex(tokens[i].content, false);
  md.renderer.rules.math_display = (tokens, i) => tex(tokens[i].content, true);
  md.renderer.rules.math_block = (tokens, i) => tex(tokens[i].content, true) + '\n';
  return md.render(text);
}

for await (const line of createInterface({ input: process.stdin })) {
  if (!line.trim()) continue;
  const request = JSON.parse(line);
  let status = 'reply';
  try {
    writeFileSync(request.output, render(readFileSync(request.file, 'utf8')));
  } catch {
    status = 'failed';
  }
  process.stdout.write(JSON.stringify({ id: request.id, status }) + '\n');
}
