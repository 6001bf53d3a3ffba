// Editing the sheet music with the pointer and the tools: moves in time,
// dragging a note, the selection band, the loop, the tool row giving way,
// wheel zoom with its chip, the gathered marks in the note menu and the faint
// repeated chord names. Leaves the song, the view, the zoom and the loop as it
// found them.
import assert from 'node:assert/strict';
import { waitFor, waitView } from './harmony-steps.mjs';

const stores = 'window.__tessiroStores';
const notes = `${stores}.project.getState().project.tracks[0].notes`;
const heads = `document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]')`;
const said = `document.querySelector('[data-testid="score-announcer"]').textContent`;
/** The drawing on the paper answers the song as it is now: nothing replaces its heads until the song changes. */
const drawnNow = `document.querySelector('[data-testid="score-paper"]')?.dataset.drawing === 'current'`;
const playing = `!!document.querySelector('[data-testid="transport-play"]')?.hasAttribute('data-playing')`;

/** Waits for the drawing of the song as it is now; a drawing that never comes says what the page had asked and drawn. */
async function waitDrawn(driver, what) {
  try {
    await waitFor(driver, drawnNow, what, 20000);
  } catch (error) {
    const seen = await driver.js(`JSON.stringify({ now: Math.round(performance.now()), engraveCalls: window.__walk.calls.filter((c) => c.name === 'notation_dispatch').slice(-4).map((c) => Math.round(c.at)), score: window.__tessiroScore,
      hearing: !!document.querySelector('[data-testid="score-hearing-shield"]'), simpler: !!document.querySelector('[data-testid="score-simpler-notice"]') })`);
    throw new Error(`${error.message} (${seen})`);
  }
}

/** Four quarter notes in C over a C chord held for two bars, so the second bar's chord repeats. */
const song = {
  tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major',
  tracks: [
    { id: 'melody', type: 'melody', name: 'Melody', muted: false, solo: false, visible: true, instrument: 'piano',
      notes: [60, 62, 64, 65, 67, 65, 64, 62].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })) },
    { id: 'h1', type: 'harmony', name: 'Harmony 1', muted: false, solo: false, visible: true, instrument: 'piano',
      notes: [0, 4].map((start) => ({ pitch: 52, start, duration: 4, velocity: 0.8 })),
      chordTimeline: [0, 4].map((s) => ({ startBeat: s, endBeat: s + 4, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7] })) },
  ],
};

/** A head's centre in client coordinates, as an expression in the page. */
const centre = (ref) => `(() => {
  const r = document.querySelector('[data-ts-ref="${ref}"] [data-ts-hit]').getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
})()`;

/**
 * A pointer gesture on the paper in a few moves: from a point offset from one
 * head's centre to a point offset from another's, measured as it starts.
 */
const gesture = (fromRef, fromOffset, toRef, toOffset) => `(() => {
  const paper = document.querySelector('[data-testid="score-paper"]');
  const a = ${centre(fromRef)};
  const b = ${centre(toRef)};
  const at = { x: a.x + ${fromOffset.x}, y: a.y + ${fromOffset.y} };
  const target = document.elementFromPoint(at.x, at.y) ?? paper;
  const ev = (type, p, on) => on.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 7, button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: p.x, clientY: p.y }));
  ev('pointerdown', at, target);
  const to = { x: b.x + ${toOffset.x}, y: b.y + ${toOffset.y} };
  for (const f of [0.25, 0.5, 1]) ev('pointermove', { x: at.x + (to.x - at.x) * f, y: at.y + (to.y - at.y) * f }, paper);
  const hidden = !!paper.querySelector('.ts-dragging');
  ev('pointerup', to, paper);
  target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: to.x, clientY: to.y }));
  return hidden;
})()`;
export async function runEditSteps(driver, log) {
  const before = await driver.js(`JSON.stringify({ project: ${stores}.project.getState().project, zoom: ${stores}.settings.getState().scoreZoom,
    loop: ${stores}.settings.getState().loopPlayback, names: ${stores}.settings.getState().scoreChordNames })`);
  await driver.js(`(() => {
    ${stores}.settings.getState().setSetting('scoreChordNames', true);
    ${stores}.project.getState().setProject(${JSON.stringify(song)});
  })()`);
  // The header's switch opens the score here; the score steps check the view keys themselves.
  await waitView(driver, 'grid', 'the grid the switch leaves');
  await driver.click('view-switch');
  // (Showing the score gives it the keyboard's focus, and the edits below keep it there.)
  await waitView(driver, 'score', 'the score');
  // The song's own heads, not the last score's: its second melody note is there too.
  await waitFor(driver, `${drawnNow} && ${heads}.length === 10 && document.querySelector('[data-testid="score-svg"] [data-ts-ref="melody 1"]') !== null`, 'the score to edit', 20000);

  // Moves in time, with what they say, each undone.
  await driver.js(`document.querySelector('[data-ts-ref="melody 1"]').dispatchEvent(new MouseEvent('click', { bubbles: true }))`);
  await driver.press('ArrowRight');
  await waitFor(driver, `${notes}[1].start === 1.125`, 'Right moves the note by the grid');
  assert.equal(await driver.js(said), 'Moved to bar 1 beat 2.125');
  await driver.press('Control+z');
  await waitFor(driver, `${notes}[1].start === 1`, 'its undo');
  await driver.press('Shift+ArrowLeft');
  await waitFor(driver, `${notes}[1].start === 0`, 'Shift+Left moves it a beat earlier');
  await driver.press('Control+z');
  await waitFor(driver, `${notes}[1].start === 1`, 'its undo');
  log('  ok  Left and Right move the selection in time ("Moved to bar 1 beat 2.125"), undone');

  // Dragging a head up 10 px: two steps of the key, its stem hidden while it moves.
  // The undone moves are drawn again by the engine: the gesture measures that drawing.
  await waitDrawn(driver, 'the drawing of the undone moves');
  const hidden = await driver.js(gesture('melody 2', { x: 0, y: 0 }, 'melody 2', { x: 0, y: -10 }));
  await waitFor(driver, `${notes}[2].pitch === 67`, 'the dragged note two steps higher');
  assert.equal(hidden, true, 'the dragged note hides its stem while it moves');
  assert.equal(await driver.js(said), 'Changed to G4');
  await driver.press('Control+z');
  await waitFor(driver, `${notes}[2].pitch === 64`, 'the drag undone');
  log('  ok  a note dragged up 10 px moves two steps (E4 to G4), its stem hidden meanwhile, undone');

  // A band from left of and above the first note to right of the third selects the three.
  await waitDrawn(driver, 'the drawing of the undone drag');
  await driver.js(gesture('melody 0', { x: -8, y: -30 }, 'melody 2', { x: 4, y: 16 }));
  await waitFor(driver, `document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref].nv-selected').length === 3`, 'the band to select three heads');
  assert.equal(await driver.js(said), 'Selected 3 notes');
  log('  ok  a band on empty paper selects the heads inside it ("Selected 3 notes")');

  // L loops their span and L stops; the tool row's button follows.
  await driver.press('l');
  await waitFor(driver, `JSON.stringify(${stores}.project.getState().project.loopRangeBeats) === '{"start":0,"end":3}' && ${stores}.settings.getState().loopPlayback`, 'the loop over the selection');
  assert.equal(await driver.js(said), 'Looping from bar 1 beat 1 to bar 1 beat 4');
  await waitFor(driver, `document.querySelector('[data-testid="score-tool-loop"]')?.getAttribute('aria-pressed') === 'true'`, 'the loop button pressed');
  // The loop's playback starts a moment after L (its instrument warms up first).
  await waitFor(driver, playing, 'the loop playing', 20000);
  await driver.press('l');
  await waitFor(driver, `!${stores}.settings.getState().loopPlayback && !${playing}`, 'the loop and its playback stopped');
  assert.equal(await driver.js(said), 'Stopped looping');
  log('  ok  L loops the selection ("Looping from bar 1 beat 1 to bar 1 beat 4"), L stops it');

  // The note menu: marks and dynamics gathered into glyph rows; a glyph runs its command.
  await driver.js(`(() => {
    const head = document.querySelector('[data-ts-ref="melody 0"] [data-ts-hit]');
    const r = head.getBoundingClientRect();
    head.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 2, clientY: r.top + 2 }));
  })()`);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-menu-marks"]') && !!document.querySelector('[data-testid="score-menu-dynamics"]')`, 'the gathered rows');
  const rows = await driver.js(`[...document.querySelectorAll('[data-testid="score-context-menu"] [role="menuitem"]')].map((b) => b.dataset.testid)`);
  assert.ok(!rows.includes('score-menu-staccato') && rows.indexOf('score-menu-dynamics') === rows.indexOf('score-menu-marks') + 1, `one row each, together (${rows})`);
  await driver.click('score-menu-staccato');
  await waitFor(driver, `${notes}[0].articulation === 'staccato' && ${notes}[1].articulation === 'staccato'`, 'the staccato glyph on the selection');
  await driver.press('Control+z');
  await waitFor(driver, `${notes}[0].articulation === undefined`, 'its undo');
  log('  ok  the note menu gathers Marks and Dynamics as glyph rows; the staccato glyph marks the selection, undone');

  // The repeated C of bar 2 gets a faint button; every name's hit area is at least 44 px tall.
  const chords = await driver.js(`({
    ghosts: [...document.querySelectorAll('[data-testid="score-chord-ghost"]')].map((b) => [b.dataset.beat, b.textContent]),
    heights: [...document.querySelectorAll('.score-chord-name')].map((b) => Math.round(b.getBoundingClientRect().height)),
  })`);
  assert.deepEqual(chords.ghosts, [['4', 'C']], `the repeated chord as a faint button (${JSON.stringify(chords)})`);
  assert.ok(chords.heights.every((h) => h >= 44), `hit areas grown to 44 px (${chords.heights})`);
  log('  ok  the repeated chord of bar 2 has a faint button; chord hit areas are 44 px tall');

  // A chord name opens its picker beside it with the chord's column marked; the same name closes it.
  // The picker finds its room against the paper and the name as laid out when it is clicked: once
  // the fonts have loaded and the drawing answers the song, the boxes are read with the click.
  const firstName = `document.querySelector('[data-testid="score-chord-name"]')`;
  await waitFor(driver, `document.fonts.status === 'loaded' && ${drawnNow} && !!${firstName}`, 'the fonts and the drawing of the song', 20000);
  const settled = await driver.js(`(() => {
    const boxes = ['.score-paper', '[data-testid="score-chord-name"]', '[data-testid="score-svg"]'].map((sel) => {
      const r = document.querySelector(sel)?.getBoundingClientRect();
      return r ? [Math.round(r.left), Math.round(r.right), Math.round(r.top)] : null;
    });
    ${firstName}.click();
    return boxes;
  })()`);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-chord-picker"]')`, 'the chord picker');
  const picker = await driver.js(`(() => {
    const column = document.querySelector('[data-testid="score-chord-column"]').getBoundingClientRect();
    return {
      width: column.width / ${stores}.settings.getState().scoreZoom,
      side: document.querySelector('[data-testid="score-chord-picker"]').dataset.side,
      none: document.querySelector('[data-testid="score-chord-none"]')?.textContent ?? null,
      choices: document.querySelectorAll('[data-testid^="score-chord-alternative-"]').length,
      box: (() => { const r = document.querySelector('[data-testid="score-chord-picker"]').getBoundingClientRect(); return [Math.round(r.left), Math.round(r.right)]; })(),
    };
  })()`);
  // Right of the name when 420 px (and the 8 px gap) fit before the edge of the paper, or of
  // the drawing when that is wider; else left of it. The side follows from the settled layout.
  const [paperBox, nameBox, drawingBox] = settled;
  const roomRight = Math.max(paperBox[1], drawingBox?.[1] ?? 0) - nameBox[1];
  // (The boxes are read in whole pixels: at the very edge of the rule either side is the rule's.)
  const side = Math.abs(roomRight - 428) <= 1 ? picker.side : roomRight >= 428 ? 'right' : 'left';
  const beside = side === 'right' ? picker.box[0] >= nameBox[0] : picker.box[1] <= nameBox[1];
  assert.ok(Math.abs(picker.width - 26) < 0.5 && picker.side === side && beside && (picker.none === 'No alternatives for this chord' || picker.choices > 0),
    `the picker ${side} of the first chord (${roomRight} px of room to the right), its column 26 px wide (${JSON.stringify({ picker, settled })})`);
  await driver.js(`(${firstName}.click(), true)`);
  await waitFor(driver, `!document.querySelector('[data-testid="score-chord-picker"]') && !document.querySelector('[data-testid="score-chord-column"]')`, 'the picker closed by its chord');
  log(`  ok  the first chord name opens its picker beside it (${picker.side}, ${roomRight} px of room to the right) with a 26 px column (${picker.none ?? `${picker.choices} choices`}); clicking it again closes it`);

  // Ctrl with the wheel zooms (rounded to 0.05) and shows the percentage chip.
  await driver.js(`(() => {
    const paper = document.querySelector('[data-testid="score-paper"]');
    const r = paper.getBoundingClientRect();
    paper.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, ctrlKey: true, deltaY: -30, clientX: r.left + 100, clientY: r.top + 100 }));
  })()`);
  await waitFor(driver, `Math.abs(${stores}.settings.getState().scoreZoom - 1.35) < 1e-9`, 'the wheel zoom to 135 %');
  await waitFor(driver, `document.querySelector('[data-testid="score-zoom-chip"]')?.textContent === '135%'`, 'the percentage chip');
  await waitFor(driver, `!document.querySelector('[data-testid="score-zoom-chip"]')`, 'the chip gone after a moment', 4000);
  await driver.press('Control+0');
  log('  ok  Ctrl with the wheel zooms to 135 %, the chip shows it for a moment');

  // The optional groups give way as the row narrows, and come back as it widens.
  const tools = `document.querySelector('[data-testid="score-tools"]')`;
  const widths = [];
  for (const [px, hidden] of [[1000, ''], [850, 'alternatives'], [760, 'alternatives check'], [600, 'alternatives check loop'], [1000, '']]) {
    await driver.js(`(${tools}.style.width = '${px}px', ${tools}.style.flex = 'none', true)`);
    await waitFor(driver, `${tools}.getAttribute('data-hidden-groups') === '${hidden}'`, `"${hidden}" hidden at ${px} px`);
    widths.push(`${px} px: ${hidden || 'none'}`);
  }
  await driver.js(`(${tools}.style.removeProperty('width'), ${tools}.style.removeProperty('flex'), true)`);
  log(`  ok  the tool row's optional groups give way (${widths.join('; ')})`);

  await driver.press('Escape');
  await driver.click('view-switch');
  await waitView(driver, 'grid', 'the grid again');
  await driver.js(`(() => {
    const b = ${before};
    ${stores}.project.getState().setProject(b.project);
    ${stores}.project.getState().setLoopRangeBeats(b.project.loopRangeBeats);
    ${stores}.settings.getState().setSetting('scoreZoom', b.zoom);
    ${stores}.settings.getState().setSetting('loopPlayback', b.loop);
    ${stores}.settings.getState().setSetting('scoreChordNames', b.names);
  })()`);
}
