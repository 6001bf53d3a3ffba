// The processes a walk-through started, found by the HOME it gave them: a
// web process can outlive the program that started it (and keep writing its
// caches), so a parent-child walk would miss it.
import { readdirSync, readFileSync } from 'node:fs';

/** Every process whose environment holds HOME=`home`: pid and name. */
export function processesWithHome(home) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').includes(`HOME=${home}\0`)) continue;
      out.push({ pid: Number(pid), name: /^Name:\s+(\S+)/m.exec(readFileSync(`/proc/${pid}/status`, 'latin1'))?.[1] ?? '' });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** The processes descended from `pid` (its children, theirs, and so on): pid and command line. */
export function descendantsOf(pid) {
  const all = [];
  for (const p of readdirSync('/proc').filter((q) => /^\d+$/.test(q))) {
    try {
      const parent = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/status`, 'latin1'))?.[1]);
      all.push({ pid: Number(p), parent, command: readFileSync(`/proc/${p}/cmdline`, 'latin1').replaceAll('\0', ' ') });
    } catch {
      // gone meanwhile
    }
  }
  const below = (of) => all.filter((p) => p.parent === of).flatMap((p) => [{ pid: p.pid, command: p.command }, ...below(p.pid)]);
  return below(pid);
}

/** Sends SIGTERM to the processes `find` lists and waits, at most `limitMs`, until it lists none. */
export async function endProcesses(find, limitMs = 10_000) {
  for (const pid of find()) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // gone meanwhile
    }
  }
  const end = Date.now() + limitMs;
  while (find().length > 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
}

/** Resolves once a child process has ended, by its own exit or by a signal (then its exit code stays null). */
export function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((r) => child.once('exit', r));
}
