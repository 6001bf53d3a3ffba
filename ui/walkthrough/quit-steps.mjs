// Closing the main window with the fake bridge: the shell's close request
// reaches the page, which writes its autosave and asks before it quits.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { longHarmonisedSong } from './bound-songs.mjs';
import { keptPieceIds } from './kept-record.mjs';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const calls = (name) => `window.__walk.calls.filter((c) => c.name === ${JSON.stringify(name)})`;

export async function runQuitSteps(driver, log = console.log) {
  await driver.js(`(() => {
    const s = window.__tessiroStores.project.getState();
    s.setNotes(s.project.tracks[0].id, [...s.project.tracks[0].notes, { pitch: 72, start: 30, duration: 1, velocity: 0.8 }]);
    window.__tessiroStores.settings.setState({ confirmQuitWithUnsavedChanges: true });
    localStorage.removeItem('qv-autosave-v1');
    window.__walk.calls.length = 0;
    window.__walk.fire('tsr:close-requested');
    return true;
  })()`);
  await waitFor(driver, `!!${q('quit-confirm-dialog')}`, 'the quit question');
  assert.equal(await driver.js(`JSON.parse(localStorage.getItem('qv-autosave-v1')).project.tracks[0].notes.some((n) => n.pitch === 72)`), true);
  assert.equal(await driver.js(`${calls('plugin:process|exit')}.length`), 0);
  await driver.click('quit-confirm-quit');
  await waitFor(driver, `${calls('plugin:process|exit')}.length === 1`, 'the exit command');
  assert.deepEqual(await driver.js(`${calls('plugin:process|exit')}[0].args`), { code: 0 });
  log('  ok  closing with unsaved work: autosaved, "Save before quitting?", then exit 0');
}

const PROMISE = 'Unsaved changes come back the next time you open Tessiro.';
const LOST = "Your changes will be lost if you don't save them.";

/** Clicks an element of the page with the X server's pointer once it is shown, in view and on top (20 s at most). */
export async function xClick(driver, id) {
  const centre = `(() => {
    const el = ${q(id)};
    if (!el || el.disabled) return null;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return null;
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const top = document.elementFromPoint(x, y);
    return top && (top === el || el.contains(top)) ? [x, y] : null;
  })()`;
  await waitFor(driver, centre, `the control "${id}" ready for a click`, 20_000);
  const [x, y] = await driver.js(centre);
  await driver.clickAt(x, y);
}

/** The main window asked to close by the window manager: the pointer over it, Alt+F4 (twm's f.delete). */
function closeFromTheWindowManager(driver) {
  const main = driver.xWindows().find((w) => /Tessiro$/.test(w.title));
  if (!main) throw new Error(`no main window among ${JSON.stringify(driver.xWindows())}`);
  driver.xdotool(['mousemove', '--window', main.id, '300', '300']);
  driver.xdotool(['key', '--clearmodifiers', 'alt+F4']);
}

/**
 * The quit on the desktop program, by the X server's pointer and keys under a window manager (real-app.mjs
 * --quit): a 16-track song of 77,752 notes, past what the page's storage holds, opened through File ▸ Open and
 * its harmony cleared; the window closed by the window manager asks, and Cancel keeps the program, also for
 * closes 2, 10 and 20 s after a Cancel; "Don't save" quits and the next start brings the song back with the
 * edit, which the program kept. Then the same with the program's folder for the record unwritable: the
 * question says the changes will be lost unless saved, and they are.
 */
export async function runQuitAppSteps(driver, log = console.log, { shots } = {}) {
  const step = stepRunner(log);
  const song = longHarmonisedSong();
  const path = join(driver.home, 'Documents', 'long-song.tsr');
  writeFileSync(path, song.text);
  const state = join(driver.home, '.local', 'state', 'tessiro');
  // The window as it shows once nothing moves (a dialog has finished coming in).
  const shot = async (name) => {
    if (!shots) return;
    await waitFor(driver, 'document.getAnimations().length === 0', 'the window at rest', 10_000);
    await driver.screenshot(join(shots, `quit-${name}.png`));
  };
  const store = 'window.__tessiroStores.project.getState()';
  const notes = `${store}.project.tracks.reduce((n, t) => n + t.notes.length, 0)`;
  const cleared = song.notes - 8 * 4800;
  const question = async (body) => {
    await waitFor(driver, `!!${q('quit-confirm-dialog')}`, 'the quit question', 20_000);
    assert.equal(await driver.js(`${q('quit-confirm-body')}.textContent`), body);
    await waitFor(driver, `document.activeElement === ${q('quit-confirm-save')}`, 'Save to have the first focus', 5_000);
  };

  const openAndClear = async (before = () => {}) => {
    await driver.setDialogAnswers([path]);
    await before();
    await driver.reload();
    await waitFor(driver, `!!window.__tessiroStores && !!${q('file-menu-button')}`, 'the main view', 60_000);
    // "Ask before quitting" on, in Settings.
    await xClick(driver, 'file-menu-button');
    await xClick(driver, 'file-settings');
    await xClick(driver, 'settings-confirm-quit-true');
    driver.xdotool(['key', 'Escape']);
    await xClick(driver, 'file-menu-button');
    await xClick(driver, 'file-open');
    await waitFor(driver, `${q('ambient-status')}?.textContent === 'Loaded "long-song"'`, 'the song to open', 60_000);
    assert.equal(await driver.js(notes), song.notes);
    await xClick(driver, 'clear-harmony-button');
    await waitFor(driver, `${notes} === ${cleared}`, 'the harmony cleared', 20_000);
    return Date.now();
  };

  await step(`a 16-track song of ${song.notes} notes opened through File ▸ Open and its harmony cleared: the program keeps the edit the page's storage cannot`, async () => {
    const edited = await openAndClear();
    // The page's storage takes neither record of a song this long; the program's record holds the 8 tracks left.
    for (const end = Date.now() + 20_000; keptPieceIds(driver.home)?.length !== 8; await driver.sleep(50)) {
      if (Date.now() > end) throw new Error(`the program's record holds ${JSON.stringify(keptPieceIds(driver.home))}`);
    }
    log(`      the program's record on disk ${Date.now() - edited} ms after the click (at most this late: it was looked for every 50 ms)`);
    assert.equal(await driver.js(`${q('error-notice')}?.textContent ?? ''`), '', 'no notice says the work is not kept');
  }, { limitMs: 180_000 });

  await step('closed by the window manager, the program asks; closes 2, 10 and 20 s after a Cancel each ask again and the program stays', async () => {
    closeFromTheWindowManager(driver);
    await question(PROMISE);
    await shot('question');
    for (const wait of [2000, 10_000, 20_000]) {
      await xClick(driver, 'quit-confirm-cancel');
      await waitFor(driver, `!${q('quit-confirm-dialog')}`, 'the question to close', 10_000);
      // The user comes back to the window this much later.
      await driver.sleep(wait);
      assert.ok(driver.xWindows().some((w) => /Tessiro$/.test(w.title)), 'the window is still there');
      closeFromTheWindowManager(driver);
      await question(PROMISE);
      log(`      a close ${wait / 1000} s after Cancel: asked again`);
    }
  }, { limitMs: 180_000 });

  await step('"Don\'t save" quits, and the next start brings the song back with the edit', async () => {
    await xClick(driver, 'quit-confirm-quit');
    await driver.waitForExit(20_000);
    await driver.reload();
    await waitFor(driver, `!!${q('auto-restore-toast')}`, 'the song to come back', 60_000);
    assert.equal(await driver.js(notes), cleared);
    assert.equal(await driver.js(`${store}.project.tracks.some((t) => t.type === 'harmony')`), false, 'the cleared harmony stays cleared');
    await shot('back');
  }, { limitMs: 180_000 });

  await step('with the program\'s folder for the record unwritable, the question says the changes will be lost unless saved, and "Don\'t save" loses them', async () => {
    // A file stands where the program's state folder was (the record kept before goes with it), from its start on.
    // The program that brought the song back ends first: it may still be writing its record into that folder.
    await openAndClear(async () => {
      await driver.killProgram();
      rmSync(state, { recursive: true, force: true });
      writeFileSync(state, 'not a folder');
    });
    await waitFor(driver, `${q('error-notice')}?.textContent.includes('automatic backup') || ${q('error-notice')}?.textContent.includes("couldn't save your latest changes")`,
      'the notice that the work is not kept', 20_000);
    closeFromTheWindowManager(driver);
    await question(LOST);
    assert.equal(await driver.js(`!!${q('quit-confirm-dont-ask')}`), false, 'no "Don\'t ask again" where the question must be asked');
    await shot('question-lost');
    await xClick(driver, 'quit-confirm-quit');
    await driver.waitForExit(20_000);
    await driver.reload();
    await waitFor(driver, `!!window.__tessiroStores && !!${q('file-menu-button')}`, 'the main view', 60_000);
    assert.notEqual(await driver.js(notes), cleared, 'the lost edit does not come back');
    rmSync(state, { force: true });
  }, { limitMs: 240_000 });
}
