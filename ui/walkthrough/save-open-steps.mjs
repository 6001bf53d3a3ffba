// Projects saved through the desktop program's own dialogs and opened again,
// driven as a user does: keys typed into the toolkit's save and open dialogs
// (found among the program's X windows), no preset answers. A name typed over
// the whole proposed one gets the project extension, the question before a
// file is replaced asks about the file of that name, and File ▸ Open Project,
// filtered to projects, lists the file and opens it, also one whose extension
// was typed in capitals (drei.TSR). Songs at the song bounds
// (bound-songs.mjs), saved through the dialog, open again through the open
// dialog, Open Recent, a drop and the command line; a recent project that
// another program replaced by a link out of the folders, a pipe or a file
// past the bound is refused with its own cause. Every wait has its limit.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BOUND_SONGS, boundSong, songDigest } from './bound-songs.mjs';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;
const status = `(${q('ambient-status')}?.textContent ?? '')`;

/** Waits until `find` answers something (polled every 100 ms), at most `ms`. */
async function until(driver, find, what, ms = 15_000) {
  for (const end = Date.now() + ms; ; await driver.sleep(100)) {
    const found = find();
    if (found) return found;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the program's windows: ${JSON.stringify(driver.xWindows())}`);
  }
}

/** The program's visible windows larger than a point, by id. */
function shownWindows(driver, pid) {
  const ids = driver.xdotool(['search', '--onlyvisible', '--pid', pid, '']).split('\n').filter(Boolean);
  return ids.filter((id) => {
    const size = /Geometry: (\d+)x(\d+)/.exec(driver.xdotool(['getwindowgeometry', id]));
    return size && Number(size[1]) > 100 && Number(size[2]) > 60;
  });
}

/** The window the program shows besides those of `before` and its save dialog (which it has closed): a question. */
const questionBeside = (driver, pid, before) => () => {
  if (driver.xWindows().some((w) => w.title === 'Save')) return null;
  const shown = shownWindows(driver, pid).filter((id) => !before.includes(id));
  return shown.length === 1 ? shown[0] : null;
};

/**
 * Waits until the window is at rest: its pixels differ from `before` (when
 * given) and stay the same over two looks 150 ms apart, within `ms`.
 */
async function atRest(driver, id, before = null, ms = 10_000) {
  let last = driver.xPixels(id);
  for (const end = Date.now() + ms; ; ) {
    await driver.sleep(150);
    const now = driver.xPixels(id);
    if (now.equals(last) && (!before || !now.equals(before))) return now;
    last = now;
    if (Date.now() > end) throw new Error(`the window ${id} did not come to rest within ${ms} ms`);
  }
}

/** Presses the keys in the window once it is at rest, waiting after each for what it changed to settle. */
async function keysInWindow(driver, id, keys) {
  let seen = await atRest(driver, id);
  driver.xdotool(['windowfocus', '--sync', id]);
  for (const key of keys) {
    driver.xdotool(['key', '--clearmodifiers', key]);
    seen = await atRest(driver, id, seen);
  }
}

/** Types over the whole name in the save dialog and presses Return. */
async function typeName(driver, id, name) {
  await atRest(driver, id);
  driver.xdotool(['windowfocus', '--sync', id]);
  driver.xdotool(['key', '--clearmodifiers', 'ctrl+a']);
  driver.xdotool(['type', '--delay', '20', name]);
  driver.xdotool(['key', '--clearmodifiers', 'Return']);
}

const dialogTitled = (driver, title) => () => driver.xWindows().find((w) => w.title === title);
/** The window has focus again, and a click would no longer only activate it. */
const windowActive = `document.hasFocus() && !document.documentElement.hasAttribute('data-window-inactive')
  && !document.documentElement.hasAttribute('data-window-activating')`;

/** Opens the file through File ▸ Open, its path typed into the program's own open dialog. */
export async function openThroughDialog(driver, path) {
  await driver.click('file-menu-button');
  await driver.click('file-open');
  const open = await until(driver, dialogTitled(driver, 'Open'), 'the open dialog');
  await keysInWindow(driver, open.id, ['ctrl+l']);
  driver.xdotool(['type', '--delay', '5', path]);
  // The dialog looks the typed path up before its Open button takes it.
  await atRest(driver, open.id);
  driver.xdotool(['key', '--clearmodifiers', 'Return']);
}

/** The notes of the melody of a project file on disk (null when it is no project). */
function savedMelody(path) {
  try {
    const file = JSON.parse(readFileSync(path, 'utf8'));
    if (file.fileType !== 'tessiro-project') return null;
    return file.project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch);
  } catch {
    return null;
  }
}

export async function runSaveOpenSteps(driver, log = console.log, { shots } = {}) {
  const step = stepRunner(log);
  const folder = join(driver.home, 'Documents', 'Tessiro');
  const saved = join(folder, 'afternoon.tsr');
  // A file of that name without the extension, which is not the one saved.
  const plain = join(folder, 'afternoon');
  const shot = (name, id) => shots && driver.xShot(join(shots, `save-open-${name}.png`), id);

  await step('a project saved under a name typed over the proposed one gets ".tsr"; the question before replacing it names that file', async () => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(plain, 'not a project');
    await driver.restartWithRealDialogs();
    await waitFor(driver, `!!window.__tessiroStores && !!${q('empty-layout')}`, 'the main view', 30_000);
    // The four notes are the stage of this check, set by script: what it checks is the save dialog, typed into by
    // real keys (the entry walk writes melodies by clicks and keys).
    await driver.js(`(${store}.setProject({ tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks: [{ id: 'melody', type: 'melody', name: 'Melody',
      notes: [60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })), muted: false, solo: false, visible: true, instrument: 'piano' }] }), true)`);
    await driver.press('Control+s');
    const save = await until(driver, dialogTitled(driver, 'Save'), 'the save dialog');
    const pid = save.pid;
    const before = shownWindows(driver, pid).filter((id) => id !== save.id);
    await typeName(driver, save.id, 'afternoon');
    // No question comes first: the file named as typed is not the one saved.
    await waitFor(driver, `${status} === 'Project saved as afternoon.tsr'`, 'the status "Project saved as afternoon.tsr"', 15_000);
    assert.equal(questionBeside(driver, pid, before)(), null, 'no question was asked');
    assert.deepEqual(savedMelody(saved), [60, 62, 64, 65]);
    assert.equal(readFileSync(plain, 'utf8'), 'not a project');
    assert.equal(await driver.js(`${store}.currentProjectPath`), saved);

    // Saved again as the same typed name, over the saved file: the question comes, Cancel goes back to the dialog.
    await driver.js(`(${store}.setNotes('melody', [...${store}.project.tracks[0].notes, { pitch: 67, start: 4, duration: 1, velocity: 0.8 }]), true)`);
    await waitFor(driver, windowActive, 'the window active again', 10_000);
    await driver.press('Control+Shift+s');
    const saveAs = await until(driver, dialogTitled(driver, 'Save'), 'the save dialog of Save As');
    await typeName(driver, saveAs.id, 'afternoon');
    const question = await until(driver, questionBeside(driver, pid, before), 'the question before replacing afternoon.tsr');
    await atRest(driver, question);
    shot('question', question);
    driver.xdotool(['windowfocus', '--sync', question]);
    driver.xdotool(['key', '--clearmodifiers', 'Escape']);
    const again = await until(driver, dialogTitled(driver, 'Save'), 'the save dialog again after Cancel');
    await keysInWindow(driver, again.id, []);
    shot('save-again', again.id);
    // The dialog stands at the name saved: Return, then Replace (the question's default).
    driver.xdotool(['key', '--clearmodifiers', 'Return']);
    const replace = await until(driver, questionBeside(driver, pid, before), 'the question again');
    await atRest(driver, replace);
    driver.xdotool(['windowfocus', '--sync', replace]);
    driver.xdotool(['key', '--clearmodifiers', 'Return']);
    await until(driver, () => savedMelody(saved)?.length === 5, 'afternoon.tsr saved over with five notes');
    assert.deepEqual(savedMelody(saved), [60, 62, 64, 65, 67]);
    assert.equal(readFileSync(plain, 'utf8'), 'not a project');
    assert.equal(existsSync(`${plain}.tsr.tsr`), false);
  });

  /** File ▸ Open Project from an emptied song: the toolkit's open dialog. */
  const openDialogOnEmptySong = async () => {
    await driver.js(`(${store}.resetSession(), true)`);
    await waitFor(driver, `${store}.project.tracks.every((t) => t.notes.length === 0)`, 'an empty song');
    await waitFor(driver, windowActive, 'the window active again', 10_000);
    await driver.click('file-menu-button');
    await driver.click('file-open');
    return until(driver, dialogTitled(driver, 'Open'), 'the open dialog');
  };

  await step('File ▸ Open Project, filtered to projects, lists afternoon.tsr in the projects folder and opens it', async () => {
    const open = await openDialogOnEmptySong();
    // The home folder, then its first folder (Documents), its first (Tessiro), and the one project listed there.
    await keysInWindow(driver, open.id, ['alt+Home', 'Return', 'Return']);
    shot('open-listing', open.id);
    driver.xdotool(['key', '--clearmodifiers', 'Return']);
    await waitFor(driver, `${status} === 'Loaded "afternoon"'`, 'the status \'Loaded "afternoon"\'', 15_000);
    assert.deepEqual(await driver.js(`${store}.project.tracks[0].notes.map((n) => n.pitch)`), [60, 62, 64, 65, 67]);
    assert.equal(await driver.js(`${store}.currentProjectPath`), saved);
  });

  await step('a project saved as "drei.TSR" keeps the name typed, and File ▸ Open Project, filtered to projects, lists it and opens it', async () => {
    const upper = join(folder, 'drei.TSR');
    await waitFor(driver, windowActive, 'the window active again', 10_000);
    await driver.press('Control+Shift+s');
    const save = await until(driver, dialogTitled(driver, 'Save'), 'the save dialog');
    await typeName(driver, save.id, 'drei.TSR');
    await waitFor(driver, `${status} === 'Project saved as drei.TSR'`, 'the status "Project saved as drei.TSR"', 15_000);
    assert.deepEqual(savedMelody(upper), [60, 62, 64, 65, 67]);
    assert.equal(existsSync(`${upper}.tsr`), false);
    const open = await openDialogOnEmptySong();
    // The projects folder as before; its files sorted by name, the last listed (End) is drei.TSR when the filter lists it.
    await keysInWindow(driver, open.id, ['alt+Home', 'Return', 'Return', 'End']);
    shot('open-listing-capitals', open.id);
    driver.xdotool(['key', '--clearmodifiers', 'Return']);
    await waitFor(driver, `${status} === 'Loaded "drei"'`, 'the status \'Loaded "drei"\' (drei.TSR listed by the dialog)', 15_000);
    assert.equal(await driver.js(`${store}.currentProjectPath`), upper);
  });

  const loaded = (name) => `${status} === ${JSON.stringify(`Loaded "${name}"`)}`;
  const digest = `(${songDigest.toString()})(${store}.project)`;
  const openRecentRow = async (label) => {
    const row = `[...document.querySelectorAll('[data-testid^="file-recent-"]')].find((b) => b.textContent === ${JSON.stringify(label)})`;
    await waitFor(driver, windowActive, 'the window active again', 10_000);
    await driver.click('file-menu-button');
    await driver.click('file-open-recent');
    await waitFor(driver, `!!(${row})`, `"${label}" in Open Recent`);
    await driver.js(`(${row}.click(), true)`);
  };
  const emptySong = async () => {
    await driver.js(`(${store}.resetSession(), true)`);
    await waitFor(driver, `${store}.project.tracks.every((t) => t.notes.length === 0)`, 'an empty song', 30_000);
  };

  // The song of three voices (200 MB) takes the web process some 20 s and several GB to open, each way in:
  // it opens through the open dialog only here (the page's own tests open each song through every way).
  const waysOf = (kind) => (kind === 'three voices' ? ['the open dialog'] : ['the open dialog', 'Open Recent', 'a drop on the window', 'the command line']);
  for (const kind of BOUND_SONGS) {
    await step(`the song of ${kind}, at the song bounds, saved through the dialog, opens again through ${waysOf(kind).join(', ')}`, async () => {
      const path = join(folder, `${kind}.tsr`);
      // A song at the bounds (100,000 notes) is no song to write by hand: it is put in by script, and saved and
      // opened again through the program's own dialogs, menus, a drop and the command line.
      await driver.js(`(() => {
        const { project, harmonySettings } = (${boundSong.toString()})(${JSON.stringify(kind)});
        const s = ${store};
        s.setProject(project);
        s.setHarmonySettings(harmonySettings);
        s.setProjectName(${JSON.stringify(kind)});
        return true;
      })()`);
      const want = await driver.js(digest);
      const figures = [];
      const timed = async (what, act, limitMs) => {
        const t0 = Date.now();
        await act();
        const ms = Date.now() - t0;
        const memory = driver.memory();
        figures.push(`${what} ${ms} ms (web process ${Math.round(memory['web process'] / 1024)} MiB)`);
      };
      await waitFor(driver, windowActive, 'the window active again', 10_000);
      await timed('saved', async () => {
        await driver.press('Control+Shift+s');
        const save = await until(driver, dialogTitled(driver, 'Save'), 'the save dialog');
        await typeName(driver, save.id, kind);
        await waitFor(driver, `${status} === ${JSON.stringify(`Project saved as ${kind}.tsr`)}`, `"${kind}.tsr" saved`, 120_000);
      });
      const size = statSync(path).size;
      const ways = [
        ['the open dialog', async () => {
          await waitFor(driver, windowActive, 'the window active again', 10_000);
          await openThroughDialog(driver, path);
        }],
        ['Open Recent', () => openRecentRow(kind)],
        // The web view hands a drop over as a file of the bytes on disk.
        ['a drop on the window', () => driver.js(`(window.__TESSIRO__.invoke('plugin:fs|read_file', { path: ${JSON.stringify(path)} }).then((bytes) => {
          const transfer = new DataTransfer();
          // (kept until the song is open, to compare with the file should the drop be refused)
          window.__droppedFile = new File([bytes], ${JSON.stringify(`${kind}.tsr`)});
          transfer.items.add(window.__droppedFile);
          document.querySelector('[data-testid="midi-drop-zone"]').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
        }), true)`)],
        ['the command line', () => driver.restartWith([path], false)],
      ];
      for (const [way, open] of ways.filter(([way]) => waysOf(kind).includes(way))) {
        if (way !== 'the command line') await emptySong();
        await timed(`through ${way}`, async () => {
          await open();
          // The song emptied before it is named so again once it is open; a refusal ends the wait at once.
          const opened = `${store}.projectName === ${JSON.stringify(kind)} && ${store}.project.tracks[0].notes.length > 0 && ${loaded(kind)}`;
          await waitFor(driver, `(${opened}) || !!${q('error-notice')}`, `"${kind}" opened through ${way}`, 120_000);
          const refusal = await driver.js(`${q('error-notice')}?.textContent ?? null`);
          // A refused drop says whether the page was handed the bytes on disk.
          // A refused drop says whether the page was handed the bytes on disk, whether the file's pieces read
          // back as its whole, and how the same file dropped once more ends.
          const handed = refusal === null || way !== 'a drop on the window' ? '' : `; the file dropped: ${await driver.js(`(async () => {
            const f = window.__droppedFile;
            const whole = new Uint8Array(await f.arrayBuffer());
            const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', whole));
            const odd = [];
            for (let at = 0; at < f.size; at += 8 << 20) {
              const piece = new Uint8Array(await f.slice(at, Math.min(f.size, at + (8 << 20))).arrayBuffer());
              const differs = piece.findIndex((b, i) => b !== whole[at + i]);
              if (piece.length !== Math.min(f.size - at, 8 << 20) || differs >= 0) odd.push(at + ': ' + piece.length + ' bytes, differing from ' + differs);
            }
            return f.size + ' bytes, SHA-256 ' + [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') + ', its pieces ' + (odd.join('; ') || 'as the whole')
              + ', read by the page as ' + JSON.stringify(window.__tessiroDropReading ?? null);
          })()`)}; on disk: ${size} bytes, SHA-256 ${createHash('sha256').update(readFileSync(path)).digest('hex')}; dropped again: ${await (async () => {
            await driver.js(`(${q('error-notice')}?.querySelector('button[aria-label="Dismiss error"]')?.click(), true)`);
            await driver.js(`(() => { const transfer = new DataTransfer(); transfer.items.add(window.__droppedFile);
              document.querySelector('[data-testid="midi-drop-zone"]').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
              return true; })()`);
            await waitFor(driver, `(${opened}) || !!${q('error-notice')}`, `"${kind}" dropped again`, 120_000).catch(() => {});
            return driver.js(`${q('error-notice')}?.textContent ?? ((${opened}) ? 'opened' : 'nothing')`);
          })()}`;
          assert.equal(refusal, null, `"${kind}" through ${way} was refused${handed}`);
          if (way === 'a drop on the window') {
            const reading = await driver.js('window.__tessiroDropReading ?? null');
            if (reading?.short?.length) figures.push(`the drop's pieces handed back short: ${JSON.stringify(reading.short)}`);
          }
          await driver.js('(window.__droppedFile = null, true)');
        });
        assert.deepEqual(await driver.js(digest), want, `${kind} through ${way}`);
      }
      log(`      ${kind}: ${(size / 1048576).toFixed(1)} MiB; ${figures.join(', ')}`);
      await emptySong();
      // Idle, some 40 s; each open waits at most 120 s.
    }, { limitMs: 600_000 });
  }

  await step('a recent project replaced by a link out of the folders, a pipe or a file past the bound is refused with its cause', async () => {
    const path = join(folder, 'afternoon.tsr');
    const cases = [
      ['a link to /dev/zero', () => symlinkSync('/dev/zero', path), 'is a link to a place outside the folders Tessiro may open'],
      ['a link to /proc/self/environ', () => symlinkSync('/proc/self/environ', path), 'is a link to a place outside the folders Tessiro may open'],
      ['a link to /etc/passwd', () => symlinkSync('/etc/passwd', path), 'is a link to a place outside the folders Tessiro may open'],
      ['a pipe', () => execFileSync('mkfifo', [path]), 'isn\'t a file Tessiro can open: it may be a pipe or a device'],
      ['a file of 600 MB', () => {
        writeFileSync(path, '');
        truncateSync(path, 600 * 1024 * 1024);
      }, 'is too large to open: Tessiro opens files of up to 512 MB'],
    ];
    for (const [what, make, cause] of cases) {
      rmSync(path, { force: true });
      make();
      await driver.js(`(document.querySelector('[data-testid="error-notice"]')?.querySelector('button[aria-label="Dismiss error"]')?.click(), true)`);
      await waitFor(driver, `!document.querySelector('[data-testid="error-notice"]')`, 'no error notice');
      await openRecentRow('afternoon');
      // The notice shows a text's part before its first colon as its title.
      const parts = JSON.stringify(cause.split(': '));
      await waitFor(driver, `${parts}.every((part) => (document.querySelector('[data-testid="error-notice"]')?.textContent ?? '').includes(part))`,
        `${what}: the notice naming its cause`, 15_000);
      assert.equal(await driver.js(`${store}.project.tracks.every((t) => t.notes.length === 0)`), true, `${what}: the open song stays`);
    }
    rmSync(path, { force: true });
  });
}
