// One panel window on a whole screen. The server draws it at this screen's
// size in device pixels; they go on the canvas 1:1, never scaled by the
// browser. It only watches, and never shows an old picture as live: from
// the moment its link drops (or goes silent) until a whole picture has
// come on the next one, it says NO LINK over its last picture, dimmed. It
// comes back by itself, and asks again for a view it was refused until
// it is shown. The canvas belongs to a worker (decoder.js)
// that decodes and draws the frames: this thread only passes them on, so
// painting a large canvas costs it nothing.
import {
  DISPLAY_SOCKET_PATH, CURSOR_HIDE_MS, LINK_SILENCE_MS, LINK_OPEN_MS, DISPLAY_RETRY_MS, DISPLAY_RETRY_MOST_MS,
  VIEW_RETRY_MS, VIEW_RETRY_MOST_MS,
} from './constants.js';
import { keepOpen } from './link.js';

const canvas = document.querySelector('[data-testid="display"]');
const noLink = document.querySelector('[data-testid="no-link"]');
const noData = document.querySelector('[data-testid="no-data"]');
const trouble = document.querySelector('[data-testid="trouble"]');
const windowNumber = Number(location.pathname.split('/').filter(Boolean).pop());
// From the address, so that they outlast reconnects and serve's restarts:
// ?rotate=90|180|270 turns the picture clockwise for a screen mounted on
// its side (the server draws it turned), ?brightness=0.05..1 dims it.
const query = new URLSearchParams(location.search);
const rotate = query.has('rotate') ? (Number.isFinite(Number(query.get('rotate'))) ? Number(query.get('rotate')) : query.get('rotate')) : 0;
const ownBrightness = query.has('brightness') ? Number(query.get('brightness')) : 1;
let benchBrightness = 1;  // every display's, set from the bench page

let ws = null;
let asked = null;  // the size last asked for, in device pixels
let broken = '';   // why nothing can be drawn: said instead of anything else

// Live from a whole picture on this connection until the link drops.
function setLive(live) {
  noLink.hidden = live;
  document.body.classList.toggle('stale', !live);
}

// A line for people, of a kind: a view refused goes once a view is shown,
// anything else once frames are drawn again; `broken` stays.
let saying = '';
function say(text, kind) {
  if (broken) return;
  trouble.textContent = text;
  trouble.hidden = false;
  saying = kind;
}
function unsay(...kinds) {
  if (broken || !kinds.includes(saying)) return;
  trouble.hidden = true;
  saying = '';
}

function cannotDraw(why) {
  broken = `This display cannot draw here: ${why}.`;
  trouble.textContent = broken;
  trouble.hidden = false;
}

// A frame the worker could not draw: said until one is drawn, and the
// whole picture asked for again, since what it left on the canvas is
// unknown.
function couldNotDraw(why) {
  say(`This display could not draw a frame: ${why}.`, 'frame');
  askAgain();
}

let worker = null;
try {
  if (typeof canvas.transferControlToOffscreen !== 'function' || typeof OffscreenCanvas === 'undefined')
    throw new Error('the browser has no OffscreenCanvas');
  const offscreen = canvas.transferControlToOffscreen();
  worker = new Worker(new URL('./decoder.js', import.meta.url), { type: 'module' });
  worker.onerror = (e) => cannotDraw(e.message ? `its drawing worker failed (${e.message})` : 'its drawing worker did not start');
  worker.onmessage = onWorker;
  worker.postMessage({ canvas: offscreen }, [offscreen]);
} catch (e) {
  worker = null;
  cannotDraw(e.message);
}

// The screen in device pixels, and the canvas laid over it exactly.
function screenSize() {
  const ratio = window.devicePixelRatio || 1;
  return { width: Math.max(1, Math.round(innerWidth * ratio)), height: Math.max(1, Math.round(innerHeight * ratio)), ratio };
}

// The canvas's own size is the worker's to set; here only the size it
// takes on the page, so that a device pixel is a canvas pixel.
function fitStyle(width, height) {
  const ratio = window.devicePixelRatio || 1;
  const [w, h] = [`${width / ratio}px`, `${height / ratio}px`];
  if (canvas.style.width !== w) canvas.style.width = w;
  if (canvas.style.height !== h) canvas.style.height = h;
}

// The whole picture again after a frame went wrong, at most once a second
// however many go wrong.
const ASK_AGAIN_MS = 1000;
let againTimer = 0, lastAgain = -Infinity;
function askAgain() {
  if (againTimer) return;
  againTimer = setTimeout(() => {
    againTimer = 0;
    lastAgain = performance.now();
    askView();
  }, Math.max(0, lastAgain + ASK_AGAIN_MS - performance.now()));
}

// A view refused (a bound of the server's: too many pixels or sizes, no
// such window) is asked again, a second later and then less often, until
// it is shown.
let viewWait = VIEW_RETRY_MS, viewTimer = 0;
function refused(why) {
  say(why, 'view');
  clearTimeout(viewTimer);
  viewTimer = setTimeout(() => { viewTimer = 0; askView(); }, viewWait);
  viewWait = Math.min(VIEW_RETRY_MOST_MS, viewWait * 2);
}

function askView() {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  const s = screenSize();
  asked = s;
  ws.send(JSON.stringify({ type: 'view', window: windowNumber, width: s.width, height: s.height, rotate }));
}

// Dimmed by the browser as it shows the canvas: the frames and the canvas
// stay as sent. The address's brightness and the bench's multiply.
function dim() {
  const own = Number.isFinite(ownBrightness) ? Math.min(1, Math.max(0.05, ownBrightness)) : 1;
  const b = Math.max(0.05, own * benchBrightness);
  canvas.style.filter = b < 1 ? `brightness(${b})` : '';
  canvas.dataset.brightness = String(b);
}
dim();

function onMessage(m) {
  if (m.type === 'display') {
    if (m.width && m.height) {
      viewWait = VIEW_RETRY_MS;
      clearTimeout(viewTimer);
      viewTimer = 0;
      unsay('view');
      worker?.postMessage({ fit: { width: m.width, height: m.height } });
      fitStyle(m.width, m.height);
    }
    if (m.title) document.title = `${m.title} · panel-host`;
    if (m.feed) noData.hidden = m.feed !== 'lost';
    if (typeof m.brightness === 'number') {
      benchBrightness = m.brightness;
      dim();
    }
  } else if (m.type === 'error') {
    if (m.request === 'view') refused(m.message);
    else say(m.message, 'other');
  }
}

// The frames the worker has drawn, for whoever watches the page (tests,
// benchmarks): counted here, not written into the page, where each would
// make this thread lay out and paint a frame of its own.
const shown = { frames: 0, cycle: 0 };
window.displayShown = () => ({ ...shown });
function counted(cycle) {
  shown.frames += 1;
  shown.cycle = cycle;
  document.dispatchEvent(new CustomEvent('display:frame', { detail: { cycle, time: performance.now() } }));
}

// Frames go to the worker as they came, their bytes moved, not copied.
function onFrame(buf) {
  worker?.postMessage({ buf }, [buf]);
}

const pixelAsks = new Map();
let nextAsk = 0;
function onWorker({ data }) {
  if (data.shown) {
    fitStyle(data.shown.width, data.shown.height);
    if (data.shown.whole) setLive(true);
    counted(data.shown.cycle);
    unsay('frame', 'other');
  } else if (data.failed) {
    askAgain();  // a part that would not decode: the whole picture again
  } else if (data.trouble) {
    couldNotDraw(data.trouble);
  } else if ('pixels' in data) {
    pixelAsks.get(data.pixels)?.({ width: data.width, height: data.height, data: data.data });
    pixelAsks.delete(data.pixels);
  }
}

// The canvas's pixels, {width, height, data (RGBA)}, once the frames sent
// before are drawn: the element cannot be read once the worker has it.
window.displayPixels = () => new Promise((resolve, reject) => {
  if (!worker) return reject(new Error(broken));
  const id = nextAsk++;
  pixelAsks.set(id, resolve);
  worker.postMessage({ pixels: id });
});

function connect() {
  keepOpen(DISPLAY_SOCKET_PATH, {
    open: (s) => {
      ws = s;
      // Live again once this connection's frames have covered the canvas.
      worker?.postMessage({ fresh: true });
      askView();
    },
    text: (text) => {
      try { onMessage(JSON.parse(text)); } catch { /* not ours to show */ }
    },
    binary: onFrame,
    closed: () => {
      ws = null;
      clearTimeout(viewTimer);
      viewTimer = 0;
      // The last picture stays; the mark says it is old.
      setLive(false);
    },
  }, { silence: LINK_SILENCE_MS, openWithin: LINK_OPEN_MS, retry: DISPLAY_RETRY_MS, retryMost: DISPLAY_RETRY_MOST_MS });
}

// A new size is asked for at the next animation frame, once however many
// resize events come, and at most four times a second (the server takes
// five): the last size is always asked for.
const ASK_EVERY_MS = 250;
let resizePending = false, lastAsk = 0;
function onResize() {
  if (resizePending) return;
  resizePending = true;
  const wait = Math.max(0, lastAsk + ASK_EVERY_MS - performance.now());
  setTimeout(() => requestAnimationFrame(() => {
    resizePending = false;
    const s = screenSize();
    if (!asked || s.width !== asked.width || s.height !== asked.height || s.ratio !== asked.ratio) {
      lastAsk = performance.now();
      askView();
    }
  }), wait);
}
addEventListener('resize', onResize);
// A change of zoom or screen changes the ratio without always resizing.
function watchRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => { onResize(); watchRatio(); }, { once: true });
}
watchRatio();

// The cursor hides when still.
let idleTimer = 0;
function awake() {
  document.body.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => document.body.classList.add('idle'), CURSOR_HIDE_MS);
}
addEventListener('pointermove', awake);
awake();

// The screen stays on where the browser lets a page ask.
let wakeLock = null;
async function keepAwake() {
  try {
    if ('wakeLock' in navigator && document.visibilityState === 'visible' && !wakeLock) {
      wakeLock = await navigator.wakeLock.request('screen');
      wakeLock.addEventListener('release', () => { wakeLock = null; });
    }
  } catch { /* refused: nothing more to do */ }
}
document.addEventListener('visibilitychange', keepAwake);
keepAwake();

// A double click or tap toggles full screen.
addEventListener('dblclick', () => {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else document.documentElement.requestFullscreen().catch(() => {});
});

// Nothing could draw what comes: the line above says why.
if (worker) connect();
