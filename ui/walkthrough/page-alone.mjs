// The walk-through on the built page alone, in headless chromium, with a fake
// desktop bridge. Fails on any content-security-policy violation.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './serve.mjs';
import { runWalkthrough } from './steps.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const home = mkdtempSync(join(tmpdir(), 'tessiro-walk-'));
const server = await startServer(join(here, '..', 'dist'));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  env: { ...process.env, HOME: home },
});
let failed = false;
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'en-US' });
  await context.addInitScript({ content: readFileSync(join(here, 'fake-bridge.js'), 'utf8') });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  const driver = {
    open: (path) => page.goto(server.origin + path),
    reload: () => page.reload(),
    js: (source) => page.evaluate(source),
    press: (chord) => page.keyboard.press(chord.replace('Control+Alt+.', 'Control+Alt+Period')),
    click: (id) => page.click(`[data-testid="${id}"]`),
    hover: (id) => page.hover(`[data-testid="${id}"]`),
    sleep: (ms) => page.waitForTimeout(ms),
  };
  console.log('page-alone walk-through (chromium, fake bridge)');
  await runWalkthrough(driver);
  const walk = await page.evaluate(() => window.__walk);
  if (walk.violations.length) throw new Error(`policy violations: ${walk.violations.join('; ')}`);
  if (walk.errors.length) throw new Error(`page errors: ${walk.errors.join('; ')}`);
  const zoom = walk.calls.filter((c) => c.name === 'plugin:webview|set_webview_zoom').map((c) => c.args.value);
  if (!zoom.includes(1.25)) throw new Error(`the web view zoom was not set to 1.25 (${JSON.stringify(zoom)})`);
  const csp = consoleErrors.filter((t) => /Content Security Policy/i.test(t));
  if (csp.length) throw new Error(`policy errors in the console: ${csp.join('; ')}`);
  console.log('page-alone walk-through passed');
} catch (error) {
  failed = true;
  console.error(`page-alone walk-through FAILED: ${error.stack ?? error}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(home, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
