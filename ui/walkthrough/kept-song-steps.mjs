// A song kept for the user comes back under its own name and file (real-app.mjs --kept-songs), by the X
// server's pointer and keys under a window manager: with Settings ▸ On launch ▸ Restore last session on, a
// song opened through File ▸ Open and its tempo changed, the window closed, and the next start; then its tempo
// changed again and the web process killed alone. Each time the song is back with the edit under its own name
// and file, with nothing to undo, and Ctrl+S writes it into its file. The 16-track song of 77,752 notes, past
// what the page's storage holds, is kept by the program; a small song, in the storage, is the control.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { longHarmonisedSong, tenMinuteSong } from './bound-songs.mjs';
import { programRecordOnDisk } from './kept-record.mjs';
import { restoreLastSession, smallSong } from './kill-steps.mjs';
import { waitFor } from './harmony-steps.mjs';
import { xClick } from './quit-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
const notes = `${store}.project.tracks.reduce((n, t) => n + t.notes.length, 0)`;
const mainView = `!!window.__tessiroStores && !!${q('file-menu-button')}`;

/** The main window as the X server shows it (the one whose title ends in "Tessiro"). */
function mainWindow(driver) {
  const main = driver.xWindows().find((w) => /Tessiro$/.test(w.title));
  if (!main) throw new Error(`no main window among ${JSON.stringify(driver.xWindows())}`);
  return main;
}

/** Keys pressed with the pointer over the main window, which has the keyboard under the window manager. */
function xKeys(driver, ...keys) {
  driver.xdotool(['mousemove', '--window', mainWindow(driver).id, '300', '300']);
  driver.xdotool(['key', '--clearmodifiers', ...keys]);
}

/** Waits until the X server shows a window of this title (the page may not be driven: after a crash of its process). */
async function titled(driver, want, what, timeoutMs = 60_000) {
  for (const end = Date.now() + timeoutMs; !driver.windowTitles().includes(want); await driver.sleep(100)) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (window titles ${JSON.stringify(driver.windowTitles())})`);
  }
}

/** The song the file at `path` holds: its tempo and its notes. */
function fileOnDisk(path) {
  const file = JSON.parse(readFileSync(path, 'utf8'));
  return { tempo: file.project.tempo, notes: file.project.tracks.reduce((n, t) => n + t.notes.length, 0) };
}

/** Waits until the file at `path` holds the song at `tempo` (a save answers before the page's status shows). */
async function savedAt(driver, path, tempo, what) {
  for (const end = Date.now() + 30_000; ; await driver.sleep(100)) {
    let held = null;
    try {
      held = fileOnDisk(path);
    } catch {
      // being written
    }
    if (held?.tempo === tempo) return held;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (the file holds ${JSON.stringify(held)})`);
  }
}

export async function runKeptSongSteps(driver, log = console.log, { shots } = {}) {
  const step = stepRunner(log);
  const long = longHarmonisedSong();
  const small = smallSong();
  const songs = [
    { what: `the 16-track song of ${long.notes} notes`, file: 'long-song', song: long, byProgram: true },
    { what: 'a small song (the control)', file: 'small-song', song: small, byProgram: false },
  ];
  const projects = join(driver.home, 'Documents', 'Tessiro');
  const shot = async (name) => {
    if (shots) driver.xShot(join(shots, `kept-${name}.png`), mainWindow(driver).id);
  };

  /** A new tempo typed into the transport's tempo field. */
  const setTempo = async (bpm) => {
    await xClick(driver, 'tempo-value');
    await waitFor(driver, `document.activeElement === ${q('tempo-input')}`, 'the tempo field', 10_000);
    driver.xdotool(['type', '--delay', '20', String(bpm)]);
    driver.xdotool(['key', 'Return']);
    await waitFor(driver, `${store}.project.tempo === ${bpm}`, `the tempo ${bpm}`, 10_000);
  };
  /** Waits until what keeps the song holds it at `bpm`: the program's record on disk, or the page's session snapshot. */
  const kept = async (s, bpm) => {
    if (!s.byProgram) {
      await waitFor(driver, `JSON.parse(localStorage.getItem('qv-session-v1') ?? 'null')?.project?.tempo === ${bpm}`, 'the session snapshot of the edit', 20_000);
      return;
    }
    for (const end = Date.now() + 30_000; programRecordOnDisk(driver.home)?.tempo !== bpm; await driver.sleep(50)) {
      if (Date.now() > end) throw new Error(`the program's record holds ${JSON.stringify(programRecordOnDisk(driver.home))}`);
    }
    assert.equal(programRecordOnDisk(driver.home).notes, s.song.notes);
  };
  /** The song back under its own name and file: the window's title, the page's path, the edit and every note, nothing to undo. */
  const back = async (s, bpm) => {
    await waitFor(driver, `!!(${q('auto-restore-toast')} || ${q('session-restore-toast')})`, 'the song to come back', 60_000);
    const path = join(driver.home, 'Documents', `${s.file}.tsr`);
    assert.deepEqual(await driver.js(`[${store}.currentProjectPath, ${store}.project.tempo, ${notes}]`), [path, bpm, s.song.notes]);
    await titled(driver, `${s.file}* - Tessiro`, 'the title of the song back, unsaved', 10_000);
    assert.equal(await driver.js(`${q('header-undo-button')}.disabled`), true, 'nothing to undo after the start');
  };

  await step('Settings ▸ On launch set to "Restore last session"', () => restoreLastSession(driver), { limitMs: 120_000 });

  for (const s of songs) {
    const path = join(driver.home, 'Documents', `${s.file}.tsr`);
    writeFileSync(path, s.song.text);

    await step(`${s.what} opened, its tempo changed, the window closed and the next start: back under its own name and file, and Ctrl+S writes into it`, async () => {
      await driver.setDialogAnswers([path]);
      await driver.reload();
      await waitFor(driver, mainView, 'the main view', 60_000);
      await xClick(driver, 'file-menu-button');
      await xClick(driver, 'file-open');
      await waitFor(driver, `${q('ambient-status')}?.textContent === 'Loaded "${s.file}"'`, 'the song to open', 60_000);
      await setTempo(97);
      await kept(s, 97);
      // Closed by the window manager; "Ask before quitting" is off (its default), so the program quits at once.
      xKeys(driver, 'alt+F4');
      await driver.waitForExit(30_000);
      await driver.reload();
      await back(s, 97);
      await waitFor(driver, 'document.getAnimations().length === 0', 'the window at rest', 10_000);
      await shot(`${s.file}-after-a-start`);
      xKeys(driver, 'ctrl+s');
      assert.deepEqual(await savedAt(driver, path, 97, 'Ctrl+S to write into the file'), { tempo: 97, notes: s.song.notes });
      await waitFor(driver, `${q('ambient-status')}?.textContent === 'Project saved'`, 'the status of the save', 20_000);
      await titled(driver, `${s.file} - Tessiro`, 'the title of the song saved', 10_000);
      assert.deepEqual(existsSync(projects) ? readdirSync(projects) : [], [], 'no second file');
    }, { limitMs: 240_000 });

    await step(`${s.what}: its tempo changed again and the web process killed alone: the page loaded again brings it back under its own name and file, and Ctrl+S writes into it`, async () => {
      await setTempo(103);
      await kept(s, 103);
      // A title the page never sets: the page loaded again sets its own.
      await driver.js(`(window.__TESSIRO__.invoke('set_document_state', { title: 'Before the crash', edited: true, path: null }), true)`);
      await titled(driver, 'Before the crash', 'the title set by hand', 10_000);
      // WebKitWebDriver's session ends with the page: from here the program is watched through the X server.
      await driver.killWebProcess();
      await titled(driver, `${s.file}* - Tessiro`, 'the page loaded again with the song, unsaved');
      xKeys(driver, 'ctrl+s');
      assert.deepEqual(await savedAt(driver, path, 103, 'Ctrl+S to write into the file'), { tempo: 103, notes: s.song.notes });
      await titled(driver, `${s.file} - Tessiro`, 'the title of the song saved', 10_000);
      // The notice of the crash, the song back and the status of the save, for a look.
      await shot(`${s.file}-after-the-web-process-died-and-ctrl-s`);
      assert.deepEqual(existsSync(projects) ? readdirSync(projects) : [], [], 'no second file');
      // Nothing is left unsaved: the window closes at once.
      xKeys(driver, 'alt+F4');
      await driver.waitForExit(30_000);
    }, { limitMs: 240_000 });
  }
}

/**
 * How soon the program's record of an edit is on disk (real-app.mjs --kept-figures, run by hand): the
 * 10-minute 16-track song with its four harmony versions (18.5 MB) opened through File ▸ Open in a fresh
 * start, its tempo typed (the first record of the song: every track of it and of its versions goes to the
 * program), then typed again (the head alone), each measured from the Return that commits it to the head on
 * disk naming the new tempo, and then Clear Harmony clicked, from the click to the head naming the tracks
 * left; each from just before the key or the click is sent (so at most: the time holds xdotool's own start),
 * the disk looked at every 20 ms. `rounds` fresh starts.
 */
export async function measureKeptWrites(driver, log = console.log, { rounds = 5 } = {}) {
  const step = stepRunner(log);
  const song = tenMinuteSong();
  const path = join(driver.home, 'Documents', 'ten-minutes.tsr');
  writeFileSync(path, song.text);
  const rows = [];
  /** The ms from `from` until the program's record on disk is one `holds` accepts. */
  const onDisk = async (from, holds) => {
    for (const end = from + 60_000; !holds(programRecordOnDisk(driver.home)); await driver.sleep(20)) {
      if (Date.now() > end) throw new Error(`the program's record holds ${JSON.stringify(programRecordOnDisk(driver.home))}`);
    }
    return Date.now() - from;
  };
  const typeTempo = async (bpm) => {
    await xClick(driver, 'tempo-value');
    await waitFor(driver, `document.activeElement === ${q('tempo-input')}`, 'the tempo field', 10_000);
    driver.xdotool(['type', '--delay', '20', String(bpm)]);
    const from = Date.now();
    driver.xdotool(['key', 'Return']);
    return onDisk(from, (r) => r?.tempo === bpm);
  };
  for (let round = 1; round <= rounds; round++) {
    await step(`round ${round}: the song opened, its tempo typed twice and its harmony cleared`, async () => {
      // A fresh start with nothing to bring back: the last round's record goes first.
      rmSync(join(driver.home, '.local', 'state', 'tessiro', 'unsaved-work'), { recursive: true, force: true });
      await driver.setDialogAnswers([path]);
      await driver.reload();
      await waitFor(driver, mainView, 'the main view', 60_000);
      await driver.js(`(['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`);
      await driver.reload();
      await waitFor(driver, mainView, 'the main view', 60_000);
      await xClick(driver, 'file-menu-button');
      await xClick(driver, 'file-open');
      await waitFor(driver, `${q('ambient-status')}?.textContent === 'Loaded "ten-minutes"'`, 'the song to open', 120_000);
      await driver.sleep(1000);
      const first = await typeTempo(90 + round);
      const second = await typeTempo(110 + round);
      // Clear Harmony: the song's tracks less its harmony, from the click.
      const from = Date.now();
      await xClick(driver, 'clear-harmony-button');
      const cleared = await onDisk(from, (r) => r?.notes === song.notes - 8 * 4557);
      rows.push({ first, second, cleared });
      log(`      the whole record on disk ${first} ms after the Return, the head alone ${second} ms, the harmony cleared ${cleared} ms after the click`);
    }, { limitMs: 300_000 });
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  log(`    ${song.notes} notes and ${song.versionNotes} in the versions (${(song.text.length / 1e6).toFixed(1)} MB): the first record of an edit on disk`
    + ` ${rows.map((r) => r.first).join(', ')} ms after the Return (median ${median(rows.map((r) => r.first))}), a later one ${rows.map((r) => r.second).join(', ')} ms`
    + ` (median ${median(rows.map((r) => r.second))}), the harmony cleared ${rows.map((r) => r.cleared).join(', ')} ms after the click (median ${median(rows.map((r) => r.cleared))})`);
  return rows;
}
