// Time and scenarios: run, pause, step and the rate; the scenario picked
// or opened, and its timeline.
import { MESSAGE_LIMIT, RATE_MIN, RATE_MAX, RATE_DEFAULT } from './constants.js';
import { tid, el, bench, say } from './shared.js';
import { send } from './socket.js';

export const clock = {
  init() {
    tid('run-toggle').addEventListener('click', () => this.toggle());
    tid('step').addEventListener('click', () => send({ type: 'step' }));
    const rate = tid('rate');
    rate.min = String(RATE_MIN);
    rate.max = String(RATE_MAX);
    rate.value = String(RATE_DEFAULT);
    rate.closest('label').title = `Update cycles a second, ${RATE_MIN} to ${RATE_MAX}`;
    const apply = () => {
      const hz = Number(rate.value);
      if (!(hz >= RATE_MIN && hz <= RATE_MAX)) {
        say(`rate: ${rate.value || 'nothing'} is not from ${RATE_MIN} to ${RATE_MAX} update cycles a second`, 'rate');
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

export const scenario = {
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
