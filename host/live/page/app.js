// The live bench's page: draws the frames panel-host sends, and turns what
// the user does into the messages of protocol.md. No framework, no build.
'use strict';

const $ = (sel, root = document) => root.querySelector(sel);
const tid = (id, root = document) => root.querySelector(`[data-testid="${id}"]`);
const el = (tag, props = {}, ...children) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('data-') || k === 'title' || k === 'for' || k === 'aria-label') e.setAttribute(k, v);
    else e[k] = v;
  }
  for (const c of children) if (c != null) e.append(c);
  return e;
};

const MESSAGE_LIMIT = 65536;
const UNKNOWN_RANGE = [-1e6, 1e6];

const hex = (n) => '0x' + n.toString(16).toUpperCase();
// Values travel as numbers or as the words for the three that JSON lacks.
const decode = (v) => (v === 'nan' ? NaN : v === 'inf' ? Infinity : v === '-inf' ? -Infinity : Number(v));
const encode = (v) => (Number.isNaN(v) ? 'nan' : v === Infinity ? 'inf' : v === -Infinity ? '-inf' : v);
function show(v) {
  if (typeof v === 'string') return v;
  if (Number.isNaN(v)) return 'nan';
  if (!Number.isFinite(v)) return v > 0 ? 'inf' : '-inf';
  if (Number.isInteger(v)) return String(v);
  // Enough digits to tell values apart, not the float's every digit.
  return String(Number(v.toPrecision(9)));
}
// What a person types in a number entry: a number or nan, inf, -inf.
function parseEntry(text) {
  const t = text.trim().toLowerCase();
  if (t === 'nan') return NaN;
  if (t === 'inf' || t === '+inf' || t === 'infinity') return Infinity;
  if (t === '-inf' || t === '-infinity') return -Infinity;
  if (t === '' || !/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/.test(t)) return undefined;
  const v = Number(t);
  return Number.isFinite(v) ? v : undefined;
}

const store = {
  get(key, fallback) { try { const v = localStorage.getItem('bench.' + key); return v === null ? fallback : JSON.parse(v); } catch { return fallback; } },
  set(key, v) { try { localStorage.setItem('bench.' + key, JSON.stringify(v)); } catch { /* private mode */ } },
};

// Everything the server last told us.
const bench = {
  gauges: [],        // from hello/bench
  catalogue: new Map(),
  sections: [],
  scenarios: [],
  state: null,
};

// ---------------------------------------------------------------- socket

let ws = null;
let everOpen = false;

function connect() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
  setConnection('connecting');
  ws = new WebSocket(url);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => { everOpen = true; setConnection('open'); };
  ws.onmessage = (e) => (typeof e.data === 'string' ? onText(e.data) : onBinary(e.data));
  ws.onclose = () => {
    ws = null;
    setConnection('lost');
    setTimeout(connect, 1000);
  };
}

function setConnection(state) {
  const c = tid('connection');
  c.dataset.state = state;
  c.textContent = state === 'open' ? 'connected' : state === 'lost' ? 'connection lost, reconnecting…' : 'connecting…';
  tid('lost-overlay').hidden = state === 'open' || !everOpen;
}

function send(msg) {
  const text = JSON.stringify(msg);
  if (text.length > MESSAGE_LIMIT) return say(`${msg.type}: the message would be ${text.length} bytes, more than ${MESSAGE_LIMIT}`, 'page');
  if (!ws || ws.readyState !== WebSocket.OPEN) return say('not connected: nothing was sent', msg.type);
  ws.send(text);
}

function onText(text) {
  let m;
  try { m = JSON.parse(text); } catch { return say('the server sent something that is not JSON', 'page'); }
  switch (m.type) {
    case 'hello': onBench(m, true); break;
    case 'bench': onBench(m, false); break;
    case 'state': onState(m); break;
    case 'inspected': inspector.answer(m); break;
    case 'scenario_file': download(new Blob([m.text], { type: 'application/toml' }), m.name || 'bench.toml'); break;
    case 'error':
      if (m.request === 'inspect') inspector.failed();
      say(m.message, m.request);
      break;
    default: break;  // newer servers may say more
  }
}

function onBinary(buf) {
  if (buf.byteLength < 16) return;
  const h = new DataView(buf);
  const kind = h.getUint8(0);
  if (kind === 1) panel.frame(h.getUint8(1), h.getUint32(4, true), h.getUint32(8, true), h.getUint32(12, true), buf, h);
  else if (kind === 2) pictures.clip(buf.slice(16));
}

// ---------------------------------------------------------------- messages

function say(text, request = '', kind = 'error') {
  const list = tid('messages');
  const now = new Date();
  const li = el('li', { class: kind, 'data-testid': 'message', 'data-request': request || '' },
    el('time', { text: now.toTimeString().slice(0, 8) }),
    request ? el('span', { class: 'what', text: request }) : null,
    el('span', { class: 'text', text }),
    el('button', { type: 'button', title: 'Dismiss', text: '×', onclick: () => li.remove() }));
  list.append(li);
  while (list.children.length > 5) list.firstElementChild.remove();
  setTimeout(() => li.remove(), kind === 'error' ? 20000 : 6000);
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---------------------------------------------------------------- panel

const panel = {
  cards: new Map(),   // gauge id -> {fig, canvas, ctx, status, error, meta, cross}
  pending: new Map(), // gauge id -> cycle of the newest frame not yet counted
  scheduled: false,
  zoom: 1,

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
    inspector.attach(card);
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
      card.status.textContent = g.status;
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
    inspector.redraw();
  },

  // A frame carries only the parts of the picture that changed: each is
  // put in place as it comes, so none is lost when frames come faster
  // than the display.
  frame(id, width, height, cycle, buf, h) {
    const card = this.cards.get(id);
    if (!card) return;
    const cut = () => say(`a frame of gauge ${id} was cut short`, 'page');
    if (buf.byteLength < 20) return cut();
    const count = h.getUint32(16, true);
    const parts = [];
    for (let i = 0, at = 20; i < count; i++) {
      if (at + 16 > buf.byteLength) return cut();
      const [x, y, w, hh] = [0, 4, 8, 12].map((o) => h.getUint32(at + o, true));
      const bytes = w * hh * 4;
      if (x + w > width || y + hh > height || at + 16 + bytes > buf.byteLength) return cut();
      parts.push({ x, y, w, h: hh, at: at + 16 });
      at += 16 + bytes;
    }
    if (card.canvas.width !== width || card.canvas.height !== height) {
      card.canvas.width = card.width = width;
      card.canvas.height = card.height = height;
      this.size(card);
    }
    for (const r of parts)
      if (r.w && r.h) card.ctx.putImageData(new ImageData(new Uint8ClampedArray(buf, r.at, r.w * r.h * 4), r.w, r.h), r.x, r.y);
    card.canvas.dataset.received = String(++card.received);
    this.pending.set(id, cycle);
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
      card.frames++;
      card.canvas.dataset.frames = String(card.frames);
      card.canvas.dataset.cycle = String(cycle);
      tid('gauge-cycle', card.fig).textContent = String(cycle);
      document.dispatchEvent(new CustomEvent('bench:frame', { detail: { gauge: id, cycle, time: performance.now() } }));
    }
    this.pending.clear();
  },
};

// ---------------------------------------------------------------- inspector

const inspector = {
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

// ---------------------------------------------------------------- variables

const controls = {
  rows: new Map(),   // token -> row
  tokens: '',        // the token list the rows were built for
  queued: new Map(), // token -> value, sent once per display frame while dragging
  flushing: false,

  // The variables the loaded gauges refresh, by section in the catalogue's order.
  build() {
    const tokens = new Map();  // token -> gauges reading it
    for (const g of bench.gauges) for (const t of g.tokens || []) {
      if (!tokens.has(t)) tokens.set(t, []);
      tokens.get(t).push(g);
    }
    const key = [...tokens.keys()].sort((a, b) => a - b).join(',');
    if (key === this.tokens) return;
    this.tokens = key;

    const groups = new Map(bench.sections.map((s) => [s, []]));
    const order = [...bench.catalogue.keys()];
    const known = [...tokens.keys()].filter((t) => bench.catalogue.has(t)).sort((a, b) => order.indexOf(a) - order.indexOf(b));
    for (const t of known) {
      const v = bench.catalogue.get(t);
      if (!groups.has(v.section)) groups.set(v.section, []);
      groups.get(v.section).push(v);
    }
    // Tokens the catalogue lacks, under the gauge that reads them.
    for (const t of [...tokens.keys()].filter((t) => !bench.catalogue.has(t)).sort((a, b) => a - b)) {
      const section = tokens.get(t).map((g) => g.name).join(', ');
      if (!groups.has(section)) groups.set(section, []);
      groups.get(section).push({ token: t, key: '', name: hex(t), unit: '', min: UNKNOWN_RANGE[0], max: UNKNOWN_RANGE[1], section, power: false });
    }

    const old = this.rows;
    this.rows = new Map();
    const root = tid('variables');
    const closed = new Set(store.get('closed', []));
    const parts = [];
    for (const [section, vars] of groups) {
      if (!vars.length) continue;
      const readers = [...new Set(vars.flatMap((v) => (tokens.get(v.token) || []).map((g) => g.title || g.name)))];
      const details = el('details', { 'data-testid': 'section', 'data-section': section, open: !closed.has(section) },
        el('summary', {}, section, el('span', { class: 'for', text: readers.join(' · ') })));
      details.addEventListener('toggle', () => {
        const c = new Set(store.get('closed', []));
        if (details.open) c.delete(section); else c.add(section);
        store.set('closed', [...c]);
      });
      for (const v of vars) {
        const row = old.get(v.token) || this.row(v, tokens.get(v.token));
        this.rows.set(v.token, row);
        details.append(row.el);
      }
      parts.push(details);
    }
    root.replaceChildren(...parts);
    this.filter(tid('var-filter').value);
    if (bench.state) this.follow(bench.state);
  },

  row(v, readers) {
    const name = el('span', { class: 'vname', text: v.name });
    const tok = el('span', { class: 'tok', text: hex(v.token) });
    const badge = el('span', { class: 'badge', text: 'held', title: 'Set by hand: overrides the scenario and the feed' });
    const fed = el('span', { class: 'fed', text: 'feed', title: 'Driven by the simulator feed' });
    const release = el('button', { type: 'button', class: 'release', 'data-testid': 'var-release', text: 'release', title: 'Follow the scenario again' });
    const entry = el('input', { type: 'text', class: 'entry', 'data-testid': 'var-entry', inputMode: 'decimal', spellcheck: false, 'aria-label': v.name, title: 'A number, nan, inf or -inf; Enter sends' });
    const unit = el('span', { class: 'unit', text: v.unit || '', title: v.unit || '' });
    let input;
    if (v.power) {
      input = el('input', { type: 'checkbox', 'data-testid': 'var-switch', 'aria-label': v.name });
      input.addEventListener('change', () => this.set(v.token, input.checked ? v.max : v.min));
    } else {
      input = el('input', { type: 'range', 'data-testid': 'var-slider', min: String(v.min), max: String(v.max), step: this.step(v), 'aria-label': v.name });
      input.addEventListener('input', () => this.queue(v.token, Number(input.value)));
    }
    const rowEl = el('div', {
      class: 'var', 'data-testid': `var-${v.token}`, 'data-token': String(v.token),
      title: [v.key, hex(v.token) + ' = ' + v.token, 'read by ' + (readers || []).map((g) => g.name).join(', ')].filter(Boolean).join('\n'),
    },
      el('div', { class: 'top' }, name, unit, fed, badge, tok, release),
      el('div', { class: 'ctl' },
        v.power ? el('label', { class: 'switch' }, input, el('span', { 'data-testid': 'var-switch-label', text: 'off' })) : input,
        entry));
    const row = { v, el: rowEl, input, entry, dragging: false, committed: null, search: `${v.name} ${v.key} ${hex(v.token)} ${v.token}`.toLowerCase() };

    // A control being moved does not jump back to the last state.
    input.addEventListener('pointerdown', () => { row.dragging = true; });
    const done = () => { if (row.dragging) { row.dragging = false; this.flush(); } };
    input.addEventListener('pointerup', done);
    input.addEventListener('pointercancel', done);
    input.addEventListener('change', done);
    input.addEventListener('blur', done);
    // Enter or leaving the entry sends what was typed, once.
    entry.addEventListener('focus', () => { row.committed = entry.value; });
    entry.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') { e.preventDefault(); this.enter(row); }
      else if (e.key === 'Escape') { row.committed = entry.value; entry.classList.remove('bad'); entry.blur(); }
    });
    entry.addEventListener('change', () => this.enter(row));
    entry.addEventListener('blur', () => { entry.classList.remove('bad'); if (bench.state) this.follow(bench.state); });
    release.addEventListener('click', () => send({ type: 'release', token: v.token }));
    return row;
  },

  // A power of ten near a thousandth of the range.
  step(v) {
    const span = v.max - v.min;
    if (!(span > 0)) return 'any';
    return String(10 ** Math.floor(Math.log10(span / 1000)));
  },

  enter(row) {
    const typed = row.entry.value;
    if (typed === row.committed) return;
    row.committed = typed;
    const v = parseEntry(typed);
    if (v === undefined) {
      row.entry.classList.add('bad');
      return say(`${row.v.name}: "${typed}" is not a number, nan, inf or -inf`, 'set');
    }
    row.entry.classList.remove('bad');
    row.entry.value = row.committed = show(v);
    this.set(row.v.token, v);
  },

  set(token, value) { send({ type: 'set', token, value: encode(value) }); },

  queue(token, value) {
    this.queued.set(token, value);
    if (this.flushing) return;
    this.flushing = true;
    requestAnimationFrame(() => this.flush());
  },

  flush() {
    this.flushing = false;
    for (const [t, v] of this.queued) this.set(t, v);
    this.queued.clear();
  },

  follow(state) {
    const held = new Set(state.held || []);
    const fed = new Set((state.feed && state.feed.tokens) || []);
    let count = 0;
    for (const [t, row] of this.rows) {
      row.el.dataset.feed = String(fed.has(t));
      const raw = state.values ? state.values[String(t)] : undefined;
      const isHeld = held.has(t);
      if (isHeld) count++;
      row.el.classList.toggle('held', isHeld);
      row.el.dataset.held = String(isHeld);
      if (raw === undefined) continue;
      const v = decode(raw);
      row.el.dataset.value = show(v);
      if (!row.dragging && document.activeElement !== row.entry) row.entry.value = show(v);
      if (row.dragging || this.queued.has(t)) continue;
      if (row.v.power) {
        row.input.checked = v !== 0 && !Number.isNaN(v);
        $('[data-testid=var-switch-label]', row.el).textContent = row.input.checked ? (v === 1 ? 'on' : `on (${show(v)})`) : 'off';
      } else {
        const inside = Number.isFinite(v) && v >= row.v.min && v <= row.v.max;
        row.input.classList.toggle('outside', !inside);
        if (Number.isFinite(v)) row.input.value = String(v);
      }
    }
    tid('held-count').textContent = count ? `${count} held` : '';
    tid('release-all').disabled = count === 0;
  },

  filter(text) {
    const words = text.toLowerCase().split(/\s+/).filter(Boolean);
    for (const row of this.rows.values()) row.el.classList.toggle('hidden-by-filter', !words.every((w) => row.search.includes(w)));
    for (const d of tid('variables').querySelectorAll('details')) {
      const any = d.querySelector('.var:not(.hidden-by-filter)');
      d.hidden = !any;
      if (words.length && any) d.open = true;
    }
  },

  reveal(token) {
    const row = this.rows.get(token);
    if (!row) return;
    const filter = tid('var-filter');
    if (filter.value && row.el.classList.contains('hidden-by-filter')) { filter.value = ''; this.filter(''); }
    row.el.closest('details').open = true;
    row.el.scrollIntoView({ block: 'center', behavior: 'smooth' });
    row.el.classList.remove('flash');
    void row.el.offsetWidth;
    row.el.classList.add('flash');
  },
};

// ---------------------------------------------------------------- time and scenario

const clock = {
  init() {
    tid('run-toggle').addEventListener('click', () => this.toggle());
    tid('step').addEventListener('click', () => send({ type: 'step' }));
    const rate = tid('rate');
    const apply = () => {
      const hz = Number(rate.value);
      if (!(hz >= 1 && hz <= 120)) {
        say(`rate: ${rate.value || 'nothing'} is not from 1 to 120 update cycles a second`, 'rate');
        if (bench.state) rate.value = String(bench.state.rate);
        return;
      }
      send({ type: 'rate', hz });
    };
    rate.addEventListener('change', apply);
    rate.addEventListener('keydown', (e) => { if (e.key === 'Enter') rate.blur(); });
  },
  toggle() {
    if (!bench.state) return;
    send({ type: bench.state.running ? 'pause' : 'run' });
  },
  follow(s) {
    const b = tid('run-toggle');
    b.textContent = s.running ? 'Pause' : 'Run';
    b.dataset.running = String(s.running);
    tid('cycle').textContent = String(s.cycle);
    if (document.activeElement !== tid('rate')) tid('rate').value = String(s.rate);
  },
};

const scenario = {
  scrubbing: false,

  init() {
    const select = tid('scenario-select');
    select.addEventListener('change', () => {
      if (select.value === '') send({ type: 'scenario', name: null });
      else if (select.value.startsWith('file:')) return;
      else send({ type: 'scenario', name: select.value });
    });
    const file = tid('scenario-file');
    tid('scenario-open').addEventListener('click', () => file.click());
    file.addEventListener('change', async () => {
      const f = file.files[0];
      file.value = '';
      if (!f) return;
      if (f.size > MESSAGE_LIMIT) return say(`${f.name}: ${f.size} bytes, more than a scenario may be (${MESSAGE_LIMIT})`, 'open_scenario');
      send({ type: 'open_scenario', name: f.name, text: await f.text() });
    });
    tid('scenario-play').addEventListener('click', () => {
      const s = bench.state && bench.state.scenario;
      if (s) send({ type: s.playing ? 'stop' : 'play' });
    });
    tid('scenario-loop').addEventListener('change', (e) => send({ type: 'loop', on: e.target.checked }));
    const scrub = tid('scenario-scrub');
    scrub.addEventListener('pointerdown', () => { this.scrubbing = true; });
    const done = () => { this.scrubbing = false; };
    scrub.addEventListener('pointerup', done);
    scrub.addEventListener('change', done);
    scrub.addEventListener('blur', done);
    scrub.addEventListener('input', () => send({ type: 'seek', t: Number(scrub.value) }));
    tid('save-scenario').addEventListener('click', () => send({ type: 'save_scenario' }));
  },

  list(names) {
    const select = tid('scenario-select');
    const current = select.value;
    select.replaceChildren(el('option', { value: '', text: '— no scenario —' }), ...names.map((n) => el('option', { value: n, text: n })));
    select.value = current;
  },

  follow(st) {
    const s = st.scenario;
    const select = tid('scenario-select');
    if (!s) select.value = '';
    else if (bench.scenarios.includes(s.name)) select.value = s.name;
    else {
      // A file the page opened: shown as such until another is picked.
      let o = select.querySelector('option[data-file]');
      if (!o) { o = el('option', { 'data-file': '' }); select.append(o); }
      o.value = 'file:' + s.name;
      o.textContent = `${s.name} (file)`;
      select.value = o.value;
    }
    for (const o of select.querySelectorAll('option[data-file]')) if (o.value !== select.value) o.remove();

    const timeline = !!s && s.duration > 0;
    const play = tid('scenario-play');
    play.disabled = !timeline;
    play.textContent = s && s.playing ? 'Pause' : 'Play';
    play.dataset.playing = String(!!(s && s.playing));
    const loop = tid('scenario-loop');
    loop.disabled = !timeline;
    loop.checked = !!(s && s.loop);
    const scrub = tid('scenario-scrub');
    scrub.disabled = !timeline;
    scrub.max = String(s ? s.duration : 0);
    if (!this.scrubbing) scrub.value = String(s ? s.t : 0);
    tid('scenario-time').textContent = s ? `${s.t.toFixed(1)} / ${s.duration.toFixed(1)} s` : '–';
    tid('scenario-time').dataset.t = s ? String(s.t) : '';
  },
};

// ---------------------------------------------------------------- pictures

const pictures = {
  init() {
    tid('download-png').addEventListener('click', async () => {
      try {
        const r = await fetch('/panel.png', { cache: 'no-store' });
        if (!r.ok) throw new Error(`${r.status} ${r.statusText}`);
        download(await r.blob(), `panel-cycle-${bench.state ? bench.state.cycle : 0}.png`);
      } catch (e) {
        say(`could not get the panel picture: ${e.message}`, 'panel.png');
      }
    });
    tid('record').addEventListener('click', () => {
      send({ type: 'record', on: !(bench.state && bench.state.recording) });
    });
  },
  follow(s) {
    const b = tid('record');
    b.dataset.on = String(!!s.recording);
    b.textContent = s.recording ? 'Stop recording' : 'Record clip';
  },
  clip(bytes) {
    const a = tid('clip-link');
    if (a.href) URL.revokeObjectURL(a.href);
    const blob = new Blob([bytes], { type: 'image/webp' });
    const name = `panel-clip-${new Date().toISOString().slice(0, 19).replace(/[:T]/g, '-')}.webp`;
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.textContent = `⤓ clip (${Math.max(1, Math.round(bytes.byteLength / 1024))} KiB)`;
    a.title = name;
    a.hidden = false;
  },
};

// ---------------------------------------------------------------- server news

function onBench(m, hello) {
  // A gauge loaded afresh has refreshed nothing until its first cycle:
  // keep its controls meanwhile rather than drop them.
  const before = new Map(bench.gauges.map((g) => [g.id, g]));
  bench.gauges = (m.gauges || []).map((g) => {
    const old = before.get(g.id);
    return !hello && old && old.name === g.name && !(g.tokens && g.tokens.length) ? { ...g, tokens: old.tokens } : g;
  });
  if (hello || m.catalogue) {
    bench.catalogue = new Map((m.catalogue || []).map((v) => [v.token, v]));
    bench.sections = m.sections || [];
    bench.scenarios = m.scenarios || [];
    scenario.list(bench.scenarios);
  }
  if (hello) { controls.tokens = ''; inspector.waiting = false; }
  panel.build(bench.gauges);
  controls.build();
  if (bench.state) scenario.follow(bench.state);
}

// The simulator feed, when serve listens for one.
function showFeed(f) {
  const box = tid('feed');
  box.hidden = !f;
  if (!f) return;
  box.dataset.connected = String(!!f.connected);
  box.textContent = `feed ${f.address} · ` + (f.connected ? `${f.rate}/s` : f.age == null ? 'waiting' : `silent ${Math.round(f.age)} s`) +
    (f.record ? ` · recording ${f.record.data_sets}` : '');
  box.title = [`${f.protocol}: ${f.profile}`, `${f.accepted} taken, ${f.rejected} refused`, f.last_error, f.record && f.record.error].filter(Boolean).join('\n');
  if (f.last_error && f.last_error !== showFeed.error) say(f.last_error, 'feed');
  if (f.record && f.record.error && f.record.error !== showFeed.recordError) say(`recording the feed: ${f.record.error}`, 'feed');
  showFeed.error = f.last_error;
  showFeed.recordError = f.record && f.record.error;
}

function onState(s) {
  bench.state = s;
  showFeed(s.feed);
  clock.follow(s);
  controls.follow(s);
  scenario.follow(s);
  pictures.follow(s);
  inspector.refresh();
  document.dispatchEvent(new CustomEvent('bench:state', { detail: { state: s, time: performance.now() } }));
}

// ---------------------------------------------------------------- start

function start() {
  clock.init();
  scenario.init();
  pictures.init();
  tid('release-all').addEventListener('click', () => send({ type: 'release_all' }));
  tid('var-filter').addEventListener('input', (e) => controls.filter(e.target.value));
  tid('inspector-unpin').addEventListener('click', () => inspector.unpin());
  const zoom = tid('zoom');
  zoom.value = String(store.get('zoom', 1));
  if (!zoom.value) zoom.value = '1';
  panel.zoom = Number(zoom.value);
  zoom.addEventListener('change', () => { store.set('zoom', Number(zoom.value)); panel.setZoom(Number(zoom.value)); });

  // Space runs or pauses, '.' steps, Escape unpins: not while typing.
  document.addEventListener('keydown', (e) => {
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === ' ' && !(t instanceof HTMLButtonElement)) { e.preventDefault(); clock.toggle(); }
    else if (e.key === '.') send({ type: 'step' });
    else if (e.key === 'Escape') inspector.unpin();
  });
  connect();
}

start();
