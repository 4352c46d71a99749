// The page's explanation of the last step and its lessons: one step at the menu bar (by the button
// and by Alt+.) advancing the clock by exactly one and going on with the sequence, refused where the
// program does not rest at its bar; the cell under the pointer or a tap explained with the trace's
// own numbers; and each lesson's steps ticked on a scripted session, each only once it is done.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  PROGRAM, act, arrow, idle, keys, launch, move, onPage, openPage, press, runBatch, serve, workDir,
} from './support.mjs';

let server, browser;
before(async () => {
  server = await serve(PROGRAM.dir);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function shot(page, name) {
  const dir = process.env.AVALANCHE_TEST_PNGS;
  if (dir) await page.screenshot({path: path.join(dir, `explain-${name}.png`), fullPage: true});
}

const SEED = '4321';
// A network for letters.dat (5, 10, 8 by 8) and the file read; keys to a parameter's prompt.
const NETWORK = keys(' fn\n5\n\n8\n8\nyy');
const LETTERS = [...keys('fi\n'), arrow('ArrowDown'), arrow('ArrowDown'), ...keys('\n\n')];
const parameter = (letter, value) => keys(`sp\n${letter}\n${value}\n`);

const state = (page) => page.evaluate(() => avalancheExplain.state());
// The program's state once it tells one with this clock time.
async function clockIs(page, clock) {
  await page.waitForFunction((c) => avalancheExplain.state() && avalancheExplain.state().clock === c, clock, {timeout: 10000});
  await idle(page);
  return state(page);
}
// One step by the panel's button (or by the key, from the screen), once the program has told the
// state after it: the clock one further.
async function oneStep(page, byKey = false) {
  const {clock, steps_asked: asked} = await state(page);
  if (byKey) await page.keyboard.press('Alt+Period');
  else await page.click('#one-step');
  await page.waitForFunction((a) => avalancheExplain.state().steps_asked > a, asked, {timeout: 10000});
  await idle(page);
  const s = await state(page);
  assert.equal(s.clock, clock + 1, 'exactly one step');
  return s;
}
// The explanation of a cell shown once the page has it.
async function explained(page, layer, cell) {
  await page.waitForFunction(([l, c]) => {
    const e = avalancheExplain.explanation();
    return e && e.layer === l && e.cell === c;
  }, [layer, cell], {timeout: 10000});
  return page.evaluate(() => avalancheExplain.explanation());
}

// The batch runner's trace of the page's first sequence, by its column names: line i is step i.
async function batchTrace() {
  const dir = workDir();
  await runBatch(['--data', 'letters.dat', '--new', '--mid', '10', '--seed', SEED, '--sequences', '1', '--trace', 't.csv',
                  '--quiet'], dir);
  const [head, ...rows] = fs.readFileSync(path.join(dir, 't.csv'), 'utf8').trim().split('\n').map((l) => l.split(','));
  return rows.map((r) => Object.fromEntries(head.map((h, i) => [h, r[i]])));
}

// The screen point of a layer view's cell (column x, row y): showActivity's ellipse centres.
const X0 = {input: 85, avalanche: 225, grid: 365, external: 505};
const cellAt = (layer, x, y) => [X0[layer] + 12 * x, 90 + 18 * y - 4 * x];

describe('one step at a time', () => {
  test('the button and Alt+. take exactly one step at the menu bar, going on with the sequence, and none elsewhere',
       async () => {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`});
    try {
      // Without data: refused, and said why.
      await act(page, NETWORK);
      await page.click('#one-step');
      await page.waitForFunction(() => document.getElementById('step-note').textContent ===
                                       'No step: read a data file first (File, set Input).');
      await page.focus('#screen');
      await act(page, LETTERS);
      assert.equal((await state(page)).clock, 0);
      let s = await oneStep(page);
      assert.equal(s.clock, 1, 'one step');
      assert.ok(s.win_list[0] >= 0 && s.win_list[1] === -1, `${s.win_list}`);
      assert.match(await page.textContent('#step-note'), /^One step taken: clock time 0, pattern 1\.$/);
      // Alt+. from the screen: the page's, never the PC's.
      await page.focus('#screen');
      const typed = await page.evaluate(() => Module.webState.typed);
      s = await oneStep(page, true);
      assert.ok(s.win_list[1] >= 0 && s.win_list[2] === -1, 'the sequence goes on');
      assert.equal(await page.evaluate(() => Module.webState.typed), typed, 'nothing typed to the PC');
      // With the File pull-down open the program does not rest at its bar: refused, nothing taken.
      await act(page, keys('f'));
      await page.click('#one-step');
      await page.waitForFunction(() => /^No step: the program takes one only at its menu bar/.test(document.getElementById('step-note').textContent));
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the click left the keys with the screen');
      await act(page, keys('\x1b'));
      await page.waitForTimeout(200);
      assert.equal((await state(page)).clock, 2);
      // With nothing of the page focused, the key is taken once.
      await page.evaluate(() => document.activeElement.blur());
      s = await oneStep(page, true);
      assert.match(await page.textContent('#step-note'), /^One step taken: clock time 2, pattern 3\.$/);
      // The rest of the sequence: a training cycle at its end; the next step begins a new one.
      for (let n = 4; n <= 9; ++n) s = await oneStep(page);
      assert.equal(s.cycles, 1);
      assert.equal(new Set(s.win_list.slice(0, 9)).size, 9);
      s = await oneStep(page);
      assert.equal(s.clock, 10);
      assert.ok(s.win_list[0] >= 0 && s.win_list[1] === -1, 'a new sequence');
      assert.equal(await page.evaluate(() => avalancheExplain.pageSteps()), 10);
      assert.deepEqual(page.log.filter((l) => /error/i.test(l)), []);
    } finally {
      await context.close();
    }
  });
});

describe('the cell explained', () => {
  test('the cell under the pointer, a weight of its rule and a cell chosen by keyboard, with the trace\'s numbers',
       async () => {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`});
    try {
      await act(page, [...NETWORK, ...LETTERS]);
      for (let i = 0; i < 3; ++i) await oneStep(page);
      const trace = await batchTrace();
      const step = trace[2];  // the third step's line
      const s = await state(page);
      // Each layer: the value its explanation ends at is the trace's, as the trace writes it.
      for (const [layer, x, y, column] of [['avalanche', 0, s.winner, 'av'], ['avalanche', 0, 6, 'av'],
                                           ['grid', 3, 5, 'out'], ['external', 2, 1, 'ext'], ['input', 0, 3, 'in']]) {
        const rows = layer === 'input' ? 5 : layer === 'avalanche' ? 10 : 8;
        await act(page, [move(...cellAt(layer, x, y))]);
        const e = await explained(page, layer, x * rows + y);
        assert.equal(e.clock, 2);
        assert.equal(e.value, step[`${column}${x * rows + y + 1}`], `${layer} (${x}, ${y})`);
        if (layer !== 'input') assert.match(await page.textContent('#explanation'), /to the bit/);
      }
      await shot(page, 'desk');
      // A weight of the avalanche unit's sum, a click away: its learning at the same step.
      await act(page, [move(...cellAt('avalanche', 0, 6))]);
      await explained(page, 'avalanche', 6);
      await page.click('#explanation .rule-weight >> nth=2');
      const w = await explained(page, 'input_weights', 6 * 5 + 2);
      assert.equal(w.value, (await state(page)).input_weights[6 * 5 + 2]);
      assert.ok(w.training && w.forgetting !== null);
      // By keyboard: the layer and the index.
      await page.selectOption('#explain-layer', 'grid_weights');
      await page.fill('#explain-index', '17');
      await page.click('#explain-form button[type=submit]');
      const g = await explained(page, 'grid_weights', 17);
      assert.equal(g.value, (await state(page)).grid_weights[17]);
      // A setting changed since the step: not explained until the next step.
      await page.focus('#screen');
      await act(page, parameter('t', '0.2'));
      await page.waitForFunction(() => avalancheExplain.state().params.aval_threshold === '0.2');
      await act(page, [move(...cellAt('avalanche', 0, 1))]);
      await page.waitForFunction(() => /has changed since its last step/.test(document.getElementById('explanation').textContent));
      await oneStep(page);
      const again = await explained(page, 'avalanche', 1);
      assert.equal(again.clock, 3, 'explained again at the new step');
    } finally {
      await context.close();
    }
  });

  test('on a phone a tap explains the cell', async () => {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`, viewport: {width: 390, height: 844},
                                                                touch: {ratio: 3}});
    try {
      await act(page, [...NETWORK, ...LETTERS]);
      await page.tap('#one-step');
      await clockIs(page, 1);
      // A finger on a cell, where the screen is now (the page scrolled under it or not).
      const tapCell = (layer, column, row) => act(page, [onPage(async (p) => {
        const [x, y] = cellAt(layer, column, row);
        const {rect, mode} = await p.evaluate(() => ({rect: Module.webState.rect, mode: Module.webState.mode}));
        const box = await p.locator('#screen').boundingBox();
        const width = await p.evaluate(() => document.getElementById('screen').width);
        const per = width / box.width;
        await p.touchscreen.tap(box.x + (rect.x + ((x + 0.5) * rect.w) / mode.w) / per,
                                box.y + (rect.y + ((y + 0.5) * rect.h) / mode.h) / per);
      })]);
      await tapCell('avalanche', 0, 0);
      const e = await explained(page, 'avalanche', 0);
      assert.equal(e.won, true, 'at the first step the first unit wins');
      // Held upright, the screen stays at the top while the panel scrolls under it: the explanation
      // read and the next cell tapped without scrolling back.
      await page.evaluate(() => document.getElementById('explanation').scrollIntoView({block: 'start'}));
      assert.ok(await page.evaluate(() => window.scrollY) > 300, 'the page scrolled');
      const screen = await page.locator('#screen').boundingBox();
      const text = await page.locator('#explanation').boundingBox();
      assert.equal(screen.y, 0);
      assert.ok(text.y >= screen.height - 1 && text.y < 844, `the explanation at ${text.y}, under the screen`);
      await tapCell('grid', 1, 2);
      await explained(page, 'grid', 1 * 8 + 2);
      await shot(page, 'phone');
    } finally {
      await context.close();
    }
  });
});

describe('the lessons', () => {
  // The lesson begun on a fresh page; then, step by step, the gesture that does it: before it the
  // step is the current one and not ticked, after it the next one is current.
  async function lesson(file, script) {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`});
    try {
      const titles = await page.$$eval('#lesson-choice option', (os) => os.map((o) => o.value));
      assert.deepEqual(titles, ['1-chain-of-winners.md', '2-the-outstar-learns.md', '3-too-little-forgetting.md']);
      await page.selectOption('#lesson-choice', file);
      await page.click('#lesson-start');
      await page.waitForFunction((f) => avalancheLessons.state().file === f, file);
      const steps = (await page.evaluate(() => avalancheLessons.state())).steps;
      assert.equal(steps, script.length);
      for (let i = 0; i < script.length; ++i) {
        assert.equal((await page.evaluate(() => avalancheLessons.state())).step, i, `before step ${i + 1}: not yet ticked`);
        await script[i](page);
        await page.waitForFunction((k) => avalancheLessons.state().step > k, i, {timeout: 30000});
        assert.equal((await page.evaluate(() => avalancheLessons.state())).step, i + 1, `step ${i + 1} ticked, and no more`);
        if (i === 2) await shot(page, file.replace(/\.md$/, ''));
      }
      assert.equal(await page.textContent('#lesson .lesson-end'), 'Lesson done.');
      assert.deepEqual(page.log.filter((l) => /error/i.test(l)), []);
    } finally {
      await context.close();
    }
  }
  // Keys for the screen (a click on the panel's button took the keys).
  const type = (steps) => async (page) => {
    await page.focus('#screen');
    await act(page, steps);
  };
  const point = (layer, x, y) => async (page) => { await act(page, [move(...cellAt(layer, x, y))]); };
  // A run of n sequences, once the program has told the state after it.
  const run = (n) => async (page) => {
    const cycles = (await state(page)).cycles;
    await type(keys(`rs\n${n}\n`))(page);
    await page.waitForFunction((c) => avalancheExplain.state().cycles >= c, cycles + n, {timeout: 60000});
  };

  test('the chain of winners', () => lesson('1-chain-of-winners.md', [
    type(NETWORK),
    type(LETTERS),
    (page) => oneStep(page),
    async (page) => point('avalanche', 0, (await state(page)).winner)(page),
    async (page) => point('avalanche', 0, (await state(page)).winner === 5 ? 6 : 5)(page),
    async (page) => { for (let i = 0; i < 8; ++i) await oneStep(page); },
  ]));

  test('the outstar learns', () => lesson('2-the-outstar-learns.md', [
    type([...NETWORK, ...LETTERS]),
    type([...keys('sp\n'), arrow('ArrowUp'), ...keys('\n0.5\n')]),  // the last item: E is a heading's letter too
    run(20),
    async (page) => {
      await type(keys('rt\n'))(page);
      await oneStep(page);
    },
    point('grid', 2, 3),
    (page) => oneStep(page),  // the grid cell pointed at is explained again at the new step
  ]));

  test('too little forgetting', () => lesson('3-too-little-forgetting.md', [
    type([...NETWORK, ...LETTERS]),
    type(parameter('f', '0')),
    async (page) => {
      assert.equal(await page.isVisible('#runaway'), false);
      await run(50)(page);
      // The flag, as the batch runner names the largest magnitude.
      assert.match(await page.textContent('#runaway'),
                   /^Runaway: the largest magnitude in its [a-z ]+ is [-+.e0-9a-z]+ \(above 1e6, or not finite\)\.$/);
      assert.equal(await page.isVisible('#runaway'), true);
    },
    async (page) => {
      await type([...parameter('f', '0.1'), ...keys('ri\n')])(page);
      assert.equal(await page.isVisible('#runaway'), false, 'new weights: no runaway');
      assert.equal((await page.evaluate(() => avalancheLessons.state())).step, 3, 'not before the run');
      await run(50)(page);
    },
  ]));
});
