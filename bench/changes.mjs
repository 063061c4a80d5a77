// Change → shown: the benchmarks' changes, made from a bench socket opened
// in a page, each with the last update cycle that did not read it.
//
// The state that acknowledges a `set` may come up to 100 ms late (states
// are coalesced), so its cycle can be one or two past the cycle that took
// the change. Instead, every `set` follows an `inspect` on the same
// socket: serve takes a socket's messages in order, so the answer's cycle
// counts the cycles run before the change, and a frame of a later cycle
// shows it. (A cycle falling due between the two messages would be counted
// as showing the change: a window of microseconds.)
//
// Passed to page.evaluate: it must stand alone.
export async function driveChanges({ changes, gap = [150, 200], gauge = 0 }) {
  const ws = new WebSocket(`ws://${location.host}/ws`);
  ws.binaryType = 'arraybuffer';
  await new Promise((r) => { ws.onopen = r; });
  let answered = null, refused = false;
  ws.onmessage = (e) => {
    if (typeof e.data !== 'string') return;
    const m = JSON.parse(e.data);
    if (m.type === 'error' && m.request === 'set') refused = true;
    if (m.type === 'inspected') answered = m.cycle;
  };
  const out = [];
  for (let i = 0; i < changes; i++) {
    answered = null;
    refused = false;
    const t0 = performance.timeOrigin + performance.now();
    ws.send(JSON.stringify({ type: 'inspect', gauge, x: 0, y: 0 }));
    // Speeds every gauge shows as they are (past the dials' ends a needle
    // and its readout stop moving).
    ws.send(JSON.stringify({ type: 'set', token: 61, value: 60 + ((i * 37) % 300) }));
    while (answered === null && performance.timeOrigin + performance.now() - t0 < 3000) await new Promise((r) => setTimeout(r, 1));
    // Any error the set draws comes just after the answer.
    await new Promise((r) => setTimeout(r, 5));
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
