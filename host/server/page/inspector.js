// The inspector: the element drawn at the pixel pointed at or pinned, and
// the variables that move it.
import { tid, el, hex, show, bench } from './shared.js';
import { send } from './socket.js';
import { panel } from './panel.js';
import { controls } from './controls.js';

export const inspector = {
  target: null,    // {gauge, x, y}: the pixel shown
  pinned: false,
  waiting: false,  // an inspect is on its way; send the newest point after it
  next: null,
  last: null,      // the last answer
  timer: 0,

  attach(card) {
    const point = (e) => {
      const r = card.canvas.getBoundingClientRect();
      const x = Math.floor((e.clientX - r.left) / r.width * card.canvas.width);
      const y = Math.floor((e.clientY - r.top) / r.height * card.canvas.height);
      return { gauge: card.id, x: Math.min(Math.max(x, 0), card.canvas.width - 1), y: Math.min(Math.max(y, 0), card.canvas.height - 1) };
    };
    card.canvas.addEventListener('pointermove', (e) => { if (!this.pinned) this.point(point(e)); });
    card.canvas.addEventListener('pointerleave', () => { if (!this.pinned) { this.target = null; this.redraw(); } });
    card.canvas.addEventListener('click', (e) => this.pin(point(e)));
  },

  point(p) {
    const t = this.target;
    if (t && t.gauge === p.gauge && t.x === p.x && t.y === p.y) return;
    this.target = p;
    this.redraw();
    this.ask();
  },

  pin(p) {
    const t = this.target;
    if (this.pinned && t && t.gauge === p.gauge && t.x === p.x && t.y === p.y) return this.unpin();
    this.pinned = true;
    this.target = p;
    tid('inspector-unpin').hidden = false;
    this.redraw();
    this.ask();
  },

  unpin() {
    this.pinned = false;
    tid('inspector-unpin').hidden = true;
    this.redraw();
  },

  // One request at a time; pointing faster than answers come skips points.
  ask() {
    if (!this.target) return;
    if (this.waiting) { this.next = this.target; return; }
    this.waiting = true;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.failed(), 1000);
    send({ type: 'inspect', gauge: this.target.gauge, x: this.target.x, y: this.target.y });
  },

  failed() {
    this.waiting = false;
    this.next = null;
  },

  // A pinned pixel follows the gauge as it changes.
  refresh() { if (this.pinned && !this.waiting) this.ask(); },

  answer(m) {
    clearTimeout(this.timer);
    this.waiting = false;
    if (this.next) {
      const n = this.next;
      this.next = null;
      if (!(n.gauge === m.gauge && n.x === m.x && n.y === m.y)) { this.ask(); }
    }
    const t = this.target;
    if (t && (t.gauge !== m.gauge || t.x !== m.x || t.y !== m.y)) return;  // stale
    this.last = m;
    this.show(m);
  },

  show(m) {
    const g = bench.gauges.find((x) => x.id === m.gauge);
    tid('inspector-hint').hidden = true;
    tid('inspector-facts').hidden = false;
    tid('inspector-pixel').textContent = `${g ? g.name : 'gauge ' + m.gauge}  (${m.x}, ${m.y})`;
    const e = m.element;
    const set = (id, text) => { tid(id).textContent = text; };
    if (!e) {
      set('inspector-element', 'nothing drawn here');
      for (const id of ['inspector-bitmap', 'inspector-position', 'inspector-flags', 'inspector-value']) set(id, '–');
      tid('inspector-sources').replaceChildren('–');
      return;
    }
    set('inspector-element', `#${e.index}  ${e.kind}`);
    set('inspector-bitmap', e.bitmap == null ? 'none' : hex(e.bitmap));
    set('inspector-position', `${e.x}, ${e.y}`);
    set('inspector-flags', `${e.hidden ? 'hidden' : 'shown'} · ${e.bright ? 'bright' : 'not bright'}` + (e.flags != null ? `  (${hex(e.flags)})` : ''));
    let label = 'value', value = '–';
    if ('text' in e) { label = 'text'; value = JSON.stringify(e.text); }
    else if ('value_x' in e || 'value_y' in e) { label = 'value x, y'; value = `${show(e.value_x ?? '–')}, ${show(e.value_y ?? '–')}`; }
    else if ('value' in e) value = show(e.value);
    tid('inspector-value-label').textContent = label;
    set('inspector-value', value);
    const sources = (e.sources || []).map((s) =>
      el('button', { type: 'button', class: 'src', title: 'Show its control', 'data-testid': 'inspector-source', 'data-token': String(s.token), onclick: () => controls.reveal(s.token) },
        s.name, el('span', { class: 'tok', text: hex(s.token) })));
    tid('inspector-sources').replaceChildren(...(sources.length ? sources : ['none']));
  },

  redraw() {
    for (const card of panel.cards.values()) {
      const t = this.target;
      const on = t && t.gauge === card.id;
      card.cross.hidden = !on;
      if (!on) continue;
      card.cross.style.left = `${(t.x + 0.5) * panel.zoom}px`;
      card.cross.style.top = `${(t.y + 0.5) * panel.zoom}px`;
      card.cross.dataset.pinned = String(this.pinned);
    }
  },
};
