// A display's canvas, drawn off the page's thread: the page hands the
// canvas over and posts each frame it is sent, so its own thread neither
// decodes nor paints. A display's parts are PNG files, made ImageBitmaps
// here (a Blob a part on the page's thread took most of a frame's time);
// each frame goes on the canvas whole and in the order it came.
//   in:  {canvas} once, first; {buf} a frame as sent; {fit: {width, height}}
//        the size the server says comes next; {pixels: id}
//   out: {shown: {cycle, width, height}} a frame on the canvas;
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

function drawn(f) {
  self.postMessage({ shown: { cycle: f.cycle, width: f.width, height: f.height } });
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
      drawn(f);
    }, () => self.postMessage({ failed: true })));
  } else if (f.kind === FRAME_KIND_GAUGE) {
    const parts = readParts(f);
    if (!parts) return;
    inTurn(() => {
      fit(f.width, f.height);
      putParts(ctx, parts);
      drawn(f);
    });
  }
}

self.onmessage = ({ data }) => {
  if (data.canvas) {
    canvas = data.canvas;
    ctx = canvas.getContext('2d', { alpha: false });
  } else if (data.buf) {
    frame(data.buf);
  } else if (data.fit) {
    inTurn(() => fit(data.fit.width, data.fit.height));
  } else if ('pixels' in data) {
    inTurn(() => {
      const { data: rgba } = ctx.getImageData(0, 0, canvas.width, canvas.height);
      self.postMessage({ pixels: data.pixels, width: canvas.width, height: canvas.height, data: rgba }, [rgba.buffer]);
    });
  }
};
