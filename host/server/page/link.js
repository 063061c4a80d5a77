// A WebSocket to serve on this page's own host, opened again a while
// after it closes for as long as the page is open: the bench page's and
// every display's.
import { SOCKET_RETRY_MS } from './constants.js';

// `path` with its query; `on.connecting()` before each try, `on.open(ws)`,
// `on.text(string)`, `on.binary(ArrayBuffer)`, `on.closed()`.
// Options: `silence`, ms with nothing heard after which the link counts as
// lost and is opened anew (serve sends a heartbeat well within it; a peer
// gone without a word never closes the socket itself); `openWithin`, ms a
// try may take to open; `retry` and `retryMost`, the wait before the next
// try, doubling from one to the other while tries fail, back to the first
// once something is heard.
export function keepOpen(path, on, { silence = 0, openWithin = 0, retry = SOCKET_RETRY_MS, retryMost = retry } = {}) {
  let wait = retry;
  const tryOpen = () => {
    on.connecting?.();
    const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + path);
    ws.binaryType = 'arraybuffer';
    let heard = performance.now(), done = false, watch = 0;
    // Given up once: its events say nothing more, and the next try is made.
    const over = () => {
      if (done) return;
      done = true;
      clearInterval(watch);
      ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
      try { ws.close(); } catch { /* already closing */ }
      on.closed();
      setTimeout(tryOpen, wait);
      wait = Math.min(retryMost, wait * 2);
    };
    if (silence || openWithin)
      watch = setInterval(() => {
        const quiet = performance.now() - heard;
        if (ws.readyState === WebSocket.CONNECTING ? openWithin && quiet > openWithin : silence && quiet > silence) over();
      }, 100);
    ws.onopen = () => {
      heard = performance.now();
      on.open(ws);
    };
    ws.onmessage = (e) => {
      heard = performance.now();
      wait = retry;
      if (typeof e.data === 'string') on.text(e.data);
      else on.binary(e.data);
    };
    ws.onclose = over;
  };
  tryOpen();
}
