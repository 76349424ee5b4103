// The comparison peer of preview_bench.sh: node renders a note with the same
// markdown-it, math syntax and KaTeX as the bundled render script, and prints the
// HTML. Usage: node preview_peer.mjs RESOURCES_DIR MATH_PLUGIN NOTE, where
// MATH_PLUGIN is a copy of resources/src/math.js named .mjs (so that node loads it
// as a module at once instead of trying CommonJS first).
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [resources, mathPluginPath, note] = process.argv.slice(2);
const require = createRequire(join(resources, 'package.json'));
const MarkdownIt = require('markdown-it');
const katex = require('katex');
const { default: mathPlugin } = await import(pathToFileURL(mathPluginPath).href);

const md = new MarkdownIt({ html: true, linkify: true, typographer: true });
md.use(mathPlugin);
const tex = (content, displayMode) => katex.renderToString(content, { displayMode, throwOnError: false });
md.renderer.rules.math_inline = (tokens, i) => tex(tokens[i].content, false);
md.renderer.rules.math_block = (tokens, i) => tex(tokens[i].content, true) + '\n';

process.stdout.write(md.render(readFileSync(note, 'utf8')));
