// Projects on disk, walked in both runs: save, start fresh, open again, and
// files that must leave the open document as it was. The driver adds to the
// shared ones: home (the run's temporary HOME) and answerDialog(kind, value),
// which makes the next "save" or "open" dialog answer with that path (the
// desktop program takes its answers, in this order, from PROJECT_DIALOG_ANSWERS).
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import tonejsMidi from '@tonejs/midi';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

/** A small MIDI file as base64: each track a list of [pitch, start beat, beats]. */
function midiBase64(tracks, { bpm = 90, meter = [4, 4] } = {}) {
  const midi = new tonejsMidi.Midi();
  midi.header.setTempo(bpm);
  midi.header.timeSignatures.push({ ticks: 0, timeSignature: meter });
  midi.header.update();
  tracks.forEach((notes, i) => {
    const t = midi.addTrack();
    t.channel = i;
    t.name = i === 0 ? 'Lead' : `Part ${i + 1}`;
    for (const [pitch, start, beats] of notes) t.addNote({ midi: pitch, ticks: start * 480, durationTicks: beats * 480, velocity: 0.8 });
  });
  return Buffer.from(midi.toArray()).toString('base64');
}

/** Page code that builds a File from base64 bytes (or a size of zero bytes) and hands it over by the Import button's input or by a drop. */
function handOver(how, name, base64, size = 0) {
  return `(() => {
    const bytes = ${base64 ? `Uint8Array.from(atob(${JSON.stringify(base64)}), (c) => c.charCodeAt(0))` : `new Uint8Array(${size})`};
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], ${JSON.stringify(name)}));
    if (${JSON.stringify(how)} === 'button') {
      const input = document.querySelector('[data-testid="import-file-input"]');
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    } else {
      const zone = document.querySelector('.app');
      for (const type of ['dragenter', 'dragover', 'drop']) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    }
    return true;
  })()`;
}

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;

/** The dialog answers the project steps use, in the order they ask. */
export function projectDialogAnswers(home) {
  const at = (name) => join(home, name);
  return [at('Song.tsr'), at('Song.tsr'), at('truncated.tsr'), at('newer.tsr'), at('damaged.tsr')];
}

async function waitStatus(driver, text, timeoutMs = 15000) {
  try {
    await waitFor(driver, `${q('ambient-status')}.textContent === ${JSON.stringify(text)}`, `the status "${text}"`, timeoutMs);
  } catch (error) {
    const seen = await driver.js(`JSON.stringify([${q('ambient-status')}?.textContent, ${q('error-notice')}?.textContent])`);
    throw new Error(`${error.message} (status and error notice: ${seen})`);
  }
}

const melodyPitches = (driver) => driver.js(`${store}.project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch).join(',')`);

export async function runProjectSteps(driver, log = console.log) {
  const step = stepRunner(log);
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

  await step('autosave: an edit is written after 5 s and comes back after a reload, a damaged note left out; "Start fresh" clears it', async () => {
    await driver.js(`(${store}.setNotes('melody', [...${store}.project.tracks[0].notes, { pitch: 74, start: 6, duration: 1, velocity: 0.8 }]), true)`);
    await waitFor(driver, `(localStorage.getItem('qv-autosave-v1') ?? '').includes('"pitch":74')`, 'the autosave record', 15000);
    // A damaged note in the record keeps the toast until it is dismissed: a
    // toast that closes after its reading time may be gone before a restart
    // on a loaded machine hands the new page to the driver.
    await driver.js(`(() => {
      const record = JSON.parse(localStorage.getItem('qv-autosave-v1'));
      record.project.tracks[0].notes.push({ pitch: 300, start: 0, duration: 1, velocity: 1 });
      localStorage.setItem('qv-autosave-v1', JSON.stringify(record));
      return true;
    })()`);
    await driver.reload();
    await waitFor(driver, `${q('auto-restore-toast')}?.textContent.includes('1 damaged note was left out.')`, 'the autosave toast', 20000);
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

  const scaleLine = [62, 64, 66, 67, 69, 71, 73, 74].map((p, i) => [p, i, 1]);
  await step('import by the button and by a drop: one line, a track choice, the replace question', async () => {
    await driver.press('Control+Shift+N');
    await waitFor(driver, `${store}.project.tracks.every((t) => t.notes.length === 0)`, 'an empty grid');
    await driver.js(handOver('button', 'Tune.mid', midiBase64([scaleLine], { bpm: 90, meter: [3, 4] })));
    await waitStatus(driver, 'Imported: Tune (120 BPM, 3/4)');
    assert.equal(await melodyPitches(driver), '62,64,66,67,69,71,73,74');
    const chords = [[48, 0, 2], [52, 0, 2], [55, 0, 2], [50, 2, 2], [53, 2, 2], [57, 2, 2]];
    await driver.js(handOver('drop', 'Band.mid', midiBase64([chords, scaleLine.map(([p, st, b]) => [p + 12, st, b])])));
    await waitFor(driver, `!!${q('midi-track-dialog')} && ${q('midi-track-dialog')}.textContent.includes('Recommended')`, 'the track choice with "Recommended"');
    await driver.click('midi-track-import');
    await waitFor(driver, `!!${q('replace-notes-dialog')}`, 'the replace question');
    await driver.click('replace-notes-replace');
    await waitStatus(driver, 'Imported: Band (120 BPM, 4/4)');
    assert.equal(await melodyPitches(driver), '74,76,78,79,81,83,85,86');
  });

  await step('files that cannot be imported leave the grid as it was', async () => {
    const cases = [
      // The button's picker takes any name; a drop looks only for the names it can import.
      ['button', 'song.kar', midiBase64([scaleLine]), 0, "Tessiro can't import .kar files."],
      ['drop', 'notes.txt', Buffer.from('la la').toString('base64'), 0, "That isn't a MIDI file, a MusicXML score or a Tessiro project."],
      ['drop', 'garbage.mid', Buffer.from('not a midi file, just text').toString('base64'), 0, "that file isn't a MIDI file Tessiro can read"],
      ['button', 'big.mid', null, 21 * 1024 * 1024, 'That file is too big to import (21.0 MB; the limit is 20 MB).'],
    ];
    const cut = midiBase64([scaleLine]);
    cases.push(['drop', 'cut.mid', Buffer.from(Buffer.from(cut, 'base64').subarray(0, 40)).toString('base64'), 0, 'that MIDI file is incomplete or damaged']);
    for (const [how, name, base64, size, text] of cases) {
      await driver.js(`(${q('error-notice')}?.querySelector('.notice-banner__close')?.click(), true)`);
      await waitFor(driver, `!${q('error-notice')}`, 'no error notice');
      await driver.js(handOver(how, name, base64, size));
      await waitFor(driver, `${q('error-notice')}?.textContent.includes(${JSON.stringify(text)})`, `the text for ${name}`);
      assert.equal(await melodyPitches(driver), '74,76,78,79,81,83,85,86');
    }
    await driver.js(`(${q('error-notice')}?.querySelector('.notice-banner__close')?.click(), true)`);
  });

  await step('export: separate files into Downloads, then again beside them under the next number', async () => {
    await driver.js(`(${store}.setProject({ tempo: 128, timeSignature: [4, 4], key: 'F#', scale: 'minor', tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: [66, 68, 69, 71].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })), muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: [62, 64, 66, 68].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.7 })), muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'harmony-2', type: 'harmony', name: 'Harmony 2', notes: [57, 59, 61, 62].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.7 })), muted: false, solo: false, visible: true, instrument: 'piano' }] }), true)`);
    const downloads = join(driver.home, 'Downloads');
    const parts = ['Harmony-1', 'Harmony-2', 'Melody'];
    const rounds = [['Song', parts.map((p) => `Song-${p}.mid`)], ['Song 2', parts.map((p) => `Song 2-${p}.mid`)]];
    const kept = new Map();
    for (const [shown, names] of rounds) {
      await driver.click('export-midi');
      await waitFor(driver, `!!${q('export-name-input')}`, 'the export dialog');
      await driver.js(`(() => { const el = ${q('export-name-input')}; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'Song');
        el.dispatchEvent(new Event('input', { bubbles: true })); return true; })()`);
      await driver.click('export-kind-midi');
      await driver.click('export-option-separate-files');
      await driver.click('export-confirm');
      await waitStatus(driver, `Exported separate files: ${shown} · 3 files · in Downloads`);
      await waitFor(driver, `!${q('export-dialog')}`, 'the dialog closed');
      // The second round leaves the first one's files as they were and writes its own beside them.
      assert.deepEqual(readdirSync(downloads).sort(), [...kept.keys(), ...names].sort());
      for (const [f, bytes] of kept) assert.ok(readFileSync(join(downloads, f)).equals(bytes), `${f} kept`);
      for (const f of names) {
        const bytes = readFileSync(join(downloads, f));
        assert.ok(bytes.toString('latin1').startsWith('MThd') && bytes.toString('latin1').includes('Exported from Tessiro'), f);
        kept.set(f, bytes);
      }
    }
    // The Downloads folder as the later steps expect it.
    for (const f of kept.keys()) rmSync(join(downloads, f));
  });

  await step('versions: two generations with other settings, listed, and Ctrl+[ and Ctrl+] between them', async () => {
    await driver.press('Control+Shift+N');
    await waitFor(driver, `!!${q('save-changes-discard')} || ${store}.project.tracks.every((t) => t.notes.length === 0)`, 'Start Fresh');
    if (await driver.js(`!!${q('save-changes-discard')}`)) await driver.click('save-changes-discard');
    await waitFor(driver, `!!${q('empty-try-example')}`, 'the empty grid');
    await driver.click('empty-try-example');
    await waitFor(driver, `${store}.project.tracks[0].notes.length === 31`, 'the example melody');
    const versions = `(${store}.project.harmonyVersions?.list.length ?? 0)`;
    for (const [preset, count] of [['simple-harmony-3rds', 1], ['basic-triads', 2]]) {
      await driver.js(`(${store}.setHarmonySettings({ preset: ${JSON.stringify(preset)}, resultHandling: 'replace' }), true)`);
      await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false'`, 'Generate ready');
      await driver.click('generate-button');
      await waitFor(driver, `${versions} === ${count} && ${q('generate-button')}.getAttribute('aria-busy') === 'false'`, `${count} versions`, 30000);
    }
    await driver.js(`(${q('dice-button')}.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })), true)`);
    const listed = `document.querySelectorAll('[data-testid="versions-menu"] [data-testid^="version-"]:not([data-testid^="version-keep"]):not([data-testid^="version-delete"])').length`;
    try {
      await waitFor(driver, `${listed} === 2`, 'two versions listed');
    } catch (error) {
      // What the page showed instead, for the report.
      const seen = await driver.js(`JSON.stringify({ menu: !!${q('versions-menu')}, listed: ${listed}, versions: ${versions},
        dice: (() => { const d = ${q('dice-button')}; if (!d) return null; const r = d.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.width), d.disabled]; })(),
        fit: ${q('transport-controls')}?.dataset.fit ?? null })`);
      throw new Error(`${error.message} (${seen})`);
    }
    await driver.press('Escape');
    await waitFor(driver, `!${q('versions-menu')}`, 'the list closed');
    const current = `${store}.project.harmonyVersions.current`;
    await driver.press('Control+[');
    await waitFor(driver, `${current} === 1 && ${q('ambient-status')}.textContent.startsWith('Version 1 of 2: ')`, 'version 1');
    await driver.press('Control+]');
    await waitFor(driver, `${current} === 2 && ${q('ambient-status')}.textContent.startsWith('Version 2 of 2: ')`, 'version 2');
  });
}
