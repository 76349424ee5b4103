// The sanitizer loads postcss only to filter style attributes, which it never
// sees here (parseStyleAttributes is off; sanitize.js checks the one style it
// keeps). Standing in for it keeps 60 KB of parser out of every preview.
export function parse() {
  throw new Error('style parsing is not available');
}
