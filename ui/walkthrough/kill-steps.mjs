// The program killed (SIGKILL) soon after an edit, and started again: does the
// edit come back? `measureKills` (bench/unsaved_kill_bench.sh) makes the
// table: an ordinary small song opened through File ▸ Open, one edit by the X
// server's pointer, the program's main process killed a given time after the
// click, and a new start; per kill it prints whether the edit came back, what
// the disk held of the session snapshot and the autosave record in WebKit's
// storage just before the kill, at once after it and once WebKit's processes
// had gone (and of the program's own record), and how long WebKit's network
// and web processes lived on after the program.
import { spawnSync } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sixteenTrackSong } from './bound-songs.mjs';
import { programRecordOnDisk } from './kept-record.mjs';
import { waitFor } from './harmony-steps.mjs';
import { processesWithHome } from './processes.mjs';
import { xClick } from './quit-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
const notes = `${store}.project.tracks.reduce((n, t) => n + t.notes.length, 0)`;

/**
 * An ordinary small song: a melody of `melody` notes and eight harmony voices of 16 (some 20 kB). Each kill
 * takes a melody of its own length, so that a record one kill left can never pass for the next one's.
 */
export function smallSong(melody = 32) {
  return sixteenTrackSong({ name: 'Small song', beats: 64, melody, counters: [], harmony: 16 });
}

/** The files of WebKit's local storage under the program's web view folder (the database and its journal). */
function storageFiles(home) {
  const found = [];
  const walk = (dir) => {
    let entries = [];
    try {
      entries = readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else found.push(p);
    }
  };
  walk(join(home, '.local', 'share', 'tessiro', 'webview'));
  return found;
}

// Reads the keys of WebKit's local storage database as the disk holds it (a copy of the database and its
// write-ahead log, opened read-only): per key its savedAt and its notes, or nothing.
const READ_STORAGE = `
import json, shutil, sqlite3, sys, tempfile, os
db, keys = sys.argv[1], sys.argv[2:]
out = {}
with tempfile.TemporaryDirectory() as tmp:
    for suffix in ('', '-wal', '-shm'):
        if os.path.exists(db + suffix): shutil.copy(db + suffix, os.path.join(tmp, 'copy' + suffix))
    con = sqlite3.connect(os.path.join(tmp, 'copy'))
    for key in keys:
        row = con.execute('SELECT value FROM ItemTable WHERE key = ?', (key,)).fetchone()
        if row is None: continue
        v = row[0]
        try:
            r = None
            for code in ('utf-16-le', 'utf-8', 'latin-1'):
                try:
                    r = json.loads(v.decode(code) if isinstance(v, bytes) else v)
                    break
                except ValueError:
                    continue
            out[key] = {'savedAt': r.get('savedAt'), 'notes': sum(len(t.get('notes', [])) for t in r['project']['tracks'])}
        except Exception as e:
            out[key] = {'error': str(e)}
print(json.dumps(out))
`;

/** What WebKit's storage database on disk holds of the two records now: { key: { savedAt, notes } }. */
function storageOnDisk(home) {
  const db = storageFiles(home).find((p) => /localstorage\.sqlite3$/i.test(p) || /\.localstorage$/.test(p));
  if (!db) return { none: storageFiles(home).map((p) => p.slice(home.length)) };
  const done = spawnSync('python3', ['-c', READ_STORAGE, db, 'qv-session-v1', 'qv-autosave-v1'], { timeout: 20_000, encoding: 'utf8' });
  if (done.status !== 0) return { error: done.stderr.trim().split('\n').at(-1) };
  return JSON.parse(done.stdout);
}

/** Which of this kill's songs a record on disk holds: "edit", "opened" (the song as opened), "older" or "none". */
const heldBy = (record, { cleared, opened }) => {
  if (!record) return 'none';
  if (record.notes === cleared) return 'edit';
  return record.notes === opened ? 'opened' : 'older';
};

/** Clicks the button that reads `text` with the X server's pointer once it is shown and on top (20 s at most). */
async function xClickText(driver, text) {
  const centre = `(() => {
    const el = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)});
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const top = r.width > 0 ? document.elementFromPoint(x, y) : null;
    return top && (top === el || el.contains(top)) ? [x, y] : null;
  })()`;
  await waitFor(driver, centre, `the button "${text}" ready for a click`, 20_000);
  const [x, y] = await driver.js(centre);
  await driver.clickAt(x, y);
}

const mainView = `!!window.__tessiroStores && !!${q('file-menu-button')}`;

/** A start of the program, and Settings ▸ On launch set to "Restore last session" by the X server's pointer. */
export async function restoreLastSession(driver) {
  await driver.reload();
  await waitFor(driver, mainView, 'the main view', 60_000);
  await xClick(driver, 'file-menu-button');
  await xClick(driver, 'file-settings');
  await xClickText(driver, 'Restore last session');
  await waitFor(driver, 'window.__tessiroStores.settings.getState().restoreSessionOnLaunch === true', 'the setting to be on', 10_000);
  driver.xdotool(['key', 'Escape']);
}
const RESTORED = `!!(${q('auto-restore-toast')} || ${q('session-restore-toast')})`;

/**
 * The kill table: for each delay (ms after the click of the edit), `kills` kills, the delays taken in turn.
 * Each kill starts the program, clears what the last one left (File ▸ Start Fresh), opens a small song of its
 * own through File ▸ Open, clears its harmony by a click, kills the program's main process `delay` ms after
 * the click and reads what WebKit's storage on disk holds, at once and once WebKit's processes have gone (or
 * 10 s on); the next start says whether the edit came back. The settings are the program's own, where a
 * start reads the autosave record alone; with `restoreSession` Settings ▸ On launch is set to "Restore last
 * session" first, and a start reads the session snapshot too.
 */
export async function measureKills(driver, log = console.log, { delays = [500, 1000, 2000, 3000, 5000, 8000], kills = 3, restoreSession = false } = {}) {
  const step = stepRunner(log);
  if (restoreSession) await step('Settings ▸ On launch set to "Restore last session"', () => restoreLastSession(driver), { limitMs: 120_000 });
  const rows = [];
  const order = Array.from({ length: kills }, () => delays).flat();
  // The start after a kill: the song shown once the launch's restore is done. A start that finds an autosave
  // record (the storage's or the program's), or with `restoreSession` a session snapshot, says so by its
  // restore notice; with none, nothing comes back and the song is empty.
  const judge = async (row) => {
    await waitFor(driver, mainView, 'the main view', 60_000);
    if (row.restorable) await waitFor(driver, RESTORED, 'the restore notice', 60_000);
    const shown = await driver.js(notes);
    row.shown = shown;
    row.back = shown === row.cleared;
    rows.push(row);
    log(`      kill ${rows.length}: ${JSON.stringify(row)}`);
  };
  let previous = null;
  let readMs = 300;
  for (const [round, delay] of order.entries()) {
    await step(`kill ${round + 1}: ${delay} ms after the edit`, async () => {
      const song = smallSong(24 + round);
      const file = `small-song-${round + 1}`;
      const path = join(driver.home, 'Documents', `${file}.tsr`);
      writeFileSync(path, song.text);
      const cleared = 24 + round;
      await driver.setDialogAnswers([path]);
      await driver.reload();
      if (previous) await judge(previous);
      else await waitFor(driver, mainView, 'the main view', 60_000);
      await xClick(driver, 'file-menu-button');
      await xClick(driver, 'start-fresh');
      for (const end = Date.now() + 10_000; ;) {
        const state = await driver.js(`${q('save-changes-dialog')} ? 'asked' : (${notes} === 0 ? 'fresh' : 'waiting')`);
        if (state === 'fresh') break;
        if (state === 'asked') await xClick(driver, 'save-changes-discard');
        if (Date.now() > end) throw new Error('Start Fresh did not empty the song');
        await driver.sleep(50);
      }
      await waitFor(driver, `!${q('start-fresh')} && document.getAnimations().length === 0`, 'the menu to close', 10_000);
      await xClick(driver, 'file-menu-button');
      await xClick(driver, 'file-open');
      await waitFor(driver, `${q('ambient-status')}?.textContent === 'Loaded "${file}"'`, 'the song to open', 60_000);
      // The edit follows a pause after the open, as a musician's would.
      await driver.sleep(1000);
      await xClick(driver, 'clear-harmony-button');
      const clicked = Date.now();
      await waitFor(driver, `${notes} === ${cleared}`, 'the harmony cleared', 10_000);
      const applied = Date.now() - clicked;
      const before = processesWithHome(driver.home).map((p) => p.name).filter((n) => n.startsWith('WebKit'));
      // Just before the kill, what the disk holds while the program runs (a read that took `readMs` the last
      // time), then what the page's own storage holds (a round trip of some 20 ms).
      await driver.sleep(Math.max(0, delay - 40 - readMs - (Date.now() - clicked)));
      const runningAt = Date.now() - clicked;
      const running = storageOnDisk(driver.home);
      readMs = Date.now() - clicked - runningAt;
      // The autosave's time after the click, or null.
      const inPage = await driver.js(`JSON.parse(localStorage.getItem('qv-autosave-v1') ?? 'null')?.savedAt ?? null`);
      const signalledAt = Date.now() - clicked;
      await driver.killProgram();
      // Once the main process has gone.
      const killedAt = Date.now() - clicked;
      const atKill = storageOnDisk(driver.home);
      // How long WebKit's network (storage) process and web process live on after the main process has gone
      // (-1: gone by the first look).
      const lived = { WebKitNetworkPr: -1, WebKitWebProces: -1 };
      const gone = Date.now();
      for (const end = gone + 10_000; Date.now() < end; await driver.sleep(20)) {
        const alive = processesWithHome(driver.home).map((p) => p.name);
        for (const name of Object.keys(lived)) if (alive.includes(name)) lived[name] = Date.now() - gone;
        if (!alive.some((n) => n.startsWith('WebKitNetworkPr') || n.startsWith('WebKitWebProces'))) break;
      }
      const storage = storageOnDisk(driver.home);
      const program = programRecordOnDisk(driver.home);
      const kinds = { cleared, opened: song.notes };
      // Per record: what the disk held at the kill and after, and when the page wrote what it held (ms after the click).
      const held = (key) => ({ running: heldBy(running[key], kinds), atKill: heldBy(atKill[key], kinds), after: heldBy(storage[key], kinds),
        written: storage[key]?.savedAt ? Date.parse(storage[key].savedAt) - clicked : null });
      previous = {
        delay, runningAt, signalledAt, killedAt, applied, cleared, inPage: inPage === null ? null : Date.parse(inPage) - clicked,
        autosave: held('qv-autosave-v1'), snapshot: held('qv-session-v1'), program, lived, before,
        restorable: !!(program || storage['qv-autosave-v1'] || (restoreSession && storage['qv-session-v1'])),
      };
    }, { limitMs: 180_000 });
  }
  await step('the last start', async () => {
    await driver.reload();
    await judge(previous);
  }, { limitMs: 120_000 });
  log('    delay (ms) | kills | edit back | autosave: in the page, on disk at the kill, after WebKit went'
    + ' | snapshot: on disk while running, at the kill | network process lived on (ms, -1: gone at once)');
  for (const delay of delays) {
    const of = rows.filter((r) => r.delay === delay);
    const count = (pick) => of.filter(pick).length;
    log(`    ${String(delay).padStart(10)} | ${of.length} | ${count((r) => r.back)} | ${count((r) => r.inPage !== null)}, `
      + `${count((r) => r.autosave.atKill === 'edit')}, ${count((r) => r.autosave.after === 'edit')} | `
      + `${count((r) => r.snapshot.running === 'edit')}, ${count((r) => r.snapshot.atKill === 'edit')} | ${of.map((r) => r.lived.WebKitNetworkPr).join(', ')}`);
  }
  return rows;
}
