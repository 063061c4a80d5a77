// The live bench's page: draws the frames panel-host sends, and turns what
// the user does into the messages of protocol.md. No framework, no build:
// this wires the parts together.
import { tid, bench, say, download, store } from './shared.js';
import { connect, send } from './socket.js';
import { panel } from './panel.js';
import { inspector } from './inspector.js';
import { controls } from './controls.js';
import { clock, scenario } from './timeline.js';
import { pictures } from './pictures.js';
import { layout } from './layout.js';

function onMessage(m) {
  switch (m.type) {
    case 'hello': onBench(m, true); break;
    case 'bench': onBench(m, false); break;
    case 'state': onState(m); break;
    case 'inspected': inspector.answer(m); break;
    case 'layout_saved': say(`window ${m.window}: ${m.gauges} gauge line(s) written to panel.cfg`, 'save_layout', 'info'); break;
    case 'scenario_file': download(new Blob([m.text], { type: 'application/toml' }), m.name || 'bench.toml'); break;
    case 'error':
      if (m.request === 'inspect') inspector.failed();
      say(m.message, m.request);
      break;
    default: break;  // newer servers may say more
  }
}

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
  if (hello) {
    controls.tokens = '';
    inspector.waiting = false;
    // Without the token serve printed, a page beyond this machine watches.
    document.body.classList.toggle('watch-only', m.may_drive === false);
    tid('watch-only').hidden = m.may_drive !== false;
  }
  panel.build(bench.gauges);
  controls.build();
  layout.follow(m);
  if (bench.state) scenario.follow(bench.state);
}

// The simulator feed, when serve listens for one.
function showFeed(f) {
  const box = tid('feed');
  box.hidden = !f;
  if (!f) return;
  box.dataset.connected = String(!!f.connected);
  const source = f.kind === 'xplane' ? 'X-Plane' : f.kind === 'flightgear' ? 'FlightGear' : 'feed';
  box.textContent = `${source} ${f.peer || f.address} · ` + (f.connected ? `${f.rate}/s` : f.age == null ? 'waiting' : `silent ${Math.round(f.age)} s`) +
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
  layout.dimmed(s);
  inspector.refresh();
  document.dispatchEvent(new CustomEvent('bench:state', { detail: { state: s, time: performance.now() } }));
}

function start() {
  panel.onCard = (card) => inspector.attach(card);
  panel.onZoom = () => inspector.redraw();
  clock.init();
  scenario.init();
  pictures.init();
  layout.init();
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
  connect({ message: onMessage, frame: (f) => panel.frame(f), clip: (bytes) => pictures.clip(bytes) });
}

start();
