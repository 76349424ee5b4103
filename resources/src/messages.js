// The texts the scripts put on the page: the warning sentence under it, and the
// labels and notes of diagrams. The host hands its localized table in; the
// English texts here only stand in when a table lacks the key.
const FALLBACK = {
  warningImages: 'Some images could not be shown.',
  warningMath: 'Some math could not be shown.',
  warningImagesMath: 'Some images and some math could not be shown.',
  diagramSource: 'Diagram source (Mermaid)',
  diagramSourceFold: 'Source',
  diagramNotDrawn: 'This kind of diagram is not drawn.',
  diagramTooLarge: 'This diagram is too large to draw.',
  diagramFailed: 'This diagram could not be drawn:',
};

// The localized text of key, escaped for the page.
export function messageText(messages, key) {
  const text = messages && typeof messages[key] === 'string' ? messages[key] : FALLBACK[key];
  return escapeText(text);
}

export function warningText(messages, imagesMissing, mathFailed) {
  if (!imagesMissing && !mathFailed) return '';
  const key = imagesMissing && mathFailed ? 'warningImagesMath' : imagesMissing ? 'warningImages' : 'warningMath';
  return messageText(messages, key);
}

export function escapeText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}
