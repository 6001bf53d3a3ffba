// The walk-through both runs share (the page alone in a browser, and the
// desktop program). A driver offers: open(path), reload(), js(source) (the
// value of an expression), press(chord) with chords like "Control+,",
// click(testId), hover(testId), sleep(ms), and folderAnswer: the folder its
// dialog answers the first folder picker with.
import assert from 'node:assert/strict';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;

async function waitFor(driver, expression, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await driver.js(expression)) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await driver.sleep(50);
  }
}

// Settings is open once the dialog has also taken the focus, a frame after it
// is drawn: a focus given inside it before then is taken back.
async function openSettings(driver) {
  await driver.press('Control+,');
  await waitFor(driver, `!!${q('settings-dialog')}?.contains(document.activeElement)`, 'the Settings dialog and its focus');
}

async function closeSettings(driver) {
  await driver.press('Escape');
  await waitFor(driver, `!${q('settings-dialog')}`, 'Settings to close');
}

async function pressSegment(driver, groupTestId, value) {
  await driver.js(`(${q(groupTestId)}.querySelector('button[data-value="${value}"]').click(), true)`);
}

export async function runWalkthrough(driver, log = console.log, options = {}) {
  const step = stepRunner(log);

  await step('the lockup and the empty layout', async () => {
    await driver.open('/');
    await waitFor(driver, `!!${q('tessiro-lockup')} && !!${q('empty-layout')}`, 'the empty layout', 15000);
    assert.equal(await driver.js(`${q('tessiro-lockup')}.getAttribute('aria-label')`), 'Tessiro');
    assert.equal(await driver.js(`${q('controls-sidebar')}.getAttribute('aria-label')`), 'Project Controls');
  });

  await step('the same view at another path', async () => {
    await driver.open('/some/route/elsewhere?x=1');
    await waitFor(driver, `!!${q('tessiro-lockup')} && !!${q('empty-layout')}`, 'the empty layout at another path', 15000);
    await driver.open('/');
    await waitFor(driver, `!!${q('empty-layout')}`, 'the empty layout', 15000);
  });

  await step('the keyboard surface', async () => {
    await driver.open('/index.html?surface=keyboard');
    await waitFor(driver, `!!${q('keyboard-window')}`, 'the keyboard surface', 15000);
    assert.equal(await driver.js(`!!${q('tessiro-lockup')}`), false);
    await driver.open('/');
    await waitFor(driver, `!!${q('empty-layout')}`, 'the empty layout', 15000);
  });

  await step('Ctrl+, opens Settings with its six categories', async () => {
    await openSettings(driver);
    const title = await driver.js(`document.getElementById('settings-title').textContent`);
    assert.equal(title, 'Settings');
    const names = await driver.js(`[...document.querySelectorAll('.settings-category')].map((b) => b.textContent)`);
    assert.deepEqual(names, ['General', 'New Projects', 'Harmony', 'Playback & Recording', 'Files', 'Appearance']);
  });

  await step('Light theme, then Ctrl+Alt+. back to dark', async () => {
    await driver.click('settings-category-appearance');
    await waitFor(driver, `!!${q('settings-theme')}`, 'the theme row');
    await pressSegment(driver, 'settings-theme', 'light');
    await waitFor(driver, `document.documentElement.dataset.theme === 'light'`, 'data-theme "light"');
    await closeSettings(driver);
    await driver.press('Control+Alt+.');
    await waitFor(driver, `document.documentElement.dataset.theme === undefined`, 'the dark theme');
    assert.equal(await driver.js(`${q('ambient-status')}.textContent`), 'Dark theme');
    assert.equal(await driver.js(`JSON.parse(localStorage.getItem('tessiro-settings')).state.theme`), 'dark');
  });

  await step('125 % sets --ui-scale to 1.25, and 100 % back', async () => {
    await openSettings(driver);
    await driver.click('settings-category-appearance');
    await pressSegment(driver, 'settings-ui-scale', '125');
    await waitFor(driver, `document.documentElement.style.getPropertyValue('--ui-scale') === '1.25'`, '--ui-scale 1.25');
    assert.equal(await driver.js(`JSON.parse(localStorage.getItem('tessiro-settings')).state.uiScale`), 125);
    // The desktop's web view zooms with it; the later steps run at the usual scale.
    await pressSegment(driver, 'settings-ui-scale', '100');
    await waitFor(driver, `document.documentElement.style.getPropertyValue('--ui-scale') === '1'`, '--ui-scale 1');
    // Under the fake bridge: what the page asked of the desktop's web view.
    if (await driver.js(`!!window.__walk`)) {
      const zooms = await driver.js(`window.__walk.calls.filter((c) => c.name === 'plugin:webview|set_webview_zoom').map((c) => c.args.value)`);
      assert.deepEqual(zooms.slice(-2), [1.25, 1]);
    }
    await closeSettings(driver);
  });

  await step('a themed select by keys alone', async () => {
    await openSettings(driver);
    await driver.click('settings-category-new-projects');
    // Tab from the category to the meter button.
    const meter = `document.querySelector('[aria-label="Default time signature"][role="combobox"]')`;
    for (let presses = 0; !(await driver.js(`document.activeElement === ${meter}`)); presses++) {
      assert.ok(presses < 20, `the meter button within 20 presses of Tab (the focus on ${await driver.js('document.activeElement?.dataset?.testid ?? document.activeElement?.tagName')})`);
      await driver.press('Tab');
    }
    await driver.press('ArrowDown');
    await waitFor(driver, `document.activeElement?.getAttribute('role') === 'option'`, 'the focused option');
    assert.equal(await driver.js(`document.activeElement.textContent`), '4/4');
    await driver.press('ArrowDown');
    assert.equal(await driver.js(`document.activeElement.textContent`), '3/4');
    await driver.press('Enter');
    await waitFor(driver, `document.activeElement?.getAttribute('role') === 'combobox'`, 'focus back on the button');
    assert.equal(await driver.js(`document.activeElement.textContent.startsWith('3/4')`), true);
    assert.deepEqual(await driver.js(`JSON.parse(localStorage.getItem('tessiro-settings')).state.defaultTimeSignature`), [3, 4]);
    await driver.press('ArrowUp');
    await waitFor(driver, `document.activeElement?.getAttribute('role') === 'option'`, 'the menu again');
    await driver.press('Escape');
    await waitFor(driver, `document.activeElement?.getAttribute('role') === 'combobox' && !document.querySelector('.themed-select-menu:not([data-closing])')`, 'Escape closing the menu');
    assert.equal(await driver.js(`!!${q('settings-dialog')}`), true, 'Escape in the menu leaves Settings open');
    await closeSettings(driver);
  });

  await step('a folder chosen in the dialog becomes the export folder', async () => {
    await openSettings(driver);
    await driver.click('settings-category-files');
    await waitFor(driver, `!!${q('settings-export-folder')}`, 'the export folder row');
    await driver.click('settings-export-folder-choose');
    await waitFor(driver, `JSON.parse(localStorage.getItem('tessiro-settings')).state.defaultExportLocation === ${JSON.stringify(driver.folderAnswer)}`, 'the chosen folder in the settings');
    await waitFor(driver, `${q('settings-export-folder')}.textContent.includes(${JSON.stringify(driver.folderAnswer)})`, 'the folder row showing the path');
    await closeSettings(driver);
  });

  if (options.engine) {
    await step('the bridge reaches the notation engine', async () => {
      const reply = await driver.js(`window.__TESSIRO__.invoke('notation_dispatch', { request: JSON.stringify({ op: 'ping' }) })`);
      const parsed = JSON.parse(reply);
      assert.equal(typeof parsed, 'object');
      assert.equal('error' in parsed, false, reply);
    });
  }

  await step('a tooltip after 360 ms, none while tooltips are off', async () => {
    // The page notes when the pointer reached the button and when the bubble
    // showed, so a slow driver cannot blur the delay.
    await driver.js(`(() => {
      window.__tip = { entered: null, shown: null };
      document.addEventListener('pointerover', (e) => {
        if (window.__tip.entered === null && e.target.closest?.('[data-testid="clear-all"]')) window.__tip.entered = performance.now();
      }, true);
      new MutationObserver(() => {
        if (window.__tip.shown === null && document.querySelector('.qv-bubble--ready')) window.__tip.shown = performance.now();
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
      return true;
    })()`);
    await driver.hover('clear-all');
    await waitFor(driver, `!!document.querySelector('.qv-bubble--ready')`, 'the bubble', 3000);
    const delay = await driver.js(`window.__tip.shown - window.__tip.entered`);
    assert.ok(delay >= 350, `the bubble showed ${delay} ms after the pointer arrived`);
    assert.equal(await driver.js(`${q('tooltip-bubble')}.textContent`), 'Clear the notes, the harmony tracks and the detected key');
    await driver.hover('tessiro-lockup');
    await waitFor(driver, `!${q('tooltip-bubble')}`, 'the bubble to hide');
    await openSettings(driver);
    await driver.click('settings-category-general');
    await pressSegment(driver, 'settings-tooltips', 'false');
    await closeSettings(driver);
    assert.equal(await driver.js(`localStorage.getItem('qv-help-mode-v1')`), 'off');
    assert.equal(await driver.js(`${q('clear-all')}.hasAttribute('data-tooltip')`), false);
    await driver.hover('clear-all');
    await driver.sleep(700);
    assert.equal(await driver.js(`!!${q('tooltip-bubble')}`), false, 'no bubble while tooltips are off');
  });

  await step('a language is stored and applies after a reload', async () => {
    await openSettings(driver);
    await driver.click('settings-category-general');
    await driver.click('settings-language');
    await waitFor(driver, `!!document.querySelector('.themed-select-option[lang="fr"]')`, 'the language list');
    await driver.js(`document.querySelector('.themed-select-option[lang="fr"]').click(), true`);
    await waitFor(driver, `localStorage.getItem('tessiro-language') === 'fr'`, 'tessiro-language "fr"');
    assert.equal(await driver.js(`document.documentElement.lang`), 'en');
    await driver.reload();
    await waitFor(driver, `!!${q('empty-layout')}`, 'the page after the reload', 15000);
    assert.equal(await driver.js(`document.documentElement.lang`), 'fr');
  });

  await step('settings survive the reload', async () => {
    assert.equal(await driver.js(`document.documentElement.style.getPropertyValue('--ui-scale')`), '1');
    assert.equal(await driver.js(`document.documentElement.dataset.theme === undefined`), true);
    await openSettings(driver);
    assert.equal(await driver.js(`document.getElementById('settings-title').textContent`), 'Réglages');
    await driver.click('settings-category-new-projects');
    // (the page speaks French now: the meter's label is the French one)
    assert.equal(await driver.js(`document.querySelector('[aria-label="Chiffrage de la mesure par défaut"]').textContent.startsWith('3/4')`), true);
    await driver.click('settings-category-files');
    assert.equal(await driver.js(`${q('settings-export-folder')}.textContent.includes(${JSON.stringify(driver.folderAnswer)})`), true);
    await closeSettings(driver);
  });

}
