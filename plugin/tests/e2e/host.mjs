// The project's JUCE host (plugin_page_host) with the built bundle, and
// WebKitWebDriver sessions on the page of the editor it shows. The editor's
// page runs in the plug-in's helper program, which WebKit's inspector server
// (WEBKIT_INSPECTOR_SERVER) opens to the driver when the plug-in is told that
// a test drives it (TESSIRO_PLUGIN_AUTOMATION=1); every opening of an editor
// is a new helper, and so a new session.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { Capabilities, Key, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Whether something listens on the port. */
export async function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export async function waitForPort(port, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await portOpen(port)) return;
    await sleep(100);
  }
  throw new Error(`${what} did not listen on port ${port} within ${timeoutMs} ms`);
}

/**
 * Waits until the page expression holds. While the page is still loading
 * (it starts again when the host puts another state in) the driver cannot
 * run scripts in it: that is waiting too.
 */
export async function waitInPage(session, expression, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let last = null;
  for (;;) {
    try {
      if (await session.executeScript(`return !!(${expression})`)) return;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? ` (last: ${last.name} ${last.message})` : ''}`);
    await sleep(50);
  }
}

/** Waits until `check` gives a true value, and gives it. */
export async function until(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * Starts the host: `args` are its format arguments (vst3 BUNDLE | lv2 FOLDER URI).
 * `command(line)` sends one command and resolves with its JSON answer.
 */
export async function startHost(program, args, env) {
  const inspector = await freePort();
  const child = spawn(program, args, {
    env: { ...process.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, TESSIRO_PLUGIN_AUTOMATION: '1' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const answers = [];
  const waiting = [];
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    let value;
    try {
      value = JSON.parse(line);
    } catch {
      return;  // the plug-in's own output
    }
    const next = waiting.shift();
    if (next) next(value);
    else answers.push(value);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const host = {
    inspector,
    /** Shows an instance's editor once the page of the one before is gone (its helper and inspector server). */
    async open(id) {
      await host.command('close');
      const deadline = Date.now() + 10000;
      while (await portOpen(inspector)) {
        if (Date.now() > deadline) throw new Error('the page of the editor closed before did not go away');
        await sleep(100);
      }
      await host.command(`open ${id}`);
    },
    /** Sends a command and waits for its answer, at most 60 s (a host that stops answering fails the command). */
    async command(line) {
      child.stdin.write(`${line}\n`);
      let limit;
      let answer;
      const value = answers.length ? answers.shift() : await Promise.race([
        new Promise((resolve) => waiting.push((answer = resolve))),
        exited.then(() => ({ ok: false, error: 'the host ended' })),
        new Promise((resolve) => {
          limit = setTimeout(() => resolve({ ok: false, error: 'no answer from the host within 60 s' }), 60000);
        }),
      ]).finally(() => clearTimeout(limit));
      // An answer that came too late is not taken for the next command's.
      if (answer && waiting.includes(answer)) waiting.splice(waiting.indexOf(answer), 1, () => {});
      if (!value.ok) throw new Error(`${line}: ${value.error ?? 'failed'}`);
      return value;
    },
    async quit() {
      if (child.exitCode !== null) return;
      child.stdin.write('quit\n');
      const ended = await Promise.race([exited.then(() => true), sleep(10000).then(() => false)]);
      if (!ended) child.kill('SIGKILL');
    },
  };
  return host;
}

/** A WebDriver session on the page of the editor the host shows now. */
export async function pageSession(host, { startMs = 30000 } = {}) {
  await waitForPort(host.inspector, 30000, "the editor's page (its inspector server)");
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${host.inspector}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  try {
    await waitForPort(port, 20000, 'WebKitWebDriver');
    const session = await WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), new Capabilities());
    await session.manage().setTimeouts({ script: 60000 });
    // The page has started once its launch step (the song restored, then the
    // host asked whether it can start its transport) has run.
    await waitInPage(session, "window.__JUCE__ && document.querySelector('[data-testid=\"generate-button\"]')"
      + " && (window.__tessiroNativeCalls ?? []).some((c) => c.name === 'qvCanControlTransport')", 'the shipped page in plug-in mode, started', startMs);
    return {
      session,
      async end() {
        await session.quit().catch(() => {});
        driver.kill();
      },
    };
  } catch (error) {
    driver.kill();
    throw error;
  }
}

/**
 * A scratch home in `work` for the plug-in (Documents, the XDG folders), whose
 * user has turned the guided tour down before: the page reads that from the
 * plug-in's preferences file, shared by every instance. Returns its environment.
 */
export function scratchHome(work) {
  const home = join(work, 'home');
  mkdirSync(join(home, 'Documents'), { recursive: true });
  mkdirSync(join(home, '.config', 'Tessiro'), { recursive: true });
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_MUSIC_DIR="$HOME/Music"\n');
  writeFileSync(join(home, '.config', 'Tessiro', 'update-prefs.json'), JSON.stringify({
    format: 'tessiro-plugin-preferences', version: 1,
    storage: { 'tessiro-tutorial': JSON.stringify({ state: { hasOptedOut: true }, version: 0 }) },
  }));
  return { HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'), XDG_CACHE_HOME: join(home, '.cache') };
}

// What the tests read of the page.
export const stores = 'window.__tessiroStores';
export const melody = `${stores}.project.getState().project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch)`;
export const melodyStarts = `${stores}.project.getState().project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.start)`;
export const harmonyNotes = `${stores}.project.getState().project.tracks.filter((t) => t.type === 'harmony').reduce((c, t) => c + t.notes.length, 0)`;
/** Whether every write of the page's state to the plug-in has been answered: each is logged as the page sends it. */
export const stateWritesArrived = "window.__tessiroNativeCalls.filter((c) => c.name === 'qvSetState').every((c) => c.answered)";
export const q = (id) => `document.querySelector('[data-testid="${id}"]')`;

/**
 * Writes what the display shows (the host's window, the page in it) to a PNG
 * file: the X server's picture. WebKit's own screenshot of a web view that
 * paints without the compositor waits for the page's next paint, which a
 * page at rest never makes.
 */
export async function screenshot(file) {
  await new Promise((resolve, reject) => {
    execFile('import', ['-window', 'root', `png:${file}`], { timeout: 20000 }, (error) => (error ? reject(error) : resolve()));
  });
}

export async function js(session, expression) {
  return session.executeScript(`return (${expression});`);
}

export async function click(session, id) {
  await waitInPage(session, `${q(id)} && !${q(id)}.disabled`, id);
  await js(session, `${q(id)}.click() ?? true`);
}

/** Types a melody as letters in the score's note input, then shows the grid again. */
export async function typeMelody(session, letters) {
  await click(session, 'view-switch');
  await waitInPage(session, `${q('score-paper')} && ${q('score-svg')} && !${q('score-loading')}`, 'the score', 30000);
  await js(session, `${q('score-paper')}.focus() ?? true`);
  const keys = ['n', ...letters, Key.ESCAPE];
  for (const k of keys) await session.actions({ async: true }).sendKeys(k).perform();
  await click(session, 'view-switch');
  await waitInPage(session, q('piano-roll'), 'the grid');
}
