// One entry of a list of the panel's windows (the bench page's and the
// displays' own page): a link to its display, the address other machines
// open it at with a QR code of it (drawn by serve) for a tablet's camera,
// and the other addresses it answers at.
import { el } from './shared.js';

// `origins[0]` is the address shown first; `more` goes after the size.
export function windowEntry(w, origins, { tab = false, more = [] } = {}) {
  const path = `/display/${w.number}`;
  const address = origins[0] + path;
  const link = (href, props) => el('a', { href, ...(tab ? { target: '_blank', rel: 'noopener' } : {}), ...props });
  return el('li', { 'data-testid': 'display-entry', 'data-address': address },
    link(path, { 'data-testid': 'display-link', text: w.title }),
    el('span', { class: 'dim', text: ` window ${w.number} · ${w.width} × ${w.height}` }),
    ...more,
    el('figure', { class: 'reach' },
      el('img', { class: 'qr', src: `${path}/qr.svg`, alt: `QR code of ${address}`, 'data-testid': 'display-qr' }),
      el('figcaption', {}, ...origins.flatMap((o, i) => [
        i ? el('br') : null,
        link(o + path, { 'data-testid': i ? 'display-other-address' : 'display-address', text: o + path })]))));
}
