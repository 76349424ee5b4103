// Real documents as people write them, shown as a code host shows them: an
// anchor written as self-closing holds nothing and no text but a link looks
// like one, right-to-left list items keep their bullets beside their text inside
// the column, alerts take their kind's colour, an entity without attributes
// says so readably, addresses with markup characters link whole, a heading
// named like a footnote leaves the footnote its place, remote badges alone
// raise no warning, and a printed wide formula stays on the page. Both colour
// schemes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, openReply } from './support/browser.mjs';
import { contrast, parseColour } from './support/colours.mjs';
import { replyParts } from './support/mhtml.mjs';
import { assertQuiet } from './support/page_checks.mjs';
import { Workspace } from './support/preview.mjs';

const alerts = ['NOTE', 'TIP', 'IMPORTANT', 'WARNING', 'CAUTION'];

const note = `# A user guide

[![build](https://img.example/badge/build.svg)](https://example.com/build)

<a name="output-formats" />

## Output Formats

After the anchor comes plain text.

- بند أول من القائمة
- بند ثان
- An item in English

1. العنصر الأول
2. العنصر الثاني

${alerts.map((kind) => `> [!${kind}]\n> A ${kind.toLowerCase()} alert.`).join('\n\n')}

\`\`\`mermaid
erDiagram
  CUSTOMER ||--o{ ORDER : places
\`\`\`

Home pages: www.example.com/~alice~bob/page, mail: path/user@example.com and foo:bar@example.com.

# fn1

[To the note](#fn1) about a claim.[^1]

[^1]: The note itself.
`;

// A formula far wider than any page, with room to break between its terms, and
// one that has none; and an image beside the note that is missing, so that the
// warning line is there.
const wide = Array.from({ length: 24 }, (_, i) => `a_{${i}} x^{${i}}`).join(' + ');
const printed = `# Printed

Some text before the formulas.

$$
f(x) = ${wide}
$$

$$
\\underbrace{${'x_1 x_2 x_3 x_4 x_5 x_6 x_7 x_8 x_9 '.repeat(4)}}_{\\text{one unbreakable piece}}
$$

![chart](chart.png)

The end.
`;

// The hue, in degrees, of a colour as computed styles report it.
function hue(colour) {
  const [r, g, b] = parseColour(colour).map((channel) => channel / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  if (max === min) return NaN;
  const d = max - min;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

function hueDistance(a, b) {
  const d = Math.abs(a - b) % 360;
  return Math.min(d, 360 - d);
}

// The hue each alert kind is drawn in, as code hosts draw them.
const alertHues = { NOTE: 215, TIP: 135, IMPORTANT: 265, WARNING: 40, CAUTION: 0 };

describe('real documents', () => {
  let browser;
  let workspace;
  let reply;
  let printedReply;

  before(async () => {
    browser = await launch();
    workspace = new Workspace();
    reply = workspace.preview(workspace.write('guide.md', note), 'documents');
    printedReply = workspace.preview(workspace.write('printed.md', printed), 'documents-printed');
  });

  after(async () => {
    await browser?.close();
    workspace?.remove();
  });

  for (const colorScheme of ['light', 'dark']) {
    test(`anchors, lists, alerts, addresses and footnotes in the ${colorScheme} scheme`, async (t) => {
      const opened = await openReply(browser, reply, { colorScheme });
      try {
        await opened.screenshot(`documents-${colorScheme}`);
        const report = await opened.page.evaluate((kinds) => {
          const article = document.querySelector('article');
          const find = (selector, start) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim().startsWith(start));
          const look = (element) => {
            const style = getComputedStyle(element);
            return { colour: style.color, link: element.closest('a') !== null };
          };
          const box = (element) => element.getBoundingClientRect();
          const textBox = (element) => {
            const range = document.createRange();
            range.selectNodeContents(element);
            return range.getBoundingClientRect();
          };
          const column = box(article);
          const anchor = document.querySelector('a[name="user-content-output-formats"]');
          return {
            body: getComputedStyle(article).color,
            anchor: anchor && { children: anchor.childNodes.length, text: anchor.textContent },
            heading: look(find('h2', 'Output Formats')),
            paragraph: look(find('p', 'After the anchor')),
            items: [...document.querySelectorAll('article li')]
              .filter((li) => !li.closest('.footnotes'))
              .map((li) => {
                const text = textBox(li);
                const whole = box(li);
                return {
                  text: li.textContent.trim(),
                  direction: getComputedStyle(li).direction,
                  // The room between the item and each edge of the column, where
                  // its bullet goes.
                  roomLeft: whole.left - column.left,
                  roomRight: column.right - whole.right,
                  textLeftGap: text.left - whole.left,
                  textRightGap: whole.right - text.right,
                };
              }),
            alerts: Object.fromEntries(
              kinds.map((kind) => {
                const callout = document.querySelector(`.callout-${kind.toLowerCase()}`);
                return [kind, callout && {
                  border: getComputedStyle(callout).borderLeftColor,
                  title: getComputedStyle(callout.querySelector('.callout-title')).color,
                }];
              }),
            ),
            links: [...find('p', 'Home pages').querySelectorAll('a')].map((a) => ({ href: a.getAttribute('href'), text: a.textContent })),
            subscripts: document.querySelectorAll('article sub').length,
            warning: (() => {
              const line = document.querySelector('.quicklook-warning');
              return { text: line.textContent, height: box(line).height };
            })(),
          };
        }, alerts);

        // Each behaviour a subtest of its own, so that each is seen to hold or fail.
        await t.test('an anchor holds nothing, and what follows it reads as text', async () => {
          assert.deepEqual(report.anchor, { children: 0, text: '' });
          for (const element of [report.heading, report.paragraph]) {
            assert.deepEqual(element, { colour: report.body, link: false }, 'text after an anchor looks like a link');
          }
          await opened.page.hover('article h2');
          const underline = await opened.page.evaluate(() => getComputedStyle(document.querySelector('a[name]')).textDecorationLine);
          assert.equal(underline, 'none', 'an anchor without a target underlines on hover');
        });

        await t.test('right-to-left items have their bullet inside the column, beside their text', () => {
          const rtl = report.items.filter((item) => item.direction === 'rtl');
          assert.equal(rtl.length, 4, JSON.stringify(report.items));
          for (const item of rtl) {
            assert.ok(item.roomRight >= 16, `no room for the bullet inside the column at the right: ${JSON.stringify(item)}`);
            assert.ok(item.textRightGap < 2, `right-to-left text not beside its bullet: ${JSON.stringify(item)}`);
          }
          const english = report.items.find((item) => item.direction === 'ltr');
          assert.ok(english.roomLeft >= 16 && english.textLeftGap < 2, JSON.stringify(english));
        });

        await t.test('each alert in its kind\'s colour', () => {
          for (const kind of alerts) {
            const alert = report.alerts[kind];
            assert.ok(alert, `no ${kind} callout`);
            const distance = hueDistance(hue(alert.border), alertHues[kind]);
            assert.ok(distance <= 20, `${kind} is drawn in ${alert.border}, ${distance.toFixed(0)}° off its hue`);
            assert.equal(alert.title, alert.border);
          }
        });

        await t.test('addresses link whole, and an address after a path or a word and colon', () => {
          assert.deepEqual(report.links, [
            { href: 'http://www.example.com/~alice~bob/page', text: 'www.example.com/~alice~bob/page' },
            { href: 'mailto:user@example.com', text: 'user@example.com' },
            { href: 'mailto:bar@example.com', text: 'bar@example.com' },
          ]);
          assert.equal(report.subscripts, 0, 'part of an address became a subscript');
        });

        await t.test('a remote badge is no image that failed', () => {
          assert.deepEqual(report.warning, { text: '', height: 0 });
        });

        await t.test('a link to a footnote lands on it, not on a heading of its name', () => assertFootnoteReached(opened, workspace.root));
        assertQuiet(opened);
      } finally {
        await opened.close();
      }
    });

    test(`an entity without attributes says so readably in the ${colorScheme} scheme`, async () => {
      const background = colorScheme === 'dark' ? '#1e1f22' : '#ffffff';
      const pictures = replyParts(reply)
        .filter((part) => part.headers['content-type']?.startsWith('image/svg+xml'))
        .map((part) => part.body.toString('utf8'));
      const picture = pictures.find((svg) => svg.includes(`--bg:${background}`));
      assert.ok(picture, `no picture for the ${colorScheme} scheme among ${pictures.length}`);
      // The picture as the browser draws it, in the scheme's context.
      const context = await browser.newContext({ colorScheme, javaScriptEnabled: true });
      try {
        const page = await context.newPage();
        await page.setContent(`<!doctype html><body style="margin:0">${picture}</body>`);
        const placeholders = await page.evaluate((pageBackground) => {
          // Any CSS colour as "rgb(r, g, b)", or null for a transparent one.
          const canvas = document.createElement('canvas');
          canvas.width = canvas.height = 1;
          const paint = canvas.getContext('2d', { willReadFrequently: true });
          const rgb = (colour) => {
            paint.clearRect(0, 0, 1, 1);
            paint.fillStyle = colour;
            paint.fillRect(0, 0, 1, 1);
            const [r, g, b, a] = paint.getImageData(0, 0, 1, 1).data;
            return a === 0 ? null : `rgb(${r}, ${g}, ${b})`;
          };
          return [...document.querySelectorAll('text')]
            .filter((text) => text.textContent === '(no attributes)')
            .map((text) => {
              // The box the text is drawn on: the last filled shape of its
              // group that lies under it, else the page.
              const at = text.getBoundingClientRect();
              const under = [...text.parentNode.querySelectorAll('rect, path, polygon')]
                .filter((shape) => {
                  const b = shape.getBoundingClientRect();
                  return b.left <= at.left && b.right >= at.right && b.top <= at.top && b.bottom >= at.bottom;
                })
                .map((shape) => rgb(getComputedStyle(shape).fill === 'none' ? 'transparent' : getComputedStyle(shape).fill))
                .filter(Boolean);
              return { text: rgb(getComputedStyle(text).fill), box: under.length ? under[under.length - 1] : rgb(pageBackground) };
            });
        }, background);
        assert.equal(placeholders.length, 2, 'both entities say that they have no attributes');
        for (const { text, box } of placeholders) {
          const ratio = contrast(text, box);
          assert.ok(ratio >= 4.5, `"(no attributes)" in ${text} on ${box}: contrast ${ratio.toFixed(2)}`);
        }
      } finally {
        await context.close();
      }
    });

    test(`a printed wide formula stays on the page, and the warning line on the last one, in the ${colorScheme} scheme`, async () => {
      const opened = await openReply(browser, printedReply, { colorScheme });
      try {
        const page = opened.page;
        await page.emulateMedia({ media: 'print', colorScheme });
        // A page of A4 with the browser's usual margins, in CSS pixels.
        await page.setViewportSize({ width: 718, height: 1000 });
        await opened.screenshot(`documents-printed-${colorScheme}`);
        const formulas = await page.evaluate(() => {
          const column = document.querySelector('article').getBoundingClientRect();
          return [...document.querySelectorAll('.katex-display')].map((display) => {
            // The formula's pieces between which it may break (the stretchy
            // pictures inside them are wider, clipped to their piece).
            let right = 0;
            for (const piece of display.querySelectorAll('.katex-html > .katex-base')) right = Math.max(right, piece.getBoundingClientRect().right);
            return { right: Math.round(right), column: Math.round(column.right), hidden: display.scrollWidth - display.clientWidth };
          });
        });
        assert.equal(formulas.length, 2);
        for (const formula of formulas) {
          assert.ok(formula.right <= formula.column + 1, `a printed formula runs past the page: ${JSON.stringify(formula)}`);
          assert.ok(formula.hidden <= 1, `a printed formula hides part of itself: ${JSON.stringify(formula)}`);
        }

        const pdf = await page.pdf({ format: 'A4', printBackground: true });
        const pages = pdf.toString('latin1').match(/\/Type\s*\/Page\b(?!s)/g) || [];
        assert.equal(pages.length, 1, `a short note printed on ${pages.length} pages`);
      } finally {
        await opened.close();
      }
    });
  }
});

// The link to "#fn1", followed, makes the footnote the page's target, not the
// heading named "fn1". Chromium follows no fragment inside an MHTML file, so the
// page as shown is saved as HTML and opened at that fragment.
async function assertFootnoteReached(opened, directory) {
  const href = await opened.page.evaluate(() => [...document.querySelectorAll('a')].find((a) => a.textContent === 'To the note').getAttribute('href'));
  assert.equal(href, '#fn1');
  const file = join(directory, 'footnote.html');
  writeFileSync(file, await opened.page.content());
  const page = await opened.context.newPage();
  try {
    await page.goto(pathToFileURL(file).href + href);
    const target = await page.evaluate(() => {
      const element = document.querySelector(':target');
      return element && { tag: element.tagName, text: element.textContent.trim() };
    });
    assert.equal(target?.tag, 'LI', `the link ${href} reached ${JSON.stringify(target)}`);
    assert.match(target.text, /^The note itself\./);
  } finally {
    await page.close();
  }
}
