// Assertions over what a reply shows once Chromium has opened it: math set in
// the math fonts, images decoded, code coloured, text readable, and a page that
// stayed quiet (nothing ran, nothing was fetched, nothing failed to load).
import assert from 'node:assert/strict';
import { contrast, luminance } from './colours.mjs';

// Everything the checks read, gathered in one pass inside the page.
export function inspect(page) {
  return page.evaluate(() => {
    const style = (element) => getComputedStyle(element);
    // The colour actually behind an element: the first opaque background above it.
    const backdrop = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const colour = style(e).backgroundColor;
        if (!/rgba\(.*,\s*0\)$/.test(colour) && colour !== 'transparent') return colour;
      }
      return 'rgb(255, 255, 255)';
    };
    const katex = document.querySelector('.katex');
    return {
      background: backdrop(document.body),
      text: style(document.body).color,
      bodyFont: style(document.body).fontFamily,
      faces: [...document.fonts].map((face) => ({
        family: face.family.replace(/^"|"$/g, ''),
        weight: face.weight,
        style: face.style,
        status: face.status,
      })),
      mathCount: document.querySelectorAll('.katex').length,
      katexFont: katex ? style(katex).fontFamily : null,
      images: [...document.images].map((image) => ({
        alt: image.alt,
        src: image.getAttribute('src'),
        complete: image.complete,
        width: image.naturalWidth,
        height: image.naturalHeight,
      })),
      codeBlocks: [...document.querySelectorAll('pre > code')].map((code) => ({
        language: (code.className.match(/language-(\S+)/) || [])[1] ?? null,
        text: style(code).color,
        font: style(code).fontFamily,
        background: backdrop(code),
        tokens: [...code.querySelectorAll('[class^="hljs-"]')].map((token) => ({
          kind: token.className,
          text: token.textContent,
          color: style(token).color,
        })),
      })),
    };
  });
}

// The math is there and set in KaTeX's own fonts, which the page loaded from
// its attachments: each of `families` has a face that finished loading, and no
// math face failed.
export function assertMathSet(report, families = ['KaTeX_Main', 'KaTeX_Math']) {
  assert.ok(report.mathCount > 0, 'the page shows no math');
  assert.match(report.katexFont ?? '', /^KaTeX_Main\b/, 'math is not set in KaTeX_Main');
  for (const family of families) {
    const faces = report.faces.filter((face) => face.family === family);
    assert.ok(faces.length > 0, `no @font-face for ${family}`);
    assert.ok(
      faces.some((face) => face.status === 'loaded'),
      `${family} never loaded: ${JSON.stringify(faces)}`,
    );
  }
  const failed = report.faces.filter((face) => face.family.startsWith('KaTeX_') && face.status === 'error');
  assert.deepEqual(failed, [], 'math fonts that failed to load');
}

// Every image on the page was decoded from an attachment, and the ones named in
// `expected` (alt text to [width, height]) have exactly their file's size.
export function assertImagesLoaded(report, expected) {
  for (const image of report.images) {
    assert.match(image.src ?? '', /^cid:/, `image ${image.alt} is not an attachment`);
    assert.ok(image.complete && image.width > 0, `image ${image.alt} (${image.src}) did not load`);
  }
  for (const [alt, [width, height]] of Object.entries(expected)) {
    const image = report.images.find((candidate) => candidate.alt === alt);
    assert.ok(image, `no image "${alt}" on the page`);
    assert.deepEqual([image.width, image.height], [width, height], `image "${alt}" has the wrong size`);
  }
}

// Each code block of `language` is highlighted: it holds keyword tokens whose
// colour differs from the block's plain text and stands out from its background.
export function assertHighlighted(report, language) {
  const blocks = report.codeBlocks.filter((block) => block.language === language);
  assert.ok(blocks.length > 0, `no ${language} code block`);
  for (const block of blocks) {
    const keywords = block.tokens.filter((token) => token.kind.split(/\s+/).includes('hljs-keyword'));
    assert.ok(keywords.length > 0, `${language} block has no keyword tokens: ${JSON.stringify(block.tokens)}`);
    for (const token of keywords) {
      assert.notEqual(token.color, block.text, `${language} keyword "${token.text}" has the plain text colour`);
    }
    for (const token of block.tokens) {
      const ratio = contrast(token.color, block.background);
      assert.ok(ratio >= 3, `${language} token "${token.text}" (${token.kind}) ${token.color} on ${block.background}: contrast ${ratio.toFixed(2)}`);
    }
  }
}

// Body text is comfortably readable on the page background, and the background
// is light or dark as the scheme asks.
export function assertReadable(report, colorScheme) {
  const ratio = contrast(report.text, report.background);
  assert.ok(ratio >= 7, `text ${report.text} on ${report.background}: contrast ${ratio.toFixed(2)}`);
  const brightness = luminance(report.background);
  if (colorScheme === 'dark') assert.ok(brightness < 0.1, `dark scheme, background ${report.background}`);
  else assert.ok(brightness > 0.8, `light scheme, background ${report.background}`);
  for (const block of report.codeBlocks) {
    const codeRatio = contrast(block.text, block.background);
    assert.ok(codeRatio >= 4.5, `code text ${block.text} on ${block.background}: contrast ${codeRatio.toFixed(2)}`);
  }
}

// Nothing ran, nothing left the machine, nothing failed to load or was blocked,
// apart from the complaints that match one of `expected` (regular expressions).
export function assertQuiet(opened, expected = []) {
  assert.deepEqual(opened.pageErrors, [], 'script errors');
  assert.deepEqual(opened.dialogs, [], 'dialogs opened by the page');
  assert.deepEqual(opened.networkRequests, [], 'requests that left the machine');
  const unexpected = opened.complaints.filter((text) => !expected.some((pattern) => pattern.test(text)));
  assert.deepEqual(unexpected, [], 'console complaints');
}


