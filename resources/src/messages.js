// The warning sentence under the page. The host hands its localized table in;
// the English texts here only stand in when a table lacks the key.
const FALLBACK = {
  warningImages: 'Some images could not be shown.',
  warningMath: 'Some math could not be shown.',
  warningImagesMath: 'Some images and some math could not be shown.',
};

export function warningText(messages, imagesMissing, mathFailed) {
  if (!imagesMissing && !mathFailed) return '';
  const key = imagesMissing && mathFailed ? 'warningImagesMath' : imagesMissing ? 'warningImages' : 'warningMath';
  const text = messages && typeof messages[key] === 'string' ? messages[key] : FALLBACK[key];
  return escapeText(text);
}

export function escapeText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}
