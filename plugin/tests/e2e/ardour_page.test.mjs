// Both bundles in Ardour 7's GUI with a session whose saved songs are
// damaged as a project file gets damaged: the LV2 state text with 200 of its
// characters replaced, and one of random characters of its alphabet; the
// VST3 chunk with 64 bytes of 0xFF inside the page's text, and one cut in
// half. Two more instances hold the same song whole. Ardour opens the
// session and runs on; each damaged instance's editor opens empty with the
// notice; Ctrl+S without touching them stores each damaged state byte for
// byte as it was, and the whole songs as they were; once a song is typed
// into two of the damaged instances (one of each bundle), Ardour marks the
// session changed, and Ctrl+S right after, the editor still open, stores
// the new song there.
//
// Run by run.sh (ardour), inside the JACK sandbox and a private X server.
// Ardour runs on its own dummy backend, as the other Ardour checks; its
// mixer shows the session's strips, an editor is opened by a double-click on
// the plug-in in its strip and closed as a window manager's close button
// does. Environment: TSR_PLUGIN_LV2_DIR (the folder holding Tessiro.lv2),
// TSR_PLUGIN_URI, TSR_PLUGIN_VST3 (the bundle), TSR_X_CLOSE_WINDOW (the
// program that closes a window), TSR_E2E_WORK (a scratch folder: HOME, the
// session, screenshots).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { click, freePort, harmonyNotes, js, melody, pageSession, portOpen, scratchHome, screenshot, stateWritesArrived, stores, typeMelody, until, waitInPage } from './host.mjs';
import { juceBytes, melodyIn, pageText, savedSong, showsUnreadableNotice, songState } from './states.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const hostTools = join(here, '..', 'host');
const work = process.env.TSR_E2E_WORK;
const sessionDir = join(work, 'session');
const sessionFile = join(sessionDir, 'tessiro.ardour');

const home = scratchHome(work);
const env = { ...process.env, ...home, LV2_PATH: `${process.env.TSR_PLUGIN_LV2_DIR}:/usr/lib/lv2` };
const { DISPLAY: _display, ...headless } = env;

// The mixer's strips, in this order: the track's name, the format, the damage.
const tracks = [
  { name: 'vst3-ff', format: 'vst3', damage: 'ff' },
  { name: 'vst3-cut', format: 'vst3', damage: 'cut' },
  { name: 'lv2-replaced', format: 'lv2', damage: 'replaced' },
  { name: 'lv2-random', format: 'lv2', damage: 'random' },
  { name: 'lv2-whole', format: 'lv2', damage: null },
  { name: 'vst3-whole', format: 'vst3', damage: null },
];
const damaged = tracks.filter((t) => t.damage);

// ---- The states as the plug-in's wrappers and Ardour store them ----

// Ardour keeps a VST3 instance's state as a preset file in Base64: "VST3", a
// version, the class id, the offset of the list of chunks ("Comp": the
// component's); the list names each chunk with its offset and size.
function presetChunks(base64) {
  const data = Buffer.from(base64, 'base64');
  const list = Number(data.readBigInt64LE(40));
  const chunks = [];
  for (let i = 0; i < data.readInt32LE(list + 4); i++) {
    const at = list + 8 + i * 20;
    const offset = Number(data.readBigInt64LE(at + 4));
    chunks.push({ id: data.toString('latin1', at, at + 4), bytes: data.subarray(offset, offset + Number(data.readBigInt64LE(at + 12))) });
  }
  return { head: data.subarray(0, 40), chunks };
}

function presetText({ head, chunks }) {
  const offset = Buffer.alloc(8);
  const list = Buffer.alloc(8 + 20 * chunks.length);
  list.write('List', 0, 'latin1');
  list.writeInt32LE(chunks.length, 4);
  let at = 48;
  chunks.forEach((chunk, i) => {
    list.write(chunk.id, 8 + i * 20, 'latin1');
    list.writeBigInt64LE(BigInt(at), 12 + i * 20);
    list.writeBigInt64LE(BigInt(chunk.bytes.length), 20 + i * 20);
    at += chunk.bytes.length;
  });
  offset.writeBigInt64LE(BigInt(at));
  return Buffer.concat([head, offset, ...chunks.map((c) => c.bytes), list]).toString('base64');
}

const routeOf = (xml, name) => new RegExp(`<Route [^>]*name="${name}"[\\s\\S]*?</Route>`).exec(xml)?.[0];

/**
 * What the session stores of a track's instance: LV2, the state text in the
 * state folder the session names (and that file); VST3, the component's chunk.
 * `bytes` are the plug-in's own bytes of it, `stored` what its wrapper gave Ardour.
 */
function storedState(name) {
  const route = routeOf(readFileSync(sessionFile, 'latin1'), name);
  assert.ok(route, `the session holds the track ${name}`);
  const [, id, format] = /<Processor id="(\d+)"[^>]*type="(lv2|vst3)"/.exec(route);
  if (format === 'lv2') {
    const file = join(sessionDir, 'plugins', id, /state-dir="([^"]+)"/.exec(route)[1], 'state.ttl');
    const text = /StateString> "([^"]*)"/.exec(readFileSync(file, 'latin1'))[1];
    return { format, file, stored: Buffer.from(text, 'latin1'), bytes: () => juceBytes(text) };
  }
  const chunk = /<chunk>([^<]*)<\/chunk>/.exec(route)[1];
  const component = presetChunks(chunk).chunks.find((c) => c.id === 'Comp').bytes;
  return { format, chunk, stored: component, bytes: () => component };
}

/** Gives a track's instance this stored state (as storedState reads it). */
function storeState(name, stored) {
  const now = storedState(name);
  if (now.format === 'lv2') {
    const ttl = readFileSync(now.file, 'latin1');
    writeFileSync(now.file, ttl.replace(/(StateString> ")[^"]*"/, `$1${stored.toString('latin1')}"`), 'latin1');
    return;
  }
  const preset = presetChunks(now.chunk);
  preset.chunks = preset.chunks.map((c) => (c.id === 'Comp' ? { id: c.id, bytes: stored } : c));
  const xml = readFileSync(sessionFile, 'latin1');
  const route = routeOf(xml, name);
  writeFileSync(sessionFile, xml.replace(route, route.replace(now.chunk, presetText(preset))), 'latin1');
}

/** The page's state text in a track's stored state. */
const songIn = (name) => pageText(storedState(name).bytes());

/** The notes of the live part in the plug-in's bytes (after the page's text and the editor's size), as [pitch, start]. */
function livePartNotes(bytes) {
  const from = bytes.indexOf(0) + 9;
  const end = bytes.indexOf(0, from);
  const text = bytes.subarray(from, end < 0 ? bytes.length : end).toString('utf8');
  if (!text) return [];
  return JSON.parse(text).notes.map((n) => [n.pitch, n.startBeats]).sort((a, b) => a[1] - b[1] || a[0] - b[0]);
}

/** The harmony the host plays of the song in a page state text, as [pitch, start]. */
function harmonyOf(text) {
  const snapshot = JSON.parse(JSON.parse(text).storage['qv-session-v1']);
  return snapshot.project.tracks.filter((t) => t.type === 'harmony' && !t.muted)
    .flatMap((t) => t.notes.map((n) => [Math.round(n.pitch), n.start])).sort((a, b) => a[1] - b[1] || a[0] - b[0]);
}

/** The page expression: the harmony the host plays of the page's song, as [pitch, start]. */
const harmonyPlayed = `${stores}.project.getState().project.tracks.filter((t) => t.type === 'harmony' && !t.muted)`
  + '.flatMap((t) => t.notes.map((n) => [Math.round(n.pitch), n.start])).sort((a, b) => a[1] - b[1] || a[0] - b[0])';

/** A track's stored state of the song, for its fresh instance's stored state. */
function songFor(track, fresh) {
  // The plug-in's bytes: the page's text, then what follows it.
  const bytes = track.format === 'lv2' ? juceBytes(fresh.toString('latin1')) : fresh;
  return songState(track.format, bytes.subarray(bytes.indexOf(0)), track.damage);
}

// ---- Ardour's GUI ----

const children = [];
function start(program, args, options = {}) {
  const child = spawn(program, args, { env, stdio: ['ignore', options.log ?? 'ignore', options.log ?? 'inherit'], ...options.spawn });
  children.push(child);
  return child;
}

function run(program, args, options = {}) {
  const r = spawnSync(program, args, { env, encoding: 'utf8', timeout: 60000, ...options });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stdout}${r.stderr}${r.error ?? ''}`);
  return r.stdout;
}

const xdotool = (...args) => spawnSync('xdotool', args, { env, encoding: 'utf8', timeout: 10000 }).stdout.trim();
const windowNamed = (pattern) => xdotool('search', '--name', pattern).split('\n').filter(Boolean)[0];
const viewable = (id) => /Map State: IsViewable/.test(spawnSync('xwininfo', ['-id', id], { env, encoding: 'utf8', timeout: 10000 }).stdout);

/** The colour of a pixel of the screen. */
function pixel(x, y) {
  const out = spawnSync('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'], { env, timeout: 10000 }).stdout;
  return out?.length >= 3 ? [out[0], out[1], out[2]] : [0, 0, 0];
}

test('damaged saved songs of both bundles in Ardour', { timeout: 150000 }, async () => {
  let page = null;
  try {
    // Ardour's configuration and the VST3 bundle in its scanner's cache.
    const config = join(home.XDG_CONFIG_HOME, 'ardour7');
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, '.a7'), '');
    copyFileSync(join(hostTools, 'ardour_config.xml'), join(config, 'config'));
    // The MIDI log the session tool puts after the plug-ins at the end.
    mkdirSync(join(config, 'scripts'), { recursive: true });
    copyFileSync(join(hostTools, 'ardour_midi_log.lua'), join(config, 'scripts', 'ardour_midi_log.lua'));
    run(join(hostTools, 'ardour_vst3_scan.sh'), [process.env.TSR_PLUGIN_VST3]);

    // The session, made by Ardour's session tool without a display.
    const lines = tracks.map((t) => `${t.name} ${t.format} ${t.format === 'lv2' ? process.env.TSR_PLUGIN_URI : 'Tessiro'}`);
    const made = spawnSync('ardour7-lua', [join(hostTools, 'ardour_session.lua')], {
      env: { ...headless, TSR_MODE: 'create', TSR_SESSION_DIR: sessionDir, TSR_TRACKS: lines.join('\n') },
      encoding: 'utf8', timeout: 90000,
    });
    assert.match(made.stdout, /^CREATED/m, `the session was made: ${made.stdout}${made.stderr}`);
    // Each instance's song, damaged or whole; Ardour shows its mixer.
    const written = {};
    for (const t of tracks) {
      written[t.name] = songFor(t, storedState(t.name).stored);
      storeState(t.name, written[t.name]);
    }
    writeFileSync(join(sessionDir, 'instant.xml'), '<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <Main current-tab="mixer"/>\n</instant>\n');
    for (const t of tracks) assert.ok(storedState(t.name).stored.equals(written[t.name]), `${t.name}: the session holds its song`);

    start('twm', ['-f', join(hostTools, 'twmrc')], { spawn: { env: { ...env, LC_ALL: 'C' } } });
    const inspector = await freePort();
    const ardour = start('ardour', ['-n', '-a', sessionFile], {
      log: 'pipe',
      spawn: { env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, TESSIRO_PLUGIN_AUTOMATION: '1' } },
    });
    let log = '';
    ardour.stdout.on('data', (d) => { log += d; });
    ardour.stderr.on('data', (d) => { log += d; });
    const running = () => ardour.exitCode === null && ardour.signalCode === null;
    const alive = (what) => assert.ok(running(), `Ardour runs on ${what}: ${log.split('\n').filter((l) => !/\[INFO\]/.test(l)).slice(-30).join('\n')}`);

    const main = await until(() => running() && windowNamed('^tessiro - Ardour'), 'Ardour showing the session', 90000);
    alive('after loading the session');
    // The plug-in's row in each strip's processor box, in the main window
    // (the strips are 110 pixels apart); drawn, it is the red of an
    // instrument's box.
    const origin = /Absolute upper-left X:\s+(\d+)[\s\S]*Absolute upper-left Y:\s+(\d+)/.exec(spawnSync('xwininfo', ['-id', main], { env, encoding: 'utf8' }).stdout);
    const row = (i) => ({ x: 318 + 110 * i, y: 206 });
    for (let i = 0; i < tracks.length; i++) {
      const { x, y } = row(i);
      await until(() => { const [r, g] = pixel(Number(origin[1]) + x, Number(origin[2]) + y); return r > g + 30; }, `the plug-in in strip ${i + 1}`, 60000);
    }

    const closeEditor = async (editor, name) => {
      run(process.env.TSR_X_CLOSE_WINDOW, [editor]);
      await until(() => !viewable(editor), `${name}: the editor closed`);
      // Hidden, the page writes what it holds and goes (its helper and inspector server).
      await until(async () => !(await portOpen(inspector)), `${name}: the page gone`);
    };
    const openEditor = async (name) => {
      const i = tracks.findIndex((t) => t.name === name);
      xdotool('mousemove', '--window', main, String(row(i).x), String(row(i).y), 'click', '--repeat', '2', '--delay', '80', '1');
      const editor = await until(() => { const w = windowNamed(`^${name}: Tessiro`); return w && viewable(w) ? w : null; }, `${name}: the editor`);
      page = await pageSession({ inspector });
      return editor;
    };
    const shows = async (name, what) => {
      const s = page.session;
      await waitInPage(s, showsUnreadableNotice, `${name}: the notice`);
      assert.deepEqual(await js(s, melody), [], `${name}: the editor opens empty`);
      await screenshot(join(work, `${name}-${what}.png`));
    };
    /** Ctrl+S in Ardour's main window; waits for the session file it writes. */
    const save = async () => {
      const before = statSync(sessionFile).mtimeMs;
      xdotool('mousemove', '--window', main, '900', '500');
      xdotool('key', 'ctrl+s');
      await until(() => statSync(sessionFile).mtimeMs !== before && readFileSync(sessionFile, 'latin1').trimEnd().endsWith('</Session>'),
        'the session saved', 30000);
    };

    // Each damaged instance's editor says its song could not be read.
    for (const t of damaged) {
      const editor = await openEditor(t.name);
      await shows(t.name, 'opened');
      await page.end();
      page = null;
      await closeEditor(editor, t.name);
      alive(`after ${t.name}'s editor`);
    }

    // Saved without a change: each damaged state is as it was; each whole
    // song is kept, with the live part made from it as it was restored (the
    // session held it without one).
    await save();
    alive('after the save');
    for (const t of damaged) {
      const now = storedState(t.name).stored;
      assert.ok(now.equals(written[t.name]), `${t.name}: the save stores ${now.length} bytes, the session held ${written[t.name].length}`);
    }
    for (const t of tracks.filter((x) => !x.damage)) {
      assert.equal(songIn(t.name), savedSong, `${t.name} keeps its song`);
      assert.deepEqual(livePartNotes(storedState(t.name).bytes()), harmonyOf(savedSong), `${t.name}: the live part of its song`);
    }

    // A song typed into a damaged instance and given its harmony by a first
    // Generate is the one it stores, saved right after the harmony shows (a
    // musician's Ctrl+S right after the edit) with its editor open, once the
    // page's writes on their way have reached the plug-in: the song, and the
    // live part of the new harmony with it; and Ardour marks the session
    // changed (its title's "*") after the edit.
    const title = () => xdotool('getwindowname', main);
    // (Four notes: the fewest Generate takes.)
    const edited = { 'vst3-cut': ['c', 'd', 'e', 'f'], 'lv2-random': ['g', 'a', 'b', 'g'] };
    const harmonies = {};
    for (const [name, letters] of Object.entries(edited)) {
      const editor = await openEditor(name);
      await shows(name, 'again');
      assert.doesNotMatch(title(), /^\*/, `${name}: the session is saved before the edit`);
      await typeMelody(page.session, letters);
      edited[name] = await js(page.session, melody);
      assert.equal(edited[name].length, 4, `${name}: the typed melody`);
      await click(page.session, 'generate-button');
      await waitInPage(page.session, `${harmonyNotes} > 0`, `${name}: the harmony of the first Generate`, 60000);
      harmonies[name] = await js(page.session, harmonyPlayed);
      await until(() => title().startsWith('*'), `${name}: Ardour marking the session changed after the edit`, 10000);
      await waitInPage(page.session, stateWritesArrived, `${name}: the page's writes in the plug-in`);
      await save();
      assert.deepEqual(melodyIn(songIn(name)), edited[name], `${name} stores the new song, saved right after the edit`);
      assert.deepEqual(livePartNotes(storedState(name).bytes()), harmonies[name],
        `${name} stores the live part of the new harmony, saved right after Generate`);
      await until(() => !title().startsWith('*'), `${name}: the session saved`, 10000);
      await page.end();
      page = null;
      await closeEditor(editor, name);
    }
    alive('after the saves of the edits');
    for (const t of tracks) {
      if (t.name in edited) assert.deepEqual(melodyIn(songIn(t.name)), edited[t.name], `${t.name} stores the new song`);
      else if (t.damage) assert.ok(storedState(t.name).stored.equals(written[t.name]), `${t.name}: still stored as it was`);
      else assert.equal(songIn(t.name), savedSong, `${t.name}: still stores its song`);
    }

    // The session saved right after Generate, opened in Ardour's session tool
    // (no editor, no page) and played from the start: each edited instance
    // sends the new harmony, each note at its beat (120 bpm, the session's
    // tempo) within 24 samples, and nothing else.
    ardour.kill('SIGKILL');
    await until(() => !running(), 'Ardour closed', 20000);
    const seconds = 4;
    const heard = spawnSync('ardour7-lua', [join(hostTools, 'ardour_session.lua')], {
      env: { ...headless, TSR_MODE: 'heard', TSR_SESSION_DIR: sessionDir, TSR_HEARD: Object.keys(edited).join(' '), TSR_SECONDS: String(seconds) },
      encoding: 'utf8', timeout: 90000,
    });
    assert.match(heard.stdout, /^DONE/m, `the session played in the session tool: ${heard.stdout}${heard.stderr}`);
    for (const name of Object.keys(edited)) {
      const sent = heard.stdout.split('\n').filter((l) => l.startsWith(`HEARD ${name} `)).map((l) => l.split(' ').slice(2).map(Number));
      const due = harmonies[name].filter(([, start]) => start * 24000 < seconds * 48000 - 4800);
      assert.ok(due.length > 0, `${name}: harmony notes in the first ${seconds} s`);
      for (const [pitch, start] of due) {
        assert.ok(sent.some(([sample, , key]) => key === pitch && Math.abs(sample - start * 24000) <= 24),
          `${name}: the harmony note ${pitch} at beat ${start} heard in the reopened session (heard: ${JSON.stringify(sent)})`);
      }
      assert.ok(sent.every(([sample, , key]) => harmonies[name].some(([pitch, start]) => pitch === key && Math.abs(sample - start * 24000) <= 24)),
        `${name}: nothing but the harmony heard (heard: ${JSON.stringify(sent)})`);
    }
  } catch (error) {
    await screenshot(join(work, 'failed.png')).catch(() => {});
    throw error;
  } finally {
    await page?.end();
    for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
});
