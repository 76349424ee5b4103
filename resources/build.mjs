// Builds the render resource directory the extension ships:
//
//   node build.mjs OUTPUT_DIR
//
// bundles src/render.js with its npm packages into the one script that
// resources.json lists, joins preview.css with KaTeX's style sheet (its font
// addresses rewritten to the "cid:" attachment names of resources.json), and
// copies the math fonts, resources.json, languages.json and the warm-up note. It
// fails loudly when resources.json and KaTeX disagree on the fonts.
import { mkdirSync, readFileSync, writeFileSync, copyFileSync, existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const output = process.argv[2];
if (!output) {
  console.error('usage: node build.mjs OUTPUT_DIR');
  process.exit(2);
}
const katexDist = join(here, 'node_modules', 'katex', 'dist');

function fail(message) {
  console.error('resources: ' + message);
  process.exit(1);
}

// The packages come from scripts/setup.sh (npm ci against the committed lock).
if (!existsSync(join(here, 'node_modules', 'esbuild')) || !existsSync(katexDist)) {
  fail('npm packages are missing in resources/node_modules: run scripts/setup.sh');
}
const { build } = await import('esbuild');

const manifest = JSON.parse(readFileSync(join(here, 'resources.json'), 'utf8'));
if (!Array.isArray(manifest.scripts) || manifest.scripts.length !== 1) fail('resources.json must list the one bundled script');
const fontNameByFile = new Map();
for (const [name, path] of Object.entries(manifest.fonts)) {
  const file = path.replace(/^fonts\//, '');
  if (!existsSync(join(katexDist, 'fonts', file))) fail(`font ${path} of resources.json is not in KaTeX`);
  fontNameByFile.set(file, name);
}

mkdirSync(join(output, 'fonts'), { recursive: true });

// The sanitizer needs only htmlparser2's streaming parser (with a stack of
// open elements whose cost does not grow with its depth), not its DOM, DOM
// utilities and serializer (with a second copy of the entity tables), and no
// CSS parser (see src/shims). Each of these would be evaluated on every preview.
const trimSanitizer = {
  name: 'trim-sanitizer',
  setup(builder) {
    builder.onResolve({ filter: /^htmlparser2$/ }, (args) =>
      args.importer.includes('/node_modules/sanitize-html/')
        ? { path: join(here, 'src', 'shims', 'htmlparser2.js') }
        : undefined,
    );
    builder.onResolve({ filter: /^postcss$/ }, (args) =>
      args.importer.includes('/node_modules/sanitize-html/') ? { path: join(here, 'src', 'shims', 'postcss.js') } : undefined,
    );
  },
};

// Packages that only some notes need are evaluated at their first use, not
// with the bundle. An import of one (by the importers named) resolves to a
// stand-in that exports the functions those importers call; each requires the
// module the plain import would have bundled (or the part of the package that
// defines them: a require keeps a whole module, unused exports included), and
// esbuild makes that require a wrapper that runs once, on the first call.
const LAZY_PACKAGES = [
  // KaTeX's symbol, function and macro tables are a large share of the
  // start-up, and most notes have no math. src/tex.js keeps its plain import
  // since node's tests load it as a module, where require does not exist.
  { name: 'katex', importer: /\/src\/tex\.js$/, functions: { default: ['renderToString'] } },
  // markdown-it's named character references are unpacked from a compressed
  // table as they are evaluated; only a note with an entity uses them.
  {
    name: 'entities',
    module: 'entities/decode',
    importer: /\/node_modules\/markdown-it\//,
    functions: { decodeHTMLStrict: null },
  },
];

const lazyPackages = {
  name: 'lazy-packages',
  setup(builder) {
    const names = new RegExp('^(' + LAZY_PACKAGES.map((lazy) => lazy.name).join('|') + ')$');
    builder.onResolve({ filter: names }, async (args) => {
      const lazy = LAZY_PACKAGES.find((entry) => entry.name === args.path);
      if (args.pluginData === 'lazy-packages' || !lazy.importer.test(args.importer)) return undefined;
      const real = await builder.resolve(lazy.module || args.path, {
        kind: 'import-statement',
        resolveDir: args.resolveDir,
        pluginData: 'lazy-packages',
      });
      if (real.errors.length > 0) return { errors: real.errors };
      return { path: real.path, namespace: 'lazy-package', pluginData: lazy };
    });
    builder.onLoad({ filter: /.*/, namespace: 'lazy-package' }, (args) => {
      const module = `require(${JSON.stringify(args.path)})`;
      const lines = Object.entries(args.pluginData.functions).map(([name, members]) =>
        members
          ? `export default { ${members.map((member) => `${member}: (...args) => ${module}.${name}.${member}(...args)`).join(', ')} };`
          : `export const ${name} = (...args) => ${module}.${name}(...args);`,
      );
      return { contents: lines.join('\n') + '\n', resolveDir: dirname(args.path) };
    });
  },
};

// The largest of those packages travel inside the bundle as text, compiled at
// their first require: the engine scans a string literal far faster than it
// parses code, and it would parse all of theirs at every start. A require of one
// (from our sources or from a stand-in above) resolves as usual, and the module
// it finds is bundled on its own, as CommonJS, into that text.
const DEFERRED_PACKAGES = ['katex', 'highlight.js', 'markdown-it-emoji', 'js-yaml'];

function packageOf(path) {
  const found = [...(path || '').matchAll(/\/node_modules\/((?:@[^/]+\/)?[^/]+)\//g)].pop();
  return found && found[1];
}

const deferredModules = {
  name: 'deferred-modules',
  setup(builder) {
    builder.onResolve({ filter: /.*/ }, async (args) => {
      if (args.kind !== 'require-call' || args.pluginData === 'deferred-modules') return undefined;
      const real = await builder.resolve(args.path, {
        kind: args.kind,
        importer: args.importer,
        resolveDir: args.resolveDir,
        pluginData: 'deferred-modules',
      });
      const name = packageOf(real.path);
      if (real.errors.length > 0 || !DEFERRED_PACKAGES.includes(name)) return undefined;
      // A package's requires of its own modules stay inside its text.
      if (args.namespace !== 'lazy-package' && packageOf(args.importer) === name) return undefined;
      // Named as CommonJS: esbuild takes a name ending in .mjs for a module of its own.
      return { path: real.path + '.cjs', namespace: 'deferred-module', pluginData: real.path };
    });
    builder.onLoad({ filter: /.*/, namespace: 'deferred-module' }, async (args) => {
      const alone = await build({
        entryPoints: [args.pluginData],
        bundle: true,
        write: false,
        metafile: true,
        format: 'cjs',
        platform: 'browser',
        target: 'es2020',
        minify: true,
        legalComments: 'none',
        charset: 'ascii',
        logLevel: 'warning',
        define: { 'process.env.NODE_ENV': '"production"' },
      });
      for (const input of Object.keys(alone.metafile.inputs)) deferredInputs.add(input);
      const source = JSON.stringify(alone.outputFiles[0].text);
      return { contents: `new Function('module', 'exports', ${source})(module, exports);\n`, loader: 'js' };
    });
  },
};
// What went into the modules built on their own, for the licences below.
const deferredInputs = new Set();

// Mermaid's own grammars, so that a diagram is read as Mermaid reads it: the
// parsers its package generates from them, taken out of its distribution (the
// rest of the package, its database, DOM and drawing, is not wanted), each a
// module of its own ("mermaid-grammar:flowchart") that exports the parser.
const MERMAID_GRAMMARS = { flowchart: 'flowchart/parser/flow.jison' };
const mermaidChunks = join(here, 'node_modules', 'mermaid', 'dist', 'chunks', 'mermaid.core');

function mermaidGrammar(name) {
  const grammar = MERMAID_GRAMMARS[name];
  if (!grammar) fail(`no Mermaid grammar ${name}`);
  for (const file of readdirSync(mermaidChunks).filter((entry) => entry.endsWith('.mjs'))) {
    const text = readFileSync(join(mermaidChunks, file), 'utf8');
    const at = text.indexOf('// src/diagrams/' + grammar + '\n');
    if (at === -1) continue;
    const start = text.indexOf('var parser = (function() {', at);
    const end = text.indexOf('\n})();\nparser.parser = parser;', start);
    if (start === -1 || end === -1) fail(`Mermaid's ${grammar} is not where it was expected in ${file}`);
    // The generated parser names its functions with the bundler's helper.
    return 'const __name = (target) => target;\n' + text.slice(start, end) + '\n})();\nexport default parser;\n';
  }
  return fail(`Mermaid's ${grammar} was not found: run scripts/setup.sh`);
}

const mermaidGrammars = {
  name: 'mermaid-grammars',
  setup(builder) {
    builder.onResolve({ filter: /^mermaid-grammar:/ }, (args) => ({ path: args.path.slice('mermaid-grammar:'.length), namespace: 'mermaid-grammar' }));
    builder.onLoad({ filter: /.*/, namespace: 'mermaid-grammar' }, (args) => ({ contents: mermaidGrammar(args.path), loader: 'js' }));
  },
};

// How each script the extension evaluates is bundled.
const scriptOptions = {
  metafile: true,
  bundle: true,
  format: 'iife',
  platform: 'browser',
  target: 'es2020',
  minify: true,
  legalComments: 'none',
  // ASCII only: the engine keeps such a script in its compact 8-bit form.
  charset: 'ascii',
  logLevel: 'warning',
  define: { 'process.env.NODE_ENV': '"production"' },
};

const bundled = await build({
  ...scriptOptions,
  plugins: [trimSanitizer, lazyPackages, deferredModules],
  entryPoints: [join(here, 'src', 'render.js')],
  outfile: join(output, manifest.scripts[0]),
});

// The diagram library: a script of its own, named by resources.json, that the
// extension evaluates in a context of its own, kept between renders.
if (typeof manifest.diagrams !== 'string') fail('resources.json must name the diagram script');
const diagrams = await build({
  ...scriptOptions,
  plugins: [mermaidGrammars],
  entryPoints: [join(here, 'src', 'diagram-library.js')],
  outfile: join(output, manifest.diagrams),
});
for (const input of Object.keys(diagrams.metafile.inputs)) deferredInputs.add(input);

// esbuild leaves a few characters of regular expressions as they are; written as
// escapes they mean the same, and the whole script stays ASCII.
for (const name of [manifest.scripts[0], manifest.diagrams]) {
  const script = join(output, name);
  writeFileSync(
    script,
    readFileSync(script, 'utf8').replace(/[^\0-\x7f]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')),
  );
}

// The licences of every package that went into the bundle (KaTeX's covers its
// fonts too), shipped beside it.
const packages = new Map([['katex', join(here, 'node_modules', 'katex')], ['mermaid', join(here, 'node_modules', 'mermaid')]]);
for (const input of [...Object.keys(bundled.metafile.inputs), ...deferredInputs]) {
  // The stand-ins (named "namespace:path") bring no code of a package: the
  // module each requires is an input of its own.
  if (/^(lazy-package|deferred-module):/.test(input)) continue;
  const match = /^(.*node_modules\/((?:@[^/]+\/)?[^/]+))\//.exec(input);
  if (match) packages.set(match[1], join(here, match[1]));
}
const notices = [...new Set(packages.values())].sort().map((root) => {
  const name = root.slice(root.lastIndexOf('node_modules/') + 'node_modules/'.length);
  const meta = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
  const file = readdirSync(root).find((entry) => /^licen[cs]e/i.test(entry));
  const text = file ? readFileSync(join(root, file), 'utf8').trim() : `License: ${meta.license}`;
  return `${name} ${meta.version}\n${'-'.repeat(name.length + meta.version.length + 1)}\n${text}\n`;
});
writeFileSync(join(output, 'THIRD-PARTY-NOTICES.txt'), notices.join('\n'));

// KaTeX lists woff2, woff and ttf per face; only the woff2 files travel with the
// page, under their attachment names.
const katexCss = readFileSync(join(katexDist, 'katex.min.css'), 'utf8').replace(
  /src:url\(fonts\/([\w-]+)\.woff2\) format\("woff2"\)(?:,url\(fonts\/[\w.-]+\) format\("[\w]+"\))*/g,
  (whole, face) => {
    const name = fontNameByFile.get(face + '.woff2');
    if (!name) fail(`KaTeX face ${face} has no entry in resources.json`);
    return `src:url("cid:${name}") format("woff2")`;
  },
);
if (/url\(fonts\//.test(katexCss)) fail('KaTeX style sheet refers to a font that was not rewritten');

const ownCss = readFileSync(join(here, 'preview.css'), 'utf8');
writeFileSync(join(output, 'preview.css'), ownCss + '\n/* Math */\n' + katexCss + '\n');

for (const [name, path] of Object.entries(manifest.fonts)) {
  copyFileSync(join(katexDist, 'fonts', path.replace(/^fonts\//, '')), join(output, path));
}
for (const file of ['resources.json', 'languages.json']) {
  JSON.parse(readFileSync(join(here, file), 'utf8'));
  copyFileSync(join(here, file), join(output, file));
}
// The note the extension renders in a context it prepares ahead of a request.
copyFileSync(join(here, 'warm-up.md'), join(output, 'warm-up.md'));
