// Hostile files opened in the desktop program as a user would drop them on
// its window: big files made here (thousands of tracks or parts, a name of
// megabytes) are refused at once, MIDI files of thousands of tracks that
// play together are refused and up to 1,000 are offered as a choice, a
// project and a score whose meter is outside the ones the program holds are
// refused with their own texts, and a song with one note near the far end
// shows sheet music (saying it is too long) while the page keeps answering,
// a song of 100,000 notes at one beat opens within seconds, a song of many
// notes at one beat is cleared at once, and songs at the bounds of a song (a
// hundred tracks, as many notes as a song holds) open, show their sheet music
// and are exported. Every wait has its own time limit.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { viewShown } from './harmony-steps.mjs';
import { answered, mainThreadsBusy } from './page-answers.mjs';
import { channelsMidi, denseSong, emptyTracksMidi, hiddenTracksSong, longNameProject, manyPartsScore, manyTracksProject, oneNoteTracksMidi, sameLineTracksMidi, tooDenseRefusal } from './big-files.mjs';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fixtures');
export { answered };
const METER_SENTENCE = 'A time signature has 1 to 64 beats to the bar, each a whole, half, quarter, eighth, 16th, 32nd or 64th note.';

/** Waits until a page expression holds, asking again and again: each answer shows the page is not frozen. */
export async function waitFor(session, expression, what, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const remaining = end - Date.now();
    if (remaining <= 0) {
      const notice = await answered(session, `return document.querySelector('[data-testid="error-notice"]')?.textContent ?? null`, [], 10_000);
      throw new Error(`no ${what} within ${ms} ms (error notice: ${JSON.stringify(notice)})`);
    }
    if (await answered(session, `return !!(${expression})`, [], remaining)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Hands the page a file to drop later (a fixture, or the bytes given), so that the drop's time is the page's own.
 * The bytes go over in parts of 8 MB, so that a file of a hundred megabytes is no single script of that size.
 */
export async function holdFile(session, name, bytes = readFileSync(join(fixtures, name))) {
  const data = Buffer.from(bytes);
  const part = 8 * 1024 * 1024;
  await answered(session, `window.__tsrHeldParts = []; return true`, [], 10_000);
  for (let at = 0; at === 0 || at < data.length; at += part) {
    await answered(session, `const text = atob(arguments[0]);
      const data = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) data[i] = text.charCodeAt(i);
      window.__tsrHeldParts.push(data);
      return true;`, [data.subarray(at, at + part).toString('base64')], 30_000);
  }
  return answered(session, `window.__tsrHeldFile = new File(window.__tsrHeldParts, arguments[0]); delete window.__tsrHeldParts; return true`, [name], 30_000);
}

/** Drops the held file on the window's drop zone. */
export function dropHeld(session) {
  return answered(session, `const transfer = new DataTransfer();
    transfer.items.add(window.__tsrHeldFile);
    delete window.__tsrHeldFile;
    document.querySelector('[data-testid="midi-drop-zone"]').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    return true;`, [], 10_000);
}

/** Drops a file on the window's drop zone: a fixture, or the bytes given. */
async function drop(session, name, bytes) {
  await holdFile(session, name, bytes);
  return dropHeld(session);
}

const project = 'window.__tessiroStores.project.getState().project';
const errorText = `(document.querySelector('[data-testid="error-notice"]')?.textContent ?? '')`;
/** The error notice shows a message: its title (up to the first ": ") and its body. */
export const noticeShows = (message) => {
  const at = message.indexOf(': ');
  return [message.slice(0, at), message.slice(at + 2)].map((part) => `${errorText}.includes(${JSON.stringify(part)})`).join(' && ');
};

/**
 * `processes` lists the program's processes (pid and name), so that the big
 * files' probe can tell how much memory each took.
 */
export async function runHostileFileProbes(session, step, processes) {
  // First, while the web process holds no large song yet, so that its memory shows what the files cost.
  await runBigFileProbe(session, step, processes);
  await step('a project and a score with a meter outside the bound are refused with their own texts', async () => {
    const before = await answered(session, `return ${project}.timeSignature`, [], 10_000);
    await drop(session, 'huge-meter.tsr');
    const opened = `Tessiro couldn't open that project: its time signature, 1000000/4, isn't one Tessiro can hold. ${METER_SENTENCE}`;
    await waitFor(session, noticeShows(opened), 'refusal of the project', 15_000);
    await drop(session, 'huge-meter.musicxml');
    const imported = `Couldn't import: the score's time signature, 90000/4, isn't one Tessiro can hold. ${METER_SENTENCE}`;
    await waitFor(session, noticeShows(imported), 'refusal of the score', 15_000);
    assert.deepEqual(await answered(session, `return ${project}.timeSignature`, [], 10_000), before);
  });

  await step('a song with one note near the far end shows sheet music without freezing', async () => {
    const tooLong = `(document.querySelector('[data-testid="score-too-long"]')?.textContent ?? '')`;
    await drop(session, 'far-note.tsr');
    await waitFor(session, `${project}.tracks[0]?.notes.length === 3`, 'opened project', 15_000);
    const t0 = Date.now();
    await answered(session, `document.querySelector('[data-testid="view-switch"]').click(); return true`, [], 10_000);
    await waitFor(session, `${tooLong}.startsWith('This song is too long to show as sheet music: it has 25')`, 'sheet music of the far note', 20_000);
    console.log(`      the project's sheet music answered in ${Date.now() - t0} ms: ${await answered(session, `return ${tooLong}`, [], 10_000)}`);
    // The MIDI file comes into an empty song, so no question about replacing notes stands in the way.
    await answered(session, `window.__tessiroStores.project.getState().resetSession(); return true`, [], 10_000);
    await waitFor(session, `!document.querySelector('[data-testid="score-too-long"]')`, 'score of the empty song', 20_000);
    const t1 = Date.now();
    await drop(session, 'far-note.mid');
    await waitFor(session, `${tooLong}.startsWith('This song is too long to show as sheet music: it has 24')`, 'sheet music of the far MIDI note', 20_000);
    console.log(`      the 44-byte MIDI file's sheet music answered in ${Date.now() - t1} ms`);
    await answered(session, `document.querySelector('[data-testid="view-switch"]').click(); return true`, [], 10_000);
    await waitFor(session, viewShown('grid'), 'back to the grid', 20_000);
  });

  await runLargeOpenProbe(session, step);
  await runLargeClearProbe(session, step);
  await runDenseFileProbe(session, step, processes);
}

export const OPEN_REFUSED = "Tessiro couldn't open that file. It isn't a Tessiro project, or it's damaged. If you have another copy, open that one.";
/** The refusal of a project file past what a song holds (a text past 8 MiB, say), read a piece at a time. */
export const holdsMoreThanASong = (file) => `"${file}" holds more than a song can: opened, it would take more memory than the largest song Tessiro holds. If you have another copy, open that one.`;

/** Resets the kernel's high-water mark of these processes' resident memory. */
function resetPeaks(pids) {
  for (const pid of pids) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // gone meanwhile
    }
  }
}

/** A process's resident memory at most since the last reset (what it held then, right after one), in MiB; 0 once it has gone. */
function peakMiB(pid) {
  try {
    return Math.round(Number(/^VmHWM:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'latin1'))?.[1] ?? 0) / 1024);
  } catch {
    return 0;
  }
}

/**
 * The program's processes whose memory the big files' probes log, from the
 * list of its processes: the program and its web processes.
 */
export const programAndWebProcesses = (processes) => () => processes()
  .filter((p) => p.name === 'tessiro' || p.name.startsWith('WebKitWebProces'))
  .map((p) => ({ pid: p.pid, label: p.name === 'tessiro' ? 'program' : 'web process' }));

/**
 * Probes the page every 250 ms (each probe answered within `probeMs`, 2 s
 * unless given, of wall time or with `busy` of work, as answered() takes them)
 * until the page expression holds, within `limitMs` (15 s unless given) of
 * `t0`: how long that took from `t0`, and the slowest probe.
 */
async function probeUntil(session, expression, what, t0 = Date.now(), { probeMs = 2_000, limitMs = 15_000, busy = null } = {}) {
  let slowest = 0;
  for (;;) {
    assert.ok(Date.now() - t0 < limitMs, `${what}: not within ${limitMs / 1000} s`);
    const p0 = Date.now();
    const shown = await answered(session, `return !!(${expression})`, [], probeMs, busy);
    slowest = Math.max(slowest, Date.now() - p0);
    if (shown) return { ms: Date.now() - t0, slowest };
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** The peak resident memory of each process `ours` lists since its reset, after what each held `before` it. */
const peaksText = (ours, before) => ours.map((p, i) => `${p.label} ${before[i]} MiB before, ${peakMiB(p.pid)} MiB at most`).join('; ');

/**
 * Awaits `act` (an action on the page), then probes the page as probeUntil
 * does (`limits`: `probeMs`, `limitMs`) until the page expression holds: how
 * long that took, the slowest probe, and the peak resident memory of each
 * process `watched` lists (pid and label); `later()` tells that memory again,
 * since the action.
 */
export async function actWhileProbing(session, watched, act, expression, what, limits = {}) {
  const ours = watched();
  resetPeaks(ours.map((p) => p.pid));
  const before = ours.map((p) => peakMiB(p.pid));
  const t0 = Date.now();
  await act();
  const { ms, slowest } = await probeUntil(session, expression, what, t0, limits);
  return { ms, slowest, peaks: peaksText(ours, before), later: () => peaksText(ours, before) };
}

/** Drops the held file as actWhileProbing acts. */
export function dropWhileProbing(session, watched, expression, what, limits = {}) {
  return actWhileProbing(session, watched, () => dropHeld(session), expression, what, limits);
}

/**
 * Drops `bytes` as the file `name` on the window of an empty song (or of a
 * song of the melody notes `limits.melody` gives) and probes the page until
 * `shown` holds (see dropWhileProbing and its `limits`); logs the time, the
 * slowest probe and the peak memory of each process `watched` lists, and
 * answers what dropWhileProbing does.
 */
export async function dropAndProbe(session, watched, name, bytes, shown, what, limits = {}) {
  await answered(session, `const stores = window.__tessiroStores.project;
    stores.getState().resetSession();
    if (arguments[0]) stores.getState().setNotes(stores.getState().project.tracks[0].id, arguments[0]);
    document.querySelector('[data-testid="error-notice"] button[aria-label="Dismiss error"]')?.click(); return true`, [limits.melody ?? null], 10_000);
  await waitFor(session, `!document.querySelector('[data-testid="error-notice"]')`, 'no error notice', 10_000);
  await holdFile(session, name, bytes);
  const dropped = await dropWhileProbing(session, watched, shown, `${name}: ${what}`, limits);
  console.log(`      ${name} (${(bytes.length / 1e6).toFixed(1)} MB) ${what} in ${dropped.ms} ms, each probe answered within ${dropped.slowest} ms; resident memory: ${dropped.peaks}`);
  return dropped;
}

/**
 * Big files made here, dropped on the window one by one: each is refused with
 * its text while the page answers a probe every 250 ms, and the peak memory of
 * the web process and of the program is logged for each.
 */
export async function runBigFileProbe(session, step, processes) {
  const files = [
    ['Many tracks.tsr', manyTracksProject(), holdsMoreThanASong('Many tracks.tsr')],
    ['Long name.tsr', longNameProject(), holdsMoreThanASong('Long name.tsr')],
    ['Many parts.musicxml', manyPartsScore(), "Couldn't import: Tessiro couldn't read that MusicXML file. Try exporting it again from your notation program."],
    ['Empty tracks.mid', emptyTracksMidi(), "Couldn't import: Tessiro couldn't find any notes in that file. It may be incomplete, or the export may not have included the melody track."],
  ];
  await step('big files are refused at once while the page answers: 20,000 tracks, a 10 MB name, 20,000 parts, 65,535 MIDI tracks', async () => {
    for (const [name, content, text] of files) {
      await dropAndProbe(session, programAndWebProcesses(processes), name, Buffer.from(content), noticeShows(text), 'refused');
      assert.equal(await answered(session, `return ${project}.tracks.length`, [], 10_000), 1, `${name}: the open song stayed`);
    }
  });
  await runManyMidiTracksProbe(session, step, programAndWebProcesses(processes));
}

const CHORD_REFUSED = "Couldn't import: Tessiro harmonizes one melody line, and that file has notes that start at the same time, like a chord. Export just the melody track from your DAW and try again.";

/**
 * MIDI files of many tracks (or of many channels and programs in one track)
 * that play together: up to 1,000 of them are offered to choose from, more
 * are refused as the chord they make; 65,535 tracks one after another are
 * one melody. Each is answered while the page answers a probe every 250 ms;
 * the peak memory of each process `watched` lists (pid and label) is logged.
 * `session` runs page scripts as a WebDriver session does (executeScript).
 */
export async function runManyMidiTracksProbe(session, step, watched) {
  const chooser = (rows) => `document.querySelectorAll('[data-testid="midi-track-dialog"] .midi-track-row').length === ${rows}`;
  const files = [
    ['65,535 one-note tracks at beat 0.mid', oneNoteTracksMidi(), noticeShows(CHORD_REFUSED), 'refused'],
    ['65,535 one-note tracks one after another.mid', oneNoteTracksMidi(65_535, { spread: true }), `${project}.tracks[0]?.notes.length === 65535`, 'opened'],
    ['20,000 tracks of one line.mid', sameLineTracksMidi(20_000), noticeShows(CHORD_REFUSED), 'refused'],
    ['1,001 tracks of one line.mid', sameLineTracksMidi(1_001), noticeShows(CHORD_REFUSED), 'refused'],
    ['1,000 tracks of one line, format 2.mid', sameLineTracksMidi(1_000, 2), chooser(1_000), 'offered as 1,000 tracks'],
    ['2,048 channels and programs, format 0.mid', channelsMidi(2_048), noticeShows(CHORD_REFUSED), 'refused'],
    ['1,000 channels and programs, format 0.mid', channelsMidi(1_000), chooser(1_000), 'offered as 1,000 tracks'],
  ];
  await step('MIDI files of thousands of tracks or channels are answered while the page answers: 1,000 offered, more refused', async () => {
    for (const [name, bytes, shown, what] of files) {
      await dropAndProbe(session, watched, name, bytes, shown, what);
      if (what.startsWith('offered')) {
        await answered(session, `document.querySelector('[data-testid="midi-track-cancel"]').click(); return true`, [], 10_000);
        await waitFor(session, `!document.querySelector('[data-testid="midi-track-dialog"]')`, 'the track choice closed', 10_000);
      }
      assert.equal(await answered(session, `return ${project}.tracks.length`, [], 10_000), 1, `${name}: one track`);
    }
  });
}

/** Waits, within `ms`, until a frame has been drawn since the call. */
async function aFramePassed(session, ms) {
  await answered(session, `window.__tsrFramed = false; requestAnimationFrame(() => setTimeout(() => { window.__tsrFramed = true; })); return true`, [], ms);
  await waitFor(session, 'window.__tsrFramed', 'a frame with the notes', ms);
}

/** A project of 100,000 notes at one beat, opened as a user would drop it on the window. */
export async function runLargeOpenProbe(session, step) {
  await step('a song of 100,000 notes at one beat opens within seconds', async () => {
    const count = 100_000;
    const file = JSON.parse(readFileSync(join(fixtures, 'far-note.tsr'), 'utf8'));
    file.project.tracks[0].notes = Array.from({ length: count }, (_, i) => ({ pitch: 24 + (i % 85), start: 0, duration: 1, velocity: 0.8 }));
    await answered(session, `window.__tessiroStores.project.getState().resetSession(); return true`, [], 10_000);
    await waitFor(session, `document.getElementsByClassName('prv-note').length === 0`, 'empty roll', 10_000);
    const t0 = Date.now();
    await drop(session, 'one-beat.tsr', JSON.stringify(file));
    // The roll draws the last note of each pitch: the others lie under it.
    const shown = `[...document.getElementsByClassName('prv-note')].map((n) => Number(n.dataset.noteIndex))`;
    await waitFor(session, `${project}.tracks[0]?.notes.length === ${count} && ${shown}.length === 85`, 'the opened song in the roll', 15_000);
    // Drawing every one of them took a minute and more.
    await aFramePassed(session, Math.max(1, 15_000 - (Date.now() - t0)));
    console.log(`      ${count.toLocaleString('en')} notes at one beat opened and drawn in ${Date.now() - t0} ms`);
    // One note of each pitch, the last of its pitch in the song.
    assert.deepEqual(await answered(session, `const notes = ${project}.tracks[0].notes;
      const last = new Map(notes.map((n, i) => [n.pitch, i]));
      const drawn = ${shown};
      return [new Set(drawn.map((i) => notes[i].pitch)).size, drawn.every((i) => last.get(notes[i].pitch) === i)]`, [], 10_000), [85, true]);
    await answered(session, `window.__tessiroStores.project.getState().resetSession(); return true`, [], 10_000);
  });
}

/** A song of many notes at one beat, all drawn in the roll, then cleared. */
export async function runLargeClearProbe(session, step) {
  await step('a song of 40,000 notes at one beat is cleared without freezing the page', async () => {
    const count = 40_000;
    const drawn = (n) => `document.getElementsByClassName('prv-note').length === ${n}`;
    await answered(session, `window.__tessiroStores.project.getState().resetSession(); return true`, [], 10_000);
    await waitFor(session, drawn(0), 'empty roll', 10_000);
    const t0 = Date.now();
    // Each change is made after the script has answered, so that the waits time it.
    await answered(session, `const store = window.__tessiroStores.project.getState();
      // Each shorter than the one before at its pitch, so that none lies under another and every one is drawn.
      const notes = Array.from({ length: arguments[0] }, (_, i) => ({ pitch: 24 + (i % 85), start: 0, duration: 1 - Math.floor(i / 85) * 1e-5, velocity: 0.8 }));
      setTimeout(() => store.setNotes(store.project.tracks[0].id, notes));
      return true`, [count], 10_000);
    await waitFor(session, drawn(count), 'the notes in the roll', 180_000);
    // Drawn once a frame has passed since.
    await aFramePassed(session, 180_000);
    const drawnMs = Date.now() - t0;
    // Notes leaving the roll one by one took the square of their number: 20 s and more for these.
    const t1 = Date.now();
    await answered(session, `setTimeout(() => window.__tessiroStores.project.getState().resetSession()); return true`, [], 10_000);
    await waitFor(session, drawn(0), 'the cleared roll', 10_000);
    console.log(`      ${count.toLocaleString('en')} notes at one beat drawn in ${drawnMs} ms, cleared in ${Date.now() - t1} ms`);
  });
}

/**
 * Dense songs within the bars sheet music holds, dropped on the window and shown as sheet music: nine
 * tracks of 8,000 sixteenths, and one track with a chord of a hundred notes on every beat (200,000 notes).
 * Their drawing never finished, the web process at 2.8 and 7 GB; now each opens and its sheet music says
 * at once that it is too dense, nothing drawn, while the page answers a probe every 250 ms.
 */
export async function runDenseFileProbe(session, step, processes) {
  const files = [['tracks', 72_000], ['chords', 200_000]];
  await step('dense songs dropped on the window open, and their sheet music says they are too dense, the page answering', async () => {
    const autoSave = await answered(session, `return window.__tessiroStores.settings.getState().autoSave`, [], 5_000);
    // The autosave writes the whole project a few seconds after it opens, which holds the page for a second and
    // more with a song this large (a matter of the autosave, not of the sheet music).
    await answered(session, `window.__tessiroStores.settings.setState({ autoSave: false }); return true`, [], 5_000);
    for (const [shape, notes] of files) {
      const song = denseSong(shape, notes);
      // Opening 200,000 notes holds the page for up to 2 s (the piano roll lays out its notes, the undo history
      // and the autosave copy the project): a matter of the roll, not of the sheet music.
      const opened = await dropAndProbe(session, programAndWebProcesses(processes), `${song.name}.tsr`, Buffer.from(song.text),
        `${project}.tracks.reduce((n, t) => n + t.notes.length, 0) === ${notes}`, `(${song.bars} bars) opened`, { probeMs: 5_000 });
      const drawnBefore = await answered(session, `return window.__tessiroScore?.drawn ?? 0`, [], 5_000);
      const t0 = Date.now();
      await answered(session, `document.querySelector('[data-testid="view-switch"]').click(); return true`, [], 5_000);
      const shown = await probeUntil(session, `document.querySelector('[data-testid="score-too-dense"]')`, `${song.name}: the "too dense" text`, t0);
      assert.equal(await answered(session, `return document.querySelector('[data-testid="score-too-dense"]').textContent`, [], 5_000), tooDenseRefusal(notes));
      assert.deepEqual(await answered(session, `return [!!document.querySelector('[data-testid="score-svg"] [data-ts-ref]'), window.__tessiroScore?.drawn ?? 0]`, [], 5_000),
        [false, drawnBefore], `${song.name}: nothing drawn`);
      console.log(`      its sheet music refused ${shown.ms} ms after the view was asked for, each probe answered within ${shown.slowest} ms; resident memory: ${opened.later()}`);
      await answered(session, `document.querySelector('[data-testid="view-switch"]').click(); return true`, [], 10_000);
      await waitFor(session, viewShown('grid'), 'back to the grid', 20_000);
    }
    await answered(session, `window.__tessiroStores.project.getState().resetSession();
      window.__tessiroStores.settings.setState({ autoSave: ${autoSave} }); return true`, [], 10_000);
  });
}

/** The web process of the page: its pid, and whether it still runs (the same process, not one started since). */
function webProcessOf(processes) {
  const web = programAndWebProcesses(processes)().filter((p) => p.label === 'web process');
  assert.equal(web.length, 1, `one web process: ${JSON.stringify(web)}`);
  const [{ pid }] = web;
  const start = readFileSync(`/proc/${pid}/stat`, 'latin1').split(' ')[21];
  const lives = () => {
    try {
      return readFileSync(`/proc/${pid}/stat`, 'latin1').split(' ')[21] === start;
    } catch {
      return false;
    }
  };
  return { pid, lives };
}

const exportStatus = `(document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '')`;

/**
 * Exports the open song from the export dialog as the user does (one click a script, each found enabled
 * first), probing the page every 250 ms until `shown` holds: how long that took and the slowest probe.
 * `format` is "midi", or "pdf" or "musicxml" for sheet music.
 */
async function exportWhileProbing(session, format, name, shown, limits) {
  const click = async (id) => assert.equal(await answered(session, `const b = document.querySelector('[data-testid="${id}"]');
    if (!b || b.disabled) return false; b.click(); return true`, [], limits.probeMs, limits.busy), true, `${id} is there and enabled`);
  await answered(session, `document.querySelector('[data-testid="error-notice"] button[aria-label="Dismiss error"]')?.click(); return true`, [], limits.probeMs, limits.busy);
  await click('export-midi');
  await probeUntil(session, `document.querySelector('[data-testid="export-dialog"]')`, 'the export dialog', Date.now(), limits);
  await click(format === 'midi' ? 'export-kind-midi' : 'export-kind-score');
  if (format !== 'midi') await click(`export-score-${format}`);
  await answered(session, `const input = document.querySelector('[data-testid="export-name-input"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
    input.dispatchEvent(new Event('input', { bubbles: true })); return true`, [name], limits.probeMs, limits.busy);
  const t0 = Date.now();
  await click('export-confirm');
  return probeUntil(session, shown, `${name}: ${format} export`, t0, limits);
}

/**
 * Songs at the bounds of a song, dropped on the window, shown as sheet music and exported: 100 tracks of
 * 300 sixteenths (nine shown, the others hidden: their sheet music draws), and 100 tracks of 3,000 (as
 * many notes as a song holds; sheet music says at once that they are too dense), nine shown and all
 * shown. The page answers a probe every 250 ms within about a second throughout, and its web process is
 * the one that started. The time to open, to sheet music and to each export, the slowest probe and the
 * peak memory of the program and its web process are logged. `home` is the program's HOME, whose
 * Downloads folder the exports go to.
 */
export async function runBoundSongProbes(session, step, processes, home) {
  const watched = programAndWebProcesses(processes);
  const songs = [
    { tracks: 100, notes: 300, drawn: 9, sheet: 'drawn', painted: false },
    { tracks: 100, notes: 3_000, drawn: 9, sheet: tooDenseRefusal(27_000), painted: false },
    { tracks: 100, notes: 3_000, drawn: 100, sheet: tooDenseRefusal(300_000), painted: true },
  ];
  const downloads = join(home, 'Downloads');
  for (const song of songs) {
    const shownText = `${song.tracks} tracks of ${song.notes.toLocaleString('en')} sixteenths, ${song.drawn} shown`;
    await step(`a song of ${shownText} opens, shows its sheet music and is exported while the page answers within a second`, async () => {
      const web = webProcessOf(processes);
      // The probes are answered within a second here (the slowest is logged); the step fails on a probe
      // not answered before the program or its page has worked 3 s on something else, which holds on a
      // machine several times as busy (where the same work takes some four times as long) and ends a
      // page frozen by its own work. Time a busy machine only holds a probe back is no work of theirs.
      const limits = { probeMs: 3_000, limitMs: 60_000, busy: mainThreadsBusy(watched) };
      const file = Buffer.from(hiddenTracksSong(song.tracks, song.notes, song.drawn));
      const total = song.tracks * song.notes;
      const opened = await dropAndProbe(session, watched, `${shownText}.tsr`, file,
        `${project}.tracks.length === ${song.tracks} && ${project}.tracks.reduce((n, t) => n + t.notes.length, 0) === ${total}`, 'opened', limits);
      // Past some thousands of note boxes in the drawn bars, the roll paints the tracks not being edited instead.
      const roll = await answered(session, `return [document.querySelectorAll('.prv-note').length, !!document.querySelector('[data-testid="painted-notes"]')]`, [], limits.probeMs, limits.busy);
      assert.deepEqual([roll[0] > 0, roll[1]], [true, song.painted], `the roll's boxes and painting: ${roll}`);
      const drawnBefore = await answered(session, `return window.__tessiroScore?.drawn ?? 0`, [], limits.probeMs, limits.busy);
      const t0 = Date.now();
      await answered(session, `document.querySelector('[data-testid="view-switch"]').click(); return true`, [], limits.probeMs, limits.busy);
      const dense = `document.querySelector('[data-testid="score-too-dense"]')`;
      const drawn = `(window.__tessiroScore?.drawn ?? 0) > ${drawnBefore} && document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]').length > 0`;
      const sheet = await probeUntil(session, song.sheet === 'drawn' ? drawn : dense, `${shownText}: sheet music`, t0, limits);
      if (song.sheet === 'drawn') {
        // Every shown note has its head (a head may stand for several notes of one time and pitch).
        const heads = await answered(session, `return new Set([...document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]')].map((h) => h.getAttribute('data-ts-ref').split(' ')[0])).size`, [], limits.probeMs, limits.busy);
        assert.equal(heads, song.drawn, 'a head of every shown track and of no hidden one');
      } else {
        assert.equal(await answered(session, `return ${dense}.textContent`, [], limits.probeMs, limits.busy), song.sheet);
      }
      console.log(`      sheet music ${song.sheet === 'drawn' ? 'drawn' : 'refused as too dense'} ${sheet.ms} ms after the view was asked for, each probe answered within ${sheet.slowest} ms; resident memory: ${opened.later()}`);

      const base = `Bound ${song.notes} ${song.drawn}`;
      const midi = await exportWhileProbing(session, 'midi', base, `${exportStatus}.includes('Exported separate tracks: ${base.replaceAll(' ', '-')}')`, limits);
      const written = readFileSync(join(downloads, `${base.replaceAll(' ', '-')}.mid`));
      assert.equal(written.subarray(0, 4).toString('latin1'), 'MThd');
      // A MusicXML export writes the shown tracks, up to the notation library's bound on a score.
      const xmlRefused = total > 200_000 && song.drawn === song.tracks
        ? `This song has too many notes to export as MusicXML: it has ${song.drawn * song.notes}, and a MusicXML export holds up to 200000.` : null;
      const xml = await exportWhileProbing(session, 'musicxml', base, xmlRefused ? noticeShows(xmlRefused) : `${exportStatus}.includes('Exported sheet music (MusicXML)')`, limits);
      if (!xmlRefused) assert.ok(readFileSync(join(downloads, `${base.replaceAll(' ', '-')}.musicxml`), 'utf8').includes('<score-partwise'));
      const pdfShown = song.sheet === 'drawn' ? `${exportStatus}.includes('Exported sheet music (PDF)')` : noticeShows(song.sheet);
      const pdf = await exportWhileProbing(session, 'pdf', base, pdfShown, limits);
      if (song.sheet === 'drawn') assert.equal(readFileSync(join(downloads, `${base.replaceAll(' ', '-')}.pdf`)).subarray(0, 4).toString('latin1'), '%PDF');
      console.log(`      exported: MIDI in ${midi.ms} ms (probes within ${midi.slowest} ms), MusicXML ${xmlRefused ? 'refused' : 'written'} in ${xml.ms} ms (${xml.slowest} ms), PDF ${song.sheet === 'drawn' ? 'in' : 'refused in'} ${pdf.ms} ms (${pdf.slowest} ms); resident memory: ${opened.later()}`);
      assert.ok(web.lives(), `the web process ${web.pid} lives`);
      await answered(session, `document.querySelector('[data-testid="view-switch"]').click(); return true`, [], limits.probeMs, limits.busy);
      await probeUntil(session, viewShown('grid'), 'back to the grid', Date.now(), limits);
      await answered(session, `window.__tessiroStores.project.getState().resetSession(); return true`, [], limits.probeMs, limits.busy);
    });
  }
}
