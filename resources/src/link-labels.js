// Link label scanning that stays linear on runs of unclosed brackets.
//
// markdown-it finds the "]" that ends a label by walking the tokens after the
// "[" and counting plain brackets. Every "[" or "![" tries that walk again, so
// in "![[]()![[]()…" (openers that never close, each holding a link) every
// opener walks the rest of the line: quadratic, and the nesting bound only
// shortens the walk to maxNesting tokens, which still costs seconds at the
// document limit.
//
// A walk that reaches the end without closing tells the answer for every plain
// "[" it passed: a walk started there sees the same tokens (they come from the
// same skipToken cache) with a level offset by a constant, so it closes only at
// a later "]" met at the level of that "[" or below. This file remembers those
// failures, per end of the inline run, answers them at once, and ends a walk
// that reaches a "[" known to stay open (its own label cannot close past it).
// Every answer is the one markdown-it's own walk would give.

// Answers -1 for labels known not to close before max.
class FailedLabels {
  constructor(length) {
    this.byMax = new Map();
    this.length = length;
  }

  marks(max) {
    let marks = this.byMax.get(max);
    if (!marks) {
      marks = new Uint8Array(this.length + 1);
      this.byMax.set(max, marks);
    }
    return marks;
  }

  known(start, max) {
    const marks = this.byMax.get(max);
    return marks !== undefined && marks[start] === 1;
  }

  // openers: positions of plain "[" with the level after them; closers: the
  // level before each "]" met, both in walk order (kept in one list as
  // [position, level] for openers and [-1, level] for closers).
  remember(start, max, events) {
    const marks = this.marks(max);
    marks[start] = 1;
    let lowestLater = Infinity;
    for (let i = events.length - 2; i >= 0; i -= 2) {
      const position = events[i];
      const level = events[i + 1];
      if (position === -1) {
        if (level < lowestLater) lowestLater = level;
      } else if (lowestLater > level) {
        marks[position] = 1;
      }
    }
  }
}

function failedLabels(state) {
  if (!state.__failedLabels) state.__failedLabels = new FailedLabels(state.src.length);
  return state.__failedLabels;
}

// markdown-it's parseLinkLabel, plus the memory of failed walks.
function parseLinkLabel(state, start, disableNested) {
  const max = state.posMax;
  const failed = failedLabels(state);
  if (failed.known(start, max)) return -1;

  const oldPos = state.pos;
  const events = [];
  let level = 1;
  let found = false;
  state.pos = start + 1;
  while (state.pos < max) {
    const marker = state.src.charCodeAt(state.pos);
    if (marker === 0x5d /* ] */) {
      events.push(-1, level);
      level--;
      if (level === 0) {
        found = true;
        break;
      }
    }
    const prevPos = state.pos;
    state.md.inline.skipToken(state);
    if (marker === 0x5b /* [ */) {
      if (prevPos === state.pos - 1) {
        // A label from this "[" that never closes leaves this one unclosed
        // too: closing here would need a "]" at a lower level still.
        if (failed.known(prevPos, max)) break;
        level++;
        events.push(prevPos, level);
      } else if (disableNested) {
        state.pos = oldPos;
        return -1;
      }
    }
  }

  let labelEnd = -1;
  if (found) labelEnd = state.pos;
  else failed.remember(start, max, events);
  state.pos = oldPos;
  return labelEnd;
}

export default function linkLabelPlugin(md) {
  md.helpers = Object.assign({}, md.helpers, { parseLinkLabel });
}
