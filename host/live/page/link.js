// A WebSocket to serve on this page's own host, opened again a while
// after it closes for as long as the page is open: the bench page's and
// every display's.
import { SOCKET_RETRY_MS } from './constants.js';

// `path` with its query; `on.connecting()` before each try, `on.open(ws)`,
// `on.text(string)`, `on.binary(ArrayBuffer)`, `on.closed()`.
export function keepOpen(path, on) {
  on.connecting?.();
  const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + path);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => on.open(ws);
  ws.onmessage = (e) => (typeof e.data === 'string' ? on.text(e.data) : on.binary(e.data));
  ws.onclose = () => {
    on.closed();
    setTimeout(() => keepOpen(path, on), SOCKET_RETRY_MS);
  };
}
