// Displays in a real browser: 1, 4 and 8 display pages at 1920×1080 on the
// example panel's main window, every gauge moving at 18 update cycles a
// second. For each count: panel-host's CPU per update cycle (with its
// gauge processes), frames a second on each display, change → shown on a
// display (median, 95th percentile) and resident memory.
//   node bench/displays/bench.mjs [--seconds S] [--changes N] [--counts 1,4,8]
// PANEL_HOST and MODULES as for tests/browser/run.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { root, paths, serve, browser, until, byTestId, tree } from '../../tests/browser/lib.mjs';
import { SWEEP, TICK, cpuTicks, rssKiB, percentile, printFigures } from '../shared.mjs';
import { driveChanges, latencies } from '../changes.mjs';

const { values: opt } = parseArgs({
  options: {
    seconds: { type: 'string', default: '15' },
    changes: { type: 'string', default: '100' },
    counts: { type: 'string', default: '1,4,8' },
  },
});
const seconds = Number(opt.seconds), changes = Number(opt.changes), counts = opt.counts.split(',').map(Number);
const RATE = 18;
const log = (s) => process.stderr.write(s + '\n');

const { modules } = paths();
const work = mkdtempSync(join(tmpdir(), 'bench-displays-'));
const sweep = join(work, 'sweep.toml');
writeFileSync(sweep, SWEEP);
const server = await serve([join(root, 'examples/panel')], { scenario: sweep, args: ['--gauges', modules, '--rate', String(RATE)] });
const chrome = await browser({ viewport: { width: 1920, height: 1080 } });
const rows = [];
let cpuOne = null;
try {
  // The sweep plays, looping; the bench page that started it goes.
  const bench = await chrome.context.newPage();
  await bench.goto(server.url);
  await until(async () => !(await bench.isDisabled(byTestId('scenario-play'))), { timeout: 15000, what: 'the sweep to load' });
  await bench.check(byTestId('scenario-loop'));
  await bench.click(byTestId('scenario-play'));
  await new Promise((r) => setTimeout(r, 500));
  await bench.close();

  const displays = [];
  for (const n of counts) {
    while (displays.length < n) {
      const page = await chrome.context.newPage();
      await page.goto(new URL('/display/0', server.url).href);
      await until(() => page.evaluate(() => window.displayShown().frames > 0), { timeout: 15000, what: 'a display frame' });
      displays.push(page);
    }
    log(`${n} display(s): ${seconds} s of frames…`);
    await new Promise((r) => setTimeout(r, 2000));  // settle
    const frames = () => Promise.all(displays.map((p) => p.evaluate(() => ({ f: window.displayShown().frames, c: window.displayShown().cycle, t: performance.now() }))));
    const pids = tree(server.pid);
    // The first display's main thread: its tasks' time, as Chromium counts it.
    const cdp = await displays[0].context().newCDPSession(displays[0]);
    await cdp.send('Performance.enable');
    const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const task0 = await taskTime();
    const f0 = await frames(), cpu0 = cpuTicks(pids), t0 = Date.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const f1 = await frames(), cpu1 = cpuTicks(tree(server.pid)), wall = (Date.now() - t0) / 1000;
    const mainPerFrame = ((await taskTime()) - task0) * 1000 / Math.max(1, f1[0].f - f0[0].f);
    await cdp.detach();
    const fps = f1.map((f, i) => (f.f - f0[i].f) / ((f.t - f0[i].t) / 1000));
    const cycles = f1[0].c - f0[0].c;  // every cycle changes the window
    const cpuMs = ((cpu1 - cpu0) / TICK) * 1000;
    const perCycle = cpuMs / Math.max(1, cycles);
    if (n === counts[0]) cpuOne = perCycle;
    const core = cpuMs / 1000 / wall;

    // Change → shown: a held airspeed, from a socket that may drive, to the
    // first display frame of a cycle that read it.
    log(`${n} display(s): ${changes} changes…`);
    await displays[0].evaluate(() => {
      if (window.framesAt) return void (window.framesAt = []);
      window.framesAt = [];
      document.addEventListener('display:frame', (e) => {
        window.framesAt.push({ cycle: e.detail.cycle, at: performance.timeOrigin + e.detail.time });
        if (window.framesAt.length > 4000) window.framesAt.splice(0, 2000);
      });
    });
    const made = await displays[0].evaluate(driveChanges, { changes, gap: [20, 50] });
    await new Promise((r) => setTimeout(r, 300));
    const got = latencies(made, await displays[0].evaluate(() => window.framesAt));
    const rss = rssKiB(tree(server.pid));
    rows.push([`${n} display(s): panel-host CPU per update cycle`, `${perCycle.toFixed(2)} ms` + (n === counts[0] ? '' : ` (+${((perCycle - cpuOne) / (n - counts[0])).toFixed(2)} ms a display)`), '', null]);
    rows.push([`${n} display(s): panel-host CPU, share of one core`, `${(core * 100).toFixed(0)} %`, '< 100 %', core < 1]);
    // A page's own cost is measured with one page: more Chromium pages share
    // this machine's cores with each other and the server, so theirs are
    // shown for what they are, not held to the one page's targets.
    const one = n === 1;
    rows.push([`${n} display(s): the first page's main-thread time per frame`, `${mainPerFrame.toFixed(2)} ms`, one ? '≤ 2 ms' : '', one ? mainPerFrame <= 2 : null]);
    rows.push([`${n} display(s): frames a second, each display`, `${Math.min(...fps).toFixed(1)} slowest (${fps.map((f) => f.toFixed(0)).join(' / ')})`, `≥ ${RATE}`, Math.min(...fps) >= RATE * 0.95]);
    rows.push([`${n} display(s): change → shown, median / 95th (${got.length} of ${changes})`, got.length ? `${percentile(got, 0.5).toFixed(1)} / ${percentile(got, 0.95).toFixed(1)} ms` : 'none shown', one ? 'median ≤ 40 ms' : '', one ? got.length > 0 && percentile(got, 0.5) <= 40 : null]);
    rows.push([`${n} display(s): resident memory (panel-host and its gauges)`, `${(rss / 1024).toFixed(1)} MiB`, '', null]);
  }
} finally {
  await chrome.close();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}

printFigures(rows);
