// A display's link to serve: many screens of one computer coming back
// together after serve restarts, a view refused by a bound asked again
// until it is shown, and never an old picture shown as live.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { root, paths, serve, browser, until, byTestId, freePort, examplePanel } from './lib.mjs';

const { modules } = paths();
let panel, b;

before(async () => {
  panel = examplePanel('link-test-');
  b = await browser();
});

after(async () => {
  await b?.close();
  panel?.remove();
});

const servePanel = ({ port, args = [] } = {}) =>
  serve([panel.dir], { port, scenario: join(root, 'scenarios/takeoff-roll.toml'), args: ['--gauges', modules, ...args] });

// Live: a picture drawn on this link and no NO LINK over it.
const live = (page) => page.evaluate(() => !document.body.classList.contains('stale') &&
  document.querySelector('[data-testid="no-link"]').hidden && window.displayShown().frames > 0);

async function openDisplays(url, count, size, window = (i) => i % 4) {
  const pages = [];
  for (let i = 0; i < count; i++) {
    const page = await b.context.newPage();
    await page.setViewportSize(size(i));
    pages.push(page);
  }
  // All at once, as a computer with many screens starts.
  await Promise.all(pages.map((p, i) => p.goto(new URL(`/display/${window(i)}`, url).href)));
  return pages;
}

test('twelve displays of one computer all show their windows, and all come back within 5 s of serve restarting', async () => {
  const port = await freePort();
  let s = await servePanel({ port });
  try {
    const pages = await openDisplays(s.url, 12, () => ({ width: 480, height: 270 }));
    for (const [i, p] of pages.entries())
      await until(() => live(p), { timeout: 5000, what: `display ${i} to show its window` });
    await s.stop();
    for (const [i, p] of pages.entries())
      await until(async () => !(await live(p)), { timeout: 3000, what: `display ${i} to say NO LINK` });
    const before = await Promise.all(pages.map((p) => p.evaluate(() => window.displayShown().frames)));
    s = await servePanel({ port });
    const t0 = Date.now();
    for (const [i, p] of pages.entries())
      await until(async () => await live(p) && await p.evaluate(() => window.displayShown().frames) > before[i],
        { timeout: Math.max(500, 5000 - (Date.now() - t0)), what: `display ${i} back within 5 s` });
    await Promise.all(pages.map((p) => p.close()));
  } finally {
    await s.stop();
  }
});

test('a view refused by a bound is said, asked again until shown, and the line goes once frames come', async () => {
  const s = await servePanel();
  try {
    // Four sizes fill what one address may show at once.
    const sizes = [[400, 300], [401, 300], [402, 300], [403, 300], [404, 300]];
    const pages = await openDisplays(s.url, 4, (i) => ({ width: sizes[i][0], height: sizes[i][1] }), () => 0);
    for (const p of pages) await until(() => live(p), { what: 'the first four' });
    const [refused] = await openDisplays(s.url, 1, () => ({ width: 404, height: 300 }), () => 0);
    await until(() => refused.isVisible(byTestId('trouble')), { what: 'the refusal said' });
    assert.match(await refused.textContent(byTestId('trouble')), /at most 4 sizes/);
    // Resized to a size shown already: frames, and the line goes.
    await refused.setViewportSize({ width: 400, height: 300 });
    await until(async () => await live(refused) && !(await refused.isVisible(byTestId('trouble'))), { what: 'frames, and no line' });
    // Refused again, it keeps asking: a size let go makes room.
    await refused.setViewportSize({ width: 404, height: 300 });
    await until(() => refused.isVisible(byTestId('trouble')), { what: 'the refusal said again' });
    await pages[3].close();
    await until(async () => !(await refused.isVisible(byTestId('trouble'))) &&
      (await refused.evaluate(() => window.displayPixels())).width === 404, { timeout: 8000, what: 'shown once there is room' });
    await Promise.all([...pages.slice(0, 3), refused].map((p) => p.close()));
  } finally {
    await s.stop();
  }
});
