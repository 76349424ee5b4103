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
// The library's own modules (its sources, which the package ships): a
// flowchart is read here, with Mermaid's grammar, and only laid out and drawn
// by the library.
import { parseMermaid, renderMermaidSVG } from '../node_modules/beautiful-mermaid/src/index.ts';
import { layoutGraphSync } from '../node_modules/beautiful-mermaid/src/layout.ts';
import { renderSvg } from '../node_modules/beautiful-mermaid/src/renderer.ts';
import { parseErDiagram } from '../node_modules/beautiful-mermaid/src/er/parser.ts';
import { layoutErDiagramSync } from '../node_modules/beautiful-mermaid/src/er/layout.ts';
import { renderErSvg } from '../node_modules/beautiful-mermaid/src/er/renderer.ts';
import { parseClassDiagram } from '../node_modules/beautiful-mermaid/src/class/parser.ts';
import { layoutClassDiagramSync } from '../node_modules/beautiful-mermaid/src/class/layout.ts';
import { renderClassSvg } from '../node_modules/beautiful-mermaid/src/class/renderer.ts';
import { readFlowchart } from './flowchart-reading.js';
import { mended } from './diagram-mends.js';

// Kinds whose nodes and edges are counted ahead of the layout, which is what
// grows with them (with edges much faster than with nodes: a graph of 16 nodes
// joined each to each, 240 edges, takes seconds).
const FLOWCHART = /^(?:graph|flowchart)\b/;
const STATES = /^stateDiagram(?:-v2)?\b/;
const CLASSES = /^classDiagram\b/;

function tooLarge(graph, maximumParts, maximumEdges) {
  return graph.nodes.size + graph.edges.length > maximumParts || graph.edges.length > maximumEdges;
}

function draw(source, settingsJson, maximumParts) {
  try {
    // The warm-up draws with no settings at all ("{}"): the library's defaults.
    const { options = {}, maximumEdges = Infinity } = JSON.parse(settingsJson);
    const { bg, fg, line, accent, muted, surface, border } = options;
    const colours = { bg, fg, line, accent, muted, surface, border };
    if (FLOWCHART.test(source)) {
      const graph = readFlowchart(source);
      if (tooLarge(graph, maximumParts, maximumEdges)) return JSON.stringify({ tooLarge: true });
      const svg = renderSvg(layoutGraphSync(graph, options), colours, options.font, Boolean(options.transparent));
      return JSON.stringify({ svg });
    }
    const { text, labels, names } = mended(source);
    if (STATES.test(text) && tooLarge(parseMermaid(text), maximumParts, maximumEdges)) {
      return JSON.stringify({ tooLarge: true });
    }
    if (CLASSES.test(text) && (labels.size > 0 || names.size > 0)) {
      // Classes shown by their labels and names, which the library's reading has no syntax for.
      const diagram = parseClassDiagram(text.split('\n'));
      const named = (id) => names.get(id) ?? id;
      for (const cls of diagram.classes) {
        cls.label = labels.get(cls.id) ?? named(cls.label);
        cls.id = named(cls.id);
      }
      for (const relation of diagram.relationships) {
        relation.from = named(relation.from);
        relation.to = named(relation.to);
      }
      const svg = renderClassSvg(layoutClassDiagramSync(diagram, options), colours, options.font, Boolean(options.transparent));
      return JSON.stringify({ svg });
    }
    if (labels.size > 0) {
      // Entities shown by their aliases, which the library's reading has no syntax for.
      const diagram = parseErDiagram(text.split('\n'));
      for (const entity of diagram.entities) if (labels.has(entity.id)) entity.label = labels.get(entity.id);
      const svg = renderErSvg(layoutErDiagramSync(diagram, options), colours, options.font, Boolean(options.transparent));
      return JSON.stringify({ svg });
    }
    return JSON.stringify({ svg: renderMermaidSVG(text, options) });
  } catch (error) {
    // The engine's own stack limit is a bound like the others, not a refusal.
    if (error instanceof RangeError) return JSON.stringify({ tooLarge: true });
    return JSON.stringify({ error: error && error.message ? String(error.message) : String(error) });
  }
}

globalThis.quickLookDiagrams = { draw };
