// What a musician meets on a first afternoon, walked in both runs.
//
// The page alone (with the engine): the key of a short tune and the harmony
// that follows it, the track chips of two harmony tracks, the score's note
// heads, seconds and tool row, a PDF with a tempo, bar numbers, a triplet and
// chord symbols, the whole song looping without a loop range, the help
// centre's import article and workflow strip, the help markers, Test Sound,
// Print and the File menu's keyboard item. Screenshots go to resultsDir.
//
// The desktop program: a killed web process, crash recovery with the shaping
// choices, an import replacing a saved song and one Undo, and a question
// opened over the help centre.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, waitFor, waitView } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
// Whether a stored project holds the song as the page holds it: the harmony version being heard is stored without its
// tracks, which are the song's own.
const sameSong = `((a, b) => { const song = (p) => JSON.stringify({ ...p, harmonyVersions: undefined }); return song(a) === song(b); })`;
const calls = (name) => `window.__walk.calls.filter((c) => c.name === ${JSON.stringify(name)})`;

/** Page code that puts a song in the store: notes as [pitch, start, beats] per track, the first the melody. */
function setSong(tracks, extra = {}) {
  return `(() => {
    const s = ${store};
    const tracks = ${JSON.stringify(tracks)}.map((notes, i) => ({
      id: i === 0 ? 'melody' : 'harmony-' + i, type: i === 0 ? 'melody' : 'harmony', name: i === 0 ? 'Melody' : 'Harmony ' + i,
      notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 })), muted: false, solo: false, visible: true, instrument: 'piano' }));
    s.setProject({ ...s.project, tempo: 100, timeSignature: [4, 4], key: null, scale: null, tracks, loopRangeBeats: undefined, ...${JSON.stringify(extra)} });
    s.setKeySource('auto');
    s.setLastDetectedFingerprint('');
    return true;
  })()`;
}

/** The first line of "Alle meine Entchen": C D E F G G A A A A G. */
const ENTCHEN = [[60, 0, 1], [62, 1, 1], [64, 2, 1], [65, 3, 1], [67, 4, 2], [67, 6, 2], [69, 8, 1], [69, 9, 1], [69, 10, 1], [69, 11, 1], [67, 12, 4]];

/** Page code that drops a file of these bytes on the window. */
export function dropBytes(name, bytes) {
  return `(() => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(${JSON.stringify([...bytes])})], ${JSON.stringify(name)}));
    const zone = document.querySelector('.app');
    for (const type of ['dragenter', 'dragover', 'drop']) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    return true;
  })()`;
}

/** A small one-track MIDI file: a C major scale of quarter notes at 480 ticks per quarter. */
export function scaleMidi() {
  const events = [];
  for (const p of [60, 62, 64, 65, 67, 69, 71, 72]) events.push(0, 0x90, p, 100, 0x83, 0x60, 0x80, p, 64);
  events.push(0, 0xff, 0x2f, 0);
  const n = events.length;
  return Uint8Array.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 0x4d, 0x54, 0x72, 0x6b, n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255, ...events]);
}

/** The strings a PDF's pages draw as text (its content streams are not compressed). */
export function pdfTexts(bytes) {
  const text = Buffer.from(bytes).toString('latin1');
  return [...text.matchAll(/\(((?:\\.|[^\\)])*)\)\s*Tj/g)].map((m) => m[1].replace(/\\(.)/g, '$1'));
}

/** Named steps that log their time, and screenshots into a folder of the results. */
function walking(driver, log, shots) {
  mkdirSync(shots, { recursive: true });
  return {
    shots,
    shot: (name) => driver.screenshot(join(shots, `${name}.png`)),
    step: stepRunner(log),
  };
}

export async function runMusicianPageSteps(driver, log, { resultsDir }) {
  const { shots, shot, step } = walking(driver, log, join(resultsDir, 'musician'));
  const generate = async () => {
    const before = await driver.js(`${calls('plan_generate_full')}.length`);
    await driver.js('(document.activeElement?.blur?.(), true)');
    await driver.press('g');
    await waitFor(driver, `${calls('plan_generate_full')}.length > ${before} && !${q('generate-button')}.getAttribute('aria-busy')?.includes('true')
      && ${store}.project.tracks.some((t) => t.type === 'harmony' && t.notes.length > 0)`, 'the generated harmony', 60000);
    return driver.js(`${calls('plan_generate_full')}.at(-1).args.request.input`);
  };

  await step('a short tune in one major scale is given a key that holds all its notes; its four-part harmony writes F, not F♯', async () => {
    await driver.js(setSong([ENTCHEN]));
    await driver.js(`(${store}.replaceHarmonySettings({ ...${store}.harmonySettings, preset: 'four-part-satb', voices: 3, placement: 'below' }), true)`);
    const input = await generate();
    assert.deepEqual([await driver.js(`${store}.project.key`), await driver.js(`${store}.project.scale`)], ['C', 'major']);
    assert.deepEqual(input.scalePitchClasses, [0, 2, 4, 5, 7, 9, 11]);
    const sharps = await driver.js(`${store}.project.tracks.filter((t) => t.type === 'harmony').flatMap((t) => t.notes).filter((n) => n.pitch % 12 === 6).length`);
    assert.equal(sharps, 0, 'no F♯ in the harmony');
    // The new notes fade in within 1.31 s of the generation.
    await driver.sleep(1400);
    await shot('1-key-and-four-part-harmony');
  });

  await step('two harmony tracks show their chips as H1 and H2 (or their whole names), nothing cut', async () => {
    await driver.js(`(${store}.replaceHarmonySettings({ ...${store}.harmonySettings, preset: 'simple-harmony-3rds', voices: 2, placement: 'below' }), true)`);
    await generate();
    await waitFor(driver, `!!${q('track-name-harmony-2')}`, 'the second harmony chip');
    const chips = await driver.js(`['harmony-1', 'harmony-2'].map((id) => {
      const el = document.querySelector('[data-testid="track-name-' + id + '"]');
      return { text: el.textContent, cut: el.scrollWidth > el.clientWidth + 1 };
    })`);
    chips.forEach((c, i) => {
      assert.ok(c.text === `H${i + 1}` || c.text === `Harmony ${i + 1}`, `chip ${i + 1} reads ${c.text}`);
      assert.equal(c.cut, false, `chip ${i + 1} is cut`);
    });
    await driver.sleep(1400);
    await shot('2-track-chips');
  });

  await step('the score: invisible hit boxes, seconds either side of their stem, every tool clear of the keyboard toggle', async () => {
    // Melody C5 D5 E5 F5 over seconds below it in the same rhythm, and a harmony a third lower.
    await driver.js(setSong([[[72, 0, 1], [74, 1, 1], [76, 2, 1], [77, 3, 1]], [[71, 0, 1], [72, 1, 1], [74, 2, 1], [76, 3, 1]], [[67, 0, 2], [69, 2, 2]]], { key: 'C', scale: 'major' }));
    await click(driver, 'view-switch');
    await waitView(driver, 'score', 'the score');
    await waitFor(driver, `document.querySelectorAll('[data-ts-ref^="harmony-1 "]').length === 4`, 'the score with its harmony', 20000);
    const hits = await driver.js(`[...document.querySelectorAll('[data-ts-hit]')].map((r) => getComputedStyle(r)).map((s) => s.stroke + '|' + s.fill)`);
    assert.ok(hits.length >= 10 && hits.every((h) => h === 'none|rgba(0, 0, 0, 0)'), `hit boxes drawn: ${[...new Set(hits)]}`);
    // Each melody note and the harmony note a second below it: side by side, not on top of each other.
    const apart = await driver.js(`[0, 1, 2, 3].map((i) => {
      const box = (ref) => document.querySelector('[data-ts-ref="' + ref + '"] [data-ts-hit]').getBoundingClientRect();
      const a = box('melody ' + i);
      const b = box('harmony-1 ' + i);
      return Math.abs(a.left - b.left) >= a.width * 0.8;
    })`);
    assert.deepEqual(apart, [true, true, true, true], 'seconds side by side');
    const clear = await driver.js(`(() => {
      const toggle = ${q('score-keyboard-toggle')}.getBoundingClientRect();
      const shown = [...${q('score-tools')}.querySelectorAll('button')].filter((b) => b.offsetParent && b.getBoundingClientRect().width > 0);
      return shown.every((b) => { const r = b.getBoundingClientRect(); return r.right <= toggle.left || r.bottom <= toggle.top || r.top >= toggle.bottom; });
    })()`);
    assert.equal(clear, true, 'a tool lies under the keyboard toggle');
    await shot('3-score-seconds-and-tools');
  });

  await step('the File menu shows or hides the keyboard in the score view', async () => {
    await click(driver, 'file-menu-button');
    await waitFor(driver, `${q('file-menu-keyboard')}?.textContent.includes('Show Keyboard')`, 'Show Keyboard in the File menu');
    await click(driver, 'file-menu-keyboard');
    await waitFor(driver, `${q('score-keyboard-toggle')}.getAttribute('aria-pressed') === 'true'`, 'the keyboard open');
    await click(driver, 'file-menu-button');
    await waitFor(driver, `${q('file-menu-keyboard')}?.textContent.includes('Hide Keyboard')`, 'Hide Keyboard in the File menu');
    await click(driver, 'file-menu-keyboard');
    await waitFor(driver, `${q('score-keyboard-toggle')}.getAttribute('aria-pressed') === 'false'`, 'the keyboard closed');
    await click(driver, 'view-switch');
    await waitView(driver, 'grid', 'the grid again');
    await click(driver, 'file-menu-button');
    await waitFor(driver, `!!${q('file-menu')}`, 'the File menu');
    assert.equal(await driver.js(`!!${q('file-menu-keyboard')}`), false, 'no keyboard item in the grid');
    await driver.press('Escape');
  });

  await step('PDF: the tempo with its number, bar numbers, note heads after a triplet, chord symbols with ♭ and ♯', async () => {
    const notes = [];
    let t = 0;
    for (let bar = 0; bar < 12; bar++) {
      if (bar % 3 === 1) {
        for (let k = 0; k < 3; k++) notes.push([67 + k, t + (k * 2) / 3, 2 / 3]);
        notes.push([72, t + 2, 1], [71, t + 3, 1]);
      } else notes.push([60 + (bar % 5), t, 1], [64, t + 1, 1], [67, t + 2, 1], [65, t + 3, 1]);
      t += 4;
    }
    await driver.js(setSong([notes], { tempo: 120, key: 'F', scale: 'major', chordSymbols: [{ beat: 0, text: 'B♭maj7' }, { beat: 4, text: 'F♯m7♭5' }, { beat: 8, text: 'E♭' }] }));
    const writes = await driver.js(`${calls('plugin:fs|write_file')}.length`);
    await click(driver, 'export-midi');
    await click(driver, 'export-kind-score');
    await click(driver, 'export-score-pdf');
    await click(driver, 'export-confirm');
    await waitFor(driver, `${calls('plugin:fs|write_file')}.slice(${writes}).some((c) => c.args.path.includes('.pdf'))`, 'the PDF written', 30000);
    const bytes = await driver.js(`${calls('plugin:fs|write_file')}.slice(${writes}).find((c) => c.args.path.includes('.pdf')).args.data`);
    const texts = pdfTexts(bytes);
    assert.ok(texts.includes('=') && texts.includes('120'), `the tempo number: ${JSON.stringify(texts.slice(0, 12))}`);
    for (const n of ['4', '7', '10']) assert.ok(texts.includes(n), `bar number ${n}`);
    for (const part of ['B', 'maj7', 'F', 'm7', '5', 'E']) assert.ok(texts.includes(part), `chord symbol part ${part}`);
    // Glyphs left as text would print as broken letters; every text here is plain printable ASCII.
    const broken = texts.filter((s) => !/^[\x20-\x7e]*$/.test(s));
    assert.deepEqual(broken, [], 'text the PDF cannot print');
    const sizes = [...Buffer.from(bytes).toString('latin1').matchAll(/\/F\d+\s+([\d.]+)\s+Tf/g)].map((m) => Number(m[1]));
    assert.ok(sizes.length > 0 && sizes.every((s) => s > 0), `font sizes ${[...new Set(sizes)]}`);
    const pdf = join(shots, '4-score.pdf');
    writeFileSync(pdf, Buffer.from(bytes));
    const render = spawnSync('pdftoppm', ['-r', '90', '-png', '-singlefile', pdf, join(shots, '4-score-pdf-page-1')], { timeout: 30000 });
    assert.equal(render.status, 0, `pdftoppm: ${render.stderr}`);
  });

  await step('Ctrl+P prints: the PDF is written and opened', async () => {
    const opened = await driver.js(`${calls('plugin:opener|open_path')}.length`);
    await driver.js('(document.activeElement?.blur?.(), true)');
    await driver.press('Control+p');
    await waitFor(driver, `${calls('plugin:opener|open_path')}.length > ${opened}`, 'the printed PDF opened', 30000);
    // One whole-file write of the shell's (it goes through a temporary file of its own).
    const written = await driver.js(`${calls('plugin:fs|write_file')}.at(-1).args.path`);
    assert.match(written, /\.pdf$/);
    assert.equal(await driver.js(`${calls('plugin:opener|open_path')}.at(-1).args.path`), written);
    await waitFor(driver, `${q('ambient-status')}.textContent === 'Sent to print'`, '"Sent to print"');
  });

  await step('with looping on and no loop range, the whole song plays again from its start', async () => {
    await driver.js(setSong([[[60, 0, 1], [62, 1, 1], [64, 2, 1], [65, 3, 1]]], { tempo: 240 }));
    await driver.js(`(window.__tessiroStores.settings.setState({ loopPlayback: true }), true)`);
    const plays = await driver.js(`${calls('audio_play_arrangement')}.length`);
    await click(driver, 'transport-play');
    // One bar at 240 BPM is one second: the loop starts it again and again and still plays.
    await waitFor(driver, `${calls('audio_play_arrangement')}.length - ${plays} >= 3`, 'the song started three times', 20000);
    assert.equal(await driver.js(`${q('transport-play')}.hasAttribute('data-playing')`), true, 'still playing');
    await click(driver, 'transport-play');
    await driver.js(`(window.__tessiroStores.settings.setState({ loopPlayback: false }), true)`);
  });

  await step('Help: Test Sound plays and says so', async () => {
    await click(driver, 'help-menu-button');
    await click(driver, 'help-menu-test-sound');
    await waitFor(driver, `${q('ambient-status')}.textContent === "Played the test sound. Nothing? Check your computer's sound output."`, 'the test sound status', 10000);
  });

  await step('the import article keeps the project\'s tempo and lists no project files; the workflow steps keep their numbers apart', async () => {
    await driver.press('Control+Shift+Slash');
    await waitFor(driver, `!!${q('help-center-dialog')}`, 'the help centre');
    await waitFor(driver, `!!document.querySelector('.hc-guide__steps li')`, 'the workflow strip');
    const apart = await driver.js(`[...document.querySelectorAll('.hc-guide__steps li')].map((li) => {
      const n = li.querySelector('.hc-guide__step-number').getBoundingClientRect();
      const label = li.lastElementChild.getBoundingClientRect();
      return n.right <= label.left;
    })`);
    assert.deepEqual(apart, [true, true, true, true], 'the numbers overlap their labels');
    await shot('5-help-workflow');
    await driver.js(`([...document.querySelectorAll('.hc-toc__item')].find((b) => b.textContent.trim() === 'Import').click(), true)`);
    await waitFor(driver, `${q('help-article')}?.getAttribute('data-article-id') === 'import-midi-basics'`, 'the import article');
    const text = await driver.js(`${q('help-article')}.textContent`);
    assert.match(text, /keeps its own tempo/);
    assert.doesNotMatch(text, /tempo, meter and key come along|\.tsr/);
    await shot('6-help-import');
    await driver.press('Escape');
    await waitFor(driver, `!${q('help-center-dialog')}`, 'the help centre closed');
  });

  await step('with contextual help on, the nine help markers stand beside their controls and open their articles', async () => {
    await driver.js(setSong([ENTCHEN.map(([p, s, d]) => [p + 12, s, d])]));
    await driver.js(`(${store}.replaceHarmonySettings({ ...${store}.harmonySettings, preset: 'four-part-satb', voices: 3, placement: 'below' }), true)`);
    await click(driver, 'help-menu-button');
    await click(driver, 'help-menu-toggle-contextual-help');
    // The menu item flashes before it acts, and a press elsewhere while the menu is open only closes it.
    await waitFor(driver, `!${q('help-menu')} && !!document.querySelector('.context-help-marker')`, 'contextual help on and the Help menu closed');
    if (!(await driver.js(`!!${q('advanced-shaping')}`))) await click(driver, 'advanced-shaping-toggle');
    await waitFor(driver, `!!${q('row-melody-part')}`, "the Melody's Part row");
    await click(driver, 'export-midi');
    await click(driver, 'export-kind-midi');
    const labels = await driver.js(`[...document.querySelectorAll('.context-help-marker')].map((m) => m.getAttribute('aria-label'))`);
    for (const label of ['Learn about Import', 'Learn about Drag MIDI To A DAW', 'Learn about Export MIDI', 'Learn about Key, Scale, and Scale Lock', 'Learn about Harmony Presets',
      'Learn about Replace Vs Add Layer', 'Learn about Voices', "Learn about Melody's Part", 'Learn about Generate Harmony']) assert.ok(labels.includes(label), `no marker "${label}"`);
    await shot('7-help-markers-export');
    await driver.js(`([...document.querySelectorAll('.context-help-marker')].find((m) => m.getAttribute('aria-label') === 'Learn about Export MIDI').click(), true)`);
    await waitFor(driver, `${q('help-article')}?.getAttribute('data-article-id') === 'export-midi-basics'`, 'the Export MIDI article over the dialog');
    await driver.press('Escape');
    await waitFor(driver, `!${q('help-center-dialog')} && !!${q('export-dialog')}`, 'the help centre closed, the export dialog still open');
    await driver.press('Escape');
    await waitFor(driver, `!${q('export-dialog')}`, 'the export dialog closed');
    await shot('8-help-markers-sidebar');
    await click(driver, 'help-menu-button');
    await click(driver, 'help-menu-toggle-contextual-help');
    await waitFor(driver, `!document.querySelector('.context-help-marker')`, 'the markers gone');
  });

  await step('a page the desktop program loaded again after a crash brings the session back and says so', async () => {
    await driver.js(setSong([ENTCHEN]));
    await driver.js(`(${store}.setProjectName('Entchen'), true)`);
    // The page keeps its session a moment after each change: the reload comes once it holds the song.
    await waitFor(driver, `(() => {
      const r = JSON.parse(localStorage.getItem('qv-session-v1') ?? 'null');
      return !!r && r.projectName === 'Entchen' && ${sameSong}(r.project, ${store}.project);
    })()`, 'the session kept with the song', 15000);
    await driver.open('/?reloaded=after-crash');
    // The notice names the song that came back and the time it was kept.
    await waitFor(driver, `${q('error-notice')}?.textContent.includes("Tessiro's page stopped working, so it was loaded again. Your song \\"Entchen\\" is back as it was at ")`,
      'the notice of the reloaded page', 15000);
    assert.deepEqual([await driver.js(`${store}.projectName`), await driver.js(`${store}.project.tracks[0].notes.length`)], ['Entchen', ENTCHEN.length]);
    assert.equal(await driver.js('location.search'), '', 'the mark is taken off the address');
    await shot('9-reloaded-after-a-crash');
  });
}

/**
 * The desktop program: `driver` is the real-app adapter (with restartWith,
 * killWebProcess, killProgram, windowInfo and setDialogAnswers).
 */
export async function runMusicianAppSteps(driver, log, { resultsDir }) {
  const { shot, step } = walking(driver, log, join(resultsDir, 'musician-app'));
  const shaping = `JSON.stringify([${store}.harmonySettings.durationMode, ${store}.harmonySettings.advancedShaping?.shared?.closeness, ${store}.harmonySettings.harmonicPace])`;
  /** The stored record under `key` holds the song and the shaping as they are now. */
  const stored = (key) => `(() => {
    const r = JSON.parse(localStorage.getItem('${key}') ?? 'null');
    return !!r && ${sameSong}(r.project, ${store}.project) && JSON.stringify(r.harmonySettings) === JSON.stringify(${store}.harmonySettings);
  })()`;
  const chooseShaping = async () => {
    await driver.js(`(${store}.replaceHarmonySettings({ ...${store}.harmonySettings, preset: 'basic-triads', voices: 2, placement: 'both' }), true)`);
    await waitFor(driver, `!!${q('advanced-shaping-toggle')}`, 'the shaping section');
    if (!(await driver.js(`!!${q('advanced-shaping')}`))) await click(driver, 'advanced-shaping-toggle');
    for (const [group, value] of [['duration', 'legato'], ['closeness', 'hug'], ['pace', 'moderate']]) {
      await waitFor(driver, `!!${q(group)}?.querySelector('button[data-value="${value}"]')`, `the ${group} choice`);
      await driver.js(`(${q(group)}.querySelector('button[data-value="${value}"]').click(), true)`);
    }
    await waitFor(driver, `${shaping} === '["legato",0.2,"moderate"]'`, 'the shaping choices');
  };

  await step('a killed web process: the program loads the page again, which brings back the song, and the window closes when asked', async () => {
    await driver.js(setSong([ENTCHEN]));
    await driver.js(`(${store}.setProjectName('Entchen'), ${store}.setCurrentProjectPath(null), window.__tessiroStores.settings.setState({ confirmQuitWithUnsavedChanges: false }), true)`);
    await chooseShaping();
    // The session snapshot follows each change within a quarter of a second; then a title the page would never set.
    await waitFor(driver, `${stored('qv-session-v1')} && JSON.parse(localStorage.getItem('qv-session-v1')).projectName === 'Entchen'`, 'the session snapshot of the song');
    await driver.js(`(window.__TESSIRO__.invoke('set_document_state', { title: 'Before the crash', edited: true, path: null }), true)`);
    const titled = async (want, what) => {
      const end = Date.now() + 20000;
      while (!driver.windowTitles().includes(want)) {
        if (Date.now() > end) throw new Error(`timed out waiting for ${what} (window titles ${JSON.stringify(driver.windowTitles())})`);
        await driver.sleep(100);
      }
    };
    await titled('Before the crash', 'the title set by hand');
    // WebKitWebDriver ends its session with the page: from here the program is watched through the X server.
    await driver.killWebProcess();
    const end = Date.now() + 20000;
    while (!driver.programSaid(/the page of the window "main" crashed; loading it again/)) {
      if (Date.now() > end) throw new Error('the program did not say it loads the page again');
      await driver.sleep(100);
    }
    // The new page has brought the song back (its name, unsaved) and set the title again.
    await titled('Entchen* - Tessiro', 'the reloaded page with the song');
    // A close request now reaches a page that answers: the song is autosaved and the program ends.
    driver.closeWindowTitled('Entchen* - Tessiro');
    await driver.waitForExit(15000);
    await driver.restartWith([]);
    // The new page's stores exist once its script has run.
    await waitFor(driver, `!!window.__tessiroStores && ${store}.project.tracks[0]?.notes.length === ${ENTCHEN.length}`, 'the song back after the restart', 20000);
    assert.equal(await driver.js(shaping), '["legato",0.2,"moderate"]');
    await shot('1-after-the-web-process-died-and-a-restart');
  });

  await step('a crash of the whole program with "restore the last session" on brings back the notes and the shaping changed after the last autosave', async () => {
    await driver.js(`(window.__tessiroStores.settings.setState({ restoreSessionOnLaunch: true, autoSave: true }), true)`);
    await driver.js(setSong([ENTCHEN]));
    // The autosave writes 5 s after the last change; the shaping changes after it, and the session snapshot follows.
    await waitFor(driver, stored('qv-autosave-v1'), 'the autosave of the song', 20000);
    await chooseShaping();
    await waitFor(driver, stored('qv-session-v1'), 'the session snapshot with the shaping');
    await driver.killProgram();
    await driver.restartWith([]);
    await waitFor(driver, `!!window.__tessiroStores && ${store}.project.tracks[0]?.notes.length === ${ENTCHEN.length}`, 'the notes back', 20000);
    assert.equal(await driver.js(shaping), '["legato",0.2,"moderate"]');
    await shot('2-after-the-program-crashed');
  });

  await step('import with Replace over a saved song: the path stays, the song shows unsaved, one Undo brings the old notes back', async () => {
    const path = join(driver.home, 'Documents', 'Entchen.tsr');
    await driver.setDialogAnswers([path]);
    await driver.restartWith([]);
    await waitFor(driver, `!!${q('app-root')}`, 'the main view', 20000);
    await driver.js(setSong([ENTCHEN]));
    await driver.js(`(window.__tessiroStores.settings.setState({ askBeforeReplacingNotes: true }), true)`);
    await driver.press('Control+Shift+S');
    await waitFor(driver, `${store}.currentProjectPath === ${JSON.stringify(path)}`, 'the song saved', 10000);
    await waitFor(driver, `${q('ambient-status')}.textContent.startsWith('Project saved')`, 'the saved status');
    const title = async () => (await driver.windowInfo('main')).title;
    const marked = async (want) => {
      const end = Date.now() + 5000;
      while ((await title()) !== want) {
        if (Date.now() > end) throw new Error(`the window title is "${await title()}", not "${want}"`);
        await driver.sleep(100);
      }
    };
    await marked('Entchen - Tessiro');
    await driver.js(dropBytes('Scale.mid', scaleMidi()));
    await waitFor(driver, `!!${q('replace-notes-dialog')}`, 'the replace question');
    await click(driver, 'replace-notes-replace');
    await waitFor(driver, `${store}.project.tracks[0].notes.length === 8`, 'the imported scale');
    assert.equal(await driver.js(`${store}.currentProjectPath`), path);
    await marked('Entchen* - Tessiro');
    await driver.js('(document.activeElement?.blur?.(), true)');
    await driver.press('Control+z');
    await waitFor(driver, `${store}.project.tracks[0].notes.length === ${ENTCHEN.length}`, 'the old notes back after one Undo');
    await marked('Entchen - Tessiro');
    await driver.press('Control+Shift+z');
    await waitFor(driver, `${store}.project.tracks[0].notes.length === 8`, 'the import again after Redo');
    await marked('Entchen* - Tessiro');
    await driver.press('Control+s');
    await marked('Entchen - Tessiro');
    await shot('3-after-import-and-save');
  });

  await step('a question opened over the help centre lies above it, takes the keyboard, and Escape closes only it', async () => {
    await click(driver, 'help-menu-button');
    await click(driver, 'help-menu-open-documentation');
    await waitFor(driver, `!!${q('help-center-dialog')}`, 'the help centre');
    await driver.js(dropBytes('Scale.mid', scaleMidi()));
    await waitFor(driver, `!!${q('replace-notes-dialog')}`, 'the replace question');
    // The question moves the focus into itself on its first frame.
    await waitFor(driver, `${q('replace-notes-dialog')}.contains(document.activeElement)`, 'the focus in the question', 5000).catch(() => {});
    const top = await driver.js(`(() => {
      const r = ${q('replace-notes-dialog')}.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { above: !!hit && !!hit.closest('[data-testid="replace-notes-dialog"]'), focus: ${q('replace-notes-dialog')}.contains(document.activeElement) };
    })()`);
    await shot('4-question-over-help');
    assert.deepEqual(top, { above: true, focus: true }, 'the question lies above the help centre and has the focus');
    await driver.press('Escape');
    await waitFor(driver, `!${q('replace-notes-dialog')}`, 'the question closed');
    assert.equal(await driver.js(`!!${q('help-center-dialog')}`), true, 'the help centre stays');
    assert.equal(await driver.js(`${store}.project.tracks[0].notes.length`), 8, 'the cancelled import left the song');
    await driver.press('Escape');
    await waitFor(driver, `!${q('help-center-dialog')}`, 'the help centre closed');
  });
}
