// The displays' own list: the windows and the addresses serve answers at,
// asked of serve once (/displays.json), written by the bench's own writer.
import { tid } from './shared.js';
import { windowEntry } from './windows.js';

try {
  const r = await fetch('/displays.json', { cache: 'no-store' });
  if (!r.ok) throw new Error(`serve answered ${r.status}`);
  const { addresses, windows } = await r.json();
  tid('displays').replaceChildren(...windows.map((w) => windowEntry(w, addresses)));
} catch (e) {
  const p = tid('trouble');
  p.textContent = `The list could not be had: ${e.message}`;
  p.hidden = false;
}
