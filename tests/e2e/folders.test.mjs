// Exports from a fresh program, each in a home of its own: with no user
// folders configured they go to ~/Downloads (made when missing), and the
// Documents folder is ~/Documents; folders that user-dirs.dirs names win.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { CASE_LIMIT_MS, invoke, startTessiro, waitFor } from "./driver.mjs";

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;

async function click(driver, id) {
  await waitFor(() => driver.executeScript(`return !!${q(id)} && !${q(id)}.disabled`), `the button ${id}`);
  await driver.executeScript(`${q(id)}.click()`);
}

// Exports the melody as a MIDI file and as MusicXML through the export
// dialog, answering what the dialog said its location was.
async function exportBoth(driver) {
  await waitFor(() => driver.executeScript("return !!window.__tessiroStores"), "the page's stores", 30000);
  await driver.executeScript(`window.__tessiroStores.project.getState().setNotes('melody',
    [60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })))`);
  let location;
  for (const kind of ["midi", "score"]) {
    await click(driver, "export-midi");
    await click(driver, `export-kind-${kind}`);
    if (kind === "score") await click(driver, "export-score-musicxml");
    location = await driver.executeScript(`return ${q("export-location-display")}.textContent`);
    await click(driver, "export-confirm");
    await waitFor(() => driver.executeScript(`return !${q("export-dialog")}`), `the ${kind} export to end`, 30000);
  }
  return location;
}

const cases = [
  // user-dirs.dirs, or none → where the exports go, the Documents folder, folders that must not be made
  [null, "Downloads", "Documents", []],
  ['XDG_DOWNLOAD_DIR="$HOME/Ausgaben"\nXDG_DOCUMENTS_DIR="$HOME/Papiere"\n', "Ausgaben", "Papiere", ["Downloads", "Documents"]],
];

for (const [userDirs, downloads, documents, notMade] of cases) {
  test(`exports with ${userDirs ? "user folders named elsewhere" : "no user folders configured"} go to ~/${downloads}`, { timeout: CASE_LIMIT_MS }, async () => {
    const root = fs.mkdtempSync(path.join(process.env.TSR_E2E_WORK, "folders-"));
    const home = path.join(root, "home");
    const config = path.join(root, "config");
    for (const d of [home, config]) fs.mkdirSync(d);
    if (userDirs) fs.writeFileSync(path.join(config, "user-dirs.dirs"), userDirs);
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: path.join(root, "data"),
      XDG_CACHE_HOME: path.join(root, "cache"),
      XDG_STATE_HOME: path.join(root, "state"),
    };
    const app = await startTessiro([], env);
    try {
      assert.equal(await exportBoth(app.driver), "Downloads folder");
      const files = path.join(home, downloads);
      await waitFor(() => fs.existsSync(path.join(files, "Tessiro.musicxml")), `Tessiro.musicxml in ~/${downloads}`, 30000);
      assert.deepEqual(fs.readdirSync(files).sort(), ["Tessiro.mid", "Tessiro.musicxml"]);
      assert.equal(fs.readFileSync(path.join(files, "Tessiro.mid")).subarray(0, 4).toString(), "MThd");
      const error = await app.driver.executeScript(`return ${q("error-notice")}?.textContent ?? null`);
      assert.equal(error, null);
      assert.deepEqual(await invoke(app.driver, "plugin:path|resolve_directory", { directory: "document" }), {
        ok: true,
        value: path.join(home, documents),
      });
      assert.ok(fs.statSync(path.join(home, documents)).isDirectory(), `~/${documents} made`);
      for (const d of notMade) assert.equal(fs.existsSync(path.join(home, d)), false, `no ~/${d}`);
    } finally {
      // The run's work folder, which holds this home, goes at the end of the run.
      await app.stop();
    }
  });
}
