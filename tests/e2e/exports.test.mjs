// Exports into a folder that already holds a file of the export's name (another song's export under
// the name the dialog offers): that file keeps its bytes, the new export is written beside it under
// the next number, and the status line names what was written. Every export kind the dialog lists,
// into Downloads and into a folder picked with Browse.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, test } from "node:test";
import { CASE_LIMIT_MS, programForCases, startTessiro, waitFor, writeRecordingProgram } from "./driver.mjs";

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const root = fs.mkdtempSync(path.join(process.env.TSR_E2E_WORK, "exports-"));
const home = path.join(root, "home");
const downloads = path.join(home, "Downloads");
const picked = path.join(home, "Picked");
const openerLog = path.join(root, "opened.txt");
const opener = path.join(root, "record-opener");
const answers = path.join(root, "dialog-answers.json");

before(() => {
  for (const d of [downloads, picked, path.join(root, "config")]) fs.mkdirSync(d, { recursive: true });
  writeRecordingProgram(opener, openerLog);
});
// The folder dialog of Browse answers with the picked folder, as often as the cases press it (a program
// started again after a failed case reads the answers from their start).
const app = programForCases(async () => {
  fs.writeFileSync(answers, JSON.stringify(cases.filter((c) => c.buttons.includes("export-browse-button")).map(() => picked)));
  const started = await startTessiro(["--test-opener", opener, `--test-dialog-answers=${answers}`], {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_STATE_HOME: path.join(root, "state"),
  });
  const { driver } = started;
  await waitFor(() => driver.executeScript("return !!window.__tessiroStores"), "the page's stores", 30000);
  // A song of a melody and one harmony part: two voices, two part files.
  await driver.executeScript(`const s = window.__tessiroStores.project.getState();
    const line = (pitches) => pitches.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
    s.setProject({ ...s.project, tracks: [
      { ...s.project.tracks[0], notes: line([72, 74, 76, 77]) },
      { ...s.project.tracks[0], id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: line([64, 65, 67, 69]) }] });`);
  return started;
});

async function click(id) {
  const { driver } = app;
  await waitFor(() => driver.executeScript(`return !!${q(id)} && !${q(id)}.disabled`), `the button ${id}`);
  await driver.executeScript(`${q(id)}.click()`);
}

const MIDI = "MThd";
const XML = "<?xml";
const PDF = "%PDF";
const OLD = (name) => `another song's ${name}`;

// The dialog's buttons pressed, the files of the export name already there (a link with the file it
// names in the folder), the files the export writes, their first bytes, and the status line.
const cases = [
  { what: "MIDI, separate tracks", buttons: ["export-kind-midi", "export-option-separate-tracks"], taken: ["Tessiro.mid"],
    written: ["Tessiro 2.mid"], starts: MIDI, status: "Exported separate tracks: Tessiro 2 · 1 file · in Downloads" },
  { what: "MIDI, one track, over numbered names too", buttons: ["export-kind-midi", "export-option-combined"], taken: ["Tessiro.mid", "Tessiro 2.mid"],
    written: ["Tessiro 3.mid"], starts: MIDI, status: "Exported one track: Tessiro 3 · 1 file · in Downloads" },
  { what: "MIDI, separate files", buttons: ["export-kind-midi", "export-option-separate-files"], taken: ["Tessiro-Melody.mid", "Tessiro-Harmony-1.mid"],
    written: ["Tessiro 2-Melody.mid", "Tessiro 2-Harmony-1.mid"], starts: MIDI, status: "Exported separate files: Tessiro 2 · 2 files · in Downloads" },
  { what: "MIDI over a link to another song's file", buttons: ["export-kind-midi", "export-option-separate-tracks"], taken: ["Song A.mid", ["Tessiro.mid", "Song A.mid"]],
    written: ["Tessiro 2.mid"], starts: MIDI, status: "Exported separate tracks: Tessiro 2 · 1 file · in Downloads" },
  { what: "MusicXML, piano score", buttons: ["export-kind-score", "export-score-musicxml", "export-score-layout-piano"], taken: ["Tessiro.musicxml"],
    written: ["Tessiro 2.musicxml"], starts: XML, status: "Exported sheet music (MusicXML): Tessiro 2 · 2 voices · in Downloads" },
  { what: "MusicXML, separate parts", buttons: ["export-kind-score", "export-score-musicxml", "export-score-layout-parts"], taken: ["Tessiro.musicxml"],
    written: ["Tessiro 2.musicxml"], starts: XML, status: "Exported sheet music (MusicXML): Tessiro 2 · 2 voices · in Downloads" },
  { what: "PDF", buttons: ["export-kind-score", "export-score-pdf"], taken: ["Tessiro.pdf"],
    written: ["Tessiro 2.pdf"], starts: PDF, status: "Exported sheet music (PDF): Tessiro 2 · 2 voices · in Downloads" },
  // (into a picked folder: the opener of this run opens only files of the folders the user chose)
  { what: "PDF and Print", buttons: ["export-browse-button", "export-kind-score", "export-score-pdf"], folder: picked, confirm: "export-print",
    taken: ["Tessiro.pdf"], written: ["Tessiro 2.pdf"], starts: PDF, status: "Sent to print", opened: true },
  { what: "MIDI into a folder picked with Browse", buttons: ["export-browse-button", "export-kind-midi", "export-option-separate-tracks"], folder: picked,
    taken: ["Tessiro.mid"], written: ["Tessiro 2.mid"], starts: MIDI, status: "Exported separate tracks: Tessiro 2 · 1 file · in Picked" },
];

for (const c of cases) {
  test(`an export over a file of its name: ${c.what}`, { timeout: CASE_LIMIT_MS }, async () => {
    const folder = c.folder ?? downloads;
    for (const d of [downloads, picked]) for (const f of fs.readdirSync(d)) fs.rmSync(path.join(d, f), { recursive: true });
    fs.rmSync(openerLog, { force: true });
    const links = new Map();
    for (const entry of c.taken) {
      const [name, target] = Array.isArray(entry) ? entry : [entry, null];
      if (target) {
        fs.symlinkSync(target, path.join(folder, name));
        links.set(name, target);
      } else {
        fs.writeFileSync(path.join(folder, name), OLD(name));
      }
    }
    const { driver } = app;
    await driver.executeScript(`${q("error-notice")}?.querySelector('.notice-banner__close')?.click()`);
    await waitFor(() => driver.executeScript(`return !${q("error-notice")}`), "no error notice");
    // A status line of the same words from the case before has gone first (it shows for some seconds).
    const status = `${q("ambient-status")}?.textContent`;
    await waitFor(() => driver.executeScript(`return ${status} !== ${JSON.stringify(c.status)}`), "the last status line gone", 30000);
    await click("export-midi");
    for (const id of c.buttons) await click(id);
    if (c.folder) {
      await waitFor(() => driver.executeScript(`return ${q("export-location-display")}.textContent === ${JSON.stringify(c.folder)}`), "the picked folder shown");
    }
    await click(c.confirm ?? "export-confirm");
    await waitFor(() => driver.executeScript(`return !${q("export-dialog")}`), "the export to end", 60000);
    const shown = await waitFor(
      () => driver.executeScript(`return ${q("error-notice")}?.textContent || (${status} === ${JSON.stringify(c.status)} && ${status})`),
      `the status "${c.status}"`, 60000);
    assert.equal(shown, c.status);
    // The file there before keeps its bytes (through a link, the link and the file it names); the new one lies beside it.
    const names = c.taken.map((e) => (Array.isArray(e) ? e[0] : e));
    assert.deepEqual(fs.readdirSync(folder).sort(), [...names, ...c.written].sort());
    for (const name of names) {
      const entry = path.join(folder, name);
      if (links.has(name)) assert.equal(fs.readlinkSync(entry), links.get(name));
      else assert.equal(fs.readFileSync(entry, "utf8"), OLD(name), name);
    }
    for (const name of c.written) {
      assert.equal(fs.readFileSync(path.join(folder, name)).subarray(0, c.starts.length).toString("latin1"), c.starts, name);
    }
    if (c.opened) {
      await waitFor(() => fs.existsSync(openerLog), "the opener");
      assert.equal(fs.readFileSync(openerLog, "utf8"), `${fs.realpathSync(path.join(folder, c.written[0]))}\n`);
    }
  });
}

// Separate files with "Harmony only" ticked, then without it: each set takes one number for all its
// names (the first free for every one of them), the status line names that stem, and the first set's
// file keeps its bytes.
test("two exports of separate files in a row, harmony only and then the whole song", async () => {
  for (const d of [downloads, picked]) for (const f of fs.readdirSync(d)) fs.rmSync(path.join(d, f), { recursive: true });
  const { driver } = app;
  const status = `${q("ambient-status")}?.textContent`;
  // A folder an earlier export picked stays until the dialog is cancelled: Cancel puts Downloads back.
  await click("export-midi");
  await click("export-cancel");
  await waitFor(() => driver.executeScript(`return !${q("export-dialog")}`), "the dialog to close");
  const sets = [
    { harmonyOnly: true, written: ["Tessiro-Harmony-1.mid"], status: "Exported harmony only, separate files: Tessiro · 1 file · in Downloads" },
    { harmonyOnly: false, written: ["Tessiro 2-Melody.mid", "Tessiro 2-Harmony-1.mid"], status: "Exported separate files: Tessiro 2 · 2 files · in Downloads" },
  ];
  const earlier = new Map();
  for (const set of sets) {
    await waitFor(() => driver.executeScript(`return ${status} !== ${JSON.stringify(set.status)}`), "the last status line gone", 30000);
    await click("export-midi");
    assert.equal(await driver.executeScript(`return ${q("export-location-display")}.textContent`), "Downloads folder");
    await click("export-kind-midi");
    await click("export-option-separate-files");
    if ((await driver.executeScript(`return ${q("export-harmony-only")}.checked`)) !== set.harmonyOnly) await click("export-harmony-only");
    await click("export-confirm");
    await waitFor(() => driver.executeScript(`return !${q("export-dialog")}`), "the export to end", 60000);
    const shown = await waitFor(
      () => driver.executeScript(`return ${q("error-notice")}?.textContent || (${status} === ${JSON.stringify(set.status)} && ${status})`),
      `the status "${set.status}"`, 60000);
    assert.equal(shown, set.status);
    assert.deepEqual(fs.readdirSync(downloads).sort(), [...earlier.keys(), ...set.written].sort());
    for (const [name, bytes] of earlier) assert.ok(fs.readFileSync(path.join(downloads, name)).equals(bytes), name);
    for (const name of set.written) earlier.set(name, fs.readFileSync(path.join(downloads, name)));
  }
});
