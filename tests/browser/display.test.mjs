// The display pages over the shipped example panel: crisp at the screen's
// own pixels, laid out again on a resize, back by themselves after serve
// restarts, plain about lost data, watching only, and following a layout
// saved from the bench.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createSocket } from 'node:dgram';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, paths, serve, browser, until, byTestId, freePort, examplePanel } from './lib.mjs';

const { host, modules } = paths();
let work, panelDir, b;

let panel;
before(async () => {
  work = mkdtempSync(join(tmpdir(), 'display-test-'));
  // A copy: saving a layout writes into it.
  panel = examplePanel('display-panel-');
  panelDir = panel.dir;
  b = await browser();
});

after(async () => {
  await b?.close();
  panel?.remove();
  if (work) rmSync(work, { recursive: true, force: true });
});

const panelArgs = (extra = []) => [panelDir, ['--gauges', modules, ...extra]];

async function servePanel({ port, bind, args = [], scenario = join(root, 'scenarios/cruise.toml') } = {}) {
  const [dir, more] = panelArgs(args);
  return serve([dir], { port, bind, scenario, args: more });
}

// A display page, once its first frame is on the canvas; with `ratio`, in a
// browser of that device pixel ratio of its own.
async function openDisplay(url, window, { width, height, ratio }) {
  const own = ratio ? await browser({ viewport: { width, height }, deviceScaleFactor: ratio }) : null;
  const page = await (own ?? b).context.newPage();
  if (!own) await page.setViewportSize({ width, height });
  await page.goto(new URL(`/display/${window}`, url).href);
  await until(() => page.evaluate(() => window.displayShown().frames > 0),
    { timeout: 15000, what: `display ${window} to show a frame` });
  return { page, close: async () => (own ? own.close() : page.close()) };
}

// RGBA of a PNG, decoded by the browser itself.
async function decodePng(page, bytes) {
  const r = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(s) };
  }, Buffer.from(bytes).toString('base64'));
  return { width: r.width, height: r.height, data: Buffer.from(r.data, 'base64') };
}

// The display's canvas as its worker holds it: {width, height, data (RGBA Buffer)}.
async function canvasPixels(page) {
  const r = await page.evaluate(async () => {
    const { width, height, data } = await window.displayPixels();
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { width, height, data: btoa(s) };
  });
  return { width: r.width, height: r.height, data: Buffer.from(r.data, 'base64') };
}

function differing(a, b, region) {
  let n = 0;
  for (let y = 0; y < region.h; y++)
    for (let x = 0; x < region.w; x++) {
      const i = ((region.y + y) * a.width + region.x + x) * 4, j = (y * b.width + x) * 4;
      if (a.data[i] !== b.data[j] || a.data[i + 1] !== b.data[j + 1] || a.data[i + 2] !== b.data[j + 2]) n++;
    }
  return n;
}

// The windows as the bench describes them.
async function windows(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://${location.host}/ws`);
    ws.onmessage = (e) => {
      if (typeof e.data !== 'string') return;
      const m = JSON.parse(e.data);
      if (m.type === 'hello') { ws.close(); resolve(m.windows); }
    };
    ws.onerror = () => reject(new Error('no socket'));
  }));
}

test('a display is pixel for pixel what render --scale K draws, at K = 2 and at K = 1.5, and lays itself out again on a resize', async () => {
  const s = await servePanel();
  try {
    const list = await b.context.newPage();
    await list.goto(new URL('/display/', s.url).href);
    const all = await windows(list);
    const eicas = all.find((w) => w.gauges.length === 1 && w.gauges[0].label.startsWith('Zazader_EICAS') && w.gauges[0].x === 0 && w.gauges[0].y === 0);
    assert.ok(eicas, 'the example has a window holding the EICAS alone');
    // The list's script writes it from what serve says.
    await until(() => list.isVisible(`a[href="/display/${eicas.number}"]`), { what: 'the list to link to it' });
    await list.close();
    // K device pixels a design unit, from the screen's ratio or its size.
    for (const [k, ratio] of [[2, 2], [1.5, 1.5], [2, 1], [1.5, 1]]) {
      const width = eicas.width * k / ratio, height = eicas.height * k / ratio;
      const { page, close } = await openDisplay(s.url, eicas.number, { width, height, ratio });
      const out = join(work, `render-${k}.png`);
      execFileSync(host, ['render', join(modules, 'Zazader_EICAS.so'), '--scenario', join(root, 'scenarios/cruise.toml'),
        '--cycles', '3', '--scale', String(k), '-o', out]);
      const want = await decodePng(page, readFileSync(out));
      const shot = await decodePng(page, await page.screenshot());
      assert.equal(shot.width, Math.round(width * ratio), 'the screenshot is in device pixels');
      const region = { x: 0, y: 0, w: want.width, h: want.height };
      assert.equal(differing(shot, want, region), 0, `at K = ${k} (ratio ${ratio}) every pixel is render's`);
      const drawn = await canvasPixels(page);
      assert.deepEqual([drawn.width, drawn.height], [shot.width, shot.height], 'the canvas is the screen in device pixels');
      assert.equal(differing(drawn, want, region), 0, `at K = ${k} (ratio ${ratio}) the canvas holds render's pixels`);
      if (k === 2 && ratio === 2) {
        // Resized: drawn again at the new size, centred, black beyond.
        await page.setViewportSize({ width: 500, height: 600 });
        await until(() => page.evaluate(() => document.querySelector('canvas').width === 1000 && document.querySelector('canvas').height === 1200),
          { timeout: 2000, what: 'the canvas to follow the new size' });
        await until(async () => {
          const p = await decodePng(page, await page.screenshot());
          const at = (x, y) => p.data.subarray((y * p.width + x) * 4, (y * p.width + x) * 4 + 3);
          return p.width === 1000 && [...at(500, 10)].every((v) => v === 0) && [...at(500, 600)].some((v) => v > 0);
        }, { timeout: 3000, what: 'the window drawn again in the middle of the new size' });
      }
      await close();
    }
  } finally {
    await s.stop();
  }
});

test('a display that cannot draw says why in a line of text, and keeps saying it once its socket opens', async () => {
  const s = await servePanel();
  try {
    for (const [what, broken, want] of [
      ['no OffscreenCanvas', () => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; }, /cannot draw here: the browser has no OffscreenCanvas/],
      ['a worker that does not start', () => {
        const Real = window.Worker;
        window.Worker = function (url, options) { return new Real('/no-such-worker.js', options); };
      }, /cannot draw here: its drawing worker did not start/],
    ]) {
      const page = await b.context.newPage();
      await page.addInitScript(broken);
      await page.goto(new URL('/display/0', s.url).href);
      await until(() => page.isVisible(byTestId('trouble')), { timeout: 5000, what: `${what}: a line saying so` });
      assert.match(await page.textContent(byTestId('trouble')), want, what);
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await page.isVisible(byTestId('trouble')), true, `${what}: still said`);
      await page.close();
    }
  } finally {
    await s.stop();
  }
});

test('a frame the display could not draw is said until the next one is drawn, and it asks for the whole picture again', async () => {
  const s = await servePanel();
  try {
    const page = await b.context.newPage();
    await page.addInitScript(() => {
      // Before the first frame the worker is handed a size no canvas can
      // take: that step throws inside the worker, once.
      const post = Worker.prototype.postMessage;
      let frames = 0;
      Worker.prototype.postMessage = function (m, t) {
        if (m && m.buf && ++frames === 1) post.call(this, { fit: { width: -1, height: -1 } });
        return post.call(this, m, t);
      };
      window.troubleSaid = [];
      document.addEventListener('DOMContentLoaded', () => {
        const line = document.querySelector('[data-testid="trouble"]');
        new MutationObserver(() => { if (!line.hidden) window.troubleSaid.push(line.textContent); })
          .observe(line, { attributes: true, childList: true, characterData: true, subtree: true });
      });
      const send = WebSocket.prototype.send;
      window.viewsAsked = 0;
      WebSocket.prototype.send = function (data) {
        if (typeof data === 'string' && data.includes('"view"')) window.viewsAsked += 1;
        return send.call(this, data);
      };
    });
    await page.goto(new URL('/display/0', s.url).href);
    await until(() => page.evaluate(() => window.troubleSaid.length > 0), { timeout: 10000, what: 'the frame that could not be drawn said' });
    assert.match((await page.evaluate(() => window.troubleSaid))[0], /could not draw a frame/);
    await until(async () => !(await page.isVisible(byTestId('trouble'))), { timeout: 5000, what: 'the line gone once a frame is drawn' });
    // The gauges stand still: a second frame is the whole picture asked again.
    await until(() => page.evaluate(() => window.displayShown().frames >= 2), { timeout: 5000, what: 'the whole picture again' });
    assert.ok(await page.evaluate(() => window.viewsAsked) >= 2, 'asked for by the page');
    await page.close();
  } finally {
    await s.stop();
  }
});

test('a display keeps its picture and says NO LINK while serve is down, then comes back by itself without a reload', async () => {
  const port = await freePort();
  let s = await servePanel({ port });
  try {
    const { page } = await openDisplay(s.url, 0, { width: 800, height: 400 });
    assert.equal(await page.isVisible(byTestId('no-link')), false);
    assert.equal(await page.isVisible(byTestId('no-data')), false, 'without a feed a display shows only the panel');
    await page.evaluate(() => { window.sameDocument = true; });
    await s.stop();
    await until(() => page.isVisible(byTestId('no-link')), { timeout: 3000, what: 'NO LINK' });
    const frames = await page.evaluate(() => window.displayShown().frames);
    s = await servePanel({ port });
    await until(async () => !(await page.isVisible(byTestId('no-link'))) && await page.evaluate(() => window.displayShown().frames) > frames,
      { timeout: 5000, what: 'the display to reconnect and take up the picture' });
    assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page was not reloaded');
    await page.close();
  } finally {
    await s.stop();
  }
});

test('NO DATA shows while the feed sends nothing and goes when data comes', async () => {
  const feedPort = await freePort();
  const s = await servePanel({ args: ['--feed', `udp:127.0.0.1:${feedPort}`] });
  const sock = createSocket('udp4');
  let timer;
  try {
    const { page } = await openDisplay(s.url, 0, { width: 800, height: 400 });
    await until(() => page.isVisible(byTestId('no-data')), { timeout: 3000, what: 'NO DATA before any data' });
    const line = Buffer.from(Array(36).fill('1').join(',') + '\n');
    timer = setInterval(() => sock.send(line, feedPort, '127.0.0.1'), 50);
    await until(async () => !(await page.isVisible(byTestId('no-data'))), { timeout: 3000, what: 'NO DATA to go' });
    clearInterval(timer);
    await until(() => page.isVisible(byTestId('no-data')), { timeout: 5000, what: 'NO DATA once the feed is lost' });
    await page.close();
  } finally {
    clearInterval(timer);
    sock.close();
    await s.stop();
  }
});

test('a display socket only watches: set and every other message are refused, no token needed, views bounded', async () => {
  const s = await servePanel();
  try {
    const { page } = await openDisplay(s.url, 0, { width: 400, height: 300 });
    const answers = await page.evaluate(() => new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ws/display`);
      const got = [];
      ws.onopen = () => {
        ws.send(JSON.stringify({ type: 'set', token: 61, value: 123 }));
        ws.send(JSON.stringify({ type: 'pause' }));
        ws.send(JSON.stringify({ type: 'view', window: 99, width: 10, height: 10 }));
        // A display resizing without end is held to a few views a second:
        // the rest wait, the newest alone.
        for (let i = 0; i < 6; i++) ws.send(JSON.stringify({ type: 'view', window: 0, width: 10 + i, height: 10 }));
        setTimeout(() => { ws.close(); resolve(got); }, 1500);
      };
      ws.onmessage = (e) => { if (typeof e.data === 'string') got.push(JSON.parse(e.data)); };
    }));
    const errors = answers.filter((m) => m.type === 'error').map((m) => m.message);
    assert.match(errors[0], /only watches/);
    assert.match(errors[1], /only watches/);
    assert.match(errors[2], /no window 99/);
    const shown = answers.filter((m) => m.type === 'display' && m.width);
    assert.equal(shown.length, 5, 'four views taken at once, then the newest of the rest in its turn');
    assert.equal(shown.at(-1).width, 15);
    assert.equal(errors.length, 3, 'none refused for asking fast');
    const state = await page.evaluate(() => new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ws`);
      ws.onmessage = (e) => {
        const m = typeof e.data === 'string' && JSON.parse(e.data);
        if (m && m.type === 'state') { ws.close(); resolve(m); }
      };
    }));
    assert.notEqual(state.values['61'], 123, 'the display changed nothing');
    assert.equal(state.running, true);
    await page.close();
  } finally {
    await s.stop();
  }
});

test('a layout dragged on the bench is saved: only that gauge line changes, panel.cfg.bak keeps the old file, displays follow', async () => {
  const cfg = join(panelDir, 'panel.cfg');
  const original = readFileSync(cfg, 'utf8');
  const s = await servePanel();
  try {
    const { page: display } = await openDisplay(s.url, 0, { width: 800, height: 400 });
    const page = await b.context.newPage();
    await page.goto(s.url);
    await until(() => page.isVisible(byTestId('layout-open')), { timeout: 10000, what: 'the displays list' });
    await page.click(`${byTestId('layout-open')} >> nth=0`);
    const box = page.locator(`${byTestId('layout-gauge')}[data-key="gauge01"]`);
    const before = await box.getAttribute('data-place');
    const r = await box.boundingBox();
    await page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
    await page.mouse.down();
    await page.mouse.move(r.x + r.width / 2 + 40, r.y + r.height / 2 + 15, { steps: 5 });
    await page.mouse.up();
    const after = await box.getAttribute('data-place');
    assert.notEqual(after, before, 'the gauge moved');
    const framesBefore = await display.evaluate(() => window.displayShown().frames);
    await page.click(byTestId('layout-save'));
    await until(() => readFileSync(cfg, 'utf8') !== original, { timeout: 5000, what: 'panel.cfg to be written' });
    const [a, z] = [original.split('\n'), readFileSync(cfg, 'utf8').split('\n')];
    assert.equal(z.length, a.length);
    const changedLines = a.map((l, i) => (l === z[i] ? null : i)).filter((i) => i !== null);
    assert.equal(changedLines.length, 1, 'one line changed');
    const [x, y, w, h] = after.split(',');
    assert.match(z[changedLines[0]], new RegExp(`^gauge01=Zazader_EICAS!Zazader_EICAS, ${x}, ${y}, ${w}, ${h}`));
    assert.equal(readFileSync(cfg + '.bak', 'utf8'), original);
    await until(async () => await display.evaluate(() => window.displayShown().frames) > framesBefore,
      { timeout: 3000, what: 'the display to follow the new layout' });
    await page.close();
    await display.close();
  } finally {
    writeFileSync(cfg, original);
    await s.stop();
  }
});

// What a phone's camera reads off a QR code on the page, by zbar.
async function scan(element, name) {
  const file = join(work, `${name}.png`);
  writeFileSync(file, await element.screenshot());
  try {
    return execFileSync('zbarimg', ['--raw', '-q', file], { timeout: 10000, stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  } catch (e) {
    return `(unreadable: zbarimg ${e.status})`;
  }
}

test('the displays list and the bench show each window with its address and a QR code that reads as it, on loopback and beyond', async () => {
  for (const bind of ['127.0.0.1', '0.0.0.0']) {
    const s = await servePanel({ bind });
    try {
      const page = await b.context.newPage();
      await page.goto(new URL('/display/', s.url).href);
      const all = await windows(page);
      const entries = page.locator(byTestId('display-entry'));
      await until(async () => (await entries.count()) > 0, { what: 'the list to be written' });
      assert.equal(await entries.count(), all.length, `${bind}: one entry a window`);
      const addresses = [];
      for (let i = 0; i < all.length; i++) {
        const entry = entries.nth(i);
        const address = await entry.getAttribute('data-address');
        const n = Number(/\/display\/(\d+)$/.exec(address)?.[1]);
        assert.equal(n, all[i].number, `${bind}: entry ${i} is window ${all[i].number}'s (${address})`);
        if (bind === '127.0.0.1') assert.equal(address, `http://127.0.0.1:${s.port}/display/${n}`);
        else assert.ok(!address.startsWith('http://0.0.0.0'), `a wildcard is no address to open: ${address}`);
        assert.equal(await entry.locator(byTestId('display-command')).textContent(),
          `panel-display ${address.replace(/\/display\/\d+$/, '')}/ --window ${n}`, 'the native client\'s command');
        const code = entry.locator('img.qr');
        await until(() => code.evaluate((e) => e.complete && e.naturalWidth > 0), { what: 'the code to load' });
        assert.equal(await scan(code, `list-${bind}-${n}`), address, `${bind}: window ${n}'s code`);
        addresses.push(address);
      }
      // Every address shown opens the display: the server is really there.
      const shown = await page.$$eval(`${byTestId('display-entry')} figcaption a`, (as) => as.map((a) => a.href));
      assert.ok(shown.length >= all.length);
      for (const address of shown) {
        const r = await fetch(address, { signal: AbortSignal.timeout(5000) });
        assert.equal(r.status, 200, `${address} answers`);
        assert.match(await r.text(), /<canvas/, `${address} is a display`);
      }
      // The bench page's list: the same addresses, the same codes.
      const bench = await b.context.newPage();
      await bench.goto(s.url);
      await until(async () => (await bench.locator(byTestId('display-address')).count()) === all.length, { what: 'the bench to list the displays' });
      assert.deepEqual(await bench.locator(byTestId('display-address')).allTextContents(), addresses);
      for (let i = 0; i < all.length; i++) {
        const img = bench.locator(byTestId('display-qr')).nth(i);
        await until(() => img.evaluate((e) => e.complete && e.naturalWidth > 0), { what: 'the code to load' });
        assert.equal(await scan(img, `bench-${bind}-${i}`), addresses[i], `${bind}: the bench's code of window ${all[i].number}`);
      }
      await bench.close();
      await page.close();
    } finally {
      await s.stop();
    }
  }
});

// RGBA of a picture turned a quarter clockwise `turn / 90` times.
function turnPicture(p, turn) {
  let out = p;
  for (let q = 0; q < turn / 90; q++) {
    const { width: w, height: h, data } = out;
    const next = { width: h, height: w, data: Buffer.alloc(data.length) };
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) data.copy(next.data, ((x * h) + (h - 1 - y)) * 4, (y * w + x) * 4, (y * w + x) * 4 + 4);
    out = next;
  }
  return out;
}

// A display's first picture fills in over a few cycles, a band a frame:
// its screenshot once no frame came between two taken apart and they
// agree (on a busy machine the bands can be further apart than the shots).
async function settledShot(page) {
  const frames = () => page.evaluate(() => window.displayShown().frames);
  let count = await frames();
  let last = await decodePng(page, await page.screenshot());
  for (const end = Date.now() + 15000; Date.now() < end;) {
    await new Promise((r) => setTimeout(r, 500));
    const now = await frames();
    const shot = await decodePng(page, await page.screenshot());
    if (now === count && differing(shot, last, { x: 0, y: 0, w: shot.width, h: shot.height }) === 0) return shot;
    last = shot;
    count = now;
  }
  return last;
}

async function shownDisplay(url, window, { width, height, query = '' }) {
  const page = await b.context.newPage();
  await page.setViewportSize({ width, height });
  await page.goto(new URL(`/display/${window}${query}`, url).href);
  await until(() => page.evaluate(() => window.displayShown().frames > 0),
    { timeout: 15000, what: `display ${window}${query} to show a frame` });
  return page;
}

test('a display with ?rotate= is pixel for pixel the upright display turned, drawn so by the server; another turn is refused', async () => {
  const s = await servePanel();
  try {
    const upright = await shownDisplay(s.url, 0, { width: 1920, height: 1080 });
    const want = await settledShot(upright);
    for (const turn of [90, 180, 270]) {
      const quarter = turn % 180 !== 0;
      const page = await shownDisplay(s.url, 0, { width: quarter ? 1080 : 1920, height: quarter ? 1920 : 1080, query: `?rotate=${turn}` });
      const size = quarter ? [1080, 1920, 'none'] : [1920, 1080, 'none'];
      const canvasOf = () => page.evaluate(() => [document.querySelector('canvas').width, document.querySelector('canvas').height,
        getComputedStyle(document.querySelector('canvas')).transform]);
      // The worker's canvas gives the element its size a moment after it draws.
      await until(async () => (await canvasOf()).join() === size.join(), { timeout: 2000 }).catch(() => {});
      assert.deepEqual(await canvasOf(), size, 'the canvas is the screen, not turned by the browser');
      const shot = await settledShot(page);
      const turned = turnPicture(want, turn);
      assert.equal(differing(shot, turned, { x: 0, y: 0, w: turned.width, h: turned.height }), 0, `rotate=${turn}: every pixel is the upright one's turned`);
      await page.close();
    }
    const bad = await b.context.newPage();
    await bad.goto(new URL('/display/0?rotate=45', s.url).href);
    await until(() => bad.isVisible(byTestId('trouble')), { timeout: 5000, what: 'rotate=45 to be refused' });
    assert.match(await bad.textContent(byTestId('trouble')), /'rotate' must be 0, 90, 180 or 270/);
    await bad.close();
    await upright.close();
  } finally {
    await s.stop();
  }
});

test('brightness dims what a display shows, not the frames it is sent; the bench dims every display; both last across reconnects', async () => {
  const port = await freePort();
  let s = await servePanel({ port });
  try {
    const size = { width: 600, height: 400 };
    const plain = await shownDisplay(s.url, 0, size);
    const dimmed = await shownDisplay(s.url, 0, { ...size, query: '?brightness=0.5' });
    const canvasOf = (page) => page.evaluate(async () => {
      const c = await window.displayPixels();
      return Array.from(c.data.filter((_, i) => i % 4 !== 3)).join();
    });
    const brightness = (page) => page.evaluate(() => Number(document.querySelector('canvas').dataset.brightness));
    // The same frames on both canvases: only what the screen shows differs.
    assert.equal(await canvasOf(dimmed), await canvasOf(plain), 'the frames are not dimmed');
    const shot = async (page) => decodePng(page, await page.screenshot());
    const [p, d] = [await shot(plain), await shot(dimmed)];
    let lit = 0, off = 0;
    for (let i = 0; i < p.data.length; i += 4)
      for (let c = 0; c < 3; c++) {
        if (p.data[i + c] > 40) lit++;
        if (Math.abs(d.data[i + c] - p.data[i + c] / 2) > 1.5) off++;
      }
    assert.ok(lit > 1000, 'the panel shows something bright');
    assert.equal(off, 0, 'every channel shows at half');

    // The bench's control: every display within a cycle, no frame more.
    const framesOf = (page) => page.evaluate(() => window.displayShown().frames);
    const bench = await b.context.newPage();
    await bench.goto(s.url);
    await until(() => bench.isEnabled(byTestId('displays-brightness')), { timeout: 10000, what: 'the bench to let its displays be dimmed' });
    const sent = await Promise.all([plain, dimmed].map(framesOf));
    await bench.locator(byTestId('displays-brightness')).fill('0.4');
    await until(async () => (await brightness(plain)) === 0.4 && (await brightness(dimmed)) === 0.2,
      { timeout: 1000, what: 'both displays to dim: the bench\'s 0.4, times the address\'s 0.5 for the other' });
    assert.deepEqual(await Promise.all([plain, dimmed].map(framesOf)), sent, 'dimming sends no frame');
    // A display that joins, or comes back, hears it at once.
    const late = await shownDisplay(s.url, 0, size);
    assert.equal(await brightness(late), 0.4);
    await late.close();
    await bench.close();
    // A refusal for what is out of range.
    const refused = await plain.evaluate(() => new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ws`);
      ws.onopen = () => ws.send(JSON.stringify({ type: 'dim_displays', brightness: 0.01 }));
      ws.onmessage = (e) => { const m = JSON.parse(e.data); if (m.type === 'error') { ws.close(); resolve(m.message); } };
    }));
    assert.match(refused, /'brightness' must be from 0.05 to 1/);

    // serve restarted: the address's brightness holds, the bench's is new.
    await s.stop();
    await until(() => dimmed.isVisible(byTestId('no-link')), { timeout: 3000, what: 'NO LINK' });
    s = await servePanel({ port });
    await until(async () => !(await dimmed.isVisible(byTestId('no-link'))), { timeout: 5000, what: 'the display to come back' });
    await until(async () => (await brightness(dimmed)) === 0.5, { timeout: 2000, what: 'the address\'s brightness again' });
    await plain.close();
    await dimmed.close();
  } finally {
    await s.stop();
  }
});
