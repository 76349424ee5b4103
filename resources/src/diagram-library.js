// The diagram library, built into a script of its own that the extension
// evaluates in a context of its own, kept from one render to the next (its
// layout engine is slow to start): see diagrams.js. Text goes in and out:
//
//   quickLookDiagrams.draw(source, settingsJson, maximumParts) -> JSON text of
//     {svg: "<svg…"}, {error: "the library's message"} or {tooLarge: true}
// where settingsJson holds {options: the library's drawing options,
// maximumEdges: the most edges a graph may have}.

// First: the library unpacks tables with atob as it is evaluated.
import './atob.js';
import { parseMermaid, renderMermaidSVG } from 'beautiful-mermaid';

// Kinds whose nodes and edges the library's parser counts ahead of the layout,
// which is what grows with them (with edges much faster than with nodes: a
// graph of 16 nodes joined each to each, 240 edges, takes seconds).
const PARSED = /^(?:graph|flowchart|stateDiagram(?:-v2)?)\b/;

function draw(source, settingsJson, maximumParts) {
  try {
    const { options, maximumEdges = Infinity } = JSON.parse(settingsJson);
    if (PARSED.test(source)) {
      const graph = parseMermaid(source);
      if (graph.nodes.size + graph.edges.length > maximumParts || graph.edges.length > maximumEdges) {
        return JSON.stringify({ tooLarge: true });
      }
    }
    return JSON.stringify({ svg: renderMermaidSVG(source, options) });
  } catch (error) {
    // The engine's own stack limit is a bound like the others, not a refusal.
    if (error instanceof RangeError) return JSON.stringify({ tooLarge: true });
    return JSON.stringify({ error: error && error.message ? String(error.message) : String(error) });
  }
}

globalThis.quickLookDiagrams = { draw };
