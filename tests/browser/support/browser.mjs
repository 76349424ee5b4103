// Debian's Chromium, driven through Playwright, opening replies the way a user's
// browser opens a saved MHTML file. No browser is ever downloaded: the system's
// executable is launched with a fresh profile and no background traffic.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { paths } from './preview.mjs';

export const executablePath = '/usr/bin/chromium';

// The size of the previewer's window, which the reply announces as its content size.
export const viewport = { width: 1040, height: 760 };

const flags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Milliseconds any single browser step may take.
const stepTimeout = 20_000;

export function launch() {
  return chromium.launch({ executablePath, headless: true, args: flags, timeout: stepTimeout });
}

// One reply opened in a page of its own, with everything the page reported.
export class OpenedReply {
  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.console = []; // { type, text }
    this.pageErrors = []; // uncaught script errors
    this.requests = []; // URLs of every request the page made
    this.dialogs = []; // alert, confirm or prompt texts
  }

  // The page's requests that would leave the machine.
  get networkRequests() {
    return this.requests.filter((url) => !/^(file|cid|data|about|blob|chrome-error):/i.test(url));
  }

  // Console messages of the error and warning kinds, where the browser reports
  // blocked content and failed loads.
  get complaints() {
    return this.console.filter(({ type }) => type === 'error' || type === 'warning').map(({ text }) => text);
  }

  async screenshot(name) {
    mkdirSync(paths.artifacts, { recursive: true });
    const path = join(paths.artifacts, `${name}.png`);
    await this.page.screenshot({ path, fullPage: true });
    return path;
  }

  close() {
    return this.context.close();
  }
}

// Opens the MHTML file at `replyPath` in a fresh context, in the given colour
// scheme, and waits until the page and every font it uses have finished loading.
export async function openReply(browser, replyPath, { colorScheme = 'light' } = {}) {
  const context = await browser.newContext({ viewport, colorScheme, javaScriptEnabled: true });
  const page = await context.newPage();
  page.setDefaultTimeout(stepTimeout);
  const opened = new OpenedReply(context, page);
  page.on('console', (message) => opened.console.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => opened.pageErrors.push(String(error)));
  page.on('request', (request) => opened.requests.push(request.url()));
  page.on('dialog', (dialog) => {
    opened.dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  await page.goto(pathToFileURL(replyPath).href, { waitUntil: 'load' });
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return opened;
}
