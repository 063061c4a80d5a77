// The panel: one card a gauge, its canvas kept up to date from the frames.
import { $, tid, el, say } from './shared.js';
import { send } from './socket.js';
import { readParts, putParts, markShown } from './frames.js';

export const panel = {
  cards: new Map(),   // gauge id -> {fig, canvas, ctx, status, error, meta, cross}
  pending: new Map(), // gauge id -> cycle of the newest frame not yet counted
  scheduled: false,
  zoom: 1,
  // Set by whoever points into the cards (the inspector).
  onCard: () => {},
  onZoom: () => {},

  build(gauges) {
    const root = tid('panel');
    const keep = new Set(gauges.map((g) => g.id));
    for (const [id, card] of this.cards) if (!keep.has(id)) { card.fig.remove(); this.cards.delete(id); }
    for (const g of gauges) {
      let card = this.cards.get(g.id);
      if (!card) { card = this.card(g); this.cards.set(g.id, card); }
      root.append(card.fig);  // keeps the server's order
      this.update(card, g);
    }
  },

  card(g) {
    const canvas = el('canvas', { 'data-testid': 'gauge-canvas', 'data-frames': '0', 'data-cycle': '' });
    const cross = el('div', { class: 'cross', hidden: true });
    const screen = el('div', { class: 'screen' }, canvas, cross);
    const status = el('div', { class: 'gstatus', 'data-testid': 'gauge-status' });
    const error = el('div', { class: 'gerror', 'data-testid': 'gauge-error', hidden: true });
    const meta = el('div', { class: 'gmeta' },
      'loads ', el('span', { 'data-testid': 'gauge-loads' }), ' · frame ', el('span', { 'data-testid': 'gauge-cycle', text: '–' }));
    const fig = el('figure', { class: 'gauge', 'data-testid': `gauge-${g.name}`, 'data-gauge': String(g.id) },
      screen,
      el('figcaption', {},
        el('div', { class: 'gname', 'data-testid': 'gauge-name' }),
        el('div', { class: 'gtitle' }),
        status, error, meta,
        el('div', { class: 'gactions' },
          el('button', { type: 'button', 'data-testid': 'gauge-restart', title: 'Pre-kill, then pre-initialize', text: 'Restart', onclick: () => send({ type: 'restart', gauge: g.id }) }),
          el('button', { type: 'button', 'data-testid': 'gauge-reload', title: 'Load the module file afresh', text: 'Reload', onclick: () => send({ type: 'reload', gauge: g.id }) }))));
    const card = { id: g.id, fig, canvas, ctx: canvas.getContext('2d'), status, error, meta, cross, frames: 0, received: 0 };
    this.onCard(card);
    return card;
  },

  update(card, g) {
    card.width = g.width;
    card.height = g.height;
    if (card.canvas.width !== g.width || card.canvas.height !== g.height) {
      card.canvas.width = g.width;
      card.canvas.height = g.height;
    }
    this.size(card);
    card.fig.dataset.status = g.status;
    card.fig.dataset.loads = String(g.loads);
    $('.gname', card.fig).textContent = g.name;
    $('.gtitle', card.fig).textContent = g.title && g.title !== g.name ? g.title : '';
    card.fig.title = g.tooltip || '';
    tid('gauge-loads', card.fig).textContent = String(g.loads);
    // The server's message names the file first; the page already does.
    const error = g.error || '';
    const cause = g.file && error.includes(g.file + ': ') ? error.slice(error.indexOf(g.file + ': ') + g.file.length + 2) : error;
    if (g.status === 'stopped') {
      card.status.textContent = cause ? cause : 'stopped';
      card.error.hidden = true;
    } else {
      card.status.textContent = g.status === 'starting' ? 'loading…' : g.status;
      card.error.hidden = !cause;
      card.error.textContent = cause ? `last reload failed: ${cause}` : '';
    }
    card.status.title = error;
  },

  size(card) {
    // Wide enough for its caption and buttons even when the gauge is narrow.
    card.fig.style.width = `${Math.max(card.width * this.zoom, 130)}px`;
    card.canvas.style.width = `${card.width * this.zoom}px`;
    card.canvas.style.height = `${card.height * this.zoom}px`;
  },

  setZoom(z) {
    this.zoom = z;
    for (const card of this.cards.values()) this.size(card);
    this.onZoom();
  },

  // A frame carries only the parts of the picture that changed: each is
  // put in place as it comes, so none is lost when frames come faster
  // than the display.
  frame(f) {
    const card = this.cards.get(f.gauge);
    if (!card) return;
    const parts = readParts(f);
    if (!parts) return say(`a frame of gauge ${f.gauge} was cut short`, 'page');
    if (card.canvas.width !== f.width || card.canvas.height !== f.height) {
      card.canvas.width = card.width = f.width;
      card.canvas.height = card.height = f.height;
      this.size(card);
    }
    putParts(card.ctx, parts);
    card.canvas.dataset.received = String(++card.received);
    this.pending.set(f.gauge, f.cycle);
    if (!this.scheduled) {
      this.scheduled = true;
      requestAnimationFrame(() => this.shown());
    }
  },

  // Counted once per display frame, when what was put is shown.
  shown() {
    this.scheduled = false;
    for (const [id, cycle] of this.pending) {
      const card = this.cards.get(id);
      if (!card) continue;
      card.frames = markShown(card.canvas, cycle);
      tid('gauge-cycle', card.fig).textContent = String(cycle);
      document.dispatchEvent(new CustomEvent('bench:frame', { detail: { gauge: id, cycle, time: performance.now() } }));
    }
    this.pending.clear();
  },
};
