// The fault proxy (tests/support/fault_proxy.cpp) from Node: a bad network
// between a page and serve, driven by its commands.
//
//   const p = await startProxy({ mode: 'tcp', target: '127.0.0.1:8018' });
//   fetch(`http://127.0.0.1:${p.port}/`) ...
//   await p.command('stall 2');   // -> 'ok stall 2 s'
//   await p.stop();
//
// The binary: FAULT_PROXY, else the native build's.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export function proxyBinary() {
  const bin = resolve(root, process.env.FAULT_PROXY || 'build/native/test-tools/fault-proxy');
  if (!existsSync(bin)) throw new Error(`fault-proxy not found: ${bin} (build the fault-proxy target, or set FAULT_PROXY)`);
  return bin;
}

// mode 'tcp' or 'udp'; target 'HOST:PORT' or a port on 127.0.0.1; port 0
// takes a free one; listen and from as the program's --listen and --from;
// seed for repeatable datagram fates. A command not answered within
// `timeout` ms fails.
export async function startProxy({ mode = 'tcp', target, port = 0, listen, from, seed, timeout = 5000 } = {}) {
  if (target === undefined) throw new Error('startProxy: no target');
  const to = typeof target === 'number' ? `127.0.0.1:${target}` : String(target);
  const args = [mode, String(port), to];
  if (listen) args.push('--listen', listen);
  if (from) args.push('--from', from);
  if (seed !== undefined) args.push('--seed', String(seed));
  const child = spawn(proxyBinary(), args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err = (err + d).slice(-4096); });
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));

  // Lines in order; each waiter takes the next.
  const lines = [], waiters = [];
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    partial += d;
    for (let nl; (nl = partial.indexOf('\n')) >= 0;) {
      const line = partial.slice(0, nl);
      partial = partial.slice(nl + 1);
      const w = waiters.shift();
      if (w) w.resolve(line);
      else lines.push(line);
    }
  });
  child.stdin.on('error', () => {});  // it ended: the waiters say so
  exited.then(({ code, signal }) => {
    for (const w of waiters.splice(0)) w.reject(new Error(`fault-proxy ended (${code ?? signal}): ${err.trim()}`));
  });
  const nextLine = (what) => {
    if (lines.length) return Promise.resolve(lines.shift());
    if (child.exitCode !== null || child.signalCode !== null) return Promise.reject(new Error(`fault-proxy has ended: ${err.trim()}`));
    return new Promise((res, rej) => {
      const w = { resolve: res, reject: rej };
      const t = setTimeout(() => {
        const i = waiters.indexOf(w);
        if (i >= 0) waiters.splice(i, 1);
        rej(new Error(`fault-proxy did not answer ${what} within ${timeout} ms`));
      }, timeout);
      w.resolve = (l) => { clearTimeout(t); res(l); };
      w.reject = (e) => { clearTimeout(t); rej(e); };
      waiters.push(w);
    });
  };

  let first;
  try {
    first = await nextLine('with its address');
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  const m = /^listening on (.+):(\d+)$/.exec(first);
  if (!m) {
    child.kill('SIGKILL');
    throw new Error(`fault-proxy said '${first}'`);
  }
  // One command at a time, so that each answer is its own.
  let queue = Promise.resolve();
  return {
    port: Number(m[2]),
    address: `${m[1]}:${m[2]}`,
    child,
    // The answer line; an "error ..." answer rejects.
    command(text) {
      if (/[\r\n]/.test(text)) return Promise.reject(new Error('one line a command'));
      const run = queue.then(async () => {
        child.stdin.write(text + '\n');
        const answer = await nextLine(`'${text}'`);
        if (!answer.startsWith('ok')) throw new Error(`fault-proxy: ${text}: ${answer}`);
        return answer;
      });
      queue = run.catch(() => {});
      return run;
    },
    // `stats` as numbers: {connections, open, ...}.
    async stats() {
      const line = await this.command('stats');
      return Object.fromEntries([...line.matchAll(/(\w+)=(\d+)/g)].map(([, k, v]) => [k, Number(v)]));
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.stdin.end();
      const t = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(t);
    },
  };
}
