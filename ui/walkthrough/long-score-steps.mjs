// Long songs in the sheet music of the desktop program: a song of sixteenth
// notes of 500 and 999 bars, in one part and in three, opened as a user drops
// it on the window, shown as sheet music and scrolled to its end, then
// exported as a PDF. The page must answer all the while: a probe asks it
// every 250 ms, and each answer must come within the probe's limit (a page
// that draws the whole score in one task did not answer for 35 to 100 s). The
// figures (first system, whole drawing, PDF, the slowest answer, the longest
// task and the web process's memory) are printed, not held to a time. Then a
// small project whose pickup is 20,000 beats long says at once that it is too
// long for sheet music.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { viewAsked, viewShown } from './harmony-steps.mjs';
import { exportFromDialog } from './score-steps.mjs';

const PROBE_EVERY_MS = 250;
/** A probe not answered in this time fails the step: the page froze. */
const PROBE_LIMIT_MS = 5000;
/** The first system shows within this time (the program draws it in well under 2 s on an idle machine). */
const FIRST_SYSTEM_LIMIT_MS = 10_000;

const paper = `document.querySelector('[data-testid="score-paper"]')`;
const anyHead = `!!document.querySelector('[data-testid="score-svg"] [data-ts-ref]')`;
const heads = `document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]').length`;

/** A project file of `bars` bars of sixteenth notes in `parts` parts (a melody and harmony parts). */
export function longSong(bars, parts) {
  const line = (base, steps) => Array.from({ length: bars * 16 }, (_, i) => ({ pitch: base + steps[i % steps.length], start: i / 4, duration: 0.25, velocity: 0.8 }));
  const lines = [line(72, [0, 2, 4, 5, 7, 5, 4, 2]), line(64, [0, 0, 1, 1, 2, 2, 1, 1]), line(48, [0, 5, 7, 5])];
  const tracks = lines.slice(0, parts).map((notes, i) => ({
    id: i === 0 ? 'melody' : `h${i}`, type: i === 0 ? 'melody' : 'harmony', name: i === 0 ? 'Melody' : `Harmony ${i}`, notes,
    muted: false, solo: false, visible: true, instrument: 'piano',
  }));
  return JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name: `Long ${bars}`, createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks }, harmonySettings: {}, generationConfig: {}, appState: {},
  });
}

/**
 * Asks the page every 250 ms while `work` runs, and keeps the slowest answer;
 * a probe that is not answered within the limit fails. Inside the page a timer
 * measures the longest time it could not run. `memory` is read with each probe.
 */
async function probed(driver, work) {
  await driver.js(`(() => {
    const lag = (window.__tsrLag = { max: 0, last: performance.now() });
    clearInterval(window.__tsrLagTimer);
    window.__tsrLagTimer = setInterval(() => {
      const now = performance.now();
      lag.max = Math.max(lag.max, now - lag.last);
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
  const lag = await driver.js(`(clearInterval(window.__tsrLagTimer), Math.round(window.__tsrLag.max))`);
  return { result, slowest, lag, peakMb: Math.round(peak / 1024) };
}

/** Waits, probing the page itself, until an expression holds. */
async function until(driver, expression, what, ms) {
  const end = Date.now() + ms;
  while (!(await driver.js(`!!(${expression})`))) {
    if (Date.now() > end) {
      const notice = await driver.js(`document.querySelector('[data-testid="error-notice"]')?.textContent ?? null`);
      throw new Error(`no ${what} within ${ms} ms (error notice: ${JSON.stringify(notice)})`);
    }
    await driver.sleep(100);
  }
}

/** Drops a file on the window's drop zone, as a user would. */
function drop(driver, name, text) {
  return driver.js(`(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([${JSON.stringify(text)}], ${JSON.stringify(name)}));
    document.querySelector('[data-testid="midi-drop-zone"]').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    return true;
  })()`);
}

const project = 'window.__tessiroStores.project.getState()';

async function backToGrid(driver) {
  if ((await driver.js(`${viewAsked} ?? null`)) !== 'score') return;
  await driver.js(`(document.querySelector('[data-testid="view-switch"]').click(), true)`);
  await until(driver, viewShown('grid'), 'the grid again', 20_000);
}

/** One long song: opened, shown as sheet music and scrolled to its end, then exported as a PDF. */
async function longSongSteps(driver, log, bars, parts, { pdf }) {
  await backToGrid(driver);
  await driver.js(`(${project}.resetSession(), true)`);
  await drop(driver, `Long-${bars}.tsr`, longSong(bars, parts));
  const notes = bars * 16 * parts;
  await until(driver, `${project}.project.tracks.reduce((n, t) => n + t.notes.length, 0) === ${notes}`, 'the opened song', 30_000);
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
  await until(driver, `${paper}.scrollTop > 0`, 'the scrolled paper', 10_000);
  // The end of the score, for a look (TESSIRO_WALK_SHOTS names the folder).
  const shots = process.env.TESSIRO_WALK_SHOTS || join(tmpdir(), 'tessiro-long-score-shots');
  mkdirSync(shots, { recursive: true });
  await driver.screenshot(join(shots, `long-score-${bars}-${parts}.png`));
  log(`  figure  ${bars} bars in ${parts} part${parts > 1 ? 's' : ''} (${notes.toLocaleString('en')} notes): first system ${first} ms, whole ${drawnMs} ms; `
    + `slowest probe ${shown.slowest} ms, longest task ${shown.lag} ms; web process ${Math.round(before / 1024)} MB before, ${shown.peakMb} MB at most`);
  if (!pdf) return;
  const pdfPath = join(driver.home, 'Downloads', `Long-${bars}-${parts}.pdf`);
  rmSync(pdfPath, { force: true });
  const t1 = Date.now();
  const exported = await probed(driver, async () => {
    await exportFromDialog(driver, { format: 'pdf', name: `Long ${bars} ${parts}`, timeoutMs: 900_000 });
    await until(driver, `(document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '').includes('Exported sheet music (PDF)')
      || !!document.querySelector('[data-testid="error-notice"]')`, 'the PDF', 900_000);
  });
  const error = await driver.js(`document.querySelector('[data-testid="error-notice"]')?.textContent ?? null`);
  assert.equal(error, null, 'the PDF is made');
  assert.ok(existsSync(pdfPath), 'the PDF lands in Downloads');
  const pdfBytes = readFileSync(pdfPath);
  assert.equal(pdfBytes.subarray(0, 4).toString('latin1'), '%PDF');
  const made = await driver.js('({ ...window.__tessiroScore })');
  log(`  figure  its PDF: ${made.lastPdfPages} pages, ${Math.round(pdfBytes.length / 1024)} KB, made in ${Math.round(made.lastPdfMs)} ms, ${Date.now() - t1} ms from Export; `
    + `slowest probe ${exported.slowest} ms, longest task ${exported.lag} ms; web process ${exported.peakMb} MB at most`);
  rmSync(pdfPath, { force: true });
}

/** A project of a few hundred bytes whose pickup is 20,000 beats long, with a note at beat 20,008. */
export async function runLongPickupStep(driver, log) {
  await backToGrid(driver);
  await driver.js(`(${project}.resetSession(), true)`);
  const file = JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name: 'Pickup', createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z', project: {
      tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', pickupBeats: 20000,
      tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: [{ pitch: 64, start: 20008, duration: 1, velocity: 0.8 }], muted: false, solo: false, visible: true, instrument: 'piano' }],
    },
    harmonySettings: {}, generationConfig: {}, appState: {},
  });
  await drop(driver, 'pickup.tsr', file);
  await until(driver, `${project}.project.pickupBeats === 20000 && ${project}.project.tracks[0]?.notes.length === 1`, 'the opened project', 15_000);
  const t0 = Date.now();
  const tooLong = `(document.querySelector('[data-testid="score-too-long"]')?.textContent ?? '')`;
  const { slowest } = await probed(driver, async () => {
    await driver.js(`(document.querySelector('[data-testid="view-switch"]').click(), true)`);
    await until(driver, `/^This song is too long to show as sheet music: it has 5,?003 bars/.test(${tooLong})`, 'the "too long" text', 10_000)
      .catch(async (error) => { throw new Error(`${error.message}; the view shows ${JSON.stringify(await driver.js(`${paper}?.textContent.slice(0, 300) ?? null`))}`); });
  });
  log(`  ok  a ${file.length}-byte project with a pickup of 20,000 beats: "too long" after ${Date.now() - t0} ms (slowest probe ${slowest} ms)`);
  await backToGrid(driver);
  await driver.js(`(${project}.resetSession(), true)`);
}

/** The long songs, each with its PDF; they take some twenty minutes, and are walked on their own (real-app.mjs --long-score). */
export async function runLongScoreSteps(driver, log, { sizes = [[500, 1], [999, 1], [999, 3]] } = {}) {
  await runLongPickupStep(driver, log);
  for (const [bars, parts] of sizes) await longSongSteps(driver, log, bars, parts, { pdf: true });
  await backToGrid(driver);
  await driver.js(`(${project}.resetSession(), true)`);
}
