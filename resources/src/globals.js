// Web globals that the bundled packages expect and a bare script engine lacks.
// Evaluated before any package (render.js imports this first).

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// The HTML entity tables ship base64-encoded and are decoded with atob.
if (typeof globalThis.atob !== 'function') {
  globalThis.atob = function atob(input) {
    const text = String(input).replace(/[\s=]+/g, '');
    let output = '';
    let buffer = 0;
    let bits = 0;
    for (let i = 0; i < text.length; i++) {
      const value = BASE64.indexOf(text[i]);
      if (value === -1) throw new Error('invalid base64');
      buffer = (buffer << 6) | value;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        output += String.fromCharCode((buffer >> bits) & 0xff);
      }
    }
    return output;
  };
}
