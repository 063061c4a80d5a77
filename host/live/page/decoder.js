// A display's frames decoded off the page's thread: each part's PNG made
// into an ImageBitmap here, where wrapping it in a Blob costs the page
// nothing (a Blob a part took most of a frame's time there). Answers each
// frame, in the order they came, with {id, parts: [{x, y, bitmap}]},
// {id, failed: true} when a part would not decode, or {id, parts: null}
// when the frame was cut short.
import { readHeader, readEncodedParts } from './frames.js';

const decodeOptions = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };
let answered = Promise.resolve();

self.onmessage = ({ data: { id, buf } }) => {
  const f = readHeader(buf);
  const parts = f && readEncodedParts(f);
  const decoded = parts && Promise.all(parts.map((p) =>
    createImageBitmap(new Blob([p.bytes], { type: 'image/png' }), decodeOptions).then((bitmap) => ({ x: p.x, y: p.y, bitmap }))));
  answered = answered.then(() => decoded).then(
    (bitmaps) => self.postMessage({ id, parts: bitmaps || null }, (bitmaps || []).map((p) => p.bitmap)),
    () => self.postMessage({ id, failed: true }));
};
