// Chord symbols in every key the front end stores, walked with the engine
// behind the fake bridge: for each key name and scale a I ii IV V (i iv VI
// VII) is drawn with its chord symbols spelled in the key the score is
// written in, each drawn chord opens its menu with the original named as
// drawn, and the MusicXML and PDF exports carry the same symbols. The
// expected texts are the fixture the front end's and the notation library's
// tests share.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { click, waitFor } from './harmony-steps.mjs';
import { pdfTexts } from './musician-steps.mjs';

const fixtures = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', 'notation', 'tests', 'fixtures');
const KEYS = JSON.parse(readFileSync(join(fixtures, 'front-end-keys.json'), 'utf8'));
const CHORDS = JSON.parse(readFileSync(join(fixtures, 'front-end-chords.json'), 'utf8'));

const PROGRESSION = { major: [[0, [0, 4, 7]], [2, [0, 3, 7]], [5, [0, 4, 7]], [7, [0, 4, 7]]], minor: [[0, [0, 3, 7]], [5, [0, 3, 7]], [8, [0, 4, 7]], [10, [0, 4, 7]]] };
const store = 'window.__tessiroStores.project.getState()';
const calls = (name) => `window.__walk.calls.filter((c) => c.name === ${JSON.stringify(name)})`;
const drawn = `[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]')].map((c) => c.getAttribute('data-ts-chord'))`;

/** The progression a bar a chord: a close triad on the root, the root two octaves up in the melody. */
function song(tonic, scale) {
  const note = (pitch, start) => ({ pitch, start, duration: 4, velocity: 0.8 });
  const chords = PROGRESSION[scale].map(([root, tones]) => ({ root: (tonic + root) % 12, tones }));
  const timeline = chords.map((c, i) => ({ startBeat: 4 * i, endBeat: 4 * i + 4, rootPitchClass: c.root, quality: c.tones[1] === 3 ? 'minor' : 'major', pitchClasses: c.tones.map((t) => (c.root + t) % 12) }));
  return [
    { id: 'melody', type: 'melody', name: 'Melody', notes: chords.map((c, i) => note(72 + c.root, 4 * i)), muted: false, solo: false, visible: true, instrument: 'piano' },
    { id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: chords.flatMap((c, i) => c.tones.map((t) => note(48 + c.root + t, 4 * i))), muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: timeline },
  ];
}

/** A chord text's root as step and alteration, each sign one step. */
function rootOf(text) {
  const m = /^([A-G])([♯♭]*)/.exec(text);
  return { step: m[1], alter: [...m[2]].reduce((a, c) => a + (c === '♯' ? 1 : -1), 0) };
}

/** The roots of a MusicXML document's harmonies. */
function harmonyRoots(xml) {
  return [...xml.matchAll(/<harmony>.*?<root-step>([A-G])<\/root-step>(?:<root-alter>(-?\d+)<\/root-alter>)?/gs)].map((m) => ({ step: m[1], alter: Number(m[2] ?? 0) }));
}

/** Exports the score in a format through the export dialog; the bytes written. */
async function exportScore(driver, format) {
  const writes = await driver.js(`${calls('plugin:fs|write_file')}.length`);
  await click(driver, 'export-midi');
  await click(driver, 'export-kind-score');
  await click(driver, `export-score-${format}`);
  const asked = Date.now();
  await click(driver, 'export-confirm');
  const written = `${calls('plugin:fs|write_file')}.slice(${writes}).find((c) => c.args.path.endsWith('.${format}'))`;
  await waitFor(driver, `!!${written}`, `the ${format} file written`, 30000);
  const { path, data } = await driver.js(`${written}.args`);
  // The steps after these find the export folder as it was: the file goes once it is on disk.
  const onDisk = () => existsSync(path) && statSync(path).mtimeMs >= asked - 1000 && statSync(path).size === data.length;
  for (const end = Date.now() + 10000; !onDisk();) {
    if (Date.now() > end) {
      // What the runner's write answered shows as the page's notice; what is on disk says the rest.
      const notice = await driver.js(`document.querySelector('[data-testid="error-notice"]')?.textContent ?? null`);
      const found = existsSync(path) ? `${statSync(path).size} of ${data.length} bytes` : 'no file';
      throw new Error(`${path} was not written (${found}; notice: ${JSON.stringify(notice)})`);
    }
    await driver.sleep(20);
  }
  rmSync(path);
  return Buffer.from(data);
}

export async function runChordKeySteps(driver, log, { resultsDir }) {
  const t0 = Date.now();
  await driver.js(`(window.__tessiroStores.settings.getState().setSetting('scoreChordNames', true), true)`);
  if ((await driver.js(`document.querySelector('[data-testid="view-switch"]')?.dataset.view`)) !== 'score') await driver.press('Control+2');
  let symbols = 0;
  for (const k of KEYS) {
    const at = `${k.name} ${k.scale}`;
    const want = CHORDS.find((c) => c.name === k.name && c.scale === k.scale).chords;
    // The last key's harmony is cleared first, as its chord menus go with it.
    if (await driver.js(`${store}.project.tracks.some((t) => t.type === 'harmony')`)) {
      await click(driver, 'clear-harmony-button');
      await waitFor(driver, `!${store}.project.tracks.some((t) => t.type === 'harmony')`, 'the harmony cleared');
    }
    await driver.js(`(${store}.setProject({ ...${store}.project, key: ${JSON.stringify(k.name)}, scale: ${JSON.stringify(k.scale)}, timeSignature: [4, 4], pickupBeats: 0, chordSymbols: undefined, tracks: ${JSON.stringify(song(k.key.tonicPc, k.scale))} }), true)`);
    await waitFor(driver, `document.querySelector('[data-testid="score-paper"]')?.dataset.drawing === 'current' && JSON.stringify(${drawn}) === ${JSON.stringify(JSON.stringify(want))}`,
      `the chord symbols ${want.join(' ')} in ${at} (drawn: ${await driver.js(`JSON.stringify(${drawn})`)})`, 20000);
    for (const r of want.map(rootOf)) {
      const sig = 'FCGDAEB'.indexOf(r.step);
      const alter = (k.fifths >= 0 ? Math.floor((k.fifths - sig + 6) / 7) : -Math.floor((-k.fifths - (6 - sig) + 6) / 7)) + 0;
      assert.equal(r.alter, alter, `${at}: ${r.step} is spelled by the signature of ${k.fifths}`);
    }
    if (k.name === 'A#' && k.scale === 'major') await driver.screenshot(join(resultsDir, 'chords-in-A-sharp-major.png'));
    // Each drawn chord opens its menu, the original named as drawn.
    for (const [i, text] of want.entries()) {
      await driver.js(`(document.querySelector('[data-testid="score-chord-name"][data-beat="${4 * i}"]').click(), true)`);
      await waitFor(driver, `document.querySelector('[data-testid="score-chord-original"] .context-menu__label')?.textContent === ${JSON.stringify(`${text} Original`)}`,
        `the menu of ${text} in ${at} (${await driver.js(`document.querySelector('[data-testid="score-chord-original"]')?.textContent ?? 'no menu'`)})`);
      await driver.js(`(document.querySelector('[data-testid="score-chord-name"][data-beat="${4 * i}"]').click(), true)`);
      await waitFor(driver, `!document.querySelector('[data-testid="score-chord-picker"]')`, `the menu of ${text} closed`);
    }
    const xml = (await exportScore(driver, 'musicxml')).toString('utf8');
    assert.deepEqual(harmonyRoots(xml), want.map(rootOf), `${at}: the MusicXML harmony roots`);
    // The PDF draws the letters and suffixes as text and the signs as glyphs.
    const texts = pdfTexts(await exportScore(driver, 'pdf'));
    for (const part of want.flatMap((t) => t.split(/[♯♭]+/)).filter(Boolean)) assert.ok(texts.includes(part), `${at}: "${part}" in the PDF (${JSON.stringify(texts)})`);
    symbols += want.length;
  }
  log(`  ok  chord symbols in ${KEYS.length} keys: ${symbols} drawn, opened and exported in the written key (${Date.now() - t0} ms)`);
}
