// Steps of the page's periphery on the fake bridge: recording from a fake
// MIDI channel, the keyboard window, the system media controls, help, the
// tour, feedback, updates and About.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { click, waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const project = (fn) => `window.__tessiroStores.project.getState()${fn}`;

/** Plays note events into the page's MIDI channel, stamped with the page's clock. */
const play = (driver, events) => driver.js(`(() => { const t = performance.now() * 1000;
  for (const [kind, note, afterMs] of ${JSON.stringify(events)}) window.__walk.midi.onmessage({ kind, note, velocity: kind === 'noteOn' ? 100 : 0, deviceId: 'fake-1', tsUs: t + afterMs * 1000 });
  return true; })()`);

const clickTimes = (driver, since) => driver.js(`window.__walk.calls.filter((c) => c.name === 'audio_metronome_click' && c.at >= ${since}).map((c) => [c.at, c.args.strong])`);

async function countIn(driver, log, meter, expected, spacingMs) {
  await driver.js(`(${project(`.setTimeSignature(${JSON.stringify(meter)})`)}, ${project('.setTempo(120)')}, true)`);
  const since = await driver.js('performance.now()');
  await click(driver, 'record-button');
  await waitFor(driver, `!!document.querySelector('.midi-countin-overlay')`, 'the count-in overlay');
  await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Stop recording' && !document.querySelector('.midi-countin-overlay')`, 'the take to begin', 6000);
  const clicks = (await clickTimes(driver, since)).slice(0, expected);
  assert.equal(clicks.length, expected, `${expected} count-in clicks`);
  assert.deepEqual(clicks.map((c) => c[1]), clicks.map((_, i) => i === 0), 'the first click strong');
  const gaps = clicks.slice(1).map((c, i) => c[0] - clicks[i][0]);
  for (const g of gaps) assert.ok(Math.abs(g - spacingMs) < 100, `clicks ${spacingMs} ms apart (${gaps.map((x) => x.toFixed(0)).join(', ')})`);
  log(`      ${meter.join('/')}: ${expected} clicks, gaps ${gaps.map((x) => x.toFixed(0)).join(', ')} ms`);
}

/**
 * Waits until the tour's play card lies below the Play button and clear of it (the button is
 * what lies under its own centre, not the card or the tour's overlay); with TSR_WALKTHROUGH_SHOTS
 * the window is kept as `shot`.png.
 */
export async function playCardFollows(driver, what, shot) {
  const play = q('transport-play');
  const clear = `(() => {
    const b = ${play}.getBoundingClientRect();
    const c = document.querySelector('.driver-popover').getBoundingClientRect();
    const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    return c.top >= b.bottom && !!top && ${play}.contains(top);
  })()`;
  await waitFor(driver, clear, what, 3000).catch(async (e) => {
    const places = await driver.js(`JSON.stringify([${play}, document.querySelector('.driver-popover')].map((el) => el.getBoundingClientRect()).map((r) => [r.left, r.top, r.right, r.bottom].map(Math.round)))`);
    throw new Error(`${e.message} (the Play button and the card: ${places})`);
  });
  if (shot && process.env.TSR_WALKTHROUGH_SHOTS) await driver.screenshot(join(process.env.TSR_WALKTHROUGH_SHOTS, `${shot}.png`));
}

export async function runPeripherySteps(driver, log = console.log, options = {}) {
  const run = stepRunner(log);
  const step = async (name, fn) => {
    if (options.only && !options.only.split(',').some((o) => name.startsWith(o))) return;
    await run(name, fn);
  };

  await step('recording: count-in clicks, a chord keeps its top note, the take becomes the melody', async () => {
    await driver.open('/');
    await waitFor(driver, `!!${q('empty-layout')}`, 'the empty layout', 15000);
    assert.equal(await driver.js(`${q('record-button')}.disabled`), true, 'no device: Record disabled');
    await click(driver, 'record-options-caret');
    await waitFor(driver, `${q('record-midi-input-select')}?.options.length === 2`, 'the MIDI input list');
    await driver.js(`(() => { const s = ${q('record-midi-input-select')}; s.value = 'fake-1'; s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()`);
    await waitFor(driver, `!!window.__walk.midi && !${q('record-button')}.disabled`, 'the connection to the device');
    await driver.press('Escape');
    await countIn(driver, log, [4, 4], 4, 500);
    await play(driver, [['noteOn', 60, 0], ['noteOn', 64, 10], ['noteOn', 67, 20], ['noteOff', 60, 600], ['noteOff', 64, 600], ['noteOff', 67, 600], ['noteOn', 62, 700], ['noteOff', 62, 1100]]);
    await waitFor(driver, `${q('mono-badge')}?.textContent === 'Chord kept its top note'`, 'the mono badge');
    await driver.sleep(1300);
    await click(driver, 'record-button');
    await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Record'`, 'the take to end');
    const tracks = await driver.js(project('.project.tracks.map((t) => ({ type: t.type, pitches: t.notes.map((n) => n.pitch) }))'));
    assert.deepEqual(tracks, [{ type: 'melody', pitches: [67, 62] }]);
    await waitFor(driver, `!!${q('snap-recording-chip')}`, 'the snap chip');
    await countIn(driver, log, [6, 8], 6, 250);
    await click(driver, 'record-button');
    await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Record'`, 'the take to end');
  });

  await step('recording: a device gone mid-take keeps what was played', async () => {
    await driver.js(`(${project('.setTimeSignature([4, 4])')}, true)`);
    await click(driver, 'record-options-caret');
    await click(driver, 'record-count-in');
    await driver.js(`(${q('record-count-in')}.querySelector('[data-value="0"]').click(), true)`);
    await driver.press('Escape');
    await driver.js(`(${project(".setNotes('melody', [])")}, true)`);
    await click(driver, 'record-button');
    await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Stop recording'`, 'the take to begin');
    await play(driver, [['noteOn', 65, 0], ['noteOff', 65, 300]]);
    await driver.js(`(window.__walk.replyNext.midi_list_inputs = [], window.__walk.fire('midi-devices-changed'))`);
    // The take notice stays until it is dismissed.
    await waitFor(driver, `${q('take-notice')}?.textContent.includes('MIDI device disconnected. The take was stopped, and what you played was kept')`, 'the disconnected notice');
    // The notice and the button are drawn by different views: the button may follow a frame later.
    await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Record'`, 'the Record button back', 2000);
    assert.deepEqual(await driver.js(project(".project.tracks[0].notes.map((n) => n.pitch)")), [65]);
  });

  await step('recording: a take of 2,000 presses', async () => {
    await driver.js(`(window.__walk.fire('midi-devices-changed'), true)`);
    await waitFor(driver, `window.__walk.calls.filter((c) => c.name === 'midi_start').length >= 2`, 'the device to reconnect');
    await driver.js(`(${project(".setNotes('melody', [])")}, true)`);
    await click(driver, 'record-button');
    await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Stop recording'`, 'the take to begin');
    const figures = await driver.js(`(() => {
      const t = performance.now() * 1000; let worst = 0; const t0 = performance.now();
      for (let i = 0; i < 2000; i++) {
        const a = performance.now();
        window.__walk.midi.onmessage({ kind: 'noteOn', note: 60 + (i % 12), velocity: 90, deviceId: 'fake-1', tsUs: t + i * 250000 });
        window.__walk.midi.onmessage({ kind: 'noteOff', note: 60 + (i % 12), velocity: 0, deviceId: 'fake-1', tsUs: t + i * 250000 + 200000 });
        worst = Math.max(worst, performance.now() - a);
      }
      return { total: performance.now() - t0, worst };
    })()`);
    await click(driver, 'record-button');
    await waitFor(driver, `${project('.project.tracks[0].notes.length')} === 2000`, 'the 2,000 notes of the take', 15000);
    log(`      2,000 presses: ${figures.total.toFixed(0)} ms in all, at most ${figures.worst.toFixed(1)} ms for one press and release`);
  });

  await step('media: "toggle" plays and pauses; the entry follows the title rule', async () => {
    await driver.open('/');
    await waitFor(driver, `!!${q('transport-play')}`, 'the main view', 15000);
    await driver.js(`(() => { const s = ${project('')}; s.setProjectName('Untitled Project'); s.setTrackName(s.project.tracks[0].id, 'Lead');
      s.setNotes(s.project.tracks[0].id, [60, 62, 64, 65].map((p, i) => ({ pitch: p, start: i, duration: 1, velocity: 0.8 }))); return true; })()`);
    await driver.js(`window.__walk.fire('media://control', { action: 'toggle' })`);
    await waitFor(driver, `${q('transport-play')}.hasAttribute('data-playing')`, 'playback to start');
    const entry = await driver.js(`window.__walk.calls.filter((c) => c.name === 'media_set_now_playing').at(-1)?.args`);
    assert.equal(entry.title, 'Lead');
    assert.equal(entry.artist, 'Tessiro');
    assert.ok(entry.durationSecs > 0);
    await driver.js(`window.__walk.fire('media://control', { action: 'toggle' })`);
    await waitFor(driver, `!${q('transport-play')}.hasAttribute('data-playing')`, 'playback to pause');
    assert.equal(await driver.js(`window.__walk.calls.filter((c) => c.name === 'media_set_playback').at(-1)?.args.state`), 'paused');
  });

  await step('help: the Help menu opens the help centre (search) and the shortcut reference', async () => {
    await driver.open('/');
    await waitFor(driver, `!!${q('help-menu-button')}`, 'the main view', 15000);
    await click(driver, 'help-menu-button');
    await click(driver, 'help-menu-open-documentation');
    await waitFor(driver, `!!${q('help-center-dialog')}`, 'the help centre');
    assert.equal(await driver.js(`${q('help-article')}.dataset.articleId`), 'what-tessiro-is');
    await driver.js(`(() => { const f = ${q('help-search')}; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(f, 'count-in'); f.dispatchEvent(new Event('input', { bubbles: true })); return true; })()`);
    await waitFor(driver, `document.querySelectorAll('[data-testid="help-result"]').length > 0`, 'search results');
    await driver.js(`(document.querySelector('[data-testid="help-result"]').click(), true)`);
    await waitFor(driver, `${q('help-article')}.dataset.articleId === 'recording-midi' && !!document.querySelector('.hc-search-landed')`, 'the landing on the recording article');
    await driver.press('Escape');
    await waitFor(driver, `!${q('help-center-dialog')}`, 'the help centre to close');
    await click(driver, 'help-menu-button');
    await click(driver, 'help-menu-open-shortcuts');
    await waitFor(driver, `!!${q('shortcuts-dialog')}`, 'the shortcut reference');
    assert.ok(await driver.js(`${q('shortcuts-dialog')}.textContent.includes('Open Help Center')`));
    await driver.press('Escape');
    await waitFor(driver, `!${q('shortcuts-dialog')}`, 'the shortcut reference to close');
  });

  await step('tour: offered 500 ms after a first empty start, advancing on app events', async () => {
    await driver.open('/');
    await waitFor(driver, `!!${q('app-root')}`, 'the main view', 15000);
    await driver.js(`(localStorage.clear(), localStorage.setItem('tessiro-updates', JSON.stringify({ state: { consent: 'declined' }, version: 0 })), true)`);
    await driver.reload();
    await waitFor(driver, `!!${q('tour-welcome')}`, 'the welcome dialog', 8000);
    const shownAt = await driver.js('performance.now()');
    assert.ok(shownAt >= 500, `the welcome dialog waits half a second (${shownAt.toFixed(0)} ms)`);
    assert.ok(await driver.js(`${q('tour-welcome')}.textContent.includes("Let's build your first harmony.")`));
    await click(driver, 'tour-start');
    await waitFor(driver, `document.querySelector('[data-testid="tour-card"]')?.dataset.tutorialStepId === 'melody-loaded'`, 'the first card', 8000);
    assert.equal(await driver.js(`document.documentElement.getAttribute('data-qv-tutorial-step')`), '1');
    assert.ok(await driver.js(`document.querySelector('.driver-popover-description').textContent.startsWith("There's a six-bar hook")`));
    // Step 0's aids: the card at the workspace's lower right, marked melody notes, arrows to the first two.
    await waitFor(driver, `document.querySelectorAll('[data-testid="tour-arrow"]').length === Math.min(2, document.querySelectorAll('.qv-tutorial-step-one-target-note').length) && document.querySelectorAll('.qv-tutorial-step-one-target-note').length > 0`, 'the note marks and their arrows');
    const aids = await driver.js(`(() => { const a = document.querySelector('[data-tutorial="piano-roll-workspace"]').getBoundingClientRect(); const c = document.querySelector('.driver-popover').getBoundingClientRect();
      return { marks: document.querySelectorAll('.qv-tutorial-step-one-target-note').length, right: a.right - c.right, bottom: a.bottom - c.bottom }; })()`);
    assert.ok(aids.marks <= 3, `at most three marked notes (${aids.marks})`);
    assert.ok(Math.abs(aids.right - 18) < 2, `the card 18 px in from the workspace's right (${aids.right})`);
    assert.ok(Math.abs(aids.bottom - 16) < 2, `the card 16 px up from the workspace's bottom (${aids.bottom})`);
    await driver.js(`(document.querySelector('.driver-popover-next-btn').click(), true)`);
    await waitFor(driver, `document.querySelector('[data-testid="tour-card"]')?.dataset.tutorialStepId === 'listen-melody'`, 'the play card');
    assert.equal(await driver.js(`document.querySelectorAll('.qv-tutorial-step-one-target-note, [data-testid="tour-arrow"]').length`), 0, 'Next clears the marks and arrows');
    assert.equal(await driver.js(`${q('tour-status')}.textContent`), 'Click Play to hear the melody.');
    // A notice (here a start that failed) floats over the editor and moves nothing: the Play button stays
    // where it was while it shows and once it is dismissed, and the card with it.
    await playCardFollows(driver, 'the play card below the Play button');
    const before = await driver.js(`${q('transport-play')}.getBoundingClientRect().top`);
    await driver.js(`(window.__walk.failNext.audio_play_arrangement = 'audio device unavailable', ${q('transport-play')}.click(), true)`);
    await waitFor(driver, `!!${q('error-notice')}`, 'the notice of the failed start');
    assert.ok(Math.abs(await driver.js(`${q('transport-play')}.getBoundingClientRect().top`) - before) < 1, 'the notice leaves the Play button where it was');
    await playCardFollows(driver, 'the play card below the Play button under the notice', 'tour-card-under-notice');
    await driver.js(`(${q('error-notice')}.querySelector('button[aria-label="Dismiss error"]').click(), true)`);
    await waitFor(driver, `!${q('error-notice')} && Math.abs(${q('transport-play')}.getBoundingClientRect().top - ${before}) < 1`, 'the notice dismissed, the Play button where it was');
    await playCardFollows(driver, 'the play card below the Play button back in its place', 'tour-card-notice-dismissed');
    await driver.js(`(${q('transport-play')}.click(), true)`);
    await waitFor(driver, `${q('tour-status')}?.textContent === 'Melody playback started.'`, 'the play event to reach the card');
    await waitFor(driver, `${q('tour-listen-prompt')}?.textContent.startsWith('Listen to the melody') && !document.querySelector('.qv-tutorial-play-focus-ring-overlay')`, 'the listen prompt in place of the ring');
    await driver.js(`(${q('transport-stop')}.click(), true)`);
    // Playback that did not reach the end leaves the card waiting; the step keys move on.
    await driver.press('Alt+Shift+ArrowRight');
    await waitFor(driver, `document.querySelector('[data-testid="tour-card"]')?.dataset.tutorialStepId === 'choose-simple-preset'`, 'the preset card');
    await waitFor(driver, `document.querySelectorAll('[data-testid="tour-arrow"]').length === 1`, 'the arrow to the preset selector');
    await click(driver, 'preset-button');
    await waitFor(driver, `document.querySelectorAll('[data-testid="tour-arrow"]').length === 0`, 'the arrow gone once the preset list opened');
    await click(driver, 'preset-option-basic-triads');
    await waitFor(driver, `${q('tour-status')}?.textContent === 'Full Chords is a good one. Come back to it after the tour. For now, pick Thirds or Sixths.'`, 'the declined text');
    await click(driver, 'preset-button');
    await click(driver, 'preset-option-simple-harmony-6ths');
    await waitFor(driver, `document.querySelector('[data-testid="tour-card"]')?.dataset.tutorialStepId === 'generate-harmony'`, 'the generate card after the chosen preset');
    // The step keys reach the export steps: an arrow from the card to Export, then to the drag handle where there is one.
    const cardIs = (id) => `document.querySelector('[data-testid="tour-card"]')?.dataset.tutorialStepId === '${id}'`;
    for (let i = 3; i < 10; i++) await driver.press('Alt+Shift+ArrowRight');
    await waitFor(driver, cardIs('export'), 'the export card');
    await waitFor(driver, `document.querySelectorAll('[data-testid="tour-arrow"]').length === 1`, 'the arrow to Export');
    await driver.press('Alt+Shift+ArrowRight');
    await waitFor(driver, cardIs('drag-to-daw'), 'the drag card');
    await waitFor(driver, `document.querySelectorAll('[data-testid="tour-arrow"]').length === document.querySelectorAll('[data-tutorial="midi-drag"]').length`, 'the arrow to the drag handle, where it shows');
    await driver.js(`(${q('tour-exit')}.click(), true)`);
    await waitFor(driver, `!document.querySelector('[data-testid="tour-card"]') && !document.documentElement.hasAttribute('data-qv-tutorial-step')`, 'the tour to end');
    assert.equal(await driver.js(`JSON.parse(localStorage.getItem('tessiro-tutorial')).state.dismissCount`), 1);
    // Later steps start empty too; the tour is not offered to them again.
    await driver.js(`(localStorage.setItem('tessiro-tutorial', JSON.stringify({ state: { hasOptedOut: true, hasCompletedTutorial: true }, version: 0 })), true)`);
  });

  await step('feedback: the counter, a bad reply address, the send outcomes, over 2,000 characters', async () => {
    await driver.open('/');
    await waitFor(driver, `!!${q('help-menu-button')}`, 'the main view', 15000);
    const openFeedback = async () => {
      await click(driver, 'help-menu-button');
      await click(driver, 'help-menu-send-feedback');
      await waitFor(driver, `!!${q('feedback-dialog')}`, 'the feedback dialog');
    };
    const type = (id, text) => driver.js(`(() => { const f = ${q(id)}; const proto = f instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
      Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(f, ${JSON.stringify(text)}); f.dispatchEvent(new Event('input', { bubbles: true })); return true; })()`);
    await openFeedback();
    await type('feedback-message', 'x'.repeat(1850));
    await waitFor(driver, `${q('feedback-counter')}?.textContent === '150 characters left'`, 'the counter at 1,850');
    await type('feedback-message', 'y'.repeat(2100));
    await waitFor(driver, `${q('feedback-message')}.value.length === 2000 && ${q('feedback-counter')}.textContent === '0 characters left'`, 'the field to refuse more than 2,000');
    await type('feedback-message', 'The chords are lovely.');
    await type('feedback-email', 'me@nowhere');
    const sends = () => driver.js(`window.__walk.calls.filter((c) => c.name === 'send_feedback').length`);
    await click(driver, 'feedback-send');
    await waitFor(driver, `${q('feedback-email-hint')}.textContent === "That doesn't look like an email address."`, 'the refused address');
    assert.equal(await sends(), 0);
    await type('feedback-email', 'me@example.org');
    await driver.js(`(window.__walk.replyNext.send_feedback = 'tooLong', true)`);
    await click(driver, 'feedback-send');
    await waitFor(driver, `${q('feedback-notice')}.textContent === "Our server couldn't take this message. You can send it by email instead." && !!${q('feedback-open-email')}`, 'the fallback');
    const body = JSON.parse(await driver.js(`window.__walk.calls.filter((c) => c.name === 'send_feedback').at(-1).args.body`));
    assert.equal(body.message, 'The chords are lovely.');
    assert.equal(body.email, 'me@example.org');
    await click(driver, 'feedback-cancel');
    await waitFor(driver, `!${q('feedback-dialog')}`, 'the dialog to close');
    await openFeedback();
    await type('feedback-message', 'Second note.');
    await driver.js(`(window.__walk.replyNext.send_feedback = 'sent', true)`);
    await click(driver, 'feedback-send');
    await waitFor(driver, `!${q('feedback-dialog')} && ${q('ambient-status')}.textContent === 'Sent. Thanks, we read every message.'`, 'the sent status');
  });

  await step('updates: consent on the 2nd launch, "available", the progress, a failing download', async () => {
    await driver.open('/');
    await waitFor(driver, `!!${q('app-root')}`, 'the main view', 15000);
    await driver.js(`(localStorage.setItem('tessiro-updates', JSON.stringify({ state: { launchCount: 0, consent: 'unasked', lastCheckAtMs: null }, version: 0 })), true)`);
    await driver.reload();
    await waitFor(driver, `!!${q('app-root')}`, 'the first launch', 15000);
    await driver.sleep(300);
    assert.equal(await driver.js(`!!${q('update-consent')}`), false, 'no question at the first launch');
    await driver.reload();
    await waitFor(driver, `!!${q('update-consent')}`, 'the consent toast at the second launch', 15000);
    await driver.js(`(window.__walk.replyNext['plugin:updater|check'] = { version: '1.2.0', body: '- New: Sheet music export' }, true)`);
    await click(driver, 'update-allow');
    await waitFor(driver, `${q('update-prompt-headline')}?.textContent === 'Tessiro 1.2.0 is available.' && !!${q('update-whats-new')}`, 'the "available" toast');
    await driver.js(`(window.__walk.holdNext.download_update_package = true, true)`);
    await click(driver, 'update-install');
    await waitFor(driver, `!!window.__walk.held.download_update_package`, 'the download to start');
    await driver.js(`window.__walk.fire('update-download-progress', [5242880, 10485760])`);
    await waitFor(driver, `${q('update-progress')}?.textContent === '5 MB of 10 MB' && ${q('update-install')}.textContent === 'Downloading…'`, '"5 MB of 10 MB"');
    assert.equal(await driver.js(`document.querySelector('.update-progress__bar').dataset.percent`), '50');
    await driver.js(`(window.__walk.held.download_update_package.reject('the package signature does not match'), true)`);
    await waitFor(driver, `${q('error-notice')}?.textContent.includes("Tessiro couldn't install the update.") && !${q('update-available')}`, 'the install error');
    assert.equal(await driver.js(`window.__walk.calls.some((c) => c.name === 'launch_update_package')`), false);
  });

  await step('about: the version and the licences list', async () => {
    await click(driver, 'help-menu-button');
    await click(driver, 'help-menu-open-about');
    await waitFor(driver, `!!${q('about-dialog')}`, 'About');
    assert.equal(await driver.js(`${q('about-version')}.textContent`), 'v1.1.1');
    await click(driver, 'about-licences');
    await waitFor(driver, `!!${q('osl-dialog')}`, 'the licences dialog');
    const components = await driver.js(`[...document.querySelectorAll('[data-testid="osl-component"] strong')].map((e) => e.textContent)`);
    assert.equal(components.length, 20);
    assert.ok(components.includes('WenQuanYi Micro Hei'), 'the text font of PDF exports has its notice');
    assert.equal(components[0], 'FluidSynth');
    const deps = await driver.js(`[...document.querySelectorAll('[data-testid="osl-dependency"] summary')].map((e) => e.textContent)`);
    assert.ok(deps.some((d) => d.startsWith('react ')) && deps.some((d) => d.startsWith('driver.js 1.14.0')), 'the dependency list');
    await driver.press('Escape');
    await waitFor(driver, `!${q('osl-dialog')} && !!${q('about-dialog')}`, 'Escape to close only the licences');
    await driver.press('Escape');
    await waitFor(driver, `!${q('about-dialog')}`, 'About to close');
  });

  if (driver.openWindow && !options.only) await runKeyboardWindowSteps(driver, log);
}

export async function runKeyboardWindowSteps(driver, log = console.log) {
  const t0 = Date.now();
  await driver.open('/');
  await waitFor(driver, `!!${q('empty-layout')} && !!window.__tessiroKeyboard`, 'the main view', 15000);
  const names = Array.from({ length: 88 }, (_, i) => `key ${21 + i}`);
  await driver.js(`(window.__pressed = [], window.__tessiroKeyboard.subscribeKeyPresses((p) => window.__pressed.push(p)),
    window.__tessiroKeyboard.onKeyboardState({ status: 'Writes at the caret. Shift-click adds to the chord', names: ${JSON.stringify(names)}, labels: ${JSON.stringify(names)},
      scale: null, entry: { on: true, length: 'quarter', modifier: 'plain' } }), true)`);
  const keys = await driver.openWindow('keyboard', '/index.html?surface=keyboard');
  await waitFor(keys, `!!${q('keyboard-window')}`, 'the keyboard window', 15000);
  // The window says it is ready; the main window sends its last state again.
  await waitFor(keys, `${q('keyboard-status')}?.textContent === 'Writes at the caret. Shift-click adds to the chord'`, 'the state in the keyboard window');
  assert.equal(await keys.js(`document.querySelector('[data-pitch="21"]').getAttribute('aria-label')`), 'key 21');
  assert.equal(await keys.js(`document.querySelector('[data-pitch="108"]').getAttribute('aria-label')`), 'key 108');
  assert.equal(await keys.js(`!!${q('keyboard-note-input')}`), true);
  await keys.js(`(() => { const k = document.querySelector('[data-pitch="64"]'); const r = k.getBoundingClientRect();
    k.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, buttons: 1, clientX: r.left + 3, clientY: r.bottom - 5 })); return true; })()`);
  await waitFor(driver, `window.__pressed.length === 1`, 'the press in the main window');
  assert.deepEqual(await driver.js('window.__pressed'), [{ pitch: 64, add: false }]);
  await keys.close();
  log(`  ok  keyboard window: "keyboard-window", the state across, a press reaches the main window (${Date.now() - t0} ms)`);
}

/** The desktop program: the keyboard window opens as a second native window showing the keyboard surface, and closes again. */
export async function runAppKeyboardWindow(session, log = console.log) {
  const t0 = Date.now();
  const main = await session.getWindowHandle();
  const before = (await session.getAllWindowHandles()).length;
  const opened = await session.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__tessiroKeyboard.setKeyboardWindowOpen(true).then(done, (e) => done(String(e)));`);
  assert.equal(opened, true, 'score_keyboard_window {open: true}');
  let handles = [];
  for (const end = Date.now() + 10_000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    handles = await session.getAllWindowHandles();
    if (handles.length > before) break;
  }
  assert.equal(handles.length, before + 1, 'a second window');
  const second = handles.find((h) => h !== main);
  await session.switchTo().window(second);
  let shown = false;
  for (const end = Date.now() + 10_000; !shown && Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    shown = await session.executeScript(`return !!document.querySelector('[data-testid="keyboard-window"]')`).catch(() => false);
  }
  await session.switchTo().window(main);
  assert.ok(shown, 'the second window shows "keyboard-window"');
  await session.executeAsyncScript(`const done = arguments[arguments.length - 1]; window.__tessiroKeyboard.setKeyboardWindowOpen(false).then(done, done);`);
  log(`  ok  the keyboard window opens as a second window and closes (${Date.now() - t0} ms)`);
}
