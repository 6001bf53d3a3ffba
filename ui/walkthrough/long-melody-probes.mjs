// Long melodies harmonized in the desktop program as a user would: a song
// made here (none is kept in the repository) is dropped on the window, then
// Generate is pressed. The page must answer a probe every 250 ms while the
// request is built, sent to the engine and its answer read back; a melody
// over the engine's bound is refused with the page's own failure text. The
// slowest probe and the peak memory of the program and of its web process
// are logged for each song. Every wait has its own time limit.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { projectText } from './big-files.mjs';
import { programRecordOnDisk } from './kept-record.mjs';
import { actWhileProbing, answered, dropAndProbe, holdsMoreThanASong, noticeShows, programAndWebProcesses, waitFor } from './hostile-file-probes.mjs';

const FAILURE_TEXT = "Tessiro couldn't make a harmony this time. Try Generate again, or pick another preset.";
const BACKUP_FULL = 'Tessiro has run out of room for its automatic backup. Use Save Project… to keep your work safe.';
const project = 'window.__tessiroStores.project.getState()';

/**
 * Empties the song and waits until the session snapshot, written 250 ms after the last change, holds the
 * empty song: after a write that succeeds, the next one that fails says so again.
 */
async function startEmpty(session) {
  const since = await answered(session, `${project}.resetSession(); return Date.now()`, [], 30_000);
  await waitFor(session, `(() => { const s = JSON.parse(localStorage.getItem('qv-session-v1') ?? 'null');
    return !!s && Date.parse(s.savedAt) >= ${since} && s.project.tracks.every((t) => t.notes.length === 0); })()`,
  'session snapshot of the empty song', 10_000);
}

/**
 * Work not yet saved on a song this long does not fit the page's storage: the desktop program keeps its
 * record instead (written since `since`, it holds the song's `notes`), and no notice says the backup does
 * not fit.
 */
async function keptByTheProgram(session, home, notes, since) {
  for (const end = Date.now() + 30_000; ; await sleep(100)) {
    const record = programRecordOnDisk(home);
    if (record && record.notes === notes && Date.parse(record.savedAt) >= since) break;
    if (Date.now() > end) throw new Error(`no record of the song's ${notes} notes kept by the program within 30000 ms (it holds ${JSON.stringify(record)})`);
  }
  const notice = await answered(session, `return document.querySelector('[data-testid="error-notice"]')?.textContent ?? ''`, [], 10_000);
  assert.ok(!notice.includes(BACKUP_FULL), `the program keeps the song, and no notice says the backup does not fit: ${JSON.stringify(notice)}`);
}

const LINE = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62];

/** A C-major line that turns at the octave, `count` notes of `length` beats one after another. */
export function lineProject(name, count, length) {
  const notes = Array.from({ length: count }, (_, i) => ({ pitch: LINE[i % LINE.length], start: i * length, duration: length, velocity: 0.8 }));
  return projectText(name, [{ id: 'melody', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' }]);
}

/**
 * The songs, each with the harmony settings it is generated with and what must come of it: harmony
 * tracks (`voices` of them, each with a note for every melody note) or the failure text.
 */
export const LONG_MELODIES = [
  { name: '100,000 eighths', count: 100_000, length: 0.5, settings: { preset: 'simple-harmony-3rds', voices: 1, placement: 'below' }, voices: 1 },
  { name: '100,000 quarters, three voices', count: 100_000, length: 1, settings: { preset: 'basic-triads', voices: 3, placement: 'below' }, refused: true },
  { name: '300,000 sixteenths', count: 300_000, length: 0.25, settings: { preset: 'simple-harmony-3rds', voices: 1, placement: 'below' }, refused: true },
];

/** What Generate left: the harmony tracks' note counts, the error notice's text, and whether it is still busy. */
const outcome = `(() => {
  const s = ${project};
  const harmony = s.project.tracks.filter((t) => t.type === 'harmony');
  const notice = document.querySelector('[data-testid="error-notice"]')?.textContent ?? '';
  const busy = document.querySelector('[data-testid="generate-button"]').getAttribute('aria-busy') === 'true';
  return { harmony: harmony.map((t) => t.notes.length), notice, busy };
})()`;

/**
 * Drops each song on the window and presses Generate; `processes` lists the program's processes
 * (pid and name), `home` is the program's home (where it keeps its record of unsaved work). `limitMs`
 * bounds each song's generation.
 */
export async function runLongMelodyProbes(session, step, processes, home, songs = LONG_MELODIES, limitMs = 120_000) {
  const watched = programAndWebProcesses(processes);
  for (const song of songs) {
    await step(`Generate on a melody of ${song.name}: the page answers throughout and ${song.refused ? 'says it could not' : 'gets its harmony'}`, async () => {
      const file = lineProject(song.name, song.count, song.length);
      await startEmpty(session);
      // Opening 300,000 notes holds the page for up to about 0.75 s idle (the file is read at once; the roll,
      // the undo history and the saved-work check each go over the notes once), which a loaded machine stretches.
      await dropAndProbe(session, watched, `${song.name}.tsr`, Buffer.from(file), `${project}.project.tracks[0]?.notes.length === ${song.count}`, 'opened',
        { probeMs: 5_000, limitMs: 60_000 });
      // The song as dropped equals the file it came from: nothing is kept of it, and nothing says so.
      await answered(session, `${project}.setHarmonySettings(arguments[0]); return true`, [song.settings], 10_000);
      const since = Date.now();
      const generate = () => answered(session, `document.querySelector('[data-testid="generate-button"]').click(); return true`, [], 10_000);
      const done = `(() => { const o = ${outcome}; return !o.busy && (o.harmony.length > 0 || !!o.notice); })()`;
      const { ms, slowest, peaks } = await actWhileProbing(session, watched, generate, done, `${song.name}: harmony or refusal`, { limitMs });
      const last = await answered(session, `return ${outcome}`, [], 10_000);
      console.log(`      ${song.name}: ${song.refused ? 'refused' : 'harmonized'} in ${ms} ms, each probe answered within ${slowest} ms; resident memory: ${peaks}`);
      if (song.refused) {
        assert.ok(last.notice.includes(FAILURE_TEXT), `${song.name}: the notice shows the failure text: ${JSON.stringify(last.notice)}`);
        assert.deepEqual(last.harmony, []);
      } else {
        assert.ok(!last.notice.includes(FAILURE_TEXT), `${song.name}: no failure notice: ${JSON.stringify(last.notice)}`);
        assert.deepEqual(last.harmony, Array(song.voices).fill(song.count));
        // The harmony is work not yet saved, past what the page's storage holds: the program keeps it.
        await keptByTheProgram(session, home, song.count * (1 + song.voices), since);
      }
      await answered(session, `${project}.resetSession(); return true`, [], 30_000);
    });
  }
}

// ---- Songs of many notes ----

/** The most notes a song holds (the page's own bound). */
const SONG_NOTES = 300_000;
const IMPORT_REFUSED = "Couldn't import: that file has more than 300,000 notes, the most a song in Tessiro holds.";

/** A project (on one line) of `tracks` tracks, each the line of `count` notes of `length` beats, a third lower in each track. */
function linesProject(name, tracks, count, length) {
  return projectText(name, Array.from({ length: tracks }, (_, k) => ({
    id: k === 0 ? 'melody' : `harmony-${k}`, type: k === 0 ? 'melody' : 'harmony', name: k === 0 ? 'Melody' : `Harmony ${k}`,
    notes: Array.from({ length: count }, (_, i) => ({ pitch: LINE[i % LINE.length] - 3 * k, start: i * length, duration: length, velocity: 0.8 })),
    muted: false, solo: false, visible: true, instrument: 'piano',
  })), 0);
}

/** A MIDI file of one track: the line in sixty-fourth notes one after another, in running status (six bytes a note). */
function lineMidi(count) {
  const events = [0, 0x90, LINE[0], 100];
  for (let i = 0; i < count; i++) events.push(30, LINE[i % LINE.length], 0, ...(i + 1 < count ? [0, LINE[(i + 1) % LINE.length], 100] : []));
  events.push(0, 0xff, 0x2f, 0);
  const u32 = (n) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
  return Buffer.from([0x4d, 0x54, 0x68, 0x64, ...u32(6), 0, 0, 0, 1, 0x01, 0xe0, 0x4d, 0x54, 0x72, 0x6b, ...u32(events.length), ...events]);
}

const notesInSong = `${project}.project.tracks.reduce((n, t) => n + t.notes.length, 0)`;

/**
 * Songs of many notes made here and dropped on the window, the page answering
 * a probe every 250 ms throughout. A song of as many notes as a song holds
 * opens (from a project or a MIDI file), and its undo, redo and Generate
 * (whose melody is past what the engine harmonizes) answer; a project or MIDI
 * file of more is refused at once with the open or import failure text, and
 * the open song stays. Before, opening a million notes held the page for 6 s,
 * its undo and redo for 4.5 s and Generate for 3 s, and a project of 1,600,000
 * notes or of nine tracks of 200,000 held it for 11 to 12 s. The time, the
 * slowest probe and the peak memory of the program and its web process are
 * logged for each. Every wait has its own time limit.
 */
export async function runBigSongProbes(session, step, processes, home) {
  const watched = programAndWebProcesses(processes);
  const autoSave = await answered(session, `return window.__tessiroStores.settings.getState().autoSave`, [], 5_000);
  // The autosave of this many notes does not fit the page's storage, and its notice would stand where the ones
  // waited for show.
  await answered(session, `window.__tessiroStores.settings.setState({ autoSave: false }); return true`, [], 5_000);
  // Each action runs in the script that finds it possible (a button there and enabled), so nothing seen
  // before it can change first; the page's answer to that script counts as one of the probes.
  const click = async (id) => assert.equal(await answered(session, `const b = document.querySelector('[data-testid="${id}"]');
    if (!b || b.disabled) return false; b.click(); return true`, [], 10_000), true, `${id} is there and enabled`);
  const timed = async (what, act, expression, limits) => {
    let acted = 0;
    const actAndTime = async () => { const a0 = Date.now(); await act(); acted = Date.now() - a0; };
    const { ms, slowest, peaks } = await actWhileProbing(session, watched, actAndTime, expression, what, { limitMs: 60_000, ...limits });
    assert.ok(acted <= (limits.probeMs ?? 2_000), `${what}: the page answered the action itself after ${acted} ms`);
    console.log(`      ${what} in ${ms} ms, each probe answered within ${Math.max(slowest, acted)} ms; resident memory: ${peaks}`);
  };
  // Opening, an edit, an undo or a redo of as many notes as a song holds holds the page for about half a
  // second idle (the file is read at once; the roll, the history and the saved-work check each go over the
  // notes once), which a loaded machine stretches.
  const atBound = { probeMs: 3_000, limitMs: 60_000 };

  await step(`a song of ${SONG_NOTES.toLocaleString('en')} sixty-fourths opens, and its undo, redo and Generate answer while the page answers`, async () => {
    await startEmpty(session);
    await dropAndProbe(session, watched, `${SONG_NOTES} sixty-fourths.tsr`, Buffer.from(linesProject('Sixty-fourths', 1, SONG_NOTES, 0.0625)),
      `${notesInSong} === ${SONG_NOTES}`, 'opened', atBound);
    const canUndo = `!document.querySelector('[data-testid="header-undo-button"]').disabled`;
    const canRedo = `!document.querySelector('[data-testid="header-redo-button"]').disabled`;
    await timed('one note deleted', () => answered(session, `const s = ${project}; s.setNotes('melody', s.project.tracks[0].notes.slice(1)); return true`, [], 10_000),
      `${notesInSong} === ${SONG_NOTES - 1} && ${canUndo}`, atBound);
    await timed('undone', () => click('header-undo-button'), `${notesInSong} === ${SONG_NOTES} && ${canRedo}`, atBound);
    const since = Date.now();
    await timed('redone', () => click('header-redo-button'), `${notesInSong} === ${SONG_NOTES - 1}`, atBound);
    await answered(session, `${project}.setHarmonySettings(arguments[0]); return true`, [LONG_MELODIES[0].settings], 10_000);
    // The edit is work not yet saved, past what the page's storage holds: the program keeps it.
    await keptByTheProgram(session, home, SONG_NOTES - 1, since);
    await timed('Generate refused', () => click('generate-button'), `(() => { const o = ${outcome}; return !o.busy && !!o.notice; })()`, {});
    const last = await answered(session, `return ${outcome}`, [], 10_000);
    assert.ok(last.notice.includes(FAILURE_TEXT), `the notice shows the failure text: ${JSON.stringify(last.notice)}`);
    assert.deepEqual(last.harmony, []);
  });

  await step('a MIDI file of as many notes opens; projects and MIDI files of more are refused at once and the open song stays', async () => {
    await dropAndProbe(session, watched, `${SONG_NOTES} sixty-fourths.mid`, lineMidi(SONG_NOTES), `${notesInSong} === ${SONG_NOTES}`, 'imported', atBound);
    const melody = [0, 1, 2, 3].map((i) => ({ pitch: 60 + 2 * i, start: i, duration: 1, velocity: 0.8 }));
    const files = [
      ['1,000,000 sixty-fourths.tsr', Buffer.from(linesProject('Sixty-fourths', 1, 1_000_000, 0.0625)), holdsMoreThanASong('1,000,000 sixty-fourths.tsr')],
      ['1,600,000 sixty-fourths.tsr', Buffer.from(linesProject('Sixty-fourths', 1, 1_600_000, 0.0625)), holdsMoreThanASong('1,600,000 sixty-fourths.tsr')],
      ['9 tracks of 200,000 sixteenths.tsr', Buffer.from(linesProject('Nine tracks', 9, 200_000, 0.25)), holdsMoreThanASong('9 tracks of 200,000 sixteenths.tsr')],
      ['1,000,000 sixty-fourths.mid', lineMidi(1_000_000), IMPORT_REFUSED],
    ];
    for (const [name, bytes, text] of files) {
      await dropAndProbe(session, watched, name, bytes, noticeShows(text), 'refused', { melody, limitMs: 60_000 });
      assert.deepEqual(await answered(session, `return ${project}.project.tracks.map((t) => t.notes.length)`, [], 10_000), [melody.length], `${name}: the open song stayed`);
    }
  });
  await answered(session, `${project}.resetSession(); window.__tessiroStores.settings.setState({ autoSave: ${autoSave} }); return true`, [], 30_000);
}
