// Room between systems, walked with the engine: a score of several systems
// whose later ones carry an octave line and chord names in several rows, over
// low bass notes with dynamics and hairpins in the system above; no drawn
// thing of one system may reach into the next. Then the keyboard bar's
// commands in the palette, offered only while the bar is shown. The song,
// settings and view found at the start come back at the end.
import assert from 'node:assert/strict';
import { viewAsked, waitFor, waitView } from './harmony-steps.mjs';
import { clickPaper } from './score-paper.mjs';

const stores = 'window.__tessiroStores';
const svg = `document.querySelector('[data-testid="score-svg"]')`;
const q = (id) => `document.querySelector('[data-testid="${id}"]')`;

/**
 * Eight bars: four of quarters over a low E1 with "f" and a diminuendo, then
 * four of high sixteenths (drawn under an 8va line) with a seventh chord on
 * every one, too many names for one row.
 */
function spacingProject() {
  const low = Array.from({ length: 16 }, (_, i) => ({ pitch: 72 + [0, 2, 4, 5][i % 4], start: i, duration: 1, velocity: 0.8 }));
  const high = Array.from({ length: 64 }, (_, i) => ({ pitch: [96, 98, 100, 101][i % 4], start: 16 + i / 4, duration: 0.25, velocity: 0.8 }));
  const cycle = [[0, [0, 4, 7, 11]], [7, [7, 11, 2, 5]], [9, [9, 0, 4, 7]], [5, [5, 9, 0, 4]]];
  const timeline = Array.from({ length: 64 }, (_, i) => {
    const [root, tones] = cycle[i % 4];
    return { startBeat: 16 + i / 4, endBeat: 16 + (i + 1) / 4, rootPitchClass: root, quality: 'major', pitchClasses: tones };
  });
  const bass = Array.from({ length: 4 }, (_, i) => ({ pitch: 28, start: i * 4, duration: 4, velocity: 0.7 }));
  bass.forEach((n, i) => {
    n.dynamic = 'f';
    n.hairpin = i % 2 === 0 ? 'dim' : 'stop';
  });
  const chords = timeline.flatMap((seg) => seg.pitchClasses.slice(1).map((pc) => ({ pitch: 48 + pc, start: seg.startBeat, duration: 0.25, velocity: 0.7 })));
  return {
    tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major',
    tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: [...low, ...high], muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h1', type: 'harmony', name: 'Harmony 1', notes: [...bass, ...chords], muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: timeline },
    ],
  };
}

/**
 * Per system, the highest and lowest drawn ink on screen. Bars come from the
 * staves in drawing order (treble, then bass, bar by bar); chord names and
 * upper octave lines belong to the system below them, dynamics, hairpins and
 * lower octave lines to the staff above them, notes to their bar, and
 * everything else to the nearest system.
 */
const measureSystems = `(() => {
  const s = ${svg};
  if (!s || document.querySelector('[data-testid="score-loading"]')) return null;
  const box = (el) => el.getBoundingClientRect();
  const staves = [...s.querySelectorAll('.vf-stave')].map(box);
  const systems = [];
  const barSystem = [];
  for (let b = 0; 2 * b + 1 < staves.length; b++) {
    const treble = staves[2 * b];
    const bass = staves[2 * b + 1];
    let k = systems.findIndex((sy) => Math.abs(sy.staffTop - treble.top) < 0.5);
    if (k < 0) k = systems.push({ staffTop: treble.top, staffBottom: bass.bottom, top: treble.top, bottom: bass.bottom, rows: 0, octave: 0 }) - 1;
    barSystem[b] = k;
  }
  const below = (y) => systems.reduce((best, sy, k) => (sy.staffTop >= y - 0.5 && (best < 0 || sy.staffTop < systems[best].staffTop) ? k : best), -1);
  const above = (y) => systems.reduce((best, sy, k) => (sy.staffTop <= y + 0.5 && (best < 0 || sy.staffTop > systems[best].staffTop) ? k : best), -1);
  const nearest = (b) => {
    const c = (b.top + b.bottom) / 2;
    let best = 0;
    systems.forEach((sy, k) => {
      const d = c < sy.staffTop ? sy.staffTop - c : c > sy.staffBottom ? c - sy.staffBottom : 0;
      const e = c < systems[best].staffTop ? systems[best].staffTop - c : c > systems[best].staffBottom ? c - systems[best].staffBottom : 0;
      if (d < e) best = k;
    });
    return best;
  };
  const seen = new Set();
  const take = (el, k) => {
    for (const leaf of [el, ...el.querySelectorAll('*')]) seen.add(leaf);
    const b = box(el);
    if (k < 0 || b.width === 0 && b.height === 0) return;
    systems[k].top = Math.min(systems[k].top, b.top);
    systems[k].bottom = Math.max(systems[k].bottom, b.bottom);
  };
  const rowsOf = new Map();
  for (const g of s.querySelectorAll('[data-ts-chord], [data-ts-chord-alt]')) {
    const k = below(box(g).bottom);
    take(g, k);
    if (g.hasAttribute('data-ts-chord')) rowsOf.set(k, Math.max(rowsOf.get(k) ?? 0, Number(g.getAttribute('data-ts-chord-row')) + 1));
  }
  for (const g of s.querySelectorAll('.ts-octave-line')) {
    const up = /va|ma/.test(g.textContent);
    const k = up ? below(box(g).bottom) : above(box(g).top);
    take(g, k);
    if (up && k >= 0) systems[k].octave++;
  }
  for (const g of s.querySelectorAll('.ts-hairpin, .vf-annotation')) take(g, above(box(g).top));
  for (const g of s.querySelectorAll('.vf-stavenote')) {
    const head = g.querySelector('[data-ts-bar]');
    take(g, head ? barSystem[Number(head.getAttribute('data-ts-bar'))] : nearest(box(g)));
  }
  for (const el of s.querySelectorAll('path, text')) {
    if (seen.has(el) || el.closest('[data-ts-hit]')) continue;
    take(el, nearest(box(el)));
  }
  systems.forEach((sy, k) => (sy.rows = rowsOf.get(k) ?? 0));
  return systems.map((sy) => ({ top: Math.round(sy.top), bottom: Math.round(sy.bottom), staffTop: Math.round(sy.staffTop), rows: sy.rows, octave: sy.octave }));
})()`;

export async function runSpacingSteps(driver, log) {
  await waitFor(driver, `!!document.querySelector('[data-testid="app-root"]') && !!${stores}`, 'the main page', 20000);
  const t0 = Date.now();
  // The view asked for: one asked for just before may still be under way.
  const score = await driver.js(`${viewAsked} === 'score'`);
  await driver.js(`(window.__spacingSaved = {
    project: JSON.parse(JSON.stringify(${stores}.project.getState().project)),
    settings: { scoreChordNames: ${stores}.settings.getState().scoreChordNames, scoreChordAlternatives: ${stores}.settings.getState().scoreChordAlternatives },
    score: ${score},
  }, true)`);
  await driver.js(`(() => {
    ${stores}.settings.getState().setSetting('scoreChordNames', true);
    ${stores}.settings.getState().setSetting('scoreChordAlternatives', true);
    ${stores}.project.getState().setProject(${JSON.stringify(spacingProject())});
    return true;
  })()`);
  if (!score) await driver.press('Control+2');
  await waitView(driver, 'score', 'the score');
  await waitFor(driver, `${svg}?.querySelectorAll('[data-ts-chord]').length >= 20 && ${svg}.querySelectorAll('.ts-octave-line').length > 0 && !${q('score-loading')}`,
    'the score with chord names and an octave line', 60000);
  // Measured once the drawing holds still: two measurements 200 ms apart agree.
  let systems = null;
  for (let tries = 0; ; tries++) {
    const now = await driver.js(measureSystems);
    if (now && JSON.stringify(now) === JSON.stringify(systems)) break;
    assert.ok(tries < 50, `the drawing holds still (${JSON.stringify(now)})`);
    systems = now;
    await driver.sleep(200);
  }
  assert.ok(systems.length >= 2, `the score takes several systems (${JSON.stringify(systems)})`);
  assert.ok(systems.slice(1).some((sy) => sy.octave > 0 && sy.rows >= 2), `a later system carries an 8va line and chord names in rows (${JSON.stringify(systems)})`);
  for (let k = 1; k < systems.length; k++) {
    assert.ok(systems[k].top >= systems[k - 1].bottom, `system ${k + 1} reaches no higher than the ink of system ${k} (${JSON.stringify(systems)})`);
  }
  const gaps = systems.slice(1).map((sy, k) => sy.top - systems[k].bottom);
  log(`  ok  ${systems.length} systems, chord rows ${systems.map((sy) => sy.rows).join('/')}, 8va lines ${systems.map((sy) => sy.octave).join('/')}: none reaches the system above (free space ${gaps.join(', ')} px)`);

  // The keyboard bar's octave steps are in the palette only while the bar is shown under the score.
  const paletteOct = async () => {
    await clickPaper(driver);
    await driver.press('Control+Shift+P');
    await waitFor(driver, `!!${q('score-palette-input')}`, 'the command palette');
    await driver.js(`(() => {
      const input = ${q('score-palette-input')};
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'oct');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    })()`);
    const listed = await driver.js(`[...document.querySelectorAll('[data-testid="score-palette-item"] span')].map((s) => s.textContent)`);
    await driver.press('Escape');
    await waitFor(driver, `!${q('score-palette-input')}`, 'the palette closed');
    return listed;
  };
  const without = await paletteOct();
  assert.ok(!without.includes('Keyboard down an octave'), `no keyboard steps without the bar (${without})`);
  // (Closing the palette gave the focus back to the score.)
  await driver.press('k');
  await waitFor(driver, `!!${q('score-keyboard')}`, 'K shows the keyboard');
  const shown = await paletteOct();
  assert.deepEqual(shown.slice(0, 2), ['Octave up', 'Octave down'], `"oct" ranks the octave moves first (${shown})`);
  assert.ok(shown.indexOf('Add an octave above') > 1 && shown.indexOf('Keyboard down an octave') > 1, `then the octave addition and the keyboard step (${shown})`);
  await driver.press('k');
  await waitFor(driver, `!${q('score-keyboard')}`, 'K hides the keyboard');
  log(`  ok  the palette: "oct" lists the keyboard steps only with the bar shown (${shown.slice(0, 4).join(', ')})`);

  await driver.js(`(() => {
    const saved = window.__spacingSaved;
    ${stores}.project.getState().setProject(saved.project);
    for (const [k, v] of Object.entries(saved.settings)) ${stores}.settings.getState().setSetting(k, v);
    return true;
  })()`);
  if (!(await driver.js('window.__spacingSaved.score'))) {
    await driver.press('Control+1');
    await waitView(driver, 'grid', 'back to the grid');
  }
  await driver.js('(delete window.__spacingSaved, true)');
  log(`  ok  room between systems and the keyboard commands (${Date.now() - t0} ms)`);
}
