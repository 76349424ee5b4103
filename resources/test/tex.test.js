// The math budget's clock: with a clock that runs fast, typesetting stops with
// the document's "limit" once the budget's milliseconds are spent, between
// formulas and inside one, whatever the work count says.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const source = (name) => path.join(__dirname, '..', 'src', name);

async function modules() {
  const { MathRenderer } = await import(source('tex.js'));
  const { limits, LimitError } = await import(source('limits.js'));
  return { MathRenderer, limits, LimitError };
}

// A clock that moves step milliseconds each time it is read.
function fastClock(step) {
  let now = 0;
  return () => (now += step);
}

test('formulas stop with a limit once the clock budget is spent', async () => {
  const { MathRenderer, limits, LimitError } = await modules();
  const step = limits.mathMilliseconds / 10;
  const math = new MathRenderer(fastClock(step));
  let typeset = 0;
  assert.throws(() => {
    for (let i = 0; i < 100; i++) {
      math.render('x_' + i, false);
      typeset++;
    }
  }, LimitError);
  // Each formula is charged the step between its two readings of the clock:
  // about ten fit in the budget.
  assert.ok(typeset >= 9 && typeset <= 11, `${typeset} formulas typeset`);
});

test('one long formula stops inside the expander once the clock budget is spent', async () => {
  const { MathRenderer, limits, LimitError } = await modules();
  const math = new MathRenderer(fastClock(limits.mathMilliseconds / 4));
  assert.throws(() => math.render('x+'.repeat(2000) + 'x', false), LimitError);
});

test('with a still clock the same formulas are typeset', async () => {
  const { MathRenderer } = await modules();
  const math = new MathRenderer(() => 0);
  for (let i = 0; i < 100; i++) assert.match(math.render('x_' + i, false), /class="katex"/);
  assert.match(math.render('x+'.repeat(2000) + 'x', false), /class="katex"/);
  assert.equal(math.failed, 0);
});

// One macro table for the whole note: a definition holds in the formulas after
// it, and a new render starts without it.
test('a definition in one formula reaches the later formulas of the note', async () => {
  const { MathRenderer } = await modules();
  const math = new MathRenderer(() => 0);
  for (const definition of ['\\gdef\\Rset{\\mathbb{R}}', '\\newcommand{\\Nset}{\\mathbb{N}}', '\\def\\Zset{\\mathbb{Z}}']) {
    math.render(definition, false);
  }
  for (const use of ['\\Rset', '\\Nset', '\\Zset']) assert.match(math.render('x \\in ' + use, false), /class="katex"/, use);
  assert.equal(math.failed, 0);
  const fresh = new MathRenderer(() => 0);
  assert.match(fresh.render('x \\in \\Rset', false), /math-error/);
  assert.equal(fresh.failed, 1);
});
