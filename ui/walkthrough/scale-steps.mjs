// The smallest window the program allows (1024 × 700) at each interface scale
// it offers and at each desktop text scale: every menu and popover of the
// header, the transport row, the key section and Settings opens inside the
// window with nothing over it, and every control of the transport row and of
// Settings lies where the mouse reaches it; the score's command palette and
// keyboard, there and at 1280 × 800, too, the keyboard's keys wholly inside the
// window as they lie with note input on. Menus open with clicks of the X
// server's pointer, which land where the page is zoomed, too.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { waitFor } from './harmony-steps.mjs';
import { cameToRest } from './at-rest.mjs';
import { layoutFaults } from './newcomer-steps.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
const notes = (pitches) => pitches.map((pitch, i) => ({ pitch, start: i * 4, duration: 4, velocity: 0.8 }));
const song = {
  tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major',
  tracks: [
    { id: 'melody', type: 'melody', name: 'Melody', muted: false, solo: false, visible: true, instrument: 'piano', notes: notes([72, 76, 79, 84, 83, 79, 77, 76]) },
  ],
};

/**
 * What a check (`look`, answering the faults it finds) finds wrong once the window is at rest. The
 * checks bring the controls of areas that scroll into view, which moves them: the first look does
 * that, and the look after the window has come to rest again is the one judged.
 */
async function faultsAtRest(driver, look, what) {
  await cameToRest(driver, what);
  await look();
  await cameToRest(driver, what);
  return look();
}

/** The interface scales (the program's own setting) and the desktop's text scales (GDK_DPI_SCALE, the program at 100 %). */
export const SCALES = [
  { what: 'the program at 100 %', uiScale: 100 },
  { what: 'the program at 125 %', uiScale: 125 },
  { what: 'the program at 150 %', uiScale: 150 },
  { what: 'the desktop at 125 % (GDK_DPI_SCALE=1.25)', environment: { GDK_DPI_SCALE: '1.25' }, uiScale: 100 },
  { what: 'the desktop at 150 % (GDK_DPI_SCALE=1.5)', environment: { GDK_DPI_SCALE: '1.5' }, uiScale: 100 },
  { what: 'the desktop at 200 % (GDK_DPI_SCALE=2.0)', environment: { GDK_DPI_SCALE: '2.0' }, uiScale: 100 },
];

/**
 * Whether a box lies past the window's edges. At a zoom such as 150 % the window is a fraction of a pixel wider
 * and taller than innerWidth and innerHeight, which leave the fraction out.
 */
const OUTSIDE = '((b) => b.left < -0.5 || b.top < -0.5 || b.right > innerWidth + 1 || b.bottom > innerHeight + 1)';

/** The control `selector` as it is now: inside the window and the topmost element at its centre. */
const inViewFaults = (selector, label) => `(() => {
  const el = document.querySelector(${JSON.stringify(selector)});
  if (!el) return [${JSON.stringify(label)} + ': ' + ${JSON.stringify(selector)} + ' not there'];
  const b = el.getBoundingClientRect();
  if (${OUTSIDE}(b)) return [${JSON.stringify(label)} + ': ' + (el.dataset.testid || el.textContent.trim()) + ' out of the window (' + [b.left, b.top, b.right, b.bottom].map(Math.round) + ' in ' + innerWidth + ' x ' + innerHeight + ')'];
  const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
  return top && (top === el || el.contains(top)) ? [] : [${JSON.stringify(label)} + ': ' + (el.dataset.testid || el.textContent.trim()) + ' covered by ' + (top ? (top.dataset?.testid || top.className || top.tagName) : 'nothing')];
})()`;

/**
 * The keys of the score's keyboard as they lie, nothing brought into view: each wholly inside the window from its
 * top to its bottom end, and the bed that shows them (it scrolls sideways) inside the window.
 */
const keyFaults = (label) => `(() => {
  const bed = document.querySelector('[data-testid="score-keyboard"] .nv-keys__bed');
  if (!bed) return [${JSON.stringify(label)} + ': no keys'];
  const faults = [];
  const b = bed.getBoundingClientRect();
  if (${OUTSIDE}(b)) faults.push(${JSON.stringify(label)} + ': the keys span ' + [b.left, b.top, b.right, b.bottom].map(Math.round) + ' in ' + innerWidth + ' x ' + innerHeight);
  const cut = [...bed.querySelectorAll('.nv-key')].filter((k) => { const r = k.getBoundingClientRect(); return r.top < -0.5 || r.bottom > innerHeight + 1; });
  if (cut.length) faults.push(${JSON.stringify(label)} + ': ' + cut.length + ' keys cut by the window (' + Math.round(cut[0].getBoundingClientRect().top) + ' to ' + Math.round(cut[0].getBoundingClientRect().bottom) + ' in a page ' + innerHeight + ' tall)');
  return faults;
})()`;

/** The windows the score's palette and keyboard are looked at in: the smallest, and one a size up. */
const SCORE_TOOL_WINDOWS = [[1024, 700], [1280, 800]];

/**
 * What is wrong with the open popover `selector` ("" when nothing): a part
 * outside the window, a control in it that something covers, or a label it
 * cuts. Controls in a list that scrolls are brought into view first (with
 * `inline` "center", a row that scrolls sideways brings each to its middle,
 * as the user scrolls a key there, clear of the scroll bars at its ends).
 */
const popoverFaults = (selector, label, { inline = 'nearest', whole = true } = {}) => `(() => {
  const pop = document.querySelector(${JSON.stringify(selector)});
  if (!pop || pop.getClientRects().length === 0) return [${JSON.stringify(label)} + ': not open'];
  const faults = [];
  const r = pop.getBoundingClientRect();
  if (${whole} && ${OUTSIDE}(r)) {
    return [${JSON.stringify(label)} + ' reaches out of the window (' + [r.left, r.top, r.right, r.bottom].map(Math.round) + ' in ' + innerWidth + ' x ' + innerHeight + ')'];
  }
  const name = (el) => el.dataset.testid || el.getAttribute('aria-label') || el.textContent.trim().slice(0, 24);
  for (const el of pop.querySelectorAll('button, input, select, [role^="menuitem"], [role="option"]')) {
    if (el.getClientRects().length === 0) continue;
    el.scrollIntoView({ block: 'nearest', inline: ${JSON.stringify(inline)} });
    const b = el.getBoundingClientRect();
    if (b.width < 1 || b.height < 1) continue;
    if (${OUTSIDE}(b)) {
      faults.push(${JSON.stringify(label)} + ': ' + name(el) + ' out of the window');
      continue;
    }
    const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    if (!top || !(top === el || el.contains(top))) faults.push(${JSON.stringify(label)} + ': ' + name(el) + ' covered by ' + (top ? (top.dataset?.testid || top.className || top.tagName) : 'nothing'));
    else if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).textOverflow !== 'ellipsis') faults.push(${JSON.stringify(label)} + ': ' + name(el) + ' cuts its label');
  }
  return faults;
})()`;

/** Every control of the open Settings page: inside the window and the dialog's visible part, or brought there by its scroll area, and uncovered. */
const settingsFaults = (label) => `(() => {
  const dialog = document.querySelector('[data-testid="settings-dialog"]');
  const faults = [];
  const name = (el) => el.dataset.testid || el.getAttribute('aria-label') || el.closest('label')?.textContent.trim().slice(0, 24) || el.textContent.trim().slice(0, 24);
  for (const el of dialog.querySelectorAll('button, input, select, [role="combobox"], [role="switch"], [role="radio"]')) {
    if (el.getClientRects().length === 0 || el.closest('[hidden]')) continue;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    let clip = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (let a = el.parentElement; a; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible' || a === dialog) {
        const c = a.getBoundingClientRect();
        clip = { left: Math.max(clip.left, c.left), top: Math.max(clip.top, c.top), right: Math.min(clip.right, c.right), bottom: Math.min(clip.bottom, c.bottom) };
      }
      if (a === dialog) break;
    }
    const b = el.getBoundingClientRect();
    if (b.width < 1 || b.height < 1) continue;
    if (b.left < clip.left - 1 || b.top < clip.top - 1 || b.right > clip.right + 1 || b.bottom > clip.bottom + 1) {
      faults.push(${JSON.stringify(label)} + ': ' + name(el) + ' out of reach (' + [b.left, b.top, b.right, b.bottom].map(Math.round) + ' in ' + [clip.left, clip.top, clip.right, clip.bottom].map(Math.round) + ')');
      continue;
    }
    const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    if (!top || !(top === el || el.contains(top) || (el.tagName === 'INPUT' && top.closest('label')?.contains(el)))) {
      faults.push(${JSON.stringify(label)} + ': ' + name(el) + ' covered by ' + (top ? (top.dataset?.testid || top.className || top.tagName) : 'nothing'));
    }
  }
  return faults;
})()`;

/**
 * At each scale: the window's controls in the grid and in the score (as the
 * newcomer's steps check them), then every menu and popover, and Settings.
 * `restart` starts the program again as it was, `restartWithEnvironment` with
 * these environment variables; `shots` a folder for screenshots.
 */
export async function runScaleSteps(driver, log, { restart, restartWithEnvironment, shots }) {
  // Every scale is looked at before the step fails, with what is wrong at each.
  const failed = [];
  for (const { what, environment, uiScale } of SCALES) {
    const t0 = Date.now();
    // A start with no song to bring back (its notice would lie over the window).
    await driver.js(`(['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`);
    if (environment) await restartWithEnvironment(environment);
    else await restart();
    await waitFor(driver, `!!window.__tessiroStores && !!${q('piano-roll')}`, 'the piano roll', 30000);
    // The song, the scale and (below) the tempo steps are the stage of this check, set by script: what it
    // checks is where each menu lies at each scale, and the controls that set them are among those
    // checked (a Settings list under the footer could not set the scale that shows it there). The user's
    // way to a melody is the entry steps' own.
    await driver.js(`(${store}.setProject(${JSON.stringify(song)}), true)`);
    await driver.resize(1024, 700);
    await driver.js(`(window.__tessiroStores.settings.getState().setSetting('uiScale', ${uiScale}), true)`);
    const zoom = (uiScale / 100) * Number(environment?.GDK_DPI_SCALE ?? 1);
    await waitFor(driver, `Math.abs(innerWidth - 1024 / ${zoom}) < 1.5`, `the page ${Math.round(1024 / zoom)} CSS px wide`, 10000).catch(async (e) => {
      throw new Error(`${e.message} (${await driver.js('innerWidth + " x " + innerHeight')})`);
    });
    const shot = async (name) => {
      if (!shots) return;
      // Once the window has drawn what the page holds.
      await driver.js(`new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
      await driver.screenshot(join(shots, `scale ${what}, ${name}.png`));
    };
    const faults = [];
    const settle = async (expression, label) => {
      faults.push(...await faultsAtRest(driver, () => driver.js(expression), label));
      await shot(label);
    };
    // A click of the X pointer at the centre of a control (the element `el` finds), once it is shown,
    // enabled and brought into view, the window has come to rest, and it is the topmost element there.
    const clickOn = async (el, what, { right = false } = {}) => {
      const shown = `(() => { const el = ${el}; if (!el || el.disabled || el.getClientRects().length === 0) return false;
        el.scrollIntoView({ block: 'nearest', inline: 'nearest' }); return true; })()`;
      await waitFor(driver, shown, `${what} shown`, 10000);
      await cameToRest(driver, what);
      const at = await driver.js(`(() => { const el = ${el}; const r = el.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2, top = document.elementFromPoint(x, y);
        return top && (top === el || el.contains(top)) ? { x, y } : null; })()`);
      if (!at) throw new Error(`${what}: covered where a click would land`);
      await driver.clickAt(at.x, at.y, { right });
    };
    const click = (id, how) => clickOn(q(id), `the control ${id}`, how);
    // The keyboard as a melody is written with it, first thing at this scale: the sheet music, note input on (the
    // tool row then holds the lengths), then K; its keys as they lie once the page has settled (the drawing for note
    // input in place), nothing brought into view by the check, in the smallest window and in one a size up.
    // `spans`: where the keys lie from top to bottom in each (CSS px, in a page so tall).
    const spans = [];
    const drawn = `${q('score-paper')}?.dataset.drawing === 'current'`;
    for (const [width, height] of [...SCORE_TOOL_WINDOWS, SCORE_TOOL_WINDOWS[0]]) {
      await driver.resize(width, height);
      await waitFor(driver, `Math.abs(innerWidth - ${width} / ${zoom}) < 1.5`, `the page ${Math.round(width / zoom)} CSS px wide`, 10000);
      if (spans.length === SCORE_TOOL_WINDOWS.length) break;
      const size = `${width} × ${height}`;
      await driver.press('Control+2');
      await waitFor(driver, `!!${q('score-svg')} && ${drawn}`, `the score drawn (${size})`, 30000);
      await driver.press('n');
      await waitFor(driver, `!!${q('score-entry-chip')} && ${drawn}`, `note input on (${size})`, 10000);
      await driver.press('k');
      await waitFor(driver, `!!${q('score-keyboard')} && ${drawn}`, `the keyboard open (${size})`, 10000);
      await cameToRest(driver, `the keyboard (${size})`);
      faults.push(...await driver.js(keyFaults(`${size}, the keyboard's keys`)));
      spans.push(`${size}: ${await driver.js(`(() => { const r = [...document.querySelectorAll('[data-testid="score-keyboard"] .nv-key')].map((k) => k.getBoundingClientRect());
        return Math.round(Math.min(...r.map((b) => b.top))) + '–' + Math.round(Math.max(...r.map((b) => b.bottom))) + ' in ' + Math.round(innerHeight); })()`)}`);
      await shot(`${size} the keyboard's keys`);
      await driver.press('k');
      await waitFor(driver, `!${q('score-keyboard')}`, 'the keyboard closed', 5000);
      await driver.press('Escape');
      await waitFor(driver, `!${q('score-entry-chip')}`, `note input off (${size})`, 5000);
      await driver.press('Control+1');
      await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, `the piano roll (${size})`, 15000);
    }
    // The window's own layout.
    faults.push(...await faultsAtRest(driver, () => layoutFaults(driver), 'the grid'));
    await shot('the grid');
    // Each menu and popover: the control that opens it (with its right button, `right`; inside the menu
    // of `within`), and what opens. Escape closes it.
    // A panel that opens in the flow of an area that scrolls (`shows`: the control it shows as it opens) is judged
    // by that control in view as it opens, and by each of its controls brought into view.
    const checkPopover = async ({ label, opener, pop, right, within, optional, shows }) => {
      if (optional && !(await driver.js(`!!${q(opener)} && ${q(opener)}.getClientRects().length > 0`))) return;
      if (within) await click(within);
      await click(opener, { right });
      await waitFor(driver, `!!document.querySelector(${JSON.stringify(pop)})`, `${label} open`, 5000).catch(async (e) => {
        await shot(`${label} not open`);
        throw new Error(`${e.message} (${what})`);
      });
      if (shows) {
        await cameToRest(driver, label);
        faults.push(...await driver.js(inViewFaults(shows, `${label} as it opens`)));
      }
      await settle(popoverFaults(pop, label, { whole: !shows }), label);
      await driver.press('Escape');
      if (within) await driver.press('Escape');
      await waitFor(driver, `!document.querySelector(${JSON.stringify(pop)}) && !${q('file-menu')}`, `${label} closed`, 5000);
    };
    // A generation taken back: the undo list holds the song's tempo change before it, the redo list the generation.
    await driver.js(`(${store}.setTempo(110), true)`);
    await click('generate-button');
    await waitFor(driver, `${store}.project.tracks.length > 1`, 'the harmony', 30000);
    await driver.press('Control+z');
    await waitFor(driver, `${store}.project.tracks.length === 1 && !${q('header-redo-button')}.disabled && !${q('header-undo-button')}.disabled`, 'a step to undo and one to redo');
    await checkPopover({ label: 'the undo list', opener: 'header-undo-list-button', pop: '[data-testid="history-list-menu"]' });
    await checkPopover({ label: 'the redo list', opener: 'header-redo-list-button', pop: '[data-testid="history-list-menu"]' });
    // The harmony back, for the chord readout and its menus.
    await driver.press('Control+y');
    await waitFor(driver, `${store}.project.tracks.length > 1`, 'the harmony back');
    await driver.js(`(${store}.setTempo(100), true)`);
    for (const popover of [
      { label: 'the File menu', opener: 'file-menu-button', pop: '[data-testid="file-menu"]' },
      { label: 'Open Recent', opener: 'file-open-recent', pop: '[data-testid="file-recent-menu"]', within: 'file-menu-button' },
      { label: 'the Help menu', opener: 'help-menu-button', pop: '[data-testid="help-menu"]' },
      { label: 'the record options', opener: 'record-options-caret', pop: '[data-testid="record-options"]' },
      { label: 'the meter menu', opener: 'meter-button', pop: '[data-testid="meter-menu"]' },
      { label: 'the key picker', opener: 'change-key', pop: '[data-testid="key-picker"]', shows: '[data-testid="key-picker-cancel"]' },
      { label: 'the chord alternatives', opener: 'chord-segment', pop: '[data-testid="chord-alternatives"]' },
      { label: 'the chord display options', opener: 'chord-segment', right: true, pop: '[data-testid="chord-display-options"]' },
      { label: 'the versions menu', opener: 'versions-button', pop: '[data-testid="versions-menu"]' },
      { label: 'the transport\'s overflow', opener: 'transport-overflow-button', pop: '[data-testid="transport-overflow-popover"]', optional: true },
    ]) await checkPopover(popover);
    // Settings, every category, and every list it opens.
    await driver.press('Control+,');
    await waitFor(driver, `!!${q('settings-dialog')}`, 'Settings');
    const categories = await driver.js(`[...document.querySelectorAll('[data-testid^="settings-category-"]')].map((b) => b.dataset.testid)`);
    for (const category of categories) {
      const reached = await click(category).then(() => true, (e) => {
        faults.push(e.message);
        return false;
      });
      if (!reached) continue;
      await waitFor(driver, `${q(category)}.hasAttribute('aria-current')`, `the category ${category}`);
      await settle(settingsFaults(`Settings, ${category}`), `Settings ${category}`);
      const lists = await driver.js(`[...${q('settings-dialog')}.querySelectorAll('[role="combobox"]')].filter((b) => b.getClientRects().length > 0 && !b.disabled).length`);
      for (let i = 0; i < lists; i++) {
        const list = `[...${q('settings-dialog')}.querySelectorAll('[role="combobox"]')].filter((b) => b.getClientRects().length > 0 && !b.disabled)[${i}]`;
        const named = `${category}, the list of ${await driver.js(`${list}.getAttribute('aria-label') || ${list}.dataset.testid || '${i}'`)}`;
        await clickOn(list, named);
        const open = '.themed-select-menu[role="listbox"]:not([data-closing])';
        await waitFor(driver, `!!document.querySelector('${open}')`, `${named} open`, 5000);
        await settle(popoverFaults(open, `Settings, ${named}`), `Settings ${named}`);
        await driver.press('Escape');
        await waitFor(driver, `!document.querySelector('.themed-select-menu')`, `${named} closed`, 5000);
      }
    }
    await driver.press('Escape');
    await waitFor(driver, `!${q('settings-dialog')}`, 'Settings closed');
    // The score.
    await driver.press('Control+2');
    await waitFor(driver, `!!${q('score-svg')} && !${q('score-loading')}`, 'the score drawn', 30000);
    faults.push(...await faultsAtRest(driver, () => layoutFaults(driver), 'the score'));
    await shot('the score');
    // The score's command palette and its keyboard, in the smallest window and in one a size up: each inside the
    // window, every row and key within the pointer's reach (by the lists' and the score's own scrolling).
    for (const [width, height] of SCORE_TOOL_WINDOWS) {
      if (width !== 1024) {
        await driver.resize(width, height);
        await waitFor(driver, `Math.abs(innerWidth - ${width} / ${zoom}) < 1.5`, `the page ${Math.round(width / zoom)} CSS px wide`, 10000);
      }
      const size = `${width} × ${height}`;
      await driver.press('Control+Shift+p');
      await waitFor(driver, `!!${q('score-palette')}`, `the command palette open (${size})`, 5000);
      await settle(popoverFaults('[data-testid="score-palette"]', `${size}, the command palette`), `${size} the command palette`);
      await driver.press('Escape');
      await waitFor(driver, `!${q('score-palette')}`, 'the command palette closed', 5000);
      await driver.press('k');
      await waitFor(driver, `!!${q('score-keyboard')}`, `the keyboard open (${size})`, 5000);
      await settle(popoverFaults('[data-testid="score-keyboard"]', `${size}, the keyboard`, { inline: 'center' }), `${size} the keyboard`);
      await driver.press('k');
      await waitFor(driver, `!${q('score-keyboard')}`, 'the keyboard closed', 5000);
    }
    await driver.press('Control+1');
    await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, 'the piano roll', 15000);
    await driver.js(`(window.__tessiroStores.settings.getState().setSetting('uiScale', 100), true)`);
    if (faults.length) failed.push(`${what}:\n      ${faults.join('\n      ')}`);
    log(`  ${faults.length ? 'FAIL' : 'ok  '}  1024 × 700, ${what}: every menu and popover inside the window and uncovered, every transport and Settings control within reach; the score's palette and keyboard, there and at 1280 × 800, the keys ${spans.join(', ')} (${Date.now() - t0} ms)`);
  }
  await restart();
  await waitFor(driver, `!!window.__tessiroStores && !!${q('piano-roll')}`, 'the piano roll', 30000);
  await driver.resize(1440, 900);
  await waitFor(driver, 'innerWidth > 1400', 'the window back at 1440 × 900', 10000);
  assert.deepEqual(failed, [], 'the window at 1024 × 700 at each scale');
}
