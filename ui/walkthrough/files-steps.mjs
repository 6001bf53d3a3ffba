// Files beyond the project steps, walked after them in both runs: the
// versions button, MusicXML scores, saves the bridge refuses (page alone: the
// fake bridge answers the failures), a project handed over at start, and the
// figures of a large project's save. Options: notation (the run reads scores
// through the notation engine), fakeBridge (window.__walk answers the
// commands), restartWith(args) on the driver (the real program started again
// with these arguments).
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;
const melodyPitches = (driver) => driver.js(`${store}.project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch).join(',')`);

/** A score of two parts: a flute line with a chord symbol over a cello's two held notes, in 3/4 and G major. */
export const DUET = `<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name></score-part>
    <score-part id="P2"><part-name>Cello</part-name></score-part>
  </part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>1</divisions><key><fifths>1</fifths><mode>major</mode></key><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <harmony><root><root-step>F</root-step><root-alter>1</root-alter></root><kind text="m7">minor-seventh</kind></harmony>
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>
    </measure>
    <measure number="2">
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>3</duration><type>half</type><dot/></note>
    </measure>
  </part>
  <part id="P2">
    <measure number="1">
      <attributes><divisions>1</divisions><key><fifths>1</fifths><mode>major</mode></key><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>G</step><octave>2</octave></pitch><duration>3</duration><type>half</type><dot/></note>
    </measure>
    <measure number="2">
      <note><pitch><step>C</step><octave>3</octave></pitch><duration>3</duration><type>half</type><dot/></note>
    </measure>
  </part>
</score-partwise>
`;

/** Page code that drops a file of this text on the window. */
export function drop(name, text) {
  return `(() => {
    const dt = new DataTransfer();
    dt.items.add(new File([${JSON.stringify(text)}], ${JSON.stringify(name)}));
    const zone = document.querySelector('.app');
    for (const type of ['dragenter', 'dragover', 'drop']) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    return true;
  })()`;
}

/** Waits for a condition; a failure names the status line and the error notice as they were. */
export async function waitSeeing(driver, expression, what, timeoutMs = 15000) {
  try {
    await waitFor(driver, expression, what, timeoutMs);
  } catch (error) {
    const seen = await driver.js(`JSON.stringify([${q('ambient-status')}?.textContent, ${q('error-notice')}?.textContent])`);
    throw new Error(`${error.message} (status and error notice: ${seen})`);
  }
}

/** An error text as the notice's text reads: a short lead before ": " becomes its title, the rest its body. */
function asShown(text) {
  const m = /^([^:\n]{3,40}):\s+([\s\S]*)$/.exec(text);
  return m ? m[1] + m[2] : text;
}

const closeError = (driver) => driver.js(`(${q('error-notice')}?.querySelector('.notice-banner__close')?.click(), true)`);

export async function runFilesSteps(driver, log = console.log, options = {}) {
  const step = stepRunner(log);
  const status = `${q('ambient-status')}?.textContent ?? ''`;

  await step('versions: the button beside Generate lists the versions and switches to one', async () => {
    await waitFor(driver, `${store}.project.harmonyVersions?.list.length === 2 && !${q('versions-button')}.disabled`, 'two versions and the button on');
    await driver.click('versions-button');
    const items = `[...document.querySelectorAll('[data-testid="versions-menu"] [data-testid^="version-"]')].map((e) => e.dataset.testid).join()`;
    try {
      await waitFor(driver, `${items} === 'version-1,version-2,version-keep-only,version-delete'`, 'two versions and the two actions');
    } catch (error) {
      // What the page showed instead, for the report.
      const seen = await driver.js(`JSON.stringify({ menu: !!${q('versions-menu')}, items: ${items}, expanded: ${q('versions-button')}?.getAttribute('aria-expanded'),
        focus: document.activeElement?.dataset?.testid ?? document.activeElement?.tagName ?? null })`);
      throw new Error(`${error.message} (${seen})`);
    }
    await driver.click('version-1');
    await waitFor(driver, `${store}.project.harmonyVersions.current === 1 && (${status}).startsWith('Version 1 of 2: ') && !${q('versions-menu')}`, 'version 1');
  });

  if (options.notation) {
    const read = asShown("Couldn't import: Tessiro couldn't read that MusicXML file. Try exporting it again from your notation program.");
    await step('a broken score leaves the grid as it was', async () => {
      const before = await melodyPitches(driver);
      await closeError(driver);
      await driver.js(drop('Broken.musicxml', '<score-partwise><part id="P1">'));
      await waitSeeing(driver, `${q('error-notice')}?.textContent.includes(${JSON.stringify(read)})`, 'the score read error');
      assert.equal(await melodyPitches(driver), before);
      await closeError(driver);
    });

    await step('a two-part score asks for the melody part, then replaces the grid', async () => {
      await driver.js(drop('Duet.musicxml', DUET));
      await waitFor(driver, `${q('melody-part-dialog')}?.textContent.includes('Which part is the melody?') && ${q('melody-part-dialog')}.textContent.includes('Cello')`, 'the part question');
      assert.equal(await driver.js(`${q('melody-part-0')}.checked`), true);
      await driver.click('melody-part-1');
      await driver.click('melody-part-import');
      await waitFor(driver, `!!${q('replace-notes-dialog')}`, 'the replace question');
      await driver.click('replace-notes-replace');
      await waitSeeing(driver, `/^Imported: Duet \\(\\d+ BPM, 3\\/4\\)$/.test(${status})`, 'the imported status');
      const got = await driver.js(`JSON.stringify([${store}.project.tracks.map((t) => [t.id, t.name, t.notes.map((n) => n.pitch)]), ${store}.project.key, ${store}.project.chordSymbols])`);
      assert.deepEqual(JSON.parse(got), [[['melody-1', 'Melody', [43, 48]], ['harmony-1', 'Flute', [67, 69, 71, 72]]], 'G', [{ beat: 0, text: 'F♯m7' }]]);
    });
  }

  if (options.fakeBridge) {
    const failures = [
      ['plugin:fs|write_file', 'No space left on device (os error 28)', 'Tessiro couldn\'t save "Disk.tsr": the disk is full. Free some space, or use Save Project As… to save somewhere else.'],
      ['plugin:fs|write_file', 'Permission denied (os error 13)', "Tessiro doesn't have permission to save into that folder. Use Save Project As… to pick another one."],
    ];
    await step('a full disk and a refused folder: their texts, no file, and the work stays unsaved', async () => {
      const path = join(driver.home, 'Disk.tsr');
      await driver.js(`(${store}.setCurrentProjectPath(${JSON.stringify(path)}), ${store}.setTempo(131), true)`);
      const editedSent = `window.__walk.calls.filter((c) => c.name === 'set_document_state').at(-1)?.args.edited === true`;
      // The window's document state is sent 250 ms after a change: the shell hears of the edit first.
      await waitFor(driver, editedSent, 'the edited state sent to the shell');
      for (const [command, failure, text] of failures) {
        await closeError(driver);
        await driver.js(`(window.__walk.failNext[${JSON.stringify(command)}] = ${JSON.stringify(failure)}, true)`);
        await driver.press('Control+s');
        await waitSeeing(driver, `${q('error-notice')}?.textContent.includes(${JSON.stringify(asShown(text))})`, `the text for "${failure}"`);
        // A failed save sends no saved state (the state is sent at once when the saved state changes).
        assert.equal(await driver.js(editedSent), true);
        assert.deepEqual(readdirSync(driver.home).filter((f) => f.includes('Disk')), []);
      }
      await closeError(driver);
    });
  }

  await step('a dropped file that is not a project leaves the document as it was', async () => {
    const before = await melodyPitches(driver);
    await closeError(driver);
    await driver.js(drop('Notes.tsr', JSON.stringify({ version: '1.0.0', fileType: 'shopping-list', items: ['milk'] })));
    const text = "Tessiro couldn't open that file. It isn't a Tessiro project, or it's damaged. If you have another copy, open that one.";
    await waitSeeing(driver, `${q('error-notice')}?.textContent.includes(${JSON.stringify(asShown(text))})`, 'the not-a-project text');
    assert.equal(await melodyPitches(driver), before);
    await closeError(driver);
  });

  await step('a project handed over at start opens', async () => {
    // Saved without a dialog into the projects folder, the one folder of the user's the page may write unasked.
    const path = join(driver.home, 'Documents', 'Tessiro', 'Handed.tsr');
    mkdirSync(dirname(path), { recursive: true });
    await driver.js(`(${store}.setCurrentProjectPath(${JSON.stringify(path)}), true)`);
    await driver.press('Control+s');
    await waitFor(driver, `(${status}) === 'Project saved'`, 'the save');
    const pitches = await melodyPitches(driver);
    if (driver.restartWith) {
      // `tessiro Handed.tsr`: the program starts again with the file's path.
      await driver.restartWith([path]);
    } else {
      // The fake bridge answers the next start's take_opened_files with the path; the page's record ends with the reload.
      const walk = JSON.parse(await driver.js(`JSON.stringify({ violations: window.__walk.violations, errors: window.__walk.errors })`));
      assert.deepEqual(walk, { violations: [], errors: [] });
      await driver.js(`(sessionStorage.setItem('walk-opened-files', JSON.stringify([${JSON.stringify(path)}])), ${store}.setCurrentProjectPath(null), true)`);
      await driver.reload();
    }
    await waitFor(driver, `!!window.__tessiroStores && ((${status}) === 'Loaded "Handed"' || !!${q('save-changes-discard')})`, 'the handed-over project', 30000);
    if (await driver.js(`!!${q('save-changes-discard')}`)) await driver.click('save-changes-discard');
    await waitFor(driver, `(${status}) === 'Loaded "Handed"' && ${store}.currentProjectPath === ${JSON.stringify(path)}`, 'Loaded "Handed"');
    assert.equal(await melodyPitches(driver), pitches);
  });
}

/**
 * The figure for a large project (measured, not checked): the longest task
 * the page runs while a 2,000-note project is saved, edited, snapshotted for
 * the session and autosaved. Chromium reports tasks of 50 ms or more.
 */
export async function measureLargeSave(driver, log = console.log) {
  const path = join(driver.home, 'Large.tsr');
  await driver.js(`(${store}.setProject({ tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks: [{ id: 'melody', type: 'melody', name: 'Melody',
    notes: Array.from({ length: 2000 }, (_, i) => ({ pitch: 60 + ((i * 7) % 12), start: i / 2, duration: 0.5, velocity: 0.8 })),
    muted: false, solo: false, visible: true, instrument: 'piano' }] }), ${store}.setCurrentProjectPath(${JSON.stringify(path)}), true)`);
  // The views draw the new project first; its tasks are not the save's.
  await driver.sleep(1500);
  await driver.js(`(window.__longTasks = [], new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => [e.startTime, Math.round(e.duration)])))
    .observe({ type: 'longtask' }), true)`);
  const mark = () => driver.js('performance.now()');
  const t0 = await mark();
  await driver.press('Control+s');
  await waitFor(driver, `(${q('ambient-status')}?.textContent ?? '') === 'Project saved'`, 'the save of 2,000 notes');
  const t1 = await mark();
  await driver.js(`(${store}.setNotes('melody', [...${store}.project.tracks[0].notes, { pitch: 84, start: 1000, duration: 1, velocity: 0.8 }]), true)`);
  await waitFor(driver, `(localStorage.getItem('qv-session-v1') ?? '').includes('"pitch":84')`, 'the session snapshot');
  const t2 = await mark();
  await waitFor(driver, `(localStorage.getItem('qv-autosave-v1') ?? '').includes('"pitch":84')`, 'the autosave', 15000);
  const tasks = JSON.parse(await driver.js(`JSON.stringify(window.__longTasks)`));
  const longest = (from, to) => Math.max(0, ...tasks.filter(([at]) => at >= from && at < to).map(([, ms]) => ms));
  const shown = (ms) => (ms ? `${ms} ms` : 'none of 50 ms or more');
  log(`  figure  2,000-note project: saved in ${Math.round(t1 - t0)} ms; longest task while saving ${shown(longest(t0, t1))}, `
    + `while editing and snapshotting ${shown(longest(t1, t2))}, while autosaving ${shown(longest(t2, Infinity))}`);
}

/** A project of `count` notes as its file's text. */
export function largeProjectText(count) {
  const notes = Array.from({ length: count }, (_, i) => ({ pitch: 60 + ((i * 7) % 12), start: i / 2, duration: 0.5, velocity: 0.8 }));
  return JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name: 'Large', createdAt: '2026-01-01T00:00:00.000Z', savedAt: '2026-01-01T00:00:00.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' }] },
    harmonySettings: {}, generationConfig: {}, appState: {},
  }, null, 2);
}

/**
 * The figure for opening a large project (measured, not checked, except that
 * it opens whole): a 50,000-note project opened from the open dialog, the
 * time until it shows, the longest stretch the page's timers waited, and,
 * where the driver can read them (memory()), the programs' resident memory
 * before and at most while it opened. The dialog answers with `path`; the
 * real program is started with that answer beforehand.
 */
export async function measureLargeOpen(driver, log = console.log, path = join(driver.home, 'Large.tsr')) {
  const count = 50000;
  const text = largeProjectText(count);
  writeFileSync(path, text);
  await driver.answerDialog('open', path);
  // The timer lives in the page: install it once the started page stands.
  await waitFor(driver, `document.readyState === 'complete' && !!${q('file-menu-button')}`, 'the page with its File menu', 30000);
  await driver.js(`(window.__openGap = { max: 0, last: performance.now() }, window.__openGapTimer = setInterval(() => {
    const now = performance.now(); window.__openGap.max = Math.max(window.__openGap.max, now - window.__openGap.last); window.__openGap.last = now; }, 20), true)`);
  const before = driver.memory ? driver.memory() : null;
  let peak = before;
  const sampler = driver.memory ? setInterval(() => {
    const now = driver.memory();
    peak = Object.fromEntries(Object.entries(now).map(([k, v]) => [k, Math.max(v, peak?.[k] ?? 0)]));
  }, 50) : null;
  const t0 = Date.now();
  // Through the File menu: a key pressed at once after a start may come before
  // the page listens for it, when the menu's button is there once it does.
  await driver.click('file-menu-button');
  await driver.click('file-open');
  const loaded = `(${q('ambient-status')}?.textContent ?? '') === 'Loaded "Large"'`;
  // Unsaved work is asked about first; the answer is not the open's time.
  await waitSeeing(driver, `${loaded} || !!${q('save-changes-discard')}`, 'the large project or the save question', 120000);
  let asked = 0;
  if (await driver.js(`!!${q('save-changes-discard')}`)) {
    const a0 = Date.now();
    await driver.click('save-changes-discard');
    asked = Date.now() - a0;
  }
  await waitSeeing(driver, loaded, 'the large project', 120000);
  const ms = Date.now() - t0 - asked;
  if (sampler) clearInterval(sampler);
  const gap = await driver.js(`window.__openGap ? (clearInterval(window.__openGapTimer), Math.round(window.__openGap.max)) : null`);
  assert.notEqual(gap, null, 'the page was loaded again while the project opened');
  assert.equal(await driver.js(`${store}.project.tracks[0].notes.length`), count);
  const mib = (kib) => `${Math.round(kib / 1024)} MiB`;
  const memory = before
    ? `; resident memory ${Object.keys(before).map((k) => `${k} ${mib(before[k])} before, ${mib(peak[k])} at most while opening`).join(', ')}`
    : '';
  log(`  figure  ${count.toLocaleString('en')}-note project (${(text.length / 1048576).toFixed(2)} MiB): opened in ${ms} ms; `
    + `longest wait of the page's 20 ms timer ${gap} ms${memory}`);
}
