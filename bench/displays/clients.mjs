// What displays cost panel-host, measured with display clients that are not
// browsers (plain sockets from several loopback addresses: they read every
// frame and draw nothing), on the example panel with every gauge moving at
// 18 update cycles a second: panel-host's CPU per update cycle (its gauge
// processes included), what each further display of the same view adds,
// bytes on the wire per display, frames a second on each (the cycles it
// shows: a view the budget cut short comes in more than one message of a
// cycle), and the bench's rate while a watcher churns sizes.
//   node --experimental-websocket bench/displays/clients.mjs [--seconds S]
// PANEL_HOST and MODULES as for tests/browser/run.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { root, paths, serve, tree } from '../../tests/browser/lib.mjs';
import { SWEEP, TICK, cpuTicks, printFigures } from '../shared.mjs';

const { values: opt } = parseArgs({ options: { seconds: { type: 'string', default: '10' } } });
const seconds = Number(opt.seconds);
const RATE = 18;
const log = (s) => process.stderr.write(s + '\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One display: its view asked for, its frames counted as they come. A
// WebSocket client of its own on a plain socket, so that it can come from
// another loopback address (a cockpit's displays are other machines; the
// server bounds what each address may open).
function display(url, window, width, height, from = '127.0.0.1') {
  const u = new URL(url);
  const sock = net.connect({ host: u.hostname, port: Number(u.port), localAddress: from });
  // frames: messages; pictures: those of a cycle not shown before (a view
  // whose budget ran out comes in more than one message of one cycle).
  const d = { ws: { close: () => sock.destroy() }, frames: 0, pictures: 0, bytes: 0, first: null, asked: 0, cycle: 0, of: -1, last: -1 };
  const send = (opcode, payload) => {
    const mask = randomBytes(4);
    const n = payload.length;
    const head = n < 126 ? Buffer.from([0x80 | opcode, 0x80 | n])
      : Buffer.from([0x80 | opcode, 0x80 | 126, n >> 8, n & 255]);
    const body = Buffer.from(payload);
    for (let i = 0; i < n; i++) body[i] ^= mask[i & 3];
    sock.write(Buffer.concat([head, mask, body]));
  };
  const chunks = [];
  let have = 0, upgraded = false;
  const take = (n) => {
    const all = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks);
    chunks.length = 0;
    if (all.length > n) chunks.push(all.subarray(n));
    have -= n;
    return all.subarray(0, n);
  };
  const peek = (n) => {
    if (chunks.length > 1) { const all = Buffer.concat(chunks); chunks.length = 0; chunks.push(all); }
    return chunks[0].subarray(0, n);
  };
  sock.on('connect', () => sock.write(`GET /ws/display HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\n` +
    `Connection: Upgrade\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n\r\n`));
  sock.on('error', () => {});
  sock.on('data', (chunk) => {
    chunks.push(chunk);
    have += chunk.length;
    if (!upgraded) {
      const all = peek(have), end = all.indexOf('\r\n\r\n');
      if (end < 0) return;
      if (!all.subarray(0, 12).toString().includes('101')) { sock.destroy(); return; }
      take(end + 4);
      upgraded = true;
      d.asked = performance.now();
      send(1, Buffer.from(JSON.stringify({ type: 'view', window, width, height })));
    }
    for (;;) {
      if (have < 2) return;
      const h = peek(Math.min(have, 10));
      let n = h[1] & 127, at = 2;
      if (n === 126) { if (have < 4) return; n = h.readUInt16BE(2); at = 4; }
      else if (n === 127) { if (have < 10) return; n = Number(h.readBigUInt64BE(2)); at = 10; }
      if (have < at + n) return;
      const opcode = h[0] & 15;
      const payload = take(at + n).subarray(at);
      if (opcode === 9) send(10, payload);
      if (opcode !== 2 && opcode !== 0) continue;
      d.bytes += payload.length;
      if (opcode === 2 && payload.length >= 16) {
        d.of = payload.readUInt32LE(12);
        d.cycle = Math.max(d.cycle, d.of);
      }
      if (!(h[0] & 0x80)) continue;  // more of the message follows
      d.frames++;
      if (d.of !== d.last) d.pictures++;
      d.last = d.of;
      d.first ??= performance.now() - d.asked;
    }
  });
  // Another view asked for (once the socket is open).
  d.view = (w, width, height) => { if (upgraded) send(1, Buffer.from(JSON.stringify({ type: 'view', window: w, width, height }))); };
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
    // Eight displays to an address, as eight screens on one small computer.
    const ds = views.map(([w, width, height], i) => display(server.url, w, width, height, `127.0.0.${2 + Math.floor(i / 8)}`));
    const until = Date.now() + 15000;
    while (ds.some((d) => d.frames === 0) && Date.now() < until) await sleep(20);
    await sleep(1500);  // settle
    const pids = tree(server.pid);
    const f0 = ds.map((d) => ({ frames: d.frames, pictures: d.pictures, bytes: d.bytes })), c0 = ds[0].cycle, cpu0 = cpuTicks(pids), t0 = performance.now();
    await sleep(seconds * 1000);
    const wall = (performance.now() - t0) / 1000, cpu = (cpuTicks(tree(server.pid)) - cpu0) / TICK, cycles = ds[0].cycle - c0;
    const fps = ds.map((d, i) => (d.pictures - f0[i].pictures) / wall);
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
  // The serve tests' watcher: two displays of one address asking new large
  // sizes four times a second, as fast as every bound lets them, while a
  // page watches the bench's rate.
  const page = driver(server.url);
  await page.open;
  const rate = async (ms) => {
    await sleep(500);
    const c0 = page.cycle, t0 = performance.now();
    await sleep(ms);
    return (page.cycle - c0) / ((performance.now() - t0) / 1000);
  };
  const calm = await rate(4000);
  const churners = [0, 1].map(() => display(server.url, 0, 4000, 4000, '127.0.0.6'));
  let n = 0;
  const churning = setInterval(() => {
    n++;
    churners.forEach((d, i) => d.view(0, 4000 + (n % 64) + 64 * i, 4000));
  }, 250);
  const churned = await rate(6000);
  clearInterval(churning);
  for (const d of churners) d.ws.close();
  page.ws.close();
  log(`the bench's rate: ${calm.toFixed(1)} cycles/s calm, ${churned.toFixed(1)} while a watcher churns sizes`);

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
  rows.push(['the bench\'s cycle rate while a watcher churns sizes', `${churned.toFixed(1)} a second (${calm.toFixed(1)} calm)`, '≥ 17', churned >= 17]);
  rows.push(['first frame of a 3840×2160 display (four windows)', `${fourWindows.first.toFixed(0)} ms`, '≤ 1000 ms', fourWindows.first <= 1000]);
} finally {
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}

printFigures(rows);
