// panel-display, the native client, beside one display page in Debian's
// Chromium: the same view of the example panel's main window, every gauge
// moving at 18 update cycles a second, in one run. At 1920×1080 and at
// 800×480: each one's proportional memory (PSS, Chromium's over all its
// processes), CPU a second, change → shown (median, 95th percentile); the
// client's first picture after it starts; the stripped binaries' sizes.
// The client runs on SDL's offscreen driver (software drawing), as
// Chromium runs headless without a GPU.
//   node bench/displays/native.mjs [--seconds S] [--changes N] [--starts N]
// PANEL_HOST, MODULES as for tests/browser/run; PANEL_DISPLAY the client
// (default: beside panel-host).
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { root, paths, serve, browser, until, byTestId, tree } from '../../tests/browser/lib.mjs';
import { SWEEP, TICK, cpuTicks, percentile, printFigures, pssKiB } from '../shared.mjs';
import { driveChanges, latencies } from '../changes.mjs';

const { values: opt } = parseArgs({
  strict: false,
  options: {
    seconds: { type: 'string', default: '15' },
    changes: { type: 'string', default: '100' },
    starts: { type: 'string', default: '5' },
  },
});
const seconds = Number(opt.seconds), changes = Number(opt.changes), starts = Number(opt.starts);
const RATE = 18;
const log = (s) => process.stderr.write(s + '\n');

const { host, modules } = paths();
const client = resolve(process.env.PANEL_DISPLAY || join(dirname(host), 'panel-display'));
if (!existsSync(client)) throw new Error(`panel-display not found: ${client} (set PANEL_DISPLAY)`);

// The browser's own process, a child of this one: its tree is every process of Chromium's.
function chromium() {
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === process.pid && comm.startsWith('chrom')) return Number(d);
    } catch { /* gone */ }
  }
  throw new Error('no Chromium process under this one');
}

// panel-display off screen, its frames as they are shown: {cycle, at (ms, wall clock), live}.
function startClient(url, [w, h], extra = []) {
  const t0 = Date.now();
  const child = spawn(client, [url, '--window', '0', '--size', `${w}x${h}`, '--log-frames', ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, SDL_VIDEODRIVER: 'offscreen' } });
  const frames = [];
  let rest = '', err = '';
  child.stdout.on('data', (d) => {
    rest += d;
    let nl;
    while ((nl = rest.indexOf('\n')) >= 0) {
      const m = /^frame cycle=(\d+) recv=([\d.]+) at=([\d.]+) live=(\d)/.exec(rest.slice(0, nl));
      rest = rest.slice(nl + 1);
      if (m) frames.push({ cycle: Number(m[1]), recv: Number(m[2]), at: Number(m[3]), live: m[4] === '1' });
      if (frames.length > 20000) frames.splice(0, 10000);
    }
  });
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((r) => child.once('exit', r));
  return {
    child, frames, t0, errors: () => err,
    async stop() { child.kill('SIGTERM'); await exited; },
  };
}

const work = mkdtempSync(join(tmpdir(), 'bench-native-'));
const sweep = join(work, 'sweep.toml');
writeFileSync(sweep, SWEEP);
const server = await serve([join(root, 'examples/panel')], { scenario: sweep, args: ['--gauges', modules, '--rate', String(RATE)] });
const rows = [];
const row = (what, figure, target = '', met = null) => rows.push([what, figure, target, met]);
try {
  for (const [w, h] of [[1920, 1080], [800, 480]]) {
    const chrome = await browser({ viewport: { width: w, height: h } });
    try {
      // The sweep plays, looping, from the first size on; the bench page that started it goes.
      if (w === 1920) {
        const bench = await chrome.context.newPage();
        await bench.goto(server.url);
        await until(async () => !(await bench.isDisabled(byTestId('scenario-play'))), { timeout: 15000, what: 'the sweep to load' });
        await bench.evaluate(() => new Promise((resolve) => {
          const ws = new WebSocket(`ws://${location.host}/ws`);
          ws.onopen = () => {
            ws.send(JSON.stringify({ type: 'loop', on: true }));
            ws.send(JSON.stringify({ type: 'play' }));
            setTimeout(() => { ws.close(); resolve(); }, 300);
          };
        }));
        await new Promise((r) => setTimeout(r, 500));
        await bench.close();
      }

      const page = await chrome.context.newPage();
      await page.goto(new URL('/display/0', server.url).href);
      await until(() => page.evaluate(() => window.displayShown().frames > 0), { timeout: 15000, what: 'the page to show a frame' });
      await page.evaluate(() => {
        window.framesAt = [];
        document.addEventListener('display:frame', (e) => {
          window.framesAt.push({ cycle: e.detail.cycle, at: performance.timeOrigin + e.detail.time });
          if (window.framesAt.length > 4000) window.framesAt.splice(0, 2000);
        });
      });
      const native = startClient(server.url, [w, h]);
      await until(() => native.frames.some((f) => f.live), { timeout: 15000, what: `panel-display to show a whole picture: ${native.errors()}` });
      log(`${w}×${h}: ${seconds} s of frames…`);
      await new Promise((r) => setTimeout(r, 2000));
      const browserPid = chromium();
      const cPids = tree(browserPid);
      const nPids = [native.child.pid];
      const [c0, n0, t0] = [cpuTicks(cPids), cpuTicks(nPids), Date.now()];
      const f0 = native.frames.length;
      await new Promise((r) => setTimeout(r, seconds * 1000));
      const wall = (Date.now() - t0) / 1000;
      const cCpu = (cpuTicks(tree(browserPid)) - c0) / TICK / wall, nCpu = (cpuTicks(nPids) - n0) / TICK / wall;
      const nFps = (native.frames.length - f0) / wall;
      const cPss = pssKiB(tree(browserPid)), nPss = pssKiB(nPids);

      // Change → shown on both, from a socket that may drive.
      log(`${w}×${h}: ${changes} changes…`);
      const made = await page.evaluate(driveChanges, { changes });
      await new Promise((r) => setTimeout(r, 500));
      const pageFrames = await page.evaluate(() => window.framesAt);
      const nLat = latencies(made, native.frames), cLat = latencies(made, pageFrames);
      // The client's own share: the frame read, decoded and presented.
      const nOwn = made.filter((c) => c.after !== null)
        .map((c) => native.frames.find((f) => f.cycle > c.after && f.at > c.t0)).filter(Boolean)
        .map((f) => f.at - f.recv).sort((x, y) => x - y);
      const lat = (l) => (l.length ? `${percentile(l, 0.5).toFixed(1)} / ${percentile(l, 0.95).toFixed(1)} ms (${l.length} of ${changes})` : 'none shown');
      const size = `${w}×${h}`;
      row(`${size}: panel-display PSS`, `${(nPss / 1024).toFixed(1)} MiB`, w === 1920 ? '≤ 30 MiB' : '', w === 1920 ? nPss / 1024 <= 30 : null);
      row(`${size}: Chromium PSS, all its processes`, `${(cPss / 1024).toFixed(1)} MiB`);
      row(`${size}: CPU a second, panel-display / Chromium`, `${(nCpu * 1000).toFixed(0)} / ${(cCpu * 1000).toFixed(0)} ms (${(100 * nCpu / cCpu).toFixed(0)} %)`, '≤ 20 %', nCpu <= cCpu / 5);
      row(`${size}: panel-display frames a second`, nFps.toFixed(1), `≥ ${(RATE * 0.95).toFixed(1)}`, nFps >= RATE * 0.95);
      row(`${size}: change → shown, panel-display, median / 95th`, lat(nLat), w === 1920 ? 'median ≤ 25 ms' : '', w === 1920 ? nLat.length > 0 && percentile(nLat, 0.5) <= 25 : null);
      row(`${size}: change → shown, the Chromium page, median / 95th`, lat(cLat));
      row(`${size}: panel-display's own share: frame come → shown, median / 95th`, lat(nOwn));
      await native.stop();
      await page.close();

      // The first picture after starting: a screen of a view serve shows already, and one it does not.
      if (w === 1920) {
        for (const [what, extra] of [['a view shown already', []], ['a new view (turned)', ['--rotate', '180']]]) {
          const took = [];
          for (let i = 0; i < starts; i++) {
            const c = startClient(server.url, [w, h], extra);
            await until(() => c.frames.some((f) => f.live), { timeout: 15000, what: 'a whole picture' });
            took.push(c.frames.find((f) => f.live).at - c.t0);
            await c.stop();
          }
          took.sort((a, b) => a - b);
          row(`${size}: panel-display started → whole picture, ${what}, median / slowest (${starts})`,
            `${percentile(took, 0.5).toFixed(0)} / ${took.at(-1).toFixed(0)} ms`, '≤ 300 ms', took.at(-1) <= 300);
        }
      }
    } finally {
      await chrome.close();
    }
  }
  const stripped = (file, strip) => {
    if (!existsSync(file)) return null;
    const out = join(work, 'stripped');
    try { execFileSync(strip, ['-o', out, file]); } catch { return null; }
    return statSync(out).size;
  };
  const x86 = stripped(client, 'strip');
  if (x86) row('panel-display binary, stripped (this build)', `${(x86 / 1024).toFixed(0)} KiB`);
  const armBuild = resolve(root, process.env.ARM64_BUILD_DIR || 'build/arm64', 'bin/panel-display');
  const arm = stripped(armBuild, 'aarch64-linux-gnu-strip');
  row('panel-display binary, stripped (arm64)', arm ? `${(arm / 1024).toFixed(0)} KiB` : 'no arm64 build here');
} finally {
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}

printFigures(rows);
