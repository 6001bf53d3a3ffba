// Texts past the 1,000 characters a song's text may have, dropped on the
// desktop program's window while the page answers a probe every 250 ms: a
// project whose key is 10 MB long is refused at once; a track named by
// 1,000 "🎵" (2,000 UTF-16 units) opens and one of 1,001 is refused; and a
// track renamed to 1,001 characters in the track strip is saved with the
// 1,000 it keeps, and that file opens again.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { longKeyProject, trackNameProject } from './big-files.mjs';
import { OPEN_REFUSED, answered, dropWhileProbing, holdFile, holdsMoreThanASong, noticeShows, programAndWebProcesses, waitFor } from './hostile-file-probes.mjs';

const store = 'window.__tessiroStores.project.getState()';
const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const melodyName = `${store}.project.tracks.find((t) => t.type === 'melody')?.name`;
const characters = (text) => [...text].length;

/** An empty song and no error notice. */
async function freshSong(session) {
  await answered(session, `${store}.resetSession();
    ${q('error-notice')}?.querySelector('button[aria-label="Dismiss error"]')?.click(); return true`, [], 10_000);
  await waitFor(session, `!${q('error-notice')}`, 'no error notice', 10_000);
}

/**
 * Drops a project file while probing: it opens (the song takes the file's
 * name) or is refused with the `refusal` (by default the generic text), as `opens` says.
 */
async function dropProject(session, processes, file, bytes, opens, refusal = OPEN_REFUSED) {
  await freshSong(session);
  await holdFile(session, file, bytes);
  const opened = `${store}.projectName === ${JSON.stringify(JSON.parse(bytes.toString('utf8')).name)}`;
  const refused = noticeShows(refusal);
  const { ms, slowest, peaks } = await dropWhileProbing(session, programAndWebProcesses(processes), `(${opened}) || (${refused})`, file);
  const answer = await answered(session, `return [${opened}, ${refused}]`, [], 10_000);
  console.log(`      ${file} (${(bytes.length / 1e6).toFixed(2)} MB) ${answer[0] ? 'opened' : 'refused'} in ${ms} ms, each probe answered within ${slowest} ms; resident memory: ${peaks}`);
  assert.deepEqual(answer, [opens, !opens], `${file}: ${opens ? 'opens' : 'is refused'}`);
}

/** `projects`: the program's own folder of projects, where a save goes without a dialog. */
export async function runTextBoundProbes(session, step, processes, projects) {
  await step('texts past their bound: a 10 MB key and a track of 1,001 "🎵" are refused, 1,000 "🎵" open', async () => {
    // A key of 10 MB is past the longest text a project file may hold: refused as it is read.
    await dropProject(session, processes, 'Long key.tsr', Buffer.from(longKeyProject()), false, holdsMoreThanASong('Long key.tsr'));
    assert.equal(await answered(session, `return ${store}.project.key`, [], 10_000), null, 'the open song keeps its key');
    await dropProject(session, processes, 'Notes 1000.tsr', Buffer.from(trackNameProject('🎵'.repeat(1000))), true);
    assert.equal(await answered(session, `return ${melodyName}`, [], 10_000), '🎵'.repeat(1000));
    await dropProject(session, processes, 'Notes 1001.tsr', Buffer.from(trackNameProject('🎵'.repeat(1001))), false, holdsMoreThanASong('Notes 1001.tsr'));
  });

  await step('a track renamed to 1,001 characters is saved and opens again', async () => {
    await freshSong(session);
    const path = join(projects, 'Renamed.tsr');
    await answered(session, `${store}.setNotes('melody', [60, 64, 67].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })));
      ${store}.setProjectName('Renamed'); ${store}.setCurrentProjectPath(arguments[0]); return true`, [path], 10_000);
    // The track strip's own rename: its menu, its field, and the field left.
    await answered(session, `${q('track-btn-melody')}.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }));
      return true`, [], 10_000);
    await waitFor(session, `!!${q('track-rename')}`, 'the chip menu', 10_000);
    await answered(session, `${q('track-rename')}.click(); return true`, [], 10_000);
    await waitFor(session, `!!${q('track-rename-melody')}`, 'the rename field', 10_000);
    const typed = `Lead ${'x'.repeat(996)}`;
    await answered(session, `const field = ${q('track-rename-melody')};
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[0]);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.blur(); return true`, [typed], 10_000);
    await waitFor(session, `!${q('track-rename-melody')} && ${melodyName}?.startsWith('Lead x')`, 'the new name', 10_000);
    await session.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitFor(session, `${q('ambient-status')}?.textContent === 'Project saved'`, 'the status "Project saved"', 15_000);
    const saved = readFileSync(path);
    const name = JSON.parse(saved.toString('utf8')).project.tracks[0].name;
    console.log(`      renamed to ${characters(typed)} characters: the saved file names the track with ${characters(name)}`);
    assert.equal(name, typed.slice(0, 1000), 'the saved name is the first 1,000 characters of the one typed');
    await dropProject(session, processes, 'Renamed.tsr', saved, true);
    assert.equal(await answered(session, `return ${melodyName}`, [], 10_000), name);
  });
}
