// Steps only the page alone can take: failures injected at the fake bridge,
// recorded engine replies, a large project for the counted re-renders and
// the frame intervals, and the browser preview without any desktop shell.
import assert from 'node:assert/strict';
import { click, median, p95, waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const FAILURE = "Tessiro couldn't make a harmony this time. Try Generate again, or pick another preset.";
const project = (fn) => `window.__tessiroStores.project.getState()${fn}`;

async function typeTempo(driver, text) {
  await driver.js(`(() => { const b = ${q('tempo-value')}; const r = b.getBoundingClientRect();
    b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: r.left + 2, clientY: r.top + 2, pointerId: 1, buttons: 1 }));
    b.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: r.left + 2, clientY: r.top + 2, pointerId: 1 })); return true; })()`);
  await waitFor(driver, `!!${q('tempo-input')}`, 'the tempo field');
  await driver.js(`(() => { const f = ${q('tempo-input')}; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(f, ${JSON.stringify(text)}); f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true; })()`);
  await waitFor(driver, `!${q('tempo-input')}`, 'the tempo field to close');
  return driver.js(`${project('.project.tempo')}`);
}

/** 2,000 notes on 9 tracks, one beat each on the beat, so the sounding set changes once a beat. */
const BIG_PROJECT = `(() => {
  const tracks = [];
  for (let t = 0; t < 9; t++) {
    const notes = [];
    for (let i = 0; i < 223 && tracks.reduce((a, x) => a + x.notes.length, 0) + notes.length < 2000; i++) notes.push({ pitch: 48 + t * 3 + (i % 5), start: i, duration: 1, velocity: 0.8 });
    tracks.push(t === 0 ? { id: 'melody', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' }
      : { id: 'harmony-' + t, type: 'harmony', name: 'Harmony ' + t, notes, muted: false, solo: false, visible: true, instrument: 'piano' });
  }
  const s = window.__tessiroStores.project.getState();
  s.setProject({ ...s.project, tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks });
  s.scopeAllVisibleTracks();
  return tracks.reduce((a, x) => a + x.notes.length, 0);
})()`;

export async function runPageAloneSteps(driver, log, { served, setSamplesServed }) {
  const step = stepRunner(log);
  const calls = (name) => driver.js(`window.__walk.calls.filter((c) => c.name === '${name}').length`);
  const figures = {};

  await step('bad input: three notes, engine errors, a malformed reply, the layer cap', async () => {
    await click(driver, 'clear-all');
    await waitFor(driver, `!!${q('empty-try-example')}`, 'the cleared grid');
    await driver.js(`(${project(".setNotes('melody', [60, 62, 64].map((p, i) => ({ pitch: p, start: i, duration: 1, velocity: 0.8 })))")}, true)`);
    const before = await calls('plan_generate_full');
    await driver.js(`(document.activeElement?.blur?.(), true)`);
    await driver.press('g');
    await waitFor(driver, `${q('generate-hint')}?.textContent.includes('Almost there. Harmony needs at least four notes on the grid, so add one more and press Generate again.')`, 'the one-more-note hint');
    assert.equal(await calls('plan_generate_full'), before, 'no engine call');
    await click(driver, 'clear-all');
    await waitFor(driver, `!!${q('empty-try-example')}`, 'the cleared grid');
    await click(driver, 'empty-try-example');
    await waitFor(driver, `document.querySelectorAll('.prv-note[data-track-id="melody"]').length === 31`, 'the example melody');
    const tracksBefore = await driver.js(`JSON.stringify(${project('.project.tracks')})`);
    for (const [what, inject] of [['an engine error', `window.__walk.failNext.plan_generate_full = 'engine said no'`],
      ['a malformed reply', `window.__walk.replyNext.plan_generate_full = { nothing: true }`],
      ['no usable voice', `window.__walk.replyNext.plan_generate_full = { output: { voices: [{ id: 'v', notes: [{ pitch: 300, start: 0, duration: 1 }] }] } }`]]) {
      await driver.js(`(${inject}, true)`);
      await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false'`, 'Generate ready');
      await click(driver, 'generate-button');
      await waitFor(driver, `${q('error-notice')}?.textContent.includes(${JSON.stringify(FAILURE.split(':')[0].slice(0, 40))})`, `the failure notice for ${what}`);
      assert.equal(await driver.js(`JSON.stringify(${project('.project.tracks')})`), tracksBefore, `${what} leaves the tracks as they were`);
      await driver.js(`(${q('error-notice')}.querySelector('button')?.click(), true)`);
    }
    await click(driver, 'result-layer');
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false'`, 'Generate ready');
    await click(driver, 'generate-button');
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false' && ${project(".project.tracks.filter((t) => t.type === 'harmony').length")} === 2`, 'the first layer', 30000);
    // Six more harmony tracks make eight: the next layer would pass the cap.
    await driver.js(`(() => { const s = window.__tessiroStores.project.getState(); const h = s.project.tracks.filter((t) => t.type === 'harmony');
      const more = [3, 4, 5, 6, 7, 8].map((n) => ({ ...h[n % 2], id: 'harmony-' + n, name: 'Harmony ' + n }));
      s.setTracks([...s.project.tracks, ...more]); return true; })()`);
    await waitFor(driver, `${project(".project.tracks.filter((t) => t.type === 'harmony').length")} === 8 && !!${q('track-overflow-btn')}`, 'eight harmony tracks, some behind "+N"');
    const n = await calls('plan_generate_full');
    await click(driver, 'generate-button');
    await waitFor(driver, `${q('generate-hint')}?.textContent.includes('Harmony tracks are capped at 8. Switch to Replace, or clear some to add more.')`, 'the cap notice');
    assert.equal(await calls('plan_generate_full'), n);
    await click(driver, 'result-replace');
  });

  await step('a narrow window folds the transport bar into "More controls"', async () => {
    const fit = () => driver.js(`${q('transport-controls')}.dataset.fit`);
    assert.ok(!(await fit()).includes('util-fold'), `the wide bar keeps its volume: "${await fit()}"`);
    await driver.resize(900, 900);
    await waitFor(driver, `${q('transport-controls')}.dataset.fit.includes('util-fold') && !!${q('transport-overflow-button')}`, 'the folded bar');
    assert.equal(await driver.js(`!!${q('master-volume')}`), false, 'the volume folded away');
    await click(driver, 'transport-overflow-button');
    await waitFor(driver, `!!${q('transport-overflow-popover')}?.querySelector('[data-testid="master-volume"]') && !!${q('transport-overflow-popover')}.querySelector('[data-testid="loop-toggle"]')`, 'volume and loop in the popover');
    await driver.press('Escape');
    await waitFor(driver, `!${q('transport-overflow-popover')}`, 'the popover closed');
    await driver.resize(1440, 900);
    await waitFor(driver, `!${q('transport-controls')}.dataset.fit.includes('util-fold') && !!${q('master-volume')}`, 'the bar unfolded again');
  });

  await step('bad input: typed tempos and a failing audio command', async () => {
    assert.equal(await typeTempo(driver, 'abc'), 128);
    assert.equal(await typeTempo(driver, '0'), 20);
    assert.equal(await typeTempo(driver, '999'), 300);
    await typeTempo(driver, '128');
    await driver.js(`(window.__walk.failNext.audio_play_arrangement = 'audio engine not initialized; call audio_init first', document.activeElement?.blur?.(), true)`);
    await driver.press(' ');
    await waitFor(driver, `${q('error-notice')}?.textContent.includes('(audio engine not initialized; call audio_init first)')`, 'the playback failure');
    assert.equal(await driver.js(`${q('transport-play')}.hasAttribute('data-playing')`), false);
    await click(driver, 'track-mute-melody');
    await waitFor(driver, `${q('track-mute-melody')}.getAttribute('aria-pressed') === 'true'`, 'the views still working');
    await click(driver, 'track-mute-melody');
  });

  await step('counted: 2,000 notes on 9 tracks re-render on a bar or a sounding change only', async () => {
    assert.equal(await driver.js(BIG_PROJECT), 2000);
    // The roll draws the bars near the shown ones: nine tracks' notes of those bars.
    await waitFor(driver, `document.querySelectorAll('.prv-note').length > 100`, 'the big project drawn');
    await driver.js(`(document.activeElement?.blur?.(), window.__tsrRoll.renders = 0, true)`);
    const result = await driver.js(`new Promise((done) => {
      const t = []; let last = performance.now(); const start = last;
      document.querySelector('[data-testid="transport-play"]').click();
      const tick = (now) => { t.push(now - last); last = now; if (now - start < 3000) requestAnimationFrame(tick); else done({ frames: t, renders: window.__tsrRoll.renders }); };
      requestAnimationFrame(tick); })`);
    await click(driver, 'transport-stop');
    // Three seconds at 120 BPM cross six beats (each a new sounding set) and one bar line.
    const allowed = 6 + 2 + 4;
    log(`      re-renders while playing 3 s: ${result.renders} (frames ${result.frames.length}, allowed ${allowed})`);
    assert.ok(result.renders <= allowed, `${result.renders} re-renders for ${result.frames.length} frames`);
    figures.playing = result.frames.slice(5);
  });

  await step('nine track chips: the narrowest size, the rest behind "+N"', async () => {
    await waitFor(driver, `!!${q('track-overflow-btn')}`, 'the overflow button');
    const mode = await driver.js(`document.querySelector('[data-chip-size-mode]').dataset.chipSizeMode`);
    const shown = await driver.js(`document.querySelectorAll('.track-chips > [data-track]').length`);
    assert.ok(shown >= 1 && shown < 9, `${shown} chips shown (${mode})`);
    assert.equal(await driver.js(`${q('track-overflow-btn')}.textContent`), `+${9 - shown}`);
    await click(driver, 'track-overflow-btn');
    await waitFor(driver, `document.querySelectorAll('[data-testid^="overflow-track-"]').length === ${9 - shown}`, 'the hidden tracks listed');
    const hidden = await driver.js(`document.querySelector('[data-testid^="overflow-track-"]').dataset.testid.slice('overflow-track-'.length)`);
    await driver.js(`(document.querySelector('[data-testid="overflow-track-${hidden}"] .track-overflow__name').click(), true)`);
    await waitFor(driver, `!!${q(`track-btn-${hidden}`)} && !${q('track-overflow-menu')}`, 'the chosen track selected and shown');
    await driver.js(`(__tessiroStores.project.getState().setSelectedTrackId('melody'), true)`);
    await waitFor(driver, `!!${q('track-btn-melody')}`, 'the melody chip back');
  });

  await step('frame intervals while dragging 2,000 notes', async () => {
    const frames = await driver.js(`new Promise((done) => {
      const el = document.querySelector('.prv-note[data-track-id="melody"]');
      const r = el.getBoundingClientRect(); const g = document.querySelector('[data-testid="grid"]');
      const fire = (type, x, y) => el.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerId: 1, buttons: type === 'pointerup' ? 0 : 1, button: type === 'pointermove' ? -1 : 0 }));
      fire('pointerdown', r.left + 3, r.top + 3);
      const t = []; let last = performance.now(); let i = 0;
      const tick = (now) => { t.push(now - last); last = now; i++; fire('pointermove', r.left + 3 + i * 3, r.top + 3 + (i % 20));
        if (i < 90) requestAnimationFrame(tick); else { fire('pointerup', r.left + 3 + i * 3, r.top + 3); done(t); } };
      requestAnimationFrame(tick); void g; })`);
    figures.dragging = frames.slice(3);
  });

  await step('click to drawn: a 64-note Generate on a recorded reply', async () => {
    await driver.js(`(${project(".setProject({ ...window.__tessiroStores.project.getState().project, tempo: 120, key: 'C', scale: 'major', tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: Array.from({ length: 64 }, (_v, i) => ({ pitch: 60 + [0, 2, 4, 5, 7, 9, 11, 12][i % 8], start: i * 0.5, duration: 0.5, velocity: 0.8 })), muted: false, solo: false, visible: true, instrument: 'piano' }] })")}, true)`);
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false'`, 'Generate ready');
    await click(driver, 'generate-button');
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false' && document.querySelectorAll('.prv-note[data-track-id^="harmony-"]').length > 0`, 'the live reply', 30000);
    // The answer just given by the engine, replayed from the fake bridge.
    const reply = await driver.js(`${project('.project.tracks')}.filter((t) => t.type === 'harmony').map((t) => ({ id: t.id, notes: t.notes }))`);
    const timings = [];
    for (let i = 0; i < 5; i++) {
      await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false'`, 'Generate ready');
      await click(driver, 'clear-harmony-button');
      await waitFor(driver, `document.querySelectorAll('.prv-note[data-track-id^="harmony-"]').length === 0`, 'the harmony cleared');
      const ms = await driver.js(`new Promise((done) => {
        window.__walk.replyNext.plan_generate_full = { output: { voices: ${JSON.stringify(reply)} }, route: 'recorded' };
        const t0 = performance.now();
        const check = () => document.querySelectorAll('.prv-note[data-track-id^="harmony-"]').length > 0
          ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(check);
        document.querySelector('[data-testid="generate-button"]').click();
        requestAnimationFrame(check); })`);
      timings.push(ms);
    }
    figures.clickToDrawn = timings;
  });

  await step('9. browser preview: the sample set loads, and without it the plain synth plays', async () => {
    for (const withSamples of [true, false]) {
      setSamplesServed(withSamples);
      served.length = 0;
      // The page would bring the last song back from its working copies: it starts empty here.
      await driver.js(`(['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`);
      await driver.open('/?browser-preview=1');
      await waitFor(driver, `!!${q('empty-try-example')}`, 'the preview page', 20000);
      assert.equal(await driver.js(`window.__TESSIRO__ === undefined`), true);
      await click(driver, 'empty-try-example');
      await driver.js(`(document.activeElement?.blur?.(), true)`);
      await click(driver, 'transport-play');
      const state = withSamples ? 'loaded' : 'error';
      await waitFor(driver, `window.__tessiroInstrumentLoader?.getLoadState('piano') === '${state}'`, `the piano set "${state}"`, 30000);
      await waitFor(driver, `${q('transport-play')}.hasAttribute('data-playing')`, 'playback', 15000);
      const x0 = await driver.js(`${q('playhead')}.style.transform`);
      await waitFor(driver, `${q('playhead')}.style.transform !== ${JSON.stringify(x0)}`, 'the playhead to move');
      if (withSamples) assert.ok(served.some((p) => p === 'assets/samples/piano/C4.mp3'), `the mp3 requests answered (${served.length})`);
      await click(driver, 'transport-stop');
    }
    setSamplesServed(true);
  });

  const line = (name, v) => log(`  ${name}: median ${median(v).toFixed(1)} ms, p95 ${p95(v).toFixed(1)} ms`);
  line('frame intervals while playing 2,000 notes', figures.playing);
  line('frame intervals while dragging among 2,000 notes', figures.dragging);
  log(`  click to drawn, 64-note Generate on a recorded reply: ${figures.clickToDrawn.map((t) => t.toFixed(0)).join(', ')} ms (median ${median(figures.clickToDrawn).toFixed(0)} ms)`);
  return figures;
}
