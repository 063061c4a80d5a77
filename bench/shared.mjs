// What the browser benchmarks share: a timeline that moves every gauge on
// every update cycle, a process tree's CPU time and memory from /proc, and
// the tables they print.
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

// A sum over processes of one /proc/PID/FILE line "FIELD: N kB", KiB.
function procKiB(pids, file, field) {
  const line = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm');
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/${file}`, 'utf8').match(line);
      if (m) kib += Number(m[1]);
    } catch { /* ended */ }
  }
  return kib;
}
// Resident memory.
export const rssKiB = (pids) => procKiB(pids, 'status', 'VmRSS');
// Proportional set size: shared pages split among their users.
export const pssKiB = (pids) => procKiB(pids, 'smaps_rollup', 'Pss');

export const percentile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];

// Rows of cells as lines, each column as wide as its widest cell, two
// spaces apart.
export function table(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => String(r[c]).length)));
  return rows.map((r) => r.map((v, c) => String(v).padEnd(widths[c])).join('  ').trimEnd()).join('\n');
}

// A benchmark's figures against their targets, after a blank line: rows of
// [what, figure, target, met], met null where there is nothing to meet.
export function printFigures(rows) {
  const verdict = (met) => (met === null ? '' : met ? '  met' : '  MISSED');
  console.log(`\n${table([['what', 'figure', 'target'], ...rows.map(([what, figure, target, met]) => [what, figure, `${target}${verdict(met)}`])])}`);
}
