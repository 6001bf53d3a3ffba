// Closing the main window with the fake bridge: the shell's close request
// reaches the page, which writes its autosave and asks before it quits.
import assert from 'node:assert/strict';
import { waitFor } from './harmony-steps.mjs';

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
