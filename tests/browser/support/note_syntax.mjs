// What a reader sees of the syntax a note-taking application adds: highlights,
// tags, sub- and superscript, definition lists, foldable callouts, a block id
// that a link reaches, a drawn diagram and a diagram's labelled source. The page's Markdown
// for these is `noteSyntax`; the checks read the page Chromium shows.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { contrast } from './colours.mjs';

export const noteSyntax = `## Note syntax

Some ==highlighted text== and a tag #project/alpha.%%a private remark%%

Water is H~2~O and the area is x^2^.

Term
: The definition.

> [!tip]- Folded tip
> Folded body.

> [!note]+ Open note
> Open body.

A key point. ^key-point

Back to [[#^key-point|the key point]].

\`\`\`mermaid
graph TD; A-->B
\`\`\`

\`\`\`mermaid
pie
  "a" : 1
\`\`\`
`;

// Everything the checks read, in one pass inside the page.
export function inspectNoteSyntax(page) {
  return page.evaluate(() => {
    const style = (element) => getComputedStyle(element);
    const backdrop = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const colour = style(e).backgroundColor;
        if (!/rgba\(.*,\s*0\)$/.test(colour) && colour !== 'transparent') return colour;
      }
      return 'rgb(255, 255, 255)';
    };
    const box = (element) => element?.getBoundingClientRect().toJSON() ?? null;
    // The box of the text just before an element, on the same line.
    const textBefore = (element) => {
      const range = document.createRange();
      range.selectNodeContents(element.previousSibling);
      return range.getBoundingClientRect().toJSON();
    };
    const label = (element) =>
      element && {
        text: element.textContent,
        color: style(element).color,
        background: backdrop(element),
        display: style(element).display,
      };
    const callout = (selector) => {
      const details = document.querySelector(selector);
      return (
        details && {
          open: details.open,
          summary: details.querySelector('summary')?.textContent ?? null,
          summaryVisible: details.querySelector('summary')?.checkVisibility() ?? false,
          bodyVisible: details.querySelector('p')?.checkVisibility() ?? false,
          border: style(details).borderLeftColor,
          title: style(details.querySelector('summary')).color,
        }
      );
    };
    const sub = document.querySelector('sub');
    const sup = document.querySelector('sup:not(.footnote-ref)');
    const dt = document.querySelector('dt');
    const dd = document.querySelector('dd');
    const figure = document.querySelector('figure.diagram-source');
    const drawn = document.querySelector('figure.diagram');
    const picture = drawn?.querySelector('img');
    return {
      page: backdrop(document.body),
      text: document.body.innerText,
      mark: label(document.querySelector('mark')),
      tag: label(document.querySelector('.tag')),
      sub: sub && { box: box(sub), before: textBefore(sub) },
      sup: sup && { box: box(sup), before: textBefore(sup) },
      dt: dt && { weight: Number(style(dt).fontWeight), box: box(dt) },
      dd: dd && { box: box(dd) },
      folded: callout('details.callout-tip'),
      open: callout('details.callout-note'),
      caption: figure && {
        text: figure.querySelector('figcaption').innerText,
        visible: figure.querySelector('figcaption').checkVisibility(),
        code: figure.querySelector('pre code')?.textContent ?? null,
        note: figure.querySelector('.diagram-note')?.innerText ?? null,
      },
      diagram: picture && {
        drawn: picture.complete && picture.naturalWidth > 0 && picture.naturalHeight > 0,
        fits: picture.getBoundingClientRect().width <= drawn.getBoundingClientRect().width,
        alt: picture.alt,
        folded: !drawn.querySelector('details').open,
        summary: drawn.querySelector('summary').innerText,
        sourceVisible: drawn.querySelector('pre').checkVisibility(),
      },
    };
  });
}

// A label stands out from the page and its text reads well on it.
function assertLabel(name, label, page) {
  assert.ok(label, `no ${name} on the page`);
  assert.notEqual(label.background, page, `${name} has the page's background`);
  const ratio = contrast(label.color, label.background);
  assert.ok(ratio >= 4.5, `${name} text ${label.color} on ${label.background}: contrast ${ratio.toFixed(2)}`);
}

export function assertNoteSyntaxShown(report) {
  assertLabel('highlight', report.mark, report.page);
  assert.equal(report.mark.text, 'highlighted text');
  assertLabel('tag', report.tag, report.page);
  assert.equal(report.tag.text, '#project/alpha');
  assert.equal(report.tag.display, 'inline-block');
  assert.ok(!report.text.includes('private remark'), 'a comment shows');
  assert.ok(!report.text.includes('%%'), 'comment markers show');
  assert.ok(!report.text.includes('^key-point'), 'a block id marker shows');

  // Subscript sits below the text before it, superscript above.
  assert.ok(report.sub && report.sub.box.bottom > report.sub.before.bottom, `subscript not lowered: ${JSON.stringify(report.sub)}`);
  assert.ok(report.sup && report.sup.box.top < report.sup.before.top, `superscript not raised: ${JSON.stringify(report.sup)}`);

  assert.ok(report.dt && report.dt.weight >= 600, 'a term is not bold');
  assert.ok(report.dd.box.left > report.dt.box.left, 'a definition is not indented under its term');

  assert.deepEqual(
    [report.folded?.open, report.folded?.summary, report.folded?.summaryVisible, report.folded?.bodyVisible],
    [false, 'Folded tip', true, false],
    'the folded callout',
  );
  assert.deepEqual(
    [report.open?.open, report.open?.summary, report.open?.summaryVisible, report.open?.bodyVisible],
    [true, 'Open note', true, true],
    'the open callout',
  );
  for (const callout of [report.folded, report.open]) {
    assert.equal(callout.title, callout.border, 'a callout title is not in its kind colour');
  }
  assert.notEqual(report.folded.border, report.open.border, 'two kinds of callout share a colour');

  // A diagram is drawn, its source folded under it; a kind that is not drawn
  // shows its labelled source and says why.
  assert.deepEqual(report.diagram, { drawn: true, fits: true, alt: 'graph TD; A-->B', folded: true, summary: 'Source', sourceVisible: false });
  assert.deepEqual(report.caption, {
    text: 'Diagram source (Mermaid)',
    visible: true,
    code: 'pie\n  "a" : 1\n',
    note: 'This kind of diagram is not drawn.',
  });
}

// Clicking the folded callout's title unfolds it, without any script of the
// page.
export async function assertCalloutUnfolds(page) {
  await page.click('details.callout-tip > summary');
  assert.equal(await page.evaluate(() => document.querySelector('details.callout-tip').open), true, 'the callout did not unfold');
}

// The fragment of the link to the block id, followed, makes that paragraph the
// page's target. Chromium follows no fragment inside an MHTML file (it resolves
// links against the part "cid:page" and refuses to navigate the file), so the
// page as shown is saved as HTML into `directory` and opened at that fragment.
export async function assertBlockIdReached(opened, directory) {
  const href = await opened.page.getAttribute('a.wikilink[href^="#"]', 'href');
  const file = join(directory, 'reached.html');
  writeFileSync(file, await opened.page.content());
  const page = await opened.context.newPage();
  try {
    await page.goto(pathToFileURL(file).href + href);
    const target = await page.evaluate(() => {
      const element = document.querySelector(':target');
      return element && { id: element.id, text: element.textContent, background: getComputedStyle(element).backgroundColor };
    });
    assert.equal(target?.id, '^key-point', `the link ${href} reached nothing`);
    assert.equal(target.text, 'A key point.');
    assert.notEqual(target.background, 'rgba(0, 0, 0, 0)', 'the reached paragraph is not marked');
  } finally {
    await page.close();
  }
}
