// A piano score written and opened again in the desktop program: a melody
// whose half-beat pickup note is held over the first bar line, harmonised in
// two voices above it, exported as Sheet music ▸ MusicXML ▸ Piano score and
// dropped on the window again, as a user brings a file back: every note
// comes back with its length. Then the score's chord names of the pickup and
// of the chord after it: each can be clicked and opens its own chord.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { click, waitFor, waitView } from './harmony-steps.mjs';
import { drop, waitSeeing } from './files-steps.mjs';
import { exportFromDialog } from './score-steps.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;
const status = `${q('ambient-status')}?.textContent ?? ''`;
/** Every note of the song as "pitch@start+length", sorted: the tracks' notes together. */
const songNotes = `${store}.project.tracks.flatMap((t) => t.notes.map((n) => n.pitch + '@' + (+n.start.toFixed(6)) + '+' + (+n.duration.toFixed(6)))).sort()`;

/** G4 half a beat before the first bar line, held into it, then a tune of eighths and quarters in C. */
const MELODY = [[67, 3.5, 1.5], [69, 5, 0.5], [71, 5.5, 0.5], [72, 6, 0.5], [74, 6.5, 0.5], [76, 7, 1], [77, 8, 0.5], [76, 8.5, 0.5],
  [74, 9, 0.5], [72, 9.5, 0.5], [71, 10, 1], [72, 11, 1], [74, 12, 0.5], [76, 12.5, 0.5], [74, 13, 1], [72, 14, 2]];

export async function runPianoScoreSteps(driver, log = console.log, { resultsDir } = {}) {
  const step = async (name, fn) => {
    const t0 = Date.now();
    await fn();
    log(`  ok  ${name} (${Date.now() - t0} ms)`);
  };
  const path = join(driver.home, 'Downloads', 'Held-Pickup.musicxml');
  let written = [];

  await step('a half-beat pickup held over the bar line, two voices above it, exported as a piano score', async () => {
    await driver.js(`(${store}.setProject({ tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major', pickupBeats: 0.5, tracks: [{ id: 'melody', type: 'melody', name: 'Melody',
      notes: ${JSON.stringify(MELODY.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 })))}, muted: false, solo: false, visible: true, instrument: 'piano' }] }), true)`);
    // Add Color, which holds its extensions under the moving tune, in two voices above it (a preset the
    // menu does not list; a song saved with it brings it back).
    await driver.js(`(${store}.setHarmonySettings({ preset: 'add-richness', voices: 2, placement: 'above' }), true)`);
    await click(driver, 'generate-button');
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false' && ${store}.project.tracks.filter((t) => t.type === 'harmony' && t.notes.length > 0).length === 2`,
      'two generated voices', 60000);
    written = await driver.js(songNotes);
    rmSync(path, { force: true });
    await exportFromDialog(driver, { format: 'musicxml', layout: 'piano', name: 'Held Pickup' });
    await waitSeeing(driver, `(${status}).includes('Exported sheet music (MusicXML)')`, 'the MusicXML export message', 30000);
    for (const until = Date.now() + 30000; !existsSync(path) && Date.now() < until;) await driver.sleep(100);
    assert.ok(existsSync(path), 'the piano score lands in Downloads');
    const xml = readFileSync(path, 'utf8');
    assert.equal((xml.match(/<score-part /g) ?? []).length, 1, 'one part');
    assert.equal((xml.match(/<staves>2<\/staves>/g) ?? []).length, 1, 'on two staves');
  });

  await step('the piano score dropped on the window: every note back with its length, the pickup kept', async () => {
    const xml = readFileSync(path, 'utf8');
    await driver.js(drop('Held-Pickup.musicxml', xml));
    await waitFor(driver, `!!${q('replace-notes-dialog')}`, 'the replace question');
    await click(driver, 'replace-notes-replace');
    await waitSeeing(driver, `/^Imported: Held-Pickup \\(\\d+ BPM, 4\\/4\\)$/.test(${status})`, 'the imported status');
    const read = await driver.js(songNotes);
    assert.deepEqual(read, written, 'the notes read are the notes written');
    assert.equal(await driver.js(`${store}.project.pickupBeats`), 0.5, 'the half-beat pickup');
    assert.equal(await driver.js(`${store}.project.tracks.length`), 3, 'the melody and its two voices');
    log(`      ${written.length} notes whole, in 3 tracks`);
    rmSync(path, { force: true });
  });

  await step('the chord names of the pickup and of the bar after it: each clicked opens its own chord', async () => {
    // Cmaj7 in a half-beat pickup, then the chord planned anew every quarter of a beat, Am7 and Cmaj7 by
    // turns, over notes held a bar: more names than one row holds, the pickup's beside the next one.
    const timeline = [{ startBeat: 3.5, endBeat: 4, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7, 11] },
      ...Array.from({ length: 32 }, (_, k) => (k % 2 === 1
        ? { startBeat: 4 + k / 4, endBeat: 4.25 + k / 4, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7, 11] }
        : { startBeat: 4 + k / 4, endBeat: 4.25 + k / 4, rootPitchClass: 9, quality: 'minor', pitchClasses: [9, 0, 4, 7] }))];
    const held = [[3.5, 0.5], [4, 4], [8, 4]];
    const voice = (k, pitch) => ({ id: `h${k + 1}`, type: 'harmony', name: `Harmony ${k + 1}`,
      notes: held.map(([start, duration]) => ({ pitch, start, duration, velocity: 0.8 })),
      muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: timeline });
    await driver.js(`(${store}.setProject(${JSON.stringify({ tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major', pickupBeats: 0.5, tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: held.map(([start, duration]) => ({ pitch: 84, start, duration, velocity: 0.8 })),
        muted: false, solo: false, visible: true, instrument: 'piano' },
      voice(0, 79), voice(1, 76), voice(2, 72)] })}), true)`);
    await driver.js(`(window.__tessiroStores.settings.getState().setSetting('scoreChordNames', true), true)`);
    await driver.press('Control+2');
    await waitView(driver, 'score', 'the score');
    const names = `[...document.querySelectorAll('[data-testid="score-chord-name"]')]`;
    await waitFor(driver, `${q('score-paper')}?.dataset.drawing === 'current' && ${names}.some((b) => +b.dataset.beat < 4)`, 'the score with the pickup\'s chord name', 30000);
    if (resultsDir) {
      mkdirSync(resultsDir, { recursive: true });
      await driver.screenshot(join(resultsDir, 'piano-score-chord-names.png'));
    }
    // The pickup's chord and the next one, where the user sees them: the middle of each drawn name.
    const targets = await driver.js(`[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]')]
      .map((g) => ({ beat: +g.getAttribute('data-ts-chord-beat'), text: g.getAttribute('data-ts-chord'), r: g.getBoundingClientRect() }))
      .sort((a, b) => a.beat - b.beat).slice(0, 2).map(({ beat, text, r }) => ({ beat, text, x: r.left + r.width / 2, y: r.top + r.height / 2 }))`);
    // Every drawn name is reached at its middle by its own button.
    const covered = await driver.js(`[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]')].map((g) => {
      const r = g.getBoundingClientRect();
      const beat = g.getAttribute('data-ts-chord-beat');
      const on = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.score-chord-name')?.dataset.beat ?? null;
      return on === beat ? null : beat + ' under ' + on;
    }).filter(Boolean)`);
    assert.deepEqual(covered, [], 'every chord name reached at its own button');
    assert.equal(targets.length, 2, `two chord names (${JSON.stringify(targets)})`);
    assert.ok(targets[0].beat < 4 && targets[1].beat >= 4, `the pickup's chord name and the next one (${JSON.stringify(targets)})`);
    for (const t of targets) {
      const onTop = await driver.js(`document.elementFromPoint(${t.x}, ${t.y})?.closest('.score-chord-name')?.dataset.beat ?? null`);
      assert.equal(Number(onTop), t.beat, `the middle of the name at beat ${t.beat} belongs to its own button (${JSON.stringify(targets)})`);
      await driver.clickAt(t.x, t.y);
      await waitFor(driver, `!!${q('score-chord-picker')} && document.querySelector('.score-chord-name[data-beat="${t.beat}"]')?.getAttribute('aria-expanded') === 'true'`,
        `the picker of the chord at beat ${t.beat}`);
      await driver.press('Escape');
      await waitFor(driver, `!${q('score-chord-picker')}`, 'the picker closed');
    }
    await driver.press('Control+1');
    await waitView(driver, 'grid', 'the piano roll');
  });
}
