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
// too long for sheet music.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { viewAsked, waitFor, waitView } from './harmony-steps.mjs';
import { exportFromDialog } from './score-steps.mjs';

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
 * measures the longest time it could not run, and counts the long waits.
 * `memory` is read with each probe.
 */
async function probed(driver, work) {
  await driver.js(`(() => {
    const lag = (window.__tsrLag = { max: 0, long: 0, last: performance.now() });
    clearInterval(window.__tsrLagTimer);
    window.__tsrLagTimer = setInterval(() => {
      const now = performance.now();
      lag.max = Math.max(lag.max, now - lag.last);
      if (now - lag.last > ${LONG_WAIT_MS}) lag.long++;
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
  const lag = await driver.js(`(clearInterval(window.__tsrLagTimer), { max: Math.round(window.__tsrLag.max), long: window.__tsrLag.long })`);
  return { result, slowest, lag: lag.max, long: lag.long, peakMb: Math.round(peak / 1024) };
}

const answering = (p) => `slowest probe ${p.slowest} ms, longest task ${p.lag} ms, ${p.long} waits over ${LONG_WAIT_MS} ms`;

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
  const autoSave = await driver.js(`${settings}.getState().autoSave`);
  await driver.js(`(${settings}.setState({ autoSave: false }), true)`);
  try {
    await opened(driver, `Long-${bars}.tsr`, longSong(bars, parts), `${project}.project.tracks.reduce((n, t) => n + t.notes.length, 0) === ${notes}`);
    const before = driver.memory()['web process'];
    const t0 = Date.now();
    let first = null;
    const shown = await probed(driver, async () => {
      await driver.js(`(document.querySelector('[data-testid="view-switch"]').click(), true)`);
      for (;;) {
        // The heads are counted once the drawing says it is whole (counting them is work for the page).
        const seen = await driver.js(`({ any: ${anyHead}, drawing: ${paper}?.dataset.drawing ?? null, error: window.__tessiroScore?.lastError ?? null,
          simpler: !!document.querySelector('[data-testid="score-simpler-notice"]') })`);
        if (seen.error) throw new Error(`the drawing failed: ${seen.error}`);
        if (first === null && seen.any) first = Date.now() - t0;
        if (seen.drawing === 'current' && (await driver.js(heads)) === notes) return seen;
        if (Date.now() - t0 > 900_000) throw new Error(`the sheet music of ${bars} bars was not whole within 900 s (${JSON.stringify(seen)})`);
        await driver.sleep(PROBE_EVERY_MS);
      }
    });
    const drawnMs = Date.now() - t0;
    assert.equal(shown.result.simpler, false, 'engraved by the notation engine');
    assert.ok(first !== null && first <= FIRST_SYSTEM_LIMIT_MS, `the first system showed after ${first} ms`);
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
    await driver.screenshot(join(shots, `long-score-${bars}-${parts}.png`));
    log(`  figure  ${bars} bars in ${parts} part${parts > 1 ? 's' : ''} (${notes.toLocaleString('en')} notes): first system ${first} ms, whole ${drawnMs} ms; `
      + `${answering(shown)}; web process ${Math.round(before / 1024)} MB before, ${shown.peakMb} MB at most`);
    if (!pdf) return;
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
    const pdfPath = join(driver.home, 'Downloads', `Long-${bars}-${parts}.pdf`);
    rmSync(pdfPath, { force: true });
    const t1 = Date.now();
    const exported = await probed(driver, async () => {
      await exportFromDialog(driver, { format: 'pdf', name: `Long ${bars} ${parts}`, timeoutMs: 900_000 });
      await waitFor(driver, `(document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '').includes('Exported sheet music (PDF)')
        || !!document.querySelector('[data-testid="error-notice"]')`, 'the PDF', 900_000);
    });
    const error = await driver.js(`document.querySelector('[data-testid="error-notice"]')?.textContent ?? null`);
    assert.equal(error, null, 'the PDF is made');
    assert.ok(existsSync(pdfPath), 'the PDF lands in Downloads');
    const pdfBytes = readFileSync(pdfPath);
    assert.equal(pdfBytes.subarray(0, 4).toString('latin1'), '%PDF');
    const made = await driver.js('({ ...window.__tessiroScore })');
    // Its first and last pages, for a look.
    for (const page of [1, made.lastPdfPages]) {
      execFileSync('pdftoppm', ['-png', '-r', '50', '-f', String(page), '-l', String(page), '-singlefile', pdfPath, join(shots, `long-score-${bars}-${parts}-pdf-${page}`)], { timeout: 60_000 });
    }
    log(`  figure  its PDF: ${made.lastPdfPages} pages, ${Math.round(pdfBytes.length / 1024)} KB, made in ${Math.round(made.lastPdfMs)} ms, ${Date.now() - t1} ms from Export `
      + `(the dialog opened in ${opening} ms); `
      + `${answering(exported)}; web process ${exported.peakMb} MB at most`);
    rmSync(pdfPath, { force: true });
  } finally {
    await backToGrid(driver);
    await driver.js(`(${project}.resetSession(), ${settings}.setState({ autoSave: ${autoSave} }), true)`);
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
 * The full walk's look at a long song: the "too long" texts, then a song as long as sheet music holds,
 * in one part, drawn with the page answering (a page that draws it in one task does not answer for half
 * a minute), and its PDF. The song the steps found comes back at the end.
 */
export async function runLongScoreCheck(driver, log) {
  await driver.js(`(window.__longSavedProject = structuredClone(${project}.project), true)`);
  try {
    await runTooLongSteps(driver, log);
    await longSongSteps(driver, log, SHEET_MUSIC_BARS, 1, { pdf: true });
  } finally {
    await driver.js(`(${project}.setProject(window.__longSavedProject), delete window.__longSavedProject, true)`);
  }
}

/** The long songs, each with its PDF; they take some ten minutes, and are walked on their own (real-app.mjs --long-score). */
export async function runLongScoreSteps(driver, log, { sizes = [[SHEET_MUSIC_BARS / 2, 1], [SHEET_MUSIC_BARS / 2, 3], [SHEET_MUSIC_BARS, 1], [SHEET_MUSIC_BARS, 3]] } = {}) {
  await runTooLongSteps(driver, log);
  for (const [bars, parts] of sizes) await longSongSteps(driver, log, bars, parts, { pdf: true });
}
