// The simulator's page on the screens it is opened on: the screen as large as the placement rule
// allows at a laptop's, a projector's and a phone's size, clicks landing on the screen pixel under
// them; the plots of a run, its trace byte for byte the batch runner's, and that of a session of
// runs changed and stopped the values its steps had; and the page at rest.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  PROGRAM, act, arrow, canvasPixel, checkpoint, checkpointDifferences, click, idle, keys, launch, openPage, placement,
  runBatch, serve, twin, workDir,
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

// With AVALANCHE_TEST_PNGS=dir, a picture of the whole page there, to look at.
async function shot(page, name) {
  const dir = process.env.AVALANCHE_TEST_PNGS;
  if (dir) await page.screenshot({path: path.join(dir, `page-${name}.png`), fullPage: true});
}

const box = (page, selector) => page.locator(selector).boundingBox();

// The screen pixel nearest to (x, y) that some canvas pixel shows (a picture smaller than the
// screen skips some).
function reachable(x, y, rect, mode) {
  const near = (s, n, m) => Math.min(n - 1, Math.floor((canvasPixel(s, n, m) * n) / m));
  return [near(x, mode.w, rect.w), near(y, mode.h, rect.h)];
}

describe('the screen on every screen', () => {
  for (const [width, height] of [[1366, 768], [1920, 1080], [390, 844]]) {
    test(`at ${width}x${height} the screen is the largest the placement allows and clicks land on their pixel`, async () => {
      const {page, context} = await openPage(browser, server.url, {viewport: {width, height}});
      try {
        const stage = await box(page, '#stage'), side = await box(page, '#side');
        const canvas = await page.evaluate(() => ({w: document.getElementById('screen').width, h: document.getElementById('screen').height}));
        const {rect, mode} = await page.evaluate(() => ({rect: Module.webState.rect, mode: Module.webState.mode}));
        const want = placement(canvas.w, canvas.h, mode.w);
        assert.deepEqual(rect, {x: want.x, y: want.y, w: want.w, h: want.h}, 'the placement of the canvas it has');
        assert.deepEqual({w: canvas.w, h: canvas.h}, {w: Math.round(stage.width), h: Math.round(stage.height)});
        if (width >= 900) {
          // Beside the panel: the whole height, and all the width the panel's least leaves.
          assert.equal(stage.height, height);
          assert.equal(stage.width + side.width, width);
          const best = placement(width - 320, height, mode.w);
          assert.deepEqual({w: rect.w, h: rect.h}, {w: best.w, h: best.h}, 'the panel takes nothing the screen could use');
        } else {
          // The panel under the screen, which takes the whole width.
          assert.equal(stage.width, width);
          assert.ok(Math.abs(stage.height - (width * 3) / 4) <= 1, `${stage.height}`);
          assert.ok(side.y >= stage.y + stage.height - 1);
          assert.equal(rect.w >= width - 1, true, JSON.stringify(rect));
        }
        if (width === 1366) assert.deepEqual({w: rect.w, h: rect.h}, {w: 1024, h: 768});  // 1.6 times, sharp
        if (width === 1920) assert.deepEqual({w: rect.w, h: rect.h}, {w: 1280, h: 960});  // 2 times, whole

        // The File pull-down by a click on its name in the bar, then New network by a click on its
        // item: the pictures, pointer included, are the twin's for clicks at those screen pixels.
        const [fx, fy] = reachable(20, 12, rect, mode), [nx, ny] = reachable(40, 30, rect, mode);
        const steps = [...keys(' '), click(fx, fy), checkpoint('the File pull-down'), click(nx, ny),
                       checkpoint('the size prompt')];
        await act(page, steps);
        await shot(page, `${width}x${height}`);
        const run = twin(steps, {program: PROGRAM, dir: workDir()});
        assert.deepEqual(checkpointDifferences(page, run), [], page.log.join('\n'));
      } finally {
        await context.close();
      }
    });
  }
});

// A new network for letters.dat (5 input units, 10 avalanche units, an 8 by 8 grid), the file
// chosen in set Input (third in the chooser), and Start for n sequences.
const LETTERS = [...keys(' fn\n5\n\n8\n8\nyy'), ...keys('fi\n'), arrow('ArrowDown'), arrow('ArrowDown'), ...keys('\n\n')];
const SEED = '4321';

describe('the plots and the trace', () => {
  test('a 30-sequence run: a mark a step, a point a sequence, the weights, and the batch runner\'s trace', async () => {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`});
    try {
      assert.equal(await page.textContent('#seed'), `Seed ${SEED}`);
      assert.equal(await page.isDisabled('#trace'), true, 'nothing to download before a run');
      await act(page, LETTERS);
      const before = await page.evaluate(() => avalanchePlots.state().draws);
      const t0 = Date.now();
      await act(page, keys('rs\n30\n'));  // every pattern shown: the run lasts seconds
      const seconds = (Date.now() - t0) / 1000;
      await page.waitForFunction(() => avalanchePlots.state().marks === 270);
      await page.waitForTimeout(300);
      const plots = await page.evaluate(() => avalanchePlots.state());
      assert.equal(plots.marks, 270, 'a mark a step: 30 sequences of 9 patterns');
      assert.deepEqual(plots.clock, Array.from({length: 270}, (_, i) => i));
      assert.equal(plots.points, 30, 'a point a sequence');
      assert.equal(plots.units, 10, 'a grid image a unit');
      const draws = plots.draws - before;
      assert.ok(draws >= 3 && draws <= 10 * seconds + 2, `${draws} drawings in ${seconds} s: while it ran, at most 10 a second`);
      for (const e of plots.error) assert.ok(e > 0 && e < 1, `${e}: the error of what the grid recalls`);

      // The unit pointed at: its weights drawn large.
      await page.hover('#units canvas:nth-child(4)');
      await page.waitForFunction(() => avalanchePlots.state().pointed === 3);
      assert.match(await page.textContent('#unit-text'), /^\(unit 4: /);
      await shot(page, 'after-a-run');

      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#trace')]);
      assert.equal(download.suggestedFilename(), `trace-seed-${SEED}.csv`);
      const trace = fs.readFileSync(await download.path());
      const dir = workDir();
      await runBatch(['--data', 'letters.dat', '--new', '--mid', '10', '--seed', SEED, '--sequences', '30',
                      '--trace', 'batch.csv', '--quiet'], dir);
      const batch = fs.readFileSync(path.join(dir, 'batch.csv'));
      assert.ok(trace.equals(batch), `the trace (${trace.length} bytes) is the batch runner's (${batch.length} bytes)`);
      const rows = batch.toString().trim().split('\n').slice(1).map((l) => l.split(','));
      assert.deepEqual(plots.winner, rows.map((r) => +r[3] + 1), 'the raster\'s marks are the trace\'s winners');
      await idle(page);

      // At rest in the menus with the plots open: nothing drawn, no wake-up, next to no CPU.
      const cdp = await browser.newBrowserCDPSession();
      const cpu = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo
        .filter((p) => p.type === 'renderer').reduce((s, p) => s + p.cpuTime, 0);
      await page.waitForTimeout(500);
      const at = await page.evaluate(() => [avalanchePlots.state().draws, Module.webState.timedWakes, Module.webState.presents]);
      const c0 = await cpu(), w0 = Date.now();
      await page.waitForTimeout(4000);
      const c1 = await cpu(), wall = (Date.now() - w0) / 1000;
      const now = await page.evaluate(() => [avalanchePlots.state().draws, Module.webState.timedWakes, Module.webState.presents]);
      assert.deepEqual(now, at, 'drawings, timed wake-ups and presents while at rest');
      const share = (100 * (c1 - c0)) / wall;
      assert.ok(share < 2, `the page's renderer took ${share.toFixed(2)}% of a core at rest`);
      await cdp.detach();
    } finally {
      await context.close();
    }
  });

  test('runs with a parameter changed between them and a stopped run: the trace holds their steps as they ran', async () => {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`});
    try {
      // The count confirmed and a key at once: the stop box at the run's first step, and Yes.
      const [enter] = keys('\n'), [space] = keys(' ');
      const enterAndSpace = {lines: [...enter.lines, ...space.lines],
                             act: async (p) => { await enter.act(p); await space.act(p); }};
      const steps = [...LETTERS, ...keys('rs\n3\n'), ...keys('sp\nt\n0.2\n'), ...keys('rs\n2\n'),
                     ...keys('rs\n5'), enterAndSpace, ...keys('yy\n'), ...keys('rs\n1\n')];
      await act(page, steps);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#trace')]);
      const trace = fs.readFileSync(await download.path()).toString();
      const lines = trace.trim().split('\n');
      assert.equal(lines.length, 1 + 27 + 18 + 1 + 9, 'a header, 3 and 2 sequences, the stopped one step, one sequence');
      assert.match(lines[46], /^1,1,45,/, 'the stopped run: its first step');
      assert.match(lines[47], /^1,1,46,/, 'the run after it, from where it stopped');

      // The first run is the batch runner's; the whole session's steps are the values the program
      // had, copied step by step by its native twin.
      const dir = workDir();
      await runBatch(['--data', 'letters.dat', '--new', '--mid', '10', '--seed', SEED, '--sequences', '3',
                      '--trace', 'batch.csv', '--quiet'], dir);
      assert.ok(trace.startsWith(fs.readFileSync(path.join(dir, 'batch.csv')).toString()));
      const copied = path.join(dir, 'copied.csv');
      twin(steps, {program: PROGRAM, dir, env: {AVALANCHE_SEED: SEED, AVALANCHE_WEB_TRACE: copied}});
      assert.equal(trace, fs.readFileSync(copied).toString());
    } finally {
      await context.close();
    }
  });

  test('a seed the page does not take is said and left out; ?plots=0 shows the simulated PC alone', async () => {
    const {page, context} = await openPage(browser, server.url, {query: 'seed=70000&plots=0'});
    try {
      assert.match(await page.textContent('#status'), /\?seed=70000 is not a setting the page takes/);
      assert.match(await page.textContent('#seed'), /^Seed [0-9]+$/);
      assert.equal(await page.isHidden('#plots'), true);
      await act(page, [...LETTERS, ...keys('rs\n1\n')]);
      assert.equal(await page.evaluate(() => avalanchePlots.state().marks), 0);
    } finally {
      await context.close();
    }
  });
});
