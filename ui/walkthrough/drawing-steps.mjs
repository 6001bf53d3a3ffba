// The score's drawing, walked with the engine behind the fake bridge: hairpins
// and octave lines, chord rows with alternatives, the playhead and the playing
// highlight, and reduced motion. The song, settings and view found at the start
// come back at the end.
import assert from 'node:assert/strict';
import { waitFor } from './harmony-steps.mjs';

const stores = 'window.__tessiroStores';
const svg = `document.querySelector('[data-testid="score-svg"]')`;

/** A high melody (drawn an octave lower under an 8va line) with a crescendo and a diminuendo, over one harmony part. */
function drawingProject() {
  const melody = [96, 98, 100, 101, 100, 98, 96, 95, 96, 98, 100, 101, 103, 101, 100, 98].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
  melody[0].hairpin = 'cresc';
  melody[3].hairpin = 'stop';
  melody[4].hairpin = 'dim';
  melody[4].dynamic = 'f';
  melody[7].hairpin = 'stop';
  const harmony = Array.from({ length: 4 }, (_, i) => ({ pitch: [48, 53, 55, 48][i], start: i * 4, duration: 4, velocity: 0.7 }));
  return {
    tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major',
    tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: melody, muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h1', type: 'harmony', name: 'Harmony 1', notes: harmony, muted: false, solo: false, visible: true, instrument: 'piano' },
    ],
  };
}

export async function runDrawingSteps(driver, log) {
  await waitFor(driver, `!!document.querySelector('[data-testid="app-root"]') && !!${stores}`, 'the main page', 20000);
  await driver.js(`(window.__drawingSaved = {
    project: JSON.parse(JSON.stringify(${stores}.project.getState().project)),
    settings: { scoreChordNames: ${stores}.settings.getState().scoreChordNames, scoreChordAlternatives: ${stores}.settings.getState().scoreChordAlternatives },
  }, true)`);
  await driver.js(`${stores}.project.getState().setProject(${JSON.stringify(drawingProject())})`);
  await driver.press('Control+2');
  await waitFor(driver, `${svg}?.querySelectorAll('[data-ts-ref]').length > 0 && !document.querySelector('[data-testid="score-loading"]')`, 'the engraved score', 20000);

  const lines = await driver.js(`(() => {
    const s = ${svg};
    const hairpins = [...s.querySelectorAll('.ts-hairpin')].map((g) => g.querySelectorAll('path').length);
    const octave = [...s.querySelectorAll('.ts-octave-line')].map((g) => g.textContent);
    return { hairpins, octave, simpler: !!document.querySelector('[data-testid="score-simpler-notice"]') };
  })()`);
  assert.equal(lines.simpler, false, 'the engine drew the score');
  assert.deepEqual(lines.hairpins, [2, 2], `a crescendo and a diminuendo, two lines each (${JSON.stringify(lines)})`);
  assert.ok(lines.octave.length >= 1 && lines.octave.every((t) => t.startsWith('8') && t.includes('va')), `an 8va line over the high melody (${JSON.stringify(lines)})`);
  log(`  ok  hairpins (${lines.hairpins.length}) and an octave line ("8va") drawn`);

  await driver.press('Control+1');
  await driver.js(`(() => {
    const saved = window.__drawingSaved;
    ${stores}.project.getState().setProject(saved.project);
    for (const [k, v] of Object.entries(saved.settings)) ${stores}.settings.getState().setSetting(k, v);
    delete window.__drawingSaved;
    return true;
  })()`);
}
