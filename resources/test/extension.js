// Renders notes through the built extension itself: one `ZarnokQuickLook serve`
// process, one request at a time, each note written to a file of its own, and the
// document fragment taken back out of the MHTML reply's page. This is the path a
// user's note takes, engine and host callbacks included.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

const BODY_OPENING = '<div class="markdown-editor"><article class="quorel-reset">';
const BODY_CLOSING = '</article></div>';

// The HTML part of an MHTML reply, decoded.
function pageOf(mhtml) {
  const part = mhtml.indexOf('Content-Type: text/html');
  const start = mhtml.indexOf('\r\n\r\n', part);
  const end = mhtml.indexOf('\r\n--', start);
  if (part < 0 || start < 0 || end < 0) throw new Error('not an MHTML reply');
  return Buffer.from(mhtml.slice(start + 4, end).replace(/\r\n/g, ''), 'base64').toString('utf8');
}

class ExtensionRenderer {
  constructor(executable) {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarnok-commonmark-'));
    const home = path.join(this.folder, 'home');
    fs.mkdirSync(home);
    this.child = spawn(executable, ['serve'], {
      env: { HOME: home, XDG_DATA_HOME: path.join(home, 'data'), LANG: 'en_US.UTF-8', PATH: '/usr/bin:/bin' },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.waiting = new Map();
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      const answer = JSON.parse(line);
      const resolve = this.waiting.get(answer.id);
      this.waiting.delete(answer.id);
      if (resolve) resolve(answer);
    });
    this.count = 0;
  }

  // { html } with the rendered fragment, or { error } naming what came back instead.
  async render(markdown) {
    const id = String(++this.count);
    const file = path.join(this.folder, `${id}.md`);
    const output = path.join(this.folder, `${id}.mhtml`);
    fs.writeFileSync(file, markdown);
    const answered = new Promise((resolve) => this.waiting.set(id, resolve));
    this.child.stdin.write(JSON.stringify({ id, file, output }) + '\n');
    const answer = await answered;
    if (answer.status !== 'reply') return { error: `answer ${JSON.stringify(answer)}` };
    const page = pageOf(fs.readFileSync(output, 'latin1'));
    const start = page.indexOf(BODY_OPENING);
    const end = page.lastIndexOf(BODY_CLOSING);
    if (start < 0 || end < start) return { error: `a notice: ${page}` };
    return { html: page.slice(start + BODY_OPENING.length, end) };
  }

  async close() {
    this.child.stdin.end();
    const status = await new Promise((resolve) => this.child.on('exit', resolve));
    fs.rmSync(this.folder, { recursive: true, force: true });
    return status;
  }
}

module.exports = { ExtensionRenderer };
