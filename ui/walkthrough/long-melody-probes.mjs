// Long melodies harmonized in the desktop program as a user would: a song
// made here (none is kept in the repository) is dropped on the window, then
// Generate is pressed. The page must answer a probe every 250 ms while the
// request is built, sent to the engine and its answer read back; a melody
// over the engine's bound is refused with the page's own failure text. The
// slowest probe and the peak memory of the program and of its web process
// are logged for each song. Every wait has its own time limit.
import assert from 'node:assert/strict';
import { projectText } from './big-files.mjs';
import { actWhileProbing, answered, dropAndProbe, programAndWebProcesses } from './hostile-file-probes.mjs';

const FAILURE_TEXT = "Tessiro couldn't make a harmony this time. Try Generate again, or pick another preset.";
const project = 'window.__tessiroStores.project.getState()';

/** A C-major line that turns at the octave, `count` notes of `length` beats one after another. */
export function lineProject(name, count, length) {
  const line = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62];
  const notes = Array.from({ length: count }, (_, i) => ({ pitch: line[i % line.length], start: i * length, duration: length, velocity: 0.8 }));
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
 * (pid and name). `limitMs` bounds each song's generation.
 */
export async function runLongMelodyProbes(session, step, processes, songs = LONG_MELODIES, limitMs = 120_000) {
  const watched = programAndWebProcesses(processes);
  for (const song of songs) {
    await step(`Generate on a melody of ${song.name}: the page answers throughout and ${song.refused ? 'says it could not' : 'gets its harmony'}`, async () => {
      const file = lineProject(song.name, song.count, song.length);
      // Opening 300,000 notes holds the page up to about 1.6 s idle (the roll lays out its notes, the undo
      // history and the autosave copy the project), which a loaded machine stretches: the roll's matter.
      await dropAndProbe(session, watched, `${song.name}.tsr`, Buffer.from(file), `${project}.project.tracks[0]?.notes.length === ${song.count}`, 'opened',
        { probeMs: 5_000, limitMs: 60_000 });
      await answered(session, `${project}.setHarmonySettings(arguments[0]); return true`, [song.settings], 10_000);
      const generate = () => answered(session, `document.querySelector('[data-testid="generate-button"]').click(); return true`, [], 10_000);
      const done = `(() => { const o = ${outcome}; return !o.busy && (o.harmony.length > 0 || !!o.notice); })()`;
      const { ms, slowest, peaks } = await actWhileProbing(session, watched, generate, done, `${song.name}: harmony or refusal`, { limitMs });
      const last = await answered(session, `return ${outcome}`, [], 10_000);
      console.log(`      ${song.name}: ${song.refused ? 'refused' : 'harmonized'} in ${ms} ms, each probe answered within ${slowest} ms; resident memory: ${peaks}`);
      if (song.refused) {
        assert.ok(last.notice.includes(FAILURE_TEXT), `${song.name}: the notice shows the failure text: ${JSON.stringify(last.notice)}`);
        assert.deepEqual(last.harmony, []);
      } else {
        // (A song this long does not fit the page's own storage: its autosave says so, and only that.)
        assert.ok(!last.notice.includes(FAILURE_TEXT), `${song.name}: no failure notice: ${JSON.stringify(last.notice)}`);
        assert.deepEqual(last.harmony, Array(song.voices).fill(song.count));
      }
      await answered(session, `${project}.resetSession(); return true`, [], 30_000);
    });
  }
}
