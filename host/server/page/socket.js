// The bench page's WebSocket to panel-host: connecting (and again when it
// drops), sending within the server's limit, and handing on its frames.
import { SOCKET_PATH, MESSAGE_LIMIT, FRAME_HEADER_SIZE, FRAME_KIND_GAUGE, FRAME_KIND_CLIP } from './constants.js';
import { tid, say } from './shared.js';
import { keepOpen } from './link.js';
import { readHeader } from './frames.js';

let ws = null;
let everOpen = false;

// `on.message(m)` for each JSON message, `on.frame(f)` for a gauge's frame
// (see readParts in frames.js), `on.clip(bytes)` for a recorded clip's WebP file.
export function connect(on) {
  // The token serve printed in the page's address lets this page drive the bench.
  const token = new URLSearchParams(location.search).get('token');
  keepOpen(SOCKET_PATH + (token ? '?token=' + encodeURIComponent(token) : ''), {
    connecting: () => setConnection('connecting'),
    open: (s) => { ws = s; everOpen = true; setConnection('open'); },
    text: (text) => onText(text, on),
    binary: (buf) => onBinary(buf, on),
    closed: () => { ws = null; setConnection('lost'); },
  });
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
  const f = readHeader(buf);
  if (!f) return;
  if (f.kind === FRAME_KIND_GAUGE) on.frame(f);
  else if (f.kind === FRAME_KIND_CLIP) on.clip(buf.slice(FRAME_HEADER_SIZE));
}
