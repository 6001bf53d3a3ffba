// The piano roll's loop range, note commands, zoom and value strip, walked in
// both runs: a ruler-top drag, Loop Selection, the editing keys, split, tidy,
// Insert Bars, fit and zoom, and typing a pitch into the value strip.
import assert from 'node:assert/strict';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;
const melody = `${store}.project.tracks.find((t) => t.type === 'melody')`;

// In-page helpers: the roll's scale, pointer gestures on the ruler and notes, and typing into a field.
const HELPERS = `(() => {
  if (window.__grid) return true;
  const el = (id) => document.querySelector('[data-testid="' + id + '"]');
  const X = () => { const m = document.querySelectorAll('[data-testid="ruler-bar-number"]'); return (parseFloat(m[1].style.left) - parseFloat(m[0].style.left)) / 4; };
  const fire = (target, type, x, y, extra = {}) => target.dispatchEvent(new PointerEvent(type, {
    bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, pointerId: 1, pointerType: 'mouse', isPrimary: true,
    button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1, ...extra }));
  const rulerX = (beat) => el('ruler-content').getBoundingClientRect().left + beat * X();
  const noteEl = (pitch, start) => {
    const m = ${melody};
    const i = m.notes.findIndex((n) => n.pitch === pitch && Math.abs(n.start - start) < 1e-6);
    return document.querySelector('[data-note-key="' + m.id + '#' + i + '"]');
  };
  window.__grid = {
    X,
    rulerDrag: (from, to) => {
      const target = el('ruler-content');
      const y = target.getBoundingClientRect().top + 8;
      fire(target, 'pointerdown', rulerX(from), y);
      for (let i = 1; i <= 6; i++) fire(target, 'pointermove', rulerX(from + ((to - from) * i) / 6), y);
      fire(target, 'pointerup', rulerX(to), y);
    },
    rulerMenu: (beat) => {
      const target = el('ruler-content');
      target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: rulerX(beat), clientY: target.getBoundingClientRect().top + 24, button: 2 }));
    },
    seek: (beat) => {
      const target = el('ruler-content');
      const y = target.getBoundingClientRect().top + 24;
      fire(target, 'pointerdown', rulerX(beat), y, { altKey: true });
      fire(target, 'pointerup', rulerX(beat), y, { altKey: true });
    },
    select: (pitch, start, shift = false) => {
      const n = noteEl(pitch, start);
      const r = n.getBoundingClientRect();
      fire(n, 'pointerdown', r.left + r.width / 2, r.top + r.height / 2, { shiftKey: shift });
      fire(n, 'pointerup', r.left + r.width / 2, r.top + r.height / 2, { shiftKey: shift });
    },
    noteMenu: (pitch, start) => {
      const n = noteEl(pitch, start);
      const r = n.getBoundingClientRect();
      n.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + 2, button: 2 }));
    },
    menuItem: (menu, text) => {
      const item = [...el(menu).querySelectorAll('[role^="menuitem"], [role="option"]')].find((b) => b.textContent.trim().startsWith(text));
      if (!item) return false;
      item.click();
      return true;
    },
    press: (id) => {
      const t = el(id);
      const r = t.getBoundingClientRect();
      fire(t, 'pointerdown', r.left + 4, r.top + 4);
      fire(t, 'pointerup', r.left + 4, r.top + 4);
    },
    type: (id, text) => {
      const input = el(id);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    },
    notes: () => ${melody}.notes.map((n) => [n.pitch, n.start, n.duration]).sort((a, b) => a[1] - b[1] || a[0] - b[0]),
  };
  return true;
})()`;

const MELODY = [[60, 0, 1], [62, 1, 1], [64, 2, 1], [65, 3, 0.5], [67, 4, 1], [69, 5, 1.2], [71, 8, 1]];

export async function runGridSteps(driver, log = console.log) {
  const step = stepRunner(log);
  const status = (text) => waitFor(driver, `${q('ambient-status')}?.textContent === ${JSON.stringify(text)}`, `the status "${text}"`);
  const notes = () => driver.js('window.__grid.notes()');
  const loop = () => driver.js(`JSON.stringify(${store}.project.loopRangeBeats ?? null)`);

  await waitFor(driver, `!!${q('grid')}`, 'the grid');
  // The steps work on a melody of their own; the song they found comes back at the end.
  await driver.js(`(window.__gridSavedProject = JSON.parse(JSON.stringify(${store}.project)), true)`);
  await driver.js(`(() => {
    const s = ${store};
    s.setTracks(s.project.tracks.filter((t) => t.type === 'melody'));
    s.setTimeSignature([4, 4]);
    s.setLoopRangeBeats(undefined);
    s.setNotes(${melody}.id, ${JSON.stringify(MELODY.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 })))});
    window.__tessiroStores.snap.setState({ quantize: 4, snapTriplet: false, paintMode: false });
    return true;
  })()`);
  await waitFor(driver, `document.querySelectorAll('.prv-note').length === ${MELODY.length} && document.querySelectorAll('[data-testid="ruler-bar-number"]').length > 2`, 'the melody on the grid');
  await driver.js(HELPERS);

  await step('a ruler-top drag from 3.4 to 6.8 loops beats 3 to 7', async () => {
    await driver.js('window.__grid.rulerDrag(3.4, 6.8)');
    await waitFor(driver, `${q('loop-range-brace')}?.dataset.selected === 'true'`, 'the selected loop brace');
    assert.equal(await loop(), JSON.stringify({ start: 3, end: 7 }));
    // Delete with the brace selected clears the range, not the notes.
    await driver.press('Delete');
    await waitFor(driver, `!${q('loop-range-brace')}`, 'the loop range gone');
    assert.equal((await notes()).length, MELODY.length);
  });

  await step('Ctrl+L loops the selection\'s whole bars; again stops looping', async () => {
    await driver.js('window.__grid.select(69, 5)');
    await driver.press('Control+l');
    await status('Looping bar 2');
    assert.equal(await loop(), JSON.stringify({ start: 4, end: 8 }));
    await driver.press('Control+l');
    await status('Stopped looping');
    await driver.press('Escape');
    await waitFor(driver, `!${q('loop-range-brace')}`, 'Escape clearing the loop range');
  });

  await step('Delete, Ctrl+D, the arrows and split edit the selection', async () => {
    await driver.js('window.__grid.select(71, 8)');
    await driver.press('Delete');
    await waitFor(driver, `window.__grid.notes().length === ${MELODY.length - 1}`, 'the note deleted');
    await driver.js('window.__grid.select(69, 5)');
    await driver.press('Control+d');
    // A 1.2-beat span with snap 1/4 shifts the copy by 2 beats.
    await waitFor(driver, `window.__grid.notes().some(([p, s]) => p === 69 && s === 7)`, 'the copy at beat 7');
    await driver.press('ArrowRight');
    await driver.press('ArrowUp');
    await waitFor(driver, `window.__grid.notes().some(([p, s]) => p === 70 && s === 8)`, 'the copy moved to beat 8 and up a semitone');
    await driver.js('window.__grid.select(60, 0)');
    await driver.js('window.__grid.seek(0.5)');
    await driver.press('Control+e');
    // The press lands on a whole pixel: the split is within a pixel of beat 0.5.
    await waitFor(driver, `(([a, b]) => a[0] === 60 && b[0] === 60 && a[1] === 0 && Math.abs(a[2] - 0.5) < 0.05 && Math.abs(b[1] - a[2]) < 1e-9)(window.__grid.notes())`, 'the note split at beat 0.5');
    assert.equal(await driver.js(`${q('playhead')}.dataset.atStart`), 'false');
  });

  await step('Tidy closes the gaps between the selected notes', async () => {
    await driver.js('window.__grid.select(65, 3)');
    await driver.js('window.__grid.select(67, 4, true)');
    await driver.js('window.__grid.noteMenu(65, 3)');
    await waitFor(driver, `!!${q('note-actions-menu')}`, 'the note menu');
    await driver.js(`window.__grid.menuItem('note-actions-menu', 'Tidy')`);
    await waitFor(driver, `!!${q('note-tidy-menu')}`, 'the Tidy menu');
    await driver.js(`window.__grid.menuItem('note-tidy-menu', 'Close Gaps')`);
    await waitFor(driver, `window.__grid.notes().some(([p, s, d]) => p === 65 && s === 3 && d === 1)`, 'the gap after F4 closed');
  });

  await step('Insert Bars from the ruler menu moves what follows by two bars', async () => {
    await driver.press('Escape');
    await driver.js('window.__grid.rulerMenu(8.5)');
    await waitFor(driver, `!!${q('ruler-actions-menu')}`, 'the ruler menu');
    await driver.click('ruler-insert-bars');
    await waitFor(driver, `!!${q('insert-bars-dialog')}`, 'the Insert Bars dialog');
    await driver.click('insert-bars-more');
    await driver.click('insert-bars-insert');
    await status('Added 2 empty bars before bar 3');
    assert.ok((await notes()).some(([p, s]) => p === 70 && s === 16), JSON.stringify(await notes()));
  });

  await step('fit and the zoom keys change the scale by ×1.15', async () => {
    await driver.click('fit-view');
    // Fitting glides to the new scale: measure once the glide has ended.
    let before = await driver.js('window.__grid.X()');
    for (let settled = 0, i = 0; settled < 3 && i < 100; i++) {
      await driver.sleep(60);
      const now = await driver.js('window.__grid.X()');
      settled = now === before ? settled + 1 : 0;
      before = now;
    }
    await driver.js(`(document.activeElement instanceof HTMLElement) && document.activeElement.blur()`);
    await driver.press('Equal');
    await waitFor(driver, `window.__grid.X() > ${before} * 1.001`, 'the zoomed-in grid');
    const after = await driver.js('window.__grid.X()');
    assert.ok(Math.abs(after / before - 1.15) < 0.01, `zoom ${before} → ${after}`);
  });

  await step('"note-value-pitch-field" accepts C#4', async () => {
    await driver.js('window.__grid.select(64, 2)');
    await waitFor(driver, `!!${q('note-value-pitch')}`, 'the value strip');
    await driver.js(`window.__grid.press('note-value-pitch')`);
    await waitFor(driver, `!!${q('note-value-pitch-field')}`, 'the pitch field');
    await driver.js(`window.__grid.type('note-value-pitch-field', 'C#4')`);
    await waitFor(driver, `window.__grid.notes().some(([p, s]) => p === 61 && s === 2)`, 'the note moved to C#4');
  });

  await driver.press('Escape');
  await driver.js(`(${store}.setProject(window.__gridSavedProject), delete window.__gridSavedProject, true)`);
}
