// Displays and the feed on a bad network: the fault proxy between serve
// and a display page (a slow link, stalls, a reset mid-frame, a peer gone
// without a word), and between a simulator's sender and serve (datagrams
// lost). A display shows the newest state, says NO LINK when the link is
// really gone and not for a short stall, and comes back whole.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createSocket } from 'node:dgram';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, paths, serve, browser, until, byTestId, freePort } from './lib.mjs';
import { startProxy } from '../support/fault-proxy.mjs';
import { SWEEP } from '../../bench/shared.mjs';

const { modules } = paths();
const token = 'network0test0token0network0test0';
let b, work;

before(async () => {
  b = await browser();
  work = mkdtempSync(join(tmpdir(), 'network-test-'));
  writeFileSync(join(work, 'sweep.toml'), SWEEP);
});
after(async () => {
  await b?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// serve beyond loopback, so that a page may reach it by the proxy's port
// (on loopback only its own port is its name); the take-off in a loop
// keeps the gauges moving, or the sweep every needle and the tape at once.
async function serveMoving({ sweep = false } = {}) {
  const s = await serve([join(root, 'examples/panel')], {
    bind: '0.0.0.0', args: ['--gauges', modules, '--token', token], scenario: sweep ? join(work, 'sweep.toml') : undefined,
  });
  const direct = `http://127.0.0.1:${s.port}`;
  const control = await b.context.newPage();
  await control.goto(`${direct}/display/`);
  await control.evaluate(({ t, sweep }) => new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://${location.host}/ws?token=${t}`);
    window.bench = ws;
    window.states = [];
    ws.onmessage = (e) => {
      if (typeof e.data !== 'string') return;
      const m = JSON.parse(e.data);
      if (m.type === 'state') window.states.push(m);
    };
    ws.onopen = () => {
      for (const m of [...(sweep ? [] : [{ type: 'scenario', name: 'takeoff-roll' }]), { type: 'loop', on: true }, { type: 'play' }])
        ws.send(JSON.stringify(m));
      resolve();
    };
    ws.onerror = () => reject(new Error('no bench socket'));
  }), { t: token, sweep });
  return { s, direct, control };
}

async function proxied(s) {
  return startProxy({ mode: 'tcp', target: s.port });
}

async function openDisplay(origin, { width, height }, window = 0) {
  const page = await b.context.newPage();
  await page.setViewportSize({ width, height });
  await page.goto(`${origin}/display/${window}`);
  await page.evaluate(() => {
    window.framesAt = [];
    document.addEventListener('display:frame', (e) => {
      window.framesAt.push({ cycle: e.detail.cycle, at: performance.timeOrigin + e.detail.time });
      if (window.framesAt.length > 4000) window.framesAt.splice(0, 2000);
    });
  });
  await until(() => live(page), { timeout: 15000, what: 'the display to show its window' });
  return page;
}

const live = (page) => page.evaluate(() => !document.body.classList.contains('stale') &&
  document.querySelector('[data-testid="no-link"]').hidden && window.displayShown().frames > 0);
const noLink = (page) => page.isVisible(byTestId('no-link'));

// Sets the standby airspeed from the bench; when it was sent, and the
// cycle of the state that acknowledged it.
function setAirspeed(control, value) {
  return control.evaluate((v) => new Promise((resolve) => {
    const seen = window.states.length;
    const at = performance.timeOrigin + performance.now();
    window.bench.send(JSON.stringify({ type: 'set', token: 61, value: v }));
    const look = () => {
      const s = window.states.slice(seen).find((m) => m.values['61'] === v);
      if (s) resolve({ at, cycle: s.cycle });
      else setTimeout(look, 5);
    };
    look();
  }), value);
}

// How long a change takes depends on the machine as much as on the link
// (500 ms at the 95th percentile is met on a quiet machine; the soak and
// this test print it): what is held here is that nothing piles up.
test('on a slow link (100 ± 50 ms, 2 Mbit/s) a 1080p display shows the newest state, not a backlog', async () => {
  // Every gauge moving at once sends more than the link carries.
  const { s, control } = await serveMoving({ sweep: true });
  const p = await proxied(s);
  try {
    await p.command('latency 100 50');
    await p.command('rate 2000000');
    const page = await openDisplay(`http://127.0.0.1:${p.port}`, { width: 1920, height: 1080 });
    const took = [];
    let marked = false;
    for (let i = 0; i < 40; i++) {
      const { at, cycle } = await setAirspeed(control, 120 + (i % 2) * 80 + i);
      const shown = await until(() => page.evaluate(({ at, cycle }) =>
        window.framesAt.find((f) => f.cycle > cycle && f.at > at), { at, cycle }), { timeout: 5000, what: `change ${i} shown` });
      took.push(shown.at - at);
      marked ||= await noLink(page);
      await new Promise((r) => setTimeout(r, 250));
    }
    const median = (xs) => [...xs].sort((x, y) => x - y)[xs.length >> 1];
    const [early, late] = [median(took.slice(0, 10)), median(took.slice(-10))];
    const sorted = [...took].sort((x, y) => x - y);
    const p95 = sorted[Math.ceil(sorted.length * 0.95) - 1];
    const { down_bytes: bytes } = await p.stats();
    console.log(`change → shown through the slow link: median ${median(took).toFixed(0)} ms, 95th percentile ${p95.toFixed(0)} ms ` +
      `(first ten ${early.toFixed(0)}, last ten ${late.toFixed(0)}); ${(bytes / 1e6).toFixed(1)} MB down`);
    // A backlog grows with every frame the link cannot carry: over 20 s of
    // every gauge moving it would be seconds, and the last changes slower
    // than the first.
    assert.ok(late <= early + 300, `the last changes took ${late.toFixed(0)} ms, the first ${early.toFixed(0)} ms`);
    assert.ok(sorted.at(-1) <= 2000, `the slowest change took ${sorted.at(-1).toFixed(0)} ms`);
    assert.equal(marked, false, 'never NO LINK on a slow link that still carries');
    await page.close();
  } finally {
    await p.stop();
    await control.close();
    await s.stop();
  }
});

test('a stall of 2 s is not marked; one of 5 s is, within 3 s, and the display is back within 2 s after; a peer gone without a word too', async () => {
  const { s, control } = await serveMoving();
  const p = await proxied(s);
  try {
    const page = await openDisplay(`http://127.0.0.1:${p.port}`, { width: 800, height: 450 });
    // Short: never marked.
    await p.command('stall 2');
    const end = Date.now() + 3000;
    while (Date.now() < end) {
      assert.equal(await noLink(page), false, 'NO LINK flashed for a 2 s stall');
      await new Promise((r) => setTimeout(r, 50));
    }
    await until(() => live(page), { what: 'live after the short stall' });
    // Long: marked, then back.
    const t0 = Date.now();
    await p.command('stall 5');
    await until(() => noLink(page), { timeout: 3000, what: 'NO LINK within 3 s of the link stalling' });
    await until(async () => Date.now() - t0 >= 5000 && await live(page), { timeout: 7500, what: 'back within 2 s of the stall ending' });
    assert.ok(Date.now() - t0 <= 7500, `back ${Date.now() - t0 - 5000} ms after the stall`);
    // The peer gone without a word: no FIN, no reset, silence.
    const t1 = Date.now();
    await p.command('vanish');
    await until(() => noLink(page), { timeout: 3000, what: 'NO LINK within 3 s of the peer vanishing' });
    await until(() => live(page), { timeout: 5000, what: 'back on a new connection' });
    console.log(`vanished: back after ${Date.now() - t1} ms`);
    await page.close();
  } finally {
    await p.stop();
    await control.close();
    await s.stop();
  }
});

test('a connection reset mid-frame: the display is back within 2 s, its picture whole and current', async () => {
  const { s, direct, control } = await serveMoving();
  const p = await proxied(s);
  try {
    const size = { width: 960, height: 540 };
    const page = await openDisplay(`http://127.0.0.1:${p.port}`, size);
    const reference = await openDisplay(direct, size);
    for (let i = 0; i < 3; i++) {
      // Frames flow all the time: a reset some way into the stream falls inside one.
      await p.command(`reset ${5000 + i * 7919}`);
      await until(() => noLink(page), { timeout: 3000, what: 'NO LINK once reset' });
      const t0 = Date.now();
      await until(() => live(page), { timeout: 2000, what: `a whole picture within 2 s of reset ${i}` });
      console.log(`reset ${i}: whole again after ${Date.now() - t0} ms`);
    }
    // Held still, the display is what one that never lost its link shows.
    await control.evaluate(() => window.bench.send(JSON.stringify({ type: 'pause' })));
    const settled = async (pg) => {
      let last = -1;
      for (;;) {
        await new Promise((r) => setTimeout(r, 400));
        const n = await pg.evaluate(() => window.displayShown().frames);
        if (n === last) return;
        last = n;
      }
    };
    await Promise.all([settled(page), settled(reference)]);
    const [a, r] = await Promise.all([page, reference].map((pg) => pg.evaluate(async () => {
      const { width, height, data } = await window.displayPixels();
      // A fingerprint of every byte, where it lies.
      const sum = data.reduce((acc, v, i) => (acc + v * ((i % 97) + 1)) % 2147483647, 0);
      return { width, height, sum };
    })));
    assert.deepEqual(a, r, 'the same picture as a display that never lost its link');
    await page.close();
    await reference.close();
  } finally {
    await p.stop();
    await control.close();
    await s.stop();
  }
});

test('the feed through 20 % datagram loss: never "lost", and new values current within 0.5 s', async () => {
  const feedPort = await freePort();
  const s = await serve([join(root, 'examples/panel')], { args: ['--gauges', modules, '--feed', `udp:127.0.0.1:${feedPort}`] });
  const p = await startProxy({ mode: 'udp', target: feedPort, seed: 7 });
  const sock = createSocket('udp4');
  let value = 150, timer;
  const page = await b.context.newPage();
  try {
    await p.command('loss 0.2');
    const line = () => Buffer.from([value, ...Array(35).fill(1)].join(',') + '\n');
    timer = setInterval(() => sock.send(line(), p.port, '127.0.0.1'), 50);
    await page.goto(`${s.url}display/`);
    await page.evaluate(() => new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ws`);
      window.states = [];
      ws.onmessage = (e) => {
        if (typeof e.data !== 'string') return;
        const m = JSON.parse(e.data);
        if (m.type === 'state') window.states.push({ ...m, at: performance.timeOrigin + performance.now() });
      };
      ws.onopen = resolve;
    }));
    await until(() => page.evaluate(() => window.states.at(-1)?.feed?.connected), { what: 'the feed connected' });
    const seen = await page.evaluate(() => window.states.length);
    // Timed where the page heard it, not by this side's polling.
    const took = [];
    for (let i = 0; i < 8; i++) {
      value = 160 + i * 10;
      const t0 = Date.now();
      const heard = await until(() => page.evaluate((v) => window.states.find((m) => m.values['61'] === v)?.at, value),
        { timeout: 3000, every: 20, what: `${value} kt` });
      took.push(heard - t0);
      await new Promise((r) => setTimeout(r, Math.max(0, 1000 - (Date.now() - t0))));
    }
    took.sort((x, y) => x - y);
    console.log(`feed through 20 % loss: a new value current after ${took.map((t) => t.toFixed(0)).join(', ')} ms`);
    assert.ok(took[took.length >> 1] <= 500, `median ${took[took.length >> 1].toFixed(0)} ms`);
    const lost = await page.evaluate((n) => window.states.slice(n).filter((m) => !m.feed.connected).length, seen);
    assert.equal(lost, 0, 'the feed was said lost');
    const stats = await p.stats();
    assert.ok(stats.dropped > 0, `datagrams were lost (${JSON.stringify(stats)})`);
  } finally {
    clearInterval(timer);
    sock.close();
    await page.close();
    await p.stop();
    await s.stop();
  }
});
