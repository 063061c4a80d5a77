// The displays' own list: the windows and the addresses serve answers at,
// asked of serve once (/displays.json), written by the bench's own writer.
import { el, tid } from './shared.js';
import { windowEntry } from './windows.js';

try {
  const r = await fetch('/displays.json', { cache: 'no-store' });
  if (!r.ok) throw new Error(`serve answered ${r.status}`);
  const { addresses, windows } = await r.json();
  // What a board without a browser runs instead: panel-display, serve's address and the window.
  const command = (w) => el('code', { class: 'command', 'data-testid': 'display-command', text: `panel-display ${addresses[0]}/ --window ${w.number}` });
  tid('displays').replaceChildren(...windows.map((w) => windowEntry(w, addresses, { more: [el('br'), command(w)] })));
} catch (e) {
  const p = tid('trouble');
  p.textContent = `The list could not be had: ${e.message}`;
  p.hidden = false;
}
