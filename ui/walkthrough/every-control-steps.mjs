// Note input beside every control the window shows, as a musician uses them
// between the notes: in the sheet music with note input on, the table of
// controls is read from the page itself (every button, menu button, toggle,
// list, slider and dialog opener of the transport bar, the score's tool row,
// the sidebar and the header, and each item of the File and Help menus), and
// each is used with the X server's pointer under a window manager and done
// with the ordinary way: by itself (a button, a toggle), or, where it opens a
// menu, list, picker or dialog, by Escape, by a press outside, by a choice of
// the option already chosen, or by the dialog's own button. Each menu opened
// must stay open until it is closed; after each row a G typed on the X
// keyboard must write a note at the caret, and no Generate start. Nothing
// between the steps gives the focus or changes the song by script: the melody
// is the example's, made by clicks, and the caret is where the letters left
// it. Every row is tried; the step fails with each that went wrong.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cameToRest } from './at-rest.mjs';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
const melody = `(${store}.project.tracks.find((t) => t.type === 'melody')?.notes ?? [])`;
const caretNow = `Number(${q('score-caret')}?.dataset.beat)`;
const busy = `(${q('generate-button')}?.getAttribute('aria-busy') === 'true')`;
const noteInputOn = `(!!${q('score-entry-chip')} && ${q('score-note-input')}?.getAttribute('aria-pressed') === 'true')`;

/** Where the focus is: a test id (its own or its nearest marked parent's), "note" in the score's notes, or the tag. */
const focusIs = `(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return 'body';
  if (a.getAttribute('role') === 'option' && a.closest('[data-testid="score-notes"]')) return 'a note';
  return a.dataset?.testid || a.closest('[data-testid]')?.dataset.testid || a.tagName.toLowerCase();
})()`;

/**
 * A menu, list, picker or dialog open outside the views (one fading out does not count): the
 * score's notes and the piano roll's grid are lists of the page itself, there whenever their view is.
 */
const OPENED = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [aria-modal="true"], [data-portal-child]';
const openNow = `[...document.querySelectorAll(${JSON.stringify(OPENED)})].filter((el) => !el.closest('[data-testid="score-paper"], [data-testid="grid"], [data-closing]')
  && el.getClientRects().length > 0)`;
/** The open popups, outermost only, by a name each (test id, else label, else role). */
const openNames = `${openNow}.filter((el, _, all) => !all.some((o) => o !== el && o.contains(el)))
  .map((el) => el.dataset.testid || el.getAttribute('aria-label') || el.getAttribute('role'))`;

/** The popup of that name among those open now (a script expression). */
const popupNamed = (name) => `${openNow}.find((e) => (e.dataset.testid || e.getAttribute('aria-label') || e.getAttribute('role')) === ${JSON.stringify(name)})`;
/** The button of a popup `el` that closes it by itself (its close button, Done or Cancel), if any (a script expression of `el`). */
const ownButton = (el) => `[...(${el}).querySelectorAll('button')].find((b) => b.getClientRects().length > 0 && (b.getAttribute('aria-label') === 'Close' || /^(Close|Done|Cancel)$/.test(b.textContent.trim())))`;
/** The option of a popup `el` that is chosen now, if any. */
const chosenOption = (el) => `(${el}).querySelector('[role="option"][aria-selected="true"], [role="menuitemradio"][aria-checked="true"], [role="option"][aria-checked="true"]')`;

/** The areas the table is read from, in the order they are walked, and the controls counted in each. */
const AREAS = [
  ['the transport bar', `${q('transport-controls')}`],
  ['the score\'s tool row', `${q('score-view')}`],
  ['the sidebar', `${q('controls-sidebar')}`],
  ['the header', `${q('app-header')}`],
];
const CONTROLS = 'button, [role="button"], [role="switch"], [role="combobox"], [role="tab"], [role="radio"], [role="checkbox"], input[type="range"], input[type="checkbox"], select, summary';
/** The controls an area shows now, by a selector each (its test id, else its place among the area's controls). */
const controlsOf = (area) => `(() => {
  const area = ${area};
  if (!area) return [];
  const all = [...area.querySelectorAll(${JSON.stringify(CONTROLS)})]
    .filter((el) => !el.closest('[data-testid="score-paper"], [data-testid="score-keyboard"]') && el.getClientRects().length > 0);
  return all.map((el, i) => ({
    id: el.dataset.testid ? '[data-testid="' + el.dataset.testid + '"]' : null,
    index: i,
    name: el.dataset.testid || (el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent).trim().replace(/\\s+/g, ' ').slice(0, 32),
  }));
})()`;

/** The element of a row: by its test id, else by its place among its area's controls. */
const elementOf = (area, control) => (control.id ? `document.querySelector(${JSON.stringify(control.id)})`
  : `[...(${area}).querySelectorAll(${JSON.stringify(CONTROLS)})].filter((el) => !el.closest('[data-testid="score-paper"], [data-testid="score-keyboard"]') && el.getClientRects().length > 0)[${control.index}]`);

/** How long a menu opened must be seen open before it is closed (the menus that closed by themselves did so within a second). */
const STAYS_OPEN_MS = 1500;

/**
 * The walk: the example melody by clicks, Generate, the sheet music and note
 * input, a first letter; then every row. `shots` (a folder) keeps a picture of
 * the window at each row that went wrong.
 */
export async function runEveryControlSteps(driver, log = console.log, { shots } = {}) {
  const step = stepRunner(log);
  const shot = async (name) => {
    if (shots) await driver.screenshot(join(shots, `every-control ${name.replace(/[^\w .,-]+/g, '_')}.png`)).catch(() => {});
  };

  /** A click of the X pointer at the centre of `el` (a script expression), once it is shown, enabled, still and topmost there. */
  const clickOn = async (el, what, { right = false } = {}) => {
    await waitFor(driver, `(() => { const el = ${el}; return !!el && !el.disabled && el.getClientRects().length > 0; })()`, `${what} shown`, 10000);
    await cameToRest(driver, what);
    const at = await driver.js(`(() => { const el = ${el}; const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2, top = document.elementFromPoint(x, y);
      return top && (top === el || el.contains(top)) && x >= 0 && y >= 0 && x < innerWidth && y < innerHeight ? { x, y } : null; })()`);
    if (!at) throw new Error(`${what}: covered or outside the window where a click would land`);
    await driver.clickAt(at.x, at.y, { right });
  };
  const click = (id, what = id) => clickOn(q(id), what);
  /** A key of the X keyboard, to the window with the focus (the window manager gives it to the window under the pointer). */
  const key = (name) => driver.xdotool(['key', '--clearmodifiers', name]);
  /** A press outside every popup: on the header where no control lies (a press that gives nothing the focus). */
  const pressOutside = async () => {
    const at = await driver.js(`(() => {
      const header = ${q('app-header')}.getBoundingClientRect();
      for (let x = header.left + 4; x < header.right; x += 6) {
        const y = header.top + header.height / 2;
        const el = document.elementFromPoint(x, y);
        if (el && !el.closest('button, a, input, select, [role="button"], [tabindex], ' + ${JSON.stringify(OPENED)})) return { x, y };
      }
      return null;
    })()`);
    if (!at) throw new Error('no place in the header to press outside the popups');
    await driver.clickAt(at.x, at.y);
  };

  await step('the program\'s window wholly on the screen (where the X pointer reaches every control)', async () => {
    const [screenWidth, screenHeight] = driver.xdotool(['getdisplaygeometry']).trim().split(/\s+/).map(Number);
    const main = driver.xWindows().find((w) => /Tessiro$/.test(w.title));
    const geometry = driver.xdotool(['getwindowgeometry', main.id]);
    const [x, y] = /Position: (-?\d+),(-?\d+)/.exec(geometry).slice(1).map(Number);
    const [width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry).slice(1).map(Number);
    assert.ok(x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight,
      `the window at ${x},${y} ${width} x ${height} on a screen of ${screenWidth} x ${screenHeight}`);
  });

  await step('the example melody, Generate and note input in the sheet music, by clicks; a letter writes at the caret', async () => {
    await waitFor(driver, `!!${q('empty-try-example')}`, 'the empty grid', 30000);
    await cameToRest(driver, 'the empty grid');
    await click('empty-try-example');
    await waitFor(driver, `${melody}.length > 8`, 'the example melody', 10000);
    await click('generate-button');
    await waitFor(driver, `${store}.project.tracks.length > 1 && !${busy}`, 'the harmony generated', 60000);
    await click('view-switch');
    await waitFor(driver, `!!${q('score-svg')} && ${q('score-paper')}?.dataset.drawing === 'current'`, 'the score drawn', 30000);
    await click('score-note-input');
    await waitFor(driver, `${noteInputOn} && Number.isFinite(${caretNow})`, 'note input on', 10000);
    const caret = await driver.js(caretNow);
    const before = await driver.js(`${melody}.length`);
    key('c');
    await waitFor(driver, `${melody}.length === ${before + 1} && ${melody}.some((n) => Math.abs(n.start - ${caret}) < 1e-6)`, 'a C written at the caret', 5000);
  }, { limitMs: 180_000 });

  // A Generate started from a row on sets the button busy: the page notes it (it reads, it changes nothing).
  const watchGenerate = () => driver.js(`(() => { const b = ${q('generate-button')}; window.__generateStarted = false; window.__generateWatch?.disconnect();
    if (b) { window.__generateWatch = new MutationObserver(() => { if (b.getAttribute('aria-busy') === 'true') window.__generateStarted = true; });
      window.__generateWatch.observe(b, { attributes: true, attributeFilter: ['aria-busy'] }); } return true; })()`);

  /** G typed now: written at the caret (a G of the song's key: G, G sharp or G flat), the caret after it, and no Generate. */
  const letterWrites = async () => {
    await waitFor(driver, `!${busy}`, 'Generate at rest', 60000);
    await waitFor(driver, `!!${q('score-svg')} && ${q('score-paper')}?.dataset.drawing === 'current' && Number.isFinite(${caretNow})`, 'the score and its caret', 30000);
    const caret = await driver.js(caretNow);
    await watchGenerate();
    // Where the key goes, for a row that fails: the element it reaches and whether anything took it (read, not changed).
    await driver.js(`(() => { window.__keySeen = null;
      const seen = (e) => { window.__keySeen = { at: (e.target.dataset?.testid || e.target.getAttribute?.('role') || e.target.tagName), taken: e.defaultPrevented }; };
      window.addEventListener('keydown', seen, { once: true });
      return true; })()`);
    key('g');
    await waitFor(driver, `${melody}.some((n) => Math.abs(n.start - ${caret}) < 1e-6 && [6, 7, 8].includes(n.pitch % 12)) && ${caretNow} > ${caret} + 1e-6`,
      `a G written at the caret (beat ${caret}) and the caret after it`, 5000).catch(async (e) => {
      const seen = await driver.js('window.__keySeen');
      throw new Error(`${e.message}; the key ${seen ? `reached ${seen.at}${seen.taken ? ', taken' : ', not taken'}` : 'reached no element of the page'}`);
    });
    if (await driver.js(`window.__generateStarted || ${busy}`)) throw new Error('G started Generate');
  };

  /** What the row opened: the popups open now that were not before. */
  const opened = async (before) => (await driver.js(openNames)).filter((n) => !before.includes(n));

  /** Waits `STAYS_OPEN_MS` and fails when the popup `name` is no longer open then (or the focus left it for the body). */
  const staysOpen = async (name) => {
    await driver.sleep(STAYS_OPEN_MS);
    const now = await driver.js(openNames);
    if (!now.includes(name)) throw new Error(`"${name}" closed by itself within ${STAYS_OPEN_MS} ms of opening (the focus on ${await driver.js(focusIs)})`);
  };

  /** The ways a popup is done with, by what it is. */
  const waysToClose = async (name) => {
    const kind = await driver.js(`(() => { const el = ${popupNamed(name)};
      if (!el) return null;
      const role = el.getAttribute('role');
      const own = ${ownButton('el')};
      const chosen = ${chosenOption('el')};
      // A panel in the page's flow (the key picker in the sidebar) is no popup a press outside closes.
      let floating = false;
      for (let e = el; e && e !== document.body && !floating; e = e.parentElement) floating = ['fixed', 'absolute'].includes(getComputedStyle(e).position);
      return { modal: el.getAttribute('aria-modal') === 'true' || role === 'alertdialog' || !floating, own: !!own, chosen: !!chosen };
    })()`);
    if (!kind) return ['Escape'];
    // A press outside a modal dialog lands on the layer under it, which is the dialog's own (its Cancel).
    return ['Escape', ...(kind.modal ? [] : ['a press outside']), ...(kind.own ? ['its own button'] : []), ...(kind.chosen ? ['the option already chosen'] : [])];
  };
  const closeBy = async (name, way) => {
    if (way === 'Escape') key('Escape');
    else if (way === 'a press outside') await pressOutside();
    else if (way === 'its own button') await clickOn(ownButton(popupNamed(name)), `the close button of "${name}"`);
    else await clickOn(chosenOption(popupNamed(name)), `the chosen option of "${name}"`);
    await waitFor(driver, `!${openNames}.includes(${JSON.stringify(name)})`, `"${name}" closed by ${way}`, 5000).catch(async (e) => {
      throw new Error(`${e.message} (open: ${(await driver.js(openNames)).join(', ')})`);
    });
  };

  /** Back to the state each row starts from: nothing open, the sheet music shown with note input on, Generate at rest. */
  const backToStart = async () => {
    for (let i = 0; i < 3 && (await driver.js(`${openNow}.length > 0`)); i++) {
      key('Escape');
      await driver.sleep(300);
    }
    // A panel whose keys go only to what is in it is closed by its own button.
    const own = ownButton(`${openNow}[0]`);
    if (await driver.js(`${openNow}.length > 0 && !!${own}`)) await clickOn(own, 'the close button of what is still open');
    await waitFor(driver, `!${busy}`, 'Generate at rest', 60000);
    if (!(await driver.js(`!!${q('score-view')}`))) {
      await click('view-switch');
      await waitFor(driver, `!!${q('score-svg')} && ${q('score-paper')}?.dataset.drawing === 'current'`, 'the score drawn again', 30000);
    }
    if (!(await driver.js(noteInputOn))) {
      await click('score-note-input');
      await waitFor(driver, noteInputOn, 'note input on again', 10000);
    }
  };

  /**
   * What a press did, once it has done it: the page has had the press (the X server hands it on when the
   * page is free), a view the press switched has gone and the other stands, and the window is at rest.
   */
  const afterPress = async (what) => {
    await waitFor(driver, 'window.__pressSeen === true', `the press on ${what} reaching the page`, 10000);
    await waitFor(driver, `(() => { const view = ${q('view-switch')}?.dataset.view;
      return document.querySelectorAll('.editor-view').length === 1 && !!view && !!document.querySelector('[data-testid="' + view + '-view-slot"]'); })()`,
    `the view after the press on ${what}`, 10000);
    await cameToRest(driver, what);
  };

  const failed = [];
  const fail = (text) => {
    failed.push(text);
    log(`      FAIL ${text}`);
  };
  const passed = [];
  /** A row that went wrong: named with where the focus is and whether note input is on, pictured, and the start state brought back. */
  const rowFailed = async (label, e) => {
    fail(`${label}: ${e.message} (the focus on ${await driver.js(focusIs)}, note input ${await driver.js(noteInputOn) ? 'on' : 'off'})`);
    await shot(label);
    await backToStart().catch(() => {});
  };
  const leftOut = [];
  /**
   * One control: `use` opens or runs it (the X pointer); then what it opened is looked at, kept open a while, and
   * closed by each of its ways in turn (the control used again for each), each followed by G.
   */
  const row = async (what, use) => {
    const before = await driver.js(openNames);
    await driver.js(`(() => { window.__pressSeen = false; const seen = () => { window.__pressSeen = true; };
      for (const end of ['pointerup', 'pointercancel']) window.addEventListener(end, seen, { capture: true, once: true }); return true; })()`);
    try {
      await use();
      await afterPress(what);
    } catch (e) {
      await rowFailed(what, e);
      return;
    }
    const popups = await opened(before);
    if (!(await driver.js(`!!${q('score-view')} && ${noteInputOn}`)) && popups.length === 0) {
      // A control that leaves the sheet music (the view switch) or note input (its own button) has no caret to write at.
      leftOut.push(`${what} (leaves ${(await driver.js(`!!${q('score-view')}`)) ? 'note input' : 'the sheet music'})`);
      await backToStart();
      return;
    }
    if (popups.length === 0) {
      // Done with once used: a text field it put in its place is finished with Enter.
      try {
        if (await driver.js(`['INPUT', 'TEXTAREA'].includes(document.activeElement?.tagName) && document.activeElement.type !== 'range' && document.activeElement.type !== 'checkbox'`)) key('Return');
        await letterWrites();
        passed.push(what);
      } catch (e) {
        await rowFailed(what, e);
        return;
      }
      await backToStart().catch(() => {});
      return;
    }
    const name = popups[0];
    const ways = await waysToClose(name);
    for (const [i, way] of ways.entries()) {
      const label = `${what}, "${name}" closed by ${way}`;
      try {
        if (i > 0) {
          await use();
          await waitFor(driver, `${openNames}.includes(${JSON.stringify(name)})`, `"${name}" open again`, 10000);
        }
        await staysOpen(name);
        await closeBy(name, way);
        await letterWrites();
        passed.push(label);
      } catch (e) {
        await rowFailed(label, e);
      }
    }
    await backToStart().catch(() => {});
  };

  // The song saved under a name (the program's save dialog answers with "Mein Lied.tsr"), then the tour started over it
  // from each view: its first card shows, Escape ends it, and Ctrl+S asks for a name (the dialog answers with another
  // file) rather than write the tour's sample into Mein Lied.tsr; one Undo brings the song and its file back.
  await step('the tour started over a saved song from the sheet music and from the grid: its first card, then Esc and Ctrl+S leave the file as saved', async () => {
    const status = `(${q('ambient-status')}?.textContent ?? '')`;
    const pitches = `JSON.stringify(${melody}.map((n) => n.pitch))`;
    const mine = await driver.js(pitches);
    key('ctrl+s');
    await waitFor(driver, `${store}.currentProjectPath?.endsWith('/Mein Lied.tsr') && ${status} === 'Project saved as Mein Lied.tsr'`, 'the song saved as Mein Lied.tsr', 15000);
    const path = await driver.js(`${store}.currentProjectPath`);
    const inFile = (file) => JSON.stringify(JSON.parse(readFileSync(file, 'utf8')).project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch));
    assert.equal(inFile(path), mine);
    for (const view of ['score', 'grid']) {
      if (await driver.js(`${q('view-switch')}?.dataset.view !== ${JSON.stringify(view)}`)) {
        await click('view-switch');
        await waitFor(driver, `${q('view-switch')}?.dataset.view === ${JSON.stringify(view)} && document.querySelectorAll('.editor-view').length === 1`, `the ${view} shown`, 30000);
      }
      await click('help-menu-button', 'the Help menu');
      await click('help-menu-start-tutorial', 'Replay Guided Tutorial');
      await click('tour-start', 'Start Tour');
      await waitFor(driver, `document.documentElement.getAttribute('data-qv-tutorial-step') === '1' && !!document.querySelector('[data-testid="tour-card"]') && !${q('tour-start')}`,
        `the tour's first step card, started from the ${view}`, 15000).catch(async (e) => {
        await shot(`tour from the ${view}`);
        throw e;
      });
      await shot(`the tour's first card from the ${view}`);
      key('Escape');
      await waitFor(driver, `!document.querySelector('[data-testid="tour-card"]') && !document.documentElement.hasAttribute('data-qv-tutorial-step')`, 'the tour ended by Escape', 10000);
      // The tour's song has no file: Ctrl+S asks for one (the dialog answers with a file of its own).
      // The status of the last save may still show: the save of this Ctrl+S is a status of its own.
      const before = await driver.js(status);
      key('ctrl+s');
      const own = `Tour from the ${view}.tsr`;
      await waitFor(driver, `${status}.startsWith('Project saved') && ${status} !== ${JSON.stringify(before)}`, `Ctrl+S from the ${view}`, 15000);
      assert.equal(await driver.js(status), `Project saved as ${own}`, `from the ${view}: the tour's song saved where the dialog said, not over Mein Lied.tsr`);
      assert.equal(inFile(path), mine, `from the ${view}: Mein Lied.tsr keeps its notes`);
      key('ctrl+z');
      await waitFor(driver, `${store}.currentProjectPath === ${JSON.stringify(path)} && ${pitches} === ${JSON.stringify(mine)}`, 'the saved song and its file back by Undo', 10000);
    }
    await backToStart();
  }, { limitMs: 180_000 });

  // The table, read once the sheet music stands with note input on.
  await cameToRest(driver, 'the sheet music');
  const table = [];
  for (const [area, root] of AREAS) table.push(...(await driver.js(controlsOf(root))).map((control) => ({ area, root, control })));
  assert.ok(table.length > 30, `the table holds the window's controls (${table.length})`);
  log(`      the table: ${table.length} controls (${AREAS.map(([a, r]) => `${a} ${table.filter((t) => t.root === r).length}`).join(', ')})`);

  for (const [area, root] of AREAS) {
    const rows = table.filter((t) => t.root === root);
    await step(`${area}: each of its ${rows.length} controls by the pointer, done with, then G at the caret`, async () => {
      for (const { control } of rows) {
        const el = elementOf(root, control);
        const usable = await driver.js(`(() => { const el = ${el}; return !!el && !el.disabled && el.getAttribute('aria-disabled') !== 'true' && el.getClientRects().length > 0; })()`);
        if (!usable) {
          leftOut.push(`${area}: ${control.name} (disabled now)`);
          continue;
        }
        await row(`${area}: ${control.name}`, () => clickOn(el, control.name));
      }
    }, { limitMs: 900_000 });
  }

  // Each item of the menus the header opens: a dialog it opens is judged like any other; an item that opens none is a choice.
  for (const [menu, button] of [['the File menu', 'file-menu-button'], ['the Help menu', 'help-menu-button']]) {
    await click(button);
    await waitFor(driver, `${openNow}.some((m) => m.querySelector('[role^="menuitem"]'))`, `${menu} open`, 5000);
    const items = await driver.js(`${openNow}.flatMap((m) => [...m.querySelectorAll('[role^="menuitem"]')]).filter((b) => !b.disabled && b.getAttribute('aria-haspopup') !== 'menu')
      .map((b) => ({ id: b.dataset.testid, name: b.textContent.trim().replace(/\\s+/g, ' ').slice(0, 32) }))`);
    key('Escape');
    await waitFor(driver, `!document.querySelector('[role="menu"]')`, `${menu} closed`, 5000);
    await backToStart();
    await step(`${menu}: each of its ${items.length} items chosen by the pointer, what it opens done with, then G at the caret`, async () => {
      for (const item of items) {
        // The tour's cards and the test sound are no dialog of the window's: the tour is walked on its own.
        await row(`${menu} ▸ ${item.name}`, async () => {
          await click(button, menu);
          await waitFor(driver, `!!${q(item.id)}`, `${item.name} in ${menu}`, 5000);
          await click(item.id, item.name);
          await waitFor(driver, `!${q(item.id)}`, `${menu} closed by the choice`, 5000);
        });
        // The tour runs until it is closed: Escape ends it before the next row.
        if (await driver.js(`!!document.querySelector('.driver-popover, [data-testid="tour-skip"]')`)) {
          key('Escape');
          await waitFor(driver, `!document.querySelector('.driver-popover, [data-testid="tour-skip"]')`, 'the tour ended', 10000).catch(() => {});
          await backToStart();
        }
      }
    }, { limitMs: 600_000 });
  }

  // The header's MIDI handle by the X pointer: a click and a press let go where it began are no drag (no file is made,
  // no drag begins, no notice), and a drag out of the window begins the program's drag, which ends with no notice and
  // leaves the pointer and the keys to the window (G writes at the caret).
  await step('the MIDI handle by the X pointer: a click and a short press begin nothing, a drag out of the window shows no error', async () => {
    await backToStart();
    const handle = q('header-midi-drag');
    // What the page shows of the handle and the notices: read, never changed.
    await driver.js(`(() => { const h = ${handle}; window.__midiDrag = { began: 0, ended: 0, notices: 0 };
      window.__midiDragWatch?.disconnect();
      let dragging = false;
      window.__midiDragWatch = new MutationObserver(() => {
        const now = h.classList.contains('midi-drag__handle--dragging');
        if (now && !dragging) window.__midiDrag.began += 1;
        if (!now && dragging) window.__midiDrag.ended += 1;
        dragging = now;
        if (document.querySelector('[data-testid="error-notice"]')) window.__midiDrag.notices += 1;
      });
      window.__midiDragWatch.observe(document.body, { attributes: true, childList: true, subtree: true });
      return true; })()`);
    const centre = async () => {
      await waitFor(driver, `!!${handle} && !${handle}.disabled`, 'the MIDI handle enabled', 10000);
      await cameToRest(driver, 'the MIDI handle');
      return driver.js(`(() => { const r = ${handle}.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
    };
    /** The press reaches the page and is let go: the page has seen the release and drawn twice since. */
    const released = async (what, act) => {
      await driver.js(`(() => { window.__releaseSeen = false; window.addEventListener('pointerup', () => { window.__releaseSeen = true; }, { capture: true, once: true }); return true; })()`);
      await act();
      await waitFor(driver, 'window.__releaseSeen === true', `the release of ${what} reaching the page`, 10000);
      await driver.js(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    };
    const seen = () => driver.js('window.__midiDrag');
    const noNotice = `!document.querySelector('[data-testid="error-notice"]')`;
    for (const [what, words] of [['a click', ['click', '1']], ['a press of 0.4 s let go where it began', ['mousedown', '1', 'sleep', '0.4', 'mouseup', '1']]]) {
      const at = await centre();
      await released(what, () => driver.pointerAt(at.x, at.y, words));
      assert.deepEqual(await seen(), { began: 0, ended: 0, notices: 0 }, `${what} on the MIDI handle began no drag and showed no notice`);
      assert.ok(await driver.js(noNotice), `${what}: no notice`);
    }
    // A drag: pressed on the handle, moved a little, then out of the window to a corner of the screen, and let go there.
    const at = await centre();
    const main = driver.xWindows().find((w) => /Tessiro$/.test(w.title));
    const geometry = driver.xdotool(['getwindowgeometry', main.id]);
    const [wx, wy] = /Position: (-?\d+),(-?\d+)/.exec(geometry).slice(1).map(Number);
    const [ww, wh] = /Geometry: (\d+)x(\d+)/.exec(geometry).slice(1).map(Number);
    const [screenWidth, screenHeight] = driver.xdotool(['getdisplaygeometry']).trim().split(/\s+/).map(Number);
    const outside = wx + ww + 40 < screenWidth ? [wx + ww + 40, wy + 20] : [Math.min(screenWidth - 5, wx + 20), wy + wh + 40 < screenHeight ? wy + wh + 40 : screenHeight - 5];
    assert.ok(outside[0] >= wx + ww || outside[1] >= wy + wh, `a place outside the window (${wx},${wy} ${ww} x ${wh}) on the screen`);
    await driver.pointerAt(at.x, at.y, ['mousedown', '1', 'sleep', '0.1', 'mousemove_relative', '--', '6', '6', 'sleep', '0.1', 'mousemove_relative', '--', '12', '12', 'sleep', '0.2']);
    await waitFor(driver, 'window.__midiDrag.began === 1', 'the drag begun by the moving press', 10000);
    driver.xdotool(['mousemove', String(outside[0]), String(outside[1]), 'sleep', '0.3', 'mousemove_relative', '--', '5', '5', 'sleep', '0.3', 'mouseup', '1']);
    await waitFor(driver, 'window.__midiDrag.ended === 1', 'the program\'s drag answered', 20000);
    await driver.js(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    assert.deepEqual(await seen(), { began: 1, ended: 1, notices: 0 }, 'the drag out of the window showed no notice');
    // The pointer and the keys are the window's again: back over the page, the letters write at the caret.
    await driver.pointerAt(at.x, at.y + 40, []);
    await backToStart();
    await letterWrites();
  }, { limitMs: 120_000 });

  log(`      ${passed.length} rows wrote their G at the caret; left out: ${leftOut.length ? leftOut.join('; ') : 'none'}`);
  assert.deepEqual(failed, [], 'every control used mid-entry, done with, then G');
}
