// The live bench as a server under abuse, measured: resident memory with a
// page that never reads (in a sanitized build give the sanitizer a small
// quarantine, ASAN_OPTIONS=quarantine_size_mb=4, or it hides the figure), CPU with connections that never finish their
// request, and how long a page request waits while gauges reload.
//   node bench/serve/bench.mjs   (PANEL_HOST and MODULES name the build)
import { spawn } from 'node:child_process';
import net from 'node:net';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const panelHost = process.env.PANEL_HOST;
const modules = process.env.MODULES;
const seconds = Number(process.env.SECONDS_IDLE || 60);

function serve() {
  const args = ['serve', '--port', '0', ...['Zazader_EICAS', 'Zazader_Airspeed', 'Zazader_BckupAirspeed'].map((m) => path.join(modules, m + '.so'))];
  const child = spawn(panelHost, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /the bench is at http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ child, port: Number(m[1]) });
    });
    child.on('exit', () => reject(new Error('serve ended: ' + out)));
  });
}

// The process and every child of it: resident KiB and CPU ticks.
function tree(pid) {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  for (const p of all) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      parent.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const members = [pid];
  for (let i = 0; i < members.length; ++i) for (const [p, pp] of parent) if (pp === members[i]) members.push(p);
  return members;
}
function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : 0;
}
function cpuTicks(pids) {
  let t = 0;
  for (const p of pids) {
    try {
      const f = fs.readFileSync(`/proc/${p}/stat`, 'utf8').slice(0).split(') ')[1].split(' ');
      t += Number(f[11]) + Number(f[12]);
    } catch { /* gone */ }
  }
  return t;
}

function request(port, text) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    let got = '';
    s.on('data', (d) => { got += d; });
    s.on('close', () => resolve(got));
    s.on('error', () => resolve(got));
  });
}
const getPage = (port) => request(port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);

function socket(port, onMessage) {
  // A page's socket by hand: the handshake, then JSON text frames, masked.
  const s = net.connect(port, '127.0.0.1');
  s.write(`GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  if (onMessage) s.on('data', onMessage);
  s.sendJson = (obj) => {
    const body = Buffer.from(JSON.stringify(obj));
    const head = body.length < 126 ? Buffer.from([0x81, 0x80 | body.length]) : Buffer.from([0x81, 0x80 | 126, body.length >> 8, body.length & 255]);
    s.write(Buffer.concat([head, Buffer.alloc(4), body]));
  };
  return s;
}

const { child, port } = await serve();
const ticksPerSecond = 100;
const results = {};

// 1. A page that never reads, with every gauge moving.
const driver = socket(port, () => {});
await sleep(300);
driver.sendJson({ type: 'scenario', name: 'takeoff-roll' });
driver.sendJson({ type: 'loop', on: true });
driver.sendJson({ type: 'play' });
await sleep(5000);  // the bench at work before the page comes
const lazy = net.connect({ port, host: '127.0.0.1' });
lazy.setNoDelay(true);
lazy.write(`GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
  'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
lazy.pause();  // reads nothing from here on
let lazyClosed = null;
const t0 = Date.now();
lazy.on('close', () => { lazyClosed = (Date.now() - t0) / 1000; });
lazy.on('error', () => {});
const rssBefore = rssKiB(child.pid);
let rssMost = rssBefore;
for (let s = 0; s < seconds; ++s) {
  await sleep(1000);
  if (!lazy.destroyed) lazy.write(Buffer.from([0x89, 0x80, 0, 0, 0, 0]));
  rssMost = Math.max(rssMost, rssKiB(child.pid));
}
results.never_reading = { rss_before_kib: rssBefore, rss_most_kib: rssMost, rss_after_kib: rssKiB(child.pid), seconds, closed_after_s: lazyClosed };
driver.sendJson({ type: 'scenario', name: null });

// 2. 200 connections that never finish their request.
const idle = [];
for (let i = 0; i < 200; ++i) {
  const s = net.connect(port, '127.0.0.1', () => s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`));
  s.on('error', () => {});
  idle.push(s);
}
await sleep(1000);
const members = tree(child.pid);
const c0 = cpuTicks(members);
const w0 = Date.now();
await sleep(5000);
const cpu = (cpuTicks(members) - c0) / ticksPerSecond / ((Date.now() - w0) / 1000);
const pageDuring = Date.now();
await getPage(port);
results.unfinished_requests = { connections: 200, cpu_share_of_a_core: Number(cpu.toFixed(3)), page_ms: Date.now() - pageDuring };
for (const s of idle) s.destroy();

// 3. Ten reloads in a row, a page request every 20 ms meanwhile.
let worst = 0, count = 0, stop = false;
const poll = (async () => {
  while (!stop) {
    const t = Date.now();
    await getPage(port);
    worst = Math.max(worst, Date.now() - t);
    ++count;
    await sleep(20);
  }
})();
for (let i = 0; i < 10; ++i) {
  driver.sendJson({ type: 'reload', gauge: i % 3 });
  await sleep(300);
}
await sleep(3000);
stop = true;
await poll;
results.reloads = { reloads: 10, requests: count, longest_wait_ms: worst };

console.log(JSON.stringify(results, null, 2));
driver.destroy();
lazy.destroy();
child.kill('SIGINT');
