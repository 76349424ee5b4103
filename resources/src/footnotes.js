// Footnotes, with the list at the end of the note. The plugin appends each
// footnote's tokens with Array#concat, copying the whole token list once per
// footnote; for a note with thousands of footnotes that is quadratic. Running
// its tail rule over an array whose concat appends in place keeps it linear.
// (filter and friends create the same subclass, so the rule sees it throughout.)
import footnote from 'markdown-it-footnote';

class AppendingTokens extends Array {
  concat(...lists) {
    for (const list of lists) {
      if (Array.isArray(list)) {
        for (const item of list) this.push(item);
      } else {
        this.push(list);
      }
    }
    return this;
  }
}

export default function footnotePlugin(md) {
  md.use(footnote);
  const rules = md.core.ruler.__rules__;
  const tail = rules.find((rule) => rule.name === 'footnote_tail');
  if (!tail) return;
  const original = tail.fn;
  md.core.ruler.at('footnote_tail', (state) => {
    state.tokens = AppendingTokens.from(state.tokens);
    try {
      return original(state);
    } finally {
      state.tokens = Array.from(state.tokens);
    }
  });
}

// The ids the footnotes of a rendered note hold: "fn1" for the first note,
// "fnref1" for its first reference and "fnref1:1" for the next ones.
export function footnoteIds(env) {
  const list = (env && env.footnotes && env.footnotes.list) || [];
  const ids = [];
  for (let i = 0; i < list.length; i++) {
    const n = i + 1;
    ids.push('fn' + n, 'fnref' + n);
    const count = list[i] ? list[i].count : 0;
    for (let sub = 1; sub < count; sub++) ids.push('fnref' + n + ':' + sub);
  }
  return ids;
}
