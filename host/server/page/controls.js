// A control for every variable the gauges refresh, grouped by section.
import { UNCATALOGUED_MIN, UNCATALOGUED_MAX } from './constants.js';
import { $, tid, el, hex, decode, encode, show, parseEntry, store, bench, say } from './shared.js';
import { send } from './socket.js';

export const controls = {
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
      groups.get(section).push({ token: t, key: '', name: hex(t), unit: '', min: UNCATALOGUED_MIN, max: UNCATALOGUED_MAX, section, power: false });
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
