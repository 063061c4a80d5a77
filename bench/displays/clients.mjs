// What displays cost panel-host, measured with display clients that are not
// browsers (Node's WebSocket: they read every frame and draw nothing), on
// the example panel with every gauge moving at 18 update cycles a second:
// panel-host's CPU per update cycle (its gauge processes included), what
// each further display of the same view adds, bytes on the wire per
// display, and frames a second on each.
//   node --experimental-websocket bench/displays/clients.mjs [--seconds S]
// PANEL_HOST and MODULES as for tests/browser/run.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { root, paths, serve, tree } from '../../tests/browser/lib.mjs';
import { SWEEP, TICK, cpuTicks } from '../shared.mjs';

const { values: opt } = parseArgs({ options: { seconds: { type: 'string', default: '10' } } });
const seconds = Number(opt.seconds);
const RATE = 18;
const log = (s) => process.stderr.write(s + '\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One display: its view asked for, its frames counted as they come.
function display(url, window, width, height) {
  const ws = new WebSocket(new URL('/ws/display', url.replace('http', 'ws')).href);
  ws.binaryType = 'arraybuffer';
  const d = { ws, frames: 0, bytes: 0, first: null, asked: 0, cycle: 0 };
  ws.onopen = () => {
    d.asked = performance.now();
    ws.send(JSON.stringify({ type: 'view', window, width, height }));
  };
  ws.onmessage = (e) => {
    if (typeof e.data === 'string') return;
    d.frames++;
    d.bytes += e.data.byteLength;
    if (e.data.byteLength >= 16) d.cycle = Math.max(d.cycle, new DataView(e.data).getUint32(12, true));
    d.first ??= performance.now() - d.asked;
  };
  return d;
}

// The bench's own socket, to start the sweep.
function driver(url) {
  const ws = new WebSocket(new URL('/ws', url.replace('http', 'ws')).href);
  const s = { ws, cycle: 0, open: new Promise((r) => { ws.onopen = r; }) };
  ws.onmessage = (e) => {
    if (typeof e.data !== 'string') return;
    const m = JSON.parse(e.data);
    if (m.type === 'state') s.cycle = m.cycle;
  };
  return s;
}

const { modules } = paths();
const work = mkdtempSync(join(tmpdir(), 'bench-display-clients-'));
const sweep = join(work, 'sweep.toml');
writeFileSync(sweep, SWEEP);
const server = await serve([join(root, 'examples/panel')], { scenario: sweep, args: ['--gauges', modules, '--rate', String(RATE)] });
const rows = [];
try {
  const bench = driver(server.url);
  await bench.open;
  bench.ws.send(JSON.stringify({ type: 'loop', on: true }));
  bench.ws.send(JSON.stringify({ type: 'play' }));
  await sleep(1000);
  // Gone again: every page slot is a display's (cycles are read from frames).
  bench.ws.close();

  // Each run: displays as [window, width, height], measured for `seconds`.
  async function run(what, views) {
    const ds = views.map(([w, width, height]) => display(server.url, w, width, height));
    const until = Date.now() + 15000;
    while (ds.some((d) => d.frames === 0) && Date.now() < until) await sleep(20);
    await sleep(1500);  // settle
    const pids = tree(server.pid);
    const f0 = ds.map((d) => ({ frames: d.frames, bytes: d.bytes })), c0 = ds[0].cycle, cpu0 = cpuTicks(pids), t0 = performance.now();
    await sleep(seconds * 1000);
    const wall = (performance.now() - t0) / 1000, cpu = (cpuTicks(tree(server.pid)) - cpu0) / TICK, cycles = ds[0].cycle - c0;
    const fps = ds.map((d, i) => (d.frames - f0[i].frames) / wall);
    const wire = ds.map((d, i) => (d.bytes - f0[i].bytes) / wall / 1e6);
    const first = Math.max(...ds.map((d) => d.first ?? Infinity));
    for (const d of ds) d.ws.close();
    await sleep(500);
    const r = { what, n: ds.length, perCycle: (cpu * 1000) / Math.max(1, cycles), core: cpu / wall, cycles: cycles / wall,
      fps: Math.min(...fps), wire: wire.reduce((a, b) => a + b, 0) / wire.length, first };
    log(`${what}: ${r.perCycle.toFixed(2)} ms a cycle, ${(r.core * 100).toFixed(0)} % of a core, ${r.cycles.toFixed(1)} cycles/s, ` +
      `slowest ${r.fps.toFixed(1)} frames/s, ${r.wire.toFixed(3)} MB/s each, first frame ${first.toFixed(0)} ms`);
    return r;
  }

  const hd = [0, 1920, 1080], uhd = [0, 3840, 2160];
  const one = await run('one 1920x1080 display', [hd]);
  const eight = await run('eight 1920x1080 displays, one view', Array(8).fill(hd));
  const oneUhd = await run('one 3840x2160 display', [uhd]);
  const fourWindows = await run('four windows at 3840x2160', [0, 1, 2, 3].map((w) => [w, 3840, 2160]));
  const many = await run('64 displays at 1920x1080', Array(64).fill(hd));
  const further = (eight.perCycle - one.perCycle) / 7;
  rows.push(['panel-host CPU per cycle, one 1920×1080 display', `${one.perCycle.toFixed(2)} ms`, '≤ 4 ms', one.perCycle <= 4]);
  rows.push(['panel-host CPU per cycle, one 3840×2160 display', `${oneUhd.perCycle.toFixed(2)} ms`, '≤ 10 ms', oneUhd.perCycle <= 10]);
  rows.push(['each further display of the same view', `${further.toFixed(3)} ms per cycle`, '≤ 0.3 ms', further <= 0.3]);
  rows.push(['wire, per 1080p display', `${one.wire.toFixed(3)} MB/s`, '≤ 0.4 MB/s', one.wire <= 0.4]);
  rows.push(['wire, per 4K display', `${oneUhd.wire.toFixed(3)} MB/s`, '≤ 1 MB/s', oneUhd.wire <= 1]);
  rows.push(['four windows at 3840×2160: frames a second, slowest', `${fourWindows.fps.toFixed(1)} (${(fourWindows.core * 100).toFixed(0)} % of a core)`,
    '≥ 17, under one core', fourWindows.fps >= 17 && fourWindows.core < 1]);
  rows.push(['64 displays at 1920×1080: frames a second, slowest', `${many.fps.toFixed(1)} (${(many.core * 100).toFixed(0)} % of a core)`,
    '≥ 17, under one core', many.fps >= 17 && many.core < 1]);
  rows.push(['first frame of a 3840×2160 display (four windows)', `${fourWindows.first.toFixed(0)} ms`, '≤ 1000 ms', fourWindows.first <= 1000]);
} finally {
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}

const w = Math.max(...rows.map((r) => r[0].length));
const w1 = Math.max(...rows.map((r) => r[1].length));
console.log(`\n${'what'.padEnd(w)}  ${'figure'.padEnd(w1)}  target`);
for (const [what, figure, target, met] of rows)
  console.log(`${what.padEnd(w)}  ${figure.padEnd(w1)}  ${target}${met === null ? '' : met ? '  met' : '  MISSED'}`);
