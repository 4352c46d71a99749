// Measurements of the web build (not tests: nothing here passes or fails on a time): page load to
// the first frame, the browser's CPU while the program waits for a key, and 99 sequences of the
// largest network in update mode 3 in the page against the same run natively.
import { execFileSync } from 'node:child_process';
import { HARNESS, idle, launch, openPage, serve, workDir } from './support.mjs';

const LOADS = 7, IDLE_SECONDS = 20, RUNS = 100;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await serve();
const browser = await launch();
try {
  // Navigation start to the first frame on the canvas, and to the program waiting for the user.
  const first = [], waiting = [];
  for (let i = 0; i < LOADS; ++i) {
    const {page, context} = await openPage(browser, server.url);
    first.push(await page.evaluate(() => Module.webState.firstPresentAt));
    waiting.push(await page.evaluate(() => performance.now()));
    await context.close();
  }
  console.log(`page load to the first frame: median ${median(first).toFixed(0)} ms ` +
              `(${first.map((t) => t.toFixed(0)).join(', ')}); to the program waiting: at most ${median(waiting).toFixed(0)} ms`);

  // Every browser process's CPU time while the program sits in WaitFor, and with an empty page.
  for (const what of ['the program waiting in WaitFor', 'an empty page']) {
    const {page, context} = await openPage(browser, server.url);
    if (what === 'an empty page') await page.goto('about:blank');
    const cdp = await browser.newBrowserCDPSession();
    const pageCdp = await context.newCDPSession(page);
    await pageCdp.send('Performance.enable');
    // The page's own renderer process, and every process of the browser.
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
    console.log(`${what}, ${wall.toFixed(1)} s, share of one core: the page's renderer ${share(c0[0], c1[0])}, ` +
                `its main thread ${share(t0, t1)}, all browser processes ${share(c0[1], c1[1])}`);
    await context.close();
  }

  // The same run in the page and natively (the page's program headless).
  const pattern = /median ([0-9.]+) ms, best ([0-9.]+) ms/;
  const {page, context} = await openPage(browser, server.url, {query: `args=--measure%20${RUNS}`});
  const line = page.log.find((l) => pattern.test(l));
  await context.close();
  const native = execFileSync(HARNESS, ['--measure', String(RUNS)], {cwd: workDir(), encoding: 'utf8'});
  const [, webMedian, webBest] = pattern.exec(line);
  const [, nativeMedian, nativeBest] = pattern.exec(native);
  console.log(`99 sequences of 10 patterns of the largest network, update mode 3, ${RUNS} runs: ` +
              `page median ${webMedian} ms (best ${webBest}), native median ${nativeMedian} ms (best ${nativeBest}): ` +
              `${(webMedian / nativeMedian).toFixed(2)} times native`);
} finally {
  await browser.close();
  await server.close();
}
