// What every part of the page uses: DOM helpers, the words values travel
// as, what the server last said, and the message list.

export const $ = (sel, root = document) => root.querySelector(sel);
export const tid = (id, root = document) => root.querySelector(`[data-testid="${id}"]`);
export const el = (tag, props = {}, ...children) => {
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

export const hex = (n) => '0x' + n.toString(16).toUpperCase();
// Values travel as numbers or as the words for the three that JSON lacks.
export const decode = (v) => (v === 'nan' ? NaN : v === 'inf' ? Infinity : v === '-inf' ? -Infinity : Number(v));
export const encode = (v) => (Number.isNaN(v) ? 'nan' : v === Infinity ? 'inf' : v === -Infinity ? '-inf' : v);
export function show(v) {
  if (typeof v === 'string') return v;
  if (Number.isNaN(v)) return 'nan';
  if (!Number.isFinite(v)) return v > 0 ? 'inf' : '-inf';
  if (Number.isInteger(v)) return String(v);
  // Enough digits to tell values apart, not the float's every digit.
  return String(Number(v.toPrecision(9)));
}
// What a person types in a number entry: a number or nan, inf, -inf.
export function parseEntry(text) {
  const t = text.trim().toLowerCase();
  if (t === 'nan') return NaN;
  if (t === 'inf' || t === '+inf' || t === 'infinity') return Infinity;
  if (t === '-inf' || t === '-infinity') return -Infinity;
  if (t === '' || !/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/.test(t)) return undefined;
  const v = Number(t);
  return Number.isFinite(v) ? v : undefined;
}

export const store = {
  get(key, fallback) { try { const v = localStorage.getItem('bench.' + key); return v === null ? fallback : JSON.parse(v); } catch { return fallback; } },
  set(key, v) { try { localStorage.setItem('bench.' + key, JSON.stringify(v)); } catch { /* private mode */ } },
};

// Everything the server last told us.
export const bench = {
  gauges: [],        // from hello/bench
  catalogue: new Map(),
  sections: [],
  scenarios: [],
  state: null,
};

export function say(text, request = '', kind = 'error') {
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

export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
