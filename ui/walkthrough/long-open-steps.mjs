// Long songs opened from fresh starts, each watched while it stays open
// (real-app.mjs --long-opens, bench/long_song_open_bench.sh): the 16-track
// song of 77,752 notes and the 30-minute song of 16 tracks with its four
// harmony versions, each by File ▸ Open in a program started afresh for it.
// An open holds when the page is still the one that opened the song (not
// loaded again after its web process ended, the same web process) and shows
// its 16 tracks the whole time after "Loaded". The kernel log (where this
// user may read it) tells of WebKit's segfaults meanwhile; those of threads of
// this run's web processes are counted apart from those of other programs on
// the machine.
import { execFileSync } from 'node:child_process';
import { readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { longHarmonisedSong, thirtyMinuteSong } from './bound-songs.mjs';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const tracks = 'window.__tessiroStores.project.getState().project.tracks.length';
const FORGET = `(['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`;

/** The kernel log's lines, and where they came from; null where this user cannot read it. */
function kernelLog() {
  for (const [program, args] of [['dmesg', []], ['journalctl', ['-k', '-q', '--no-pager', '-o', 'short-monotonic']]]) {
    try {
      const text = execFileSync(program, args, { encoding: 'utf8', timeout: 20_000, stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 64 << 20 });
      if (text.trim()) return { source: program, lines: text.split('\n') };
    } catch {
      // not readable this way
    }
  }
  return null;
}

/** WebKit's segfaults among kernel log lines: { line, thread id }. */
const webkitSegfaults = (lines) => lines
  .filter((l) => /segfault/i.test(l) && /WebKit|Skia|swrast|llvmpipe|eadedCompositor/.test(l))
  .map((line) => ({ line: line.trim(), tid: Number(/\[(\d+)\]: segfault/.exec(line)?.[1] ?? 0) }));

/** The thread ids of these processes now. */
function threadIds(pids) {
  const ids = [];
  for (const pid of pids) {
    try {
      ids.push(...readdirSync(`/proc/${pid}/task`).map(Number));
    } catch {
      // ended
    }
  }
  return ids;
}

/**
 * Opens `song` (its file at `path`, `name` as the status names it) `times` times from fresh starts and
 * watches each for `holdMs` after "Loaded"; answers the rows and how many held.
 */
async function openTimes(driver, log, { label, path, name, times, holdMs, log: kernel, ourThreads }) {
  const step = stepRunner(log);
  let held = 0;
  for (let i = 1; i <= times; i++) {
    await step(`${label}: open ${i} of ${times}`, async () => {
      await driver.setDialogAnswers([path]);
      // The program starts empty: what the last one opened is not brought back.
      await driver.js(FORGET).catch(() => {});
      await driver.reload();
      await driver.js(FORGET);
      await waitFor(driver, `document.readyState === 'complete' && !!${q('file-menu-button')} && !!window.__tessiroStores`, 'the page with its File menu', 60_000);
      const load = loadavg()[0].toFixed(1);
      const said = driver.programErrorText().length;
      await driver.click('file-menu-button');
      await driver.click('file-open');
      const t0 = Date.now();
      await waitFor(driver, `${q('ambient-status')}?.textContent === 'Loaded "${name}"'`, `"Loaded "${name}""`, 240_000);
      const openMs = Date.now() - t0;
      const web = driver.webProcesses();
      await driver.js('(window.__longOpenMark = true)');
      // Watched every quarter second: the same page and web process, 16 tracks.
      let broke = '';
      const loaded = Date.now();
      for (; Date.now() - loaded < holdMs && !broke; await driver.sleep(250)) {
        for (const tid of threadIds(web)) ourThreads.add(tid);
        const at = `${((Date.now() - loaded) / 1000).toFixed(1)} s after "Loaded"`;
        const now = driver.webProcesses();
        if (!web.every((pid) => now.includes(pid))) broke = `the web process ended ${at}`;
        const seen = await Promise.race([
          driver.js(`[window.__longOpenMark === true, ${tracks}]`).catch((e) => `no answer (${String(e.message ?? e).split('\n')[0]})`),
          driver.sleep(5_000).then(() => 'no answer within 5 s'),
        ]);
        if (!broke && typeof seen === 'string') broke = `the page gave ${seen} ${at}`;
        else if (!broke && !seen[0]) broke = `the page was loaded again ${at}`;
        else if (!broke && seen[1] !== 16) broke = `the page showed ${seen[1]} tracks ${at}`;
      }
      const programSaid = driver.programErrorText().slice(said).split('\n').filter((l) => /the page of the window/.test(l));
      if (programSaid.length && !broke) broke = programSaid.join('; ');
      const row = `${label} ${i}/${times}: opened in ${openMs} ms at a load of ${load}; ${broke || `held ${holdMs / 1000} s with 16 tracks`}`
        + `${programSaid.length ? ` (the program: ${programSaid.join('; ')})` : ''}`;
      if (!broke) held += 1;
      log(`  figure  ${row}`);
      // A program whose page went may have no page to drive (nor a session): the next open starts another.
      if (broke) await driver.killProgram();
      if (kernel) {
        const now = kernelLog();
        const fresh = now ? webkitSegfaults(now.lines.filter((l) => !kernel.seen.has(l))) : [];
        for (const l of now?.lines ?? []) kernel.seen.add(l);
        for (const s of fresh) {
          const ours = ourThreads.has(s.tid);
          kernel[ours ? 'ours' : 'others'].push(s.line);
          log(`      kernel log (${ours ? 'a thread of this run\'s web process' : 'another program'}): ${s.line}`);
        }
      }
    }, { limitMs: 420_000 });
  }
  return held;
}

/**
 * The walk: `opens` opens of the 16-track song held 8 s each, then `thirtyOpens` opens of the 30-minute
 * song held 20 s each. Answers whether every open held and no segfault of this run's web processes came.
 */
export async function measureLongOpens(driver, log = console.log, { opens = 16, thirtyOpens = 3 } = {}) {
  const start = kernelLog();
  const kernel = start ? { seen: new Set(start.lines), ours: [], others: [] } : null;
  log(`  the kernel log: ${start ? `read by ${start.source}, ${webkitSegfaults(start.lines).length} WebKit segfaults in it before the run` : 'not readable here'}`);
  const ourThreads = new Set();
  const folder = join(driver.home, 'Documents');
  const results = [];
  const long = longHarmonisedSong();
  const longPath = join(folder, 'long-song.tsr');
  writeFileSync(longPath, long.text);
  try {
    const held = await openTimes(driver, log, { label: `the 16-track song of ${long.notes} notes`, path: longPath, name: 'long-song', times: opens, holdMs: 8_000, log: kernel, ourThreads });
    results.push(`the 16-track song of ${long.notes} notes (${(long.text.length / 1e6).toFixed(1)} MB): ${held} of ${opens} held 8 s`);
  } finally {
    rmSync(longPath, { force: true });
  }
  if (thirtyOpens > 0) {
    const thirty = thirtyMinuteSong();
    const thirtyPath = join(folder, 'thirty-minutes.tsr');
    writeFileSync(thirtyPath, thirty.text);
    try {
      const held = await openTimes(driver, log, { label: 'the 30-minute song with 4 versions', path: thirtyPath, name: 'thirty-minutes', times: thirtyOpens, holdMs: 20_000, log: kernel, ourThreads });
      results.push(`the 30-minute song with 4 versions (${(thirty.text.length / 1e6).toFixed(0)} MB): ${held} of ${thirtyOpens} held 20 s`);
    } finally {
      rmSync(thirtyPath, { force: true });
    }
  }
  const painting = /^Tessiro: pages paint .*$/m.exec(driver.programErrorText())?.[0] ?? 'the program said nothing of how its pages paint';
  log(`  figure  ${painting}`);
  for (const r of results) log(`  figure  ${r}`);
  log(`  figure  the kernel log: ${kernel ? `${kernel.ours.length} WebKit segfaults of this run's web processes, ${kernel.others.length} of other programs` : 'not readable here'}`);
  const all = results.every((r) => / (\d+) of \1 held/.test(r));
  return all && (!kernel || kernel.ours.length === 0);
}
