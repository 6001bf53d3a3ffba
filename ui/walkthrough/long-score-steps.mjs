// Long songs in the sheet music of the desktop program: songs of sixteenth
// notes as long as sheet music holds and half that, in one part and in three,
// opened as a user drops them on the window, shown as sheet music and scrolled
// to their end, then exported as a PDF. The page must answer all the while: a
// probe asks it every 250 ms, and each answer must come within the probe's
// limit (a page that drew the whole score in one task did not answer for 35 to
// 100 s). The figures (first system, whole drawing, PDF, the slowest answer,
// the longest task, the waits over 150 ms and the web process's memory) are
// printed, not held to a time. Songs one bar longer than sheet music holds, and
// a small project whose pickup is 20,000 beats long, say at once that they are
// too long for sheet music. Dense songs of as many notes as sheet music holds,
// in every shape that makes them dense (many parts, chords of a hundred notes,
// sixty-fourths, triplets, a held chord, hidden tracks, chord names on), are
// drawn whole, and one note more is refused at once, in the view and as a PDF.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { viewAsked, waitFor, waitView } from './harmony-steps.mjs';
import { runStep } from './step-runner.mjs';
import { exportFromDialog } from './score-steps.mjs';
import { DENSE_SHAPES, SHEET_MUSIC_NOTES, denseSong, tooDenseRefusal } from './big-files.mjs';

/** The most bars sheet music shows (the page's own limit). */
export const SHEET_MUSIC_BARS = 500;

const PROBE_EVERY_MS = 250;
/** A probe not answered in this time fails the step: the page froze. */
const PROBE_LIMIT_MS = 5000;
/** The first system shows within this time (the program draws it in under 2 s on a machine at work). */
const FIRST_SYSTEM_LIMIT_MS = 10_000;
/** The export dialog opens over a long score within this time (a frame or two on a machine at work). */
const DIALOG_LIMIT_MS = 500;
/** A wait of the page's 50 ms timer past this counts as a long task in the figures. */
const LONG_WAIT_MS = 150;
/** Where the screenshots and PDF pages go, for a look. */
const shots = process.env.TESSIRO_WALK_SHOTS || join(tmpdir(), 'tessiro-long-score-shots');

const paper = `document.querySelector('[data-testid="score-paper"]')`;
const anyHead = `!!document.querySelector('[data-testid="score-svg"] [data-ts-ref]')`;
const heads = `document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]').length`;
const tooLongText = `(document.querySelector('[data-testid="score-too-long"]')?.textContent ?? '')`;
const tooDenseText = `(document.querySelector('[data-testid="score-too-dense"]')?.textContent ?? '')`;
const errorText = `(document.querySelector('[data-testid="error-notice"]')?.textContent ?? '')`;
const project = 'window.__tessiroStores.project.getState()';
const settings = 'window.__tessiroStores.settings';

/** A project file of `bars` bars of sixteenth notes in `parts` parts (a melody and harmony parts). */
export function longSong(bars, parts) {
  const line = (base, steps) => Array.from({ length: bars * 16 }, (_, i) => ({ pitch: base + steps[i % steps.length], start: i / 4, duration: 0.25, velocity: 0.8 }));
  const lines = [line(72, [0, 2, 4, 5, 7, 5, 4, 2]), line(64, [0, 0, 1, 1, 2, 2, 1, 1]), line(48, [0, 5, 7, 5])];
  return projectFile(`Long ${bars}`, {}, lines.slice(0, parts));
}

/** A project file with these notes (a melody and harmony tracks). */
function projectFile(name, extra, noteLists) {
  const tracks = noteLists.map((notes, i) => ({
    id: i === 0 ? 'melody' : `h${i}`, type: i === 0 ? 'melody' : 'harmony', name: i === 0 ? 'Melody' : `Harmony ${i}`, notes,
    muted: false, solo: false, visible: true, instrument: 'piano',
  }));
  return JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name, createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', ...extra, tracks }, harmonySettings: {}, generationConfig: {}, appState: {},
  });
}

/**
 * Asks the page every 250 ms while `work` runs, and keeps the slowest answer;
 * a probe that is not answered within the limit fails. Inside the page a timer
 * measures the longest time it could not run, and counts the long waits; and
 * apart the longest once the sheet music's paper stands (`inScore`: leaving the
 * piano roll of a dense song holds the page too, a matter of the roll).
 * `memory` is read with each probe.
 */
async function probed(driver, work) {
  await driver.js(`(() => {
    const lag = (window.__tsrLag = { max: 0, long: 0, inScore: 0, scoreSince: null, last: performance.now() });
    clearInterval(window.__tsrLagTimer);
    window.__tsrLagTimer = setInterval(() => {
      const now = performance.now();
      lag.max = Math.max(lag.max, now - lag.last);
      if (now - lag.last > ${LONG_WAIT_MS}) lag.long++;
      if (lag.scoreSince !== null && lag.last >= lag.scoreSince) lag.inScore = Math.max(lag.inScore, now - lag.last);
      else if (lag.scoreSince === null && document.querySelector('[data-testid="score-paper"]')) lag.scoreSince = now;
      lag.last = now;
    }, 50);
    return true;
  })()`);
  let running = true;
  let slowest = 0;
  let peak = 0;
  let failure = null;
  const probes = (async () => {
    while (running) {
      const t0 = Date.now();
      let timer;
      const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`the page did not answer a probe within ${PROBE_LIMIT_MS} ms`)), PROBE_LIMIT_MS); });
      try {
        await Promise.race([driver.js('performance.now()'), limit]);
      } catch (error) {
        failure ??= error;
        running = false;
        return;
      } finally {
        clearTimeout(timer);
      }
      const took = Date.now() - t0;
      slowest = Math.max(slowest, took);
      peak = Math.max(peak, driver.memory()['web process']);
      await new Promise((r) => setTimeout(r, Math.max(0, PROBE_EVERY_MS - took)));
    }
  })();
  let result;
  try {
    result = await Promise.race([work(), probes.then(() => { throw failure ?? new Error('the probes stopped'); })]);
  } finally {
    running = false;
    await probes.catch(() => {});
  }
  if (failure) throw failure;
  const lag = await driver.js(`(clearInterval(window.__tsrLagTimer), { max: Math.round(window.__tsrLag.max), long: window.__tsrLag.long, inScore: Math.round(window.__tsrLag.inScore) })`);
  return { result, slowest, lag: lag.max, inScore: lag.inScore, long: lag.long, peakMb: Math.round(peak / 1024) };
}

const answering = (p) => `slowest probe ${p.slowest} ms, longest task ${p.lag} ms (${p.inScore} ms once the sheet music stood), ${p.long} waits over ${LONG_WAIT_MS} ms`;

/** Drops a file on the window's drop zone, as a user would. */
function drop(driver, name, text) {
  return driver.js(`(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([${JSON.stringify(text)}], ${JSON.stringify(name)}));
    document.querySelector('[data-testid="midi-drop-zone"]').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    return true;
  })()`);
}

async function backToGrid(driver) {
  if ((await driver.js(`${viewAsked} ?? null`)) !== 'score') return;
  await driver.js(`(document.querySelector('[data-testid="view-switch"]').click(), true)`);
  await waitView(driver, 'grid', 'the grid again');
}

/** A fresh session with this project file dropped on the window, once its notes are in. */
async function opened(driver, name, file, holds) {
  await backToGrid(driver);
  await driver.js(`(${project}.resetSession(), true)`);
  await drop(driver, name, file);
  await waitFor(driver, holds, 'the opened song', 30_000);
}

/**
 * One long song: opened, shown as sheet music and scrolled to its end, then (with `pdf`) exported as a
 * PDF. The autosave is off meanwhile: it writes the whole project to the page's storage, which holds the
 * page for seconds with a song this long (a matter of the autosave, not of the sheet music).
 */
export async function longSongSteps(driver, log, bars, parts, { pdf }) {
  const notes = bars * 16 * parts;
  const song = { name: `Long ${bars}`, text: longSong(bars, parts), notes, heads: notes, bars, label: `${bars} bars in ${parts} part${parts > 1 ? 's' : ''} (${notes.toLocaleString('en')} notes)` };
  return songSteps(driver, log, song, { pdf, file: `Long-${bars}-${parts}` });
}

/**
 * A song (`text`, a project file holding `notes` notes, drawn as `heads` note heads in `bars` bars) shown
 * as sheet music with the chord names on or off, drawn whole with a probe every 250 ms, scrolled to its
 * end, and with `pdf` exported as a PDF. Answers the figures of the drawing: its time, the slowest probe,
 * the longest task, the peak memory of the web process and the chord names drawn.
 */
export async function songSteps(driver, log, song, { pdf, file, chordNames = false }) {
  const { notes, bars } = song;
  const saved = await driver.js(`(({ autoSave, scoreChordNames }) => ({ autoSave, scoreChordNames }))(${settings}.getState())`);
  await driver.js(`(${settings}.setState({ autoSave: false, scoreChordNames: ${chordNames} }), true)`);
  try {
    await opened(driver, `${file}.tsr`, song.text, `${project}.project.tracks.reduce((n, t) => n + t.notes.length, 0) === ${notes}`);
    const before = driver.memory()['web process'];
    const t0 = Date.now();
    let first = null;
    // Its own limit: a long song's drawing may take minutes on a busy machine.
    const { value: shown } = await runStep(`${song.label}: the sheet music drawn whole`, () => probed(driver, async () => {
      await driver.js(`(document.querySelector('[data-testid="view-switch"]').click(), true)`);
      for (;;) {
        // The heads are counted once the drawing says it is whole (counting them is work for the page).
        const seen = await driver.js(`({ any: ${anyHead}, drawing: ${paper}?.dataset.drawing ?? null, error: window.__tessiroScore?.lastError ?? null,
          simpler: !!document.querySelector('[data-testid="score-simpler-notice"]'), refused: (document.querySelector('[data-testid="score-too-dense"]')?.textContent ?? '') })`);
        if (seen.error) throw new Error(`the drawing failed: ${seen.error}`);
        if (seen.refused) throw new Error(`the sheet music refused ${song.label}: ${seen.refused}`);
        if (first === null && seen.any) first = Date.now() - t0;
        if (seen.drawing === 'current' && (await driver.js(heads)) === song.heads) return seen;
        if (Date.now() - t0 > 900_000) throw new Error(`the sheet music of ${song.label} was not whole within 900 s (${JSON.stringify(seen)})`);
        await driver.sleep(PROBE_EVERY_MS);
      }
    }), { limitMs: 960_000 });
    const drawnMs = Date.now() - t0;
    assert.equal(shown.result.simpler, false, 'engraved by the notation engine');
    assert.ok(first !== null && first <= FIRST_SYSTEM_LIMIT_MS, `the first system showed after ${first} ms`);
    const chords = await driver.js(`document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]').length`);
    // To the end, where the last bar is drawn.
    const end = await driver.js(`(() => {
      const p = ${paper};
      p.scrollTop = p.scrollHeight;
      const bars = [...document.querySelectorAll('[data-testid="score-svg"] [data-ts-bar]')].map((h) => Number(h.getAttribute('data-ts-bar')));
      return { lastBar: Math.max(...bars), atEnd: Math.abs(p.scrollTop + p.clientHeight - p.scrollHeight) <= 2 };
    })()`);
    assert.deepEqual(end, { lastBar: bars - 1, atEnd: true }, 'scrolled to the last bar');
    await waitFor(driver, `${paper}.scrollTop > 0`, 'the scrolled paper', 10_000);
    // The end of the score, for a look (TESSIRO_WALK_SHOTS names the folder).
    mkdirSync(shots, { recursive: true });
    await driver.screenshot(join(shots, `${file}${chordNames ? '-chords' : ''}.png`));
    log(`  figure  ${song.label}${chordNames ? `, chord names on (${chords} drawn)` : ''}: first system ${first} ms, whole ${drawnMs} ms; `
      + `${answering(shown)}; web process ${Math.round(before / 1024)} MB before, ${shown.peakMb} MB at most`);
    const figures = { drawnMs, slowest: shown.slowest, lag: shown.lag, inScore: shown.inScore, peakMb: shown.peakMb, chords };
    if (!pdf) return figures;
    // A dialog over the drawing opens at once: the first one opened since the start had the page restyle
    // all of the drawing (0.6 to 1.4 s at 500 bars), as React began to listen for events at the body.
    const opening = await driver.js(`new Promise((done) => requestAnimationFrame(() => {
      const t = performance.now();
      document.querySelector('[data-testid="export-midi"]').click();
      requestAnimationFrame(() => done(Math.round(performance.now() - t)));
    }))`);
    assert.ok(opening <= DIALOG_LIMIT_MS, `the export dialog took ${opening} ms to open over the drawing`);
    await driver.click('export-cancel');
    await waitFor(driver, `!document.querySelector('[data-testid="export-dialog"]')`, 'the export dialog closed', 10_000);
    const pdfPath = join(driver.home, 'Downloads', `${file}.pdf`);
    rmSync(pdfPath, { force: true });
    const t1 = Date.now();
    const { value: exported } = await runStep(`${song.label}: its PDF`, () => probed(driver, async () => {
      await exportFromDialog(driver, { format: 'pdf', name: file, timeoutMs: 900_000 });
      await waitFor(driver, `(document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '').includes('Exported sheet music (PDF)')
        || !!document.querySelector('[data-testid="error-notice"]')`, 'the PDF', 900_000);
    }), { limitMs: 960_000 });
    const error = await driver.js(`document.querySelector('[data-testid="error-notice"]')?.textContent ?? null`);
    assert.equal(error, null, 'the PDF is made');
    assert.ok(existsSync(pdfPath), 'the PDF lands in Downloads');
    const pdfBytes = readFileSync(pdfPath);
    assert.equal(pdfBytes.subarray(0, 4).toString('latin1'), '%PDF');
    const made = await driver.js('({ ...window.__tessiroScore })');
    // Its first and last pages, for a look.
    for (const page of [1, made.lastPdfPages]) {
      execFileSync('pdftoppm', ['-png', '-r', '50', '-f', String(page), '-l', String(page), '-singlefile', pdfPath, join(shots, `${file}${chordNames ? '-chords' : ''}-pdf-${page}`)], { timeout: 60_000 });
    }
    log(`  figure  its PDF: ${made.lastPdfPages} pages, ${Math.round(pdfBytes.length / 1024)} KB, made in ${Math.round(made.lastPdfMs)} ms, ${Date.now() - t1} ms from Export `
      + `(the dialog opened in ${opening} ms); `
      + `${answering(exported)}; web process ${exported.peakMb} MB at most`);
    rmSync(pdfPath, { force: true });
    return { ...figures, pdfMs: made.lastPdfMs, pdfSlowest: exported.slowest, pdfLag: exported.lag, pdfPeakMb: exported.peakMb };
  } finally {
    await backToGrid(driver);
    await driver.js(`(${project}.resetSession(), ${settings}.setState(${JSON.stringify(saved)}), true)`);
  }
}

/**
 * Songs too long for sheet music say so at once: a song of one bar more than sheet music holds (its one
 * note in that bar), and a project of a few hundred bytes whose pickup is 20,000 beats long, with a note
 * at beat 20,008.
 */
export async function runTooLongSteps(driver, log) {
  const cases = [
    { name: 'past-the-limit.tsr', bars: SHEET_MUSIC_BARS + 1, extra: {}, note: { pitch: 64, start: SHEET_MUSIC_BARS * 4, duration: 1, velocity: 0.8 } },
    { name: 'pickup.tsr', bars: 5003, extra: { pickupBeats: 20000 }, note: { pitch: 64, start: 20008, duration: 1, velocity: 0.8 } },
  ];
  for (const c of cases) {
    const file = projectFile(c.name, c.extra, [[c.note]]);
    await opened(driver, c.name, file, `${project}.project.tracks[0]?.notes.length === 1 && ${project}.project.tracks[0].notes[0].start === ${c.note.start}`);
    const t0 = Date.now();
    const shown = await probed(driver, async () => {
      await driver.js(`(document.querySelector('[data-testid="view-switch"]').click(), true)`);
      const count = `${c.bars.toLocaleString('en')}`.replace(',', ',?');
      await waitFor(driver, `/^This song is too long to show as sheet music: it has ${count} bars, and sheet music holds up to ${SHEET_MUSIC_BARS.toLocaleString('en').replace(',', ',?')}\\./.test(${tooLongText})`,
        'the "too long" text', 10_000)
        .catch(async (error) => { throw new Error(`${error.message}; the view shows ${JSON.stringify(await driver.js(`${paper}?.textContent.slice(0, 300) ?? null`))}`); });
    });
    log(`  ok  a ${file.length}-byte project of ${c.bars.toLocaleString('en')} bars${c.extra.pickupBeats ? ' (a pickup of 20,000 beats)' : ''}: "too long" after ${Date.now() - t0} ms (slowest probe ${shown.slowest} ms)`);
  }
  await backToGrid(driver);
  await driver.js(`(${project}.resetSession(), true)`);
}

/**
 * Songs denser than sheet music draws say so at once, in the view and when exported as a PDF: each shape
 * with one note more than sheet music holds (the chord names, when on, counted with the notes), dropped on
 * the window while the sheet music shows. Nothing is engraved or drawn for them. The page times itself:
 * from the song's notes in the project to the text in the view, from Export to the text in the notice.
 */
export async function runTooDenseSteps(driver, log, shapes = DENSE_SHAPES) {
  const saved = await driver.js(`(({ autoSave, scoreChordNames }) => ({ autoSave, scoreChordNames }))(${settings}.getState())`);
  try {
    for (const shape of shapes) {
      // The song of chord changes is one note past the bound with its chord names on.
      const chordNames = shape === 'changes';
      const song = denseSong(shape, SHEET_MUSIC_NOTES + 1);
      const count = song.heads + (chordNames ? song.chords : 0);
      assert.ok(count > SHEET_MUSIC_NOTES, `${shape}: ${count} notes and chord names`);
      await driver.js(`(${project}.resetSession(), ${settings}.setState({ autoSave: false, scoreChordNames: ${chordNames} }), true)`);
      if ((await driver.js(`${viewAsked} ?? null`)) !== 'score') {
        await driver.js(`(document.querySelector('[data-testid="view-switch"]').click(), true)`);
        await waitView(driver, 'score', 'the sheet music', 20_000);
      }
      // The empty song's four bars drawn first.
      await waitFor(driver, `${paper}?.dataset.drawing === 'current' && !!document.querySelector('[data-testid="score-svg"]')`, 'the empty sheet music', 20_000);
      const drawnBefore = await driver.js('window.__tessiroScore?.drawn ?? 0');
      // When the notes are in and when the text shows, and when Export is pressed and the notice shows.
      await driver.js(`(() => {
        const t = (window.__tsrDense = {});
        const now = () => performance.now();
        t.stop = window.__tessiroStores.project.subscribe((s) => {
          if (t.inAt === undefined && s.project.tracks.reduce((n, k) => n + k.notes.length, 0) === ${song.notes}) t.inAt = now();
        });
        const seen = new MutationObserver(() => {
          if (t.refusedAt === undefined && ${tooDenseText} === ${JSON.stringify(tooDenseRefusal(count))}) t.refusedAt = now();
          if (t.exportAt !== undefined && t.noticeAt === undefined && ${errorText}.includes(${JSON.stringify(tooDenseRefusal(count))})) t.noticeAt = now();
        });
        seen.observe(document.body, { childList: true, subtree: true, characterData: true });
        t.observer = seen;
        t.onClick = (e) => { if (e.target.closest?.('[data-testid="export-confirm"]')) t.exportAt = now(); };
        document.addEventListener('click', t.onClick, true);
        return true;
      })()`);
      const shown = await probed(driver, async () => {
        await drop(driver, `${song.name}.tsr`, song.text);
        await waitFor(driver, `window.__tsrDense.refusedAt !== undefined`, 'the "too dense" text', 30_000)
          .catch(async (error) => { throw new Error(`${error.message}; the view shows ${JSON.stringify(await driver.js(`${paper}?.textContent.slice(0, 300) ?? null`))}`); });
      });
      assert.equal(await driver.js(`!!document.querySelector('[data-testid="score-svg"] [data-ts-ref]')`), false, `${shape}: nothing drawn`);
      const exported = await probed(driver, async () => {
        await exportFromDialog(driver, { format: 'pdf', name: song.name });
        await waitFor(driver, `window.__tsrDense.noticeAt !== undefined`, 'the PDF refused', 10_000);
      });
      const times = await driver.js(`(() => {
        const t = window.__tsrDense;
        t.stop();
        t.observer.disconnect();
        document.removeEventListener('click', t.onClick, true);
        return { view: Math.round(t.refusedAt - t.inAt), pdf: Math.round(t.noticeAt - t.exportAt) };
      })()`);
      assert.equal(await driver.js('window.__tessiroScore?.drawn ?? 0'), drawnBefore, `${shape}: no drawing was made`);
      await driver.js(`(document.querySelector('[data-testid="error-notice"] button[aria-label="Dismiss error"]')?.click(), true)`);
      log(`  ok  ${shape}: ${count.toLocaleString('en')} notes${chordNames ? ' and chord names' : ''} in ${song.bars} bars refused in the view ${times.view} ms after its notes were in `
        + `(slowest probe ${shown.slowest} ms from the drop), as a PDF ${times.pdf} ms after Export (slowest probe ${exported.slowest} ms)`);
    }
  } finally {
    await backToGrid(driver);
    await driver.js(`(${project}.resetSession(), ${settings}.setState(${JSON.stringify(saved)}), true)`);
  }
}

/** A fresh start of the program, so that a song's figures do not carry what the songs before left in the web process. */
async function freshStart(driver) {
  await driver.reload();
  await waitFor(driver, `!!window.__tessiroStores && !!document.querySelector('[data-testid="midi-drop-zone"]')`, 'the page after the restart', 60_000);
}

/** What the shapes are, in the figures. */
const DENSE_LABELS = {
  tracks: 'nine parts of sixteenths', chords: 'one part with a chord of a hundred notes on every beat', short: 'three parts of sixty-fourths',
  tuplets: 'three parts of sixteenth triplets', held: 'a chord of fifty notes held through every bar', hidden: 'nine parts of sixteenths and three hidden',
};

/**
 * The longest hold with chord names against the one without, at most. The chord names add a button and a
 * text to the page for each (4,000 here), which makes the page's own work for each frame and each showing
 * of the growing drawing a fifth or so longer; one hold or another also stretches by a third now and then
 * on a busy machine. The fault this guards against held the page six times as long.
 */
const HOLD_MARGIN = 1.5;
const HOLD_SLACK_MS = 50;

/**
 * Dense songs of as many notes as sheet music holds, each drawn whole with a probe every 250 ms (the two
 * shapes named when they never finished drawing, nine parts of sixteenths and chords of a hundred notes,
 * exported as PDFs too); then a song of chord changes as dense as the bound allows with its chord names
 * on, and the same song with them off: with the names, the page is held no longer at a time once the
 * sheet music stands (a drawing whose chord names were named in one task and read from the whole drawing
 * at every showing held it up to 1.6 s against 0.24 s). Each song starts with the program.
 */
export async function runDenseSteps(driver, log, shapes = DENSE_SHAPES) {
  for (const shape of shapes.filter((s) => s !== 'changes')) {
    await freshStart(driver);
    const song = denseSong(shape, SHEET_MUSIC_NOTES);
    song.label = `${DENSE_LABELS[shape]} (${song.heads.toLocaleString('en')} notes as written, ${song.bars} bars)`;
    await songSteps(driver, log, song, { pdf: shape === 'tracks' || shape === 'chords', file: `Dense-${shape}` });
  }
  if (!shapes.includes('changes')) return;
  // As many notes and chord names as sheet music holds.
  const song = denseSong('changes', SHEET_MUSIC_NOTES);
  assert.equal(song.heads + song.chords, SHEET_MUSIC_NOTES);
  song.label = `four voices whose chord changes every eighth (${song.heads.toLocaleString('en')} notes, ${song.chords.toLocaleString('en')} chord names when on, ${song.bars} bars)`;
  const drawn = {};
  for (const chordNames of [false, true]) {
    await freshStart(driver);
    drawn[chordNames] = await songSteps(driver, log, song, { pdf: false, file: 'Dense-changes', chordNames });
  }
  assert.equal(drawn.true.chords, song.chords, 'every chord name drawn');
  assert.ok(drawn.true.inScore <= drawn.false.inScore * HOLD_MARGIN + HOLD_SLACK_MS,
    `with chord names the page was held up to ${drawn.true.inScore} ms at a time, without them up to ${drawn.false.inScore} ms`);
  log(`  ok  chord names on: the page held up to ${drawn.true.inScore} ms at a time once the sheet music stood, ${drawn.false.inScore} ms with them off`);
}

/**
 * The full walk's look at a long song: the "too long" texts, then a song as long as sheet music holds,
 * in one part, drawn with the page answering (a page that draws it in one task does not answer for half
 * a minute), and its PDF; and the "too dense" text of a song of chords. The song the steps found comes
 * back at the end.
 */
export async function runLongScoreCheck(driver, log) {
  await driver.js(`(window.__longSavedProject = structuredClone(${project}.project), true)`);
  try {
    await runTooLongSteps(driver, log);
    await runTooDenseSteps(driver, log, ['chords']);
    await longSongSteps(driver, log, SHEET_MUSIC_BARS, 1, { pdf: true });
  } finally {
    await driver.js(`(${project}.setProject(window.__longSavedProject), delete window.__longSavedProject, true)`);
  }
}

/**
 * The long songs, each with its PDF, and the dense songs; they take some twenty-five minutes, and are walked
 * on their own (real-app.mjs --long-score; `dense` false leaves the dense songs out).
 */
export async function runLongScoreSteps(driver, log, { sizes = [[SHEET_MUSIC_BARS / 2, 1], [SHEET_MUSIC_BARS / 2, 3], [SHEET_MUSIC_BARS, 1], [SHEET_MUSIC_BARS, 3]], dense = true } = {}) {
  await runTooLongSteps(driver, log);
  if (dense) await runTooDenseSteps(driver, log);
  for (const [bars, parts] of sizes) await longSongSteps(driver, log, bars, parts, { pdf: true });
  if (dense) await runDenseSteps(driver, log);
}
