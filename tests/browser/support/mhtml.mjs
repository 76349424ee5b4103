// The parts of an MHTML reply as the extension writes them: a header block, then
// parts separated by the boundary it names, each with its own headers and a
// base64 body.
import { readFileSync } from 'node:fs';

// [{ headers: { lower-case name -> value }, body: Buffer }] of the reply at `path`.
export function replyParts(path) {
  const text = readFileSync(path, 'latin1');
  const boundary = /boundary="([^"]+)"/.exec(text)?.[1];
  if (!boundary) throw new Error(`no boundary in ${path}`);
  return text
    .split('--' + boundary)
    .slice(1)
    .filter((part) => !part.startsWith('--'))
    .map((part) => {
      const split = part.indexOf('\r\n\r\n');
      const headers = {};
      for (const line of part.slice(0, split).split('\r\n').filter(Boolean)) {
        const colon = line.indexOf(':');
        headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
      }
      return { headers, body: Buffer.from(part.slice(split + 4).replace(/\s+/g, ''), 'base64') };
    });
}
