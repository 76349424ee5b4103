// Small solid-colour images for test notes. PNG and GIF are written here byte by
// byte (the formats are simple enough for one colour); JPEG and WebP come from the
// browser's own encoders, since hand-made lossy files would prove little.
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

// An 8-bit RGB PNG of width × height pixels, all of colour [r, g, b].
export function png(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  const row = Buffer.alloc(1 + width * 3); // filter byte 0, then the pixels
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(raw)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// A GIF89a of one colour. The LZW stream sends a clear code before every pair of
// pixels, so the code width stays at 3 bits and no dictionary is needed.
export function gif(width, height, [r, g, b]) {
  const minimumCodeSize = 2;
  const clear = 4;
  const end = 5;
  const codes = [];
  const pixels = width * height;
  for (let i = 0; i < pixels; i += 2) {
    codes.push(clear, 0);
    if (i + 1 < pixels) codes.push(0);
  }
  codes.push(end);
  const packed = [];
  let bits = 0;
  let count = 0;
  for (const code of codes) {
    bits |= code << count;
    count += 3;
    while (count >= 8) {
      packed.push(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed.push(bits & 0xff);
  const blocks = [];
  for (let i = 0; i < packed.length; i += 255) {
    const block = packed.slice(i, i + 255);
    blocks.push(block.length, ...block);
  }
  const screen = Buffer.alloc(7);
  screen.writeUInt16LE(width, 0);
  screen.writeUInt16LE(height, 2);
  screen[4] = 0x80; // global colour table of two entries
  const image = Buffer.alloc(10);
  image[0] = 0x2c;
  image.writeUInt16LE(width, 5);
  image.writeUInt16LE(height, 7);
  return Buffer.concat([
    Buffer.from('GIF89a', 'ascii'),
    screen,
    Buffer.from([r, g, b, 0, 0, 0]),
    image,
    Buffer.from([minimumCodeSize, ...blocks, 0, 0x3b]),
  ]);
}

// An image of one colour encoded by the browser's canvas as `type`
// ("image/jpeg" or "image/webp"). `page` is any open Playwright page.
export async function encodedByBrowser(page, type, width, height, [r, g, b]) {
  const base64 = await page.evaluate(
    ({ type, width, height, r, g, b }) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      context.fillStyle = `rgb(${r}, ${g}, ${b})`;
      context.fillRect(0, 0, width, height);
      const url = canvas.toDataURL(type, 0.9);
      if (!url.startsWith(`data:${type};base64,`)) throw new Error(`the browser cannot encode ${type}`);
      return url.slice(url.indexOf(',') + 1);
    },
    { type, width, height, r, g, b },
  );
  return Buffer.from(base64, 'base64');
}
