// The built bundle as a user's machine runs it: notes written into a temporary
// folder, the extension run as `ZarnokQuickLook preview NOTE --output REPLY`, and
// the font publisher fed its publication input, all with a home of the test's own
// so that nothing outside the temporary folder is read or written.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
  return value;
}

export const paths = {
  extension: required('ZARNOK_EXTENSION'),
  publisher: required('ZARNOK_PUBLISHER'),
  appGroup: required('ZARNOK_APP_GROUP'),
  samples: required('ZARNOK_SAMPLES'),
  artifacts: required('ZARNOK_BROWSER_ARTIFACTS'),
};

// Milliseconds a single preview or publication may take before the test gives up.
const processTimeout = 30_000;

// A temporary folder that stands for one user: notes go anywhere below it, and
// its `home` is the HOME and XDG_DATA_HOME of every process started for it.
export class Workspace {
  constructor() {
    this.root = mkdtempSync(join(tmpdir(), 'zarnok-browser-'));
    this.home = join(this.root, 'home');
    mkdirSync(this.home);
  }

  get environment() {
    return {
      PATH: '/usr/bin:/bin',
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, 'data'),
      LANG: 'C.UTF-8',
    };
  }

  // Where the publisher keeps the snapshot for this user.
  get fontDirectory() {
    return join(this.home, 'data', 'group-containers', paths.appGroup, 'QuickLookFonts');
  }

  // Writes `bytes` (a string or a Buffer) at `relative` below the root.
  write(relative, bytes) {
    const path = join(this.root, relative);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, bytes);
    return path;
  }

  // Runs the extension on `note` and returns the path of the MHTML reply.
  preview(note, name = 'reply') {
    const output = join(this.root, `${name}.mhtml`);
    const run = spawnSync(paths.extension, ['preview', note, '--output', output], {
      env: this.environment,
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: processTimeout,
    });
    if (run.status !== 0) {
      throw new Error(`preview of ${note} ended with ${run.status ?? run.signal}: ${run.stderr}`);
    }
    return output;
  }

  // Publishes `input` (the publication document as an object) with the publisher
  // tool and returns its exit status.
  publish(input) {
    const run = spawnSync(paths.publisher, ['--publish'], {
      env: this.environment,
      input: JSON.stringify(input),
      stdio: ['pipe', 'pipe', 'pipe'],
      timeout: processTimeout,
    });
    return run.status;
  }

  remove() {
    rmSync(this.root, { recursive: true, force: true });
  }
}

// A custom font as the host application publishes it: the manifest entry that
// names the file and the file itself. `path` is a TrueType or OpenType file.
export function customFont(path, weight) {
  const data = readFileSync(path);
  const sha256 = createHash('sha256').update(data).digest('hex');
  const extension = data.subarray(0, 4).toString('latin1') === 'OTTO' ? '.otf' : '.ttf';
  const file = sha256 + extension;
  return {
    family: `ZarnokCustomFont-${sha256}`,
    weight,
    entry: { family: `ZarnokCustomFont-${sha256}`, weight, file, sha256, size: data.length },
    file: { file, data: data.toString('base64') },
  };
}

// The publication input for custom fonts used as the document's and the code's
// families.
export function publication({ global = [], editor = [], code = [] }) {
  const all = [...global, ...editor, ...code];
  const group = (fonts) => fonts.map(({ family, weight }) => ({ family, weight }));
  const files = new Map(all.map((font) => [font.file.file, font.file]));
  return {
    version: 1,
    fonts: { global: group(global), editor: group(editor), code: group(code) },
    customFonts: all.map((font) => font.entry),
    files: [...files.values()],
  };
}
