// The sheet music, walked with the engine behind the fake bridge: the engraved
// score with labelled, outlined note heads and chord names, the saved engrave
// request, a redraw that is skipped, and the built-in drawing when the engine fails.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './harmony-steps.mjs';
import { clickPaper } from './score-paper.mjs';

const seg = (start, end, root, tones) => ({ startBeat: start, endBeat: end, rootPitchClass: root, quality: 'major', pitchClasses: tones });

/** A melody with two harmony parts over C, F, G and C chords, in G major for the key-signature check. */
function scoreProject(notesPerTrack = 8) {
  const timeline = [seg(0, 4, 0, [0, 4, 7]), seg(4, 8, 5, [5, 9, 0]), seg(8, 12, 7, [7, 11, 2]), seg(12, 16, 0, [0, 4, 7])];
  const line = (base, steps) => Array.from({ length: notesPerTrack }, (_, i) => ({ pitch: base + steps[i % steps.length], start: i * 2, duration: 2, velocity: 0.8 }));
  return {
    tempo: 96, timeSignature: [4, 4], key: 'G', scale: 'major',
    tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: line(72, [0, 2, 4, 5, 7, 6, 4, 2]), muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h1', type: 'harmony', name: 'Harmony 1', notes: line(64, [0, 0, 1, 1, 2, 2, 0, 0]), muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: timeline },
      { id: 'h2', type: 'harmony', name: 'Harmony 2', notes: line(48, [0, 0, 5, 5, 7, 7, 0, 0]), muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: timeline },
    ],
  };
}

const drawnHeads = `document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]').length`;

export async function runScoreSteps(driver, log, { resultsDir }) {
  // The main page with the desktop bridge (an earlier step may have left the browser preview open).
  await driver.open('/');
  await waitFor(driver, `!!document.querySelector('[data-testid="app-root"]') && !!window.__tessiroStores`, 'the main page', 20000);
  await driver.js(`(() => {
    const stores = window.__tessiroStores;
    stores.settings.getState().setSetting('scoreChordNames', true);
    stores.project.getState().setProject(${JSON.stringify(scoreProject())});
  })()`);
  await driver.press('Control+2');
  await waitFor(driver, `${drawnHeads} > 0 && document.querySelector('[data-testid="score-paper"]')?.dataset.drawing === 'current'`, 'the engraved score', 20000);
  // Drawn at the width it keeps: the view fills the editor from the start, not only once its first drawing has widened it.
  const fills = await driver.js(`['score-view', 'score-view-slot'].map((id) => Math.round(document.querySelector(\`[data-testid="\${id}"]\`).getBoundingClientRect().width))`);
  assert.ok(fills[0] === fills[1], `the score view as wide as the editor when first drawn (${fills.join(' of ')} px)`);
  const seen = await driver.js(`(() => {
    const svg = document.querySelector('[data-testid="score-svg"]');
    const heads = [...svg.querySelectorAll('[data-ts-ref]')];
    return {
      refs: heads.length,
      values: [...new Set(heads.map((h) => h.getAttribute('data-ts-value')))],
      outlined: heads.filter((h) => h.querySelector('path[data-glyph]')).length,
      textHeads: heads.filter((h) => h.querySelector('text')).length,
      chords: [...svg.querySelectorAll('[data-ts-chord]')].map((c) => c.getAttribute('data-ts-chord')),
      simpler: !!document.querySelector('[data-testid="score-simpler-notice"]'),
      hits: svg.querySelectorAll('[data-ts-hit]').length,
      glyphs: svg.querySelectorAll('path[data-glyph]').length,
      sharps: svg.querySelectorAll('path[data-glyph="E262"]').length,
    };
  })()`);
  assert.equal(seen.refs, 24, `every note head is labelled (${JSON.stringify(seen)})`);
  assert.deepEqual(seen.values, ['half'], 'the heads carry their written value');
  assert.equal(seen.outlined, seen.refs, 'note heads are drawn as outline paths');
  assert.equal(seen.textHeads, 0, 'no note head is left as text');
  assert.ok(seen.hits >= seen.refs, 'each head has its hit rectangle');
  assert.ok(seen.sharps >= 2, 'the G major signature shows its sharp on both staves');
  assert.ok(seen.chords.length >= 3 && seen.chords.includes('C'), `chord names show "In the score" (${seen.chords})`);
  assert.equal(seen.simpler, false, 'no "drawn more simply" notice with the engine answering');
  log('  ok  Ctrl+2: the engraved score, heads labelled and outlined, chord names, no notice');

  // A chord name opens its alternatives; choosing one changes the chord as one undo step.
  const tracksBefore = await driver.js(`JSON.stringify(window.__tessiroStores.project.getState().project.tracks)`);
  await driver.js(`document.querySelector('[data-testid="score-chord-name"][data-beat="4"]').click()`);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-chord-picker"]')`, 'the chord alternatives');
  const alternative = await driver.js(`document.querySelector('[data-testid="score-chord-alternative-0"]')?.textContent ?? null`);
  assert.ok(alternative, 'the F chord has an alternative');
  await driver.click('score-chord-alternative-0');
  await waitFor(driver, `JSON.stringify(window.__tessiroStores.project.getState().project.tracks) !== ${JSON.stringify(tracksBefore)}`, 'the chord changed');
  await driver.press('Control+z');
  await waitFor(driver, `JSON.stringify(window.__tessiroStores.project.getState().project.tracks) === ${JSON.stringify(tracksBefore)}`, 'the chord change undone');
  log(`  ok  a chord name opens its alternatives; "${alternative}" changes the chord, undone in one step`);

  const request = await driver.js(`(() => {
    const c = window.__walk.calls.filter((x) => x.name === 'notation_dispatch').map((x) => JSON.parse(x.args.request)).filter((r) => r.op === 'engrave').at(-1);
    return c ?? null;
  })()`);
  assert.ok(request && request.voices.length === 3 && request.rules === '1.1' && request.key?.tonicName === 'G', `the engrave request (${JSON.stringify(request)?.slice(0, 200)})`);
  mkdirSync(resultsDir, { recursive: true });
  writeFileSync(join(resultsDir, 'engrave-request.json'), `${JSON.stringify(request, null, 2)}\n`);
  log('  ok  the engrave request is saved as test-results/engrave-request.json');

  // A setting the drawing does not read: the view renders again, the score is not redrawn.
  // The drawing of the undone chord change may still land: count from a drawing of the song as it is.
  await waitFor(driver, `document.querySelector('[data-testid="score-paper"]')?.dataset.drawing === 'current'`, 'the drawing of the undone chord change', 20000);
  const before = await driver.js('({ ...window.__tessiroScore })');
  await driver.js(`window.__tessiroStores.settings.getState().setSetting('scoreVoiceLeadingMarks', !window.__tessiroStores.settings.getState().scoreVoiceLeadingMarks)`);
  await waitFor(driver, `window.__tessiroScore.skipped > ${before.skipped}`, 'the view rendered again');
  const after = await driver.js('({ ...window.__tessiroScore })');
  assert.equal(after.drawn, before.drawn, 'nothing redrawn for unchanged inputs');
  assert.ok(after.skipped > before.skipped, `the redraw is counted as skipped (${JSON.stringify([before, after])})`);
  await driver.js(`window.__tessiroStores.settings.getState().setSetting('scoreVoiceLeadingMarks', false)`);
  log(`  ok  a redraw with unchanged inputs is skipped (${after.skipped - before.skipped} counted)`);

  // A failing engine: the built-in drawing with its notice; the notes are all there.
  await driver.js(`(() => {
    window.__walk.failNext.notation_dispatch = 'notation task failed: the walk-through says no';
    const s = window.__tessiroStores.project.getState();
    s.setNotes('melody', [...s.project.tracks[0].notes, { pitch: 74, start: 16, duration: 1, velocity: 0.8 }]);
  })()`);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-simpler-notice"]') && ${drawnHeads} === 25`, 'the built-in drawing with its notice', 10000);
  log('  ok  a failing engine: the built-in drawing and "The score is drawn more simply for now."');

  await runExportSteps(driver, log);
  await runShortNoteSteps(driver, log, { resultsDir });
  await runEntrySteps(driver, log);
  // The long export's figure on request (its file crosses the fake bridge as a list of numbers, which takes long).
  if (process.env.TSR_SCORE_LONG_PDF) await runLongPdf(driver, log, Number(process.env.TSR_SCORE_LONG_PDF));

  // The answer-to-drawn time of a 2,000-note score.
  await driver.js(`window.__tessiroStores.project.getState().setProject(${JSON.stringify(scoreProject(667))})`);
  await waitFor(driver, `${drawnHeads} >= 2000 && !document.querySelector('[data-testid="score-simpler-notice"]')`, 'the 2,000-note score', 60000);
  const big = await driver.js('({ ...window.__tessiroScore })');
  log(`  figure  answer-to-drawn time of a 2,001-note score: ${big.lastDrawMs.toFixed(0)} ms`);
  await driver.press('Control+1');
  await waitFor(driver, `!document.querySelector('[data-testid="score-view"]')`, 'back to the grid', 10000);
}

/**
 * Grace notes played on a keyboard: D5 of 0.04 beat before E5 on beat 2, E5 of
 * 0.05 beat before F5 on the bar line. The engraved and the built-in score draw
 * every note they keep once and no grace note on its neighbour's slot (no chord
 * of notes that did not sound together), and the MusicXML export says how many
 * notes were not written exactly.
 */
async function runShortNoteSteps(driver, log, { resultsDir }) {
  const notes = [[72, 0, 1], [74, 1, 0.04], [76, 1.04, 0.96], [77, 2, 2], [72, 4, 3.9], [74, 7.9, 0.05], [76, 7.95, 0.05], [77, 8, 4]]
    .map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 }));
  const project = {
    tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major',
    tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' }],
  };
  // Each drawn note head's ref, and whether it continues a tied note.
  const heads = `[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]')].map((h) => [h.getAttribute('data-ts-ref'), h.getAttribute('data-ts-tie') === 'prev' || h.getAttribute('data-ts-tie') === 'both'])`;
  const check = async (what, leftOut) => {
    const drawn = await driver.js(heads);
    const attacks = drawn.filter(([, tied]) => !tied).map(([ref]) => ref);
    const refs = notes.map((_, i) => `melody ${i}`).filter((ref) => !leftOut.includes(ref));
    assert.deepEqual([...attacks].sort(), [...refs].sort(), `${what}: every note but ${leftOut.join(', ')} struck once (${JSON.stringify(drawn)})`);
  };
  await driver.js(`window.__tessiroStores.project.getState().setProject(${JSON.stringify(project)})`);
  await waitFor(driver, `document.querySelector('[data-testid="score-paper"]')?.dataset.drawing === 'current' && !document.querySelector('[data-testid="score-simpler-notice"]') && ${drawnHeads} >= 6 && ${drawnHeads} < 12`, 'the engraved grace notes', 20000);
  // On the engine's grid of 1/8 beat the D5 before the bar line has a step of its own.
  await check('engraved', ['melody 1', 'melody 6']);
  mkdirSync(resultsDir, { recursive: true });
  await driver.screenshot(join(resultsDir, 'short-notes-engraved.png'));

  const xmlPath = join(driver.home, 'Downloads', 'Walk-Grace.musicxml');
  rmSync(xmlPath, { force: true });
  await exportFromDialog(driver, { format: 'musicxml', layout: 'piano', name: 'Walk Grace' });
  await waitFor(driver, `(document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '').includes('Exported sheet music (MusicXML)')`, 'the MusicXML export message', 30000);
  const status = await driver.js(`document.querySelector('[data-testid="ambient-status"]').textContent`);
  assert.ok(status.includes('2 notes not written exactly'), `the status line counts the grace notes left out ("${status}")`);
  assert.equal((readFileSync(xmlPath, 'utf8').match(/<chord\/>/g) ?? []).length, 0, 'no chord in the MusicXML file');
  rmSync(xmlPath, { force: true });

  // The built-in drawing when the engine fails, for the same notes (in F, so that the score is engraved again).
  await driver.js(`(() => {
    window.__walk.failNext.notation_dispatch = 'notation task failed: the walk-through says no';
    window.__tessiroStores.project.getState().setProject(${JSON.stringify({ ...project, key: 'F' })});
  })()`);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-simpler-notice"]') && ${drawnHeads} >= 5`, 'the built-in drawing of the grace notes', 20000);
  // Its grid stays at 1/4 beat, where the D5 before the bar line shares F5's slot too.
  await check('built-in', ['melody 1', 'melody 5', 'melody 6']);
  await driver.screenshot(join(resultsDir, 'short-notes-built-in.png'));
  log('  ok  grace notes: engraved and built-in draw each note they keep once, no grace note in a chord; "2 notes not written exactly"');
}

/** Opens the export dialog on sheet music with a format (and layout), names the file (else keeps the name it offers) and presses a footer button. */
export async function exportFromDialog(driver, { format, layout, name, button = 'export-confirm', timeoutMs = 30000 }) {
  await driver.click('export-midi');
  await driver.click('export-kind-score');
  await driver.click(`export-score-${format}`);
  if (layout) await driver.click(`export-score-layout-${layout}`);
  if (name !== undefined) await driver.js(`(() => {
    const input = document.querySelector('[data-testid="export-name-input"]');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(input, ${JSON.stringify(name)});
    input.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  await driver.click(button);
  await waitFor(driver, `!document.querySelector('[data-testid="export-dialog"]')`, 'the export dialog to close', timeoutMs);
}

async function runExportSteps(driver, log) {
  const downloads = join(driver.home, 'Downloads');
  const t0 = Date.now();
  const pdfPath = join(downloads, 'Walk-Score.pdf');
  rmSync(pdfPath, { force: true });
  await exportFromDialog(driver, { format: 'pdf', name: 'Walk Score' });
  await waitFor(driver, `(document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '').includes('Exported sheet music (PDF)')`, 'the PDF export message', 30000);
  assert.ok(existsSync(pdfPath), 'the PDF lands in the Downloads folder');
  const pdf = readFileSync(pdfPath);
  assert.equal(pdf.subarray(0, 4).toString('latin1'), '%PDF');
  const text = execFileSync('pdftotext', [pdfPath, '-'], { encoding: 'utf8', timeout: 60000 });
  for (const want of ['Walk Score', 'Melody', 'Harmony 1', 'Harmony 2']) assert.ok(text.includes(want), `pdftotext shows "${want}" (${text.slice(0, 200)})`);
  log(`  ok  PDF export: "%PDF", pdftotext shows the title and the part names (${Date.now() - t0} ms)`);

  const xmlPath = join(downloads, 'Walk-Parts.musicxml');
  await exportFromDialog(driver, { format: 'musicxml', layout: 'parts', name: 'Walk Parts' });
  await waitFor(driver, `(document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '').includes('Exported sheet music (MusicXML)')`, 'the MusicXML export message', 30000);
  const xml = readFileSync(xmlPath, 'utf8');
  assert.equal((xml.match(/<score-part /g) ?? []).length, 3, 'three parts in the MusicXML file');
  const reread = await driver.js(`(async () => {
    const text = ${JSON.stringify(xml)};
    const bytes = new TextEncoder().encode(text);
    let bin = '';
    for (const b of bytes) bin += String.fromCharCode(b);
    const reply = JSON.parse(await window.__TESSIRO__.invoke('notation_dispatch', { request: JSON.stringify({ op: 'read_musicxml', base64: btoa(bin) }) }));
    const tracks = window.__tessiroStores.project.getState().project.tracks;
    return {
      names: reply.parts.map((p) => p.name),
      same: reply.parts.every((p, i) => JSON.stringify(p.voices.flatMap((v) => v.notes).map((n) => [n.pitch, n.start, n.duration]).sort())
        === JSON.stringify(tracks[i].notes.map((n) => [n.pitch, n.start, n.duration]).sort())),
    };
  })()`);
  assert.deepEqual(reread, { names: ['Melody', 'Harmony 1', 'Harmony 2'], same: true }, 'the parts read back to the same notes');
  log('  ok  MusicXML with separate parts: 3 parts that read back to the same notes');

  await exportFromDialog(driver, { format: 'pdf', name: 'Walk Print', button: 'export-print' });
  await waitFor(driver, `window.__walk.calls.some((c) => c.name === 'plugin:opener|open_path' && String(c.args.path).endsWith('Walk-Print.pdf'))`, 'Print to open the PDF', 30000);
  log('  ok  Print: the PDF is written and handed to open_path');
  // The Downloads folder as the later steps expect it.
  for (const name of ['Walk-Score.pdf', 'Walk-Parts.musicxml', 'Walk-Print.pdf']) rmSync(join(downloads, name), { force: true });
}

const melodyNotes = `window.__tessiroStores.project.getState().project.tracks[0].notes`;

async function pressAll(driver, keys) {
  for (const k of keys) await driver.press(k);
}

/** Note input, edits with undo, voice-leading marks, the palette and zoom. */
async function runEntrySteps(driver, log) {
  await driver.js(`window.__tessiroStores.project.getState().setProject(${JSON.stringify({
    tempo: 100, timeSignature: [4, 4], key: 'G', scale: 'major',
    tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: [], muted: false, solo: false, visible: true, instrument: 'piano' }],
  })})`);
  await waitFor(driver, `document.querySelectorAll('[data-testid="score-svg"]').length === 1`, 'the empty score');
  await clickPaper(driver);
  await driver.press('n');
  await waitFor(driver, `!!document.querySelector('[data-testid="score-entry-chip"]')`, 'the note-input chip');
  await pressAll(driver, ['5', 'g', 'a', 'b', 'c', 'd', 'e', 'f', '6', 'g', '3', 'a', '7', 'b']);
  const written = await driver.js(`${melodyNotes}.map((n) => [n.pitch, n.duration])`);
  assert.deepEqual(written, [[55, 1], [57, 1], [59, 1], [60, 1], [62, 1], [64, 1], [66, 1], [67, 2], [69, 0.25], [71, 4]], 'letters at the caret with their lengths; F is F sharp in G major');
  await waitFor(driver, `new Set([...document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]')].map((h) => h.getAttribute('data-ts-ref'))).size === 10`, 'the written notes drawn');
  log('  ok  note input: N, letters A-G and lengths 3-7 (F writes F sharp in G major)');

  await driver.press('Escape');
  await pressAll(driver, ['Alt+Home', 'Alt+ArrowRight']);
  await waitFor(driver, `document.querySelector('[data-ts-ref="melody 1"]')?.classList.contains('nv-selected')`, 'Alt+Right to select the second note');
  await waitFor(driver, `document.activeElement?.getAttribute('data-ref') === 'melody 1' && document.activeElement.tabIndex === 0`, 'the focus on the second note in the notes listbox');
  const option = await driver.js(`document.activeElement.getAttribute('aria-label')`);
  assert.match(option, /^A3, quarter note, bar 1 beat 2, voice /, 'the listbox option reads pitch, value and position');
  assert.equal(await driver.js(`document.querySelectorAll('[data-testid="score-notes"] [role="option"]').length`), 10, 'one option per drawn note');
  log(`  ok  the notes listbox follows the focus note ("${option}")`);
  const undoable = async (keys, read, changed, what) => {
    const before = await driver.js(read);
    const whole = await driver.js(`JSON.stringify(${melodyNotes})`);
    await pressAll(driver, keys);
    await waitFor(driver, `JSON.stringify(${read}) === ${JSON.stringify(JSON.stringify(changed))}`, what, 10000);
    await driver.press('Control+z');
    await waitFor(driver, `JSON.stringify(${read}) === ${JSON.stringify(JSON.stringify(before))}`, `undo of ${what}`);
    assert.equal(await driver.js(`JSON.stringify(${melodyNotes})`), whole, `the undo of ${what} restores every note`);
  };
  await undoable(['ArrowUp'], `${melodyNotes}[1].pitch`, 59, 'Up moves the note a step of the key');
  await undoable(['Shift+S'], `${melodyNotes}[1].articulation ?? null`, 'staccato', 'Shift+S adds a staccato');
  await undoable(['q'], `${melodyNotes}[1].duration`, 0.5, 'Q halves the note through the notation engine');
  log('  ok  Alt+arrows select; Up, Shift+S and Q edit, each undone by Ctrl+Z');

  // The context menu on a note: "Octave up" moves it twelve semitones.
  await driver.js(`(() => {
    const head = document.querySelector('[data-ts-ref="melody 2"] [data-ts-hit]');
    const r = head.getBoundingClientRect();
    head.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 2, clientY: r.top + 2 }));
  })()`);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-menu-octave-up"]')`, 'the note actions menu');
  await driver.click('score-menu-octave-up');
  await waitFor(driver, `${melodyNotes}[2].pitch === 71`, 'the octave move from the menu');
  await driver.press('Control+z');
  await waitFor(driver, `${melodyNotes}[2].pitch === 59`, 'its undo');
  log('  ok  the context menu on a note: "Octave up", undone');
  await driver.press('Shift+F10');
  await waitFor(driver, `document.querySelector('[data-testid="score-context-menu"]')?.getAttribute('aria-label') === 'Note actions' && !!document.querySelector('[data-testid="score-menu-play-here"]')`, 'Shift+F10: the note actions at the selected note');
  await driver.click('score-menu-play-here');
  await waitFor(driver, `document.querySelector('[data-testid="score-announcer"]').textContent.startsWith('Playing from bar 1 beat 3')`, 'Play from here at the note');
  await driver.js(`document.querySelector('[data-testid="transport-play"]')?.hasAttribute('data-playing') && document.querySelector('[data-testid="transport-stop"]')?.click()`);
  log('  ok  Shift+F10 opens the note actions; "Play from here" plays from the note');

  // With nothing selected the marks and the loop are disabled, and the focus passes over them.
  await driver.press('Escape');
  // Shift+Tab from the notes reaches the row's last tool; Home its first.
  await driver.press('Shift+Tab');
  await waitFor(driver, `document.activeElement?.dataset?.testid === 'score-tool-colors'`, 'Shift+Tab from the notes to the last tool');
  await driver.press('Home');
  await waitFor(driver, `document.activeElement?.dataset?.testid === 'score-note-input'`, 'Home to the first tool');
  await driver.press('ArrowRight');
  await waitFor(driver, `document.activeElement?.dataset?.testid === 'score-zoom-out'`, 'Right to the next tool');
  await driver.press('End');
  await waitFor(driver, `document.activeElement?.dataset?.testid === 'score-tool-colors'`, 'End to the last tool');
  await driver.press('Tab');
  await waitFor(driver, `!!document.activeElement?.closest('[data-testid="score-paper"]')`, 'Tab back into the score');
  log('  ok  the tool row: Shift+Tab reaches it, Home, Right and End move the focus among its buttons, Tab leaves it for the score');

  // Parallel fifths between the melody (written) and a generated harmony part.
  const fifths = {
    tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major',
    tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: [{ pitch: 72, start: 0, duration: 1, velocity: 0.8 }, { pitch: 74, start: 1, duration: 1, velocity: 0.8 }], muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h1', type: 'harmony', name: 'Alto', generatedBy: 'four-part-satb', notes: [{ pitch: 65, start: 0, duration: 1, velocity: 0.8, gen: '65:0:1' }, { pitch: 67, start: 1, duration: 1, velocity: 0.8, gen: '67:1:1' }], muted: false, solo: false, visible: true, instrument: 'piano' },
    ],
  };
  await driver.js(`window.__tessiroStores.project.getState().setProject(${JSON.stringify(fifths)})`);
  // The row of this window is narrower than 810 px, where Check gives way: pressed from the page.
  const pressCheck = `(document.querySelector('[data-testid="score-check"]').click(), true)`;
  await driver.js(pressCheck);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-vl-mark"]')`, 'the parallel-fifths mark', 10000);
  await driver.click('score-vl-mark');
  await driver.click('score-vl-show-fix');
  await waitFor(driver, `!!document.querySelector('[data-testid="score-vl-use"]')`, 'a fix to use', 10000);
  const fixText = await driver.js(`document.querySelector('[data-testid="score-vl-fix-text"]').textContent`);
  await driver.click('score-vl-use');
  await waitFor(driver, `JSON.stringify(window.__tessiroStores.project.getState().project.tracks.map((t) => t.notes.map((n) => n.pitch))) !== '[[72,74],[65,67]]'`, 'the fix applied');
  await waitFor(driver, `!document.querySelector('[data-testid="score-vl-mark"]')`, 'the mark gone after the fix', 10000);
  log(`  ok  parallel fifths: a mark, its popover and a fix ("${fixText}")`);
  await driver.js(`window.__tessiroStores.project.getState().setProject(${JSON.stringify(fifths)})`);
  await waitFor(driver, `!!document.querySelector('[data-testid="score-vl-mark"]')`, 'the mark again', 10000);
  await clickPaper(driver);
  await driver.press('Alt+BracketRight');
  await waitFor(driver, `document.activeElement?.dataset?.testid === 'score-vl-mark'`, 'Alt+] on the mark');
  await driver.press('Escape');
  await waitFor(driver, `document.activeElement?.dataset?.testid === 'score-paper'`, 'Escape back to the paper');
  log('  ok  Alt+] steps to the mark and Escape leaves the marks for the paper');
  await driver.click('score-vl-mark');
  await driver.click('score-vl-dismiss');
  await waitFor(driver, `!document.querySelector('[data-testid="score-vl-mark"]') && (window.__tessiroStores.project.getState().project.voiceLeadingDismissed ?? []).length === 1`, 'the dismissed mark hidden and kept with the project', 10000);
  await driver.js(pressCheck);
  log('  ok  "I meant that" hides the mark and keeps it in the project');

  await clickPaper(driver);
  await driver.press('Control+Shift+P');
  await waitFor(driver, `!!document.querySelector('[data-testid="score-palette-input"]')`, 'the command palette');
  await driver.js(`(() => {
    const input = document.querySelector('[data-testid="score-palette-input"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'oct');
    input.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  const listed = await driver.js(`[...document.querySelectorAll('[data-testid="score-palette-item"] span')].map((s) => s.textContent)`);
  assert.deepEqual(listed.slice(0, 2), ['Octave up', 'Octave down'], `"oct" ranks the octave moves first (${listed})`);
  assert.ok(listed.indexOf('Add an octave above') > 1, 'then "Add an octave above"');
  await driver.press('Escape');
  log(`  ok  the palette: "oct" lists ${listed.slice(0, 3).join(', ')}`);

  // (Closing the palette gives the focus back to the score.)
  await pressAll(driver, ['=', '=', '=', '=', '=', '=']);
  await waitFor(driver, `document.querySelector('[data-testid="score-zoom"]').textContent === '231%'`, 'six zoom steps to 231 %');
  await driver.press('=');
  await waitFor(driver, `document.querySelector('[data-testid="score-zoom"]').textContent === '250%'`, 'the zoom capped at 250 %');
  await driver.press('Control+0');
  await waitFor(driver, `document.querySelector('[data-testid="score-zoom"]').textContent === '100%'`, 'the zoom back to 100 %');
  log('  ok  zoom: six steps give 231 %, the seventh stops at 250 %');
}

/** In the desktop program: the score draws with the music font the program serves, and a PDF lands on disk. */
export async function runScoreRealApp(driver, log) {
  await driver.js(`window.__tessiroStores.project.getState().setProject(${JSON.stringify(scoreProject())})`);
  await driver.press('Control+2');
  await waitFor(driver, `[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]')].filter((h) => h.querySelector('path[data-glyph]')).length === 24`, 'the score drawn with outlined note heads', 30000).catch(async (e) => {
    const seen = await driver.js(`JSON.stringify({ heads: document.querySelectorAll('[data-ts-ref]').length, svg: !!document.querySelector('[data-testid="score-svg"]'),
      loading: !!document.querySelector('[data-testid="score-loading"]'), simpler: !!document.querySelector('[data-testid="score-simpler-notice"]'),
      fonts: performance.getEntriesByType('resource').map((r) => r.name).filter((n) => /otf|ScoreView/.test(n)) })`);
    throw new Error(`${e.message}: ${seen}`);
  });
  // The outlines come from the music font file the program serves from its asset table.
  const font = await driver.js(`(() => {
    const url = [...document.querySelectorAll('script[type="module"]')].map((s) => s.src)[0];
    return { origin: new URL(url).origin, glyphs: document.querySelectorAll('[data-testid="score-svg"] path[data-glyph="E0A3"], [data-testid="score-svg"] path[data-glyph="E0A4"]').length };
  })()`);
  assert.ok(font.glyphs >= 24 && font.origin.startsWith('tessiro:'), `note-head glyphs outlined from the served font (${JSON.stringify(font)})`);
  log(`  ok  the score draws with the music font from the asset table (${font.glyphs} note-head outlines)`);
  const pdfPath = join(driver.home, 'Downloads', 'App-Score.pdf');
  await exportFromDialog(driver, { format: 'pdf', name: 'App Score' });
  const end = Date.now() + 30000;
  while (!existsSync(pdfPath) && Date.now() < end) await driver.sleep(100);
  assert.ok(existsSync(pdfPath), 'the PDF lands in Downloads');
  assert.equal(readFileSync(pdfPath).subarray(0, 4).toString('latin1'), '%PDF');
  log('  ok  a PDF export lands on disk');
  rmSync(pdfPath, { force: true });
  const xmlPath = join(driver.home, 'Downloads', 'App-Score.musicxml');
  await exportFromDialog(driver, { format: 'musicxml', name: 'App Score' });
  for (const until = Date.now() + 30000; !existsSync(xmlPath) && Date.now() < until;) await driver.sleep(100);
  assert.ok(existsSync(xmlPath), 'the MusicXML file lands in Downloads');
  const xml = readFileSync(xmlPath, 'utf8');
  assert.equal((xml.match(/<pitch>/g) ?? []).length, 24, `the 24 notes in the MusicXML file (${xml.slice(0, 200)})`);
  log('  ok  a MusicXML export lands on disk with every note');
  rmSync(xmlPath, { force: true });
  await driver.press('Control+1');
  await waitFor(driver, `!document.querySelector('[data-testid="score-view"]')`, 'back to the grid', 10000);
}

/** The time of a long PDF export (about 40 pages), from Export to the file on disk. */
export async function runLongPdf(driver, log, bars = 560) {
  const line = (base, steps) => Array.from({ length: bars }, (_, i) => ({ pitch: base + steps[i % steps.length], start: i * 4, duration: 4, velocity: 0.8 }));
  await driver.js(`window.__tessiroStores.project.getState().setProject(${JSON.stringify({
    tempo: 100, timeSignature: [4, 4], key: 'C', scale: 'major',
    tracks: [
      { id: 'melody', type: 'melody', name: 'Melody', notes: line(72, [0, 2, 4, 5]), muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h1', type: 'harmony', name: 'Harmony 1', notes: line(64, [0, -1, 0, 2]), muted: false, solo: false, visible: true, instrument: 'piano' },
      { id: 'h2', type: 'harmony', name: 'Harmony 2', notes: line(48, [0, 5, 7, 0]), muted: false, solo: false, visible: true, instrument: 'piano' },
    ],
  })})`);
  // The file stays in the page (its write is answered without a file): handing megabytes to the runner
  // as a list of numbers is the runner's cost, not the program's.
  await driver.js(`(window.__walk.replyNext['plugin:fs|write_file'] = null, window.__tessiroScore && (window.__tessiroScore.lastPdfPages = 0), true)`);
  const t0 = Date.now();
  await exportFromDialog(driver, { format: 'pdf', name: 'Long Score', timeoutMs: 150000 });
  await waitFor(driver, 'window.__tessiroScore?.lastPdfPages > 0', 'the long export', 150000);
  const ms = Date.now() - t0;
  const made = await driver.js('({ ...window.__tessiroScore })');
  const pages = made.lastPdfPages;
  log(`  figure  a ${pages}-page PDF export (${bars * 3} notes): made in ${made.lastPdfMs.toFixed(0)} ms (engraving, drawing and PDF), ${ms} ms from Export until it was made`);
}
