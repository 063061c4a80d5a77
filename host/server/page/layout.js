// The panel's windows: links to their display pages, and a layout view of
// each where gauges are dragged and resized in design units (whole units)
// and saved back into panel.cfg.
import { tid, el, say } from './shared.js';
import { send } from './socket.js';
import { panel } from './panel.js';
import { windowEntry } from './windows.js';

const MARGIN = 24;

export const layout = {
  windows: [],
  file: null,       // the panel.cfg a layout is saved to, or null
  at: '',           // where other machines open the displays: "http://HOST:PORT"
  mayDrive: true,
  open: null,       // {window, boxes: [{g, box, x, y, w, h}], scale}
  frame: 0,

  follow(m) {
    this.windows = m.windows || [];
    this.file = m.layout_file || null;
    this.at = m.displays_at || location.origin;
    if (m.may_drive !== undefined) this.mayDrive = m.may_drive !== false;
    this.list();
    // A saved or reloaded layout: what is open shows the server's places.
    if (this.open) {
      const w = this.windows.find((x) => x.number === this.open.window.number);
      if (w) this.show(w); else this.close();
    }
  },

  // Each window with the address a display computer opens, and its QR
  // code, as the displays' own list shows it; here with its layout view.
  list() {
    tid('displays').replaceChildren(...this.windows.map((w) => windowEntry(w, [this.at], {
      tab: true,
      more: [el('button', { type: 'button', class: 'link', 'data-testid': 'layout-open', text: 'layout', onclick: () => this.show(w) })],
    })));
  },

  // Every display's brightness: sent as the slider moves (serve tells the
  // displays within the cycle), shown as serve holds it otherwise.
  dimmed(state) {
    const input = tid('displays-brightness');
    input.disabled = !this.mayDrive;
    if (typeof state.displays_brightness !== 'number' || document.activeElement === input) return;
    input.value = String(state.displays_brightness);
    tid('displays-brightness-shown').textContent = `${Math.round(state.displays_brightness * 100)} %`;
  },

  show(w) {
    const view = tid('layout-view');
    view.hidden = false;
    tid('layout-title').textContent = `${w.title} · window ${w.number}` + (this.file ? ` · ${this.file}` : ' · no panel.cfg: nothing to save');
    // The window as large as the stage allows beside the side bar.
    const r = view.getBoundingClientRect();
    const room = { w: Math.max(200, r.width - 2 * MARGIN), h: Math.max(150, r.height - 110) };
    const scale = Math.min(room.w / w.width, room.h / w.height);
    const area = tid('layout-area');
    area.style.width = `${w.width * scale}px`;
    area.style.height = `${w.height * scale}px`;
    area.style.background = `rgb(${w.background.join(',')})`;
    const boxes = w.gauges.map((g) => {
      const canvas = el('canvas');
      const handle = el('span', { class: 'handle', title: 'Drag to resize' });
      const label = el('span', { class: 'label', text: g.label + (g.reason ? ` · ${g.reason}` : '') });
      const box = el('div', { class: 'lbox' + (g.gauge < 0 ? ' placeholder' : ''), 'data-testid': 'layout-gauge', 'data-key': g.key }, canvas, label, handle);
      const item = { g, box, canvas, x: g.x, y: g.y, w: g.w, h: g.h };
      this.drag(item, box, handle, scale);
      return item;
    });
    area.replaceChildren(...boxes.map((b) => b.box));
    this.open = { window: w, boxes, scale };
    for (const b of boxes) this.place(b);
    const editable = !!this.file && this.mayDrive && w.gauges.some((g) => g.key);
    tid('layout-save').disabled = !editable;
    tid('layout-reset').disabled = !editable;
    cancelAnimationFrame(this.frame);
    const paint = () => { this.paint(); this.frame = requestAnimationFrame(paint); };
    paint();
  },

  close() {
    tid('layout-view').hidden = true;
    cancelAnimationFrame(this.frame);
    this.open = null;
  },

  place(b) {
    const s = this.open.scale;
    Object.assign(b.box.style, { left: `${b.x * s}px`, top: `${b.y * s}px`, width: `${b.w * s}px`, height: `${b.h * s}px` });
    b.box.title = `${b.g.key || b.g.label}: ${b.x}, ${b.y}, ${b.w} × ${b.h}`;
    b.box.dataset.place = `${b.x},${b.y},${b.w},${b.h}`;
  },

  // Each box shows its gauge as the bench draws it now.
  paint() {
    for (const b of this.open.boxes) {
      const card = panel.cards.get(b.g.gauge);
      if (!card || b.g.gauge < 0) continue;
      const r = b.box.getBoundingClientRect();
      const cw = Math.max(1, Math.round(r.width)), ch = Math.max(1, Math.round(r.height));
      if (b.canvas.width !== cw || b.canvas.height !== ch) { b.canvas.width = cw; b.canvas.height = ch; }
      b.canvas.getContext('2d').drawImage(card.canvas, 0, 0, cw, ch);
    }
  },

  // Moving by the body, resizing by the corner: whole design units.
  drag(b, box, handle, scale) {
    const start = (e, resize) => {
      if (!this.file || !this.mayDrive || !b.g.key) return;
      e.preventDefault();
      e.stopPropagation();
      const from = { px: e.clientX, py: e.clientY, x: b.x, y: b.y, w: b.w, h: b.h };
      const move = (ev) => {
        const dx = Math.round((ev.clientX - from.px) / scale), dy = Math.round((ev.clientY - from.py) / scale);
        if (resize) {
          b.w = Math.max(1, from.w + dx);
          b.h = Math.max(1, from.h + dy);
        } else {
          // Whole units, 0 up: what the server takes.
          b.x = Math.max(0, Math.round(from.x + dx));
          b.y = Math.max(0, Math.round(from.y + dy));
        }
        this.place(b);
        box.classList.toggle('moved', b.x !== b.g.x || b.y !== b.g.y || b.w !== b.g.w || b.h !== b.g.h);
      };
      const up = () => { removeEventListener('pointermove', move); removeEventListener('pointerup', up); };
      addEventListener('pointermove', move);
      addEventListener('pointerup', up);
    };
    box.addEventListener('pointerdown', (e) => start(e, false));
    handle.addEventListener('pointerdown', (e) => start(e, true));
  },

  save() {
    if (!this.open) return;
    const gauges = this.open.boxes
      .filter((b) => b.g.key && (b.x !== b.g.x || b.y !== b.g.y || b.w !== b.g.w || b.h !== b.g.h))
      .map((b) => ({ key: b.g.key, x: Math.max(0, Math.round(b.x)), y: Math.max(0, Math.round(b.y)),
        w: Math.max(1, Math.round(b.w)), h: Math.max(1, Math.round(b.h)) }));
    if (!gauges.length) return say('nothing was moved', 'save_layout', 'info');
    send({ type: 'save_layout', window: this.open.window.number, gauges });
  },

  init() {
    tid('layout-close').addEventListener('click', () => this.close());
    tid('layout-save').addEventListener('click', () => this.save());
    tid('layout-reset').addEventListener('click', () => this.open && this.show(this.open.window));
    const dim = tid('displays-brightness');
    dim.addEventListener('input', () => {
      tid('displays-brightness-shown').textContent = `${Math.round(Number(dim.value) * 100)} %`;
      send({ type: 'dim_displays', brightness: Number(dim.value) });
    });
  },
};
