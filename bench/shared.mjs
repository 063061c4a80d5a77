// What the browser benchmarks share: a timeline that moves every gauge on
// every update cycle, and a process tree's CPU time and memory from /proc.
import { readFileSync } from 'node:fs';

// Every gauge moves on every update cycle: a timeline sweeping what each shows.
export const SWEEP = `title = "Browser benchmark sweep"
[variables]
0x301 = 1.0
0x3F = 44800.0
[[timeline]]
t = 0.0
0x3D = 40.0
0x340 = 20.0
0x272 = 20.0
0x285 = 25.0
0x277 = 700.0
0x28A = 720.0
[[timeline]]
t = 8.0
0x3D = 680.0
0x340 = 380.0
0x272 = 110.0
0x285 = 108.0
0x277 = 2200.0
0x28A = 2150.0
`;

// Clock ticks of user and system time, as /proc counts them (USER_HZ).
export const TICK = 100;
export function cpuTicks(pids) {
  let t = 0;
  for (const pid of pids) {
    try {
      const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      t += Number(f[11]) + Number(f[12]);  // utime, stime
    } catch { /* ended */ }
  }
  return t;
}

export function rssKiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
      if (m) kib += Number(m[1]);
    } catch { /* ended */ }
  }
  return kib;
}

export const percentile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
