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

// The sanitizer needs only htmlparser2's streaming parser, not its DOM, DOM
// utilities and serializer (with a second copy of the entity tables), and no
// CSS parser (see src/shims). Each of these would be evaluated on every preview.
const trimSanitizer = {
  name: 'trim-sanitizer',
  setup(builder) {
    builder.onResolve({ filter: /^htmlparser2$/ }, (args) =>
      args.importer.includes('/node_modules/sanitize-html/')
        ? { path: join(here, 'node_modules', 'htmlparser2', 'dist', 'commonjs', 'Parser.js') }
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

const bundled = await build({
  plugins: [trimSanitizer, lazyPackages],
  metafile: true,
  entryPoints: [join(here, 'src', 'render.js')],
  outfile: join(output, manifest.scripts[0]),
  bundle: true,
  format: 'iife',
  platform: 'browser',
  target: 'es2020',
  minify: true,
  legalComments: 'none',
  charset: 'utf8',
  logLevel: 'warning',
  define: { 'process.env.NODE_ENV': '"production"' },
});

// The licences of every package that went into the bundle (KaTeX's covers its
// fonts too), shipped beside it.
const packages = new Map([['katex', join(here, 'node_modules', 'katex')]]);
for (const input of Object.keys(bundled.metafile.inputs)) {
  // The stand-ins (named "namespace:path") bring no code of a package: the
  // module each requires is an input of its own.
  if (input.startsWith('lazy-package:')) continue;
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
