// The one WebSocket to panel-host: connecting (and again when it drops),
// sending within the server's limit, and reading its binary frames.
import {
  SOCKET_PATH, MESSAGE_LIMIT,
  FRAME_HEADER_SIZE, FRAME_KIND_GAUGE, FRAME_KIND_CLIP,
  FRAME_KIND_OFFSET, FRAME_GAUGE_OFFSET, FRAME_WIDTH_OFFSET, FRAME_HEIGHT_OFFSET, FRAME_CYCLE_OFFSET,
  FRAME_PART_COUNT_OFFSET, FRAME_PARTS_OFFSET,
  PART_HEADER_SIZE, PART_X_OFFSET, PART_Y_OFFSET, PART_WIDTH_OFFSET, PART_HEIGHT_OFFSET, PART_PIXEL_SIZE,
} from './constants.js';
import { tid, say } from './shared.js';

let ws = null;
let everOpen = false;

// `on.message(m)` for each JSON message, `on.frame(f)` for a gauge's frame
// (see readParts), `on.clip(bytes)` for a recorded clip's WebP file.
export function connect(on) {
  // The token serve printed in the page's address lets this page drive the bench.
  const token = new URLSearchParams(location.search).get('token');
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + SOCKET_PATH +
    (token ? '?token=' + encodeURIComponent(token) : '');
  setConnection('connecting');
  ws = new WebSocket(url);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => { everOpen = true; setConnection('open'); };
  ws.onmessage = (e) => (typeof e.data === 'string' ? onText(e.data, on) : onBinary(e.data, on));
  ws.onclose = () => {
    ws = null;
    setConnection('lost');
    setTimeout(() => connect(on), 1000);
  };
}

function setConnection(state) {
  const c = tid('connection');
  c.dataset.state = state;
  c.textContent = state === 'open' ? 'connected' : state === 'lost' ? 'connection lost, reconnecting…' : 'connecting…';
  tid('lost-overlay').hidden = state === 'open' || !everOpen;
}

export function send(msg) {
  const text = JSON.stringify(msg);
  // The limit counts bytes as sent (UTF-8), not characters.
  const bytes = new TextEncoder().encode(text).length;
  if (bytes > MESSAGE_LIMIT) return say(`${msg.type}: the message would be ${bytes} bytes, more than ${MESSAGE_LIMIT}`, 'page');
  if (!ws || ws.readyState !== WebSocket.OPEN) return say('not connected: nothing was sent', msg.type);
  ws.send(text);
}

function onText(text, on) {
  let m;
  try { m = JSON.parse(text); } catch { return say('the server sent something that is not JSON', 'page'); }
  on.message(m);
}

function onBinary(buf, on) {
  if (buf.byteLength < FRAME_HEADER_SIZE) return;
  const view = new DataView(buf);
  const kind = view.getUint8(FRAME_KIND_OFFSET);
  if (kind === FRAME_KIND_GAUGE) {
    on.frame({
      gauge: view.getUint8(FRAME_GAUGE_OFFSET),
      width: view.getUint32(FRAME_WIDTH_OFFSET, true),
      height: view.getUint32(FRAME_HEIGHT_OFFSET, true),
      cycle: view.getUint32(FRAME_CYCLE_OFFSET, true),
      buf, view,
    });
  } else if (kind === FRAME_KIND_CLIP) on.clip(buf.slice(FRAME_HEADER_SIZE));
}

// A frame's changed parts, {x, y, w, h, pixels} with RGBA rows top down,
// or null when the frame is cut short or a part lies outside the picture.
export function readParts(f) {
  const { buf, view } = f;
  if (buf.byteLength < FRAME_PARTS_OFFSET) return null;
  const count = view.getUint32(FRAME_PART_COUNT_OFFSET, true);
  const parts = [];
  for (let i = 0, at = FRAME_PARTS_OFFSET; i < count; i++) {
    if (at + PART_HEADER_SIZE > buf.byteLength) return null;
    const [x, y, w, h] = [PART_X_OFFSET, PART_Y_OFFSET, PART_WIDTH_OFFSET, PART_HEIGHT_OFFSET].map((o) => view.getUint32(at + o, true));
    const bytes = w * h * PART_PIXEL_SIZE;
    if (x + w > f.width || y + h > f.height || at + PART_HEADER_SIZE + bytes > buf.byteLength) return null;
    parts.push({ x, y, w, h, pixels: new Uint8ClampedArray(buf, at + PART_HEADER_SIZE, bytes) });
    at += PART_HEADER_SIZE + bytes;
  }
  return parts;
}
