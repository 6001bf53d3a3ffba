// The walk-through on the built page alone, in headless chromium, with a fake
// desktop bridge. Fails on any content-security-policy violation.
//
// Usage: node walkthrough/page-alone.mjs [path to tessiro-engine]
// With the engine given, the fake bridge hands "plan_generate_full" and
// "notation_dispatch" to it.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './serve.mjs';
import { runWalkthrough } from './steps.mjs';
import { median, p95, runHarmonyWalkthrough } from './harmony-steps.mjs';
import { runPageAloneSteps } from './page-alone-steps.mjs';
import { runProjectSteps } from './project-steps.mjs';
import { runScoreSteps } from './score-steps.mjs';
import { runChordKeySteps } from './chord-key-steps.mjs';
import { runEditSteps } from './edit-steps.mjs';
import { runPeripherySteps } from './periphery-steps.mjs';
import { runGridSteps } from './grid-steps.mjs';
import { runQuitSteps } from './quit-steps.mjs';
import { runDrawingSteps } from './drawing-steps.mjs';
import { runSpacingSteps } from './spacing-steps.mjs';
import { measureLargeOpen, measureLargeSave, runFilesSteps } from './files-steps.mjs';
import { runEntryInputSteps } from './entry-steps.mjs';
import { measureLargeImport } from './midiread-steps.mjs';
import { runManyMidiTracksProbe } from './hostile-file-probes.mjs';
import { descendantsOf, processesWithHome } from './processes.mjs';
import { runMusicianPageSteps } from './musician-steps.mjs';
import { runNarrowWindowStep, runNewcomerPageSteps } from './newcomer-steps.mjs';
import { part, stepRunner, watchProgress } from './step-runner.mjs';

const ENGINE_TIMEOUT_MS = 60_000;

// Each step has its own time limit, and a hung browser or page fails the run once it no longer
// moves on, instead of holding CI; the run as a whole has no limit.
const runStarted = Date.now();
const stopWatching = watchProgress('page-alone walk-through', (message) => {
  console.error(message);
  // The browser goes with the run; a close that hangs too ends with it.
  Promise.race([browser?.close(), new Promise((r) => setTimeout(r, 30_000))]).finally(() => process.exit(1));
});

/** The first executable of these names on PATH (Debian's chromium by default). */
function findOnPath(names, path = process.env.PATH ?? '') {
  for (const dir of path.split(delimiter).filter(Boolean)) {
    for (const name of names) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

function isErrorReply(text) {
  try {
    const value = JSON.parse(text);
    return typeof value?.error === 'string' && Object.keys(value).length === 1;
  } catch {
    return false;
  }
}

/** Runs one engine operation on a request text; resolves with its output or rejects with its error. */
function runEngine(engine, operation, requestText) {
  return new Promise((resolve, reject) => {
    const child = spawn(engine, [operation], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${operation}: the engine took longer than ${ENGINE_TIMEOUT_MS / 1000} s`));
    }, ENGINE_TIMEOUT_MS);
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(out.trim());
      // The desktop program answers a notation error as the reply itself ({"error": ...}), as here.
      else if (operation === 'notation' && isErrorReply(out)) resolve(out.trim());
      else {
        let message = err.trim() || `exit status ${code}`;
        try {
          message = JSON.parse(out).error ?? message;
        } catch {
          // not a JSON failure line
        }
        reject(new Error(message));
      }
    });
    child.stdin.end(requestText);
  });
}

const here = dirname(fileURLToPath(import.meta.url));

/** One of the shell's file commands on a real file under `home`; other paths are not handled here. */
function fileCommand(name, args) {
  const paths = [args.path, args.oldPath, args.newPath].filter((p) => typeof p === 'string');
  if (paths.length === 0 || !paths.every((p) => resolve(p).startsWith(home + '/'))) return { handled: false };
  try {
    const op = name.slice('plugin:fs|'.length);
    // A new file only fails on a taken name, as the shell's does ("File exists (os error 17)").
    if (op === 'write_file') writeFileSync(args.path, Buffer.from(args.data), { flag: args.createNew === true ? 'wx' : 'w' });
    else if (op === 'rename') renameSync(args.oldPath, args.newPath);
    else if (op === 'remove') rmSync(args.path);
    else if (op === 'mkdir') mkdirSync(args.path, { recursive: !!args.recursive });
    else if (op === 'read_file' && args.json === true) {
      // A project's JSON document, read as the shell reads it for the page.
      try {
        return { handled: true, ok: true, value: JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(readFileSync(args.path))) };
      } catch (error) {
        if (error.errno) throw error;
        return { handled: true, ok: false, error: `cannot read ${args.path}: it is not a JSON document (${error.message})`, kind: 'not-json' };
      }
    } else if (op === 'read_file') return { handled: true, ok: true, value: [...readFileSync(args.path)] };
    else return { handled: false };
    return { handled: true, ok: true, value: null };
  } catch (error) {
    // Worded as the shell words its failures: the system's text and its error number, and a failed read's kind.
    const kind = name === 'plugin:fs|read_file' ? READ_FAILURE_KINDS[error.code] ?? 'unreadable' : undefined;
    return { handled: true, ok: false, error: `${error.message} (os error ${Math.abs(error.errno ?? 0)})`, kind };
  }
}
// The kinds the shell names a failed read by, from the system's error.
const READ_FAILURE_KINDS = {
  ENOENT: 'not-found', ENOTDIR: 'not-found', EACCES: 'no-permission', EPERM: 'no-permission', EISDIR: 'folder',
  ELOOP: 'link-loop', ENAMETOOLONG: 'name-too-long', EFBIG: 'too-large',
};
const engine = process.argv[2] ?? null;
const executablePath = findOnPath(['chromium', 'chromium-browser']);
if (!executablePath) {
  console.error('page-alone walk-through FAILED: no chromium on PATH (scripts/setup installs it)');
  process.exit(1);
}
const home = mkdtempSync(join(tmpdir(), 'tessiro-walk-'));
const served = [];
const samples = { on: true };
const server = await startServer(join(here, '..', 'dist'), { samplesDir: process.env.TSR_SAMPLES_DIR, served, samplesOn: () => samples.on });
let browser;
let failed = false;
try {
  browser = await chromium.launch({
    executablePath,
    // Chromium's sandbox refuses to start as root (CI containers); elsewhere it stays on.
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache') },
    timeout: 60_000,
  });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'en-US' });
  context.setDefaultTimeout(15_000);
  context.setDefaultNavigationTimeout(30_000);
  if (engine) {
    await context.exposeFunction('__tessiroEngine', async (operation, requestText) => {
      try {
        return { ok: true, text: await runEngine(engine, operation, requestText) };
      } catch (error) {
        return { ok: false, text: error.message };
      }
    });
  }
  // The shell's file commands on real files, for paths under the temporary HOME only.
  await context.exposeFunction('__tessiroFs', (name, args) => fileCommand(name, args));
  await context.addInitScript({ content: `window.__tessiroHome = ${JSON.stringify(home)};` });
  mkdirSync(join(home, 'Downloads'));
  await context.addInitScript({ content: readFileSync(join(here, 'fake-bridge.js'), 'utf8') });
  const page = await context.newPage();
  // Windows by label: the keyboard window's page joins when a step opens it.
  const windows = { main: page };
  await context.exposeFunction('__walkRelay', (label, event, payload) =>
    windows[label]?.evaluate(([e, p]) => window.__walk.fire(e, p), [event, payload]).catch(() => {}));
  const consoleErrors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(`page error: ${e.message}`));
  const driver = {
    open: (path) => page.goto(server.origin + path),
    reload: () => page.reload(),
    js: (source) => page.evaluate(source),
    press: (chord) => page.keyboard.press(chord.replace('Control+Alt+.', 'Control+Alt+Period')),
    click: (id) => page.click(`[data-testid="${id}"]`),
    // A click of the mouse at this point of the page, with the left button or, with `right`, the right one.
    clickAt: (x, y, { right = false } = {}) => page.mouse.click(x, y, { button: right ? 'right' : 'left' }),
    hover: (id) => page.hover(`[data-testid="${id}"]`),
    sleep: (ms) => page.waitForTimeout(ms),
    screenshot: (path) => page.screenshot({ path }),
    emulateMedia: (options) => page.emulateMedia(options),
    resize: (width, height) => page.setViewportSize({ width, height }),
    // The fake bridge answers the folder picker from its fixtures.
    folderAnswer: '/home/walker/Exports',
    home,
    /** Opens a second window's page (label "keyboard" for the keyboard surface); resolves with a driver of its own. */
    openWindow: async (label, path) => {
      const other = await context.newPage();
      windows[label] = other;
      await other.goto(server.origin + path);
      return { js: (source) => other.evaluate(source), sleep: (ms) => other.waitForTimeout(ms), close: async () => { delete windows[label]; await other.close(); } };
    },
    answerDialog: (kind, value) => page.evaluate(([k, v]) => { window.__walk.replyNext[`plugin:dialog|${k}`] = v; }, [kind, value]),
  };
  console.log(`page-alone walk-through (${executablePath}, fake bridge${engine ? ', engine' : ''})`);
  await runWalkthrough(driver, console.log, { engine: Boolean(engine) });
  const figures = await runHarmonyWalkthrough(driver, console.log, { engine, playback: true, marquee: true, resultsDir: join(here, '..', 'test-results') });
  if (figures.playFrames) console.log(`  frame intervals while playing: median ${median(figures.playFrames).toFixed(1)} ms, p95 ${p95(figures.playFrames).toFixed(1)} ms`);
  if (engine) await runPageAloneSteps(driver, console.log, { served, setSamplesServed: (on) => (samples.on = on) });
  if (engine) await part('the sheet music', () => runScoreSteps(driver, console.log, { resultsDir: join(here, '..', 'test-results') }));
  if (engine) await part('chord symbols in every key', () => runChordKeySteps(driver, console.log, { resultsDir: join(here, '..', 'test-results') }));
  if (engine) await part("the score's drawing", () => runDrawingSteps(driver, console.log));
  if (engine) await part('room between systems', () => runSpacingSteps(driver, console.log));
  if (engine) await part('editing in the score', () => runEditSteps(driver, console.log));
  await runProjectSteps(driver, console.log);
  // The menu's states are sent even though this platform draws its own File menu.
  const synced = await page.evaluate(() => {
    const last = (name) => window.__walk.calls.filter((c) => c.name === name).at(-1)?.args;
    return { items: last('sync_menu_items')?.items ?? [], edit: last('sync_edit_menu'), recent: last('sync_recent_projects') };
  });
  if (synced.items.length !== 26 || !synced.items.every((i) => i.id.startsWith('tsr:')) || !synced.edit || !Array.isArray(synced.recent?.labels)) {
    throw new Error(`the menu states were not sent: ${JSON.stringify(synced).slice(0, 300)}`);
  }
  console.log('  ok  the menu states reach the shell');
  // The header's drag handle hands the arrangement's file to the shell's drag command once a press on it
  // moves with the button held.
  await page.evaluate(() => {
    const handle = document.querySelector('[data-testid="header-midi-drag"]');
    const r = handle.getBoundingClientRect();
    handle.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, buttons: 1, clientX: r.left + 2, clientY: r.top + 2 }));
    handle.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, button: -1, buttons: 1, clientX: r.left + 12, clientY: r.top + 2 }));
  });
  await page.waitForFunction(() => window.__walk.calls.some((c) => c.name === 'start_midi_drag_export'), null, { timeout: 10000 }).catch(() => null);
  const drag = await page.evaluate(() => window.__walk.calls.filter((c) => c.name === 'start_midi_drag_export').at(-1)?.args ?? null);
  const dragText = drag ? String.fromCharCode(...drag.midiData) : '';
  if (!drag || !dragText.startsWith('MThd') || !dragText.includes('Exported from Tessiro') || drag.fileName !== 'Tessiro-Arrangement') {
    throw new Error(`the drag command did not get the file: ${JSON.stringify(drag)?.slice(0, 200)}`);
  }
  console.log('  ok  the drag handle hands the MIDI file to the shell');
  // A muted part with notes: the export asks first; declining writes nothing and closes the dialog.
  await page.evaluate(() => {
    const s = window.__tessiroStores.project.getState();
    s.updateTrack(s.project.tracks.find((t) => t.type === 'harmony').id, (t) => ({ ...t, muted: true }));
  });
  await page.click('[data-testid="export-midi"]');
  await page.click('[data-testid="export-kind-midi"]');
  await page.click('[data-testid="export-confirm"]');
  await page.waitForSelector('[data-testid="export-dialog"]', { state: 'detached' });
  const asked = await page.evaluate(() => window.__walk.calls.filter((c) => c.name === 'plugin:dialog|ask').at(-1)?.args ?? null);
  if (asked?.title !== 'Some voices will not be exported' || !asked.message.startsWith('This voice is muted and will be left out: ')) {
    throw new Error(`no question about the muted voice: ${JSON.stringify(asked)}`);
  }
  console.log('  ok  a muted voice: "Some voices will not be exported"');
  // Each group of steps below edits the document the next one starts from: the
  // grid and file steps work on the project steps' song, the periphery's
  // recording replaces its melody.
  await runGridSteps(driver);
  await runFilesSteps(driver, console.log, { notation: Boolean(engine), fakeBridge: true });
  await part('a large project saved', () => measureLargeSave(driver, console.log));
  await part('a large project opened', () => measureLargeOpen(driver, console.log));
  await part('a large MIDI import', () => measureLargeImport(driver, console.log));
  // MIDI files of thousands of tracks dropped on the page as on the program's window, with the memory of the browser's renderers.
  // The browser's own process has the HOME given to it; its renderers are started below it.
  const renderers = () => processesWithHome(home)
    .flatMap((p) => descendantsOf(p.pid))
    .filter((p) => p.command.includes('--type=renderer'))
    .map((p) => ({ pid: p.pid, label: 'renderer' }));
  const pageScripts = { executeScript: (script, ...args) => page.evaluate(`(function () { ${script} }).apply(null, ${JSON.stringify(args)})`) };
  await runManyMidiTracksProbe(pageScripts, stepRunner(console.log), renderers);
  // The periphery's steps start from an empty song: Start Fresh, dropping the large one.
  const fresh = `document.querySelector('[data-testid="ambient-status"]')?.textContent === 'Started fresh'`;
  const askedToSave = `!!document.querySelector('[data-testid="save-changes-discard"]')`;
  await driver.press('Control+Shift+N');
  await page.waitForFunction(`${askedToSave} || ${fresh}`, null, { timeout: 10000 });
  if (await driver.js(askedToSave)) await driver.click('save-changes-discard');
  await page.waitForFunction(fresh, null, { timeout: 10000 });
  await runPeripherySteps(driver, console.log);
  await part('note input from the keyboard, the staff and MIDI', () => runEntryInputSteps(driver, console.log));
  if (engine) await runMusicianPageSteps(driver, console.log, { resultsDir: join(here, '..', 'test-results') });
  if (engine) await runNewcomerPageSteps(driver, console.log, { playback: true });
  await runNarrowWindowStep(driver, console.log);
  await part('closing with unsaved work', () => runQuitSteps(driver));
  const walk = await page.evaluate(() => window.__walk);
  if (walk.violations.length) throw new Error(`policy violations: ${walk.violations.join('; ')}`);
  if (walk.errors.length) throw new Error(`page errors: ${walk.errors.join('; ')}`);
  const csp = consoleErrors.filter((t) => /Content Security Policy|page error/i.test(t));
  if (csp.length) throw new Error(`errors in the console: ${csp.join('; ')}`);
  console.log('page-alone walk-through passed');
} catch (error) {
  failed = true;
  console.error(`page-alone walk-through FAILED: ${error.stack ?? error}`);
} finally {
  await browser?.close().catch(() => {});
  await server.close();
  rmSync(home, { recursive: true, force: true });
  stopWatching();
}
console.log(`page-alone walk-through: ${Math.round((Date.now() - runStarted) / 1000)} s`);
process.exit(failed ? 1 : 0);
