// Change → shown: the benchmarks' changes, made from a bench socket opened
// in a page, each with the last update cycle that did not read it.
//
// The state that acknowledges a `set` may come up to 100 ms late (states
// are coalesced), so its cycle can be one or two past the cycle that took
// the change. Instead, every `set` is followed on the same socket by an
// `inspect`, which is answered at once: serve handles a socket's messages
// in order on one thread, so every gauge frame queued before the `set` was
// handled reaches this socket before the answer, and the highest cycle
// among them is the last cycle without the change. A frame whose cycle is
// greater shows it. (If serve ran the poked cycle between the two
// messages, the figure counts one cycle too many: it errs long, never short.)
//
// Passed to page.evaluate: it must stand alone.
export async function driveChanges({ changes, gap = [150, 200], gauge = 0 }) {
  const ws = new WebSocket(`ws://${location.host}/ws`);
  ws.binaryType = 'arraybuffer';
  await new Promise((r) => { ws.onopen = r; });
  let lastCycle = -1, answered = null, refused = false;
  ws.onmessage = (e) => {
    if (typeof e.data !== 'string') {
      const v = new DataView(e.data);
      if (v.byteLength >= 16 && v.getUint8(0) === 1) lastCycle = Math.max(lastCycle, v.getUint32(12, true));
      return;
    }
    const m = JSON.parse(e.data);
    if (m.type === 'error' && m.request === 'set') refused = true;
    if (m.type === 'inspected' || (m.type === 'error' && m.request === 'inspect')) answered = lastCycle;
  };
  // Frames first: the page is told every gauge before it is told a cycle.
  while (lastCycle < 0) await new Promise((r) => setTimeout(r, 5));
  const out = [];
  for (let i = 0; i < changes; i++) {
    answered = null;
    refused = false;
    const t0 = performance.timeOrigin + performance.now();
    ws.send(JSON.stringify({ type: 'set', token: 61, value: 60 + ((i * 37) % 600) }));
    ws.send(JSON.stringify({ type: 'inspect', gauge, x: 0, y: 0 }));
    while (answered === null && performance.timeOrigin + performance.now() - t0 < 3000) await new Promise((r) => setTimeout(r, 1));
    // A change refused (a page that may only watch) is no change: not timed.
    out.push({ t0, after: refused ? null : answered });
    await new Promise((r) => setTimeout(r, gap[0] + Math.random() * (gap[1] - gap[0])));
  }
  ws.send(JSON.stringify({ type: 'release_all' }));
  ws.close();
  return out;
}

// Each change's latency: from its `set` to the first frame shown after it
// of a cycle past `after`. frames: [{cycle, at}] with `at` on the wall clock (ms).
export function latencies(changes, frames) {
  const out = [];
  for (const c of changes) {
    if (c.after === null) continue;
    const f = frames.find((x) => x.cycle > c.after && x.at > c.t0);
    if (f) out.push(f.at - c.t0);
  }
  return out.sort((a, b) => a - b);
}
