// A probe of the page through the driver that fails when the page does not
// answer: within a wall-clock limit, or within a limit of the work of the
// threads that answer (the program's and its page's), which a busy machine
// that only holds the probe back does not use up.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

/**
 * Runs a script, failing when the page does not answer within the time limit (a frozen page does not).
 * With `busy` (the CPU time in ms the threads that answer have spent so far, each: see mainThreadsBusy)
 * the limit is of their own work: a page frozen by its work spends it while it does not answer, and a
 * busy machine that only holds it back spends wall time. A page that does neither answers within 30 s.
 */
export async function answered(session, script, args, ms, busy = null) {
  let timer;
  const limit = new Promise((_, reject) => {
    if (!busy) {
      timer = setTimeout(() => reject(new Error(`the page did not answer within ${ms} ms`)), ms);
      return;
    }
    const t0 = Date.now();
    const before = busy();
    const look = () => {
      const worked = busy().map((b, i) => b.ms - before[i].ms);
      const most = Math.max(...worked);
      if (most >= ms) reject(new Error(`the page did not answer within ${ms} ms of work (the ${before[worked.indexOf(most)].label} worked ${most} ms in ${Date.now() - t0} ms)`));
      else if (Date.now() - t0 >= BACKSTOP_MS) reject(new Error(`the page did not answer within ${BACKSTOP_MS / 1000} s (${before.map((b, i) => `the ${b.label} worked ${worked[i]} ms`).join(', ')})`));
      else timer = setTimeout(look, 50);
    };
    timer = setTimeout(look, 50);
  });
  try {
    return await Promise.race([session.executeScript(script, ...args), limit]);
  } finally {
    clearTimeout(timer);
  }
}

const BACKSTOP_MS = 30_000;
const TICK_MS = 1000 / Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8', timeout: 10_000 }).stdout || 100);

/** The CPU time the main threads of the processes `watched` lists (pid and label) have spent, each in ms. */
export const mainThreadsBusy = (watched) => {
  const ours = watched();
  return () => ours.map(({ pid, label }) => {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'latin1');
      const [utime, stime] = stat.slice(stat.lastIndexOf(')') + 2).split(' ').slice(11, 13).map(Number);
      return { label, ms: Math.round((utime + stime) * TICK_MS) };
    } catch {
      return { label, ms: 0 };
    }
  });
};
