// The live bench in a real browser: how long a control change takes to show,
// how many frames a second the page draws, what panel-host spends per
// update cycle, and whether its memory stays flat while a timeline plays.
//   node bench/browser/bench.mjs [--minutes M] [--changes N] [--rate HZ]
// PANEL_HOST and MODULES as for tests/browser/run.
import { parseArgs } from 'node:util';
import { paths, serve, browser, open, until, byTestId, tree } from '../../tests/browser/lib.mjs';
import { SWEEP, TICK, cpuTicks, rssKiB, percentile, printFigures } from '../shared.mjs';
import { driveChanges, latencies } from '../changes.mjs';

const { values: opt } = parseArgs({
  options: {
    minutes: { type: 'string', default: '10' },
    changes: { type: 'string', default: '300' },
    rate: { type: 'string', default: '60' },
    seconds: { type: 'string', default: '20' },  // the frames-a-second window
  },
});
const minutes = Number(opt.minutes), changes = Number(opt.changes), rate = Number(opt.rate), window = Number(opt.seconds);


const mib = (kib) => (kib / 1024).toFixed(1);
const log = (s) => process.stderr.write(s + '\n');

const p = paths();
const server = await serve(p.gauges, { scenario: p.scenario('ground-idle') });
const chrome = await browser();
const rows = [];
try {
  const page = await open(chrome.context, server.url);
  const standby = Number(await page.getAttribute(byTestId('gauge-Zazader_BckupAirspeed'), 'data-gauge'));

  // 1. Change to frame shown, at the default rate: the airspeed set on a
  // socket of the page's (bench/changes.mjs says how the cycle before each
  // change is known), to the standby dial's first frame of a later cycle
  // drawn on the page.
  log(`latency: ${changes} changes of the airspeed…`);
  await page.evaluate((standby) => {
    window.framesAt = [];
    document.addEventListener('bench:frame', (e) => {
      if (e.detail.gauge === standby) window.framesAt.push({ cycle: e.detail.cycle, at: performance.timeOrigin + e.detail.time });
    });
  }, standby);
  const made = await page.evaluate(driveChanges, { changes, gap: [20, 50], gauge: standby });
  await new Promise((r) => setTimeout(r, 500));
  const got = latencies(made, await page.evaluate(() => window.framesAt));
  const lost = changes - got.length;
  const median = percentile(got, 0.5), p95 = percentile(got, 0.95);
  rows.push([`change → frame shown, median (${got.length} changes, rate 18)`, `${median.toFixed(1)} ms`, '≤ 30 ms', median <= 30]);
  rows.push(['change → frame shown, 95th percentile', `${p95.toFixed(1)} ms`, '≤ 60 ms', p95 <= 60]);
  if (lost) rows.push(['changes never shown', String(lost), '0', false]);

  // 2. Frames a second with every gauge moving, and the CPU behind them.
  log(`frames: rate ${rate}, ${window} s…`);
  await page.setInputFiles(byTestId('scenario-file'), { name: 'sweep.toml', mimeType: 'text/plain', buffer: Buffer.from(SWEEP) });
  await until(async () => !(await page.isDisabled(byTestId('scenario-play'))), { what: 'the sweep to load' });
  await page.check(byTestId('scenario-loop'));
  await page.fill(byTestId('rate'), String(rate));
  await page.press(byTestId('rate'), 'Enter');
  await page.click(byTestId('scenario-play'));
  await until(async () => Number(await page.inputValue(byTestId('rate'))) === rate, { what: 'the rate to take' });
  await new Promise((r) => setTimeout(r, 2000));  // settle

  const count = () => page.evaluate(() => ({
    cycle: Number(document.querySelector('[data-testid=cycle]').textContent),
    frames: [...document.querySelectorAll('[data-testid=gauge-canvas]')].map((c) => Number(c.dataset.frames)),
    received: [...document.querySelectorAll('[data-testid=gauge-canvas]')].map((c) => Number(c.dataset.received || 0)),
    time: performance.now(),
  }));
  const pids0 = tree(server.pid);
  const c0 = await count(), cpu0 = cpuTicks(pids0);
  await new Promise((r) => setTimeout(r, window * 1000));
  const c1 = await count(), cpu1 = cpuTicks(tree(server.pid));
  const seconds = (c1.time - c0.time) / 1000;
  const fps = c1.frames.map((f, i) => (f - c0.frames[i]) / seconds);
  const cycles = c1.cycle - c0.cycle;
  const slowest = Math.min(...fps);
  const recv = c1.received.map((f, i) => (f - c0.received[i]) / seconds);
  rows.push([`frames drawn a second, slowest gauge (rate ${rate})`, `${slowest.toFixed(1)} (${fps.map((f) => f.toFixed(0)).join(' / ')})`, '≥ 30', slowest >= 30]);
  rows.push(['frames received a second, per gauge', recv.map((f) => f.toFixed(0)).join(' / '), '', null]);
  rows.push(['update cycles a second', (cycles / seconds).toFixed(1), '', null]);
  const cpuMs = ((cpu1 - cpu0) / TICK) * 1000;
  rows.push([`panel-host CPU per update cycle (${pids0.length} processes)`, `${(cpuMs / cycles).toFixed(2)} ms`, '', null]);
  rows.push(['panel-host CPU, share of one core', `${((cpuMs / 1000 / seconds) * 100).toFixed(0)} %`, '', null]);

  // 3. Memory while the timeline plays on.
  log(`memory: ${minutes} min of playback…`);
  const start = rssKiB(tree(server.pid));
  const samples = [start];
  const end = Date.now() + minutes * 60000;
  while (Date.now() < end) {
    await new Promise((r) => setTimeout(r, Math.min(10000, Math.max(0, end - Date.now()))));
    samples.push(rssKiB(tree(server.pid)));
    if (samples.length % 6 === 1) log(`  ${mib(samples.at(-1))} MiB`);
  }
  const last = samples.at(-1);
  // Frames in flight make the figure swing; a leak is a trend. Flat: the
  // least-squares line over the samples rises by no more than 2 MiB (or 3 %)
  // over the whole run.
  const n = samples.length, mx = (n - 1) / 2, my = samples.reduce((a, b) => a + b, 0) / n;
  let sxy = 0, sxx = 0;
  samples.forEach((y, x) => { sxy += (x - mx) * (y - my); sxx += (x - mx) ** 2; });
  const trend = n > 1 ? (sxy / sxx) * (n - 1) : 0;
  const flat = trend <= Math.max(2048, start * 0.03);
  rows.push([`resident memory, start → after ${minutes} min`, `${mib(start)} → ${mib(last)} MiB`, 'flat', flat]);
  rows.push(['  trend over the run; lowest, highest', `${trend >= 0 ? '+' : ''}${mib(trend)} MiB; ${mib(Math.min(...samples))}, ${mib(Math.max(...samples))} MiB`, '', null]);
  const state = await page.evaluate(() => document.querySelector('[data-testid=cycle]').textContent);
  rows.push(['update cycles run in all', state, '', null]);
} finally {
  await chrome.close();
  await server.stop();
}

printFigures(rows);
