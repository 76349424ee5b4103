// Fonts that the user published through the font tool: after a publication the
// next preview sets the document and its code in them, loaded from the reply's
// own attachments; after a publication without them the defaults are back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openReply } from './support/browser.mjs';
import { assertMathSet, assertQuiet, inspect } from './support/page_checks.mjs';
import { customFont, publication, Workspace } from './support/preview.mjs';

const dejaVu = '/usr/share/fonts/truetype/dejavu';

const note = `# Published fonts

Body text in the user's own font, with math $E = mc^2$ beside it.

\`\`\`c
int main(void) { return 0; }
\`\`\`
`;

// The faces of `family` that the page declared, with their load status.
function facesOf(report, family) {
  return report.faces.filter((face) => face.family === family);
}

describe('published fonts', () => {
  let browser;
  let workspace;
  let notePath;
  const text = customFont(join(dejaVu, 'DejaVuSans.ttf'), 400);
  const code = customFont(join(dejaVu, 'DejaVuSansMono.ttf'), 400);

  before(async () => {
    workspace = new Workspace();
    notePath = workspace.write('fonts.md', note);
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
    workspace?.remove();
  });

  test('the document and its code are set in the published families', async () => {
    assert.equal(workspace.publish(publication({ global: [text], code: [code] })), 0, 'publication failed');
    assert.ok(existsSync(join(workspace.fontDirectory, 'current.json')), 'no snapshot in the container');

    const opened = await openReply(browser, workspace.preview(notePath, 'fonts-published'));
    try {
      await opened.screenshot('fonts-published');
      const report = await inspect(opened.page);
      assert.ok(report.bodyFont.includes(text.family), `body font: ${report.bodyFont}`);
      const [block] = report.codeBlocks;
      assert.ok(block?.font.includes(code.family), `code font: ${block?.font}`);
      for (const font of [text, code]) {
        const faces = facesOf(report, font.family);
        assert.deepEqual(
          faces.map(({ weight, status }) => ({ weight, status })),
          [{ weight: String(font.weight), status: 'loaded' }],
          `faces of ${font.family}`,
        );
      }
      assertMathSet(report);
      assertQuiet(opened);
    } finally {
      await opened.close();
    }
  });

  test('a later publication without custom fonts brings the defaults back', async () => {
    assert.equal(workspace.publish(publication({})), 0, 'publication failed');

    const opened = await openReply(browser, workspace.preview(notePath, 'fonts-withdrawn'));
    try {
      const report = await inspect(opened.page);
      assert.deepEqual(
        report.faces.filter((face) => face.family.startsWith('ZarnokCustomFont-')),
        [],
        'custom faces are still declared',
      );
      assert.ok(!report.bodyFont.includes('ZarnokCustomFont-'), `body font: ${report.bodyFont}`);
      assertMathSet(report);
      assertQuiet(opened);
    } finally {
      await opened.close();
    }
  });
});
