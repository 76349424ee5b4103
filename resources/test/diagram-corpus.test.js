// Real Mermaid diagrams from public repositories (tests/diagram-corpus, each
// with its repository, path and commit in sources.json), each drawn as a note
// would draw it and compared with Mermaid's own parse of it: the nodes with
// their text, and the links with their ends and labels. A diagram Mermaid
// accepts is drawn right or refused with a line saying why, never drawn as
// something else; one Mermaid refuses is never drawn.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { render, PictureHost } = require('./harness.js');
const { drawnStructure, mermaidStructure, differences } = require('./diagram-structure.js');

const corpus = path.join(__dirname, '..', '..', 'tests', 'diagram-corpus');
const sources = JSON.parse(fs.readFileSync(path.join(corpus, 'sources.json'), 'utf8'));
const DRAWN = new Set(['flowchart', 'sequence', 'state', 'er', 'class']);

test('every corpus diagram of a drawn kind is drawn as Mermaid reads it, or refused with its reason', async () => {
  const figures = new Map();
  const wrong = [];
  for (const { file, repo, path: where } of sources) {
    const source = fs.readFileSync(path.join(corpus, file), 'utf8');
    const meant = await mermaidStructure(source);
    const result = render('```mermaid\n' + source + '```\n', { pictures: new PictureHost() });
    const svg = result.pictures[0];
    if (meant.refused) {
      assert.equal(svg, undefined, `${file}: Mermaid refuses it (${meant.refused}), yet it was drawn`);
      continue;
    }
    if (!DRAWN.has(meant.kind)) continue;
    const figure = figures.get(meant.kind) || { accepted: 0, right: 0, refused: 0 };
    figures.set(meant.kind, figure);
    figure.accepted++;
    if (svg === undefined) {
      figure.refused++;
      assert.match(result.html, /<p class="diagram-note">[^<]+/, `${file}: refused without a reason`);
      continue;
    }
    const found = differences(meant.kind, drawnStructure(meant.kind, svg), meant);
    if (found.length === 0) figure.right++;
    else wrong.push(`${file} (${repo} ${where}): ${found.join('; ')}`);
  }
  const lines = [...figures].map(([kind, { accepted, right, refused }]) =>
    `${kind}: ${right} of ${accepted} drawn right (${Math.round((100 * right) / accepted)}%), ${refused} refused`);
  console.log(lines.join('\n'));
  assert.ok(figures.size > 0, 'no diagram of a drawn kind in the corpus');
  assert.deepEqual(wrong, [], 'drawn wrong:\n' + wrong.join('\n'));
});
