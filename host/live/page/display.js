// One panel window on a whole screen. The server draws it at this screen's
// size in device pixels; they go on the canvas 1:1, never scaled by the
// browser. It only watches, keeps its last picture when the link drops,
// and comes back by itself.
import { DISPLAY_SOCKET_PATH, CURSOR_HIDE_MS, FRAME_KIND_GAUGE, FRAME_KIND_ENCODED } from './constants.js';
import { readHeader, readParts, putParts, encodedPainter, markShown } from './frames.js';
import { keepOpen } from './link.js';

const canvas = document.querySelector('[data-testid="display"]');
const ctx = canvas.getContext('2d', { alpha: false });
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

// The screen in device pixels, and the canvas laid over it exactly.
function screenSize() {
  const ratio = window.devicePixelRatio || 1;
  return { width: Math.max(1, Math.round(innerWidth * ratio)), height: Math.max(1, Math.round(innerHeight * ratio)), ratio };
}

function fitCanvas(width, height) {
  const ratio = window.devicePixelRatio || 1;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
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
    if (m.width && m.height) fitCanvas(m.width, m.height);
    if (m.title) document.title = `${m.title} · panel-host`;
    if (m.feed) noData.hidden = m.feed !== 'lost';
    if (typeof m.brightness === 'number') {
      benchBrightness = m.brightness;
      dim();
    }
  } else if (m.type === 'error') {
    trouble.textContent = m.message;
    trouble.hidden = false;
  }
}

// Counted when the screen can show it, as the bench page counts.
function counted(cycle) {
  requestAnimationFrame(() => {
    markShown(canvas, cycle);
    document.dispatchEvent(new CustomEvent('display:frame', { detail: { cycle, time: performance.now() } }));
  });
}

// Frames go on the canvas 1:1; a display's come encoded, a gauge's raw.
const paint = encodedPainter(ctx, {
  fit: (f) => { if (f.width !== canvas.width || f.height !== canvas.height) fitCanvas(f.width, f.height); },
  done: (f) => counted(f.cycle),
  failed: () => askView(),  // a part that would not decode: the whole picture again
});

function onFrame(buf) {
  const f = readHeader(buf);
  if (!f || !f.width || !f.height) return;
  if (f.kind === FRAME_KIND_ENCODED) return paint(f);
  if (f.kind !== FRAME_KIND_GAUGE) return;
  if (f.width !== canvas.width || f.height !== canvas.height) fitCanvas(f.width, f.height);
  const parts = readParts(f);
  if (!parts) return;
  putParts(ctx, parts);
  counted(f.cycle);
}

function connect() {
  keepOpen(DISPLAY_SOCKET_PATH, {
    open: (s) => {
      ws = s;
      noLink.hidden = true;
      trouble.hidden = true;
      askView();
    },
    text: (text) => {
      try { onMessage(JSON.parse(text)); } catch { /* not ours to show */ }
    },
    binary: onFrame,
    closed: () => {
      ws = null;
      // The last picture stays; the mark says it is old.
      noLink.hidden = false;
    },
  });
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

connect();
