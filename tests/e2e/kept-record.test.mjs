// The program's record of unsaved work (its state folder's unsaved-work: a head whose first line names
// the pieces, one piece a track), damaged on disk in each way a disk or a hand can damage it, and the
// program started on it: what the start keeps of the song, what it sets aside (the record's files as
// they were, under set-aside), and what it says. Each start is the program's first in a profile of
// its own, where an empty song would be met by the tour.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { afterEach, test } from "node:test";
import { startTessiro, waitFor } from "./driver.mjs";

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
let app;
afterEach(async () => {
  if (app) await app.stop();
  app = null;
});

const note = (pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 });
const track = (id, type, name, pitches) => ({ id, type, name, notes: pitches.map(note), muted: false, solo: false, visible: true, instrument: "piano" });
const tracks = [track("melody", "melody", "Melody", [60, 62, 64, 65]), track("harmony-1", "harmony", "Harmony 1", [55, 57, 59, 60])];

/** The record as the page writes it for the song above: the head's text (ids line, then its JSON) and the pieces by id. */
function record() {
  const head = {
    version: 1, savedAt: new Date().toISOString(), project: { tempo: 100, timeSignature: [4, 4], tracks: [] },
    harmonySettings: { preset: "basic-triads" }, scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null,
    projectName: "Untitled Project", currentProjectPath: null, layout: [2],
    pieceTracks: tracks.map(({ id, type, name }) => ({ id, type, name })),
  };
  return { head: `m1 h1\n${JSON.stringify(head)}`, pieces: { m1: JSON.stringify(tracks[0]), h1: JSON.stringify(tracks[1]) } };
}

const LOST = "Tessiro couldn't read the copy it kept of your unsaved work, so that work doesn't come back.";
const without = (what) => `Your last song is back without ${what}, which Tessiro couldn't read in the copy it kept of your unsaved work.`;
const whole = ["Melody 4", "Harmony 1 4"];

// Each damage: the files changed (null removes one), what the start keeps, whether it sets the record aside, and the first sentence it says.
const cases = [
  // With what writes cut short leave beside it: a piece no head names, a temporary file.
  { what: "a whole record", files: { "piece-zz.json": "[1]", ".tessiro-save-0123456789abcdef.tmp": "{\"id\":" }, keeps: whole, setAside: false, says: null,
    leftovers: ["piece-zz.json", ".tessiro-save-0123456789abcdef.tmp"] },
  { what: "the head cut in its line of ids", files: { "head.json": "m1 h" }, keeps: ["Melody 0"], setAside: true, says: LOST },
  { what: "the head cut in its text", files: { "head.json": (r) => r.head.slice(0, 40) }, keeps: ["Melody 0"], setAside: true, says: LOST },
  { what: "the head garbage", files: { "head.json": "\u0000\u00ff garbage \u0013" }, keeps: ["Melody 0"], setAside: true, says: LOST },
  { what: "the head empty", files: { "head.json": "" }, keeps: ["Melody 0"], setAside: true, says: LOST },
  { what: "a piece missing", files: { "piece-h1.json": null }, keeps: ["Melody 4"], setAside: true, says: without("Harmony 1") },
  { what: "a piece cut", files: { "piece-m1.json": (r) => r.pieces.m1.slice(0, 30) }, keeps: ["Harmony 1 4"], setAside: true, says: without("Melody") },
  { what: "a piece garbage", files: { "piece-h1.json": "\u0001\u0002zz" }, keeps: ["Melody 4"], setAside: true, says: without("Harmony 1") },
  { what: "the melody piece JSON but no track", files: { "piece-m1.json": "[1, 2]" }, keeps: ["Harmony 1 4"], setAside: true, says: without("Melody") },
];

/** Every file under `dir` with its bytes (as text). */
function filesIn(dir) {
  const out = {};
  for (const name of fs.readdirSync(dir)) out[name] = fs.readFileSync(path.join(dir, name), "latin1");
  return out;
}

for (const c of cases) {
  test(`a start on the program's record of unsaved work: ${c.what}`, async () => {
    const root = fs.mkdtempSync(path.join(process.env.TSR_E2E_WORK, "kept-record-"));
    const state = path.join(root, "state");
    const folder = path.join(state, "tessiro", "unsaved-work");
    fs.mkdirSync(folder, { recursive: true });
    const r = record();
    const files = { "head.json": r.head, "piece-m1.json": r.pieces.m1, "piece-h1.json": r.pieces.h1 };
    for (const [name, change] of Object.entries(c.files)) {
      if (change === null) delete files[name];
      else files[name] = typeof change === "function" ? change(r) : change;
    }
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), text, "latin1");
    const damaged = filesIn(folder);
    app = await startTessiro([], {
      ...process.env, HOME: path.join(root, "home"), XDG_CONFIG_HOME: path.join(root, "config"), XDG_DATA_HOME: path.join(root, "data"),
      XDG_CACHE_HOME: path.join(root, "cache"), XDG_STATE_HOME: state,
    });
    const { driver } = app;
    // The start has settled (driver.mjs waits for it): the song shown is the one it brought back.
    const shown = await driver.executeScript(`return window.__tessiroStores.project.getState().project.tracks.map((t) => t.name + ' ' + t.notes.length)`);
    assert.deepEqual(shown, c.keeps);
    const aside = path.join(state, "tessiro", "set-aside");
    const setAside = fs.existsSync(aside) ? fs.readdirSync(aside) : [];
    assert.equal(setAside.length, c.setAside ? 1 : 0, `set aside: ${setAside}`);
    if (c.setAside) {
      // The record's files as they were, under a name of their own; the folder for the next record is free.
      assert.deepEqual(filesIn(path.join(aside, setAside[0])), damaged);
      assert.equal(fs.existsSync(folder), false);
    } else {
      // The start clears what no head names; the record stays (until the page's own storage holds the song again).
      for (const name of c.leftovers) assert.equal(fs.existsSync(path.join(folder, name)), false, name);
      const left = fs.existsSync(folder) ? filesIn(folder) : null;
      if (left) assert.deepEqual(left, Object.fromEntries(Object.entries(damaged).filter(([name]) => !c.leftovers.includes(name))));
    }
    // A song that came back comes back with its toast; what was lost is said in the error notice.
    const cameBack = c.keeps.some((t) => !t.endsWith(" 0"));
    if (cameBack) await waitFor(() => driver.executeScript(`return !!${q("auto-restore-toast")}`), "the restore toast");
    if (c.says !== null) await waitFor(() => driver.executeScript(`return !!${q("error-notice")}`), "the notice");
    const notice = await driver.executeScript(`return ${q("error-notice")}?.textContent ?? null`);
    if (c.says === null) assert.equal(notice, null);
    else {
      assert.ok(notice.includes(c.says), notice);
      assert.ok(notice.includes(`That copy is kept, as it was, in ${path.join(aside, setAside[0])}.`), notice);
    }
    // Whoever had work is no newcomer: no tour is offered at a start that found a damaged record.
    assert.equal(await driver.executeScript("return window.__tessiroStores.launch.getState().damaged"), c.setAside);
  });
}
