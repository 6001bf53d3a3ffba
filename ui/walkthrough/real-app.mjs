// The walk-through on the desktop program itself: `tessiro --automation`
// driven through WebKitWebDriver, under Xvfb (run this under xvfb-run -a).
// Usage: node walkthrough/real-app.mjs <path to tessiro>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder, By, Key } from 'selenium-webdriver';
import { runWalkthrough } from './steps.mjs';

const binary = process.argv[2];
if (!binary) {
  console.error('usage: real-app.mjs <tessiro>');
  process.exit(2);
}
const ORIGIN = 'tessiro://localhost';
const home = mkdtempSync(join(tmpdir(), 'tessiro-app-walk-'));

async function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const port = await freePort();
const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
  env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'), XDG_CACHE_HOME: join(home, '.cache') },
  stdio: ['ignore', 'inherit', 'inherit'],
});
await new Promise((r) => setTimeout(r, 500));

async function startSession() {
  const t0 = Date.now();
  const session = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation'] } })
    .build();
  return { session, startedMs: Date.now() - t0 };
}

const KEYS = { Control: Key.CONTROL, Alt: Key.ALT, Shift: Key.SHIFT, Escape: Key.ESCAPE, Enter: Key.ENTER, ArrowDown: Key.ARROW_DOWN, ArrowUp: Key.ARROW_UP, Tab: Key.TAB };

function adapter(state) {
  const s = () => state.session;
  return {
    open: async (path) => {
      if (path === '__restart__') return;
      await s().get(ORIGIN + path);
    },
    reload: async () => {
      // A restart of the program stands for the page's reload.
      await s().quit();
      state.session = (await startSession()).session;
      await s().get(`${ORIGIN}/`);
    },
    js: (source) => s().executeScript(`return (${source});`),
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
    click: async (id) => (await s().findElement(By.css(`[data-testid="${id}"]`))).click(),
    hover: async (id) => {
      const el = await s().findElement(By.css(`[data-testid="${id}"]`));
      await s().actions({ async: true }).move({ origin: el }).perform();
    },
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  };
}

let failed = false;
const state = {};
try {
  const first = await startSession();
  state.session = first.session;
  const t0 = Date.now();
  await state.session.get(`${ORIGIN}/`);
  const end = Date.now() + 20000;
  while (!(await state.session.executeScript(`return !!document.querySelector('[data-testid="empty-layout"]')`))) {
    if (Date.now() > end) throw new Error('the empty layout did not appear');
    await new Promise((r) => setTimeout(r, 25));
  }
  console.log(`real-app walk-through (tessiro --automation): session ${first.startedMs} ms, page to empty layout ${Date.now() - t0} ms`);
  const timing = await state.session.executeScript(`return performance.getEntriesByType('resource').filter((e) => /\\/assets\\/index-.*\\.js$/.test(e.name)).map((e) => Math.round(e.responseEnd - e.requestStart))`);
  console.log(`main module served in ${JSON.stringify(timing)} ms`);
  // Pre-seed the stored preferences (tour and update prompts off), then start afresh.
  await state.session.executeScript(`localStorage.clear();
    localStorage.setItem('tessiro-tutorial', JSON.stringify({ state: { hasOptedOut: true, hasCompletedTutorial: true }, version: 0 }));
    localStorage.setItem('tessiro-updates', JSON.stringify({ state: { consent: 'declined' }, version: 0 }));`);
  await runWalkthrough(adapter(state));
  const violations = await state.session.executeScript('return window.__tessiroPolicyViolations ?? []');
  if (violations.length) throw new Error(`policy violations: ${violations.join('; ')}`);
  console.log('real-app walk-through passed');
} catch (error) {
  failed = true;
  console.error(`real-app walk-through FAILED: ${error.stack ?? error}`);
} finally {
  await state.session?.quit().catch(() => {});
  driverProcess.kill();
  rmSync(home, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
