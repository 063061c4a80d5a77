// serve's binary frames (protocol.md): the one reader of their header and
// parts, and what puts them on a canvas and counts them shown. The bench
// page and the display page both draw with it.
import {
  FRAME_HEADER_SIZE, FRAME_KIND_OFFSET, FRAME_GAUGE_OFFSET, FRAME_WIDTH_OFFSET, FRAME_HEIGHT_OFFSET, FRAME_CYCLE_OFFSET,
  FRAME_PART_COUNT_OFFSET, FRAME_PARTS_OFFSET,
  PART_HEADER_SIZE, PART_X_OFFSET, PART_Y_OFFSET, PART_WIDTH_OFFSET, PART_HEIGHT_OFFSET, PART_PIXEL_SIZE,
  PART_BYTES_OFFSET, ENCODED_PART_HEADER_SIZE,
} from './constants.js';

// A frame's header, {kind, gauge, width, height, cycle, buf, view}, or
// null when the message is shorter than one.
export function readHeader(buf) {
  if (buf.byteLength < FRAME_HEADER_SIZE) return null;
  const view = new DataView(buf);
  return {
    kind: view.getUint8(FRAME_KIND_OFFSET),
    gauge: view.getUint8(FRAME_GAUGE_OFFSET),
    width: view.getUint32(FRAME_WIDTH_OFFSET, true),
    height: view.getUint32(FRAME_HEIGHT_OFFSET, true),
    cycle: view.getUint32(FRAME_CYCLE_OFFSET, true),
    buf, view,
  };
}

// A frame's parts, each {x, y, w, h} and what `body(at, x, y, w, h)`
// reads of it ({bytes, end}), or null when the frame is cut short or a
// part lies outside the picture.
function readPartsWith(f, headerSize, body) {
  const { buf, view } = f;
  if (buf.byteLength < FRAME_PARTS_OFFSET) return null;
  const count = view.getUint32(FRAME_PART_COUNT_OFFSET, true);
  const parts = [];
  for (let i = 0, at = FRAME_PARTS_OFFSET; i < count; i++) {
    if (at + headerSize > buf.byteLength) return null;
    const [x, y, w, h] = [PART_X_OFFSET, PART_Y_OFFSET, PART_WIDTH_OFFSET, PART_HEIGHT_OFFSET].map((o) => view.getUint32(at + o, true));
    const bytes = body(at, w, h);
    if (x + w > f.width || y + h > f.height || at + headerSize + bytes > buf.byteLength) return null;
    parts.push({ x, y, w, h, at: at + headerSize, bytes });
    at += headerSize + bytes;
  }
  return parts;
}

// A gauge's frame: {x, y, w, h, pixels} with RGBA rows top down.
export function readParts(f) {
  const parts = readPartsWith(f, PART_HEADER_SIZE, (at, w, h) => w * h * PART_PIXEL_SIZE);
  return parts && parts.map((p) => ({ x: p.x, y: p.y, w: p.w, h: p.h, pixels: new Uint8ClampedArray(f.buf, p.at, p.bytes) }));
}

// A display's frame: {x, y, w, h, bytes} with `bytes` a PNG file.
export function readEncodedParts(f) {
  const parts = readPartsWith(f, ENCODED_PART_HEADER_SIZE, (at) => f.view.getUint32(at + PART_BYTES_OFFSET, true));
  return parts && parts.map((p) => ({ x: p.x, y: p.y, w: p.w, h: p.h, bytes: new Uint8Array(f.buf, p.at, p.bytes) }));
}

export function putParts(ctx, parts) {
  for (const p of parts)
    if (p.w && p.h) ctx.putImageData(new ImageData(p.pixels, p.w, p.h), p.x, p.y);
}

// Encoded frames go on the canvas whole and in the order they came; their
// parts are decoded by decoder.js, a worker, meanwhile. `fit(f)` comes
// before a frame is drawn, `done(f)` after; `failed()` when a part would
// not decode. The frame's bytes go to the worker: `f` keeps its header.
export function encodedPainter(ctx, { fit, done, failed }) {
  const decoder = new Worker(new URL('./decoder.js', import.meta.url), { type: 'module' });
  const answers = new Map();
  decoder.onmessage = ({ data }) => {
    answers.get(data.id)?.(data);
    answers.delete(data.id);
  };
  let next = 0, drawn = Promise.resolve();
  return (f) => {
    const id = next++;
    const head = { kind: f.kind, gauge: f.gauge, width: f.width, height: f.height, cycle: f.cycle };
    const answer = new Promise((resolve) => answers.set(id, resolve));
    decoder.postMessage({ id, buf: f.buf }, [f.buf]);
    drawn = drawn.then(() => answer).then(({ parts, failed: bad }) => {
      if (bad) return failed();
      if (!parts) return;
      fit(head);
      ctx.imageSmoothingEnabled = false;  // 1:1 anyway; a resize sets it back
      for (const p of parts) {
        ctx.drawImage(p.bitmap, p.x, p.y);
        p.bitmap.close();
      }
      done(head);
    });
  };
}

// A canvas's frames shown (its data-frames, for tests and figures) and
// the cycle of the last; the count.
export function markShown(canvas, cycle) {
  const frames = Number(canvas.dataset.frames || 0) + 1;
  canvas.dataset.frames = String(frames);
  canvas.dataset.cycle = String(cycle);
  return frames;
}
