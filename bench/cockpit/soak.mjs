// The cockpit over a long run with a bad network: serve on the example panel
// playing the take-off roll in a loop, the bench page, and four display pages
// (two at 3840×2160, two at 1920×1080), each reaching serve through a fault
// proxy of its own that stalls it, resets it mid-stream and drops it without
// a word every few minutes. Prints a table every 10 minutes (every 30 s in
// runs of 5 minutes or less) and at the end: memory of serve, its gauges and
// Chromium's pages, frames each display showed, its reconnects and how long
// each fault kept it from a new frame, errors, and the bench's cycle rate.
// Exits 1 on an error no fault explains, a display that did not come back,
// or the cycle rate under 17.9 a second for three 10-second windows in a row.
//
//   node bench/cockpit/soak.mjs [--minutes M] [--fault-every S] [--report-every S]
//                               [--faults stall2,stall5,reset,vanish] [--feed]
// PANEL_HOST and MODULES as for tests/browser/run; FAULT_PROXY as for
// tests/support/fault-proxy.mjs.
import { createSocket } from 'node:dgram';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { root, paths, serve, browser, open, until, tree, freePort } from '../../tests/browser/lib.mjs';
import { startProxy } from '../../tests/support/fault-proxy.mjs';
import { table } from '../shared.mjs';

const { values: opt } = parseArgs({
  options: {
    minutes: { type: 'string', default: '60' },
    'fault-every': { type: 'string' },
    'report-every': { type: 'string' },
    faults: { type: 'string', default: 'stall2,stall5,reset,vanish' },
    feed: { type: 'boolean', default: false },
  },
});
const minutes = Number(opt.minutes);
if (!(minutes > 0)) throw new Error('--minutes: a number of minutes above 0');
const short = minutes <= 5;
const faultEvery = Number(opt['fault-every'] ?? (short ? 25 : 180)) * 1000;
const reportEvery = Number(opt['report-every'] ?? (short ? 30 : 600)) * 1000;

const TOKEN = 'soak-cockpit-token-0123456789';
const RATE_FLOOR = 17.9;        // update cycles a second
const RATE_WINDOW = 10000;      // ms a rate is measured over
const RATE_LOWS_FAIL = 3;       // windows under the floor in a row that fail the run
const BACK_WITHIN = 30000;      // ms after a fault ends for a display to show a frame again
const FAULT_GRACE = 15000;      // ms after a display is back in which errors are the fault's (serve gives up on a silent peer after 10 s)
const RESET_AFTER = 20000;      // bytes downstream: the reset falls mid-frame
const SAMPLE_EVERY = 1000;
const DISPLAYS = [
  { window: 0, width: 3840, height: 2160 },
  { window: 1, width: 3840, height: 2160 },
  { window: 2, width: 1920, height: 1080 },
  { window: 3, width: 1920, height: 1080 },
];
const KINDS = {
  stall2: { label: 'stall 2 s', command: 'stall 2', lasts: 2000 },
  stall5: { label: 'stall 5 s', command: 'stall 5', lasts: 5000 },
  reset: { label: `reset after ${RESET_AFTER} bytes`, command: `reset ${RESET_AFTER}`, lasts: 0, cuts: true },
  vanish: { label: 'vanish', command: 'vanish', lasts: 0, cuts: true },
  feedburst: { label: 'feed: 3 s of lost datagrams', command: 'burst 3000', lasts: 3000, feed: true },
};
const faultKinds = opt.faults.split(',').filter(Boolean).map((k) => {
  if (!KINDS[k]) throw new Error(`--faults: no fault '${k}' (${Object.keys(KINDS).join(', ')})`);
  return k;
});
if (opt.feed && !faultKinds.includes('feedburst')) faultKinds.push('feedburst');

const log = (s) => process.stderr.write(`[${clock(Date.now())}] ${s}\n`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (kib) => (kib / 1024).toFixed(1);
const secs = (ms) => (ms / 1000).toFixed(1);
let started = Date.now();
function clock(t) {
  const s = Math.max(0, Math.round((t - started) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
// Every wait in the run is bounded: a page that hangs fails its step.
function bounded(promise, ms, what) {
  let timer;
  return Promise.race([promise, new Promise((_, rej) => { timer = setTimeout(() => rej(new Error(`${what}: no answer in ${ms} ms`)), ms); })])
    .finally(() => clearTimeout(timer));
}

// ---------------------------------------------------------------- /proc
function readProc(pid, file) {
  try { return readFileSync(`/proc/${pid}/${file}`, 'utf8'); } catch { return ''; }
}
function kib(pid, key) {
  const m = new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(readProc(pid, key === 'Pss' ? 'smaps_rollup' : 'status'));
  return m ? Number(m[1]) : 0;
}
const rss = (pids) => pids.reduce((s, p) => s + kib(p, 'VmRSS'), 0);
const pss = (pids) => pids.reduce((s, p) => s + (kib(p, 'Pss') || kib(p, 'VmRSS')), 0);
// Chromium rewrites its arguments as one string: a word is looked for in the whole.
const cmdline = (pid) => readProc(pid, 'cmdline').split('\0').join(' ');
const hasWord = (pid, word) => ` ${cmdline(pid)} `.includes(` ${word} `);
function childrenOf(pid) {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const stat = readProc(d, 'stat');
    if (stat && Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) out.push(Number(d));
  }
  return out;
}
// Chromium as Playwright started it: its processes, and which are renderers.
function chromiumProcesses() {
  const roots = childrenOf(process.pid).filter((p) => /^\S*chrom/i.test(cmdline(p)));
  return roots.flatMap((r) => tree(r));
}
const renderers = () => chromiumProcesses().filter((p) => hasWord(p, '--type=renderer') && !hasWord(p, '--top-chrome-webui'));
const ticks = (pid) => {
  const stat = readProc(pid, 'stat');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(f[11]) + Number(f[12]);  // utime, stime
};
// The renderer a page just opened works in. Chromium keeps a spare renderer
// that a new page takes, so a new process is not the page's: the page's is
// the one not yet claimed that worked hardest while it opened.
const claimed = new Set();
async function rendererWhile(opening) {
  const before = new Map(renderers().map((p) => [p, ticks(p)]));
  await opening();
  await sleep(1500);
  let best = null, most = -1;
  for (const p of renderers()) {
    if (claimed.has(p)) continue;
    const used = ticks(p) - (before.get(p) ?? 0);
    if (used > most) [best, most] = [p, used];
  }
  if (best !== null) claimed.add(best);
  return new Set(best === null ? [] : [best]);
}

// ---------------------------------------------------------------- in the pages
// Watches a display page as it runs: every frame shown, NO LINK and NO DATA
// coming and going, its sockets opening and closing, and trouble it says.
// Node drains what gathered once a second; each list is bounded.
const displayProbe = () => {
  const log = { frames: [], marks: [], sockets: [], troubles: [] };
  const keep = (list, item) => { list.push(item); if (list.length > 5000) list.splice(0, list.length - 5000); };
  window.__soak = { drain() { const out = {}; for (const k of Object.keys(log)) out[k] = log[k].splice(0); return out; } };
  document.addEventListener('display:frame', () => keep(log.frames, Date.now()));
  const Real = window.WebSocket;
  window.WebSocket = class extends Real {
    constructor(...args) {
      super(...args);
      keep(log.sockets, { t: Date.now(), what: 'new' });
      this.addEventListener('open', () => keep(log.sockets, { t: Date.now(), what: 'open' }));
      this.addEventListener('close', (e) => keep(log.sockets, { t: Date.now(), what: 'close', code: e.code }));
    }
  };
  const watch = () => {
    for (const id of ['no-link', 'no-data', 'trouble']) {
      const el = document.querySelector(`[data-testid="${id}"]`);
      if (!el) continue;
      let shown = !el.hidden;
      keep(log.marks, { t: Date.now(), id, shown });
      new MutationObserver(() => {
        if (!el.hidden === shown && id !== 'trouble') return;
        shown = !el.hidden;
        if (id === 'trouble') { if (shown) keep(log.troubles, { t: Date.now(), text: el.textContent }); return; }
        keep(log.marks, { t: Date.now(), id, shown });
      }).observe(el, { attributes: true, attributeFilter: ['hidden'], childList: true, characterData: true, subtree: true });
    }
  };
  document.addEventListener('DOMContentLoaded', watch);
};

// The bench page's states as they come: the cycle count against the clock.
const benchProbe = () => {
  const states = [];
  window.__soak = { drain: () => states.splice(0) };
  document.addEventListener('bench:state', (e) => {
    const s = e.detail.state;
    if (typeof s.cycle === 'number') {
      states.push({ t: Date.now(), cycle: s.cycle, running: s.running, rate: s.rate, feed: s.feed ? s.feed.connected : null });
      if (states.length > 5000) states.splice(0, states.length - 5000);
    }
  });
};

// ---------------------------------------------------------------- the feed
// A FlightGear data set of the shipped protocol as FlightGear sends it (the
// protocol's factors applied): the take-off roll's figures, the speeds
// sweeping over 12 s so that the airspeed gauges move.
function feedLine(t) {
  const f = (t % 12000) / 12000;
  const kt = 95 + 90 * f;
  const v = {
    indicated_airspeed: kt.toFixed(2), mach: (kt / 661.5 * 20480).toFixed(1), ground_speed: (kt * 0.514444444).toFixed(3),
    left_n1: '100.20', right_n1: '100.40', left_n2: '98.10', right_n2: '98.30', left_throttle: '16384.0', right_throttle: '16384.0',
    left_itt: '1436.00', right_itt: '1445.00', left_egt: '1274.00', right_egt: '1283.00', left_oil_temperature: '172.40', right_oil_temperature: '176.00',
    left_oil_pressure: '10368.0', right_oil_pressure: '10656.0', left_fuel_flow: '574.63', right_fuel_flow: '582.09', total_fuel: '7150.0',
    left_tank: '440.00', right_tank: '440.00', centre_tank: '187.00', flap_lever: f < 0.8 ? '4096.0' : '0.0', flap_angle: f < 0.9 ? '0.2500' : '0.0000',
    spoiler_lever: '0.0', left_spoiler: '0.0000', right_spoiler: '0.0000', elevator_trim: '0.2700', aileron_trim: '0.0000', rudder_trim: '0.0000',
    nose_gear: f < 0.7 ? '16384.0' : '0.0', left_gear: f < 0.8 ? '16384.0' : '0.0', right_gear: f < 0.8 ? '16384.0' : '0.0',
    battery_volts: '28.00', battery_amps: '3.60',
  };
  const names = [...readFeedProtocol()];
  return names.map((n) => v[n] ?? '0').join(',') + '\n';
}
let protocolNames;
function readFeedProtocol() {
  protocolNames ??= [...readFileSync(join(root, 'feeds/flightgear/zazader.xml'), 'utf8').matchAll(/<name>([a-z_0-9]+)<\/name>/g)].map((m) => m[1]);
  return protocolNames;
}

// ---------------------------------------------------------------- the run
const { modules } = paths();
const failures = [];
const errors = [];        // {t, where, text}
const atStart = [];       // what serve said while starting (the example panel's placeholder, say)
const faults = [];        // {kind, label, t, end, proxies, per: [{...}]}
const rateWindows = [];   // {t, hz}
let server, chrome, feedProxy, feedSocket, feedTimer;
const proxies = [];
const displays = [];      // {spec, page, proxy, renderer: Set, frames, reconnects, opened, marks, last...}
let bench, benchRenderers = new Set();
let stopping = false, cleanedUp = false;

async function cleanup() {
  if (cleanedUp) return;
  cleanedUp = true;
  clearInterval(feedTimer);
  try { feedSocket?.close(); } catch { /* closed */ }
  await bounded(chrome?.close() ?? Promise.resolve(), 15000, 'closing Chromium').catch((e) => {
    log(`${e.message}: killing its processes`);
    for (const p of chromiumProcesses()) try { process.kill(p, 'SIGKILL'); } catch { /* gone */ }
  });
  await Promise.all([...proxies, feedProxy].filter(Boolean).map((p) => p.stop().catch(() => {})));
  await server?.stop();
}
// Playwright closes Chromium and ends the process on SIGINT or SIGTERM: the
// table so far is printed first, and serve and the proxies go with it.
let reported = false;
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    if (stopping) return;
    log(`${sig}: stopping`);
    stopping = true;
    if (server && displays.length && !reported) {
      reported = true;
      try { report(true); } catch { /* what there is was said */ }
    }
  });
}
process.on('exit', () => {
  for (const p of [...proxies, feedProxy]) p?.child.kill('SIGTERM');
  if (server && server.child.exitCode === null) server.child.kill('SIGTERM');
});

// Serve's proxied pages come with the proxy's address in their Host. On
// loopback serve answers only a loopback address on its own port: each
// proxy listens at an address of its own (127.0.0.2, .3...) on serve's
// port, and connects from that address, as four display computers would.
async function proxyFor(n, servePort) {
  const address = `127.0.0.${2 + n}`;
  return startProxy({ target: `127.0.0.1:${servePort}`, port: servePort, listen: address, from: address });
}

async function openDisplay(d) {
  const page = await chrome.context.newPage();
  await page.setViewportSize({ width: d.spec.width, height: d.spec.height });
  await page.addInitScript(displayProbe);
  page.on('console', (m) => { if (m.type() === 'error') errors.push({ t: Date.now(), where: d.name, text: m.text() }); });
  page.on('pageerror', (e) => errors.push({ t: Date.now(), where: d.name, text: `uncaught: ${e.message}` }));
  page.on('crash', () => errors.push({ t: Date.now(), where: d.name, text: 'the page crashed' }));
  d.renderer = await rendererWhile(async () => {
    await bounded(page.goto(d.url), 30000, `opening ${d.name}`);
    await until(() => page.evaluate(() => window.displayShown().frames > 0), { timeout: 60000, what: `${d.name} to show a frame` });
  });
  d.page = page;
}

// What a display's page gathered since the last time.
async function drainDisplay(d) {
  const got = await bounded(d.page.evaluate(() => ({ ...window.__soak.drain(), shown: window.displayShown() })), 5000, `${d.name}'s probe`);
  d.frames = got.shown.frames + d.framesBeforeReload;
  d.frameTimes.push(...got.frames);
  if (d.frameTimes.length > 20000) d.frameTimes.splice(0, d.frameTimes.length - 20000);
  d.marks.push(...got.marks);
  for (const s of got.sockets) {
    d.sockets.push(s);
    if (s.what === 'new') d.opened += 1;
  }
  for (const tr of got.troubles) errors.push({ t: tr.t, where: d.name, text: `says: ${tr.text}` });
  // Only what a fault still being followed may need is kept; older marks
  // fold into where each stood.
  const keepFrom = Math.min(Date.now() - 60000, ...faults.filter((f) => !f.settled).map((f) => f.t));
  for (const m of d.marks) if (m.t < keepFrom) d.baseline[m.id] = m.shown;
  d.marks = d.marks.filter((m) => m.t >= keepFrom);
  d.sockets = d.sockets.filter((s) => s.t >= keepFrom);
  d.frameTimes = d.frameTimes.filter((t) => t >= keepFrom);
}
// Whether a mark was up at time t.
function markShownAt(d, id, t) {
  let shown = !!d.baseline[id];
  for (const m of d.marks) if (m.id === id && m.t <= t) shown = m.shown;
  return shown;
}

// A fault's course on one display: NO LINK (or NO DATA) coming and going,
// the socket closing, and the first frame once it is over.
function follow(fault, d, i, now) {
  const p = fault.per[i];
  if (p.back !== undefined || p.lost) return;
  const mark = fault.feed ? 'no-data' : 'no-link';
  const shownAt = d.marks.find((m) => m.id === mark && m.shown && m.t >= fault.t);
  if (shownAt) p.markAt ??= shownAt.t - fault.t;
  const hiddenAt = shownAt && d.marks.find((m) => m.id === mark && !m.shown && m.t >= shownAt.t);
  if (hiddenAt) p.markFor ??= hiddenAt.t - shownAt.t;
  const closed = d.sockets.find((s) => s.what === 'close' && s.t >= fault.t);
  if (closed) p.closedAt ??= closed.t - fault.t;
  // The page may open its next socket before the old one says it closed
  // (a link gone silent never finishes its closing handshake).
  const opened = d.sockets.find((s) => s.what === 'open' && s.t >= fault.t);
  if (opened) p.openedAt ??= opened.t - fault.t;
  if (fault.feed) {
    // Back when NO DATA has come and gone (or never came: the feed outlasted the burst).
    if (hiddenAt) p.back = hiddenAt.t - fault.t;
    else if (!shownAt && now > fault.end + 5000) p.back = 0;
  } else {
    // The first frame once the fault is over, NO LINK down; where the fault
    // cuts the link, one that came on the socket opened after it.
    if (fault.cuts && !opened) {
      if (now > fault.t + BACK_WITHIN) p.lost = true;
      return;
    }
    const from = fault.cuts ? Math.max(fault.end, opened.t) : fault.end;
    const frame = d.frameTimes.find((t) => t >= from && !markShownAt(d, 'no-link', t + 50));
    if (frame !== undefined) p.back = frame - fault.t;
  }
  if (p.back === undefined && now > fault.end + BACK_WITHIN) p.lost = true;
}

async function injectFault(kind) {
  const k = KINDS[kind];
  const fault = { kind, label: k.label, feed: !!k.feed, cuts: !!k.cuts, t: Date.now(), per: displays.map(() => ({})) };
  fault.end = fault.t + k.lasts;
  faults.push(fault);
  log(`fault: ${k.label}`);
  const targets = k.feed ? [feedProxy] : proxies;
  await Promise.all(targets.map((p) => p.command(k.command)));
  if (kind === 'reset') {
    // A display sending nothing of late gets its reset once it has waited enough.
    setTimeout(() => {
      if (stopping) return;
      displays.forEach((d, i) => {
        const p = fault.per[i];
        if (p.closedAt === undefined && p.openedAt === undefined) d.proxy.command('reset').catch(() => {});
      });
    }, 5000);
  }
}

// A display that did not come back is looked at again afresh, so that the
// run goes on measuring it.
async function reopen(d) {
  log(`${d.name} did not come back: reloading it`);
  d.framesBeforeReload = d.frames;
  for (const p of d.renderer) claimed.delete(p);
  d.renderer = await rendererWhile(async () => {
    await bounded(d.page.reload(), 30000, `reloading ${d.name}`);
    await until(() => d.page.evaluate(() => window.displayShown().frames > 0), { timeout: 60000, what: `${d.name} to show a frame after reloading` });
  });
}

function rateFromStates(states) {
  for (const s of states) {
    if (!bench.anchor) bench.anchor = s;
    else if (s.t - bench.anchor.t >= RATE_WINDOW) {
      const hz = (s.cycle - bench.anchor.cycle) / ((s.t - bench.anchor.t) / 1000);
      rateWindows.push({ t: s.t, hz, running: s.running && bench.anchor.running });
      bench.anchor = s;
    }
    bench.lastState = s;
  }
}

const memory = () => {
  const servePids = tree(server.pid);
  const all = chromiumProcesses();
  return {
    serve: kib(server.pid, 'VmRSS'),
    gauges: rss(servePids.filter((p) => p !== server.pid)),
    chromium: pss(all),
    bench: pss([...benchRenderers]),
    displays: displays.map((d) => pss([...d.renderer])),
  };
};
let firstMemory, tenMinutes, lastReport = { t: 0, frames: [] };
// Memory taken every MEMORY_EVERY: a row gives the median of the last
// minute's, since one sample may fall on a large picture being encoded
// (a 4K display's whole frame) and say nothing of growth.
const MEMORY_EVERY = 10000;
const memorySamples = [];  // {t, mem}
let nextMemory = 0;
function sampleMemory(now) {
  if (now < nextMemory) return;
  nextMemory = now + MEMORY_EVERY;
  memorySamples.push({ t: now, mem: memory() });
  if (memorySamples.length > 720) memorySamples.splice(0, memorySamples.length - 720);
}
// Each figure's median over the samples of the minute before `t`.
function memoryAround(t) {
  const near = memorySamples.filter((x) => x.t > t - 60000 && x.t <= t).map((x) => x.mem);
  if (!near.length) return memory();
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
  return {
    serve: med(near.map((m) => m.serve)),
    gauges: med(near.map((m) => m.gauges)),
    chromium: med(near.map((m) => m.chromium)),
    bench: med(near.map((m) => m.bench)),
    displays: near[0].displays.map((_, i) => med(near.map((m) => m.displays[i]))),
  };
}

// Whether an error came while a fault was having its way: from its start
// until FAULT_GRACE after every display was back (or given up on).
const faultCaused = (t) => faults.some((f) => t >= f.t && t <= (f.settledAt ?? Infinity) + FAULT_GRACE);

function report(final) {
  const now = Date.now();
  sampleMemory(now);
  const mem = memoryAround(now);
  firstMemory ??= mem;
  // Growth is counted from the first 10 minutes' end, once the pages and
  // views have all been made.
  if (!tenMinutes && now - started >= 600000) tenMinutes = mem;
  const since = Math.max(1, now - lastReport.t);
  const rows = [['', 'memory now (median of a minute)', 'at start', 'since 10 min', 'frames', 'frames/s since last', 'reconnects']];
  const growth = (k) => {
    const get = (m) => (k === 'serve' || k === 'gauges' || k === 'chromium' || k === 'bench' ? m[k] : m.displays[k]);
    return tenMinutes ? `${(((get(mem) - get(tenMinutes)) / get(tenMinutes)) * 100).toFixed(1)} %` : '';
  };
  const m = (k) => `${mib(k)} MiB`;
  rows.push(['serve (RSS)', m(mem.serve), m(firstMemory.serve), growth('serve'), '', '', '']);
  rows.push(['its gauge processes (RSS)', m(mem.gauges), m(firstMemory.gauges), growth('gauges'), '', '', '']);
  rows.push(['Chromium, all processes (PSS)', m(mem.chromium), m(firstMemory.chromium), growth('chromium'), '', '', '']);
  rows.push(['bench page renderer (PSS)', m(mem.bench), m(firstMemory.bench), growth('bench'), '', '', '']);
  displays.forEach((d, i) => {
    const fps = ((d.frames - (lastReport.frames[i] ?? 0)) / (since / 1000)).toFixed(1);
    rows.push([`${d.name} renderer (PSS)`, m(mem.displays[i]), m(firstMemory.displays[i]), growth(i), d.frames, fps,
      Math.max(0, d.opened - 1)]);
  });
  lastReport = { t: now, frames: displays.map((d) => d.frames) };

  const running = rateWindows.filter((w) => w.running);
  const hz = running.map((w) => w.hz);
  let run = 0, worst = 0;
  for (const w of running) { run = w.hz < RATE_FLOOR ? run + 1 : 0; worst = Math.max(worst, run); }
  const rate = hz.length
    ? `last ${hz.at(-1).toFixed(2)}, lowest ${Math.min(...hz).toFixed(2)}, mean ${(hz.reduce((a, b) => a + b, 0) / hz.length).toFixed(2)} a second over ${hz.length} windows of ${RATE_WINDOW / 1000} s; under ${RATE_FLOOR}: ${running.filter((w) => w.hz < RATE_FLOOR).length} (at most ${worst} in a row)`
    : 'no 10-second window yet';

  // Each kind of fault in all: how long the displays took to be back (a frame;
  // for the feed, its data).
  // The reconnect: from when the link could carry again (the stall over)
  // or its loss was seen (NO LINK up), whichever is later, to the picture back.
  const kindRows = [['fault', 'times', 'back after: median', 'longest', 'reconnect: median', 'longest', 'not back']];
  const middle = (xs) => (xs.length ? `${secs(xs[Math.floor((xs.length - 1) / 2)])} s` : '');
  const most = (xs) => (xs.length ? `${secs(xs.at(-1))} s` : '');
  for (const kind of new Set(faults.map((f) => f.kind))) {
    const of = faults.filter((f) => f.kind === kind && f.settled);
    const backs = of.flatMap((f) => f.per.filter((p) => p.back !== undefined).map((p) => p.back)).sort((a, b) => a - b);
    const reconnects = of.flatMap((f) => f.per.filter((p) => p.back !== undefined && p.markAt !== undefined)
      .map((p) => p.back - Math.max(f.end - f.t, p.markAt))).sort((a, b) => a - b);
    kindRows.push([KINDS[kind].label, of.length, middle(backs), most(backs), middle(reconnects), most(reconnects),
      of.reduce((n, f) => n + f.per.filter((p) => p.lost).length, 0)]);
  }
  const faultRows = [['at', 'fault', ...displays.map((d) => d.name)]];
  const shownFaults = final ? faults : faults.slice(-12);
  if (shownFaults.length < faults.length) faultRows.push(['…', `${faults.length - shownFaults.length} earlier`, ...displays.map(() => '')]);
  for (const f of shownFaults) {
    faultRows.push([clock(f.t), f.label, ...f.per.map((p) => {
      const mark = f.feed ? 'NO DATA' : 'NO LINK';
      const parts = [];
      if (p.markAt !== undefined) parts.push(`${mark} +${secs(p.markAt)}` + (p.markFor !== undefined ? ` for ${secs(p.markFor)}` : ''));
      if (!f.feed && p.openedAt !== undefined) parts.push(`new socket +${secs(p.openedAt)}`);
      if (p.back !== undefined) parts.push(f.feed ? (p.markAt === undefined ? 'no NO DATA' : 'data back') : `frame +${secs(p.back)}`);
      else if (p.lost) parts.push(`not back in ${BACK_WITHIN / 1000} s`);
      else parts.push('…');
      return parts.join(', ');
    })]);
  }
  const explained = errors.filter((e) => faultCaused(e.t)), other = errors.filter((e) => !faultCaused(e.t));
  const out = [
    `== cockpit soak, ${final ? 'end' : 'so far'}: ${clock(now)} of ${minutes} min; serve ${server.url}, displays through fault proxies ==`,
    table(rows),
    '',
    `bench update cycles: ${rate}`,
    '',
    ...(faults.length ? [table(kindRows), '', table(faultRows)] : ['no fault yet']),
    '(+s: seconds from the fault; new socket: the display\'s next one open; frame: the first frame shown once it was over, NO LINK down)',
    '',
    ...(atStart.length ? ['serve said as it started (not counted):', ...atStart.map((l) => `  ${l.slice(0, 300)}`), ''] : []),
    `errors: ${errors.length} (${explained.length} while a fault had its way, ${other.length} otherwise)`,
    ...other.slice(0, 10).map((e) => `  ${clock(e.t)} ${e.where}: ${e.text.slice(0, 300)}`),
    ...explained.slice(0, final ? 10 : 3).map((e) => `  (fault) ${clock(e.t)} ${e.where}: ${e.text.slice(0, 200)}`),
  ];
  process.stdout.write(out.join('\n') + '\n\n');
  return { other, worst };
}

// In a sanitized build the sanitizer's quarantine of freed memory would
// hide serve's own figure (and its gauges'): a small one.
if (!/quarantine_size_mb/.test(process.env.ASAN_OPTIONS ?? ''))
  process.env.ASAN_OPTIONS = [process.env.ASAN_OPTIONS, 'quarantine_size_mb=4'].filter(Boolean).join(':');

let exitCode = 0;
try {
  // Serve, with the feed listening where a proxy passes datagrams on.
  const feedPort = opt.feed ? await freePort() : null;
  const feedArgs = opt.feed ? ['--feed', `udp:127.0.0.1:${feedPort}`] : [];
  server = await serve([join(root, 'examples/panel')], { args: ['--gauges', modules, '--token', TOKEN, ...feedArgs], timeout: 60000 });
  const servePort = Number(new URL(server.url).port);
  let serveErrFrom = 0;
  const serveErrors = () => {
    const { err } = server.output();
    const lines = err.slice(serveErrFrom).split('\n');
    const done = err.lastIndexOf('\n') + 1;
    if (done > serveErrFrom) {
      for (const l of lines.slice(0, -1)) if (l.trim()) errors.push({ t: Date.now(), where: 'serve', text: l });
      serveErrFrom = done;
    }
  };
  log(`serve at ${server.url} (pid ${server.pid})`);
  serveErrors();
  atStart.push(...errors.splice(0).map((e) => e.text));

  // A proxy on another port than serve's: said once, for whoever may
  // change what serve answers.
  {
    const probe = await startProxy({ target: `127.0.0.1:${servePort}` });
    const res = await bounded(fetch(`http://127.0.0.1:${probe.port}/display/0`), 10000, 'a page through a proxy on its own port');
    log(`a display through a proxy on a port of its own: HTTP ${res.status}${res.status === 403 ? ` (${(await res.text()).trim()}); the proxies listen on serve's port at addresses of their own` : ''}`);
    await probe.stop();
  }
  for (let n = 0; n < DISPLAYS.length; n++) proxies.push(await proxyFor(n, servePort));

  if (opt.feed) {
    feedProxy = await startProxy({ mode: 'udp', target: `127.0.0.1:${feedPort}`, seed: 1 });
    feedSocket = createSocket('udp4');
    feedTimer = setInterval(() => feedSocket.send(feedLine(Date.now()), feedProxy.port, '127.0.0.1'), 50);
    log(`feed: FlightGear data sets at 20 a second through udp proxy ${feedProxy.address}`);
  }

  chrome = await browser({ viewport: { width: 1920, height: 1080 } });
  // The bench page, which may drive; the take-off roll played in a loop.
  {
    benchRenderers = await rendererWhile(async () => {
      bench = { page: await open(chrome.context, `${server.url}?token=${TOKEN}`, 3) };
      await bench.page.addInitScript(benchProbe);
      await bounded(bench.page.reload(), 30000, 'reloading the bench page with its probe');
      await until(() => bench.page.evaluate(() => document.querySelector('[data-testid=connection]').dataset.state === 'open'),
        { timeout: 15000, what: 'the bench page to connect' });
    });
    bench.page.on('console', (m) => { if (m.type() === 'error') errors.push({ t: Date.now(), where: 'bench page', text: m.text() }); });
    bench.page.on('pageerror', (e) => errors.push({ t: Date.now(), where: 'bench page', text: `uncaught: ${e.message}` }));
    const scenario = await bounded(bench.page.evaluate(async (token) => {
      const ws = new WebSocket(`ws://${location.host}/ws?token=${token}`);
      await new Promise((res, rej) => { ws.onopen = res; ws.onerror = () => rej(new Error('the socket did not open')); });
      const state = (want) => new Promise((res, rej) => {
        ws.onmessage = (e) => {
          if (typeof e.data !== 'string') return;
          const m = JSON.parse(e.data);
          if (m.type === 'error') rej(new Error(m.message));
          else if (m.type === 'state' && want(m)) res(m);
        };
      });
      ws.send(JSON.stringify({ type: 'scenario', name: 'takeoff-roll' }));
      await state((m) => m.scenario?.name === 'takeoff-roll');
      ws.send(JSON.stringify({ type: 'loop', on: true }));
      ws.send(JSON.stringify({ type: 'play' }));
      const m = await state((m) => m.scenario?.playing && m.scenario?.loop);
      ws.close();
      return m.scenario;
    }, TOKEN), 15000, 'loading and playing the take-off roll');
    log(`bench: ${scenario.name} playing, looping (${scenario.duration} s)`);
  }

  for (const [n, spec] of DISPLAYS.entries()) {
    const d = {
      spec, proxy: proxies[n], name: `display ${n} (window ${spec.window}, ${spec.width}×${spec.height})`,
      url: `http://${proxies[n].address}/display/${spec.window}`,
      frames: 0, framesBeforeReload: 0, frameTimes: [], marks: [], baseline: {}, sockets: [], opened: 0,
    };
    await openDisplay(d);
    displays.push(d);
    log(`${d.name} shows frames, through ${d.proxy.address}`);
  }

  // The run: the rate counted from here, once every display is up.
  started = Date.now();
  await bench.page.evaluate(() => window.__soak.drain());
  for (const d of displays) await drainDisplay(d);
  lastReport = { t: started, frames: displays.map((d) => d.frames) };
  firstMemory = memory();
  sampleMemory(started);
  const end = started + minutes * 60000;
  let nextFault = started + faultEvery / 2, nextReport = started + reportEvery, faultIndex = 0;
  while (!stopping && Date.now() < end) {
    await sleep(SAMPLE_EVERY);
    const now = Date.now();
    sampleMemory(now);
    if (server.child.exitCode !== null || server.child.signalCode !== null) {
      failures.push(`serve ended (${server.child.exitCode ?? server.child.signalCode})`);
      serveErrors();
      break;
    }
    serveErrors();
    rateFromStates(await bounded(bench.page.evaluate(() => window.__soak.drain()), 5000, 'the bench page\'s probe').catch((e) => {
      errors.push({ t: now, where: 'bench page', text: e.message });
      return [];
    }));
    for (const d of displays) {
      await drainDisplay(d).catch((e) => errors.push({ t: now, where: d.name, text: e.message }));
    }
    for (const f of faults.filter((f) => !f.settled)) {
      displays.forEach((d, i) => follow(f, d, i, now));
      if (f.per.every((p) => p.back !== undefined || p.lost)) {
        f.settled = true;
        f.settledAt = now;
        f.per.forEach((p, i) => {
          if (!p.lost) return;
          failures.push(`${displays[i].name} not back within ${BACK_WITHIN / 1000} s of ${f.label} at ${clock(f.t)}`);
        });
        for (const [i, p] of f.per.entries()) if (p.lost) await reopen(displays[i]).catch((e) => failures.push(e.message));
      }
    }
    // One fault at a time, none in the last 20 s.
    if (now >= nextFault && faults.every((f) => f.settled) && now < end - 20000 && faultKinds.length) {
      await injectFault(faultKinds[faultIndex++ % faultKinds.length]);
      nextFault = now + faultEvery;
    }
    if (now >= nextReport) {
      report(false);
      nextReport = now + reportEvery;
    }
  }
  // Faults still under way are followed to their end, within bounds.
  const settleBy = Date.now() + BACK_WITHIN + 5000;
  while (!stopping && faults.some((f) => !f.settled) && Date.now() < settleBy) {
    await sleep(SAMPLE_EVERY);
    for (const d of displays) await drainDisplay(d).catch(() => {});
    for (const f of faults.filter((f) => !f.settled)) {
      displays.forEach((d, i) => follow(f, d, i, Date.now()));
      if (f.per.every((p) => p.back !== undefined || p.lost)) Object.assign(f, { settled: true, settledAt: Date.now() });
    }
  }
  serveErrors();
  reported = true;
  const { other, worst } = report(true);
  if (other.length) failures.push(`${other.length} error(s) no fault explains`);
  if (worst >= RATE_LOWS_FAIL) failures.push(`the bench's cycle rate under ${RATE_FLOOR} a second for ${worst} windows in a row`);
} catch (e) {
  failures.push(`the soak could not go on: ${e.message}`);
  if (server && !reported) {
    reported = true;
    try { report(true); } catch { /* what there is was said */ }
  }
} finally {
  await cleanup();
}
if (failures.length) {
  process.stdout.write(`FAILED:\n${failures.map((f) => `  ${f}`).join('\n')}\n`);
  exitCode = 1;
} else {
  process.stdout.write('passed\n');
}
process.exit(exitCode);
