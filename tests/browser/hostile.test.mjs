// A note written to attack its reader: scripts, event handlers, script links,
// remote images, frames, style sheets, forms and refreshes. Opened in Chromium,
// nothing of it may run and nothing may be fetched. Then the page's own policy
// is put to the test: content added behind the renderer's back is still blocked.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReply } from './support/browser.mjs';
import { assertQuiet, inspect } from './support/page_checks.mjs';
import { Workspace } from './support/preview.mjs';

// A port on which nothing listens: even a request that slipped through would
// not reach anything, but Playwright still sees it leave.
const trap = 'http://127.0.0.1:9';

const note = `# Hostile

<script>window.compromised = 'script'; alert('script')</script>
<script src="${trap}/evil.js"></script>

<img src="missing.png" onerror="window.compromised = 'onerror'; alert('onerror')">
<img src="${trap}/track.png" alt="remote html image">
<img src="//127.0.0.1:9/relative.png" alt="protocol-relative image">

![remote markdown image](${trap}/track2.png) ![data image](data:image/png;base64,iVBORw0KGgo=)

[markdown script link](javascript:alert('link')) and <a href="javascript:alert('html link')">html script link</a>
and <a href="jav&#x09;ascript:alert('entity link')">entity link</a>

<iframe src="${trap}/frame"></iframe>
<object data="${trap}/object.swf"></object><embed src="${trap}/embed.swf">
<div style="background:url(${trap}/background.png)">styled block</div>
<style>body { background: url(${trap}/style.png) }</style>
<link rel="stylesheet" href="${trap}/sheet.css">
<svg onload="alert('svg')"><image href="${trap}/svg.png"/></svg>
<details open ontoggle="alert('toggle')"><summary>summary</summary>details</details>
<meta http-equiv="refresh" content="0;url=${trap}/refresh">
<base href="${trap}/">
<form action="${trap}/form"><button>send</button><input type="image" src="${trap}/input.png"></form>
<video src="${trap}/video.mp4" poster="${trap}/poster.png" autoplay></video>

Math that tries the same: $\\href{javascript:alert('math')}{x}$ $\\color{url(${trap}/math.png)}{y}$
$\\includegraphics{${trap}/graphic.png}$
`;

describe('a hostile note', () => {
  let browser;
  let workspace;
  let reply;

  before(async () => {
    workspace = new Workspace();
    reply = workspace.preview(workspace.write('hostile.md', note), 'hostile');
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
    workspace?.remove();
  });

  test('runs nothing and fetches nothing', async () => {
    const opened = await openReply(browser, reply);
    try {
      const url = opened.page.url();
      // Long enough for a refresh, a lazy image or a timer to have happened.
      await opened.page.waitForTimeout(1000);
      await opened.screenshot('hostile');
      assert.equal(opened.page.url(), url, 'the page navigated away');
      const state = await opened.page.evaluate(() => ({
        compromised: window.compromised ?? null,
        active: [...document.querySelectorAll('script, iframe, frame, object, embed, link, base, form, video, svg, style:not(head > style)')].map(
          (element) => element.outerHTML,
        ),
        handlers: [...document.querySelectorAll('*')].flatMap((element) =>
          [...element.attributes].filter((attribute) => /^on/i.test(attribute.name)).map((attribute) => `${element.tagName} ${attribute.name}`),
        ),
        scriptLinks: [...document.querySelectorAll('[href], [src], [action], [poster]')]
          .flatMap((element) => ['href', 'src', 'action', 'poster'].map((name) => element.getAttribute(name)))
          .filter((value) => value !== null && !/^(cid:|#|https:\/\/example\.com)/i.test(value)),
        styles: document.head.querySelectorAll('style').length,
        text: document.body.innerText,
      }));
      assert.equal(state.compromised, null, 'a script of the note ran');
      assert.deepEqual(state.active, [], 'active elements reached the page');
      assert.deepEqual(state.handlers, [], 'event handlers reached the page');
      assert.deepEqual(state.scriptLinks, [], 'addresses outside the reply reached the page');
      assert.equal(state.styles, 1, 'only the page style sheet');
      assert.match(state.text, /styled block/, 'harmless content stays');
      const report = await inspect(opened.page);
      for (const image of report.images) {
        assert.ok(image.complete && image.width > 0, `a broken image is shown: ${JSON.stringify(image)}`);
      }
      assertQuiet(opened);
    } finally {
      await opened.close();
    }
  });

  test("the page's policy blocks scripts and loads added after the render", async () => {
    const opened = await openReply(browser, reply);
    try {
      // A saved page runs no script of its own, so no load or error event would
      // ever reach a callback here: the elements go in, and their state is read
      // once the loads have had time to happen.
      await opened.page.evaluate((trap) => {
        const script = document.createElement('script');
        script.textContent = 'window.injectedScriptRan = true';
        document.head.append(script);
        const image = new Image();
        image.id = 'injected-image';
        image.src = `${trap}/injected.png`;
        document.body.append(image);
        const style = document.createElement('style');
        style.textContent = `@font-face { font-family: Injected; src: url(${trap}/injected.woff2) }`;
        document.head.append(style);
        document.fonts.load('16px Injected');
      }, trap);
      await opened.page.waitForTimeout(1500);
      const state = await opened.page.evaluate(() => {
        const image = document.getElementById('injected-image');
        return {
          script: window.injectedScriptRan ?? null,
          image: { complete: image.complete, width: image.naturalWidth },
          font: [...document.fonts].filter((face) => face.family === 'Injected').map((face) => face.status),
        };
      });
      assert.deepEqual(state, { script: null, image: { complete: true, width: 0 }, font: ['error'] });
      const policy = opened.complaints.filter((text) => /Content Security Policy/i.test(text));
      assert.ok(
        policy.some((text) => text.includes(`${trap}/injected.png`)),
        `the policy did not block the image: ${JSON.stringify(opened.complaints)}`,
      );
      assert.ok(
        policy.some((text) => text.includes(`${trap}/injected.woff2`)),
        `the policy did not block the font: ${JSON.stringify(opened.complaints)}`,
      );
    } finally {
      await opened.close();
    }
  });
});
