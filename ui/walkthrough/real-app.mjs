// The walk-through on the desktop program itself: `tessiro --automation`
// driven through WebKitWebDriver. Run it under a private X server:
//   ../tests/jack-sandbox.sh ../tests/xvfb.sh node walkthrough/real-app.mjs <path to tessiro>
// The program runs with a temporary HOME and preset dialog answers; a reload
// of the page is a restart of the program.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { endProcesses, ended, processesWithHome } from './processes.mjs';
import { englishUserEnvironment } from './user-environment.mjs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { By, Capabilities, Key, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { freePort, waitForPort } from './ports.mjs';
import { runWalkthrough } from './steps.mjs';
import { runHarmonyWalkthrough } from './harmony-steps.mjs';
import { projectDialogAnswers, runProjectSteps } from './project-steps.mjs';
import { runScoreRealApp } from './score-steps.mjs';
import { runDrawingSteps } from './drawing-steps.mjs';
import { runGridSteps } from './grid-steps.mjs';
import { runAppKeyboardWindow } from './periphery-steps.mjs';
import { measureLargeOpen, runFilesSteps } from './files-steps.mjs';
import { measureLargeImport } from './midiread-steps.mjs';
import { runMusicianAppSteps } from './musician-steps.mjs';
import { runLanguageWalk } from './language-steps.mjs';
import { jackServer, runRecordingThroughStallsSteps, runTakesAfterNoticesSteps, runTakesInARowSteps, runUnansweredSoundSteps } from './sound-steps.mjs';
import { runNewcomerAppSteps, runNewcomerPageSteps } from './newcomer-steps.mjs';
import { runLongScoreCheck, runLongScoreSteps } from './long-score-steps.mjs';
import { runKeyboardEntrySteps } from './keyboard-entry-steps.mjs';
import { runScaleSteps } from './scale-steps.mjs';
import { runSaveOpenSteps } from './save-open-steps.mjs';
import { measureBigOpens, runBigOpenSteps } from './big-open-steps.mjs';
import { runPianoScoreSteps } from './piano-score-steps.mjs';
import { runQuitAppSteps } from './quit-steps.mjs';
import { measureKeptWrites, runKeptSongSteps } from './kept-song-steps.mjs';
import { measureKills } from './kill-steps.mjs';
import { measureLongOpens } from './long-open-steps.mjs';
import { runEveryControlSteps } from './every-control-steps.mjs';
import { runNoticesAndCardsSteps } from './notice-steps.mjs';
import { part, runStep, stepRunner, watchProgress } from './step-runner.mjs';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';

const binary = process.argv[2];
// --languages=fr,ko walks only the program in those interface languages (by default the whole
// walk-through runs, then Japanese and German).
const only = process.argv.slice(3).find((a) => a.startsWith('--languages='))?.slice('--languages='.length).split(',').filter(Boolean);
// --system-locale=de_DE.UTF-8: the program runs under that locale (LANG and LC_ALL, with LOCPATH
// the build tree's test-locales folder unless given), and the sheet music steps follow the
// language walks.
const systemLocale = process.argv.slice(3).find((a) => a.startsWith('--system-locale='))?.slice('--system-locale='.length);
// --page-only: as far as the page and the files it loads at start (the run
// without ui/dist, which shows that the program serves its own page; and the
// newcomer's first build), with --screenshot=PATH the window as it shows.
const pageOnly = process.argv.includes('--page-only');
const pageShot = process.argv.slice(3).find((a) => a.startsWith('--screenshot='))?.slice('--screenshot='.length);
// --newcomer: only the steps of a newcomer's afternoon (note input, Open Recent, the snap, feedback e-mail, a small window).
const newcomerOnly = process.argv.includes('--newcomer');
// --entry-and-scales: only the melody written from the README's words by clicks and keys alone, and
// the window's menus and controls at each interface and desktop scale.
const entryOnly = process.argv.includes('--entry-and-scales');
// --save-and-open: only projects saved through the program's own dialogs (a name typed over) and
// opened again, and songs at the bounds saved and opened through every way in.
const saveOpenOnly = process.argv.includes('--save-and-open');
// --big-files: only project files far larger than their songs (a song padded to the open bound, a field of
// small values of 128 MB) opened through File ▸ Open, the command line and a drop, and a song carrying a
// member it does not use (zeros, texts, keys) of half and 99 % of its bound and of 201 and 399 MB through File ▸ Open.
const bigFilesOnly = process.argv.includes('--big-files');
// --open-figures: only the figures of opening such files and the largest song, of 64 MB and of the bound
// (bench/project_open_bench.sh); --open-ceiling=MIB ends a web process that grows past it (6144 by default).
const openFiguresOnly = process.argv.includes('--open-figures');
const openCeiling = Number(process.argv.slice(3).find((a) => a.startsWith('--open-ceiling='))?.slice('--open-ceiling='.length) ?? 6144);
// --open-shapes=TEXT: only the shapes whose name and size in bytes hold TEXT ("unknown field", "keys 111", "largest").
const openShapes = process.argv.slice(3).find((a) => a.startsWith('--open-shapes='))?.slice('--open-shapes='.length) ?? '';
// --piano-score: only a piano score exported and opened again, its pickup's chord name, and chord names inside held notes back at their beats.
const pianoScoreOnly = process.argv.includes('--piano-score');
// --every-control: only note input beside every control the window shows, used by the X server's pointer and
// keys under a window manager.
const everyControlOnly = process.argv.includes('--every-control');
// --quit: only the window closed by a window manager with a long song's edit unsaved, Cancel, closes 2, 10 and
// 20 s after it, "Don't save" and the next start, by the X server's pointer and keys (some three minutes).
const quitOnly = process.argv.includes('--quit');
// --kept-songs: only songs kept for the user, back under their own name and file after a close and a start with
// "Restore last session" on and after a kill of the web process alone (the 16-track song the program keeps and a
// small song the page's storage keeps), by the X server's pointer and keys under a window manager.
const keptSongsOnly = process.argv.includes('--kept-songs');
// --kept-figures: only how soon the program's record of an edit of the 10-minute 16-track song with its versions
// is on disk (--kept-rounds=N fresh starts, 5 by default).
const keptFiguresOnly = process.argv.includes('--kept-figures');
// --kill-figures: only the table of kills soon after an edit (bench/unsaved_kill_bench.sh); --kill-delays=500,1000
// the times after the edit's click (ms), --kills=N the kills at each, --kill-restore-session with "Restore last
// session" on.
const killFiguresOnly = process.argv.includes('--kill-figures');
// --long-opens: only the 16-track song of 77,752 notes opened by File ▸ Open from 16 fresh starts, each held 8 s,
// and the 30-minute song with its four versions from 3, each held 20 s, with the kernel log's WebKit segfaults
// meanwhile (bench/long_song_open_bench.sh); --long-opens=N,M opens them N and M times.
const longOpensArg = process.argv.slice(3).find((a) => a === '--long-opens' || a.startsWith('--long-opens='));
const longOpenCounts = longOpensArg?.includes('=') ? longOpensArg.slice('--long-opens='.length).split(',').map(Number) : [16, 3];
const argValue = (name) => process.argv.slice(3).find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const killDelays = argValue('kill-delays')?.split(',').map(Number);
const killCount = argValue('kills') === undefined ? undefined : Number(argValue('kills'));
// --recording: only takes from a MIDI keyboard on the program's synchronous JACK server while the
// keyboard hangs, the server stalls and starts again, and the keyboard goes and comes back (some four minutes).
const recordingOnly = process.argv.includes('--recording');
// --takes-in-a-row: only a hundred short takes in a row from a MIDI keyboard on that server, begun and
// ended by clicks on Record, in a window 1,400 px wide on a screen as wide (some four minutes, ten at most).
const takesOnly = process.argv.includes('--takes-in-a-row');
// --takes-after-notices: only takes from a MIDI keyboard on that server right after each notice the page lists (Clear
// All and Clear Harmony among them), Record and Stop clicked where Record was, in windows 1,024 and 1,440 px wide.
const takesAfterNoticesOnly = process.argv.includes('--takes-after-notices');
// --notices-and-cards: only the floating notices beside the update card of a second start in a 1024 × 700 window at
// 150 and 100 %, the sheet music written in, and the transport row while playing (the program on a JACK server).
const noticesOnly = process.argv.includes('--notices-and-cards');
// --long-score: only the long and dense songs in the sheet music and their PDFs (some twenty-five minutes);
// --long-score=500x1,250x3,dense picks the songs (bars x parts; "dense" the dense songs).
const longScoreArg = process.argv.slice(3).find((a) => a === '--long-score' || a.startsWith('--long-score='));
const longScoreOnly = Boolean(longScoreArg);
const longScorePicks = longScoreArg?.includes('=') ? longScoreArg.slice('--long-score='.length).split(',') : undefined;
const longScoreSizes = longScorePicks?.filter((s) => s !== 'dense').map((s) => s.split('x').map(Number));
const longScoreDense = !longScorePicks || longScorePicks.includes('dense');
if (!binary) {
  console.error('usage: real-app.mjs <tessiro> [--languages=ja,de] [--system-locale=de_DE.UTF-8] [--page-only [--screenshot=PATH]]');
  process.exit(2);
}
// --hang-in-step: after the empty layout, only a step that waits for an element that never comes,
// which must fail at its limit (20 s), naming the step: a check of the walk-through's own limits.
const hangInStep = process.argv.includes('--hang-in-step');
// No limit bounds the whole run, which is as long as its steps: each step has its own, and the
// watchdog ends a run that has stopped moving on, naming the step it stopped in.
const runStarted = Date.now();
const stopWatching = watchProgress('real-app walk-through', (message) => {
  console.error(message);
  // The program and its files go; a clean-up that hangs too ends with the run.
  Promise.race([cleanUp(), new Promise((r) => setTimeout(r, 60_000))]).finally(() => process.exit(1));
});

const ORIGIN = 'tessiro://localhost';
const home = mkdtempSync(join(tmpdir(), 'tessiro-app-walk-'));
const exportsFolder = join(home, 'Exports');
mkdirSync(exportsFolder);
mkdirSync(join(home, 'Downloads'));
// The user's folders as a desktop session names them (the shell asks GLib for Documents and Downloads).
mkdirSync(join(home, '.config'), { recursive: true });
mkdirSync(join(home, 'Documents'));
writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
// The session's mail program: it writes the address it is given to mail-handoffs.txt.
const mailHandoffs = join(home, 'mail-handoffs.txt');
const mailProgram = join(home, 'walk-mail');
writeFileSync(mailProgram, `#!/bin/sh\nprintf '%s\\n' "$1" > '${mailHandoffs}'\n`, { mode: 0o755 });
mkdirSync(join(home, '.local/share/applications'), { recursive: true });
writeFileSync(join(home, '.local/share/applications/tessiro-walk-mail.desktop'),
  `[Desktop Entry]\nType=Application\nName=Walk-through mail\nExec=${mailProgram} %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`);
writeFileSync(join(home, '.config', 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/mailto=tessiro-walk-mail.desktop\n');
// The web service is never reached from a walk-through: every https request goes to a
// proxy of this run that closes each connection, so a send fails as unreachable at once.
const refusingProxy = createServer((socket) => socket.destroy());
await new Promise((r) => refusingProxy.listen(0, '127.0.0.1', r));
const proxyAddress = `http://127.0.0.1:${refusingProxy.address().port}`;
// The program's dialogs answer in this order: the folder picker of Settings.
const answersFile = join(home, 'dialog-answers.json');
writeFileSync(answersFile, JSON.stringify([exportsFolder]));
// The program's JACK server: none runs under this name until the sound steps
// start one (inside the walk-through's JACK sandbox).
const jack = jackServer('tessiro-walk');
const env = {
  // (under --system-locale, that locale below)
  ...englishUserEnvironment(),
  HOME: home,
  XDG_CONFIG_HOME: join(home, '.config'),
  XDG_DATA_HOME: join(home, '.local/share'),
  XDG_CACHE_HOME: join(home, '.cache'),
  XDG_STATE_HOME: join(home, '.local/state'),
  https_proxy: proxyAddress,
  HTTPS_PROXY: proxyAddress,
  no_proxy: '127.0.0.1,localhost',
  NO_PROXY: '127.0.0.1,localhost',
  JACK_DEFAULT_SERVER: jack.name,
  JACK_NO_START_SERVER: '1',
};
if (systemLocale) {
  const locales = process.env.LOCPATH || join(dirname(binary), '..', 'test-locales');
  if (!existsSync(join(locales, systemLocale)) && !process.env.LOCPATH) {
    console.error(`real-app walk-through FAILED: no locale ${systemLocale} in ${locales}`);
    process.exit(1);
  }
  Object.assign(env, { LANG: systemLocale, LC_ALL: systemLocale, LOCPATH: locales });
}
// TSR_WALKTHROUGH_SHOTS: a folder for the screenshots of the sound steps.
const shotsOfSound = process.env.TSR_WALKTHROUGH_SHOTS;

const port = await freePort();
const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'pipe'] });
// What the program writes to its error output (it runs under WebKitWebDriver), passed on and kept.
let programErrors = '';
driverProcess.stderr.on('data', (d) => {
  programErrors += d;
  process.stderr.write(d);
});
// The program processes the driver started (its direct children).
function programs() {
  const found = spawnSync('pgrep', ['-P', String(driverProcess.pid)], { timeout: 5000, encoding: 'utf8' });
  return String(found.stdout ?? '').split('\n').filter((line) => /^[0-9]+$/.test(line)).map(Number);
}

async function cleanUp() {
  // The programs end first (they may still be writing their caches), then the driver, then the files.
  await endProcesses(programs);
  driverProcess.kill();
  await ended(driverProcess);
  // Web processes a program left behind end too, before their files go.
  await endProcesses(() => processesWithHome(home).filter((p) => p.name.startsWith('WebKit')).map((p) => p.pid));
  await jack.stop();
  await new Promise((r) => refusingProxy.close(r));
  rmSync(home, { recursive: true, force: true });
}
/**
 * The program to start: the binary itself, or with `environment` (variables and values) a script
 * that starts it with those set (the driver starts the program with its own environment).
 */
function programWith(environment) {
  if (!environment) return binary;
  const script = join(home, 'tessiro-with-environment');
  const vars = Object.entries(environment).map(([k, v]) => `${k}='${v}'`).join(' ');
  writeFileSync(script, `#!/bin/sh\nexec env ${vars} '${resolve(binary)}' "$@"\n`, { mode: 0o755 });
  return script;
}

/** `answered`: the program's dialogs answer from the preset list (else the real dialogs show). */
async function startSession(extraArgs = [], environment = null, answered = true) {
  const t0 = Date.now();
  const caps = new Capabilities();
  const answers = answered ? [`--test-dialog-answers=${answersFile}`] : [];
  caps.set('webkitgtk:browserOptions', { binary: programWith(environment), args: ['--automation', ...answers, ...extraArgs] });
  // A program that cannot start (no display, say) never connects to the
  // driver, whose session request then waits without end.
  const session = WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), caps);
  let limit;
  await Promise.race([
    session.getSession(),
    new Promise((_, reject) => {
      limit = setTimeout(() => reject(new Error(`the program started no session within 60 s (${displayState()})`)), 60_000);
    }),
  ]).finally(() => clearTimeout(limit));
  await session.manage().setTimeouts({ script: 30_000, pageLoad: 30_000 });
  return { session, startedMs: Date.now() - t0 };
}

// Whether the X server of DISPLAY takes a new client, for a failed start.
function displayState() {
  const auth = process.env.XAUTHORITY;
  const probe = spawnSync('xdpyinfo', [], { timeout: 10_000, encoding: 'utf8' });
  const answer = probe.status === 0 ? 'answers' : `does not answer: ${(probe.stderr || String(probe.error ?? probe.signal)).trim().split('\n')[0]}`;
  return `display ${process.env.DISPLAY} ${answer}; XAUTHORITY ${auth} ${auth && existsSync(auth) ? 'exists' : 'is missing'}`;
}

async function waitInPage(session, expression, what, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (!(await session.executeScript(`return !!(${expression})`))) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

async function policyViolations(session) {
  return session.executeScript('return window.__tessiroPolicyViolations ?? []');
}

const KEYS = { Control: Key.CONTROL, Alt: Key.ALT, Shift: Key.SHIFT, Escape: Key.ESCAPE, Enter: Key.ENTER, ArrowDown: Key.ARROW_DOWN, ArrowUp: Key.ARROW_UP, Tab: Key.TAB,
  Delete: Key.DELETE, ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT, Equal: '=' };

function adapter(state) {
  const s = () => state.session;
  // The page's record of violations lasts one page: read it before leaving.
  const checkPolicy = async () => {
    const violations = await policyViolations(s());
    if (violations.length) throw new Error(`policy violations: ${violations.join('; ')}`);
  };
  const restartProgram = async (environment = null, answered = true) => {
    // A program that has ended (killed, say) has no page to ask.
    if (ourProcesses('tessiro').length > 0) await checkPolicy();
    await s().quit().catch(() => {});
    state.session = (await startSession([], environment, answered)).session;
    // The program loads its page itself: a second load from here could
    // land after that one and replace a page a step already works on.
    if (!String(await s().getCurrentUrl()).startsWith(ORIGIN)) await s().get(`${ORIGIN}/`);
  };
  return {
    open: async (path) => {
      await checkPolicy();
      await s().get(ORIGIN + path);
    },
    // A restart of the program stands for the page's reload.
    reload: () => restartProgram(),
    // The program started again with these environment variables set (GDK_DPI_SCALE, say); the next reload starts it without.
    restartWithEnvironment: (environment) => restartProgram(environment),
    // The program started again showing its real dialogs (the next reload takes the preset answers again).
    restartWithRealDialogs: () => restartProgram(null, false),
    // The program's X windows (id and title), and xdotool's words run over the X server.
    xWindows: () => programWindows(),
    xdotool: (words) => {
      const done = spawnSync('xdotool', words, { timeout: 10_000, encoding: 'utf8' });
      if (done.status !== 0) throw new Error(`xdotool ${words.join(' ')}: ${done.error ?? done.stderr}`);
      return done.stdout;
    },
    // A PNG of one X window (or the whole screen), at `path`.
    xShot: (path, windowId = 'root') => {
      const done = spawnSync('import', ['-window', windowId, path], { timeout: 20_000, encoding: 'utf8' });
      if (done.status !== 0) throw new Error(`import -window ${windowId}: ${done.error ?? done.stderr}`);
    },
    // The pixels of one X window as they are now (a PPM image: no time stamp in it).
    xPixels: (windowId) => {
      const done = spawnSync('import', ['-window', windowId, 'ppm:-'], { timeout: 20_000, maxBuffer: 64 << 20 });
      if (done.status !== 0) throw new Error(`import -window ${windowId}: ${done.error ?? done.stderr}`);
      return done.stdout;
    },
    // The program started again with these arguments (files to open); the page it loads at start is kept.
    // With `answered` false the program shows its real dialogs.
    restartWith: async (args, answered = true) => {
      // A program that has ended (quit, or killed) has no page to ask.
      if (ourProcesses('tessiro').length > 0) await checkPolicy();
      await Promise.race([s().quit().catch(() => {}), new Promise((r) => setTimeout(r, 10_000))]);
      state.session = (await startSession(args, null, answered)).session;
      if (!String(await s().getCurrentUrl()).startsWith(ORIGIN)) await s().get(`${ORIGIN}/`);
    },
    // A failed script names itself in the error (the walk-through's scripts are expressions).
    js: async (source) => {
      try {
        return await s().executeScript(`return (${source});`);
      } catch (error) {
        error.message = `${error.message} (script: ${source.replace(/\s+/g, ' ').slice(0, 160)})`;
        throw error;
      }
    },
    press: async (chord) => {
      const parts = chord === 'Control+Alt+.' ? ['Control', 'Alt', '.'] : chord.split('+');
      const mods = parts.slice(0, -1).map((m) => KEYS[m]);
      const last = KEYS[parts.at(-1)] ?? parts.at(-1);
      let a = s().actions({ async: true });
      for (const m of mods) a = a.keyDown(m);
      a = a.sendKeys(last);
      for (const m of mods.reverse()) a = a.keyUp(m);
      await a.perform();
    },
    // A control may be briefly covered (the theme's cross-fade runs as a view
    // transition, a notice slides in) or still moving (a row above it opening):
    // the click waits until the control is ready (in the page, shown, enabled,
    // in view, where it was at the last look and the topmost element at its
    // centre) and then clicks once.
    click: async (id) => {
      const selector = `[data-testid="${id}"]`;
      // The readiness script answers "" when ready, else what stands in the way
      // (named in the error when the wait runs out).
      const readiness = `(() => {
        const el = document.querySelector(${JSON.stringify(selector)});
        if (!el) return 'not in the page';
        if (el.disabled || el.getAttribute('aria-disabled') === 'true') return 'disabled';
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) return 'not shown';
        if (r.bottom <= 0 || r.right <= 0 || r.top >= innerHeight || r.left >= innerWidth) {
          el.scrollIntoView({ block: 'center', inline: 'center' });
          return 'out of view';
        }
        const seen = (window.__clickPlaces ??= {});
        const key = ${JSON.stringify(selector)};
        const place = [r.left, r.top, r.width, r.height].join(' ');
        if (seen[key] !== place) {
          seen[key] = place;
          return 'moving';
        }
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (top && (top === el || el.contains(top))) {
          delete seen[key];
          return '';
        }
        if (!top) return 'nothing at its centre';
        const name = (e) => e.tagName.toLowerCase() + (e.dataset.testid ? '[data-testid=' + e.dataset.testid + ']' : '') + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\\s+/).join('.') : '');
        const path = [];
        for (let e = top; e && path.length < 4; e = e.parentElement) path.push(name(e));
        return 'covered by ' + path.join(' < ');
      })()`;
      const end = Date.now() + 10_000;
      for (let why = await s().executeScript(`return ${readiness}`); why; why = await s().executeScript(`return ${readiness}`)) {
        if (Date.now() > end) {
          const shot = join(tmpdir(), `tessiro-click-${id}-${Date.now()}.png`);
          writeFileSync(shot, Buffer.from(await s().takeScreenshot(), 'base64'));
          throw new Error(`timed out waiting for the control "${id}" ready for a click: ${why} (the window: ${shot})`);
        }
        await new Promise((r) => setTimeout(r, 25));
      }
      await (await s().findElement(By.css(selector))).click();
    },
    // The dialog of a file field answered with this file: the driver's own way of choosing a file for the page.
    chooseFile: async (id, path) => {
      await (await s().findElement(By.css(`[data-testid="${id}"]`))).sendKeys(path);
    },
    hover: async (id) => {
      const el = await s().findElement(By.css(`[data-testid="${id}"]`));
      await s().actions({ async: true }).move({ origin: el }).perform();
    },
    // The mouse wheel turned over this point of the page (CSS pixels), down for a positive deltaY,
    // a notch for each 40 px: the X server's pointer and wheel, since the driver's own pointer
    // misses its point while the page is zoomed (it lands at the point divided by the zoom).
    wheel: async (x, y, deltaY) => {
      await xPointer(x, y, ['click', '--repeat', String(Math.max(1, Math.round(Math.abs(deltaY) / 40))), '--delay', '0', deltaY > 0 ? '5' : '4']);
    },
    // A click of the X server's pointer at this point of the page (CSS pixels), with the left
    // button or, with `right`, the right one: a click where the page is zoomed, too.
    clickAt: async (x, y, { right = false } = {}) => {
      await xPointer(x, y, ['click', right ? '3' : '1']);
    },
    // The X server's pointer moved over this point of the page (CSS pixels), then xdotool's words (a press held, a drag).
    pointerAt: (x, y, then) => xPointer(x, y, then),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    // The program's window to this size (logical pixels).
    resize: (width, height) => s().manage().window().setRect({ width, height }),
    // The window as a PNG, also written to `path` when one is given.
    screenshot: async (path) => {
      const png = Buffer.from(await s().takeScreenshot(), 'base64');
      if (path) writeFileSync(path, png);
      return png;
    },
    // The processes this run started: the program under WebKitWebDriver, and its web processes.
    killWebProcess: async () => {
      const pids = ourProcesses('WebKitWebProces');
      if (pids.length === 0) throw new Error('no web process of the program found');
      for (const pid of pids) process.kill(pid, 'SIGKILL');
    },
    killProgram: async () => {
      for (const pid of ourProcesses('tessiro')) process.kill(pid, 'SIGKILL');
      await exited(10_000);
    },
    waitForExit: (ms) => exited(ms),
    windowInfo: async (label) => {
      const answer = await invokeInPage(s(), 'plugin:automation|window_info', { label });
      if (!answer.ok) throw new Error(`window_info: ${answer.error}`);
      return answer.value;
    },
    // Read by the program when it starts.
    setDialogAnswers: async (answers) => writeFileSync(answersFile, JSON.stringify(answers)),
    programSaid: (pattern) => pattern.test(programErrors),
    // All the programs of this run have written to their error output so far.
    programErrorText: () => programErrors,
    // The program's web processes now.
    webProcesses: () => ourProcesses('WebKitWebProces'),
    // The program's windows through the X server, for a window whose page can no longer be driven.
    windowTitles: () => programWindows().map((w) => w.title),
    closeWindowTitled: (title) => {
      const window = programWindows().find((w) => w.title === title);
      if (!window) throw new Error(`no window titled "${title}"`);
      const closer = join(dirname(binary), 'tessiro-close-window');
      const done = spawnSync(closer, [window.id], { timeout: 10_000 });
      if (done.status !== 0) throw new Error(`${closer} ${window.id}: ${done.error ?? done.stderr}`);
    },
    folderAnswer: exportsFolder,
    home,
    memory: programMemory,
    // The program answers its dialogs from the preset list, in order.
    answerDialog: async () => {},
  };
}

/**
 * The main window of the program running now, found once for each program started: a search of the X server's
 * windows at every click came back without it now and then (when a window goes away while xdotool looks, its
 * search ends with nothing, as if no window were there).
 */
let knownMain = null;
async function mainWindow() {
  const running = ourProcesses('tessiro').map(String);
  if (knownMain && running.includes(knownMain.pid)) return knownMain;
  // The first look after a start waits for the window to be there (and for a search not cut short by
  // another window going away), for at most 10 s.
  let windows = [];
  for (const end = Date.now() + 10_000; ; await new Promise((r) => setTimeout(r, 100))) {
    windows = programWindows();
    knownMain = windows.find((w) => /Tessiro$/.test(w.title)) ?? null;
    if (knownMain) return knownMain;
    if (Date.now() > end) throw new Error(`no main window among ${JSON.stringify(windows)}`);
  }
}

/** Moves the X server's pointer over this point of the page (CSS pixels) in the main window, then runs the xdotool `then` words. */
async function xPointer(x, y, then) {
  const main = await mainWindow();
  const rect = await state.session.manage().window().getRect();
  const page = await state.session.executeScript('return [innerWidth, innerHeight]');
  const zoom = rect.width / page[0];
  // The page fills the window below anything the window draws itself.
  const top = rect.height - page[1] * zoom;
  const moved = spawnSync('xdotool', ['mousemove', '--window', main.id, String(Math.round(x * zoom)), String(Math.round(top + y * zoom)), ...then],
    { timeout: 10_000, encoding: 'utf8' });
  if (moved.status !== 0) throw new Error(`xdotool: ${moved.error ?? moved.stderr}`);
}

/** The resident memory (KiB) of the program and of its web and network processes, found by the run's HOME. */
function programMemory() {
  const out = { program: 0, 'web process': 0, 'network process': 0 };
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').includes(`HOME=${home}\0`)) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'latin1');
      const name = /^Name:\s+(\S+)/m.exec(status)?.[1] ?? '';
      const rss = Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1] ?? 0);
      if (name === 'tessiro') out.program += rss;
      else if (name.startsWith('WebKitWebProces')) out['web process'] += rss;
      else if (name.startsWith('WebKitNetworkPr')) out['network process'] += rss;
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** The processes under WebKitWebDriver (started by this run) whose name is `name`. */
function ourProcesses(name) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = parents.get(pid); p && p > 1; p = parents.get(p)) if (p === driverProcess.pid) return true;
    return false;
  };
  return [...names].filter(([pid, n]) => n === name && ours(pid)).map(([pid]) => pid);
}

/** The X windows of the program of this run, with their titles. */
function programWindows() {
  const ours = new Set(ourProcesses('tessiro').map(String));
  const ids = spawnSync('xdotool', ['search', '--name', '.'], { encoding: 'utf8', timeout: 10_000 }).stdout.split('\n').filter(Boolean);
  return ids.map((id) => {
    const pid = /= (\d+)/.exec(spawnSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8', timeout: 10_000 }).stdout)?.[1];
    return { id, pid, title: spawnSync('xdotool', ['getwindowname', id], { encoding: 'utf8', timeout: 10_000 }).stdout.trim() };
  }).filter((w) => ours.has(w.pid));
}

/** Waits until no program of this run runs any more. */
async function exited(ms) {
  const end = Date.now() + ms;
  while (ourProcesses('tessiro').length > 0) {
    if (Date.now() > end) throw new Error('the program did not end');
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function invokeInPage(session, cmd, args) {
  return session.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__TESSIRO__.invoke(arguments[0], arguments[1]).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`, cmd, args);
}

/** Opens the keyboard window, reads it with `read` (given a script runner in that window), and closes it. */
async function inKeyboardWindow(session, read) {
  const main = await session.getWindowHandle();
  const opened = await session.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__tessiroKeyboard.setKeyboardWindowOpen(true).then(done, (e) => done(String(e)));`);
  if (opened !== true) throw new Error(`the keyboard window did not open: ${opened}`);
  let other = null;
  for (const end = Date.now() + 10_000; !other && Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    other = (await session.getAllWindowHandles()).find((h) => h !== main) ?? null;
  }
  if (!other) throw new Error('no keyboard window');
  try {
    await session.switchTo().window(other);
    for (const end = Date.now() + 10_000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
      if (await session.executeScript('return !!document.querySelector(\'[data-testid="keyboard-window"] button\')').catch(() => false)) break;
    }
    return await read((source) => session.executeScript(`return (${source});`));
  } finally {
    await session.switchTo().window(main);
    await session.executeAsyncScript(`const done = arguments[arguments.length - 1]; window.__tessiroKeyboard.setKeyboardWindowOpen(false).then(done, done);`);
  }
}

/** Ends a --page-only run once its page is checked. */
class PageOnlyDone extends Error {}

let failed = false;
const state = {};
try {
  await waitForPort(port, 20_000);
  const t0 = Date.now();
  const first = await startSession();
  state.session = first.session;
  // The front end, not a page of the program's own: only the front end has its root element.
  await waitInPage(state.session, `document.readyState === 'complete'`, 'the page to load', 30_000);
  if (!(await state.session.executeScript(`return !!document.getElementById('root')`))) {
    const text = await state.session.executeScript('return document.body ? document.body.innerText : ""');
    throw new Error(`the program does not serve its front end: ${JSON.stringify(text.slice(0, 200))}`);
  }
  await waitInPage(state.session, `document.querySelector('[data-testid="empty-layout"]')`, 'the empty layout', 30_000);
  console.log(`real-app walk-through (${binary} --automation): start to empty layout ${Date.now() - t0} ms (session ${first.startedMs} ms)`);
  // The main module fetched once more from the program: lookup, decompression and transfer.
  const served = await state.session.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const src = document.querySelector('script[type="module"]').src;
    const t0 = performance.now();
    fetch(src, { cache: 'no-store' }).then((r) => r.arrayBuffer()).then(
      (b) => done({ ms: Math.round(performance.now() - t0), bytes: b.byteLength }), (e) => done({ error: String(e) }));`);
  console.log(`main module served in ${JSON.stringify(served)}`);
  if (hangInStep) {
    await stepRunner(console.log)('an element that never comes', () => waitInPage(state.session, `document.querySelector('[data-testid="never-shown"]')`, 'an element that never comes', Infinity), { limitMs: 20_000 });
    throw new Error('the step that never ends ended');
  }
  if (pageOnly) {
    // The page's scripts, styles and preloads, and whatever else it fetched from the program.
    const loaded = await state.session.executeScript(`return [...new Set([
      ...[...document.querySelectorAll('script[src], link[href]')].map((e) => e.src || e.href),
      ...performance.getEntriesByType('resource').map((e) => e.name),
    ])].filter((u) => u.startsWith('tessiro://'))`);
    if (loaded.length === 0) throw new Error('the page names no file of the program');
    const failed = await state.session.executeAsyncScript(`const done = arguments[arguments.length - 1];
      Promise.all(arguments[0].map((u) => fetch(u, { cache: 'no-store' }).then((r) => (r.ok ? null : u + ' ' + r.status), (e) => u + ' ' + e)))
        .then((all) => done(all.filter(Boolean)));`, loaded);
    if (failed.length) throw new Error(`the program did not serve ${failed.join(', ')}`);
    // What a newcomer sees first: the melody grid, the sidebar and the example melody's button,
    // shown (a view that is still loading is in the page but hidden behind "Loading…").
    for (const [id, what] of [['piano-roll', 'the melody grid'], ['controls-sidebar', 'the sidebar'], ['empty-try-example', '"Try the example melody"']]) {
      await waitInPage(state.session, `document.querySelector('[data-testid="${id}"]')?.getClientRects().length > 0`, what, 30_000);
    }
    if (pageShot) {
      // Once the page has drawn what it holds: as it opens (with the tour's welcome), and
      // after "Skip for now".
      const drawn = () => state.session.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
      await drawn();
      await adapter(state).screenshot(pageShot);
      const skipped = pageShot.replace(/(\.png)?$/, '-tour-skipped.png');
      if (await state.session.executeScript(`return !!document.querySelector('[data-testid="tour-skip"]')`)) {
        await (await state.session.findElement(By.css('[data-testid="tour-skip"]'))).click();
        await waitInPage(state.session, `!document.querySelector('[data-testid="tour-skip"]')`, 'the tour\'s welcome to close', 10_000);
      }
      await drawn();
      await adapter(state).screenshot(skipped);
      console.log(`  the window: ${pageShot}, ${skipped}`);
    }
    console.log(`real-app walk-through passed (the page only: ${loaded.length} files served again)`);
  }

  if (pageOnly) throw new PageOnlyDone();
  // Pre-seed the stored preferences (tour and update prompts off), then start afresh.
  await state.session.executeScript(`localStorage.clear();
    localStorage.setItem('tessiro-tutorial', JSON.stringify({ state: { hasOptedOut: true, hasCompletedTutorial: true }, version: 0 }));
    localStorage.setItem('tessiro-updates', JSON.stringify({ state: { consent: 'declined' }, version: 0 }));`);
  if (longScoreOnly) {
    await adapter(state).reload();
    await part('the long songs in the sheet music', () => runLongScoreSteps(adapter(state), console.log, { sizes: longScoreSizes, dense: longScoreDense }));
    console.log('real-app walk-through passed (the long songs in the sheet music only)');
    throw new PageOnlyDone();
  }
  if (entryOnly) {
    await part('the melody by clicks and keys, and the scales', runEntryAndScales);
    console.log('real-app walk-through passed (the melody by clicks and keys, and the scales, only)');
    throw new PageOnlyDone();
  }
  if (saveOpenOnly) {
    await adapter(state).reload();
    await part('projects saved through the dialogs and opened again', () => runSaveOpenSteps(adapter(state), console.log, { shots: process.env.TSR_WALKTHROUGH_SHOTS }));
    console.log('real-app walk-through passed (projects saved through the dialogs and opened again only)');
    throw new PageOnlyDone();
  }
  if (bigFilesOnly) {
    await adapter(state).reload();
    await part('project files far larger than their songs', () => runBigOpenSteps(adapter(state), console.log));
    console.log('real-app walk-through passed (project files far larger than their songs only)');
    throw new PageOnlyDone();
  }
  if (openFiguresOnly) {
    await part('the figures of opening big project files', () => measureBigOpens(adapter(state), console.log, { ceilingMib: openCeiling, shapes: openShapes }));
    console.log('real-app walk-through passed (the figures of opening big project files only)');
    throw new PageOnlyDone();
  }
  if (recordingOnly || takesOnly || takesAfterNoticesOnly) {
    const driver = adapter(state);
    const keyboard = join(dirname(binary), 'midi', 'jack_keyboard');
    if (recordingOnly) {
      await part('takes through a stalled server and a keyboard that goes', () => runRecordingThroughStallsSteps(driver, console.log, {
        jack,
        keyboard,
        restart: driver.reload,
        programs,
        shots: shotsOfSound,
      }));
      console.log('real-app walk-through passed (the takes through a stalled server and a keyboard that goes, only)');
    } else if (takesAfterNoticesOnly) {
      await runStep('takes right after each notice', () => runTakesAfterNoticesSteps(driver, console.log, { jack, keyboard, shots: shotsOfSound }), { limitMs: 540_000 });
      console.log('real-app walk-through passed (takes right after each notice, only)');
    } else {
      // Some four minutes, on a loaded machine some five: the whole run has a limit of its own.
      await runStep('a hundred short takes in a row', () => runTakesInARowSteps(driver, console.log, { jack, keyboard, restart: driver.reload }), { limitMs: 600_000 });
      console.log('real-app walk-through passed (a hundred short takes in a row, only)');
    }
    throw new PageOnlyDone();
  }
  if (noticesOnly) {
    await jack.start();
    const driver = adapter(state);
    await part('the notices beside the update card', () => runNoticesAndCardsSteps(driver, console.log, { restart: driver.reload, shots: process.env.TSR_WALKTHROUGH_SHOTS }));
    console.log('real-app walk-through passed (the notices beside the update card only)');
    throw new PageOnlyDone();
  }
  if (newcomerOnly) {
    await part('the newcomer\'s steps', runNewcomerWalk);
    console.log('real-app walk-through passed (the newcomer steps only)');
    throw new PageOnlyDone();
  }
  if (everyControlOnly) {
    // A window manager frames the program's window and gives the keyboard to the window under the pointer, as on a
    // desktop; the program starts under it. Its native dialogs answer "cancelled" (the File menu's Save and Open),
    // but for the first three: the save of the song the tour is started over, and the saves the tour's song asks for.
    const manager = spawn('twm', ['-f', fileURLToPath(new URL('../../plugin/tests/host/twmrc', import.meta.url))], { env: { ...env, LC_ALL: 'C' }, stdio: 'ignore' });
    try {
      const saves = ['Mein Lied', 'Tour from the score', 'Tour from the grid'].map((name) => join(home, 'Documents', 'Tessiro', `${name}.tsr`));
      writeFileSync(answersFile, JSON.stringify([...saves, ...Array(40).fill(null)]));
      await adapter(state).reload();
      await part('note input beside every control', () => runEveryControlSteps(adapter(state), console.log, { shots: process.env.TSR_WALKTHROUGH_SHOTS }));
    } finally {
      manager.kill();
    }
    console.log('real-app walk-through passed (note input beside every control only)');
    throw new PageOnlyDone();
  }
  if (quitOnly) {
    // A window manager frames the program's window and closes it on Alt+F4, as a desktop's close button does.
    const manager = spawn('twm', ['-f', fileURLToPath(new URL('./twmrc', import.meta.url))], { env: { ...env, LC_ALL: 'C' }, stdio: 'ignore' });
    try {
      await part('the quit under a window manager', () => runQuitAppSteps(adapter(state), console.log, { shots: process.env.TSR_WALKTHROUGH_SHOTS }));
    } finally {
      manager.kill();
    }
    console.log('real-app walk-through passed (the quit under a window manager only)');
    throw new PageOnlyDone();
  }
  if (keptSongsOnly) {
    // A window manager frames the program's window and closes it on Alt+F4, as a desktop's close button does.
    const manager = spawn('twm', ['-f', fileURLToPath(new URL('./twmrc', import.meta.url))], { env: { ...env, LC_ALL: 'C' }, stdio: 'ignore' });
    try {
      await part('songs kept for the user, back under their own name and file', () => runKeptSongSteps(adapter(state), console.log, { shots: process.env.TSR_WALKTHROUGH_SHOTS }));
    } finally {
      manager.kill();
    }
    console.log('real-app walk-through passed (songs kept for the user only)');
    throw new PageOnlyDone();
  }
  if (keptFiguresOnly) {
    await part('how soon the record of an edit is on disk', () => measureKeptWrites(adapter(state), console.log,
      { rounds: argValue('kept-rounds') === undefined ? undefined : Number(argValue('kept-rounds')) }));
    console.log('real-app walk-through passed (how soon the record of an edit is on disk only)');
    throw new PageOnlyDone();
  }
  if (killFiguresOnly) {
    await part('the kills soon after an edit', () => measureKills(adapter(state), console.log,
      { delays: killDelays, kills: killCount, restoreSession: process.argv.includes('--kill-restore-session') }));
    console.log('real-app walk-through passed (the kills soon after an edit only)');
    throw new PageOnlyDone();
  }
  if (longOpensArg) {
    const [opens, thirtyOpens] = longOpenCounts;
    const held = await part('long songs opened from fresh starts', () => measureLongOpens(adapter(state), console.log, { opens, thirtyOpens }));
    if (!held) throw new Error('an open of a long song did not hold, or a web process of this run crashed (the figures above)');
    console.log('real-app walk-through passed (long songs opened from fresh starts only)');
    throw new PageOnlyDone();
  }
  if (pianoScoreOnly) {
    await part('the piano score', () => runPianoScoreSteps(adapter(state), console.log, { resultsDir: join(process.cwd(), 'test-results') }));
    console.log('real-app walk-through passed (the piano score only)');
    throw new PageOnlyDone();
  }
  if (!only) await runFullWalk();
  // The program in other languages; the screenshots stay for a look.
  const shots = process.env.TESSIRO_WALK_SHOTS || join(tmpdir(), 'tessiro-language-shots');
  for (const code of only ?? ['ja', 'de']) {
    await part(`the program in ${code}`, () => runLanguageWalk(adapter(state), code, {
      shots,
      screenshot: adapter(state).screenshot,
      keyboardWindow: (read) => inKeyboardWindow(state.session, read),
    }));
  }
  if (systemLocale) {
    // The score engraved and exported by the program under the locale.
    await part(`the sheet music under LC_ALL=${systemLocale}`, () => runScoreRealApp(adapter(state), console.log));
    console.log(`  ok  the sheet music, its PDF and MusicXML under LC_ALL=${systemLocale}`);
  }
  const violations = await policyViolations(state.session);
  if (violations.length) throw new Error(`policy violations: ${violations.join('; ')}`);
  // Last: the program whose sound system never answers, closed by its window.
  if (!only) {
    const driver = adapter(state);
    await part('a sound system that never answers', () => runUnansweredSoundSteps(driver, console.log, {
      jack,
      restart: driver.reload,
      programs,
      shots: shotsOfSound,
      requestClose: () => state.session.executeAsyncScript(`const done = arguments[arguments.length - 1];
        window.__TESSIRO__.invoke('plugin:automation|request_close', { label: 'main' }).then(done, done);`).catch(() => {}),
    }));
  }
  console.log('real-app walk-through passed');
} catch (error) {
  if (!(error instanceof PageOnlyDone)) {
    failed = true;
    console.error(`real-app walk-through FAILED: ${error.stack ?? error}`);
  }
} finally {
  await state.session?.quit().catch(() => {});
  await cleanUp();
  stopWatching();
}
console.log(`real-app walk-through: ${Math.round((Date.now() - runStarted) / 1000)} s`);
process.exit(failed ? 1 : 0);

async function runFullWalk() {
  await part('the first steps', () => runWalkthrough(adapter(state)));
  // Melody, harmony and the piano roll; playback waits for the desktop audio engine.
  await part('melody and harmony', () => runHarmonyWalkthrough(adapter(state), console.log, { playback: false, resultsDir: join(process.cwd(), 'test-results') }));
  // Projects on disk: the program starts again with the project steps' dialog answers.
  writeFileSync(answersFile, JSON.stringify(projectDialogAnswers(home)));
  await adapter(state).reload();
  await part('projects on disk', () => runProjectSteps(adapter(state)));
  // The file steps need the project steps' song and its two versions.
  await part('files', () => runFilesSteps(adapter(state), console.log, { notation: true }));
  await part('the sheet music', () => runScoreRealApp(adapter(state), console.log));
  await part('a long song in the sheet music', () => runLongScoreCheck(adapter(state), console.log));
  await part('the score\'s drawing', () => runDrawingSteps(adapter(state), console.log, { playback: false }));
  await part('the grid', () => runGridSteps(adapter(state)));
  await part('a large MIDI import', () => measureLargeImport(adapter(state), console.log));
  await part('the keyboard window', () => runAppKeyboardWindow(state.session));
  await part('a musician\'s steps', () => runMusicianAppSteps(adapter(state), console.log, { resultsDir: join(process.cwd(), 'test-results') }));
  await part('the newcomer\'s steps', runNewcomerWalk);
  // A large project from the open dialog: the program starts again with that answer.
  writeFileSync(answersFile, JSON.stringify([join(home, 'Large.tsr')]));
  await state.session.executeScript(`['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k))`);
  await adapter(state).reload();
  await part('a large project opened', () => measureLargeOpen(adapter(state), console.log, join(home, 'Large.tsr')));
}

async function runEntryAndScales() {
  // The first start's empty song: nothing stored but the answers to the tour and the update prompt.
  await adapter(state).reload();
  await runKeyboardEntrySteps(adapter(state), console.log);
  const driver = adapter(state);
  await runScaleSteps(driver, console.log, { restart: driver.reload, restartWithEnvironment: driver.restartWithEnvironment, shots: process.env.TSR_WALKTHROUGH_SHOTS });
}

async function runNewcomerWalk() {
  // A fresh start with no song to bring back.
  await state.session.executeScript(`['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k))`);
  await adapter(state).reload();
  await waitInPage(state.session, `document.querySelector('[data-testid="piano-roll"]')`, 'the piano roll', 30_000);
  await runNewcomerPageSteps(adapter(state), console.log);
  const driver = adapter(state);
  await runNewcomerAppSteps(driver, console.log, { mailHandoffs, restart: driver.reload, restartWithEnvironment: driver.restartWithEnvironment });
}
