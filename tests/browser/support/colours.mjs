// Colours as computed styles report them, and how well two of them read together.

// The colour "rgb(r, g, b)" or "rgba(r, g, b, a)" as [r, g, b, a].
export function parseColour(text) {
  const parts = text.match(/[\d.]+/g)?.map(Number);
  if (!parts || parts.length < 3) throw new Error(`not a colour: ${text}`);
  return [parts[0], parts[1], parts[2], parts[3] ?? 1];
}

// The relative luminance of an opaque colour, from 0 (black) to 1 (white).
export function luminance(colour) {
  const [r, g, b] = parseColour(colour)
    .slice(0, 3)
    .map((channel) => {
      const c = channel / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The WCAG contrast ratio of two opaque colours, from 1 to 21.
export function contrast(a, b) {
  const [lighter, darker] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (lighter + 0.05) / (darker + 0.05);
}
