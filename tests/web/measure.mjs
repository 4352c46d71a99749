// Measurements of the web build with the simulator (not tests: nothing here passes or fails on a
// time): page load to the title screen, the browser's CPU while the program waits in its menus
// (the plots open after a run too), and 99 sequences of the largest network in update mode 3 run
// from the menus on the page, with its plots and without them (?plots=0), against the same
// session natively (the program's headless twin, on the machine's clock); and the run loop alone,
// on the backend demo's page against the demo natively.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { DEMO, PROGRAM, act, arrow, clockAt, keys, launch, openPage, serve, upload, workDir } from './support.mjs';

const LOADS = 9, IDLE_SECONDS = 15, WARM_UP = 10;
// `node measure.mjs plots [runs]` measures the runs with and without the plots alone.
const [only, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg) || 60;
const all = only !== 'plots';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quartile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * q / 4)];
const list = (xs) => xs.map((t) => t.toFixed(2)).join(', ');

// The largest network the program runs: 10 input units, 10 avalanche units and the largest grid a
// data file holds, 8 by 8; its data: 10 patterns of noughts and ones.
function largestData() {
  let seed = 1;
  const bit = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) & 1;
  const rows = ['1 10 8 8 10', Array.from({length: 10}, (_, j) => (j % 2 ? 1 : 0.5)).join(' ')];
  for (let p = 0; p < 10; ++p) rows.push(Array.from({length: 64}, bit).join(' '));
  return rows.join('\n') + '\n';
}
const DATA = {'largest.dat': largestData()};

// The session: a new network of those sizes (10 is offered), the data file (third in the
// chooser), update mode 3 from its check list, then runs of 99 sequences, the network initialised
// again before each. The step that confirms the 99 is the run.
const START = [...keys(' fn\n\n\n8\n8\nyy'), ...keys('fi\n'), arrow('ArrowDown'), arrow('ArrowDown'), ...keys('\n\n'),
               ...keys('ru\n'), arrow('ArrowDown'), arrow('ArrowDown'), ...keys('\n')];
const RUN = keys('ri\nrs\n99');
const CONFIRM = keys('\n')[0];

const server = await serve(PROGRAM.dir, {isolated: true});
const browser = await launch();
try {
  // Navigation start to the first frame on the canvas, and to the program waiting at the title.
  const first = [], title = [];
  for (let i = 0; i < (all ? LOADS : 0); ++i) {
    const {page, context} = await openPage(browser, server.url);
    const s = await page.evaluate(() => Module.webState);
    first.push(s.firstPresentAt);
    title.push(s.firstWaitAt);
    await context.close();
  }
  if (all) console.log(`page load (fresh storage) to the first frame: median ${median(first).toFixed(0)} ms (${list(first)}); ` +
              `to the title screen waiting for its key: median ${median(title).toFixed(0)} ms (${list(title)})`);

  // Every browser process's CPU time while the program waits: at the title, in the menu bar, with
  // a pull-down open, and in a text prompt whose cursor blinks; and with an empty page.
  const states = [['at the title', []], ['in the menu bar', keys(' ')], ['with the File pull-down open', keys(' f')],
                  ['in the report name prompt', keys(' fr\n')],
                  ['in the menus after a run, its plots drawn', [upload(DATA), ...START, ...RUN, CONFIRM]],
                  ['an empty page', null]];
  for (const [what, steps] of all ? states : []) {
    const {page, context} = await openPage(browser, server.url);
    if (steps) await act(page, steps);
    else await page.goto('about:blank');
    const cdp = await browser.newBrowserCDPSession();
    const pageCdp = await context.newCDPSession(page);
    await pageCdp.send('Performance.enable');
    const cpu = async () => {
      const all = (await cdp.send('SystemInfo.getProcessInfo')).processInfo;
      return [all.filter((p) => p.type === 'renderer').reduce((s, p) => s + p.cpuTime, 0),
              all.reduce((s, p) => s + p.cpuTime, 0)];
    };
    const task = async () => (await pageCdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    await page.waitForTimeout(1000);
    const c0 = await cpu(), t0 = await task(), w0 = Date.now();
    await page.waitForTimeout(IDLE_SECONDS * 1000);
    const c1 = await cpu(), t1 = await task(), wall = (Date.now() - w0) / 1000;
    const share = (a, b) => (100 * (b - a) / wall).toFixed(2) + '%';
    console.log(`${what}, ${wall.toFixed(1)} s: share of one core: the page's renderer ${share(c0[0], c1[0])}, ` +
                `its main thread ${share(t0, t1)}, all browser processes ${share(c0[1], c1[1])}`);
    await context.close();
  }

  // The runs on the page: from the end of the pause the number box makes once the key that
  // confirms the 99 is taken, to the program waiting again. The first ones, not counted, warm up
  // the caches and (on the page) the compiler's optimising tier. With the plots, and without.
  const clock = clockAt('UTC', 12, 0, 0, 0);
  const steps = [...START];
  // The two pages take turns, run by run, so that the machine's other work falls on both alike,
  // each going first every other round, so that whatever favours the first or the second of a
  // pair (the machine waking from the pause between) falls on both alike too.
  const open = async (query) => {
    const {page, context} = await openPage(browser, server.url, {clock, query});
    await act(page, [upload(DATA), ...START]);
    return {page, context, times: []};
  };
  const plotted = await open(''), alone = await open('plots=0');
  for (let i = 0; i < WARM_UP + RUNS; ++i) {
    for (const p of i % 2 ? [alone, plotted] : [plotted, alone]) {
      await act(p.page, [...RUN, CONFIRM]);
      const ms = await p.page.evaluate(() => {
        const s = Module.webState;
        return s.waitingSince - Math.max(s.inputAt, s.sleptAt);
      });
      if (i >= WARM_UP) p.times.push(ms);
      // Its plots drawn before the other page runs.
      await p.page.waitForFunction(() => !window.avalanchePlots || !avalanchePlots.state().pending);
    }
    steps.push(...RUN, CONFIRM);
  }
  plotted.draws = await plotted.page.evaluate(() => avalanchePlots.state().draws);
  for (const p of [plotted, alone]) await p.context.close();
  const web = plotted.times;
  console.log(`99 sequences of 10 patterns of the largest network, update mode 3, ${RUNS} runs on the page: ` +
              `with the plots median ${median(web).toFixed(2)} ms (best ${Math.min(...web).toFixed(2)}; ` +
              `${plotted.draws} drawings in all), without them (?plots=0) median ${median(alone.times).toFixed(2)} ms ` +
              `(best ${Math.min(...alone.times).toFixed(2)}): ${(100 * (median(web) / median(alone.times) - 1)).toFixed(1)}% more ` +
              `by the medians, ${(100 * (Math.min(...web) / Math.min(...alone.times) - 1)).toFixed(1)}% by the best`);
  // Each run against the other page's run of the same round (the two next to each other in time):
  // the machine's other work, which comes and goes over seconds, falls on both of a pair alike.
  const paired = web.map((t, i) => t / alone.times[i]);
  console.log(`  paired, a run with the plots against the run without them of its round: median ` +
              `${(100 * (median(paired) - 1)).toFixed(1)}% more (middle half ${(100 * (quartile(paired, 1) - 1)).toFixed(1)}% ` +
              `to ${(100 * (quartile(paired, 3) - 1)).toFixed(1)}%)`);
  console.log(`  with: ${list(web)}\n  without: ${list(alone.times)}`);

  if (all) {
    // The same session natively.
    const times = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'avalanche-measure-')), 'times');
    const dir = workDir(DATA);
    fs.writeFileSync(path.join(dir, '.events'), steps.map((s) => s.lines.join('\n') + '\nwait\n').join(''));
    execFileSync(PROGRAM.twin, [], {cwd: dir, env: {...process.env, AVALANCHE_WEB_EVENTS: path.join(dir, '.events'),
                                                    AVALANCHE_WEB_TIMES: times, AVALANCHE_WEB_START_SECONDS: String(clock.startSeconds)}});
    const stepTimes = fs.readFileSync(times, 'utf8').trim().split('\n').map(Number);
    const native = [];
    for (let i = START.length + RUN.length, n = 0; i < steps.length; i += RUN.length + 1, ++n)
      if (n >= WARM_UP) native.push(stepTimes[i]);
    fs.rmSync(path.dirname(times), {recursive: true});

    console.log(`99 sequences of 10 patterns of the largest network, update mode 3, ${RUNS} runs: ` +
                `page median ${median(web).toFixed(2)} ms (best ${Math.min(...web).toFixed(2)}), ` +
                `native median ${median(native).toFixed(2)} ms (best ${Math.min(...native).toFixed(2)}): ` +
                `${(median(web) / median(native)).toFixed(2)} times native`);
    console.log(`  page: ${list(web)}\n  native: ${list(native)}`);

    // The sequence loop alone (the batch runner's, polling for the user between steps as the
    // program's run does), on the demo's page: its largest network has a 10 by 10 grid.
    const demoServer = await serve(DEMO.dir);
    try {
      const pattern = /median ([0-9.]+) ms, best ([0-9.]+) ms/;
      const demo = await openPage(browser, demoServer.url, {query: 'args=--measure%20100'});
      const [, webMedian, webBest] = pattern.exec(demo.page.log.find((l) => pattern.test(l)));
      await demo.context.close();
      const [, nativeMedian, nativeBest] = pattern.exec(execFileSync(DEMO.twin, ['--measure', '100'], {cwd: workDir(), encoding: 'utf8'}));
      console.log(`the loop of 99 sequences alone, 10 patterns of a 10 by 10 grid, update mode 3, 100 runs: ` +
                  `page median ${webMedian} ms (best ${webBest}), native median ${nativeMedian} ms (best ${nativeBest}): ` +
                  `${(webMedian / nativeMedian).toFixed(2)} times native`);
    } finally {
      await demoServer.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
}
