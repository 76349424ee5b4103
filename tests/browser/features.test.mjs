// A note that uses every kind of content the preview supports: images of the
// four formats beside the note and in folders below it, math that needs several
// of KaTeX's fonts, code in several languages, tables, lists, footnotes, and
// what note-taking applications add (highlights, tags, comments, foldable
// callouts, block ids, definition lists, diagrams). Opened in Chromium in both
// colour schemes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReply } from './support/browser.mjs';
import { encodedByBrowser, gif, png } from './support/images.mjs';
import {
  assertHighlighted,
  assertImagesLoaded,
  assertMathSet,
  assertQuiet,
  assertReadable,
  inspect,
} from './support/page_checks.mjs';
import { Workspace } from './support/preview.mjs';
import {
  assertBlockIdReached,
  assertCalloutUnfolds,
  assertNoteSyntaxShown,
  inspectNoteSyntax,
  noteSyntax,
} from './support/note_syntax.mjs';

// Each image has a size of its own, so that a picture shown in the wrong place
// or decoded from the wrong attachment is noticed.
const images = [
  { alt: 'red square', path: 'red.png', size: [40, 30], colour: [220, 40, 40], make: 'png' },
  { alt: 'green photo', path: 'photos/green.jpg', size: [64, 48], colour: [40, 180, 60], make: 'image/jpeg' },
  { alt: 'blue animation', path: 'media/gifs/blue.gif', size: [33, 17], colour: [30, 60, 200], make: 'gif' },
  { alt: 'yellow sticker', path: 'media/yellow.webp', size: [50, 20], colour: [240, 210, 20], make: 'image/webp' },
  { alt: 'spaced name', path: 'photos/with space.png', size: [12, 34], colour: [120, 0, 120], make: 'png' },
  { alt: 'inline html', path: 'media/inline.gif', size: [21, 9], colour: [0, 0, 0], make: 'gif' },
];

const note = `---
title: Everything at once
tags: [test]
---

# Everything at once

Text with *emphasis*, **strength**, ~~a strike~~, \`inline code\`, a [link](https://example.com)
and a [[Wiki Note|wiki link]].[^note]

## Images

![red square](red.png) ![green photo](photos/green.jpg)

![blue animation](media/gifs/blue.gif) ![yellow sticker](media/yellow.webp)

![spaced name](photos/with%20space.png)

<img src="media/inline.gif" alt="inline html">

## Math

Inline $\\sqrt{x^2 + y^2} \\le |x| + |y|$ and the reals $\\mathbb{R}$, a script $\\mathcal{L}$,
a fraktur $\\mathfrak{g}$.

$$
\\left( \\int_{-\\infty}^{\\infty} e^{-x^2} \\, dx \\right)^2 = \\pi
\\qquad
\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}
$$

## Code

\`\`\`python
def greet(name: str) -> str:
    # Say hello
    return f"Hello, {name}!"
\`\`\`

\`\`\`javascript
const answer = async () => { return 42; };
\`\`\`

\`\`\`rust
fn main() {
    let numbers: Vec<i32> = (1..=3).collect();
    println!("{:?}", numbers);
}
\`\`\`

\`\`\`
plain text without a language
\`\`\`

## A table and lists

| Left | Right |
|:-----|------:|
| a    |     1 |
| b    |     2 |

1. first
2. second
   - [x] done
   - [ ] open

> A quote.

[^note]: A footnote.

${noteSyntax}`;

describe('a note with every feature', () => {
  let browser;
  let workspace;
  let reply;

  before(async () => {
    browser = await launch();
    workspace = new Workspace();
    const encoder = await browser.newPage();
    for (const image of images) {
      const [width, height] = image.size;
      const bytes =
        image.make === 'png'
          ? png(width, height, image.colour)
          : image.make === 'gif'
            ? gif(width, height, image.colour)
            : await encodedByBrowser(encoder, image.make, width, height, image.colour);
      workspace.write(image.path, bytes);
    }
    await encoder.close();
    reply = workspace.preview(workspace.write('notes.md', note), 'features');
  });

  after(async () => {
    await browser?.close();
    workspace?.remove();
  });

  for (const colorScheme of ['light', 'dark']) {
    test(`shows images, math, code and note syntax in the ${colorScheme} scheme`, async () => {
      const opened = await openReply(browser, reply, { colorScheme });
      try {
        await opened.screenshot(`features-${colorScheme}`);
        const report = await inspect(opened.page);
        assertImagesLoaded(report, Object.fromEntries(images.map(({ alt, size }) => [alt, size])));
        const pictures = report.images.filter((image) => !image.src.startsWith('cid:diagram-'));
        assert.equal(pictures.length, images.length, 'one picture per reference');
        assertMathSet(report, ['KaTeX_Main', 'KaTeX_Math', 'KaTeX_AMS', 'KaTeX_Caligraphic', 'KaTeX_Fraktur']);
        for (const language of ['python', 'javascript', 'rust']) assertHighlighted(report, language);
        const plain = report.codeBlocks.filter((block) => block.language === null);
        assert.ok(plain.some((block) => block.tokens.length === 0), 'a fence without a language stays plain');
        assertReadable(report, colorScheme);
        assertNoteSyntaxShown(await inspectNoteSyntax(opened.page));
        await assertCalloutUnfolds(opened.page);
        assertQuiet(opened);
        await assertBlockIdReached(opened, workspace.root);
      } finally {
        await opened.close();
      }
    });
  }
});
