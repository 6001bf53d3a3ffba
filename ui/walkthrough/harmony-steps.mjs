// The melody, harmony and piano-roll walk-through both runs share. Pointer
// gestures are dispatched in the page (the same way in chromium and in the
// desktop program's web view). Options: engine (the path of tessiro-engine,
// for the saved request), playback (the fake bridge records the audio
// commands), resultsDir (where the captured request and a screenshot go), marquee
// (the marquee gesture, taken in chromium only).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;

/** Waits until an expression holds in the page; on timeout the error names the page's error notice, if one shows. */
export async function waitFor(driver, expression, what, timeoutMs = 8000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await driver.js(expression)) return;
    if (Date.now() > end) {
      const notice = await driver.js(`document.querySelector('[data-testid="error-notice"]')?.textContent ?? null`).catch(() => null);
      throw new Error(`timed out waiting for ${what}${notice === null ? '' : ` (error notice: ${JSON.stringify(notice)})`}`);
    }
    await driver.sleep(40);
  }
}

/** The view the page has asked for ('score' or 'grid'), whichever view is still leaving the page. */
export const viewAsked = `document.querySelector('[data-testid="view-switch"]')?.dataset.view`;

/** `view` is the view asked for and the only one on the page: the other view has finished leaving. */
export const viewShown = (view) =>
  `${viewAsked} === '${view}' && !!document.querySelector('[data-testid="${view}-view-slot"]') && !document.querySelector('[data-testid="${view === 'score' ? 'grid' : 'score'}-view-slot"]')`;

/** Waits until `view` is shown alone (viewShown). */
export async function waitView(driver, view, what, timeoutMs = 20000) {
  await waitFor(driver, viewShown(view), what, timeoutMs);
}

// In-page helpers: the grid's geometry and synthetic pointer gestures.
const HELPERS = `(() => {
  if (window.__wk) return true;
  const grid = () => document.querySelector('[data-testid="grid"]');
  const geo = () => {
    const g = grid();
    const r = g.getBoundingClientRect();
    const row = g.offsetHeight / 85;
    const beat = parseFloat(document.querySelector('.prv-ruler-mark:nth-child(2)').style.left) / 4;
    return { r, row, beat };
  };
  const at = (beat, pitch) => {
    const { r, row, beat: X } = geo();
    return { x: r.left + beat * X + 2, y: r.top + (108 - pitch) * row + row / 2 };
  };
  const fire = (el, type, x, y, extra = {}) => el.dispatchEvent(new PointerEvent(type, {
    bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, pointerId: 1, pointerType: 'mouse', isPrimary: true,
    button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1, ...extra }));
  const gesture = (el, from, to, extra) => {
    fire(el, 'pointerdown', from.x, from.y, extra);
    if (to) {
      const steps = 6;
      for (let i = 1; i <= steps; i++) fire(el, 'pointermove', from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps, extra);
      fire(el, 'pointerup', to.x, to.y, extra);
    } else fire(el, 'pointerup', from.x, from.y, extra);
  };
  const notes = (trackId) => [...document.querySelectorAll('.prv-note[data-track-id="' + trackId + '"]')];
  window.__wk = { grid, geo, at, fire, gesture, notes,
    clickGrid: (beat, pitch) => { const p = at(beat, pitch); gesture(grid(), p); },
    dragNote: (el, dx, dy, edge) => {
      const r = el.getBoundingClientRect();
      const from = { x: edge === 'right' ? r.right - 2 : r.left + r.width / 2, y: r.top + r.height / 2 };
      gesture(el, from, { x: from.x + dx, y: from.y + dy });
    },
    contextMenu: (el) => { const r = el.getBoundingClientRect(); el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 4, clientY: r.top + 4, button: 2 })); },
    setRange: (el, value) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(el, String(value));
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    undoLabel: () => document.querySelector('[data-testid="header-undo-button"]').getAttribute('aria-label'),
  };
  return true;
})()`;

/** Clicks a control once it is in the page (a web view may still be settling the previous change). */
export async function click(driver, id) {
  await waitFor(driver, `!!${q(id)}`, `the control "${id}"`);
  await driver.click(id);
}

/** Opens the preset menu and waits for the option in it. */
async function openPresetMenu(driver, optionId) {
  const ready = `!!document.querySelector('[role="listbox"][aria-label="Select harmony preset"] [data-testid="${optionId}"]')`;
  if ((await driver.js(`${q('preset-button')}.getAttribute('aria-expanded')`)) !== 'true') await click(driver, 'preset-button');
  await waitFor(driver, ready, 'the preset menu', 4000);
}

/** Chooses a preset from its menu. */
async function choosePreset(driver, optionId, name) {
  const chosen = `!${q('preset-menu')} && ${q('preset-button')}.textContent.includes(${JSON.stringify(name)})`;
  await openPresetMenu(driver, optionId);
  await driver.click(optionId);
  await waitFor(driver, chosen, `${name} chosen`, 4000);
}

const undoLabel = (driver) => driver.js(`${q('header-undo-button')}.getAttribute('aria-label')`);
const status = (driver) => driver.js(`${q('ambient-status')}.textContent`);
const count = (driver, trackId) => driver.js(`document.querySelectorAll('.prv-note[data-track-id="${trackId}"]').length`);
const checked = (driver, id) => driver.js(`${q(id)}?.getAttribute('aria-checked') === 'true'`);

async function waitStatus(driver, text, timeoutMs = 20000) {
  await waitFor(driver, `${q('ambient-status')}.textContent === ${JSON.stringify(text)}`, `the status "${text}"`, timeoutMs);
}

async function deselect(driver) {
  if (await driver.js(`!!document.querySelector('.prv-note[data-selected="true"]')`)) await driver.js(`(__wk.clickGrid(30, 40), true)`);
}

/** Make Melody from a chip's menu, answered with one of the dialog's buttons. */
async function makeMelodyOf(driver, trackId, choice) {
  await driver.js(`(__wk.contextMenu(${q(`track-btn-${trackId}`)}), true)`);
  await waitFor(driver, `!!${q('track-make-melody')}`, 'Make Melody in the chip menu');
  await click(driver, 'track-make-melody');
  await waitFor(driver, `!!${q('make-melody-dialog')} && !!${q(choice)}`, 'the Make Melody dialog');
  await click(driver, choice);
}

const harmonyAtStart = `__tessiroStores.project.getState().project.tracks.filter((t) => t.type === 'harmony')
  .flatMap((t) => t.notes.filter((n) => n.start === 0).map((n) => n.pitch)).sort((a, b) => a - b)`;
const menuRow = (id) => `document.querySelector('[data-testid="${id}"]')`;

/** Opens the chord menu at the playhead from the readout. */
async function openChordMenu(driver) {
  await click(driver, 'chord-segment');
  await waitFor(driver, `!!${menuRow('chord-original')}`, 'the chord menu with its Original row');
}

/**
 * A B♭ tune typed in the score, Smooth Chords in three voices, the chord at
 * beat 0 changed to Gm, the harmony cleared (then, again, the song moved to C),
 * and both undone: the menu's Original is the generated B♭ again, playing
 * now, and choosing it writes nothing.
 */
async function runOriginalAfterUndo(driver, options) {
  await click(driver, 'clear-all');
  await waitFor(driver, `__tessiroStores.project.getState().project.tracks.every((t) => t.notes.length === 0)`, 'the song cleared');
  await driver.press('Control+2');
  await waitView(driver, 'score', 'the score');
  await waitFor(driver, `!!${q('score-svg')} && !${q('score-loading')} && ${q('score-paper')}?.dataset.drawing === 'current'`, 'the empty score drawn', 30000);
  // A click on the empty paper gives it the keys, and N turns note input on.
  await click(driver, 'score-paper');
  await waitFor(driver, `${q('score-paper')}.contains(document.activeElement)`, 'the paper taking the keys');
  await driver.press('n');
  await waitFor(driver, `${q('score-note-input')}.getAttribute('aria-pressed') === 'true' && ${q('score-caret')}?.dataset.beat === '0'`, 'note input at the start');
  // B♭ D F D E♭ C D B♭ in quarter notes: a letter writes the natural, Down lowers it a semitone.
  await driver.press('5');
  for (const key of ['b', 'ArrowDown', 'd', 'f', 'd', 'e', 'ArrowDown', 'c', 'd', 'b', 'ArrowDown']) await driver.press(key);
  const melody = `__tessiroStores.project.getState().project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch)`;
  await waitFor(driver, `JSON.stringify(${melody}) === '[58,62,65,62,63,60,62,58]'`, 'the typed tune');
  await driver.press('Escape');
  await waitFor(driver, `${q('score-note-input')}.getAttribute('aria-pressed') === 'false'`, 'note input off');
  await choosePreset(driver, 'preset-option-smooth-pop-chords', 'Smooth Chords');
  await click(driver, 'voices-3');
  await click(driver, 'placement-below');
  await waitFor(driver, `${q('voices-3')}.getAttribute('aria-checked') === 'true' && ${q('placement-below')}.getAttribute('aria-checked') === 'true'`, 'three voices below');
  await click(driver, 'generate-button');
  await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false' && ${harmonyAtStart}.length === 3`, 'three generated voices', 60000);
  await waitFor(driver, `${q('key-label')}.textContent === 'B♭ Major'`, 'the key found: B♭ major');
  const generated = await driver.js(harmonyAtStart);
  await waitFor(driver, `${q('chord-readout-text')}.textContent === 'B♭'`, 'B♭ at the playhead');

  const originalRow = `[${menuRow('chord-original')}.querySelector('.context-menu__label')?.textContent, ${menuRow('chord-original')}.querySelector('.context-menu__detail')?.textContent]`;
  let gmNotes = null;
  // Each replaces the harmony as a whole; undone, the chord menus of the harmony before come back.
  const replacements = [
    ['Clear Harmony', async () => {
      await click(driver, 'clear-harmony-button');
      await waitFor(driver, `${harmonyAtStart}.length === 0`, 'the harmony cleared');
    }],
    ['Move Song', async () => {
      await click(driver, 'move-song');
      await waitFor(driver, `!!${q('key-wheel-major-C')}`, 'the Move the song picker');
      await click(driver, 'key-wheel-major-C');
      await waitFor(driver, `${q('move-song-up')}?.getAttribute('aria-checked') === 'true'`, 'two semitones up preselected');
      await click(driver, 'move-song-confirm');
      await waitFor(driver, `${q('key-label')}.textContent === 'C Major' && ${harmonyAtStart}[0] === ${gmNotes[0] + 2}`, 'the song in C major');
    }],
  ];
  for (const [label, replace] of replacements) {
    // Gm for the first chord.
    await openChordMenu(driver);
    const gm = await driver.js(`[...document.querySelectorAll('[data-testid^="chord-alternative-"]')]
      .find((r) => r.querySelector('.context-menu__label')?.textContent === 'Gm')?.dataset.testid ?? null`);
    assert.ok(gm, 'the menu offers Gm');
    await click(driver, gm);
    await waitFor(driver, `${q('chord-readout-text')}.textContent === 'Gm'`, 'Gm at the playhead');
    gmNotes = await driver.js(harmonyAtStart);
    assert.notDeepEqual(gmNotes, generated);
    assert.equal(await undoLabel(driver), 'Undo Chord Change (Ctrl+Z)');

    await replace();
    assert.equal(await undoLabel(driver), `Undo ${label} (Ctrl+Z)`);
    await click(driver, 'header-undo-button');
    await waitFor(driver, `JSON.stringify(${harmonyAtStart}) === ${JSON.stringify(JSON.stringify(gmNotes))} && ${q('chord-readout-text')}.textContent === 'Gm'`, `Gm back after undoing ${label}`);
    // Gm sounds, and its menu's Original is still the generated B♭.
    await openChordMenu(driver);
    assert.deepEqual(await driver.js(originalRow), ['B♭ Original', 'restores the original notes exactly'], `after undoing ${label}`);
    await driver.press('Escape');
    await waitFor(driver, `!${menuRow('chord-alternatives')}`, 'the menu closed');
    await click(driver, 'header-undo-button');
    await waitFor(driver, `JSON.stringify(${harmonyAtStart}) === ${JSON.stringify(JSON.stringify(generated))} && ${q('chord-readout-text')}.textContent === 'B♭'`, 'B♭ back after undoing the chord change');
    assert.equal(await undoLabel(driver), 'Undo Generate (Ctrl+Z)');

    await openChordMenu(driver);
    assert.deepEqual(await driver.js(originalRow), ['B♭ Original', 'playing now'], `the generated chord back (${label})`);
    await click(driver, 'chord-original');
    await waitFor(driver, `!${menuRow('chord-alternatives')}`, 'the menu closed');
    assert.deepEqual(await driver.js(harmonyAtStart), generated, `Original changed no note (${label})`);
    assert.equal(await driver.js(`${q('chord-readout-text')}.textContent`), 'B♭');
    assert.equal(await undoLabel(driver), 'Undo Generate (Ctrl+Z)', 'no step was recorded');
  }
  if (options.resultsDir) {
    mkdirSync(options.resultsDir, { recursive: true });
    await driver.screenshot(join(options.resultsDir, 'original-after-undo.png'));
  }
  // The steps after these start from the piano roll and Full Chords in two voices on both sides.
  await driver.press('Control+1');
  await waitView(driver, 'grid', 'the piano roll');
  await choosePreset(driver, 'preset-option-basic-triads', 'Full Chords');
  await click(driver, 'voices-2');
  await click(driver, 'placement-both');
  await waitFor(driver, `${q('voices-2')}.getAttribute('aria-checked') === 'true' && ${q('placement-both')}.getAttribute('aria-checked') === 'true'`, 'two voices on both sides');
}

export async function runHarmonyWalkthrough(driver, log = console.log, options = {}) {
  const step = stepRunner(log);
  const figures = {};

  await step('back to English and a fresh page', async () => {
    // No working copies either: the fresh page must not bring a song back.
    await driver.js(`(localStorage.setItem('tessiro-language', 'en'), localStorage.setItem('tessiro-settings', JSON.stringify({ state: {}, version: 1 })),
      ['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`);
    await driver.reload();
    await waitFor(driver, `!!${q('empty-try-example')}`, 'the empty grid', 20000);
    await driver.js(HELPERS);
  });

  await step('1. the example melody', async () => {
    await click(driver, 'empty-try-example');
    await waitStatus(driver, 'The example melody. Click Generate to add a harmony.');
    assert.equal(await count(driver, 'melody'), 31);
    assert.equal(await driver.js(`${q('key-label')}.textContent`), 'F♯ Minor');
    assert.equal(await driver.js(`${q('tempo-value')}.textContent.startsWith('128')`), true);
  });

  await step('2. the preset menu, voices, placement and advanced shaping', async () => {
    await openPresetMenu(driver, 'preset-option-counterpoint');
    assert.equal(await driver.js(`!!${q('preset-option-add-richness')}`), false, 'add-richness is never listed');
    await choosePreset(driver, 'preset-option-counterpoint', 'Counter Melody');
    assert.deepEqual(await driver.js(`[...${q('voices')}.querySelectorAll('button[data-testid]')].map((b) => b.textContent)`), ['1']);
    await choosePreset(driver, 'preset-option-basic-triads', 'Full Chords');
    assert.deepEqual(await driver.js(`[...${q('voices')}.querySelectorAll('button[data-testid]')].map((b) => b.textContent)`), ['1', '2', '3']);
    assert.equal(await checked(driver, 'voices-2'), true);
    assert.equal(await checked(driver, 'placement-both'), true);
    await click(driver, 'advanced-shaping-toggle');
    await waitFor(driver, `!!${q('pace-held')}`, 'the Harmonic Pace row');
    await click(driver, 'row-pace-info');
    await waitFor(driver, `(${q('row-pace-help')}?.textContent ?? '').includes('Hold ~1 chord per bar.')`, 'the pace helper');
    assert.equal(await driver.js(`${q('pace-default')}.closest('.seg-cell').querySelector('button').dataset.value`), 'busy');
    await click(driver, 'pace-held');
    await waitFor(driver, `!!${q('advanced-shaping-changed')} && !${q('restore-defaults')}.disabled`, 'the changed mark');
    await click(driver, 'restore-defaults');
    await waitFor(driver, `!${q('advanced-shaping-changed')} && ${q('restore-defaults')}.disabled`, 'the defaults back');
    assert.equal(await checked(driver, 'pace-busy'), true);
  });

  await step('3. Generate, then G; the captured request', async () => {
    await driver.js(`(window.__walk && (window.__walk.calls.length = 0), true)`);
    await click(driver, 'generate-button');
    await waitStatus(driver, 'Generated 2 harmony voices.', 60000);
    await waitFor(driver, `!!${q('track-btn-harmony-1')} && !!${q('track-btn-harmony-2')}`, 'the two harmony chips');
    assert.equal(await undoLabel(driver), 'Undo Generate (Ctrl+Z)');
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false'`, 'Generate ready again');
    await driver.js(`(document.activeElement?.blur?.(), true)`);
    await driver.js(`(${q('ambient-status')}.textContent = '', true)`);
    await driver.press('g');
    await waitStatus(driver, 'Generated 2 harmony voices.', 60000);
    if (options.engine) {
      const calls = await driver.js(`window.__walk.calls.filter((c) => c.name === 'plan_generate_full').map((c) => c.args.request)`);
      assert.equal(calls.length, 2);
      const request = calls[0];
      assert.equal(request.input.tonic, 6);
      assert.equal(request.input.isMinor, true);
      assert.deepEqual(request.input.scalePitchClasses, [6, 8, 9, 11, 1, 2, 4]);
      assert.equal(request.input.advancedShaping.shared.spread, 0.5);
      assert.equal('pinnedChords' in request, false);
      assert.equal('pinnedChords' in request.input, false);
      const dir = options.resultsDir;
      mkdirSync(dir, { recursive: true });
      const file = join(dir, 'generate-request.json');
      writeFileSync(file, `${JSON.stringify(request, null, 1)}\n`);
      const run = spawnSync(options.engine, ['generate'], { input: JSON.stringify(request), timeout: 60000, maxBuffer: 1 << 26 });
      assert.equal(run.status, 0, `tessiro-engine generate exited ${run.status}: ${run.stderr}`);
      const out = JSON.parse(run.stdout.toString());
      assert.ok(Array.isArray(out.output?.voices) && out.output.voices.length === 2, 'output.voices');
    }
  });

  await step('4. a chord alternative', async () => {
    await waitFor(driver, `${q('chord-readout-text')}.textContent !== '–'`, 'a chord at the playhead');
    const before = await driver.js(`[...document.querySelectorAll('.prv-note[data-track-id^="harmony-"]')].map((n) => n.style.top).join()`);
    await click(driver, 'chord-segment');
    await waitFor(driver, `document.querySelector('[role="listbox"][aria-label="Chord alternatives"]')`, 'the alternatives menu');
    await waitFor(driver, `!!${q('chord-alternative-0')}`, 'an alternative row');
    // "Show as" Roman numerals relabels the readout, and back to chord names.
    const named = await driver.js(`${q('chord-readout-text')}.textContent`);
    await click(driver, 'chord-show-as-numerals');
    await waitFor(driver, `/^[b#♭♯]?[iIvV]/.test(${q('chord-readout-text')}.textContent)`, 'the readout in Roman numerals');
    await waitFor(driver, `!!${q('chord-alternative-0')}`, 'the menu still open');
    await click(driver, 'chord-show-as-names');
    await waitFor(driver, `${q('chord-readout-text')}.textContent === ${JSON.stringify(named)}`, 'chord names again');
    await click(driver, 'chord-alternative-0');
    await waitFor(driver, `[...document.querySelectorAll('.prv-note[data-track-id^="harmony-"]')].map((n) => n.style.top).join() !== ${JSON.stringify(before)}`, 'the harmony notes to change');
    assert.equal(await undoLabel(driver), 'Undo Chord Change (Ctrl+Z)');
    await click(driver, 'chord-segment');
    await waitFor(driver, `!!${q('chord-original')}`, 'the Original row');
    await click(driver, 'chord-original');
    await waitFor(driver, `[...document.querySelectorAll('.prv-note[data-track-id^="harmony-"]')].map((n) => n.style.top).join() === ${JSON.stringify(before)}`, 'the original notes back');
  });

  await step('5. draw, drag, resize, paint, Scale Lock, velocity; undo and redo lists', async () => {
    await driver.js(HELPERS);
    await driver.js(`(${q('track-btn-melody')}.click(), true)`);
    await deselect(driver);
    await driver.js(`(__wk.clickGrid(26, 70), true)`);
    await waitFor(driver, `document.querySelectorAll('.prv-note[data-track-id="melody"]').length === 32`, 'the drawn note');
    assert.equal(await undoLabel(driver), 'Undo Add Note (Ctrl+Z)');
    const drawn = `__wk.notes('melody').at(-1)`;
    const t0 = await driver.js(`${drawn}.style.top`);
    await driver.js(`(__wk.dragNote(${drawn}, 0, -2 * __wk.geo().row), true)`);
    await waitFor(driver, `${drawn}.style.top !== ${JSON.stringify(t0)}`, 'the note to move');
    assert.equal(await undoLabel(driver), 'Undo Move Note (Ctrl+Z)');
    const w0 = await driver.js(`${drawn}.style.width`);
    await driver.js(`(__wk.dragNote(${drawn}, 2 * __wk.geo().beat, 0, 'right'), true)`);
    await waitFor(driver, `${drawn}.style.width !== ${JSON.stringify(w0)}`, 'the note to grow');
    assert.equal(await undoLabel(driver), 'Undo Resize Note (Ctrl+Z)');
    await click(driver, 'paint-mode-toggle');
    await driver.js(`(__wk.clickGrid(30, 66), true)`);
    await waitFor(driver, `__wk.notes('melody').length === 33`, 'the painted note');
    await click(driver, 'paint-mode-toggle');
    await click(driver, 'scale-lock-toggle');
    await waitFor(driver, `${q('scale-lock-toggle')}.getAttribute('aria-pressed') === 'true'`, 'Scale Lock on');
    await deselect(driver);
    await driver.js(`(__wk.clickGrid(32, 72), true)`);
    await waitFor(driver, `!!${q('scale-lock-badge')}`, 'the Scale Lock badge');
    assert.equal(await count(driver, 'melody'), 33, 'C is outside F sharp minor');
    await click(driver, 'scale-lock-toggle');
    await click(driver, 'velocity-lane-toggle');
    await waitFor(driver, `!!${q('velocity-lane')} && !!${q('velocity-ceiling')}`, 'the velocity lane');
    const stem = `document.querySelector('[data-velocity-key="melody#0"]')`;
    const top0 = await driver.js(`${stem}.style.top`);
    await driver.js(`(() => { const s = ${stem}.getBoundingClientRect(); const v = ${q('velocity-lane-view')};
      __wk.fire(v, 'pointerdown', s.left + 1, s.top + 1); __wk.fire(v, 'pointermove', s.left + 1, s.top + 16); __wk.fire(v, 'pointerup', s.left + 1, s.top + 16); return true; })()`);
    await waitFor(driver, `${stem}.style.top !== ${JSON.stringify(top0)}`, 'the stem to move');
    await click(driver, 'velocity-lane-toggle');
    if (options.marquee) {
      // A marquee from empty grid over every note selects the notes of the active tracks.
      await driver.js(`(() => { const g = __wk.grid(); __wk.gesture(g, __wk.at(40, 104), __wk.at(0, 30)); return true; })()`);
      await waitFor(driver, `document.querySelectorAll('.prv-note[data-track-id="melody"][data-selected="true"]').length === __wk.notes('melody').length`, 'the marquee selection');
      await deselect(driver);
    }
    await click(driver, 'header-undo-list-button');
    await waitFor(driver, `!!${q('history-list-undo-0')}`, 'the undo list');
    assert.deepEqual(await driver.js(`[...document.querySelectorAll('[data-testid^="history-list-undo-"]')].slice(0, 3).map((b) => b.textContent)`),
      ['Undo Scale Lock', 'Undo Scale Lock', 'Undo Add Note']);
    await click(driver, 'history-list-undo-0');
    await waitFor(driver, `${q('scale-lock-toggle')}.getAttribute('aria-pressed') === 'true'`, 'Scale Lock back on');
    await click(driver, 'header-undo-list-button');
    await waitFor(driver, `!!${q('history-list-undo-1')}`, 'the undo list again');
    await click(driver, 'history-list-undo-1');
    await waitFor(driver, `__wk.notes('melody').length === 32`, 'the painted note undone');
    await click(driver, 'header-redo-list-button');
    await waitFor(driver, `!!${q('history-list-redo-2')}`, 'the redo list');
    await click(driver, 'history-list-redo-2');
    await waitFor(driver, `__wk.notes('melody').length === 33 && ${q('scale-lock-toggle')}.getAttribute('aria-pressed') === 'false'`, 'all three redone');
    assert.equal(await driver.js(`${q('header-redo-button')}.disabled`), true);
  });

  await step('the roll: hover ghost and name, grips, drag tag, Ctrl-click, piano keys, velocity readout', async () => {
    const store = `__tessiroStores.project.getState()`;
    await deselect(driver);
    await driver.js(`(() => { const p = __wk.at(20.1, 64); __wk.fire(__wk.grid(), 'pointermove', p.x, p.y, { buttons: 0 }); return true; })()`);
    await waitFor(driver, `!!${q('note-ghost')}`, 'the hover ghost');
    // A note too narrow for its full name shows the name above it, and its grips.
    const narrow = `__wk.notes('melody').find((n) => n.getBoundingClientRect().width < 38)`;
    assert.equal(await driver.js(`!!${narrow}`), true, 'the melody has a note narrower than its full name');
    await driver.js(`(() => { const n = ${narrow}; const r = n.getBoundingClientRect(); __wk.fire(n, 'pointermove', r.left + 3, r.top + 3, { buttons: 0 }); return true; })()`);
    await waitFor(driver, `!!${q('note-hover-name')} && !${q('note-ghost')} && !!document.querySelector('.prv-note--hover .prv-grip--right')`, 'the hover name and the grips');
    // The drag tag follows a move while the button is held.
    const moved = `document.querySelector('.prv-note[data-track-id="melody"][data-note-index="0"]')`;
    const top0 = await driver.js(`${moved}.style.top`);
    await driver.js(`(() => { const n = ${moved}; const r = n.getBoundingClientRect(); const x = r.left + r.width / 2, y = r.top + r.height / 2;
      __wk.fire(n, 'pointerdown', x, y); __wk.fire(n, 'pointermove', x + 1, y - 2 * __wk.geo().row); return true; })()`);
    await waitFor(driver, `!!${q('note-drag-tag')}`, 'the drag tag');
    const tag = await driver.js(`${q('note-drag-tag')}.textContent`);
    assert.match(tag, /^[A-G][#b♯♭]?\d · \d+\.\d\.\d$/, `the drag tag reads pitch · position: ${tag}`);
    await driver.js(`(() => { const r = ${moved}.getBoundingClientRect(); __wk.fire(__wk.grid(), 'pointerup', r.left + 2, r.top + 2); return true; })()`);
    await waitFor(driver, `!${q('note-drag-tag')} && ${moved}.style.top !== ${JSON.stringify(top0)}`, 'the tag gone after the move');
    await driver.press('Control+z');
    await waitFor(driver, `${moved}.style.top === ${JSON.stringify(top0)}`, 'the move undone');
    // Ctrl-click on a note of another track makes that track the selected one.
    await driver.js(`(() => { const n = ${store}.project.tracks.find((t) => t.id === 'harmony-1').notes[0]; const p = __wk.at(n.start + 0.05, n.pitch);
      __wk.fire(__wk.grid(), 'pointerdown', p.x, p.y, { ctrlKey: true }); __wk.fire(__wk.grid(), 'pointerup', p.x, p.y, { ctrlKey: true }); return true; })()`);
    await waitFor(driver, `${store}.selectedTrackId === 'harmony-1'`, 'harmony 1 selected by Ctrl-click');
    await driver.js(`(${q('track-btn-melody')}.click(), true)`);
    await waitFor(driver, `${store}.selectedTrackId === 'melody'`, 'the melody selected again');
    // Sliding over the piano keys with the button held plays each key in turn.
    const key = (p) => `document.querySelector('.prv-key[data-pitch="${p}"]')`;
    await driver.js(`(() => { const a = ${key(66)}; const r = a.getBoundingClientRect(); __wk.fire(a, 'pointerdown', r.left + 30, r.top + 2); return true; })()`);
    await waitFor(driver, `${key(66)}.classList.contains('prv-key--held')`, 'the pressed key held');
    await driver.js(`(() => { const b = ${key(67)}; const r = b.getBoundingClientRect(); __wk.fire(${key(66)}, 'pointerout', r.left + 30, r.top + 2, { relatedTarget: b }); __wk.fire(b, 'pointerover', r.left + 30, r.top + 2, { relatedTarget: ${key(66)} }); return true; })()`);
    await waitFor(driver, `${key(67)}.classList.contains('prv-key--held') && !${key(66)}.classList.contains('prv-key--held')`, 'the next key held instead');
    await driver.js(`(() => { const b = ${key(67)}; const r = b.getBoundingClientRect(); __wk.fire(b, 'pointerup', r.left + 30, r.top + 2); return true; })()`);
    await waitFor(driver, `!document.querySelector('.prv-key--held')`, 'the key released');
    await deselect(driver);
    // The roll's own scrollbars: dragging the vertical thumb scrolls the view.
    await waitFor(driver, `!!${q('timeline-horizontal-scrollbar-visual')} && !!${q('timeline-vertical-scrollbar-visual')} && !!${q('pianoroll-scrollbar-room')}`, 'the scrollbars');
    const scrollTop0 = await driver.js(`${q('pianoroll-scroll-container')}.scrollTop`);
    await driver.js(`(() => { const t = ${q('timeline-vertical-scrollbar-visual')}.querySelector('.prv-scrollbar__thumb'); const r = t.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2; __wk.fire(t, 'pointerdown', x, y); __wk.fire(t, 'pointermove', x, y + 30); __wk.fire(t, 'pointerup', x, y + 30); return true; })()`);
    await waitFor(driver, `${q('pianoroll-scroll-container')}.scrollTop > ${scrollTop0}`, 'the view scrolled by the thumb');
    await driver.js(`(${q('pianoroll-scroll-container')}.scrollTop = ${scrollTop0}, true)`);
    // A sideways wheel turn moves the timeline by code; the area itself never scrolls sideways, the ruler follows.
    await driver.js(`(${q('grid')}.dispatchEvent(new WheelEvent('wheel', { deltaX: 120, deltaY: 4, bubbles: true, cancelable: true })), true)`);
    await waitFor(driver, `document.querySelector('.prv-timeline').scrollLeft === 120 && ${q('pianoroll-scroll-container')}.scrollLeft === 0
      && document.querySelector('.prv-ruler__content').style.transform === 'translateX(-120px)'`, 'the timeline moved sideways, the ruler following');
    await driver.js(`(document.querySelector('.prv-timeline').scrollLeft = 0, true)`);
    // The velocity lane shows the value of the stem being dragged.
    await click(driver, 'velocity-lane-toggle');
    await waitFor(driver, `!!document.querySelector('[data-velocity-key="melody#1"]')`, 'the velocity lane');
    const stem = `document.querySelector('[data-velocity-key="melody#1"]')`;
    await driver.js(`(() => { const s = ${stem}.getBoundingClientRect(); __wk.fire(${q('velocity-lane-view')}, 'pointerdown', s.left + 1, s.top + 1); return true; })()`);
    await waitFor(driver, `/^\\d{1,3}$/.test(${q('velocity-readout')}?.textContent ?? '')`, 'the velocity readout');
    await driver.js(`(() => { const s = ${stem}.getBoundingClientRect(); __wk.fire(${q('velocity-lane-view')}, 'pointerup', s.left + 1, s.top + 1); return true; })()`);
    await waitFor(driver, `!${q('velocity-readout')}`, 'the readout gone');
    await click(driver, 'velocity-lane-toggle');
  });

  await step('6. mute, solo, hide, rename and an instrument', async () => {
    await click(driver, 'track-mute-harmony-1');
    await waitFor(driver, `${q('track-mute-harmony-1')}.getAttribute('aria-pressed') === 'true'`, 'harmony 1 muted');
    await click(driver, 'track-solo-harmony-1');
    await waitFor(driver, `${q('track-solo-harmony-1')}.getAttribute('aria-pressed') === 'true' && ${q('track-mute-harmony-1')}.getAttribute('aria-pressed') === 'false'`, 'solo unmutes');
    await click(driver, 'track-solo-harmony-1');
    await waitFor(driver, `${q('track-mute-harmony-1')}.getAttribute('aria-pressed') === 'true'`, 'unsolo mutes again');
    await click(driver, 'track-mute-harmony-1');
    await click(driver, 'track-visible-harmony-2');
    await waitFor(driver, `__wk.notes('harmony-2').length === 0`, 'harmony 2 hidden');
    await click(driver, 'track-visible-harmony-2');
    await waitFor(driver, `__wk.notes('harmony-2').length > 0`, 'harmony 2 shown');
    await driver.js(`(__wk.contextMenu(${q('track-btn-harmony-2')}), true)`);
    await waitFor(driver, `!!${q('track-rename')}`, 'the chip menu');
    await click(driver, 'track-rename');
    await waitFor(driver, `!!${q('track-rename-harmony-2')}`, 'the rename field');
    await driver.js(`(() => { const f = ${q('track-rename-harmony-2')}; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(f, 'Pad'); f.dispatchEvent(new Event('input', { bubbles: true })); f.blur(); return true; })()`);
    await waitFor(driver, `${q('track-name-harmony-2')}?.textContent === 'Pad'`, 'the new name');
    await click(driver, 'instrument-button');
    await waitFor(driver, `!!${q('instrument-category-strings')}`, 'the instrument categories');
    // Resting on a category opens its instruments.
    await driver.hover('instrument-category-keyboard');
    await waitFor(driver, `!!${q('instrument-piano')} && !!${q('instrument-piano')}.querySelector('svg')`, 'the keyboard instruments with their icons');
    await click(driver, 'instrument-category-strings');
    await waitFor(driver, `!!${q('instrument-violin')}`, 'the strings');
    await click(driver, 'instrument-violin');
    await waitFor(driver, `${q('instrument-button')}.textContent.includes('Violin')`, 'violin on the melody');
  });

  if (options.playback) {
    await step('7. play, stop, the arrangement, tap tempo, meter and volume', async () => {
      await driver.js(`(window.__walk.calls.length = 0, document.activeElement?.blur?.(), true)`);
      await driver.press(' ');
      await waitFor(driver, `${q('transport-play')}.hasAttribute('data-playing')`, 'data-playing');
      const x0 = await driver.js(`${q('playhead')}.style.transform`);
      await waitFor(driver, `${q('playhead')}.style.transform !== ${JSON.stringify(x0)}`, 'the playhead to move');
      const frames = await driver.js(`new Promise((done) => { const t = []; let last = performance.now();
        const tick = (now) => { t.push(now - last); last = now; if (t.length < 90) requestAnimationFrame(tick); else done(t); }; requestAnimationFrame(tick); })`);
      figures.playFrames = frames;
      await click(driver, 'transport-stop');
      await waitFor(driver, `!${q('transport-play')}.hasAttribute('data-playing') && /^1\\.1(\\.1)?$/.test(${q('position-text')}.textContent)`, 'stopped at 0');
      const nowPlaying = await driver.js(`window.__walk.calls.find((c) => c.name === 'media_set_now_playing')?.args`);
      assert.equal(nowPlaying?.artist, 'Tessiro');
      assert.ok(nowPlaying.durationSecs > 0, 'the song length announced');
      assert.equal(await driver.js(`window.__walk.calls.filter((c) => c.name === 'media_set_playback').at(-1)?.args.state`), 'stopped');
      await driver.js(`(document.activeElement?.blur?.(), true)`);
      await driver.press(']');
      await waitFor(driver, `/^2\\.1(\\.1)?$/.test(${q('position-text')}.textContent)`, '"]" one bar on');
      await driver.press('Enter');
      await waitFor(driver, `${q('transport-play')}.hasAttribute('data-playing')`, 'Enter plays from the start');
      await click(driver, 'transport-stop');
      await waitFor(driver, `!${q('transport-play')}.hasAttribute('data-playing')`, 'stopped again');
      const payload = await driver.js(`window.__walk.calls.find((c) => c.name === 'audio_play_arrangement').args.payload`);
      const channels = [...new Set(payload.notes.filter((n) => !n.click).map((n) => n.channel))].sort((a, b) => a - b);
      assert.deepEqual(channels, [0, 2, 3]);
      assert.deepEqual(payload.control_changes.filter((c) => c.controller === 10).map((c) => [c.channel, c.value]), [[0, 64], [2, 44], [3, 84]]);
      assert.ok(payload.notes.some((n) => n.click === true && n.channel === 9), 'click notes');
      assert.equal(payload.click_muted, true);
      assert.deepEqual(payload.program_changes.find((p) => p.channel === 0), { channel: 0, program: 40 }, 'the violin on the melody');
      // Three taps 500 ms apart on the page's clock: the clock the taps read is
      // held at each tap's time, so neither the driver's latency nor a loaded
      // machine's late timers move them (the first comes well after any earlier tap).
      const clockBack = await driver.js(`(() => {
        const b = ${q('tap-tempo')};
        const clock = performance.now;
        const first = clock.call(performance) + 5000;
        try {
          for (const at of [first, first + 500, first + 1000]) {
            performance.now = () => at;
            b.click();
          }
        } finally {
          delete performance.now;
        }
        return performance.now === clock;
      })()`);
      assert.equal(clockBack, true, "the page's own clock after the taps");
      await waitFor(driver, `${q('tempo-value')}.textContent.startsWith('120')`, 'tempo 120 from the taps');
      await click(driver, 'meter-button');
      await waitFor(driver, `!!${q('meter-3-4')}`, 'the meter list');
      await click(driver, 'meter-3-4');
      await waitFor(driver, `${q('meter-button')}.textContent.endsWith('3/4')`, 'meter 3/4');
      await driver.js(`(__wk.setRange(${q('master-volume')}, 50), true)`);
      await waitFor(driver, `window.__walk.calls.some((c) => c.name === 'audio_set_master_volume' && c.args.volume === 0.25)`, 'the volume sent');
    });
  }

  await step('8. Make Melody: replace, then swap', async () => {
    const h1 = await driver.js(`__wk.notes('harmony-1').length`);
    // The removed chips fade out where they stood: copies that carry no test ids and go away.
    await driver.js(`(() => { window.__leftChips = []; const layer = document.querySelector('.track-chips__leaving');
      new MutationObserver((ms) => ms.forEach((m) => m.addedNodes.forEach((n) => window.__leftChips.push({ leaving: n.classList.contains('track-chip--leaving'), ids: n.querySelectorAll('[data-testid]').length + (n.dataset.testid ? 1 : 0) })))).observe(layer, { childList: true });
      return true; })()`);
    await makeMelodyOf(driver, 'harmony-1', 'make-melody-replace');
    await waitFor(driver, `!${q('track-btn-harmony-1')} && __wk.notes('melody').length === ${h1}`, 'only the melody, with the notes of the part');
    await waitFor(driver, `__leftChips.length > 0 && __leftChips.every((c) => c.leaving && c.ids === 0) && document.querySelector('.track-chips__leaving').childElementCount === 0`, 'the removed chips faded out');
    await waitFor(driver, `!!${q('make-melody-notice')}`, 'the notice');
    await driver.press('Control+z');
    await waitFor(driver, `!!${q('track-btn-harmony-1')}`, 'the harmony back after undo');
    const melodyCount = await driver.js(`__wk.notes('melody').length`);
    await makeMelodyOf(driver, 'harmony-1', 'make-melody-swap');
    await waitFor(driver, `__wk.notes('melody').length === ${h1} && __wk.notes('harmony-1').length === ${melodyCount}`, 'the notes swapped');
    assert.equal(await undoLabel(driver), 'Undo Swap with Melody (Ctrl+Z)');
  });

  await step('the key: the circle picker, Move the song and Reset', async () => {
    const pitchSum = `__tessiroStores.project.getState().project.tracks.find((t) => t.type === 'melody').notes.reduce((a, n) => a + n.pitch, 0)`;
    await click(driver, 'change-key');
    await waitFor(driver, `!!${q('key-wheel-major-D')}`, 'the circle picker');
    await click(driver, 'key-wheel-major-D');
    await waitFor(driver, `${q('key-label')}.textContent === 'D Major' && ${q('key-status')}.textContent === 'Manual' && !${q('key-picker')}`, 'a manual D major');
    const before = await driver.js(pitchSum);
    const notes = await driver.js(`__tessiroStores.project.getState().project.tracks.find((t) => t.type === 'melody').notes.length`);
    await click(driver, 'move-song');
    await waitFor(driver, `!!${q('key-wheel-major-E')} && ${q('key-wheel-minor-A')}.disabled`, 'the Move the song picker');
    await click(driver, 'key-wheel-major-E');
    await waitFor(driver, `${q('move-song-up')}?.getAttribute('aria-checked') === 'true'`, 'the nearer way preselected');
    assert.equal(await driver.js(`${q('move-song-up')}.textContent`), 'A little higher (2 semitones)');
    assert.equal(await driver.js(`${q('move-song-confirm')}.textContent`), 'Move to E major');
    await click(driver, 'move-song-confirm');
    await waitFor(driver, `${q('key-label')}.textContent === 'E Major' && ${pitchSum} === ${before + 2 * notes}`, 'the song two semitones higher');
    await click(driver, 'change-key');
    await waitFor(driver, `!!${q('key-picker-reset')}`, 'Reset for a manual key');
    await click(driver, 'key-picker-reset');
    await waitFor(driver, `${q('key-status')}.textContent !== 'Manual' && !${q('key-picker')}`, 'the key detected again');
  });

  await step('9. a chord changed, the harmony cleared or the song moved, both undone: "Original" changes no note', async () => {
    await runOriginalAfterUndo(driver, options);
  });

  return figures;
}

export function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

export function p95(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))];
}
