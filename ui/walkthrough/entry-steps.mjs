// Note input from outside the score's own keys, on the fake bridge: the
// keyboard under the score (K), a click on the staff, a chord from the fake
// MIDI channel, and a press in the keyboard window that writes in the main
// window. Leaves the song, the view and the keyboard as it found them.
import assert from 'node:assert/strict';
import { click, viewAsked, waitFor, waitView } from './harmony-steps.mjs';
import { clickPaper } from './score-paper.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const stores = 'window.__tessiroStores';
const melodyNotes = `${stores}.project.getState().project.tracks.find((t) => t.type === 'melody').notes`;
const written = `${melodyNotes}.map((n) => [n.pitch, n.start, n.duration])`;
const announced = `${q('score-announcer')}?.textContent`;

/** A left-button press on a key of the bar in the given page. */
const pressKey = (pitch, shift = false) => `(() => { const k = document.querySelector('[data-testid="keyboard-bar"] [data-pitch="${pitch}"]'); const r = k.getBoundingClientRect();
  k.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, buttons: 1, shiftKey: ${shift}, clientX: r.left + 3, clientY: r.bottom - 5 })); return true; })()`;

export async function runEntryInputSteps(driver, log = console.log) {
  const t0 = Date.now();
  const found = await driver.js(`JSON.stringify(${stores}.project.getState().project)`);
  const wasScore = await driver.js(`${viewAsked} === 'score'`);
  await driver.js(`${stores}.project.getState().setProject({ ...JSON.parse(${JSON.stringify(found)}), key: 'G', scale: 'major', timeSignature: [4, 4], pickupBeats: 0,
    tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: [{ pitch: 62, start: 0, duration: 1, velocity: 0.8 }], muted: false, solo: false, visible: true, instrument: 'piano' }] })`);
  if (!wasScore) await driver.press('Control+2');
  await waitView(driver, 'score', 'the score');
  await waitFor(driver, `!!${q('score-svg')} && !${q('score-loading')}`, 'the score', 20000);
  await clickPaper(driver);
  await driver.press('n');
  await driver.press('k');
  await waitFor(driver, `!!${q('score-keyboard')} && ${q('keyboard-status')}?.textContent === 'Writes at the caret. Shift-click adds to the chord'`, 'K shows the keyboard in note input');

  // The bar's keys write at the caret; with Shift the pitch joins the chord.
  await driver.js(pressKey(67));
  await driver.js(pressKey(71, true));
  await waitFor(driver, `JSON.stringify(${written}) === '[[62,0,1],[67,1,1],[71,1,1]]'`, 'a key and a Shift-key on the bar');
  assert.equal(await driver.js(announced), 'Added B4 to the chord at bar 1 beat 2');
  log('  ok  the keyboard under the score: K shows it, a key writes at the caret, Shift adds to the chord');

  // A click on the staff: the treble's top line at the caret is F5, sharpened in G major.
  await waitFor(driver, `!!${q('score-caret')} && ${q('score-caret')}.dataset.beat === '2'`, 'the caret after the chord');
  // The caret glides to its place, and the chord's drawing may still land: the
  // spot is read once the caret's box stands where its style puts it.
  await waitFor(driver, `(() => { const c = ${q('score-caret')}; const st = document.querySelector('.score-stage');
    return !!c && !!st && Math.abs(c.getBoundingClientRect().left - st.getBoundingClientRect().left - c.offsetLeft) < 0.5
      && Math.abs(c.offsetLeft - parseFloat(c.style.left)) < 0.5; })()`, 'the caret at rest');
  const placed = `(() => { const c = ${q('score-caret')}.getBoundingClientRect(); const svg = document.querySelector('.score-drawing svg').getBoundingClientRect();
    return [c.left, c.top, svg.left, svg.width].map(Math.round).join(' '); })()`;
  for (let last = null, i = 0; i < 40; i += 1) {
    const now = await driver.js(placed);
    if (now === last) break;
    last = now;
    await new Promise((done) => setTimeout(done, 250));
  }
  const spot = await driver.js(`(() => { const c = ${q('score-caret')}.getBoundingClientRect(); const zoom = ${stores}.settings.getState().scoreZoom;
    return { x: c.left + 1, y: c.top + 14 * zoom }; })()`);
  await driver.js(`(() => { const el = document.elementFromPoint(${spot.x}, ${spot.y});
    el.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: ${spot.x}, clientY: ${spot.y} })); return true; })()`);
  await waitFor(driver, `!!${q('score-entry-preview')}`, 'the preview head over the staff');
  await driver.js(`document.elementFromPoint(${spot.x}, ${spot.y}).dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: ${spot.x}, clientY: ${spot.y} }))`);
  await waitFor(driver, `JSON.stringify(${written}.at(-1)) === '[78,2,1]'`, 'the click writes F sharp 5 at the caret');
  assert.equal(await driver.js(announced), 'Placed F#5 at bar 1 beat 3');
  log('  ok  a click on the staff writes its pitch in the key at the caret, with a preview head');

  // Notes played together on the MIDI keyboard: one chord at the caret.
  // The fake device is chosen as the recording steps do, unless it is still connected.
  if (!(await driver.js('!!window.__walk.midi'))) {
    await click(driver, 'record-options-caret');
    await waitFor(driver, `${q('record-midi-input-select')}?.options.length === 2`, 'the MIDI input list');
    await driver.js(`(() => { const s = ${q('record-midi-input-select')}; s.value = 'fake-1'; s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()`);
    await waitFor(driver, '!!window.__walk.midi', 'the connection to the device');
    await driver.press('Escape');
    await clickPaper(driver);
  }
  await driver.js(`(() => { const t = performance.now() * 1000; const m = window.__walk.midi;
    if (!m) return false;
    for (const [note, after] of [[64, 0], [60, 12]]) m.onmessage({ kind: 'noteOn', note, velocity: 100, deviceId: 'fake-1', tsUs: t + after * 1000 });
    return true; })()`).then((sent) => assert.ok(sent, 'the fake MIDI channel is open'));
  await waitFor(driver, `JSON.stringify(${written}.slice(-2)) === '[[60,3,1],[64,3,1]]'`, 'the MIDI chord at the caret');
  assert.equal(await driver.js(announced), 'Wrote C4, E4 at bar 1 beat 4');
  log('  ok  two MIDI notes played together become one chord at the caret');

  // Floating: the keyboard window's press writes in the main window's score.
  assert.equal(await driver.js(`!!${q('keyboard-float')}`), true, 'the bar offers its own window');
  await driver.click('keyboard-float');
  await waitFor(driver, `window.__walk.calls.some((c) => c.name === 'score_keyboard_window' && c.args.open === true) && !${q('score-keyboard')}`, 'the keyboard leaves the score for its window');
  const keys = await driver.openWindow('keyboard', '/index.html?surface=keyboard');
  await waitFor(keys, `${q('keyboard-status')}?.textContent === 'Writes at the caret. Shift-click adds to the chord'`, 'the score\'s state in the keyboard window', 15000);
  assert.equal(await keys.js(`document.querySelector('[data-pitch="66"]').getAttribute('aria-label')`), 'F sharp 4', 'the keys are named in the song\'s key');
  await keys.js(pressKey(69));
  await waitFor(driver, `JSON.stringify(${written}.at(-1)) === '[69,4,1]'`, 'the press in the keyboard window enters a note in the main window');
  await keys.js(`${q('keyboard-note-input')}.click()`);
  await waitFor(driver, `!${q('score-entry-chip')}`, 'the window\'s note-input switch turns note input off');
  await waitFor(keys, `${q('keyboard-status')}?.textContent === 'Plays the note. Press N to write notes'`, 'the window hears that note input is off');
  await keys.close();
  await driver.js(`(window.__walk.fire('tsr:score-keyboard-closed', null), true)`);
  await waitFor(driver, `!!${q('score-keyboard')}`, 'closing the window puts the keyboard back under the score');
  log('  ok  keyboard window: a press there enters a note in the score; its note-input switch works; closing it docks the keyboard');

  // Each write was one step: five undos give back the song's one note.
  await clickPaper(driver);
  for (let i = 0; i < 5; i++) await driver.press('Control+z');
  await waitFor(driver, `JSON.stringify(${written}) === '[[62,0,1]]'`, 'five undos take the five writes back');
  await driver.press('k');
  await waitFor(driver, `!${q('score-keyboard')}`, 'K hides the keyboard');
  await driver.js(`${stores}.project.getState().setProject(JSON.parse(${JSON.stringify(found)}))`);
  if (!wasScore) {
    await driver.press('Control+1');
    await waitView(driver, 'grid', 'back to the grid');
  }
  log(`  ok  note input from the keyboard, the staff and MIDI, each undoable (${Date.now() - t0} ms)`);
}
