// What the browser tests and the browser benchmark share: a panel-host
// serve of their own, Debian's Chromium, and ways to read the page.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, existsSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// The binary and the module folder: from the environment, else the native build.
export function paths() {
  const host = resolve(root, process.env.PANEL_HOST || 'build/native/bin/panel-host');
  const modules = resolve(root, process.env.MODULES || join(dirname(dirname(host)), 'modules'));
  const testModules = resolve(root, process.env.TEST_MODULES || join(dirname(modules), 'test-modules'));
  for (const [what, p] of [['panel-host', host], ['module folder', modules]])
    if (!existsSync(p)) throw new Error(`${what} not found: ${p} (set PANEL_HOST and MODULES)`);
  return {
    host,
    modules,
    gauges: ['Zazader_EICAS', 'Zazader_Airspeed', 'Zazader_BckupAirspeed'].map((g) => join(modules, `${g}.so`)),
    crash: join(testModules, 'Crash_Test.so'),
    scenario: (name) => join(root, 'scenarios', `${name}.toml`),
  };
}

// Polls until fn returns something truthy; fails with what it last saw.
export async function until(fn, { timeout = 5000, every = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}; last saw: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

export function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

// Starts `panel-host serve` on a free port (on loopback unless `bind`
// says otherwise); resolves once it prints its address.
export async function serve(modules, { scenario, port, bind = '127.0.0.1', args = [], timeout = 30000 } = {}) {
  const { host } = paths();
  port ??= await freePort();
  const argv = ['serve', ...modules, ...(scenario ? ['--scenario', scenario] : []), '--port', String(port), '--bind', bind, ...args];
  // In a sanitized build the sanitizer would turn a gauge's fault into an
  // exit of its own; let the fault be one.
  const asan = [process.env.ASAN_OPTIONS, 'handle_segv=0'].filter(Boolean).join(':');
  const child = spawn(host, argv, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ASAN_OPTIONS: asan } });
  let out = '', err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  const url = await Promise.race([
    until(() => (out.match(/http:\/\/[^\s/]+\//) || [])[0], { timeout, what: 'panel-host serve to print its address' }),
    exited.then(({ code, signal }) => { throw new Error(`panel-host serve exited (${code ?? signal}) before listening:\n${err}`); }),
  ]);
  return {
    url, port, pid: child.pid, child, exited,
    output: () => ({ out, err }),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const t = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(t);
      }
    },
  };
}

// A copy of the example panel in a folder of its own (saving a layout
// writes into it); remove() takes it away.
export function examplePanel(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const dir = join(work, 'panel');
  cpSync(join(root, 'examples/panel'), dir, { recursive: true });
  return { dir, remove: () => rmSync(work, { recursive: true, force: true }) };
}

// Debian's Chromium, headless, in a profile of its own.
export async function browser({ viewport = { width: 1600, height: 900 }, deviceScaleFactor = 1 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport,
    deviceScaleFactor,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run', '--disable-sync'],
  });
  const problems = [];
  context.on('page', (p) => p.on('pageerror', (e) => problems.push(e.message)));
  return {
    context,
    problems,  // uncaught errors in any page
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const byTestId = (id) => `[data-testid="${id}"]`;
export const gaugeSel = (name) => byTestId(`gauge-${name}`);
export const varSel = (token) => byTestId(`var-${token}`);

// Opens the page and waits until every gauge has drawn a frame.
export async function open(context, url, gauges = 3) {
  const page = await context.newPage();
  // The profile is shared by a run's tests: start each without the zoom
  // and folded sections an earlier one left.
  await page.goto(new URL('/no-such-page', url).href);
  await page.evaluate(() => localStorage.clear());
  await page.goto(url);
  await until(() => page.evaluate((n) => {
    const canvases = [...document.querySelectorAll('[data-testid=gauge-canvas]')];
    return document.querySelector('[data-testid=connection]').dataset.state === 'open' &&
      canvases.length === n && canvases.every((c) => Number(c.dataset.frames) > 0);
  }, gauges), { timeout: 15000, what: `the page to show ${gauges} gauges` });
  return page;
}

// A gauge's canvas as the page shows it: {width, height, data (RGBA Buffer)}.
export async function pixels(page, gauge) {
  const r = await page.evaluate((sel) => {
    const c = document.querySelector(sel + ' [data-testid=gauge-canvas]');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(s) };
  }, gaugeSel(gauge));
  return { width: r.width, height: r.height, data: Buffer.from(r.data, 'base64') };
}

// The share of pixels that are nearly black.
export function darkShare(p) {
  let dark = 0;
  for (let i = 0; i < p.data.length; i += 4) if (Math.max(p.data[i], p.data[i + 1], p.data[i + 2]) < 24) dark++;
  return dark / (p.width * p.height);
}

// Pixels that differ between two pictures of one gauge, as [x, y].
export function changed(a, b) {
  const out = [];
  for (let i = 0; i < a.data.length; i += 4)
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) out.push([(i / 4) % a.width, Math.floor(i / 4 / a.width)]);
  return out;
}

export const attr = (page, sel, name) => page.getAttribute(sel, name);
export const text = async (page, sel) => ((await page.textContent(sel)) || '').trim();

// Sets a variable through its number entry, as a person types it.
export async function enter(page, token, value) {
  const entry = `${varSel(token)} ${byTestId('var-entry')}`;
  await page.fill(entry, String(value));
  await page.press(entry, 'Enter');
}

// The processes of a tree: pid and every descendant.
export function tree(pid) {
  const parents = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parents.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [p, pp] of parents) if (pp === out[i]) out.push(p);
  return out;
}
