// The live bench end to end: panel-host serve, its page in Chromium, and
// what a person sees there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  paths, serve, browser, open, until, pixels, darkShare, changed, enter, text, attr, byTestId, gaugeSel, varSel, root,
} from './lib.mjs';

const AIRSPEED = 0x3D;
const POWER = 0x301;
const CRASH_MODE = 0x0C0A;
const EICAS = 'Zazader_EICAS', TAPE = 'Zazader_Airspeed', STANDBY = 'Zazader_BckupAirspeed';

const p = paths();
let chrome;
before(async () => { chrome = await browser(); });
after(async () => {
  await chrome.close();
  assert.deepEqual(chrome.problems, [], 'the page threw');
});

// One server for one test, stopped whatever happens.
async function withBench(modules, options, fn) {
  const server = await serve(modules, options);
  try {
    return await fn(server);
  } catch (e) {
    const { err } = server.output();
    if (err) e.message += `\n--- panel-host said:\n${err.slice(-2000)}`;
    throw e;
  } finally {
    await server.stop();
  }
}

const rowValue = (page, token) => attr(page, varSel(token), 'data-value');
const rowHeld = (page, token) => attr(page, varSel(token), 'data-held');
const frames = async (page, gauge) => Number(await attr(page, `${gaugeSel(gauge)} ${byTestId('gauge-canvas')}`, 'data-frames'));
const status = (page, gauge) => text(page, `${gaugeSel(gauge)} ${byTestId('gauge-status')}`);
const errorMessages = (page) => page.$$eval(`${byTestId('messages')} li`, (l) => l.map((li) => li.textContent));

// Points at gauge pixels one by one (through the zoom) until the inspector
// shows what `wanted` accepts; the facts it showed, or null.
async function pointUntil(page, gauge, candidates, wanted) {
  const canvas = page.locator(`${gaugeSel(gauge)} ${byTestId('gauge-canvas')}`);
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  const { width } = await canvas.evaluate((c) => ({ width: c.width }));
  const zoom = box.width / width;
  for (const [x, y] of candidates) {
    await page.mouse.move(box.x + (x + 0.5) * zoom, box.y + (y + 0.5) * zoom);
    const facts = await until(async () => {
      const pixel = await text(page, byTestId('inspector-pixel'));
      if (!pixel.endsWith(`(${x}, ${y})`)) return null;
      return page.evaluate(() => Object.fromEntries(
        ['pixel', 'element', 'bitmap', 'position', 'flags', 'value', 'value-label'].map((k) => [k, document.querySelector(`[data-testid=inspector-${k}]`).textContent]).concat(
          [['sources', [...document.querySelectorAll('[data-testid=inspector-source]')].map((s) => Number(s.dataset.token))]])));
    }, { what: `the inspector to answer for (${x}, ${y})` });
    if (wanted(facts)) return facts;
  }
  return null;
}

const sample = (list, n) => list.filter((_, i) => i % Math.max(1, Math.floor(list.length / n)) === 0).slice(0, n);

test('the standby airspeed set by its number entry moves the pointer, and the inspector reads 250 there', async () => {
  await withBench(p.gauges, { scenario: p.scenario('ground-idle') }, async (server) => {
    const page = await open(chrome.context, server.url);
    await page.selectOption(byTestId('zoom'), '2');
    const before = await pixels(page, STANDBY);

    await enter(page, AIRSPEED, '250');
    await until(async () => (await rowValue(page, AIRSPEED)) === '250' && (await rowHeld(page, AIRSPEED)) === 'true', { what: 'the airspeed to read 250, held' });
    const after = await until(async () => {
      const now = await pixels(page, STANDBY);
      return changed(before, now).length > 200 && now;
    }, { what: 'the standby dial to change' });

    // The pointer now lies on some of the changed pixels.
    const moved = changed(before, after).filter(([x, y]) => Math.hypot(x - 171, y - 171) > 40);
    const facts = await pointUntil(page, STANDBY, sample(moved, 80), (f) => /needle/.test(f.element) && f.value === '250');
    assert.ok(facts, 'no changed pixel inspects as a needle reading 250');
    assert.ok(facts.sources.includes(AIRSPEED), `the pointer's sources ${facts.sources} lack 0x3D`);
    assert.match(facts.bitmap, /^0x[0-9A-F]+$/);
    // The crosshair sits on that pixel's centre, zoomed.
    const [x, y] = facts.pixel.match(/\((\d+), (\d+)\)$/).slice(1).map(Number);
    const cross = await page.$eval(`${gaugeSel(STANDBY)} .cross`, (c) => ({ shown: !c.hidden, left: c.style.left, top: c.style.top }));
    assert.deepEqual(cross, { shown: true, left: `${(x + 0.5) * 2}px`, top: `${(y + 0.5) * 2}px` });
  });
});

test('the number entry takes nan, inf and -inf, and refuses what is not a number', async () => {
  await withBench(p.gauges, { scenario: p.scenario('ground-idle') }, async (server) => {
    const page = await open(chrome.context, server.url);
    for (const [typed, shown] of [['nan', 'nan'], ['inf', 'inf'], ['-inf', '-inf'], ['  -12.5e1 ', '-125'], ['310', '310']]) {
      await enter(page, AIRSPEED, typed);
      await until(async () => (await rowValue(page, AIRSPEED)) === shown, { what: `"${typed}" to read back as ${shown}` });
    }
    for (const typed of ['fast', '1,5', '0x3D', '']) {
      await enter(page, AIRSPEED, typed);
      await until(async () => (await errorMessages(page)).some((m) => m.includes(`"${typed}" is not a number`)), { what: `a complaint about "${typed}"` });
      assert.equal(await rowValue(page, AIRSPEED), '310', `"${typed}" changed the value`);
    }
  });
});

test('pause holds the cycle count, step runs exactly one cycle, run goes on; the rate entry takes 1..120 only', async () => {
  await withBench(p.gauges, { scenario: p.scenario('ground-idle') }, async (server) => {
    const page = await open(chrome.context, server.url);
    const cycle = async () => Number(await text(page, byTestId('cycle')));
    await page.click(byTestId('run-toggle'));
    await until(async () => (await attr(page, byTestId('run-toggle'), 'data-running')) === 'false', { what: 'the bench to pause' });
    const paused = await cycle();
    await new Promise((r) => setTimeout(r, 400));  // several periods at 18 a second
    assert.equal(await cycle(), paused, 'cycles ran while paused');
    for (const n of [1, 2, 3]) {
      await page.click(byTestId('step'));
      await until(async () => (await cycle()) === paused + n, { what: `step ${n}` });
    }
    await page.click(byTestId('run-toggle'));
    await until(async () => (await cycle()) > paused + 10, { what: 'the cycles to run again' });

    for (const [typed, kept] of [['5', '5'], ['500', '5'], ['0', '5'], ['120', '120']]) {
      await page.fill(byTestId('rate'), typed);
      await page.press(byTestId('rate'), 'Enter');
      // Out of range: said, and the entry shows the rate the server keeps.
      await until(async () => (await page.inputValue(byTestId('rate'))) === kept && (typed === kept || (await errorMessages(page)).some((m) => m.includes(`${typed} is not from 1 to 120`))),
        { what: `rate "${typed}" to leave ${kept}` });
    }
  });
});

test('power off darkens the gauges; releasing it gives the scenario back', async () => {
  await withBench(p.gauges, { scenario: p.scenario('cruise') }, async (server) => {
    const page = await open(chrome.context, server.url);
    const lit = {};
    for (const g of [EICAS, TAPE, STANDBY]) lit[g] = darkShare(await pixels(page, g));
    assert.ok(lit[EICAS] < 0.97 && lit[TAPE] < 0.97, `cruise is not lit: ${JSON.stringify(lit)}`);

    await page.click(`${varSel(POWER)} .switch`);
    await until(async () => (await rowValue(page, POWER)) === '0', { what: 'power to read 0' });
    await until(async () => {
      const d = {};
      for (const g of [EICAS, TAPE, STANDBY]) d[g] = darkShare(await pixels(page, g));
      return d[EICAS] > 0.99 && d[TAPE] > 0.99 && d[STANDBY] > lit[STANDBY] + 0.05 && d;
    }, { what: 'the gauges to go dark' });
    assert.equal(await rowHeld(page, POWER), 'true');

    await page.click(`${varSel(POWER)} ${byTestId('var-release')}`);
    await until(async () => (await rowHeld(page, POWER)) === 'false' && (await rowValue(page, POWER)) === '1', { what: 'power to follow the scenario again' });
    await until(async () => darkShare(await pixels(page, EICAS)) < lit[EICAS] + 0.01, { what: 'the EICAS to light again' });
  });
});

test('the take-off roll plays, from the list or from a file: time advances and the tape moves; seek and pause hold; a page opened then shows the same pictures', async () => {
  const takeoff = p.scenario('takeoff-roll');
  const loaders = {
    'shipped': (page) => page.selectOption(byTestId('scenario-select'), 'takeoff-roll'),
    'opened from disk': (page) => page.setInputFiles(byTestId('scenario-file'), { name: 'my-takeoff.toml', mimeType: 'text/plain', buffer: readFileSync(takeoff) }),
  };
  for (const [how, load] of Object.entries(loaders)) {
    await withBench(p.gauges, {}, async (server) => {
      const page = await open(chrome.context, server.url);
      await load(page);
      await until(async () => !(await page.isDisabled(byTestId('scenario-play'))), { what: `the ${how} scenario to load` });
      const start = await pixels(page, TAPE);
      await page.click(byTestId('scenario-play'));
      await until(async () => Number(await attr(page, byTestId('scenario-time'), 'data-t')) > 1, { what: `${how}: the time to pass 1 s` });
      await until(async () => changed(start, await pixels(page, TAPE)).length > 100, { what: `${how}: the tape to move` });

      await page.click(byTestId('scenario-play'));  // pause
      await until(async () => (await attr(page, byTestId('scenario-play'), 'data-playing')) === 'false', { what: 'the timeline to pause' });
      await page.fill(byTestId('scenario-scrub'), '10');
      await until(async () => Math.abs(Number(await attr(page, byTestId('scenario-time'), 'data-t')) - 10) < 0.01, { what: 'the time to read 10 s' });
      // At 10 s the timeline gives 172 kt and nothing holds the airspeed.
      await until(async () => Math.abs(Number(await rowValue(page, AIRSPEED)) - 172) < 0.01, { what: 'the airspeed at 10 s' });
      const cycle = Number(await text(page, byTestId('cycle')));
      await until(async () => Number(await text(page, byTestId('cycle'))) > cycle + 3, { what: 'update cycles to go on while the timeline is paused' });
      assert.equal(Number(await attr(page, byTestId('scenario-time'), 'data-t')), 10, 'a paused timeline moved');

      // This page was sent each picture's changed parts while the roll
      // played; one opened now is sent the pictures whole.
      await page.click(byTestId('run-toggle'));
      await until(async () => (await attr(page, byTestId('run-toggle'), 'data-running')) === 'false', { what: 'the bench to pause' });
      const later = await open(chrome.context, server.url);
      for (const gauge of [EICAS, TAPE, STANDBY]) {
        await until(async () => changed(await pixels(later, gauge), await pixels(page, gauge)).length === 0,
          { what: `${how}: ${gauge} to look the same on a page opened later` });
      }
      await later.close();
    });
  }
});

test('a crashing gauge stops alone, says why, and comes back on reload', async () => {
  await withBench([...p.gauges, p.crash], { scenario: p.scenario('takeoff-roll') }, async (server) => {
    const page = await open(chrome.context, server.url, 4);
    await page.check(byTestId('scenario-loop'));
    await page.click(byTestId('scenario-play'));
    // Token 0x0C0A tells the test module how its next update cycle fails.
    const causes = [
      [1, /stopped by SIGSEGV in update cycle \d+/],
      [3, /stopped by exit status 7 in update cycle \d+/],
      [4, /broke the protocol.* in update cycle \d+/],
      [2, /stopped answering .* in update cycle \d+/],
    ];
    for (const [mode, cause] of causes) {
      await enter(page, CRASH_MODE, String(mode));
      // The others go on, even while the failing one has yet to be given up.
      const seen = await frames(page, TAPE);
      await until(async () => (await frames(page, TAPE)) > seen + 5, { what: `mode ${mode}: the tape to keep drawing` });
      await until(async () => cause.test(await status(page, 'Crash_Test')), { timeout: 20000, what: `mode ${mode}: the status to say ${cause}` });
      assert.equal(await attr(page, gaugeSel('Crash_Test'), 'data-status'), 'stopped');
      for (const g of [EICAS, TAPE, STANDBY]) assert.equal(await attr(page, gaugeSel(g), 'data-status'), 'running');

      const loads = Number(await text(page, `${gaugeSel('Crash_Test')} ${byTestId('gauge-loads')}`));
      await enter(page, CRASH_MODE, '0');
      await page.click(`${gaugeSel('Crash_Test')} ${byTestId('gauge-reload')}`);
      await until(async () => (await attr(page, gaugeSel('Crash_Test'), 'data-status')) === 'running' &&
        Number(await text(page, `${gaugeSel('Crash_Test')} ${byTestId('gauge-loads')}`)) === loads + 1, { what: `mode ${mode}: the reload` });
      assert.equal(await status(page, 'Crash_Test'), 'running');
    }
  });
});

test('a module rebuilt on disk is reloaded with the values kept; a broken one is refused and the old one runs on', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'bench-modules-'));
  const module = join(dir, `${STANDBY}.so`);
  copyFileSync(p.gauges[2], module);
  // As a linker does: a new file put in the old one's place.
  const replace = (bytes) => { writeFileSync(module + '.new', bytes); renameSync(module + '.new', module); };
  const good = readFileSync(p.gauges[2]);
  try {
    await withBench([module], { scenario: p.scenario('ground-idle') }, async (server) => {
      const page = await open(chrome.context, server.url, 1);
      const loads = () => text(page, `${gaugeSel(STANDBY)} ${byTestId('gauge-loads')}`);
      await enter(page, AIRSPEED, '250');
      await until(async () => (await rowValue(page, AIRSPEED)) === '250', { what: 'the airspeed to read 250' });
      const shown = await until(async () => {
        const a = await pixels(page, STANDBY);
        await new Promise((r) => setTimeout(r, 300));
        return changed(a, await pixels(page, STANDBY)).length === 0 && a;
      }, { what: 'the dial to settle' });
      assert.equal(await loads(), '1');

      replace(Buffer.from('this is not a gauge module\n'));
      await until(async () => /last reload failed/.test(await text(page, `${gaugeSel(STANDBY)} ${byTestId('gauge-error')}`)), { timeout: 10000, what: 'the failed reload to show' });
      assert.equal(await attr(page, gaugeSel(STANDBY), 'data-status'), 'running');
      assert.equal(await loads(), '1');

      replace(Buffer.concat([good, Buffer.from('rebuilt')]));
      await until(async () => (await loads()) === '2', { timeout: 10000, what: 'loads to reach 2' });
      await until(async () => !(await page.isVisible(`${gaugeSel(STANDBY)} ${byTestId('gauge-error')}`)), { what: 'the reload error to clear' });
      assert.equal(await rowHeld(page, AIRSPEED), 'true');
      assert.equal(await rowValue(page, AIRSPEED), '250');
      await until(async () => changed(shown, await pixels(page, STANDBY)).length === 0, { what: 'the reloaded dial to show 250 again' });
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('malformed messages are answered with an error on their own connection, which stays usable', async () => {
  await withBench(p.gauges, {}, async (server) => {
    const page = await open(chrome.context, server.url);
    const other = await chrome.context.newPage();
    await other.goto(server.url);
    await other.evaluate(async (url) => {
      const ws = new WebSocket(url);
      window.raw = { ws, got: [] };
      ws.onmessage = (e) => { if (typeof e.data === 'string') window.raw.got.push(JSON.parse(e.data)); };
      await new Promise((res, rej) => { ws.onopen = res; ws.onerror = () => rej(new Error('no WebSocket')); });
    }, server.url.replace(/^http/, 'ws') + 'ws');

    const bad = [
      ['not JSON', 'this is not JSON'],
      ['JSON, not an object', '[1, 2]'],
      ['no type', '{"token": 61}'],
      ['unknown type', '{"type": "warp"}'],
      ['missing field', '{"type": "set", "token": 61}'],
      ['value of the wrong kind', '{"type": "set", "token": 61, "value": "fast"}'],
      ['token out of range', '{"type": "set", "token": -1, "value": 1}'],
      ['rate out of range', '{"type": "rate", "hz": 500}'],
      ['no such gauge', '{"type": "reload", "gauge": 9}'],
      ['binary', 'binary'],
      ['longer than 65536 bytes', JSON.stringify({ type: 'set', token: 61, value: 1, pad: 'x'.repeat(70000) })],
    ];
    for (const [what, message] of bad) {
      const answer = await other.evaluate(async (message) => {
        const { ws, got } = window.raw;
        const from = got.length;
        ws.send(message === 'binary' ? new Uint8Array([1, 2, 3]).buffer : message);
        const wait = async (pred) => {
          for (let i = 0; i < 100; i++) {
            const m = got.slice(from).find(pred);
            if (m) return m;
            await new Promise((r) => setTimeout(r, 50));
          }
          return null;
        };
        const error = await wait((m) => m.type === 'error');
        ws.send(JSON.stringify({ type: 'inspect', gauge: 0, x: 1, y: 1 }));
        const usable = await wait((m) => m.type === 'inspected');
        return { error, usable: !!usable, open: ws.readyState === WebSocket.OPEN };
      }, message);
      assert.ok(answer.error && typeof answer.error.message === 'string' && answer.error.message, `${what}: no error answered`);
      assert.ok(answer.open && answer.usable, `${what}: the connection did not stay usable`);
    }

    // Nothing changed, and the page beside saw none of it.
    const cycle = Number(await text(page, byTestId('cycle')));
    await until(async () => Number(await text(page, byTestId('cycle'))) > cycle, { what: 'the first page to keep updating' });
    assert.equal(await rowHeld(page, AIRSPEED), 'false');
    assert.equal(await page.inputValue(byTestId('rate')), '18');
    assert.deepEqual(await errorMessages(page), []);

    // The page's own requests that fail show in its message area.
    await page.setInputFiles(byTestId('scenario-file'), { name: 'broken.toml', mimeType: 'text/plain', buffer: Buffer.from('[variables]\n0x3D = = 1\n') });
    await until(async () => (await errorMessages(page)).some((m) => m.includes('open_scenario')), { what: 'the refused scenario to show' });
    await other.close();
  });
});

test('downloads: the panel as PNG, a recorded WebP clip, and a saved scenario that draws the same picture again', async () => {
  await withBench(p.gauges, { scenario: p.scenario('ground-idle') }, async (server) => {
    const page = await open(chrome.context, server.url);
    const fetched = async (click) => {
      const [download] = await Promise.all([page.waitForEvent('download'), click()]);
      return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
    };

    const png = await fetched(() => page.click(byTestId('download-png')));
    assert.match(png.name, /\.png$/);
    assert.equal(png.bytes.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
    assert.ok(png.bytes.readUInt32BE(16) >= 660 + 101 + 342, 'the panel picture is narrower than the three gauges');

    await page.click(byTestId('record'));
    await until(async () => (await attr(page, byTestId('record'), 'data-on')) === 'true', { what: 'recording to start' });
    for (const v of [120, 180, 240]) {
      await enter(page, AIRSPEED, String(v));
      await until(async () => (await rowValue(page, AIRSPEED)) === String(v), { what: `the airspeed to read ${v}` });
    }
    await page.click(byTestId('record'));
    await until(async () => page.isVisible(byTestId('clip-link')), { what: 'the clip to be offered' });
    const clip = await fetched(() => page.click(byTestId('clip-link')));
    assert.match(clip.name, /\.webp$/);
    assert.equal(clip.bytes.subarray(0, 4).toString('latin1'), 'RIFF');
    assert.equal(clip.bytes.subarray(8, 12).toString('latin1'), 'WEBP');

    // Saved at 250 kt, released, then opened again: the same dial.
    await enter(page, AIRSPEED, '250');
    await until(async () => (await rowValue(page, AIRSPEED)) === '250', { what: 'the airspeed to read 250' });
    const at250 = await until(async () => {
      const a = await pixels(page, STANDBY);
      await new Promise((r) => setTimeout(r, 300));
      return changed(a, await pixels(page, STANDBY)).length === 0 && a;
    }, { what: 'the dial to settle' });
    const saved = await fetched(() => page.click(byTestId('save-scenario')));
    assert.match(saved.name, /\.toml$/);
    await page.click(byTestId('release-all'));
    await until(async () => changed(at250, await pixels(page, STANDBY)).length > 200, { what: 'the dial to leave 250' });
    await page.setInputFiles(byTestId('scenario-file'), { name: saved.name, mimeType: 'text/plain', buffer: saved.bytes });
    await until(async () => changed(at250, await pixels(page, STANDBY)).length === 0, { what: 'the saved scenario to draw 250 again' });
    assert.equal(await rowHeld(page, AIRSPEED), 'false');
  });
});

test('without the token in its address a page only watches; with it, the page drives the bench', async () => {
  const token = 'cockpit0123456789abcdef';
  await withBench(p.gauges, { scenario: p.scenario('ground-idle'), args: ['--token', token] }, async (server) => {
    const watcher = await open(chrome.context, server.url);
    assert.ok(await page_shows(watcher, byTestId('watch-only')), 'the watching page does not say so');
    await enter(watcher, AIRSPEED, '250');
    await until(async () => (await errorMessages(watcher)).some((m) => m.includes('this page may only watch')),
      { what: 'the server to refuse the watching page' });
    assert.notEqual(await rowValue(watcher, AIRSPEED), '250');

    const driver = await open(chrome.context, `${server.url}?token=${token}`);
    assert.ok(!(await page_shows(driver, byTestId('watch-only'))), 'the page with the token says it only watches');
    await enter(driver, AIRSPEED, '250');
    await until(async () => (await rowValue(driver, AIRSPEED)) === '250', { what: 'the page with the token to set 250' });
    // The watcher sees what the driver did.
    await until(async () => (await rowValue(watcher, AIRSPEED)) === '250', { what: 'the watching page to follow' });
  });
});

const page_shows = (page, sel) => page.$eval(sel, (e) => !e.hidden && getComputedStyle(e).display !== 'none');

test('a lost connection is said and the page reconnects by itself', async () => {
  const first = await serve(p.gauges, { scenario: p.scenario('cruise') });
  let second;
  try {
    const page = await open(chrome.context, first.url);
    await first.stop();
    await until(async () => (await attr(page, byTestId('connection'), 'data-state')) === 'lost', { what: 'the page to notice' });
    assert.match(await text(page, byTestId('connection')), /lost/);
    assert.equal(await page.isVisible(byTestId('lost-overlay')), true);

    second = await serve(p.gauges, { scenario: p.scenario('cruise'), port: first.port });
    const drawn = await frames(page, EICAS);
    await until(async () => (await attr(page, byTestId('connection'), 'data-state')) === 'open' && (await frames(page, EICAS)) > drawn, { timeout: 15000, what: 'the page to reconnect and draw' });
    assert.equal(await page.isVisible(byTestId('lost-overlay')), false);
  } finally {
    await first.stop();
    if (second) await second.stop();
  }
});

// The picture in the README: UPDATE_SCREENSHOT=1 redraws docs/bench.png.
test('screenshot of the bench at cruise', { skip: process.env.UPDATE_SCREENSHOT !== '1' && 'UPDATE_SCREENSHOT=1 redraws it' }, async () => {
  await withBench(p.gauges, { scenario: p.scenario('cruise') }, async (server) => {
    const page = await open(chrome.context, server.url);
    await page.setViewportSize({ width: 1600, height: 860 });
    const ring = [];
    for (let a = 0; a < 360; a += 3) ring.push([Math.round(171 + 90 * Math.cos(a * Math.PI / 180)), Math.round(171 + 90 * Math.sin(a * Math.PI / 180))]);
    const facts = await pointUntil(page, STANDBY, ring, (f) => /needle/.test(f.element) && f.sources.includes(AIRSPEED));
    assert.ok(facts, 'the standby pointer was not found');
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.move(5, 5);
    await page.fill(byTestId('var-filter'), 'speed');
    await page.evaluate(() => document.activeElement.blur());
    await page.screenshot({ path: join(root, 'docs/bench.png') });
  });
});
