// What a newcomer meets in a first afternoon: note input from its button,
// Clear All under note input (after notes, and after only rests), Shift+Space in the score, the first change
// after opening a project, the snap from the settings, Send Feedback's
// e-mail, and the whole window at a large interface scale.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { waitFor } from './harmony-steps.mjs';
import { runDialogReach, typeFeedback } from './dialog-steps.mjs';
import { clickPaper } from './score-paper.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
const melodyOf = (pitches) => ({
  id: 'melody', type: 'melody', name: 'Melody', muted: false, solo: false, visible: true, instrument: 'piano',
  notes: pitches.map((pitch, i) => ({ pitch, start: i * 4, duration: 4, velocity: 0.8 })),
});
const harmonyOf = (pitches) => ({
  id: 'harmony-1', type: 'harmony', name: 'Harmony 1', muted: false, solo: false, visible: true, instrument: 'piano',
  notes: pitches.map((pitch, i) => ({ pitch, start: i * 4, duration: 4, velocity: 0.8 })),
});
const song = (tracks) => ({ tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major', tracks });

async function showScore(driver) {
  await driver.press('Control+2');
  await waitFor(driver, `!!${q('score-svg')} && !${q('score-loading')}`, 'the score drawn', 30000);
}

async function showGrid(driver) {
  await driver.press('Control+1');
  await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, 'the piano roll', 15000);
}

/** Clear All under note input, then a C typed: it goes to the start, and note input ends. */
async function clearAllThenTypeC(driver) {
  await driver.click('clear-all');
  await waitFor(driver, `${store}.project.tracks.every((t) => t.notes.length === 0)`, 'the song cleared');
  await waitFor(driver, `${q('score-caret')}?.dataset.beat === '0'`, 'the caret at the start', 8000);
  await clickPaper(driver);
  await driver.press('c');
  await waitFor(driver, `${store}.project.tracks[0].notes.length === 1`, 'the typed C');
  assert.equal(await driver.js(`${store}.project.tracks[0].notes[0].start`), 0);
  await driver.press('Escape');
}

/** The note input steps, page and program alike (`playback`: the page can play, so Shift+Space is tried too). */
export async function runNewcomerPageSteps(driver, log = console.log, { playback = false } = {}) {
  const step = stepRunner(log);

  await step('the "Note input" button: the letters typed next go to the score ("g" writes a G, it does not generate)', async () => {
    await driver.js(`(${store}.setProject(${JSON.stringify(song([melodyOf([60, 64, 67, 72])]))}), true)`);
    await showScore(driver);
    await driver.click('score-note-input');
    await waitFor(driver, `${q('score-note-input')}.getAttribute('aria-pressed') === 'true' && !!${q('score-caret')}`, 'note input on');
    await driver.press('g');
    await waitFor(driver, `${store}.project.tracks[0].notes.length === 5`, 'the typed G in the melody');
    const written = await driver.js(`({ last: ${store}.project.tracks[0].notes.at(-1), tracks: ${store}.project.tracks.length })`);
    assert.deepEqual([written.last.pitch % 12, written.last.start, written.tracks], [7, 16, 1], `a G at the caret, no harmony (${JSON.stringify(written)})`);
  });

  await step('Clear All under note input puts the caret at the start: the next letter starts bar 1', async () => {
    await waitFor(driver, `${q('score-caret')}?.dataset.beat === '17'`, 'the caret after the G');
    await clearAllThenTypeC(driver);
  });

  await step('Clear All after only rests puts the caret at the start: the next letter starts bar 1', async () => {
    await driver.js(`(${store}.setProject(${JSON.stringify(song([melodyOf([])]))}), true)`);
    await driver.click('score-note-input');
    // (The Note input button gives the paper the focus.)
    await waitFor(driver, `${q('score-note-input')}.getAttribute('aria-pressed') === 'true' && ${q('score-caret')}?.dataset.beat === '0'`, 'note input at the start');
    for (let i = 0; i < 4; i++) await driver.press('0');
    await waitFor(driver, `${q('score-caret')}?.dataset.beat === '4'`, 'the caret after four rests');
    await clearAllThenTypeC(driver);
  });

  if (playback) {
    await step('Shift+Space in the score plays, and again stops', async () => {
      await driver.js(`(${store}.setProject(${JSON.stringify(song([melodyOf([60, 62, 64, 65])]))}), true)`);
      await clickPaper(driver);
      await driver.press('Shift+ ');
      await waitFor(driver, `${q('transport-play')}.hasAttribute('data-playing')`, 'playing', 10000);
      await driver.press('Shift+ ');
      await waitFor(driver, `!${q('transport-play')}.hasAttribute('data-playing')`, 'stopped', 10000);
    });
  }
  await showGrid(driver);
}

/**
 * Every control of the window in view and not covered, nothing reaching past
 * its edge and no sideways scrolling, the score's tool row included when the
 * score is shown. Controls of the editor and the sidebar are brought into view
 * first (those areas scroll); one that only an area the user cannot scroll
 * would bring into view is out of reach.
 */
export async function layoutFaults(driver) {
  return driver.js(`(() => {
    const faults = [];
    const root = document.documentElement;
    if (root.scrollWidth > innerWidth + 1) faults.push('the page scrolls sideways (' + root.scrollWidth + ' > ' + innerWidth + ')');
    const controls = [...document.querySelectorAll('[data-testid="app-header"] button, [data-testid="transport-controls"] button, [data-testid="transport-controls"] input, [data-testid="track-strip"] button, [data-testid="controls-sidebar"] button, [data-testid="score-tools"] button')]
      .filter((el) => el.getClientRects().length > 0 && !el.closest('[hidden], [aria-hidden="true"]'));
    const name = (el) => el.dataset.testid || el.getAttribute('aria-label') || el.textContent.trim().slice(0, 20);
    // The areas around a control that cut what reaches past them on an axis along which no one scrolls them.
    const cutting = (el) => {
      const found = [];
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        const style = getComputedStyle(a);
        const x = ['hidden', 'clip'].includes(style.overflowX);
        const y = ['hidden', 'clip'].includes(style.overflowY);
        if (x || y) found.push([a, x ? a.scrollLeft : null, y ? a.scrollTop : null]);
      }
      return found;
    };
    for (const el of controls) {
      const fixed = cutting(el);
      el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      // A control that comes into view only when such an area is scrolled (the score's tool row, the
      // transport bar) is out of the mouse's reach.
      const moved = fixed.filter(([a, left, top]) => (left !== null && a.scrollLeft !== left) || (top !== null && a.scrollTop !== top));
      for (const [a, left, top] of moved) {
        if (left !== null) a.scrollLeft = left;
        if (top !== null) a.scrollTop = top;
      }
      if (moved.length) {
        faults.push(name(el) + ' cut off by ' + (moved[0][0].dataset.testid || moved[0][0].className || moved[0][0].tagName) + ', which does not scroll');
        continue;
      }
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      if (r.left < -1 || r.right > innerWidth + 1 || r.top < -1 || r.bottom > innerHeight + 1) {
        faults.push(name(el) + ' outside the window (' + [r.left, r.top, r.right, r.bottom].map(Math.round) + ')');
        continue;
      }
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!top || !(top === el || el.contains(top))) faults.push(name(el) + ' covered by ' + (top ? (top.dataset?.testid || top.className || top.tagName) : 'nothing'));
    }
    return faults;
  })()`);
}

/**
 * In the desktop program: the first change after File > Open Recent, the
 * snap from the "Snap grid" setting, Send Feedback's e-mail handed to the
 * mail program, and the window at 1024 × 700 with the interface at 150 %,
 * its dialogs too. `mailHandoffs` is the file the run's mail program writes
 * each address it is given to; `restart` starts the program again, and
 * `restartWithEnvironment` with these environment variables set.
 */
export async function runNewcomerAppSteps(driver, log, { mailHandoffs, restart, restartWithEnvironment }) {
  const step = stepRunner(log);
  const invoke = (cmd, args) => driver.js(`window.__TESSIRO__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then(() => true, (e) => String(e))`);
  // In the program's own projects folder, which the page may write without a dialog.
  const projectPath = join(driver.home, 'Documents', 'Tessiro', 'Newcomer.tsr');
  mkdirSync(dirname(projectPath), { recursive: true });

  await step('File > Open Recent, then Clear Harmony: one undo step back to the opened song', async () => {
    await driver.js(`(${store}.setProject(${JSON.stringify(song([melodyOf([60, 64, 67, 72]), harmonyOf([55, 57, 59, 60])]))}), ${store}.setCurrentProjectPath(${JSON.stringify(projectPath)}), true)`);
    await driver.press('Control+s');
    await waitFor(driver, `${q('ambient-status')}?.textContent.startsWith('Project saved')`, 'the project saved', 15000).catch(async (e) => {
      throw new Error(`${e.message} (status ${JSON.stringify(await driver.js(`[${q('ambient-status')}?.textContent, ${q('error-notice')}?.textContent]`))})`);
    });
    assert.ok(existsSync(projectPath), 'the project on disk');
    // The saved song, unchanged, opens again from File > Open Recent (no question to answer).
    await driver.click('file-menu-button');
    await driver.click('file-open-recent');
    const row = `[...document.querySelectorAll('[data-testid^="file-recent-"]')].find((b) => b.textContent === 'Newcomer')`;
    await waitFor(driver, `!!(${row})`, '"Newcomer" in Open Recent');
    await driver.js(`(${row}.click(), true)`);
    await waitFor(driver, `${q('ambient-status')}?.textContent.startsWith('Loaded "') && ${store}.project.tracks.length === 2`, 'the song opened', 15000).catch(async (e) => {
      throw new Error(`${e.message} (status ${JSON.stringify(await driver.js(`[${q('ambient-status')}?.textContent, ${q('error-notice')}?.textContent]`))})`);
    });
    assert.equal(await driver.js(`${q('header-undo-button')}.disabled`), true, 'nothing to undo right after opening');
    await driver.click('clear-harmony-button');
    await waitFor(driver, `${store}.project.tracks.length === 1`, 'the harmony cleared');
    await waitFor(driver, `!${q('header-undo-button')}.disabled`, 'Undo enabled after the first change');
    await driver.press('Control+z');
    await waitFor(driver, `${store}.project.tracks.length === 2 && ${store}.project.tracks[1].notes.length === 4`, 'Ctrl+Z bringing the harmony back');
    await waitFor(driver, `${q('header-undo-button')}.disabled`, 'nothing before the opened song to undo');
  });

  await step('the "Snap grid" setting seeds the piano roll\'s snap when the program starts', async () => {
    await driver.js(`(window.__tessiroStores.settings.getState().setSetting('defaultSnapGrid', '1/8'), true)`);
    await waitFor(driver, `JSON.parse(localStorage.getItem('tessiro-settings')).state.defaultSnapGrid === '1/8'`, 'the setting stored');
    await restart();
    await waitFor(driver, `!!window.__tessiroStores && !!${q('piano-roll')}`, 'the piano roll', 30000);
    await waitFor(driver, `window.__tessiroStores.snap.getState().quantize === 8`, 'the snap at 1/8', 5000);
    await driver.js(`(window.__tessiroStores.settings.getState().setSetting('defaultSnapGrid', '1/4'), window.__tessiroStores.snap.setState({ quantize: 4 }), true)`);
  });

  await step('Send Feedback: a send that cannot reach the service offers Open Email, which hands the mail to the mail program', async () => {
    rmSync(mailHandoffs, { force: true });
    await driver.click('help-menu-button');
    await driver.click('help-menu-send-feedback');
    await waitFor(driver, `!!${q('feedback-dialog')} && ${q('feedback-system')}?.textContent.startsWith('Tessiro ')`, 'the feedback dialog with the system lines');
    const lines = (await driver.js(`${q('feedback-system')}.textContent`)).split('\n');
    await typeFeedback(driver, 'The chords are lovely.\nMore presets, please.');
    await driver.click('feedback-send');
    await waitFor(driver, `!!${q('feedback-open-email')}`, 'the e-mail fallback', 30000);
    await driver.click('feedback-open-email');
    await waitFor(driver, `!${q('feedback-dialog')} && ${q('ambient-status')}?.textContent === "Your email app has your message. It's sent when you press Send there."`, 'the e-mail handed over', 15000)
      .catch(async (e) => {
        throw new Error(`${e.message} (notice: ${await driver.js(`${q('feedback-notice')}?.textContent ?? null`)})`);
      });
    const end = Date.now() + 10000;
    while (!existsSync(mailHandoffs) && Date.now() < end) await driver.sleep(50);
    const handed = existsSync(mailHandoffs) ? readFileSync(mailHandoffs, 'utf8').trim() : '';
    // One address for page and program: the one the product's addresses file gives.
    const { supportEmail } = JSON.parse(readFileSync(new URL('../../common/product-addresses.json', import.meta.url), 'utf8'));
    const prefix = `mailto:${supportEmail}?subject=Tessiro%20feedback&body=`;
    assert.ok(handed.startsWith(prefix), `the mail program got ${JSON.stringify(handed)}, not a mail to ${supportEmail}`);
    assert.equal(decodeURIComponent(handed.slice(prefix.length)), ['The chords are lovely.', 'More presets, please.', '', '--', ...lines].join('\r\n'));
  });

  // 150 % in two ways: the program's own interface scale, and the desktop's text scale
  // (GDK_DPI_SCALE, which the web view takes as the page's zoom) with the program at 100 %.
  const ways = [['the program at 150 %', null, 150], ['the desktop at 150 % (GDK_DPI_SCALE=1.5)', { GDK_DPI_SCALE: '1.5' }, 100]];
  for (const [way, environment, uiScale] of ways) {
    await step(`1024 × 700, ${way} (the page 683 px wide): every control in view, none covered, no sideways scrolling, in the grid and in the score; every dialog's buttons within reach`, async () => {
      if (environment) {
        await restartWithEnvironment(environment);
        await waitFor(driver, `!!window.__tessiroStores && !!${q('piano-roll')}`, 'the piano roll', 30000);
      }
      await driver.js(`(${store}.setProject(${JSON.stringify(song([melodyOf([60, 64, 67, 72]), harmonyOf([55, 57, 59, 60])]))}), true)`);
      await driver.resize(1024, 700);
      await driver.js(`(window.__tessiroStores.settings.getState().setSetting('uiScale', ${uiScale}), true)`);
      await waitFor(driver, `Math.abs(innerWidth - 1024 / 1.5) < 1.5`, 'the page 683 CSS px wide', 10000).catch(async (e) => {
        throw new Error(`${e.message} (${await driver.js('innerWidth + " x " + innerHeight')})`);
      });
      await checkLayout(driver, `${way}`);
      await showScore(driver);
      await checkLayout(driver, `the score, ${way}`);
      await showGrid(driver);
      const faults = await runDialogReach(driver, log, { shots: process.env.TSR_WALKTHROUGH_SHOTS, what: way });
      assert.deepEqual(faults, [], `every dialog's buttons within reach, ${way}`);
      await driver.js(`(window.__tessiroStores.settings.getState().setSetting('uiScale', 100), true)`);
      if (environment) {
        await restart();
        await waitFor(driver, `!!window.__tessiroStores && !!${q('piano-roll')}`, 'the piano roll', 30000);
      }
      await driver.resize(1440, 900);
      await waitFor(driver, 'innerWidth > 1400', 'the window back at 1440 × 900', 10000);
    });
  }
}

/** Waits until the window's controls have settled into their rows without a layout fault; fails with the faults left. */
async function checkLayout(driver, what) {
  let faults = await layoutFaults(driver);
  for (const settled = Date.now() + 3000; faults.length > 0 && Date.now() < settled; faults = await layoutFaults(driver)) await driver.sleep(100);
  if (process.env.TSR_WALKTHROUGH_SHOTS) await driver.screenshot(join(process.env.TSR_WALKTHROUGH_SHOTS, `layout ${what}.png`));
  assert.deepEqual(faults, [], what);
}

/** In the page alone: the window as narrow as 1024 px at 150 % leaves it (683 × 467 CSS px), with a song of five tracks. */
export async function runNarrowWindowStep(driver, log = console.log) {
  const t0 = Date.now();
  await driver.js(`(${store}.setProject(${JSON.stringify(song([melodyOf([60, 64, 67, 72]), harmonyOf([55, 57, 59, 60])]))}), true)`);
  await driver.resize(683, 467);
  await waitFor(driver, 'innerWidth === 683', 'the page 683 px wide');
  // The window's own controls are judged once the start's restore toast has gone by itself (its reading time): it
  // stands above the notices the steps before left (no longer over them), and together they reach the track strip.
  await waitFor(driver, `!document.querySelector('.restore-toast')`, 'the restore toast gone by itself', 20000);
  await checkLayout(driver, 'at 683 × 467');
  await showScore(driver);
  await checkLayout(driver, 'the score at 683 × 467');
  await showGrid(driver);
  await driver.resize(1440, 900);
  await waitFor(driver, 'innerWidth === 1440', 'the page 1440 px wide');
  log(`  ok  683 × 467 (1024 × 700 at 150 %): every control in view, none covered, no sideways scrolling, in the grid and in the score (${Date.now() - t0} ms)`);
}
