// The floating notices beside the update card in the smallest window the
// program allows (1024 × 700) and in one of 1920 × 1080, at 150 % and at
// 100 %: on the second start, where the card asks whether to check for
// updates, a song with harmony is written in the sheet music, Clear Harmony
// brings its notice and a failed import the error notice. Every button of
// each notice, toast and card shown is the topmost element at its centre,
// none of them lies over another, clicks of the X pointer on a notice's ×
// and Undo leave the update consent as it was, the notices leave the line
// with the caret and the keys of the score's keyboard in view, and the
// transport row's boxes are the same stopped and while playing. Everything is
// done with the X server's pointer and keys, which land where the page is
// zoomed too.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './harmony-steps.mjs';
import { cameToRest } from './at-rest.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
const harmonyNotes = `${store}.project.tracks.some((t) => t.type !== 'melody' && t.notes.length > 0)`;
const songNotes = `JSON.stringify(${store}.project.tracks.map((t) => t.notes))`;
/** The update consent as the program keeps it. */
const consentNow = `(() => { const s = JSON.parse(localStorage.getItem('tessiro-updates') ?? '{}').state ?? {};
  return JSON.stringify({ launchCount: s.launchCount, consent: s.consent, lastCheckAtMs: s.lastCheckAtMs }); })()`;

// What floats over the window: the notices, the restore toasts, the score's own notice and the update card.
const FLOATING = '.app-notices .notice-banner, .app-notices .restore-toast, [data-testid="score-simpler-notice"], .update-toast';
const helpers = `const meets = (a, b) => a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
  const rounded = (r) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(',');
  const named = (el) => el ? (el.dataset?.testid || el.getAttribute?.('aria-label') || (typeof el.className === 'string' && el.className) || el.tagName) : 'nothing';
  const floating = [...document.querySelectorAll(${JSON.stringify(FLOATING)})].filter((e) => e.getClientRects().length > 0);`;

/**
 * What lies wrong among the floating notices and cards now: a button of one that is not the topmost element at
 * its centre, two of them that meet, the status line (a status or a hint) under one of them.
 */
const floatingFaults = (label) => `(() => {
  ${helpers}
  const faults = [];
  for (const box of floating) {
    for (const b of box.querySelectorAll('button')) {
      const r = b.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!top || !(top === b || b.contains(top))) faults.push(${JSON.stringify(label)} + ': ' + named(box) + ' ' + named(b) + ' under ' + named(top));
    }
  }
  for (let i = 0; i < floating.length; i++) for (let j = i + 1; j < floating.length; j++) {
    const a = floating[i].getBoundingClientRect(), b = floating[j].getBoundingClientRect();
    if (meets(a, b)) faults.push(${JSON.stringify(label)} + ': ' + named(floating[i]) + ' (' + rounded(a) + ') meets ' + named(floating[j]) + ' (' + rounded(b) + ')');
  }
  const status = ${q('ambient-status')};
  if (status?.textContent) {
    const r = status.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const over = top?.closest(${JSON.stringify(FLOATING)});
    if (over) faults.push(${JSON.stringify(label)} + ': the status line under ' + named(over));
  }
  return faults;
})()`;

/**
 * The line being written: the paper's width across the caret's height, as far as the paper shows it. No notice or
 * toast lies over it nor over the score's keyboard; with `whole`, the paper shows the whole line.
 */
const writingFaults = (label, whole) => `(() => {
  ${helpers}
  const caret = ${q('score-caret')}, paper = ${q('score-paper')};
  if (!caret || !paper) return [${JSON.stringify(label)} + ': no caret in the sheet music'];
  const c = caret.getBoundingClientRect(), p = paper.getBoundingClientRect();
  const line = { left: p.left, right: p.right, top: Math.max(c.top, p.top), bottom: Math.min(c.bottom, p.bottom) };
  const faults = [];
  if (${whole} && (c.top < p.top - 0.5 || c.bottom > p.bottom + 0.5)) faults.push(${JSON.stringify(label)} + ': the line (' + rounded(c) + ') not wholly on the paper (' + rounded(p) + ')');
  const keyboard = ${q('score-keyboard')}?.getBoundingClientRect();
  for (const n of floating.filter((e) => e.closest('.app-notices'))) {
    const r = n.getBoundingClientRect();
    if (line.bottom > line.top && meets(r, line)) faults.push(${JSON.stringify(label)} + ': ' + named(n) + ' (' + rounded(r) + ') over the line with the caret (' + rounded(line) + ')');
    if (keyboard && meets(r, keyboard)) faults.push(${JSON.stringify(label)} + ': ' + named(n) + ' (' + rounded(r) + ') over the keyboard (' + rounded(keyboard) + ')');
  }
  return faults;
})()`;

/** Every box of the transport row: its controls and segments, by name, where they lie. */
const transportBoxes = `[...${q('transport-controls')}.querySelectorAll('[data-fit-segment], button, input')]
  .filter((e) => e.getClientRects().length > 0)
  .map((e, i) => { const r = e.getBoundingClientRect(); return (e.dataset.testid || e.dataset.fitSegment || e.tagName + i) + ' ' + [r.left, r.top, r.width, r.height].map((v) => v.toFixed(1)).join(','); })`;

/** The smallest window the program allows. */
const SMALLEST = [1024, 700];
/** The windows and scales walked, from the second start's on (the largest window needs a screen as large). */
const WINDOWS = [
  { window: SMALLEST, percent: 150, whole: false },
  { window: [1920, 1080], percent: 150, whole: true },
  { window: [1920, 1080], percent: 100, whole: true },
  { window: SMALLEST, percent: 100, whole: true },
];

/**
 * `restart` starts the program again as it was; `shots` a folder for screenshots. The first start's records
 * are those of a machine that never ran the program: the launch count of the second start is reached by
 * starting twice.
 */
export async function runNoticesAndCardsSteps(driver, log, { restart, shots }) {
  const step = stepRunner(log);
  // A file named as MIDI that holds only a broken header: its import fails with the error notice.
  const damaged = join(driver.home, 'Damaged.mid');
  writeFileSync(damaged, Buffer.from('MThd\0\0\0\x06\0\0\0\x01\x01', 'binary'));
  const shot = async (name) => {
    if (!shots) return;
    await driver.js(`new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
    await driver.screenshot(join(shots, `notices ${name}.png`));
  };
  // The centre of what `el` finds, once it is shown and enabled, the window at rest and it the topmost element there.
  const centreOf = async (el, what) => {
    await waitFor(driver, `(() => { const el = ${el}; return !!el && !el.disabled && el.getClientRects().length > 0; })()`, `${what} shown`, 10_000);
    await cameToRest(driver, what);
    const at = await driver.js(`(() => { const el = ${el}; const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2, top = document.elementFromPoint(x, y);
      return top && (top === el || el.contains(top)) ? [x, y] : null; })()`);
    if (!at) throw new Error(`${what}: covered where a click would land`);
    return at;
  };
  // A click of the X pointer at `at`: the pointer is brought there first, and the click waits until the window has
  // the focus and is past activating (a press just after the window gained the focus only activates it).
  const clickAtPoint = async (at, what) => {
    await driver.pointerAt(at[0], at[1], []);
    await waitFor(driver, `!document.documentElement.hasAttribute('data-window-inactive') && !document.documentElement.hasAttribute('data-window-activating')`,
      `the window active for a click on ${what}`, 10_000);
    await driver.clickAt(at[0], at[1]);
  };
  const clickOn = async (el, what) => clickAtPoint(await centreOf(el, what), what);
  // A click where `el` was found (`at`) a while ago: it must still be there, the topmost element at its centre.
  const clickWhereItWas = async (el, at, what) => {
    const now = await centreOf(el, what);
    if (Math.abs(now[0] - at[0]) > 0.5 || Math.abs(now[1] - at[1]) > 0.5) throw new Error(`${what} moved from ${at.map(Math.round)} to ${now.map(Math.round)} under the pointer`);
    await clickAtPoint(at, what);
  };
  const click = (id) => clickOn(q(id), `the control ${id}`);
  // The window at this size and the page at this zoom, come to rest: the transport bar fitted to its width again.
  const zoomed = async (zoom, [width, height] = SMALLEST) => {
    await driver.resize(width, height);
    await waitFor(driver, `Math.abs(innerWidth - ${width} / ${zoom}) < 1.5`, `the page ${Math.round(width / zoom)} CSS px wide`, 10_000);
    await cameToRest(driver, `the window at ${width} × ${height}`);
  };
  const scaleTo = async (percent) => {
    await driver.press('Control+,');
    await click('settings-category-appearance');
    await click(`settings-ui-scale-${percent}`);
    await waitFor(driver, `document.documentElement.style.getPropertyValue('--ui-scale') === '${percent / 100}'`, `the interface at ${percent} %`);
    await driver.press('Escape');
    await waitFor(driver, `!${q('settings-dialog')}`, 'Settings closed');
  };
  // Clear Harmony, from the transport row or, in a narrow window, from under "More controls", which then closes.
  const clearHarmony = async () => {
    await cameToRest(driver, 'the transport bar');
    const folded = !(await driver.js(`!!${q('clear-harmony-button')}`));
    if (folded) await click('transport-overflow-button');
    await click('clear-harmony-button');
    await waitFor(driver, `!!${q('clear-notice')} && !(${harmonyNotes})`, 'the notice of Clear Harmony');
    if (folded) {
      await click('transport-overflow-button');
      await waitFor(driver, `!${q('transport-overflow-popover')}`, '"More controls" closed');
    }
  };
  const noticeButton = (selector) => `${q('clear-notice')}?.querySelector(${JSON.stringify(selector)})`;
  const fails = async (expression) => {
    const faults = await driver.js(expression);
    if (faults.length) throw new Error(faults.join('\n'));
  };

  // In each window and at each scale: the notice without the keyboard, closed by its ×; with the keyboard, taken
  // back by its Undo; then playback started and paused by the play button. `whole`: the paper holds the whole line
  // with the caret (at 150 % in the smallest window it shows less than a line).
  const inWindow = async ({ window: [width, height], percent, whole }) => {
    const where = `${width} × ${height} at ${percent} %`;
    await step(`${where}: the window and the scale`, async () => {
      if ((await driver.js(`document.documentElement.style.getPropertyValue('--ui-scale')`)) !== String(percent / 100)) await scaleTo(percent);
      await zoomed(percent / 100, [width, height]);
      if (await driver.js(`!!${q('score-keyboard')}`)) await driver.press('k');
      await waitFor(driver, `!!${q('score-entry-chip')} && !!${q('score-caret')} && !${q('score-keyboard')} && ${q('score-paper')}.dataset.drawing === 'current'`,
        'note input on, the keyboard closed, the sheet music drawn for the window', 30_000);
      await cameToRest(driver, `${where}, the sheet music`);
    }, { limitMs: 60_000 });
    await step(`${where}: Clear Harmony's notice beside the update card, its × clicked`, async () => {
      const consent = await driver.js(consentNow);
      await clearHarmony();
      const closeButton = noticeButton('.notice-banner__close');
      const close = await centreOf(closeButton, 'the notice\'s ×');
      // The pointer on its way to the × rests on the notice, whose dwell waits meanwhile.
      await driver.pointerAt(close[0], close[1], []);
      await cameToRest(driver, `${where}, the notice`);
      await fails(floatingFaults(`${where}, the notice shown`));
      await fails(writingFaults(`${where}, the notice shown`, whole));
      await shot(`${where} the notice beside the card`);
      await clickWhereItWas(closeButton, close, 'the notice\'s ×');
      await waitFor(driver, `!${q('clear-notice')}`, 'the notice closed by its ×');
      if ((await driver.js(consentNow)) !== consent) throw new Error(`the click on the notice's × changed the update consent: ${consent} became ${await driver.js(consentNow)}`);
      if (!(await driver.js(`!!${q('update-consent')}`))) throw new Error('the update card went with the notice');
    }, { limitMs: 120_000 });

    await step(`${where}: an error notice (a file that is no MIDI file imported) beside the update card, its × clicked`, async () => {
      const consent = await driver.js(consentNow);
      const song = await driver.js(songNotes);
      await driver.chooseFile('import-file-input', damaged);
      await waitFor(driver, `${q('replace-notes-replace')} || ${q('error-notice')}`, 'the import of a damaged file', 20_000);
      if (await driver.js(`!!${q('replace-notes-replace')}`)) await click('replace-notes-replace');
      await waitFor(driver, `!!${q('error-notice')} && !document.querySelector('.modal-overlay')`, 'the error notice, the dialogs closed', 20_000);
      const closeButton = `${q('error-notice')}?.querySelector('.notice-banner__close')`;
      const close = await centreOf(closeButton, 'the error notice\'s ×');
      await driver.pointerAt(close[0], close[1], []);
      await cameToRest(driver, `${where}, the error notice`);
      await fails(floatingFaults(`${where}, the error notice shown`));
      await fails(writingFaults(`${where}, the error notice shown`, whole));
      await shot(`${where} the error notice beside the card`);
      await clickWhereItWas(closeButton, close, 'the error notice\'s ×');
      await waitFor(driver, `!${q('error-notice')}`, 'the error notice closed by its ×');
      if ((await driver.js(consentNow)) !== consent) throw new Error(`the click on the error notice's × changed the update consent: ${consent} became ${await driver.js(consentNow)}`);
      if ((await driver.js(songNotes)) !== song) throw new Error('the song changed with the failed import');
      if (!(await driver.js(`!!${q('score-caret')}`))) throw new Error('note input went with the failed import');
    }, { limitMs: 60_000 });

    await step(`${where}: the notice over the sheet music with the keyboard open, its Undo clicked`, async () => {
      await click('generate-button');
      await waitFor(driver, harmonyNotes, 'the harmony generated again', 30_000);
      await driver.press('k');
      await waitFor(driver, `!!${q('score-keyboard')} && !!${q('score-caret')}`, 'the keyboard open');
      const consent = await driver.js(consentNow);
      await clearHarmony();
      const undoButton = noticeButton('[data-testid="clear-undo-action"]');
      const undo = await centreOf(undoButton, 'the notice\'s Undo');
      await driver.pointerAt(undo[0], undo[1], []);
      await cameToRest(driver, `${where}, the notice and the keyboard`);
      await fails(floatingFaults(`${where}, the notice and the keyboard`));
      await fails(writingFaults(`${where}, the notice and the keyboard`, whole));
      const column = await driver.js(`${q('app-notices')}.dataset.column`);
      await shot(`${where} the notice and the keyboard`);
      await clickWhereItWas(undoButton, undo, 'the notice\'s Undo');
      await waitFor(driver, `!${q('clear-notice')} && ${harmonyNotes}`, 'the harmony back by the notice\'s Undo');
      if ((await driver.js(consentNow)) !== consent) throw new Error(`the click on the notice's Undo changed the update consent: ${consent} became ${await driver.js(consentNow)}`);
      log(`      ${where}: the notices stood in the ${column === 'sidebar' ? 'sidebar\'s' : 'editor\'s'} column, off the card, the caret's line and the keys`);
    }, { limitMs: 120_000 });

    await step(`${where}: Play and Pause take one box, nothing in the transport row moves`, async () => {
      const stopped = await driver.js(transportBoxes);
      const play = await centreOf(q('transport-play'), 'the play button');
      // Measured in the first frame that shows the state, before the position has moved on by a beat (the chord
      // readout names the chord at the position, which may take another width).
      const measureWhen = (state) => `new Promise((done) => { const end = Date.now() + 20000; const look = () => {
        if (${state}) done(${transportBoxes});
        else if (Date.now() > end) done(null); else requestAnimationFrame(look); }; look(); })`;
      const playingNow = `${q('transport-play')}.hasAttribute('data-playing')`;
      await clickAtPoint(play, 'Play');
      const playing = await driver.js(measureWhen(playingNow));
      if (!playing) throw new Error(`playback did not start (${await driver.js(`${q('error-notice')}?.textContent ?? 'no error notice'`)})`);
      await shot(`${where} playing`);
      await clickAtPoint(play, 'Pause');
      const paused = await driver.js(measureWhen(`!${playingNow}`));
      if (!paused) throw new Error('playback did not pause');
      // Back at the start by Return to Start, the readout names the chord there again.
      await click('transport-home');
      const home = await driver.js(measureWhen(`/^1\\.1(\\.1)?$/.test(${q('position-text')}.textContent)`));
      const moved = (now, upTo = now.length) => (now.length !== stopped.length ? [`${now.length} boxes where ${stopped.length} stood`]
        : now.slice(0, upTo).flatMap((box, i) => (box === stopped[i] ? [] : [`${box} (stopped: ${stopped[i]})`])));
      // Paused where playback was, the row up to the readouts (whose chord readout names the chord there) stands.
      const readouts = stopped.findIndex((box) => box.startsWith('readouts '));
      const faults = [...moved(playing).map((m) => `while playing ${m}`), ...moved(paused, readouts).map((m) => `paused ${m}`),
        ...(home ? moved(home).map((m) => `back at the start ${m}`) : ['Return to Start did not go back to 1.1'])];
      if (faults.length) throw new Error(`the transport row moved: ${faults.join('; ')}`);
    }, { limitMs: 60_000 });
  };

  await step('a first start: a song with harmony in the sheet music at 150 %', async () => {
    // The records of a machine that never ran the program (the tour's answer kept): no update question yet.
    await driver.js(`(['tessiro-updates', 'qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`);
    await restart();
    await waitFor(driver, `!!window.__tessiroStores && !!${q('empty-try-example')}`, 'the empty first start', 30_000);
    if (await driver.js(`!!${q('update-consent')}`)) throw new Error('the first start asks about updates');
    await zoomed(1);
    await click('empty-try-example');
    await waitFor(driver, `${store}.project.tracks.some((t) => t.type === 'melody' && t.notes.length >= 4)`, 'the example melody', 15_000);
    await click('generate-button');
    await waitFor(driver, harmonyNotes, 'the harmony', 30_000);
    await scaleTo(150);
    await zoomed(1.5);
    // The song is kept for the next start (the autosave record is written 5 s after the last change).
    await waitFor(driver, `(JSON.parse(localStorage.getItem('qv-autosave-v1') ?? 'null')?.project?.tracks ?? []).some((t) => t.type !== 'melody' && t.notes.length > 0)`,
      'the song with its harmony kept', 20_000);
  }, { limitMs: 120_000 });

  await step('the second start at 150 %: the update card beside the song brought back', async () => {
    await restart();
    await waitFor(driver, `!!${q('update-consent')} && ${harmonyNotes}`, 'the update card and the song with its harmony', 30_000);
    await zoomed(1.5);
    const consent = JSON.parse(await driver.js(consentNow));
    if (consent.launchCount !== 2 || consent.consent !== 'unasked' || consent.lastCheckAtMs !== null) throw new Error(`the second start's record: ${JSON.stringify(consent)}`);
    await cameToRest(driver, 'the second start');
    await fails(floatingFaults('the second start'));
    await shot('the second start at 150 %');
    await driver.press('Control+2');
    await waitFor(driver, `!!${q('score-svg')} && ${q('score-paper')}?.dataset.drawing === 'current'`, 'the sheet music', 30_000);
    await driver.press('n');
    await waitFor(driver, `!!${q('score-entry-chip')} && !!${q('score-caret')}`, 'note input on');
  }, { limitMs: 90_000 });

  for (const where of WINDOWS) await inWindow(where);
  const consent = JSON.parse(await driver.js(consentNow));
  if (consent.consent !== 'unasked' || consent.lastCheckAtMs !== null) throw new Error(`the update consent at the end: ${JSON.stringify(consent)}`);
}
