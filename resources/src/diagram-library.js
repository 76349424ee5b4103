// The diagram library, built into a script of its own that the extension
// evaluates only in the context of a note that has a diagram (see diagrams.js):
// most notes have none, and its layout engine is the largest code the preview
// has.
import { parseMermaid, renderMermaidSVG } from 'beautiful-mermaid';

globalThis.quickLookMermaid = { parseMermaid, renderMermaidSVG };
