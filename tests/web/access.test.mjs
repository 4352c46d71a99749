// The simulator's page as a classroom's phones and tablets and a keyboard alone use it: a first
// session by taps and the typing field, a drag by finger that neither scrolls nor zooms the page;
// the panel reached by keyboard with a ring on every control, the browser's own keys let through,
// a question before unsaved work is left or the program ended; the page offline after one visit
// and installable; and an accessibility check of contrast and names.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  PROGRAM, act, arrow, checkpoint, checkpointDifferences, idle, keys, launch, openPage, phoneTyping, press, rowKey, serve,
  tap, tapForKey, tapToOpen, tapToPick, twin, workDir,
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

const SEED = '4321';
// The menu bar's File and Run, an item of a pull-down (11 pixels apart, the first at y 30).
const FILE = [20, 12], RUN = [171, 12];
const item = (barX, n) => [barX + 20, 30 + 11 * (n - 1)];
const NEW = 1, INPUT = 7, START = 6;
// By keys: a new network for letters.dat (5 input units, 10 avalanche units, an 8 by 8 grid) and
// the file chosen in set Input (third in the chooser).
const LETTERS = [...keys(' fn\n5\n\n8\n8\nyy'), ...keys('fi\n'), arrow('ArrowDown'), arrow('ArrowDown'), ...keys('\n\n')];

describe('by touch', () => {
  for (const [width, height, ratio] of [[390, 844, 3], [820, 1180, 2]]) {
    test(`at ${width}x${height}: a first session by taps and the typing field alone, the screen the twin's`, async () => {
      const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`, viewport: {width, height},
                                                                   touch: {ratio}});
      try {
        assert.equal(await page.isVisible('#keys'), true, 'the typing field and the keys a phone lacks');
        const steps = [
          tapForKey(),  // the title's "Press any key"
          checkpoint('the menu bar'),
          ...tapToOpen(...FILE),
          checkpoint('the File pull-down'),
          ...tapToPick(...item(15, NEW)),
          ...phoneTyping('5\n'), ...phoneTyping('10\n'), ...phoneTyping('8\n'), ...phoneTyping('8'), rowKey('Enter', 0x1c),
          ...tap(80, 212), ...tap(80, 212),  // the first tap wakes the button box, the second is on Yes
          checkpoint('a new network'),
          ...tapToOpen(...FILE), ...tapToPick(...item(15, INPUT)),
          checkpoint('the chooser'),
          ...tap(380, 90),  // letters.dat, the third
          ...tap(600, 440),  // the message naming it
          ...tapToOpen(...RUN), ...tapToPick(...item(167, START)),
          ...phoneTyping('5'), rowKey('Enter', 0x1c),
          checkpoint('after the run'),  // the status panel: 45 clock steps, 5 training cycles
        ];
        await act(page, steps);
        const run = twin(steps, {program: PROGRAM, dir: workDir(), env: {AVALANCHE_SEED: SEED}});
        assert.deepEqual(checkpointDifferences(page, run), [], page.log.join('\n'));
        assert.equal(await page.evaluate(() => Module.webState.typed), '510885', 'what the typing field gave the program');
        assert.equal(await page.evaluate(() => avalanchePlots.state().marks), 45);
        // The field gives the keyboard back once the question is over.
        await page.waitForFunction(() => document.activeElement !== document.getElementById('typing'));
      } finally {
        await context.close();
      }
    });
  }

  test('a finger dragged over the screen drags, and neither scrolls nor zooms the page', async () => {
    const {page, context} = await openPage(browser, server.url, {viewport: {width: 390, height: 844}, touch: {ratio: 3}});
    try {
      await act(page, [tapForKey()]);
      const [x1, y1] = item(15, INPUT);
      const point = (x, y) => page.evaluate(([sx, sy]) => {
        const c = document.getElementById('screen'), r = c.getBoundingClientRect(), p = Module.webState.rect;
        return {x: r.left + (p.x + (sx + 0.5) * p.w / 640) * r.width / c.width,
                y: r.top + (p.y + (sy + 0.5) * p.h / 480) * r.height / c.height};
      }, [x, y]);
      const from = await point(...FILE), to = await point(x1, y1), far = await point(x1, 470);
      const cdp = await context.newCDPSession(page);
      const touch = (type, p) => cdp.send('Input.dispatchTouchEvent', {type, touchPoints: p ? [{x: p.x, y: p.y}] : []});
      await touch('touchStart', from);
      await idle(page);
      // Down to the screen's bottom edge and back: the page stays where it is.
      for (const p of [far, to]) {
        await touch('touchMove', p);
        await idle(page);
        assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]), [0, 0, 1]);
      }
      await touch('touchEnd');
      await idle(page);
      await cdp.detach();
      const steps = [...keys('\n'), {lines: [`move ${FILE[0]} ${FILE[1]}`, 'press 0'], act: async () => {}},
                     {lines: [`move ${x1} 470`], act: async () => {}}, {lines: [`move ${x1} ${y1}`], act: async () => {}},
                     {lines: ['release 0'], act: async () => {}}, checkpoint('the chooser')];
      await act(page, steps.slice(-1));
      const run = twin(steps, {program: PROGRAM, dir: workDir()});
      assert.deepEqual(checkpointDifferences(page, run), []);
    } finally {
      await context.close();
    }
  });
});

// What has the keyboard, and whether it shows a ring.
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement, style = getComputedStyle(e);
  return {id: e.id, label: e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30) || e.id, tag: e.tagName,
          ring: e.matches(':focus-visible') && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2};
});

describe('by keyboard alone', () => {
  test('F6 hands the keys to the panel: Tab reaches every control in order, each with a ring; Shift+Tab goes back', async () => {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`});
    try {
      await act(page, [...LETTERS, ...keys('rs\n1\n')]);
      assert.equal((await focused(page)).id, 'screen');
      assert.equal(await page.evaluate(() => document.body.classList.contains('screen-keys')), true, 'the panel shows it');
      // Every control of the panel, in the page's order: the seed's link, the guide, the one step and
      // the explanation's, the lessons', the trace, each unit's weights, the upload, each file's
      // download.
      const wanted = await page.evaluate(() => Array.from(document.querySelectorAll(
          '#side a[href], #side button:not([disabled]), #side input, #side select, #side [tabindex="0"]'))
        .filter((e) => e.offsetParent !== null)
        .map((e) => e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30) || e.id));
      assert.ok(wanted.length >= 15, wanted.join(' | '));
      await page.keyboard.press('F6');
      assert.equal((await focused(page)).id, 'side');
      assert.equal(await page.evaluate(() => document.body.classList.contains('screen-keys')), false);
      const reached = [];
      for (let i = 0; i < wanted.length; ++i) {
        await page.keyboard.press('Tab');
        const f = await focused(page);
        assert.ok(f.ring, `${f.label} has no focus ring`);
        reached.push(f.label);
      }
      assert.deepEqual(reached, wanted);
      // Back to the first control and once more: the screen, whose keys go to the program again.
      for (let i = 1; i < wanted.length; ++i) await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Shift+Tab');
      assert.equal((await focused(page)).id, 'screen');
      const before = await page.evaluate(() => Module.webState.typed);
      await page.keyboard.press('KeyQ');
      await idle(page);
      assert.equal(await page.evaluate(() => Module.webState.typed), before + 'q');
    } finally {
      await context.close();
    }
  });

  test('the browser\'s own keys pass the screen untouched; Ctrl+plus zooms the page', async () => {
    const {page, context} = await openPage(browser, server.url);
    try {
      await act(page, keys(' '));
      // Each key dispatched at the screen: whether the page cancelled it, and what reached the program.
      const sent = (key) => page.evaluate((k) => {
        const before = Module.webState.queued();
        const e = new KeyboardEvent('keydown', {...k, bubbles: true, cancelable: true});
        const passed = document.getElementById('screen').dispatchEvent(e);
        const queued = Module.webState.queued() - before;
        document.getElementById('screen').dispatchEvent(new KeyboardEvent('keyup', {...k, bubbles: true, cancelable: true}));
        return {passed, queued};
      }, key);
      const browserKeys = [
        {key: '=', code: 'Equal', ctrlKey: true}, {key: '+', code: 'Equal', ctrlKey: true, shiftKey: true},
        {key: '-', code: 'Minus', ctrlKey: true}, {key: '0', code: 'Digit0', ctrlKey: true},
        {key: 'f', code: 'KeyF', ctrlKey: true}, {key: 'l', code: 'KeyL', ctrlKey: true},
        {key: 'r', code: 'KeyR', ctrlKey: true}, {key: 'p', code: 'KeyP', ctrlKey: true},
        {key: 'F5', code: 'F5'}, {key: 'F11', code: 'F11'}, {key: 'ArrowLeft', code: 'ArrowLeft', altKey: true},
      ];
      for (const k of browserKeys) assert.deepEqual(await sent(k), {passed: true, queued: 0}, JSON.stringify(k));
      // Keys the simulated PC uses stay the program's.
      for (const k of [{key: 'a', code: 'KeyA', ctrlKey: true}, {key: 'F7', code: 'F7'}, {key: 'ArrowLeft', code: 'ArrowLeft'}]) {
        const got = await sent(k);
        assert.equal(got.passed, false, JSON.stringify(k));
        assert.ok(got.queued > 0, JSON.stringify(k));
      }
      await idle(page);
    } finally {
      await context.close();
    }
    // The zoom itself, in a window of the browser's own size (a fixed viewport does not zoom).
    const context2 = await browser.newContext({viewport: null});
    try {
      const page = await context2.newPage();
      await page.goto(server.url);
      await idle(page);
      await page.focus('#screen');
      const cdp = await context2.newCDPSession(page);
      await cdp.send('Input.dispatchKeyEvent', {type: 'rawKeyDown', code: 'Equal', key: '=', windowsVirtualKeyCode: 187,
                                                nativeVirtualKeyCode: 187, modifiers: 2});
      await cdp.send('Input.dispatchKeyEvent', {type: 'keyUp', code: 'Equal', key: '=', windowsVirtualKeyCode: 187, modifiers: 2});
      await page.waitForFunction(() => devicePixelRatio > 1.05, null, {timeout: 5000});
      await cdp.detach();
    } finally {
      await context2.close();
    }
  });
});

describe('work not saved', () => {
  test('a reload and Ctrl-C ask while a run is not saved or the trace not downloaded, and not once both are', async () => {
    const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`});
    try {
      const asked = [];
      page.on('dialog', (d) => {
        asked.push(d.type());
        d.dismiss();
      });
      await act(page, LETTERS);
      assert.equal(await page.evaluate(() => avalanchePage.unsaved()), false, 'a new network alone has nothing to lose');
      await act(page, keys('rs\n2\n'));
      assert.equal(await page.evaluate(() => avalanchePage.unsaved()), true);
      // Reload, declined: the program goes on.
      await page.evaluate(() => location.reload());
      await page.waitForTimeout(300);
      assert.deepEqual(asked, ['beforeunload']);
      await idle(page);
      // Ctrl-C, declined: the program goes on too.
      await act(page, [press('Control+KeyC', {scan: 0x2e})]);
      assert.deepEqual(asked, ['beforeunload', 'confirm']);
      assert.equal(await page.isHidden('#ended'), true);
      // Saved and downloaded: nothing to ask.
      await act(page, keys('fa\nkept\n\n'));
      assert.equal(await page.evaluate(() => avalanchePage.unsaved()), true, 'the trace is not downloaded yet');
      await Promise.all([page.waitForEvent('download'), page.click('#trace')]);
      await page.focus('#screen');
      assert.equal(await page.evaluate(() => avalanchePage.unsaved()), false);
      await act(page, keys('rs\n1\n'));
      assert.equal(await page.evaluate(() => avalanchePage.unsaved()), true, 'a run after the save');
      await act(page, keys('fs\n'));  // Save network, under its name
      await Promise.all([page.waitForEvent('download'), page.click('#trace')]);
      await page.focus('#screen');
      assert.equal(await page.evaluate(() => avalanchePage.unsaved()), false);
      await Promise.all([page.waitForEvent('load'), page.evaluate(() => location.reload())]);
      assert.deepEqual(asked, ['beforeunload', 'confirm']);
    } finally {
      await context.close();
    }
  });
});

describe('offline', () => {
  test('after one visit the page opens and runs without its server; it is installable', async () => {
    const own = await serve(PROGRAM.dir);
    const {page, context} = await openPage(browser, own.url);
    try {
      assert.equal(await page.evaluate(() => avalanchePage.offline()), true, 'kept for offline use');
      const cdp = await context.newCDPSession(page);
      const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
      // (The tests' profiles are private ones, where nothing installs.)
      assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
      await cdp.detach();
      await own.close();
      await page.reload();
      await idle(page);
      await act(page, keys(' fn\n1\n1\n1\n1\nyy'));
      assert.equal(await page.evaluate(() => Module.webState.notes.kernelPath !== undefined), true);
      assert.equal(await page.textContent('#seed'), await page.evaluate(() => 'Seed ' + /seed ([0-9]+)/.exec(document.title)[1]));
    } finally {
      await context.close();
      await own.close().catch(() => {});
    }
  });
});

// axe-core beside the tests, at the version tests/web/package-lock.json pins.
const AXE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'node_modules/axe-core/axe.min.js');

describe('the page for everyone', () => {
  for (const [width, height, touch] of [[1600, 1000, null], [390, 844, {ratio: 3}]]) {
    test(`at ${width}x${height}: the first visit's paragraph, and enough contrast and a name on every control`, async () => {
      const {page, context} = await openPage(browser, server.url, {query: `seed=${SEED}`, viewport: {width, height}, touch});
      try {
        const intro = await page.textContent('#intro');
        for (const step of ['File, New network', 'File, set Input', 'Run, Start']) assert.ok(intro.includes(step), step);
        assert.equal(await page.getAttribute('#intro a', 'href'), 'guide.md');
        await act(page, [...LETTERS, ...keys('rs\n1\n')]);
        await page.addScriptTag({content: fs.readFileSync(AXE, 'utf8')});
        const result = await page.evaluate(() => axe.run(document, {
          runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa']},
          resultTypes: ['violations'],
        }));
        const violations = result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        assert.deepEqual(violations, []);
        assert.ok(result.passes.some((p) => p.id === 'color-contrast'), 'contrast was checked');
        assert.ok(result.passes.some((p) => p.id === 'label'), 'labels were checked');
      } finally {
        await context.close();
      }
    });
  }
});
