// A piano score written and opened again in the desktop program, by the
// user's steps: a saved song opened by File ▸ Open Project (a melody whose
// half-beat pickup note is held over the first bar line, kept with Add Color
// in two voices above it), Generate, Export ▸ Sheet music ▸ MusicXML ▸ Piano
// score, and the file brought back by Import through its file dialog: every
// note comes back with its length, in as many tracks. Then another saved song
// whose chord names stand close, the pickup's beside the next one: with the
// score's chord names turned on in Settings, each can be clicked and opens its
// own chord. Last a saved song whose chords change inside its held notes
// (Add Richness, three voices below), harmonised, exported as a piano score
// and imported again: the score shows each chord name at its beat. The
// program's dialogs answer from the list it starts with.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cameToRest } from './at-rest.mjs';
import { click, waitFor, waitView } from './harmony-steps.mjs';
import { waitSeeing } from './files-steps.mjs';
import { exportFromDialog } from './score-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fixtures');
const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;
const status = `${q('ambient-status')}?.textContent ?? ''`;
/** Every note of the song as "pitch@start+length", sorted: the tracks' notes together. */
const songNotes = `${store}.project.tracks.flatMap((t) => t.notes.map((n) => n.pitch + '@' + (+n.start.toFixed(6)) + '+' + (+n.duration.toFixed(6)))).sort()`;

/** Opens a project by File ▸ Open Project…, whose dialog answers with the next path of the list: this one. */
async function openProjectFromMenu(driver, path, name) {
  const opened = `${store}.currentProjectPath === ${JSON.stringify(path)} && ${store}.projectName === ${JSON.stringify(name)}`;
  await click(driver, 'file-menu-button');
  await click(driver, 'file-open');
  // A song that was changed asks first.
  await waitSeeing(driver, `!!${q('save-changes-dialog')} || (${opened})`, `"${name}" or the save-changes question`, 20000);
  if (await driver.js(`!!${q('save-changes-dialog')}`)) await click(driver, 'save-changes-discard');
  await waitSeeing(driver, opened, `"${name}" opened`, 20000);
}

/** Export ▸ Sheet music ▸ MusicXML ▸ Piano score by clicks; the path of the file that lands in Downloads. */
async function exportPianoScore(driver, downloads) {
  mkdirSync(downloads, { recursive: true });
  const before = new Set(readdirSync(downloads));
  await exportFromDialog(driver, { format: 'musicxml', layout: 'piano' });
  await waitSeeing(driver, `(${status}).includes('Exported sheet music (MusicXML)')`, 'the MusicXML export message', 30000);
  const landed = () => readdirSync(downloads).filter((f) => f.endsWith('.musicxml') && !before.has(f));
  for (const until = Date.now() + 30000; landed().length === 0 && Date.now() < until;) await driver.sleep(100);
  assert.equal(landed().length, 1, `the piano score lands in Downloads (${readdirSync(downloads).join(', ')})`);
  return join(downloads, landed()[0]);
}

/** Import by clicks, the program's file dialog answering with `path`, the open song replaced; the song's name. */
async function importByClicks(driver, path) {
  // Under the driver the program answers the file dialog of Import with the file the driver gives.
  await click(driver, 'import-button');
  await driver.chooseFile('import-file-input', path);
  await waitFor(driver, `!!${q('replace-notes-dialog')}`, 'the replace question');
  await click(driver, 'replace-notes-replace');
  await waitFor(driver, `!${q('replace-notes-dialog')}`, 'the replace question answered');
  return path.split('/').pop().replace(/\.musicxml$/, '');
}

export async function runPianoScoreSteps(driver, log = console.log, { resultsDir } = {}) {
  const run = stepRunner(log);
  const step = async (name, fn) => {
    try {
      await run(name, fn);
    } catch (error) {
      // The window as the step left it, for a look.
      if (resultsDir) {
        mkdirSync(resultsDir, { recursive: true });
        await driver.screenshot(join(resultsDir, 'piano-score-failed.png')).catch(() => {});
      }
      throw error;
    }
  };
  const downloads = join(driver.home, 'Downloads');
  const songs = ['held-pickup.tsr', 'close-chord-names.tsr', 'held-chords.tsr'].map((name) => {
    copyFileSync(join(fixtures, name), join(driver.home, name));
    return join(driver.home, name);
  });
  // The program reads its dialogs' answers when it starts: the three Open Project dialogs, in turn.
  await driver.setDialogAnswers(songs);
  await driver.reload();
  await waitFor(driver, `!!${q('piano-roll')}`, 'the piano roll', 30000);
  let written = [];
  let path = '';

  await step('a saved song with a half-beat pickup held over the bar line, opened, harmonised with Add Color in two voices above, exported as a piano score', async () => {
    await openProjectFromMenu(driver, songs[0], 'Held Pickup');
    // Add Color is not in the preset menu: a song saved with it brings it back.
    assert.deepEqual(await driver.js(`(({ preset, voices, placement }) => ({ preset, voices, placement }))(${store}.harmonySettings)`),
      { preset: 'add-richness', voices: 2, placement: 'above' }, 'the preset the song was saved with');
    assert.match(await driver.js(`${q('preset-button')}.textContent`), /Add Color/, 'the preset shown');
    assert.equal(await driver.js(`${store}.project.pickupBeats`), 0.5, 'the half-beat pickup');
    await click(driver, 'generate-button');
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false' && ${store}.project.tracks.filter((t) => t.type === 'harmony' && t.notes.length > 0).length === 2`,
      'two generated voices', 60000);
    written = await driver.js(songNotes);
    path = await exportPianoScore(driver, downloads);
    const xml = readFileSync(path, 'utf8');
    assert.equal((xml.match(/<score-part /g) ?? []).length, 1, 'one part');
    assert.equal((xml.match(/<staves>2<\/staves>/g) ?? []).length, 1, 'on two staves');
    if (resultsDir) {
      // The new notes settle into place first.
      await cameToRest(driver, 'the generated voices');
      mkdirSync(resultsDir, { recursive: true });
      await driver.screenshot(join(resultsDir, 'piano-score-generated.png'));
    }
  });

  await step('the piano score imported again: every note back with its length, the pickup kept, in as many tracks', async () => {
    const name = await importByClicks(driver, path);
    await waitSeeing(driver, `(${status}) === ${JSON.stringify(`Imported: ${name} (100 BPM, 4/4)`)}`, 'the imported status');
    const read = await driver.js(songNotes);
    assert.deepEqual(read, written, 'the notes read are the notes written');
    assert.equal(await driver.js(`${store}.project.pickupBeats`), 0.5, 'the half-beat pickup');
    assert.equal(await driver.js(`${store}.project.tracks.length`), 3, 'the melody and its two voices');
    if (resultsDir) {
      await cameToRest(driver, 'the imported score');
      await driver.screenshot(join(resultsDir, 'piano-score-imported.png'));
    }
    log(`      ${written.length} notes whole, in 3 tracks`);
    rmSync(path, { force: true });
  });

  await step('the chord names of the pickup and of the bar after it: each clicked opens its own chord', async () => {
    // Cmaj7 in a half-beat pickup, then the chord planned anew every quarter of a beat, Am7 and Cmaj7 by
    // turns, over notes held a bar: more names than one row holds, the pickup's beside the next one.
    await openProjectFromMenu(driver, songs[1], 'Close Chord Names');
    await driver.press('Control+,');
    await waitFor(driver, `!!${q('settings-dialog')}`, 'Settings');
    await click(driver, 'settings-category-harmony');
    await click(driver, 'settings-score-chord-names-true');
    await waitFor(driver, `${q('settings-score-chord-names-true')}.getAttribute('aria-pressed') === 'true'`, 'chord names in the score on');
    await driver.press('Escape');
    await waitFor(driver, `!${q('settings-dialog')}`, 'Settings closed');
    await driver.press('Control+2');
    await waitView(driver, 'score', 'the score');
    const names = `[...document.querySelectorAll('[data-testid="score-chord-name"]')]`;
    await waitFor(driver, `${q('score-paper')}?.dataset.drawing === 'current' && ${names}.some((b) => +b.dataset.beat < 4)`, 'the score with the pickup\'s chord name', 30000);
    if (resultsDir) {
      await cameToRest(driver, 'the score');
      mkdirSync(resultsDir, { recursive: true });
      await driver.screenshot(join(resultsDir, 'piano-score-chord-names.png'));
    }
    // The pickup's chord and the next one, where the user sees them: the middle of each drawn name.
    const targets = await driver.js(`[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]')]
      .map((g) => ({ beat: +g.getAttribute('data-ts-chord-beat'), text: g.getAttribute('data-ts-chord'), r: g.getBoundingClientRect() }))
      .sort((a, b) => a.beat - b.beat).slice(0, 2).map(({ beat, text, r }) => ({ beat, text, x: r.left + r.width / 2, y: r.top + r.height / 2 }))`);
    // Every drawn name is reached at its middle by its own button.
    const covered = await driver.js(`[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]')].map((g) => {
      const r = g.getBoundingClientRect();
      const beat = g.getAttribute('data-ts-chord-beat');
      const on = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.score-chord-name')?.dataset.beat ?? null;
      return on === beat ? null : beat + ' under ' + on;
    }).filter(Boolean)`);
    assert.deepEqual(covered, [], 'every chord name reached at its own button');
    assert.equal(targets.length, 2, `two chord names (${JSON.stringify(targets)})`);
    assert.ok(targets[0].beat < 4 && targets[1].beat >= 4, `the pickup's chord name and the next one (${JSON.stringify(targets)})`);
    for (const t of targets) {
      const onTop = await driver.js(`document.elementFromPoint(${t.x}, ${t.y})?.closest('.score-chord-name')?.dataset.beat ?? null`);
      assert.equal(Number(onTop), t.beat, `the middle of the name at beat ${t.beat} belongs to its own button (${JSON.stringify(targets)})`);
      await driver.clickAt(t.x, t.y);
      await waitFor(driver, `!!${q('score-chord-picker')} && document.querySelector('.score-chord-name[data-beat="${t.beat}"]')?.getAttribute('aria-expanded') === 'true'`,
        `the picker of the chord at beat ${t.beat}`);
      await driver.press('Escape');
      await waitFor(driver, `!${q('score-chord-picker')}`, 'the picker closed');
    }
    await driver.press('Control+1');
    await waitView(driver, 'grid', 'the piano roll');
  });

  /** The chord names the score draws, "text@beat" in beat order, once its drawing of the melody track `melody` is current. */
  const drawnNames = async (what, melody) => {
    await waitFor(driver, `${q('score-paper')}?.dataset.drawing === 'current' && document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]').length > 0
      && !!document.querySelector('[data-testid="score-svg"] [data-ts-ref^=${JSON.stringify(melody + ' ')}]')`, `the score of ${what} with its chord names`, 30000);
    return driver.js(`[...document.querySelectorAll('[data-testid="score-svg"] [data-ts-chord]')]
      .map((g) => ({ beat: +g.getAttribute('data-ts-chord-beat'), text: g.getAttribute('data-ts-chord') }))
      .sort((a, b) => a.beat - b.beat).map(({ beat, text }) => text + '@' + beat)`);
  };

  await step('a song whose chords change inside held notes, exported as a piano score and imported: each chord name at its beat', async () => {
    await openProjectFromMenu(driver, songs[2], 'Held Chords');
    assert.deepEqual(await driver.js(`(({ preset, voices, placement }) => ({ preset, voices, placement }))(${store}.harmonySettings)`),
      { preset: 'add-richness', voices: 3, placement: 'below' }, 'the preset the song was saved with');
    await click(driver, 'generate-button');
    await waitFor(driver, `${q('generate-button')}.getAttribute('aria-busy') === 'false' && ${store}.project.tracks.filter((t) => t.type === 'harmony' && t.notes.length > 0).length === 3`,
      'three generated voices', 60000);
    await driver.press('Control+2');
    await waitView(driver, 'score', 'the score');
    const before = await drawnNames('the harmonised song', 'melody');
    // Where a melody note is held, a chord name that stands after its start.
    const inside = await driver.js(`(() => {
      const melody = ${store}.project.tracks.find((t) => t.type === 'melody').notes;
      return ${JSON.stringify(before)}.filter((n) => {
        const beat = +n.slice(n.lastIndexOf('@') + 1);
        return melody.some((m) => m.start < beat - 1e-6 && beat < m.start + m.duration - 1e-6);
      });
    })()`);
    assert.ok(inside.length > 0, `a chord name inside a held note (${before.join(' ')})`);
    if (resultsDir) {
      await cameToRest(driver, 'the score');
      await driver.screenshot(join(resultsDir, 'piano-score-held-chords.png'));
    }
    const file = await exportPianoScore(driver, downloads);
    const name = await importByClicks(driver, file);
    await waitSeeing(driver, `(${status}).startsWith(${JSON.stringify(`Imported: ${name} (`)})`, 'the imported status');
    await waitFor(driver, `(${store}.project.chordSymbols ?? []).length > 0`, 'the score\'s chord symbols in the song');
    // The imported song's melody track is melody-1: its drawing, not the one before the import.
    assert.deepEqual(await drawnNames('the imported score', 'melody-1'), before, 'each chord name at the beat it was written at');
    if (resultsDir) {
      await cameToRest(driver, 'the imported score');
      await driver.screenshot(join(resultsDir, 'piano-score-held-chords-imported.png'));
    }
    log(`      ${before.length} chord names, ${inside.length} of them inside held notes, each at its beat: ${inside.join(' ')}`);
    rmSync(file, { force: true });
    await driver.press('Control+1');
    await waitView(driver, 'grid', 'the piano roll');
  });
}
