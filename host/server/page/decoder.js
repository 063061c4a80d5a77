// A display's canvas, drawn off the page's thread: the page hands the
// canvas over and posts each frame it is sent, so its own thread neither
// decodes nor paints. A display's parts are PNG files, made ImageBitmaps
// here (a Blob a part on the page's thread took most of a frame's time);
// each frame goes on the canvas whole and in the order it came.
//   in:  {canvas} once, first; {buf} a frame as sent; {fit: {width, height}}
//        the size the server says comes next; {fresh: true} a new
//        connection, whose frames are to cover the canvas; {pixels: id}
//   out: {shown: {cycle, width, height, whole}} a frame on the canvas,
//        `whole` once the frames since `fresh` have covered all of it;
//        {failed: true} a part would not decode; {trouble: why} a step threw
//        (what it drew is unknown); {pixels: id, width, height, data}
import { FRAME_KIND_GAUGE, FRAME_KIND_ENCODED } from './constants.js';
import { readHeader, readParts, readEncodedParts, putParts } from './frames.js';

const decodeOptions = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };
let canvas = null, ctx = null;
// Every step waits for the one before: frames, sizes and reads keep their order.
let turn = Promise.resolve();
const inTurn = (step) => {
  // A step that throws is told to the page; later steps still run.
  turn = turn.then(step).catch((e) => self.postMessage({ trouble: String(e?.message ?? e) }));
};

// A new size clears the canvas, as the page's own canvas did.
function fit(width, height) {
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
}

// What a new connection's frames have covered, in cells of COVER × COVER
// pixels (a cell counts once a part holds its top left pixel): its first picture
// may come in several frames, and until it is all there the canvas is
// partly the old link's.
const COVER = 16;
let cover = null;
function covered(f, parts) {
  if (!cover) return false;
  const cols = Math.ceil(f.width / COVER), rows = Math.ceil(f.height / COVER);
  if (cover.width !== f.width || cover.height !== f.height)
    cover = { width: f.width, height: f.height, cells: new Uint8Array(cols * rows), left: cols * rows };
  for (const p of parts) {
    const c0 = Math.max(0, Math.ceil(p.x / COVER)), c1 = Math.min(cols, Math.ceil((p.x + p.w) / COVER));
    const r0 = Math.max(0, Math.ceil(p.y / COVER)), r1 = Math.min(rows, Math.ceil((p.y + p.h) / COVER));
    for (let r = r0; r < r1; r++)
      for (let c = c0; c < c1; c++)
        if (!cover.cells[r * cols + c]) {
          cover.cells[r * cols + c] = 1;
          cover.left -= 1;
        }
  }
  if (cover.left > 0) return false;
  cover = null;
  return true;
}

function drawn(f, parts) {
  self.postMessage({ shown: { cycle: f.cycle, width: f.width, height: f.height, whole: covered(f, parts) } });
}

function frame(buf) {
  const f = readHeader(buf);
  if (!f || !f.width || !f.height) return;
  if (f.kind === FRAME_KIND_ENCODED) {
    const parts = readEncodedParts(f);
    if (!parts) return;
    // Decoded at once, drawn in turn.
    const decoded = Promise.all(parts.map((p) =>
      createImageBitmap(new Blob([p.bytes], { type: 'image/png' }), decodeOptions).then((bitmap) => ({ x: p.x, y: p.y, bitmap }))));
    inTurn(() => decoded.then((bitmaps) => {
      fit(f.width, f.height);
      ctx.imageSmoothingEnabled = false;  // 1:1 anyway; a resize sets it back
      for (const p of bitmaps) {
        ctx.drawImage(p.bitmap, p.x, p.y);
        p.bitmap.close();
      }
      drawn(f, parts);
    }, () => self.postMessage({ failed: true })));
  } else if (f.kind === FRAME_KIND_GAUGE) {
    const parts = readParts(f);
    if (!parts) return;
    inTurn(() => {
      fit(f.width, f.height);
      putParts(ctx, parts);
      drawn(f, parts);
    });
  }
}

self.onmessage = ({ data }) => {
  if (data.canvas) {
    canvas = data.canvas;
    ctx = canvas.getContext('2d', { alpha: false });
  } else if (data.buf) {
    frame(data.buf);
  } else if (data.fresh) {
    inTurn(() => { cover = { width: 0, height: 0 }; });
  } else if (data.fit) {
    inTurn(() => fit(data.fit.width, data.fit.height));
  } else if ('pixels' in data) {
    inTurn(() => {
      const { data: rgba } = ctx.getImageData(0, 0, canvas.width, canvas.height);
      self.postMessage({ pixels: data.pixels, width: canvas.width, height: canvas.height, data: rgba }, [rgba.buffer]);
    });
  }
};
