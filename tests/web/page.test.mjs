// The simulator's page on the screens it is opened on: the screen as large as the placement rule
// allows at a laptop's, a projector's, a phone's and a tablet's size, upright and sideways, clicks
// and taps landing on the screen pixel under them; the settings of the address; the plots of a
// run with their axes, its trace byte for byte the batch runner's, and that of a session of runs
// changed and stopped the values its steps had; and the page at rest.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  PROGRAM, act, arrow, canvasPixel, checkpoint, checkpointDifferences, click, idle, keys, launch, openPage, placement,
  runBatch, serve, tapForKey, tapToOpen, tapToPick, twin, upload, workDir,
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
  // [width, height, the touch screen's pixel ratio (none: a mouse)]
  for (const [width, height, ratio] of [[1366, 768], [1920, 1080], [390, 844], [820, 1180, 2], [844, 390, 3]]) {
    test(`at ${width}x${height}${ratio ? ' by touch' : ''} the screen is the largest the placement allows and ` +
         `${ratio ? 'taps' : 'clicks'} land on their pixel`, async () => {
      const {page, context} = await openPage(browser, server.url, {viewport: {width, height}, touch: ratio ? {ratio} : null});
      try {
        const stage = await box(page, '#stage'), side = await box(page, '#side');
        const canvas = await page.evaluate(() => ({w: document.getElementById('screen').width, h: document.getElementById('screen').height}));
        const {rect, mode} = await page.evaluate(() => ({rect: Module.webState.rect, mode: Module.webState.mode}));
        // Under the screen the panel takes nothing beside it: the picture fills what 4:3 allows.
        const want = placement(canvas.w, canvas.h, mode.w, {fill: width < 900});
        assert.deepEqual(rect, {x: want.x, y: want.y, w: want.w, h: want.h}, 'the placement of the canvas it has');
        const r = ratio || 1;
        assert.deepEqual({w: canvas.w, h: canvas.h}, {w: Math.round(stage.width * r), h: Math.round(stage.height * r)});
        if (width >= 900) {
          // Beside the panel: the whole height, and all the width the panel's least leaves.
          assert.equal(stage.height, height);
          assert.equal(stage.width + side.width, width);
          const best = placement(width - 320, height, mode.w);
          assert.deepEqual({w: rect.w, h: rect.h}, {w: best.w, h: best.h}, 'the panel takes nothing the screen could use');
        } else {
          // The panel under the screen, which takes the whole width; the picture all of the width,
          // or (sideways) all of the height, that it leaves.
          assert.equal(stage.width, width);
          assert.ok(Math.abs(stage.height - Math.min(height, (width * 3) / 4)) <= 1, `${stage.height}`);
          assert.ok(side.y >= stage.y + stage.height - 1);
          assert.ok(rect.w >= canvas.w - 1 || rect.h === canvas.h, JSON.stringify(rect));
        }
        if (width === 1366) assert.deepEqual({w: rect.w, h: rect.h}, {w: 1024, h: 768});  // 1.6 times, sharp
        if (width === 1920) assert.deepEqual({w: rect.w, h: rect.h}, {w: 1280, h: 960});  // 2 times, whole
        if (width === 820) assert.deepEqual({w: rect.w, h: rect.h}, {w: 1640, h: 1230});  // the tablet's width
        if (width === 844) assert.deepEqual({w: rect.w, h: rect.h}, {w: 1560, h: 1170});  // the phone's height

        // By mouse: the File pull-down opened and closed by a click on its name, then the screen
        // under a click where New network would be. By touch: the pull-down opened by a tap on its
        // name, and set Input picked by a tap on its item. The pictures, pointer included, are the
        // twin's for the screen pixels aimed at.
        const [fx, fy] = reachable(20, 12, rect, mode), [nx, ny] = reachable(40, 30, rect, mode);
        const [ix, iy] = reachable(40, 96, rect, mode);
        const steps = ratio ? [tapForKey(), ...tapToOpen(fx, fy), checkpoint('the File pull-down'), ...tapToPick(ix, iy),
                               checkpoint('the chooser')]
                            : [...keys(' '), click(fx, fy), checkpoint('the File pull-down closed'), click(nx, ny),
                               checkpoint('under the click')];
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
      for (const e of plots.error) assert.ok(e > 0 && e < 1, `${e}: the cued error of the recall after a sequence`);
      // Axes: whole clock times and sequences, every unit 1 to 10, and the error's own scale with
      // at least three distinct labels, one above the largest error.
      const {ticks} = plots;
      for (const axis of ['winners x', 'error x']) {
        assert.ok(ticks[axis].length >= 3 && ticks[axis].every((t) => /^[0-9]+$/.test(t)), `${axis}: ${ticks[axis]}`);
      }
      assert.deepEqual(ticks['winners y'], ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
      const errorTicks = ticks['error y'];
      assert.ok(new Set(errorTicks).size >= 3, `error ticks: ${errorTicks}`);
      assert.ok(Math.max(...errorTicks.map(Number)) >= Math.max(...plots.error) * 0.75, `error ticks: ${errorTicks}`);
      assert.ok(errorTicks.every((t) => t.length <= 6), `error ticks: ${errorTicks}`);
      const labels = await page.evaluate(() => avalanchePlots.state().labels);
      assert.deepEqual(labels, ['clock time (steps)', 'winner (unit)', 'sequence (count)', 'cued recall error']);
      // Taller where the page is tall: a fifth of its 1000 pixels.
      assert.equal(Math.round((await box(page, '#raster')).height), 200);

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
                      '--trace', 'batch.csv', '--curve', 'curve.csv', '--quiet'], dir);
      const batch = fs.readFileSync(path.join(dir, 'batch.csv'));
      assert.ok(trace.equals(batch), `the trace (${trace.length} bytes) is the batch runner's (${batch.length} bytes)`);
      const rows = batch.toString().trim().split('\n').slice(1).map((l) => l.split(','));
      assert.deepEqual(plots.winner, rows.map((r) => +r[3] + 1), 'the raster\'s marks are the trace\'s winners');
      // The points are the batch runner's learning curve, to the bit, and so is the chain.
      const curve = fs.readFileSync(path.join(dir, 'curve.csv')).toString().trim().split('\n').slice(1)
        .map((l) => l.split(','));
      assert.deepEqual(plots.error, curve.map((r) => Number(r[2])), 'the points are the curve\'s recall_error_cued');
      assert.deepEqual(plots.chain, curve.map((r) => (r[4] === '' ? -1 : +r[4])), 'the chain is the curve\'s');
      assert.match(plots.chainText, /^Recall chain: intact /);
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

  test('the plots start again with a new network, even where its first step has the clock time the last one had', async () => {
    const {page, context} = await openPage(browser, server.url);
    try {
      // One unit in each layer, one pattern: a sequence is one step, at clock time 0.
      const network = [...keys(' fn\n1\n1\n1\n1\nyy'), ...keys('fi\n'), arrow('ArrowDown'), arrow('ArrowDown'),
                       arrow('ArrowDown'), ...keys('\n\n')];
      await act(page, [upload({'one.dat': '1 1 1 1 1\n1\n1\n'}), ...network, ...keys('rs\n1\n')]);
      await page.waitForFunction(() => avalanchePlots.state().marks === 1);
      await act(page, [...network.slice(1), ...keys('rs\n1\n')]);
      await page.waitForTimeout(300);
      const plots = await page.evaluate(() => avalanchePlots.state());
      assert.deepEqual([plots.clock, plots.points], [[0], 1], 'the new network\'s run alone');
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
      const copied = path.join(dir, 'copied.csv'), recalls = path.join(dir, 'recalls.csv');
      twin(steps, {program: PROGRAM, dir, env: {AVALANCHE_SEED: SEED, AVALANCHE_WEB_TRACE: copied,
                                                AVALANCHE_WEB_RECALL: recalls}});
      assert.equal(trace, fs.readFileSync(copied).toString());
      // A recall after every sequence, the stopped one's too: the points and the chain the twin's.
      await page.waitForFunction(() => !avalanchePlots.state().pending);
      const plots = await page.evaluate(() => avalanchePlots.state());
      const told = fs.readFileSync(recalls).toString().trim().split('\n').map((l) => l.split(','));
      assert.equal(told.length, 3 + 2 + 1 + 1);
      assert.deepEqual(told.map((r) => +r[0]), [1, 2, 3, 1, 2, 1, 1], 'each run\'s sequences');
      assert.deepEqual(plots.error, told.map((r) => Number(r[1])));
      assert.deepEqual(plots.chain, told.map((r) => +r[2]));
    } finally {
      await context.close();
    }
  });

  test('settings of the address: each one the page does not take is named and left out', async () => {
    // [address, what the panel says, the seed taken (null: the time of day's)]
    const cases = [
      ['seed=0', '', '0'],
      ['seed=65535', '', '65535'],
      ['seed=65536', '?seed=65536 is not a setting the page takes; it was left out.', null],
      ['seed=007', '?seed=007 is not a setting the page takes; it was left out.', null],
      ['seed=99999&video=xga', '?seed=99999 and ?video=xga are not settings the page takes; they were left out.', null],
      ['video=ega&scale=17&seed=12&colour=3&plots=2',
       '?scale=17, ?colour=3 and ?plots=2 are not settings the page takes; they were left out.', '12'],
    ];
    for (const [query, said, seed] of cases) {
      const {page, context} = await openPage(browser, server.url, {query});
      try {
        assert.equal(await page.textContent('#status'), said, query);
        if (seed !== null) assert.equal(await page.textContent('#seed'), `Seed ${seed}`, query);
        else assert.match(await page.textContent('#seed'), /^Seed [0-9]+$/, query);
        if (query.startsWith('video=ega')) assert.deepEqual(await page.evaluate(() => Module.webState.mode), {w: 640, h: 350});
      } finally {
        await context.close();
      }
    }
  });

  test('?plots=0 shows the simulated PC alone', async () => {
    const {page, context} = await openPage(browser, server.url, {query: 'plots=0'});
    try {
      assert.equal(await page.isHidden('#plots'), true);
      await act(page, [...LETTERS, ...keys('rs\n1\n')]);
      assert.equal(await page.evaluate(() => avalanchePlots.state().marks), 0);
    } finally {
      await context.close();
    }
  });
});
