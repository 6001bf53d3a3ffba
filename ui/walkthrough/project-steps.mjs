// Projects on disk, walked in both runs: save, start fresh, open again, and
// files that must leave the open document as it was. The driver adds to the
// shared ones: home (the run's temporary HOME) and answerDialog(kind, value),
// which makes the next "save" or "open" dialog answer with that path (the
// desktop program takes its answers, in this order, from PROJECT_DIALOG_ANSWERS).
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './harmony-steps.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;

/** The dialog answers the project steps use, in the order they ask. */
export function projectDialogAnswers(home) {
  const at = (name) => join(home, name);
  return [at('Song.tsr'), at('Song.tsr'), at('truncated.tsr'), at('newer.tsr'), at('damaged.tsr')];
}

async function waitStatus(driver, text, timeoutMs = 15000) {
  await waitFor(driver, `${q('ambient-status')}.textContent === ${JSON.stringify(text)}`, `the status "${text}"`, timeoutMs);
}

const melodyPitches = (driver) => driver.js(`${store}.project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch).join(',')`);

export async function runProjectSteps(driver, log = console.log) {
  const step = async (name, fn) => {
    const t0 = Date.now();
    await fn();
    log(`  ok  ${name} (${Date.now() - t0} ms)`);
  };
  const [savePath, , truncatedPath, newerPath, damagedPath] = projectDialogAnswers(driver.home);

  await step('save: Ctrl+S writes the project file, a second Ctrl+S saves over it', async () => {
    await driver.js(`(['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`);
    await driver.open('/');
    await waitFor(driver, `!!window.__tessiroStores && !!${q('empty-layout')}`, 'the main view', 20000);
    await driver.js(`(${store}.setProject({ tempo: 128, timeSignature: [4, 4], key: 'F#', scale: 'minor', tracks: [{ id: 'melody', type: 'melody', name: 'Melody',
      notes: [66, 68, 69, 71].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })), muted: false, solo: false, visible: true, instrument: 'piano' }] }), ${store}.setCurrentProjectPath(null), true)`);
    await driver.answerDialog('save', savePath);
    await driver.press('Control+s');
    await waitStatus(driver, 'Project saved as Song.tsr');
    const file = JSON.parse(readFileSync(savePath, 'utf8'));
    assert.deepEqual(Object.keys(file), ['version', 'fileType', 'name', 'createdAt', 'savedAt', 'project', 'harmonySettings', 'generationConfig', 'appState']);
    assert.equal(file.version, '1.0.0');
    assert.equal(file.fileType, 'tessiro-project');
    assert.equal(file.project.tracks[0].notes.length, 4);
    await driver.press('Control+s');
    await waitStatus(driver, 'Project saved');
  });

  await step('start fresh: an edit asks first, "Don\'t save" empties the document', async () => {
    await driver.js(`(${store}.setNotes('melody', [...${store}.project.tracks[0].notes, { pitch: 73, start: 4, duration: 1, velocity: 0.8 }]), true)`);
    await driver.press('Control+Shift+N');
    await waitFor(driver, `!!${q('save-changes-dialog')} && !!${q('save-changes-discard')}`, 'the save-changes question');
    await driver.click('save-changes-discard');
    await waitStatus(driver, 'Started fresh');
    assert.equal(await melodyPitches(driver), '');
  });

  await step('reopen: Ctrl+O loads the saved song', async () => {
    await driver.answerDialog('open', savePath);
    await driver.press('Control+o');
    await waitStatus(driver, 'Loaded "Song"');
    assert.equal(await melodyPitches(driver), '66,68,69,71');
    assert.equal(await driver.js(`${store}.currentProjectPath`), savePath);
  });

  await step('bad files leave the open document as it was', async () => {
    const saved = readFileSync(savePath, 'utf8');
    writeFileSync(truncatedPath, saved.slice(0, saved.length / 2));
    writeFileSync(newerPath, JSON.stringify({ ...JSON.parse(saved), version: '1.2.0' }));
    const damaged = JSON.parse(saved);
    damaged.project.tracks[0].notes.push({ pitch: 300, start: 0, duration: 1, velocity: 1 });
    writeFileSync(damagedPath, JSON.stringify(damaged));
    const cases = [
      [truncatedPath, "Tessiro couldn't open that file. It isn't a Tessiro project, or it's damaged. If you have another copy, open that one."],
      [newerPath, 'This project was made with a newer Tessiro. Update Tessiro (Help > Check for Updates…) to open it.'],
    ];
    for (const [path, text] of cases) {
      await driver.js(`(${q('error-notice')}?.querySelector('.notice-banner__close')?.click(), true)`);
      await waitFor(driver, `!${q('error-notice')}`, 'no error notice');
      await driver.answerDialog('open', path);
      await driver.press('Control+o');
      await waitFor(driver, `${q('error-notice')}?.textContent.includes(${JSON.stringify(text)})`, `the text for ${path}`);
      assert.equal(await melodyPitches(driver), '66,68,69,71');
      assert.equal(await driver.js(`${store}.currentProjectPath`), savePath);
    }
    await driver.js(`(${q('error-notice')}?.querySelector('.notice-banner__close')?.click(), true)`);
    await driver.answerDialog('open', damagedPath);
    await driver.press('Control+o');
    await waitStatus(driver, 'Opened. 1 damaged note was left out.');
    assert.equal(await melodyPitches(driver), '66,68,69,71');
  });

  await step('autosave: an edit is written after 5 s and comes back after a reload; "Start fresh" clears it', async () => {
    await driver.js(`(${store}.setNotes('melody', [...${store}.project.tracks[0].notes, { pitch: 74, start: 6, duration: 1, velocity: 0.8 }]), true)`);
    await waitFor(driver, `(localStorage.getItem('qv-autosave-v1') ?? '').includes('"pitch":74')`, 'the autosave record', 15000);
    await driver.reload();
    await waitFor(driver, `${q('auto-restore-toast')}?.textContent.includes('Your last song is back.')`, 'the autosave toast', 20000);
    assert.equal(await melodyPitches(driver), '66,68,69,71,74');
    await driver.click('auto-restore-start-fresh');
    // The song brought back differs from the one saved: the question comes first.
    await waitFor(driver, `!!${q('save-changes-discard')}`, 'the save-changes question');
    await driver.click('save-changes-discard');
    await waitStatus(driver, 'Started fresh');
    assert.equal(await driver.js(`!${q('auto-restore-toast')} && localStorage.getItem('qv-autosave-v1') === null`), true);
    assert.equal(await melodyPitches(driver), '');
  });

  const recentRow = (label) => `[...document.querySelectorAll('[data-testid^="file-recent-"]')].find((b) => b.textContent === ${JSON.stringify(label)})`;
  const openRecent = async (label) => {
    await driver.click('file-menu-button');
    await waitFor(driver, `!!${q('file-open-recent')}`, 'the File menu');
    await driver.click('file-open-recent');
    await waitFor(driver, `!!(${recentRow(label)})`, `"${label}" in Open Recent`);
    await driver.js(`(${recentRow(label)}.click(), true)`);
  };

  await step('Open Recent in the File menu; a deleted file offers to leave the list', async () => {
    await openRecent('Song');
    await waitStatus(driver, 'Loaded "Song"');
    assert.equal(await melodyPitches(driver), '66,68,69,71');
    rmSync(savePath);
    await openRecent('Song');
    await waitFor(driver, `!!${q('missing-recent-remove')}`, 'the missing-recent notice');
    await driver.click('missing-recent-remove');
    await waitFor(driver, `!${q('missing-recent-notice')} && !JSON.parse(localStorage.getItem('ts-recent-projects-v1')).some((e) => e.path.endsWith('/Song.tsr'))`, 'Song off the recent list');
  });
}
