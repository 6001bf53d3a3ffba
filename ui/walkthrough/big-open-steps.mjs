// Project files far larger than their songs, made on the spot and removed
// after each open: a short song padded with white space, a song beside a field
// of small values ([{},{},…]), a song carrying a member it does not use (zeros,
// texts, distinct keys), and the largest song the program writes within the
// song bounds. `runBigOpenSteps` (the walk-through) opens a padded song at
// the open bound and a field of small values through File ▸ Open, typed into
// the program's own dialog, through the command line and dropped on the
// window: each opens or is refused with a notice naming its cause, and the
// page is never loaded again; and the carried members at half and 99 % of
// their bound through File ▸ Open, each opened within 2 GB, and of hundreds
// of MB, refused.
// `measureBigOpens` (bench/project_open_bench.sh) opens each shape at its
// sizes from the open dialog and reports, per file, how it ended, the size of
// the song the page holds, the web process's and the program's peak resident
// memory (read every 0.2 s) and the longest the page's 20 ms timer waited.
import assert from 'node:assert/strict';
import { closeSync, openSync, rmSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { boundSong, thirtyMinuteSong } from './bound-songs.mjs';
import { waitFor } from './harmony-steps.mjs';
import { openThroughDialog } from './save-open-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = `window.__tessiroStores.project.getState()`;

/** The largest project file the program opens, in bytes. */
export const OPEN_BOUND = 512 * 1024 * 1024;
const MB = 1024 * 1024;

const note = (pitch, start) => ({ pitch, start, duration: 1, velocity: 0.8 });
const melodyTrack = (notes) => ({ id: 'melody', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' });
/** A project file's text around the project and harmony settings given; `name` the song's. */
const fileText = (name, project, harmonySettings = {}) => JSON.stringify({
  version: '1.0.0', fileType: 'tessiro-project', name, createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
  project, harmonySettings, generationConfig: {}, appState: {},
});
const SIXTEEN = [60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 67, 64, 62, 60].map((p, i) => note(p, i));
const shortProject = (extra = {}) => ({ tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks: [melodyTrack(SIXTEEN)], ...extra });

/** Writes `head`, `bytes` - head - tail bytes of the repeated `unit`, then `tail`, a large buffer at a time. */
function writeFilled(path, head, unit, tail, bytes) {
  const fd = openSync(path, 'w');
  try {
    writeSync(fd, head);
    const chunk = Buffer.from(unit.repeat(Math.ceil((16 * MB) / unit.length)));
    let left = Math.max(0, bytes - Buffer.byteLength(head) - Buffer.byteLength(tail));
    left -= left % unit.length;
    for (; left > 0; left -= Math.min(left, chunk.length)) writeSync(fd, chunk, 0, Math.min(left, chunk.length));
    writeSync(fd, tail);
  } finally {
    closeSync(fd);
  }
}

/** The filled shapes' texts: a head, a unit repeated to the file's size, and a tail. */
const FILLED = {
  // A 16-note song, and white space to the end of the file.
  'padded song': () => {
    const text = fileText('Padded', shortProject());
    return { head: text.slice(0, -1), unit: ' ', tail: '}', name: 'Padded' };
  },
  // The 16-note song, its project holding a field of empty records to the end of the file.
  'field of small values': () => {
    const [head, tail] = fileText('Small values', shortProject({ marks: ['@'] })).split('"@"');
    return { head, unit: '{},', tail: `{}${tail}`, name: 'Small values' };
  },
};

/** The bound of the members a song does not use, together (kMaxSongUnknownBytes, PROJECT_JSON_BOUNDS). */
export const UNKNOWN_BOUND = 4 * MB;
/** The room a project file's values and text may take (kMaxSongRoomBytes). */
export const ROOM_BOUND = 3 * 1024 * MB;

/**
 * Writes `head`, then the units `unit(i)` for i = 0, 1, … until they take
 * `bytes` or more (by less than a unit), then `tail`: a member one byte past
 * a bound is past it whatever its units.
 */
function writeUnits(path, head, unit, tail, bytes) {
  const fd = openSync(path, 'w');
  try {
    writeSync(fd, head);
    let left = bytes;
    const parts = [];
    let held = 0;
    for (let i = 0; left > 0; i++) {
      const u = unit(i);
      parts.push(u);
      held += u.length;
      left -= Buffer.byteLength(u);
      if (held >= MB) {
        writeSync(fd, parts.join(''));
        parts.length = 0;
        held = 0;
      }
    }
    writeSync(fd, parts.join(''));
    writeSync(fd, tail);
  } finally {
    closeSync(fd);
  }
}

/**
 * The shapes of a 16-note song carrying a member it does not use: a list of
 * zeros, of texts of 1,000 characters (one of them a "€"), or a record of
 * distinct keys. Each writes the member `"own":…` (its key and brackets
 * counted) of `bytes` as written, or up to a unit more.
 */
const CARRIED = {
  'unknown field of zeros': { open: '[', unit: (i) => (i === 0 ? '0' : ',0'), close: ']', name: 'Zeros' },
  'unknown field of texts': { open: '[', unit: (i) => `${i === 0 ? '' : ','}"${'€'}${'t'.repeat(999)}"`, close: ']', name: 'Texts' },
  'unknown field of keys': { open: '{', unit: (i) => `${i === 0 ? '' : ','}"k${i}":0`, close: '}', name: 'Keys' },
};
const carriedShape = ({ open, unit, close, name }) => (path, bytes) => {
  const [head, tail] = fileText(name, shortProject({ own: '@' })).split('"@"');
  writeUnits(path, head + open, unit, close + tail, bytes - Buffer.byteLength(`"own":${open}${close}`));
  return { name };
};

/** The shapes, each writing a file of about `bytes` at `path` (the largest song has its own size); `name` the song's. */
export const BIG_SHAPES = {
  ...Object.fromEntries(Object.entries(FILLED).map(([shape, parts]) => [shape, (path, bytes) => {
    const { head, unit, tail, name } = parts();
    writeFilled(path, head, unit, tail, bytes);
    return { name };
  }])),
  ...Object.fromEntries(Object.entries(CARRIED).map(([shape, parts]) => [shape, carriedShape(parts)])),
  // A 30-minute song of 16 tracks and four harmony versions (219,477 notes, 648,000 in the versions), as the
  // program writes it and indented.
  ...Object.fromEntries([['thirty-minute song', 0], ['thirty-minute song indented', 2]].map(([shape, indent]) => [shape, (path) => {
    const song = thirtyMinuteSong(indent);
    writeFileSync(path, song.text);
    return { name: 'Thirty minutes', notes: song.notes, versionNotes: song.versionNotes };
  }])),
  // A melody of 100,000 notes and three harmony voices filling the song to 300,000 notes, with the four
  // harmony versions the program keeps, written as the program writes it (the version heard without its tracks).
  'largest song': (path) => {
    const { project, harmonySettings } = boundSong('three voices');
    const versions = project.harmonyVersions;
    const list = versions.list.map((v) => (v.num === versions.current ? { ...v, tracks: [] } : v));
    const fd = openSync(path, 'w');
    try {
      writeSync(fd, fileText('Largest', { ...project, harmonyVersions: { ...versions, list } }, harmonySettings));
    } finally {
      closeSync(fd);
    }
    return { name: 'Largest' };
  },
};

/**
 * What the page shows of an open: "opened: <status>", "refused: <notice>", or "" while it has not ended.
 * With `discard` the question about unsaved work (a song of the last start brought back) is answered Don't Save.
 */
const outcomeOf = (discard) => `(() => {
  const status = ${q('ambient-status')}?.textContent ?? '';
  const notice = ${q('error-notice')}?.textContent ?? '';
  ${discard ? `${q('save-changes-discard')}?.click();` : ''}
  if (/^(Loaded|Opened)/.test(status)) return 'opened: ' + status;
  return notice ? 'refused: ' + notice : '';
})()`;
/** The page as the program loaded it at start: not loaded again after its web process ended. */
const notReloaded = `!location.search.includes('reloaded')`;

/** The resident memory (KiB) at most of each process kind while `work` runs, read every 0.2 s. */
async function peakMemory(driver, work, { ceilingKib = Infinity, onCeiling = () => {} } = {}) {
  let peak = driver.memory();
  const before = peak;
  // The most the processes took together at one reading.
  let atOnce = Object.values(peak).reduce((a, b) => a + b, 0);
  let stopped = false;
  const sampler = setInterval(() => {
    const now = driver.memory();
    atOnce = Math.max(atOnce, Object.values(now).reduce((a, b) => a + b, 0));
    peak = Object.fromEntries(Object.entries(now).map(([k, v]) => [k, Math.max(v, peak[k] ?? 0)]));
    if (!stopped && now['web process'] > ceilingKib) {
      stopped = true;
      onCeiling();
    }
  }, 200);
  try {
    const value = await work();
    return { value, before, peak, stopped, atOnce };
  } finally {
    clearInterval(sampler);
  }
}

/** Polls the page for the open's outcome; a page too busy to answer a script is asked again, within `ms`. */
async function outcomeWithin(driver, ms, { gone = () => false, discard = false } = {}) {
  for (const end = Date.now() + ms; Date.now() < end; await driver.sleep(100)) {
    if (gone()) return 'stopped';
    const seen = await driver.js(outcomeOf(discard)).catch(() => '');
    if (seen) return seen;
  }
  return 'no outcome';
}

const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

/**
 * Watches an opened song for `ms`: the page answers a script within 5 s each half second and is not loaded
 * again. "answering" when it held, else what went wrong and when.
 */
export async function watchAfterOpen(driver, ms, gone = () => false) {
  const t0 = Date.now();
  for (; Date.now() - t0 < ms; await driver.sleep(500)) {
    if (gone()) return 'stopped';
    const fresh = await Promise.race([driver.js(notReloaded).catch(() => null), driver.sleep(5_000).then(() => undefined)]);
    const at = `${((Date.now() - t0) / 1000).toFixed(1)} s`;
    if (fresh === false || fresh === null) return `the page was loaded again by ${at}`;
    if (fresh === undefined) return `the page did not answer within 5 s by ${at}`;
  }
  return 'answering';
}

/**
 * Opens each shape at 64 MB and at the bound (the largest song at its own
 * size) from the open dialog, the program started afresh for each with the
 * file as its dialog's answer, and logs the figures. A web process that grows
 * past `ceilingMib` is ended there, and the figure says so.
 */
export async function measureBigOpens(driver, log = console.log, { ceilingMib = 6144, sizes = [64 * MB, OPEN_BOUND], shapes = '' } = {}) {
  const rows = [];
  const all = [
    // The members a song does not use, at a quarter, a half and 99 % of their bound and one byte past it,
    // and at the sizes that took the program to gigabytes, or held the page for minutes, when they were let in.
    ...Object.keys(CARRIED).flatMap((shape) => [0.25, 0.5, 0.99].map((part) => [shape, Math.round(UNKNOWN_BOUND * part)]).concat([[shape, UNKNOWN_BOUND + 1]])),
    ['unknown field of zeros', 201_000_000], ['unknown field of zeros', 399_000_000], ['unknown field of texts', 501_000_000],
    ['unknown field of keys', 111_000_000], ['unknown field of keys', 444_000_000],
    ...sizes.map((bytes) => ['padded song', bytes]),
    ...sizes.map((bytes) => ['field of small values', bytes]),
    ['largest song', null],
    ['thirty-minute song', null],
    ['thirty-minute song indented', null],
  ];
  const cases = all.filter(([shape, bytes]) => `${shape} ${bytes ?? ''}`.includes(shapes));
  for (const [shape, bytes] of cases) {
    const path = join(driver.home, 'Documents', `${shape.replaceAll(' ', '-')}.tsr`);
    BIG_SHAPES[shape](path, bytes);
    const size = statSync(path).size;
    try {
      await driver.setDialogAnswers([path]);
      // (A program whose page was ended has no page to ask.)
      await driver.js(`(['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`).catch(() => {});
      await driver.reload();
      // The program starts empty: what the last one opened is not brought back.
      await driver.js(`(['qv-autosave-v1', 'qv-autosave-timestamp', 'qv-session-v1'].forEach((k) => localStorage.removeItem(k)), true)`);
      await waitFor(driver, `document.readyState === 'complete' && !!${q('file-menu-button')} && !!window.__tessiroStores`, 'the page with its File menu', 60_000);
      await driver.js(`(window.__openGap = { max: 0, last: performance.now() }, window.__openGapTimer = setInterval(() => {
        const now = performance.now(); window.__openGap.max = Math.max(window.__openGap.max, now - window.__openGap.last); window.__openGap.last = now; }, 20), true)`);
      const t0 = Date.now();
      let stopping = false;
      let ms = 0;
      let after = null;
      const { value: ended, before, peak, stopped, atOnce } = await peakMemory(driver, async () => {
        await driver.click('file-menu-button');
        await driver.click('file-open');
        const outcome = await outcomeWithin(driver, 300_000, { gone: () => stopping, discard: true });
        ms = Date.now() - t0;
        // An open song stays open: the page answering and not loaded again for 20 s after its status, through the
        // session snapshot's and the autosave's first writes (memory read all the while).
        if (outcome.startsWith('opened')) after = await watchAfterOpen(driver, 20_000, () => stopping);
        return outcome;
      }, { ceilingKib: ceilingMib * 1024, onCeiling: () => { stopping = true; void driver.killWebProcess().catch(() => {}); } });
      const gap = stopped ? null : await driver.js(`window.__openGap ? Math.round(window.__openGap.max) : null`).catch(() => null);
      // The song the page holds once it opened, as its text.
      const song = stopped || !ended.startsWith('opened') ? null : await driver.js(`(() => {
        const p = ${store}.project;
        const notes = (tracks) => tracks.reduce((sum, t) => sum + (t.notes?.length ?? 0), 0);
        return { text: JSON.stringify(p).length, notes: notes(p.tracks), versions: (p.harmonyVersions?.list ?? []).reduce((sum, v) => sum + notes(v.tracks ?? []), 0) };
      })()`).catch(() => null);
      const reloaded = stopped ? false : !(await driver.js(notReloaded).catch(() => true));
      const how = stopped ? `the web process passed ${ceilingMib} MiB and was ended there`
        : reloaded ? 'the page was loaded again (its web process ended)' : ended;
      const together = Object.values(peak).reduce((a, b) => a + b, 0);
      const row = `${shape}, ${(size / MB).toFixed(1)} MiB${song === null ? '' : ` (the song held ${(song.text / 1024).toFixed(0)} KiB, ${song.notes} notes, ${song.versions} in its versions)`}: `
        + `${how.replace(/\s+/g, ' ').slice(0, 200)}; ${ms} ms${after ? `; 20 s after: ${after}` : ''}; `
        + `web process ${mib(before['web process'])} before, ${mib(peak['web process'])} at most; program ${mib(before.program)} before, ${mib(peak.program)} at most; `
        + `network process ${mib(peak['network process'])} at most; together ${mib(atOnce)} at most at once (the peaks summed ${mib(together)}); `
        + `the page's longest block ${gap === null ? 'not known (the page went)' : `${gap} ms`}`;
      rows.push(row);
      log(`  figure  ${row}`);
      // A program whose page was ended has no page to drive: the next file starts another.
      if (stopped || reloaded) await driver.killProgram();
    } finally {
      rmSync(path, { force: true });
    }
  }
  return rows;
}

/**
 * The walk-through: a 16-note song padded to the open bound opens, and a
 * song beside a field of small values of 128 MB is refused with the notice
 * naming its cause, each through File ▸ Open, through the command line and
 * dropped on the window, the page never loaded again. Each file is made for
 * its step and removed.
 */
export async function runBigOpenSteps(driver, log = console.log) {
  const step = stepRunner(log);
  const folder = join(driver.home, 'Documents');
  const cases = [
    { shape: 'padded song', bytes: OPEN_BOUND, opens: true },
    { shape: 'field of small values', bytes: 128 * MB, opens: false,
      cause: 'holds more than a song can' },
  ];
  for (const { shape, bytes, opens, cause } of cases) {
    for (const way of ['File ▸ Open', 'the command line', 'a drop on the window']) {
      await step(`a ${shape} of ${bytes / MB} MiB through ${way} ${opens ? 'opens' : 'is refused, naming its cause'}, the page not loaded again`, async () => {
        const path = join(folder, `${shape.replaceAll(' ', '-')}.tsr`);
        const { name } = BIG_SHAPES[shape](path, bytes);
        try {
          const started = Date.now();
          if (way === 'File ▸ Open') {
            await driver.restartWithRealDialogs();
            await waitFor(driver, `!!window.__tessiroStores && !!${q('empty-layout')}`, 'the main view', 60_000);
            await driver.js(`(window.__bigOpenMark = 1, true)`);
            await openThroughDialog(driver, path);
          } else if (way === 'the command line') {
            await driver.restartWith([path], false);
          } else {
            await driver.restartWithRealDialogs();
            await waitFor(driver, `!!window.__tessiroStores && !!${q('empty-layout')}`, 'the main view', 60_000);
            await driver.js(`(window.__bigOpenMark = 1, true)`);
            // The web view hands a dropped file over as a handle to its bytes: the file is made in the page
            // from its parts, a megabyte of its filling over and over, as big as the one on disk.
            const { head, unit, tail } = FILLED[shape]();
            await driver.js(`(() => {
              const fill = ${JSON.stringify(unit)}.repeat(Math.ceil(${MB} / ${unit.length}));
              const parts = [${JSON.stringify(head)}];
              let left = ${statSync(path).size - Buffer.byteLength(head) - Buffer.byteLength(tail)};
              for (; left > 0; left -= fill.length) parts.push(left >= fill.length ? fill : fill.slice(0, left));
              parts.push(${JSON.stringify(tail)});
              const transfer = new DataTransfer();
              transfer.items.add(new File(parts, ${JSON.stringify(`${shape.replaceAll(' ', '-')}.tsr`)}));
              document.querySelector('[data-testid="midi-drop-zone"]').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
              return true;
            })()`);
          }
          const ended = await outcomeWithin(driver, 120_000);
          const ms = Date.now() - started;
          assert.ok(await driver.js(notReloaded), `the page was loaded again: ${ended}`);
          if (way !== 'the command line') assert.equal(await driver.js('window.__bigOpenMark'), 1, 'the page is the one the open began in');
          if (opens) {
            // The status names the song by its file, a dropped one (which has no path) by its own name.
            assert.equal(ended, `opened: Loaded "${way === 'a drop on the window' ? name : shape.replaceAll(' ', '-')}"`);
            assert.equal(await driver.js(`${store}.project.tracks[0].notes.length`), 16);
          } else {
            assert.match(ended, /^refused: /, `the file is refused: ${ended}`);
            assert.ok(ended.includes(cause), `the notice names the cause: ${ended}`);
            assert.notEqual(await driver.js(`${store}.projectName`), name, 'the refused song is not the open one');
          }
          const memory = driver.memory();
          log(`      ${ended.slice(0, 120)} (${ms} ms; web process ${mib(memory['web process'])}, program ${mib(memory.program)} after)`);
        } finally {
          rmSync(path, { force: true });
        }
      }, { limitMs: 300_000 });
    }
  }

  // A 16-note song carrying a member it does not use, at half and 99 % of the bound of such members, opens
  // within the memory its song takes; at the sizes that took the program to gigabytes it is refused at once.
  const carried = [
    ...Object.keys(CARRIED).flatMap((shape) => [0.5, 0.99].map((part) => ({ shape, bytes: Math.round(UNKNOWN_BOUND * part), opens: true }))),
    { shape: 'unknown field of zeros', bytes: 201_000_000, opens: false },
    { shape: 'unknown field of zeros', bytes: 399_000_000, opens: false },
  ];
  await step(`a 16-note song with a member it does not use, of half and 99 % of ${UNKNOWN_BOUND / MB} MiB, opens through File ▸ Open with the program under 2 GB and the page answering; of 201 and 399 MB it is refused`, async () => {
    for (const { shape, bytes, opens } of carried) {
      // Each file of its own name, so that the status or notice naming it is this open's outcome.
      const base = `${shape.replaceAll(' ', '-')}-${bytes}`;
      const path = join(folder, `${base}.tsr`);
      BIG_SHAPES[shape](path, bytes);
      try {
        // Each in a program of its own: its memory is this open's.
        await driver.restartWithRealDialogs();
        await waitFor(driver, `!!window.__tessiroStores && !!${q('empty-layout')}`, 'the main view', 60_000);
        await driver.js(`(window.__bigOpenMark = 1, true)`);
        const started = Date.now();
        const { value: ended, before, peak } = await peakMemory(driver, async () => {
          await openThroughDialog(driver, path);
          for (const end = Date.now() + 120_000; Date.now() < end; await driver.sleep(100)) {
            const seen = await driver.js(`(() => {
              const status = ${q('ambient-status')}?.textContent ?? '';
              const notice = ${q('error-notice')}?.textContent ?? '';
              if (status === ${JSON.stringify(`Loaded "${base}"`)}) return 'opened: ' + status;
              return notice.includes(${JSON.stringify(`${base}.tsr`)}) ? 'refused: ' + notice : '';
            })()`).catch(() => '');
            if (seen) return seen;
          }
          return 'no outcome';
        });
        const ms = Date.now() - started;
        const together = Object.values(peak).reduce((a, b) => a + b, 0);
        log(`      ${shape}, ${(statSync(path).size / MB).toFixed(1)} MiB: ${ended.slice(0, 140)} (${ms} ms; at most web process ${mib(peak['web process'])}, program ${mib(peak.program)}, together ${mib(together)}; before ${mib(Object.values(before).reduce((a, b) => a + b, 0))})`);
        assert.ok(await driver.js(notReloaded), `the page was loaded again: ${ended}`);
        assert.equal(await driver.js('window.__bigOpenMark'), 1, 'the page is the one the open began in');
        if (opens) {
          assert.match(ended, /^opened: /, `the file opens: ${ended}`);
          assert.equal(await driver.js(`${store}.project.tracks[0].notes.length`), 16);
          assert.equal(await driver.js(`'own' in ${store}.project`), true, 'the member the song does not use is kept with it');
          assert.ok(together < 2048 * 1024, `the program's processes took ${mib(together)} together`);
        } else {
          assert.match(ended, /^refused: /, `the file is refused: ${ended}`);
          assert.ok(ended.includes('holds more than a song can'), `the notice names the cause: ${ended}`);
        }
        if (ended === 'no outcome') assert.fail(`no outcome of ${base}`);
        // The page answers at once.
        const asked = Date.now();
        await driver.js('true');
        assert.ok(Date.now() - asked < 5_000, `the page took ${Date.now() - asked} ms to answer`);
      } finally {
        rmSync(path, { force: true });
      }
    }
  }, { limitMs: 300_000 });
}
