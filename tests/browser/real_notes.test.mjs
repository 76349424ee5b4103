// What real READMEs and notes hold, as Chromium shows the reply: a row of remote
// badges stays one row, right-to-left paragraphs read right to left beside
// left-to-right ones, a wide table scrolls inside its block instead of widening
// the page, and a drawn diagram shows in both colour schemes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReply } from './support/browser.mjs';
import { assertQuiet } from './support/page_checks.mjs';
import { Workspace } from './support/preview.mjs';

const badges = ['build', 'coverage', 'npm', 'downloads', 'license', 'chat', 'docs', 'size']
  .map((name) => `[![${name}](https://img.example/badge/${name}.svg)](https://example.com/${name})`)
  .join(' ');

const columns = Array.from({ length: 16 }, (_, i) => `column ${i + 1}`);
const note = `# A README

${badges}

مرحبا بالعالم، هذه فقرة باللغة العربية تقرأ من اليمين إلى اليسار.

A paragraph in English between them.

שלום עולם, זו פסקה בעברית.

| ${columns.join(' | ')} |
|${columns.map(() => '---').join('|')}|
| ${columns.map((c) => c + ' value').join(' | ')} |

\`\`\`mermaid
graph LR
  Badge --> Paragraph --> Table
\`\`\`
`;

describe('real READMEs and notes', () => {
  let browser;
  let workspace;
  let reply;

  before(async () => {
    browser = await launch();
    workspace = new Workspace();
    reply = workspace.preview(workspace.write('README.md', note), 'real-notes');
  });

  after(async () => {
    await browser?.close();
    workspace?.remove();
  });

  for (const colorScheme of ['light', 'dark']) {
    test(`badges, directions, a wide table and a diagram in the ${colorScheme} scheme`, async () => {
      const opened = await openReply(browser, reply, { colorScheme });
      try {
        await opened.screenshot(`real-notes-${colorScheme}`);
        const report = await opened.page.evaluate(() => {
          const box = (element) => element.getBoundingClientRect();
          const paragraphs = [...document.querySelectorAll('article p')];
          const paragraph = (start) => paragraphs.find((p) => p.textContent.startsWith(start));
          // Where a paragraph's text lies within the paragraph's box.
          const textSide = (p) => {
            const range = document.createRange();
            range.selectNodeContents(p);
            const text = range.getBoundingClientRect();
            const whole = box(p);
            return { direction: getComputedStyle(p).direction, leftGap: text.left - whole.left, rightGap: whole.right - text.right };
          };
          const table = document.querySelector('article table');
          const article = document.querySelector('article');
          const picture = document.querySelector('figure.diagram img');
          return {
            chips: [...document.querySelectorAll('a > .image-remote')].map((chip) => ({ text: chip.textContent, top: box(chip).top })),
            arabic: textSide(paragraph('مرحبا')),
            hebrew: textSide(paragraph('שלום')),
            english: textSide(paragraph('A paragraph')),
            table: { scrolls: table.scrollWidth > table.clientWidth, width: box(table).width, column: box(article).width },
            page: { width: document.scrollingElement.scrollWidth, viewport: window.innerWidth },
            diagram: picture && { drawn: picture.complete && picture.naturalWidth > 0, alt: picture.alt },
          };
        });

        assert.equal(report.chips.length, 8, 'a chip for every badge');
        assert.deepEqual(report.chips.map((chip) => chip.text), ['build', 'coverage', 'npm', 'downloads', 'license', 'chat', 'docs', 'size']);
        assert.equal(new Set(report.chips.map((chip) => Math.round(chip.top))).size, 1, `badges on several rows: ${JSON.stringify(report.chips)}`);

        for (const side of [report.arabic, report.hebrew]) {
          assert.equal(side.direction, 'rtl');
          assert.ok(side.rightGap < 2 && side.leftGap > 20, `right-to-left text not at the right: ${JSON.stringify(side)}`);
        }
        assert.equal(report.english.direction, 'ltr');
        assert.ok(report.english.leftGap < 2, `left-to-right text not at the left: ${JSON.stringify(report.english)}`);

        assert.ok(report.table.scrolls, 'the wide table does not scroll inside its block');
        assert.ok(report.table.width <= report.table.column + 1, `the table is wider than the column: ${JSON.stringify(report.table)}`);
        assert.ok(report.page.width <= report.page.viewport, `the page scrolls sideways: ${JSON.stringify(report.page)}`);

        assert.deepEqual(report.diagram, { drawn: true, alt: 'graph LR\n  Badge --> Paragraph --> Table' });
        // Nothing was fetched: the badges stay chips, and the diagram is an attachment.
        assertQuiet(opened);
      } finally {
        await opened.close();
      }
    });
  }
});
