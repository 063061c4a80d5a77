// serve's binary frames (protocol.md): the one reader of their header and
// parts, and what puts them on a canvas and counts them shown. The bench
// page and the display page's worker (decoder.js) both draw with it.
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

// A canvas's frames shown (its data-frames, for tests and figures) and
// the cycle of the last; the count.
export function markShown(canvas, cycle) {
  const frames = Number(canvas.dataset.frames || 0) + 1;
  canvas.dataset.frames = String(frames);
  canvas.dataset.cycle = String(cycle);
  return frames;
}
