// One panel window on a whole screen. The server draws it at this screen's
// size in device pixels; they go on the canvas 1:1, never scaled by the
// browser. It only watches, keeps its last picture when the link drops,
// and comes back by itself.
import { DISPLAY_SOCKET_PATH, DISPLAY_RETRY_MS, CURSOR_HIDE_MS, FRAME_HEADER_SIZE, FRAME_KIND_OFFSET, FRAME_KIND_GAUGE,
  FRAME_KIND_ENCODED, FRAME_WIDTH_OFFSET, FRAME_HEIGHT_OFFSET, FRAME_CYCLE_OFFSET, FRAME_PART_COUNT_OFFSET,
  FRAME_PARTS_OFFSET, PART_X_OFFSET, PART_Y_OFFSET, PART_WIDTH_OFFSET, PART_HEIGHT_OFFSET, PART_BYTES_OFFSET,
  ENCODED_PART_HEADER_SIZE } from './constants.js';
import { readParts } from './socket.js';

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
let shown = 0;     // frames put on the canvas, for tests and figures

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
    shown++;
    canvas.dataset.frames = String(shown);
    canvas.dataset.cycle = String(cycle);
    document.dispatchEvent(new CustomEvent('display:frame', { detail: { cycle, time: performance.now() } }));
  });
}

// An encoded frame's parts, {x, y, w, h, bytes} with `bytes` a PNG file,
// or null when the frame is cut short or a part lies outside the picture.
function readEncodedParts(f) {
  const { buf, view } = f;
  if (buf.byteLength < FRAME_PARTS_OFFSET) return null;
  const count = view.getUint32(FRAME_PART_COUNT_OFFSET, true);
  const parts = [];
  for (let i = 0, at = FRAME_PARTS_OFFSET; i < count; i++) {
    if (at + ENCODED_PART_HEADER_SIZE > buf.byteLength) return null;
    const [x, y, w, h, n] = [PART_X_OFFSET, PART_Y_OFFSET, PART_WIDTH_OFFSET, PART_HEIGHT_OFFSET, PART_BYTES_OFFSET]
      .map((o) => view.getUint32(at + o, true));
    if (x + w > f.width || y + h > f.height || at + ENCODED_PART_HEADER_SIZE + n > buf.byteLength) return null;
    parts.push({ x, y, w, h, bytes: new Uint8Array(buf, at + ENCODED_PART_HEADER_SIZE, n) });
    at += ENCODED_PART_HEADER_SIZE + n;
  }
  return parts;
}

// Frames go on the canvas whole and in the order they came; their parts
// are decoded by the browser off this thread meanwhile.
let drawn = Promise.resolve();
const decodeOptions = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };

function onFrame(buf) {
  if (buf.byteLength < FRAME_HEADER_SIZE) return;
  const view = new DataView(buf);
  const kind = view.getUint8(FRAME_KIND_OFFSET);
  const f = { width: view.getUint32(FRAME_WIDTH_OFFSET, true), height: view.getUint32(FRAME_HEIGHT_OFFSET, true), buf, view };
  if (!f.width || !f.height) return;
  const cycle = view.getUint32(FRAME_CYCLE_OFFSET, true);
  if (kind === FRAME_KIND_ENCODED) {
    const parts = readEncodedParts(f);
    if (!parts) return;
    const decoded = Promise.all(parts.map((p) =>
      createImageBitmap(new Blob([p.bytes], { type: 'image/png' }), decodeOptions).then((bitmap) => ({ x: p.x, y: p.y, bitmap }))));
    drawn = drawn.then(() => decoded).then((bitmaps) => {
      if (f.width !== canvas.width || f.height !== canvas.height) fitCanvas(f.width, f.height);
      ctx.imageSmoothingEnabled = false;  // 1:1 anyway; a resize sets it back
      for (const p of bitmaps) {
        ctx.drawImage(p.bitmap, p.x, p.y);
        p.bitmap.close();
      }
      counted(cycle);
    }, () => askView());  // a part that would not decode: the whole picture again
    return;
  }
  if (kind !== FRAME_KIND_GAUGE) return;
  if (f.width !== canvas.width || f.height !== canvas.height) fitCanvas(f.width, f.height);
  const parts = readParts(f);
  if (!parts) return;
  for (const p of parts) ctx.putImageData(new ImageData(p.pixels, p.w, p.h), p.x, p.y);
  counted(cycle);
}

function connect() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + DISPLAY_SOCKET_PATH;
  ws = new WebSocket(url);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => {
    noLink.hidden = true;
    trouble.hidden = true;
    askView();
  };
  ws.onmessage = (e) => {
    if (typeof e.data === 'string') {
      try { onMessage(JSON.parse(e.data)); } catch { /* not ours to show */ }
    } else {
      onFrame(e.data);
    }
  };
  ws.onclose = () => {
    ws = null;
    // The last picture stays; the mark says it is old.
    noLink.hidden = false;
    setTimeout(connect, DISPLAY_RETRY_MS);
  };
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
