// The sample note shipped with the project, previewed and opened in Chromium in
// both colour schemes: its picture, its math and its code show as a reader
// expects, and the page neither runs nor fetches anything.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openReply } from './support/browser.mjs';
import { luminance } from './support/colours.mjs';
import {
  assertHighlighted,
  assertImagesLoaded,
  assertMathSet,
  assertQuiet,
  assertReadable,
  inspect,
} from './support/page_checks.mjs';
import { paths, Workspace } from './support/preview.mjs';

// Width and height from a PNG's header.
function pngSize(path) {
  const bytes = readFileSync(path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('the sample note', () => {
  let browser;
  let workspace;
  let reply;
  const backgrounds = {};

  before(async () => {
    workspace = new Workspace();
    reply = workspace.preview(join(paths.samples, 'Welcome.md'), 'welcome');
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
    workspace?.remove();
  });

  for (const colorScheme of ['light', 'dark']) {
    test(`reads well in the ${colorScheme} scheme`, async () => {
      const opened = await openReply(browser, reply, { colorScheme });
      try {
        await opened.screenshot(`welcome-${colorScheme}`);
        const report = await inspect(opened.page);
        assertMathSet(report);
        assertImagesLoaded(report, { 'A sun over the sea': pngSize(join(paths.samples, 'horizon.png')) });
        assert.equal(report.images.length, 1);
        assertHighlighted(report, 'cpp');
        assertReadable(report, colorScheme);
        assertQuiet(opened);
        backgrounds[colorScheme] = report.background;
      } finally {
        await opened.close();
      }
    });
  }

  test('the schemes differ in background', () => {
    assert.ok(backgrounds.light && backgrounds.dark, 'both schemes were shown');
    assert.ok(luminance(backgrounds.light) - luminance(backgrounds.dark) > 0.5, JSON.stringify(backgrounds));
  });
});
