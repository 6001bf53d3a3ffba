// Every dialog of the main window opened in turn, as the window is when the
// step runs (a small window at a large interface scale): each button of the
// dialog lies inside the dialog and the window, or gets there when the dialog
// (or the scroll area of the dialog it sits in) is turned with the mouse
// wheel, and is the topmost element at its centre.
import { join } from 'node:path';
import tonejsMidi from '@tonejs/midi';
import { waitFor } from './harmony-steps.mjs';
import { DUET } from './files-steps.mjs';
import { dropBytes, scaleMidi } from './musician-steps.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;

/** A MIDI file of two tracks with notes, so that its import asks for the melody track. */
function twoTrackMidi() {
  const midi = new tonejsMidi.Midi();
  midi.header.setTempo(100);
  midi.header.update();
  [[72, 74, 76, 77], [48, 50, 52, 53]].forEach((pitches, i) => {
    const t = midi.addTrack();
    t.channel = i;
    t.name = i === 0 ? 'Lead' : 'Bass';
    pitches.forEach((midiPitch, k) => t.addNote({ midi: midiPitch, ticks: k * 480, durationTicks: 480, velocity: 0.8 }));
  });
  return Uint8Array.from(midi.toArray());
}

/** Types a message into the open feedback dialog, as the page's own input events do. */
export async function typeFeedback(driver, text) {
  await driver.js(`(() => {
    const field = ${q('feedback-message')};
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, ${JSON.stringify(text)});
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);
}

/**
 * Where button `index` of the dialog `id` lies: inside the part of the window
 * that the dialog and the areas around it leave visible, and then whether it
 * is the topmost element at its centre; else which way the area that scrolls
 * it must turn, and a point over that area for the wheel.
 */
function placeOf(id, index) {
  return `(() => {
    const dialog = ${q(id)};
    const el = [...dialog.querySelectorAll('button')].filter((b) => b.getClientRects().length > 0)[${index}];
    if (!el) return { gone: true };
    const name = el.dataset.testid || el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30) || 'a button';
    let clip = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    let scroller = null;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible' || a === dialog) {
        const r = a.getBoundingClientRect();
        clip = { left: Math.max(clip.left, r.left), top: Math.max(clip.top, r.top), right: Math.min(clip.right, r.right), bottom: Math.min(clip.bottom, r.bottom) };
      }
      if (!scroller && /(auto|scroll)/.test(style.overflowY) && a.scrollHeight > a.clientHeight + 1) scroller = a;
      if (a === dialog) break;
    }
    const r = el.getBoundingClientRect();
    const scrolled = [...dialog.querySelectorAll('*')].reduce((sum, e) => sum + e.scrollTop, dialog.scrollTop);
    if (r.left >= clip.left - 1 && r.right <= clip.right + 1 && r.top >= clip.top - 1 && r.bottom <= clip.bottom + 1) {
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      const covered = top && (top === el || el.contains(top)) ? null
        : top ? (top.dataset?.testid || (typeof top.className === 'string' && top.className) || top.tagName) : 'nothing';
      return { name, inside: true, covered, scrolled };
    }
    const where = r.bottom > clip.bottom + 1 ? 'below' : r.top < clip.top - 1 ? 'above' : 'beside';
    const box = scroller?.getBoundingClientRect();
    const at = box && { x: (Math.max(box.left, 0) + Math.min(box.right, innerWidth)) / 2, y: (Math.max(box.top, 0) + Math.min(box.bottom, innerHeight)) / 2 };
    return { name, inside: false, where, place: [r.left, r.top, r.right, r.bottom].map(Math.round), clip: [clip.left, clip.top, clip.right, clip.bottom].map(Math.round), at, scrolled };
  })()`;
}

/**
 * Whether the scroll a turn of the wheel starts moves away from `before` and
 * comes to rest (the web view scrolls smoothly, over several frames): the
 * same place read three times running, within 3 s.
 */
async function scrollComesToRest(driver, expression, before) {
  let last = before;
  let same = 0;
  for (const end = Date.now() + 3000; Date.now() < end; await driver.sleep(30)) {
    const now = await driver.js(expression);
    same = now === last ? same + 1 : 0;
    last = now;
    if (now !== before && same >= 2) return true;
  }
  return false;
}

/** Faults of one open dialog: content it cuts off, buttons that cannot be reached with the mouse, or that something covers. */
async function unreachableButtons(driver, id, label) {
  const faults = [];
  const cut = await driver.js(`(() => {
    const d = ${q(id)};
    return /(auto|scroll)/.test(getComputedStyle(d).overflowY) || d.scrollHeight <= d.clientHeight + 1 ? null : [d.scrollHeight, d.clientHeight];
  })()`);
  if (cut) faults.push(`${label}: the dialog cuts off its content (${cut[0]} px in ${cut[1]} px) and does not scroll`);
  const count = await driver.js(`[...${q(id)}.querySelectorAll('button')].filter((b) => b.getClientRects().length > 0).length`);
  if (count === 0) return [`${label}: no button`];
  for (let i = 0; i < count; i++) {
    for (let turns = 0; ; turns++) {
      const p = await driver.js(placeOf(id, i));
      if (p.gone) break;
      if (p.inside) {
        if (p.covered) faults.push(`${label}: ${p.name} covered by ${p.covered}`);
        break;
      }
      const seen = `${p.name} ${p.where} the visible part of the dialog (${p.place} in ${p.clip})`;
      if (!p.at || p.where === 'beside') {
        faults.push(`${label}: ${seen}, and nothing there scrolls`);
        break;
      }
      if (turns === 40) {
        faults.push(`${label}: ${seen} after 40 turns of the wheel`);
        break;
      }
      await driver.wheel(p.at.x, p.at.y, p.where === 'below' ? 120 : -120);
      if (!(await scrollComesToRest(driver, `(${placeOf(id, i)}).scrolled`, p.scrolled))) {
        faults.push(`${label}: ${seen}, and the wheel does not scroll it`);
        break;
      }
    }
  }
  return faults;
}

async function closeWithEscape(driver, id) {
  await driver.press('Escape');
  await waitFor(driver, `!${q(id)}`, `the dialog ${id} to close`, 5000);
}

/**
 * Opens every dialog in turn; fails with every button that cannot be
 * reached. `shots`: a folder for each dialog as it opened and as the wheel
 * left it (`what` names the window's setting in their names). The window's
 * song must have notes (Export, the questions before an import, Start Fresh
 * and quitting); a note is added to it.
 */
export async function runDialogReach(driver, log, { shots, what = '' } = {}) {
  const store = 'window.__tessiroStores.settings';
  await driver.js(`(${store}.setState({ askBeforeReplacingNotes: true, confirmQuitWithUnsavedChanges: true }), true)`);
  // A change of the song's own, never saved: Start Fresh and quitting ask about it.
  await driver.js(`(() => {
    const s = window.__tessiroStores.project.getState();
    const melody = s.project.tracks.find((t) => t.type === 'melody');
    s.setNotes(melody.id, [...melody.notes, { pitch: 79, start: 64, duration: 1, velocity: 0.8 }]);
    return true;
  })()`);
  // Opened from the page's own controls: the driver's pointer misses them while the page is zoomed.
  const press = async (id) => {
    await waitFor(driver, `!!${q(id)} && !${q(id)}.disabled`, `the control ${id}`);
    await driver.js(`(${q(id)}.click(), true)`);
  };
  const helpItem = async (item) => {
    await press('help-menu-button');
    await press(`help-menu-${item}`);
  };
  // Each dialog: how it opens, the dialog it opens over (closed after it), the controls that show
  // its other pages (or a function answering them), and whether it scrolls in areas of its own only.
  const dialogs = [
    { label: 'Export', id: 'export-dialog', open: () => press('export-midi'), pages: ['export-kind-midi', 'export-kind-score'] },
    { label: 'Replace the notes', id: 'replace-notes-dialog', open: () => driver.js(dropBytes('Scale.mid', scaleMidi())) },
    { label: 'the melody track of a MIDI file', id: 'midi-track-dialog', open: () => driver.js(dropBytes('Two tracks.mid', twoTrackMidi())) },
    { label: 'the melody part of a score', id: 'melody-part-dialog', open: () => driver.js(dropBytes('Duet.musicxml', new TextEncoder().encode(DUET))) },
    { label: 'Save changes', id: 'save-changes-dialog', open: () => driver.press('Control+Shift+N') },
    {
      label: 'Save before quitting', id: 'quit-confirm-dialog',
      open: () => driver.js(`(window.__TESSIRO__.invoke('plugin:automation|request_close', { label: 'main' }).catch(() => {}), true)`),
    },
    { label: 'Send Feedback', id: 'feedback-dialog', open: () => helpItem('send-feedback') },
    {
      label: 'Send Feedback by e-mail', id: 'feedback-dialog',
      open: async () => {
        await helpItem('send-feedback');
        await waitFor(driver, `!!${q('feedback-message')}`, 'the feedback form');
        await typeFeedback(driver, 'The dialog fits.');
        // The run's service refuses every connection: the dialog turns to sending by e-mail.
        await press('feedback-send');
        await waitFor(driver, `!!${q('feedback-open-email')}`, 'the e-mail fallback', 30000);
      },
    },
    { label: 'About', id: 'about-dialog', open: () => helpItem('open-about') },
    {
      label: 'Open Source Licenses', id: 'osl-dialog', under: 'about-dialog',
      open: async () => {
        await helpItem('open-about');
        await press('about-licences');
      },
    },
    { label: 'Keyboard Shortcuts', id: 'shortcuts-dialog', open: () => helpItem('open-shortcuts') },
    {
      label: 'Settings', id: 'settings-dialog', ownAreas: true, open: () => driver.press('Control+,'),
      pages: () => driver.js(`[...document.querySelectorAll('[data-testid^="settings-category-"]:not([aria-current])')].map((b) => b.dataset.testid)`),
    },
    { label: 'Help Center', id: 'help-center-dialog', ownAreas: true, open: () => helpItem('open-documentation') },
    { label: 'the guided tour\'s welcome', id: 'tour-welcome', open: () => helpItem('start-tutorial') },
  ];
  const faults = [];
  // The dialog's animations (its opening, a page's entry) end before its buttons are measured.
  const settled = (id, label) => waitFor(driver, `${q(id)}.getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)`, `"${label}" to settle`, 5000);
  for (const { label, id, open, under, pages, ownAreas } of dialogs) {
    const t0 = Date.now();
    await open();
    await waitFor(driver, `!!${q(id)}`, `the dialog "${label}"`, 15000).catch(async (e) => {
      if (shots) await driver.screenshot(join(shots, `dialog ${label} not opened.png`));
      throw e;
    });
    await settled(id, label);
    const found = [];
    for (const page of [null, ...(typeof pages === 'function' ? await pages() : pages ?? [])]) {
      const name = page ? `${label} (${page})` : label;
      if (page) {
        // Each page is looked at from the dialog's top.
        await driver.js(`([${q(id)}, ...${q(id)}.querySelectorAll('*')].forEach((e) => { e.scrollTop = 0; }), true)`);
        await press(page);
        await settled(id, name);
      }
      const shot = (end) => shots && driver.screenshot(join(shots, `dialog ${name}${end}${what ? `, ${what}` : ''}.png`));
      await shot('');
      // A dialog with scroll areas of its own fits the window whole: only those areas scroll.
      const whole = ownAreas && await driver.js(`${q(id)}.scrollHeight > ${q(id)}.clientHeight + 1 ? [${q(id)}.scrollHeight, ${q(id)}.clientHeight] : null`);
      if (whole) found.push(`${name}: the dialog scrolls as a whole (${whole[0]} px in ${whole[1]} px), not in its own areas`);
      found.push(...await unreachableButtons(driver, id, name));
      await shot(' scrolled');
    }
    faults.push(...found);
    await closeWithEscape(driver, id);
    if (under) await closeWithEscape(driver, under);
    log(`      ${label}: ${found.length === 0 ? 'every button within reach' : `${found.length} out of reach`} (${Date.now() - t0} ms)`);
  }
  await driver.js(`(${store}.setState({ confirmQuitWithUnsavedChanges: false }), true)`);
  return faults;
}
