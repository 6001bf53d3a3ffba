// Host states whose song has one field out of shape (the cases of the page's
// own walkthrough/shape-cases.mjs: every field of a small project, versions
// and their entries included, each with one of null, a number, a text, a
// list and a record in its place, the five taken in turn), put into one
// instance of the project's JUCE host while its editor shows, the page
// loaded again each time: each song opens (a damaged note left out), or the
// panel opens empty with the notice that the saved song could not be read
// and the host keeps its bytes; never an error page. Then the states the
// page once took in or broke on: a session that is a number or a record, a
// track named by a number (which opens, named as the program names it), a
// melody whose notes is a record, a pitch of "C4", a tempo of "fast", a
// meter that is a record.
//
// Environment: as plugin_page.test.mjs (TSR_PAGE_HOST, TSR_PLUGIN_KIND,
// TSR_PLUGIN_BUNDLE, TSR_PLUGIN_URI, TSR_E2E_WORK).
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';
import { SUBSTITUTES, expectedOutcome, fieldCases, replaced, shapedSongText } from '../../../ui/walkthrough/shape-cases.mjs';
import { js, pageSession, scratchHome, startHost, stores, waitInPage } from './host.mjs';
import { savedSong, showsUnreadableNotice } from './states.mjs';
import { stepRunner } from '../../../ui/walkthrough/step-runner.mjs';

const kind = process.env.TSR_PLUGIN_KIND;
const work = process.env.TSR_E2E_WORK;
const hostArgs = kind === 'lv2' ? ['lv2', process.env.TSR_PLUGIN_BUNDLE, process.env.TSR_PLUGIN_URI] : ['vst3', process.env.TSR_PLUGIN_BUNDLE];
const env = scratchHome(work);
const saved = JSON.parse(savedSong);

/** The page's session snapshot of a project, named `name`. */
const session = (project, name) => ({
  schemaVersion: 1, savedAt: '2026-03-04T05:00:00.000Z', project, harmonySettings: { preset: 'basic-triads' }, keySource: 'auto',
  lastDetectedFingerprint: '', scaleLockEnabled: false, projectName: name, currentProjectPath: null,
});

/** The processor's bytes of a page state whose session entry is `entry`: its text, the editor's size (1240 x 740), no live part. */
function processorBytes(entry) {
  const text = JSON.stringify({ format: saved.format, version: saved.version, storage: { 'qv-session-v1': entry } });
  const size = Buffer.alloc(8);
  size.writeInt32LE(1240, 0);
  size.writeInt32LE(740, 4);
  return { text, bytes: Buffer.concat([Buffer.from(text, 'utf8'), Buffer.from([0]), size, Buffer.from([0])]) };
}

// Every field of the project once, the substitutes in turn.
const file = JSON.parse(shapedSongText);
const paths = [...new Set(fieldCases(file).map((c) => c.path))].filter((p) => p.startsWith('project.'));
const melodyOf = (project) => project.tracks[0];
const rows = paths.map((path, i) => {
  const [what, by] = SUBSTITUTES[i % SUBSTITUTES.length];
  const project = replaced(file, path.split('.').map((k) => (/^\d+$/.test(k) ? Number(k) : k)), by).project;
  return { what: `${path} as ${what}`, entry: JSON.stringify(session(project, `Case ${i}`)), name: `Case ${i}`, outcome: expectedOutcome(path, what) };
});
const valid = file.project;
const withMelody = (change) => ({ ...valid, tracks: [{ ...melodyOf(valid), ...change }, ...valid.tracks.slice(1)] });
rows.push(
  { what: 'a session that is a number', entry: 5, outcome: 'refused' },
  { what: 'a session that is a record', entry: {}, outcome: 'refused' },
  // A name of the wrong type reads as missing, and the track gets one as the program gives it.
  { what: 'a track named by a number', entry: JSON.stringify(session(withMelody({ name: 7 }), 'Named')), name: 'Named', outcome: 'opens' },
  { what: 'a melody whose notes is a record', entry: JSON.stringify(session(withMelody({ notes: {} }), 'Notes')), outcome: 'refused' },
  { what: 'a pitch of "C4"', entry: JSON.stringify(session(withMelody({ notes: [{ ...melodyOf(valid).notes[0], pitch: 'C4' }, melodyOf(valid).notes[1]] }), 'Pitch')), name: 'Pitch', outcome: 'drops a note' },
  { what: 'a tempo of "fast"', entry: JSON.stringify(session({ ...valid, tempo: 'fast' }, 'Fast')), outcome: 'refused' },
  { what: 'a meter that is a record', entry: JSON.stringify(session({ ...valid, timeSignature: { n: 3, d: 4 } }, 'Meter')), outcome: 'refused' },
);

const started = "window.__JUCE__ && document.querySelector('[data-testid=\"generate-button\"]')"
  + " && (window.__tessiroNativeCalls ?? []).some((c) => c.name === 'qvCanControlTransport')";
const errorPage = "document.body.innerText.includes('Unexpected Application Error')";
const project = `${stores}.project.getState()`;
const answered = (name) => `window.__tessiroNativeCalls.filter((c) => c.name === '${name}' && c.answered).length`;
const noteCount = `${project}.project.tracks.reduce((c, t) => c + t.notes.length, 0)`;

// Each host state is a step with a time limit of its own (the test has none: it is as long as its table).
test(`host states with a field of their song out of shape in the ${kind} bundle`, { timeout: Infinity }, async () => {
  const host = await startHost(process.env.TSR_PAGE_HOST, hostArgs, env);
  let page = null;
  try {
    const id = 'S';
    const put = async (state, i) => {
      const path = join(work, `${kind}-shape-${i}.state`);
      writeFileSync(path, state.bytes);
      await host.command(`put ${id} ${path}`);
    };
    await host.command(`create ${id}`);
    await put(processorBytes(JSON.stringify(session(valid, 'Whole'))), 'whole');
    await host.open(id);
    page = await pageSession(host);
    const s = page.session;
    assert.equal(await js(s, `${project}.projectName`), 'Whole');
    await waitInPage(s, `${answered('qvSetState')} >= 1 || ${answered('qvGetState')} >= 1`, "the whole song's first write");
    const t0 = Date.now();
    const wrong = [];
    const step = stepRunner(console.log);
    for (const [i, row] of rows.entries()) {
      const goOn = await step(row.what, async () => {
        const state = processorBytes(row.entry);
        await put(state, i);
        // The page starts again from the state as it is now (as when the host puts one in while it shows).
        await js(s, 'window.__shapeCase = true');
        await js(s, 'location.reload() ?? true');
        await waitInPage(s, `!window.__shapeCase && ((${started}) || ${errorPage})`, `${row.what}: the page started again`);
        if (await js(s, errorPage)) {
          wrong.push(`${row.what}: an error page`);
          return false;
        }
        if (row.outcome === 'refused') {
          await waitInPage(s, `${showsUnreadableNotice} && ${project}.project.tracks.length === 1`, `${row.what}: the notice`, 10000);
          assert.equal(await js(s, noteCount), 0, `${row.what}: the page opens empty`);
          // Past a round of the page's watch of the host state (its writes come before it), nothing was
          // written, and the host keeps the saved song.
          await waitInPage(s, `${answered('qvGetState')} >= 1`, `${row.what}: the page's watch`);
          assert.equal(await js(s, "window.__tessiroNativeCalls.filter((c) => c.name === 'qvSetState').length"), 0, `${row.what}: the page writes nothing back`);
          assert.equal((await host.command(`page ${id}`)).text, state.text, `${row.what}: the host keeps the saved song`);
        } else {
          const [name, notice, notes] = await js(s, `[${project}.projectName, ${showsUnreadableNotice}, ${noteCount}]`);
          if (name !== row.name || notice) wrong.push(`${row.what}: ${notice ? 'the notice' : `the song ${JSON.stringify(name)}`}, not the song`);
          else if (row.outcome === 'drops a note' && notes !== 2) wrong.push(`${row.what}: ${notes} notes, not the two undamaged`);
          // The page writes the song it opened (its snapshot) once something of it changes, which may
          // come after its first watch of the host state: a write of this page made after the next state
          // is put in names the host songs it started after, and the plug-in leaves the new one.
          await waitInPage(s, `${answered('qvSetState')} >= 1 || ${answered('qvGetState')} >= 1`, `${row.what}: the page's first write`);
        }
        return true;
      }, { limitMs: 60000 });
      if (!goOn) break;
    }
    console.log(`# ${rows.length} host states, each opened in ${Math.round((Date.now() - t0) / rows.length)} ms on average`);
    assert.deepEqual(wrong, []);
  } finally {
    await page?.end();
    await host.quit();
  }
});
