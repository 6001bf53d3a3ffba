// The song of a host state is held to the bounds of a project file: at most
// 100 tracks, and no text of more than 1,000 characters. In the project's
// JUCE host each instance is given a host state holding such a song (the
// page's session, or its autosave record), and its editor is opened while
// the page answers a probe every 250 ms: a song within the bounds opens; one
// past them opens empty with the notice that the saved song could not be
// read, and the host keeps its bytes until the song is changed here.
//
// A second test opens stored projects of 100 MB (the page's project store,
// Documents/Tessiro) through File > Open Recent while the page answers a
// probe every 250 ms: the plug-in reads and bounds them as the desktop
// program reads its project files, and each opens, or is refused with the
// notice naming its cause.
//
// Environment: as plugin_page.test.mjs (TSR_PAGE_HOST, TSR_PLUGIN_KIND,
// TSR_PLUGIN_BUNDLE, TSR_PLUGIN_URI, TSR_E2E_WORK).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { click, freePort, js, melody, q, scratchHome, startHost, stores, until, waitForPort, waitInPage } from './host.mjs';
import { savedSong, showsUnreadableNotice } from './states.mjs';
import { stepRunner } from '../../../ui/walkthrough/step-runner.mjs';

const kind = process.env.TSR_PLUGIN_KIND;
const work = process.env.TSR_E2E_WORK;
const hostArgs = kind === 'lv2' ? ['lv2', process.env.TSR_PLUGIN_BUNDLE, process.env.TSR_PLUGIN_URI] : ['vst3', process.env.TSR_PLUGIN_BUNDLE];
const env = scratchHome(work);

// Once the page has answered a script, no probe takes it longer than this: a
// page that takes in a song past the bounds holds for tens of seconds, while
// the slowest probe of a song it opens (logged; about a second for 100
// tracks on an idle machine) may take a few times that beside the other
// tests of a loaded machine.
const PROBE_LIMIT_MS = 5000;
// The first probe waits while the page loads: not longer than this.
const LOAD_LIMIT_MS = 10000;

// ---- The host states ----

const saved = JSON.parse(savedSong);
const savedSession = JSON.parse(saved.storage['qv-session-v1']);

const harmonyTrack = (i, name = `Harmony ${i}`) => ({
  id: `harmony-${i}`, type: 'harmony', name, muted: false, solo: false, visible: true, instrument: 'piano',
  notes: Array.from({ length: 14 }, (_, start) => ({ pitch: 48 + ((i + start) % 24), start, duration: 1, velocity: 0.8, gen: `${48 + ((i + start) % 24)}:${start}:1` })),
});

/** The saved song with `count` tracks (its melody first), the first harmony track named `name`. */
function songOf(count, name) {
  const tracks = [savedSession.project.tracks[0], ...Array.from({ length: count - 1 }, (_, i) => harmonyTrack(i + 1, i === 0 ? name : undefined))];
  return { ...savedSession, project: { ...savedSession.project, tracks } };
}

/** The processor's bytes of a page state holding these entries: its text, the editor's size (1240 x 740), no live part. */
function processorBytes(entries) {
  const text = JSON.stringify({ format: saved.format, version: saved.version, storage: entries });
  const size = Buffer.alloc(8);
  size.writeInt32LE(1240, 0);
  size.writeInt32LE(740, 4);
  return { text, bytes: Buffer.concat([Buffer.from(text, 'utf8'), Buffer.from([0]), size, Buffer.from([0])]) };
}

const sessionState = (count, name) => processorBytes({ 'qv-session-v1': JSON.stringify(songOf(count, name)) });
const notes = (n) => '🎵'.repeat(n);

// `opens`: the number of tracks the page shows, or null when it opens empty with the notice.
const rows = [
  { what: '100 tracks', state: sessionState(100), opens: 100 },
  { what: '101 tracks', state: sessionState(101), opens: null },
  { what: 'a track named by 1,000 "🎵"', state: sessionState(2, notes(1000)), opens: 2, name: notes(1000) },
  { what: 'a track named by 1,001 "🎵"', state: sessionState(2, notes(1001)), opens: null },
  { what: '2,000 tracks', state: sessionState(2000), opens: null },
  {
    what: 'a song within the bounds beside an autosave record of 2,000 tracks',
    state: processorBytes({ 'qv-session-v1': JSON.stringify(songOf(2)), 'qv-autosave-v1': JSON.stringify({ version: 1, ...songOf(2000) }) }),
    opens: null,
  },
];

// ---- The page, probed ----

const started = "window.__JUCE__ && document.querySelector('[data-testid=\"generate-button\"]')"
  + " && (window.__tessiroNativeCalls ?? []).some((c) => c.name === 'qvCanControlTransport')";
const trackCount = `${stores}.project.getState().project.tracks.length`;

/** One probe: the expression's value, or a failure when the page takes longer than the limit. */
async function probe(session, expression, limitMs) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the page did not answer a probe within ${limitMs} ms`)), limitMs);
  });
  try {
    return await Promise.race([session.executeScript(`return (${expression});`), late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * A WebDriver session on the editor's page, probed every 250 ms from the
 * first script it runs until `done` holds and for two seconds after: the
 * first probe within the page's load, each one after it within the probe
 * limit. Gives the session, how long the first probe took, how long the
 * page took from its first answer until `done`, and the slowest probe after
 * the first.
 */
async function probedPage(host, done, what) {
  await waitForPort(host.inspector, 30000, "the editor's page (its inspector server)");
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${host.inspector}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  const end = async (s) => {
    await s?.quit().catch(() => {});
    driver.kill();
  };
  let s = null;
  try {
    await waitForPort(port, 20000, 'WebKitWebDriver');
    s = await WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), new Capabilities());
    await s.manage().setTimeouts({ script: 60000 });
    const deadline = Date.now() + 30000;
    let first = null;
    let load = null;
    let doneAt = null;
    let slowest = 0;
    for (let after = 0; after < 8;) {
      assert.ok(Date.now() < deadline, `${what}: the page did not start and settle within 30 s`);
      const t0 = Date.now();
      let answer;
      try {
        answer = await probe(s, `[${started}, ${done}]`, first === null ? LOAD_LIMIT_MS : PROBE_LIMIT_MS);
      } catch (error) {
        // While the page loads no script runs in it: that is not yet an answer.
        if (first === null && !/did not answer/.test(error.message)) {
          await sleep(50);
          continue;
        }
        throw new Error(`${what}: ${error.message}`);
      }
      if (first === null) {
        first = Date.now();
        load = first - t0;
      } else {
        slowest = Math.max(slowest, Date.now() - t0);
      }
      if (answer[0] && answer[1]) doneAt ??= Date.now();
      if (doneAt !== null) after++;
      await sleep(250);
    }
    return { session: s, end: () => end(s), load, ms: doneAt - first, slowest };
  } catch (error) {
    await end(s);
    throw error;
  }
}

// Each host state is a step with a time limit of its own (the test has none: it is as long as its table).
test(`host states at and past a song's bounds in the ${kind} bundle`, { timeout: Infinity }, async () => {
  const step = stepRunner(console.log);
  const host = await startHost(process.env.TSR_PAGE_HOST, hostArgs, env);
  let page = null;
  try {
    for (const [i, row] of rows.entries()) {
      await step(row.what, async () => {
        const id = `S${i}`;
        const file = join(work, `${kind}-${id}.state`);
        writeFileSync(file, row.state.bytes);
        await host.command(`create ${id}`);
        await host.command(`put ${id} ${file}`);
        assert.equal((await host.command(`page ${id}`)).text, row.state.text, `${row.what}: the instance holds the state`);
        await host.open(id);
        const done = row.opens === null ? `${showsUnreadableNotice} && ${trackCount} === 1` : `${trackCount} === ${row.opens}`;
        page = await probedPage(host, done, row.what);
        console.log(`# ${row.what} (${(row.state.bytes.length / 1e6).toFixed(2)} MB): ${row.opens === null ? 'opened empty with the notice' : 'opened'}`
          + ` ${page.ms} ms after the page first answered (its first probe waited ${page.load} ms while it loaded); slowest probe after it ${page.slowest} ms`);
        const s = page.session;
        if (row.opens === null) {
          assert.deepEqual(await js(s, melody), [], `${row.what}: the page opens empty`);
          // Two rounds of the page's watch of the host state, each after its writes: nothing was written.
          await waitInPage(s, "window.__tessiroNativeCalls.filter((c) => c.name === 'qvGetState' && c.answered).length >= 2", `${row.what}: the page's watch`);
          assert.deepEqual(await js(s, "window.__tessiroNativeCalls.filter((c) => c.name === 'qvSetState').length"), 0, `${row.what}: the page writes nothing back`);
          assert.equal((await host.command(`page ${id}`)).text, row.state.text, `${row.what}: the host keeps the saved song`);
        } else {
          assert.equal(await js(s, showsUnreadableNotice), false, `${row.what}: no notice`);
          assert.deepEqual(await js(s, `${stores}.project.getState().project.tracks[1].name`), songOf(row.opens, row.name).project.tracks[1].name,
            `${row.what}: the name as saved`);
        }
        await page.end();
        page = null;
      }, { limitMs: 120000 });
    }

    // Once the song is changed here, the host keeps the new one.
    const id = 'S1';
    await host.open(id);
    page = await probedPage(host, `${showsUnreadableNotice}`, 'the song past the bounds opened again');
    await js(page.session, `${stores}.project.getState().setNotes('melody', [{ pitch: 72, start: 0, duration: 1, velocity: 0.8 }]) ?? true`);
    await until(async () => {
      const text = (await host.command(`page ${id}`)).text;
      const stored = JSON.parse(text).storage?.['qv-session-v1'];
      return stored && JSON.stringify(JSON.parse(stored).project.tracks.map((t) => t.notes.map((n) => n.pitch))) === '[[72]]';
    }, 'the changed song in the host state');
  } finally {
    await page?.end();
    await host.quit();
  }
});

// ---- Stored projects of 100 MB, opened from Open Recent ----

const MB = 1024 * 1024;
const STORED_BYTES = 100 * MB;
const SIXTEEN = [60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 67, 64, 62, 60].map((pitch, start) => ({ pitch, start, duration: 1, velocity: 0.8 }));
/** A project file of the 16-note song beside a field `extra` holding `marker`, split there into its text before and after. */
function projectAround(name, marker) {
  const text = JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name, createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: SIXTEEN, muted: false, solo: false, visible: true, instrument: 'piano' }] },
    harmonySettings: {}, generationConfig: {}, appState: {}, extra: marker,
  });
  return text.split(JSON.stringify(marker));
}
/** Writes `head`, the repeated `unit` to `bytes` in all, then `tail`, 16 MB at a time. */
function writeFilled(path, [head, tail], unit) {
  const fd = openSync(path, 'w');
  try {
    writeSync(fd, head);
    const chunk = Buffer.from(unit.repeat(Math.ceil((16 * MB) / unit.length)));
    let left = STORED_BYTES - Buffer.byteLength(head) - Buffer.byteLength(tail);
    left -= left % unit.length;
    for (; left > 0; left -= Math.min(left, chunk.length)) writeSync(fd, chunk, 0, Math.min(left, chunk.length));
    writeSync(fd, tail);
  } finally {
    closeSync(fd);
  }
}
const holdsMore = (file) => `"${file}" holds more than a song can: opened, it would take more memory than the largest song Tessiro holds. `
  + 'If you have another copy, open that one.';
// `refusal`: the notice of a file refused, or none for one that opens with its 16 notes.
const storedRows = [
  // The song, and white space to 100 MB after it.
  { file: 'Padded.tsr', write: (path) => writeFilled(path, projectAround('Padded', null).map((t, i) => (i === 0 ? `${t}null` : t)), ' ') },
  // Beside the song some 100,000 texts of 1,000 characters: a document of 100 MB, which comes in pieces.
  { file: 'Texts.tsr', write: (path) => {
    const [head, tail] = projectAround('Texts', '@');
    writeFilled(path, [`${head}[`, `"€"]${tail}`], `"${'t'.repeat(1000)}",`);
  } },
  // Beside the song a text of 100 MB: past the longest a song holds.
  { file: 'Text.tsr', write: (path) => writeFilled(path, projectAround('Text', '@').map((t, i) => (i === 0 ? `${t}"` : `"${t}`)), 't'), refusal: holdsMore('Text.tsr') },
];

const status = `${q('ambient-status')}?.textContent ?? ''`;
// The notice as it was given: its title (the text up to its first colon) and its body.
const noticeText = `[...(${q('error-notice')}?.querySelectorAll('.notice-banner__title, .notice-banner__body') ?? [])]`
  + ".map((e) => e.textContent).join(': ')";
const outcome = `(/^(Loaded|Opened)/.test(${status}) ? 'opened: ' + ${status} : ${noticeText} ? 'refused: ' + ${noticeText} : '')`;

/** Probes the page every 250 ms, each probe within the probe limit, until `expression` gives a value: it, the time, the slowest probe. */
async function probeUntil(session, expression, what, withinMs) {
  const t0 = Date.now();
  let slowest = 0;
  for (;;) {
    assert.ok(Date.now() - t0 < withinMs, `${what}: no outcome within ${withinMs} ms`);
    const p0 = Date.now();
    let value;
    try {
      value = await probe(session, expression, PROBE_LIMIT_MS);
    } catch (error) {
      throw new Error(`${what}: ${error.message} (${p0 - t0} ms after the click)`);
    }
    slowest = Math.max(slowest, Date.now() - p0);
    if (value) return { value, ms: Date.now() - t0, slowest };
    await sleep(250);
  }
}

test(`stored projects of 100 MB opened from Open Recent in the ${kind} bundle`, { timeout: Infinity }, async () => {
  const step = stepRunner(console.log);
  const folder = join(env.HOME, 'Documents', 'Tessiro');
  mkdirSync(folder, { recursive: true });
  // The user's recent projects, as the page keeps them in the plug-in's preferences.
  const prefs = join(env.XDG_CONFIG_HOME, 'Tessiro', 'update-prefs.json');
  const kept = JSON.parse(readFileSync(prefs, 'utf8'));
  writeFileSync(prefs, JSON.stringify({ ...kept, storage: { ...kept.storage, 'ts-recent-projects-v1': JSON.stringify(storedRows.map((r) => ({ path: r.file }))) } }));
  const host = await startHost(process.env.TSR_PAGE_HOST, hostArgs, env);
  let page = null;
  try {
    for (const [i, row] of storedRows.entries()) {
      await step(`${row.file} (100 MB) from Open Recent`, async () => {
        const path = join(folder, row.file);
        row.write(path);
        try {
          const id = `R${i}`;
          await host.command(`create ${id}`);
          await host.open(id);
          page = await probedPage(host, 'true', row.file);
          const s = page.session;
          await click(s, 'file-menu-button');
          await click(s, 'file-open-recent');
          const entry = `document.querySelector('[data-testid="file-recent-menu"] [title="${row.file}"]')`;
          await waitInPage(s, entry, `${row.file} in Open Recent`);
          await js(s, `${entry}.click() ?? true`);
          const seen = await probeUntil(s, outcome, row.file, 90000);
          console.log(`# ${row.file} (100 MB): ${seen.value} after ${seen.ms} ms; slowest probe ${seen.slowest} ms`);
          if (row.refusal) {
            assert.equal(seen.value, `refused: ${row.refusal}`, row.file);
            assert.deepEqual(await js(s, melody), [], `${row.file}: the song before stays`);
          } else {
            assert.match(seen.value, /^opened: /, row.file);
            assert.deepEqual(await js(s, melody), SIXTEEN.map((n) => n.pitch), `${row.file}: the song it holds`);
          }
          // The panel answers on: its page, its view and its host.
          assert.equal(await probe(s, `${stores}.project.getState().project.tracks.length`, PROBE_LIMIT_MS), 1, `${row.file}: the page answers`);
          assert.equal((await host.command('window')).ok, true, `${row.file}: the host shows the editor`);
          await page.end();
          page = null;
        } finally {
          rmSync(path, { force: true });
        }
      }, { limitMs: 180000 });
    }
  } finally {
    await page?.end();
    await host.quit();
  }
});
