// Pictures of the panel: the PNG as it stands, and recorded clips.
import { PANEL_PICTURE_PATH } from './constants.js';
import { tid, bench, say, download } from './shared.js';
import { send } from './socket.js';

export const pictures = {
  init() {
    tid('download-png').addEventListener('click', async () => {
      try {
        const r = await fetch(PANEL_PICTURE_PATH, { cache: 'no-store' });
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
    if (s.recording_error && s.recording_error !== this.error) say(s.recording_error, 'record');
    this.error = s.recording_error;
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
