// Web globals that the bundled packages expect and a bare script engine lacks.
// Evaluated before any package (render.js imports this first).

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const CHUNK = 8192;

// The HTML entity tables ship base64-encoded and are decoded with atob while the
// bundle loads, so this runs on every preview: a lookup table and chunked
// String.fromCharCode keep it to a millisecond or so.
if (typeof globalThis.atob !== 'function') {
  const values = new Int16Array(128).fill(-1);
  for (let i = 0; i < BASE64.length; i++) values[BASE64.charCodeAt(i)] = i;

  globalThis.atob = function atob(input) {
    const text = String(input).replace(/[\t\n\f\r =]+/g, '');
    const bytes = new Uint8Array(Math.floor((text.length * 3) / 4));
    let length = 0;
    let buffer = 0;
    let bits = 0;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      const value = code < 128 ? values[code] : -1;
      if (value === -1) throw new Error('invalid base64');
      buffer = ((buffer << 6) | value) & 0xffffff;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes[length++] = (buffer >> bits) & 0xff;
      }
    }
    let output = '';
    for (let i = 0; i < length; i += CHUNK) {
      output += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(i + CHUNK, length)));
    }
    return output;
  };
}
