// Every way the program hands something to the system (a file to open, the
// web site, a mail to support, a file through the opener's fallback) goes to
// the test's opener, on a machine whose own programs are the defaults for
// each of them: the machine's programs are never started by a test.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, test } from "node:test";
import { CASE_LIMIT_MS, invoke, programForCases, startTessiro, waitFor, writeRecordingProgram } from "./driver.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const { productSite, supportEmail } = JSON.parse(fs.readFileSync(path.join(here, "..", "..", "common", "product-addresses.json"), "utf8"));
const root = fs.mkdtempSync(path.join(process.env.TSR_E2E_WORK, "handoffs-"));
const openerLog = path.join(root, "opened.txt");
const opener = path.join(root, "record-opener");
const machineLog = path.join(root, "machine-programs.txt");
const folder = path.join(root, "Scores");
const answers = path.join(root, "dialog-answers.json");

// The machine's own programs: one default application for each kind of hand-off, found as a desktop
// session finds them (XDG_DATA_DIRS and XDG_CONFIG_DIRS before the machine's own), each writing what it was
// given to machineLog.
const machine = path.join(root, "machine");
const kinds = ["application/pdf", "application/vnd.recordare.musicxml+xml", "audio/midi", "inode/directory",
  "x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto"];
const env = {
  ...process.env,
  XDG_DATA_DIRS: [path.join(machine, "data"), process.env.XDG_DATA_DIRS || "/usr/local/share:/usr/share"].join(":"),
  XDG_CONFIG_DIRS: [path.join(machine, "config"), process.env.XDG_CONFIG_DIRS || "/etc/xdg"].join(":"),
};

before(() => {
  const program = path.join(machine, "machine-program");
  fs.mkdirSync(path.join(machine, "data", "applications"), { recursive: true });
  fs.mkdirSync(path.join(machine, "config"), { recursive: true });
  fs.mkdirSync(folder);
  writeRecordingProgram(program, machineLog);
  fs.writeFileSync(path.join(machine, "data", "applications", "machine-viewer.desktop"),
    `[Desktop Entry]\nType=Application\nName=The machine's viewer\nExec=${program} %u\nMimeType=${kinds.join(";")};\n`);
  const defaults = kinds.map((k) => `${k}=machine-viewer.desktop;`).join("\n");
  fs.writeFileSync(path.join(machine, "data", "applications", "mimeinfo.cache"), `[MIME Cache]\n${defaults}\n`);
  fs.writeFileSync(path.join(machine, "config", "mimeapps.list"), `[Default Applications]\n${defaults}\n`);
  writeRecordingProgram(opener, openerLog);
  fs.writeFileSync(answers, JSON.stringify([folder]));
  for (const name of ["score.pdf", "score.musicxml", "song.mid"]) fs.writeFileSync(path.join(folder, name), "x");
});

const app = programForCases(() => startTessiro(["--test-opener", opener, `--test-dialog-answers=${answers}`], env));

test("the machine's program is the default for each kind here", { timeout: CASE_LIMIT_MS }, () => {
  for (const kind of kinds) {
    assert.match(execFileSync("gio", ["mime", kind], { env, timeout: 10000, encoding: "utf8" }), /Default application for .*: machine-viewer\.desktop/, kind);
  }
});

test("every hand-off goes to the test's opener, with the path or the address", { timeout: CASE_LIMIT_MS }, async () => {
  const { driver } = app;
  // The folder the user chose in the folder dialog, granted to the page.
  assert.deepEqual(await invoke(driver, "plugin:dialog|open", { options: { directory: true } }), { ok: true, value: folder });
  assert.deepEqual(await invoke(driver, "allow_user_folder", { path: folder, recursive: false }), { ok: true, value: null });
  const real = fs.realpathSync(folder);
  const mail = `mailto:${supportEmail}?subject=Tessiro%20feedback&body=A%20line`;
  const handoffs = [
    ["plugin:opener|open_path", { path: path.join(folder, "score.pdf") }, path.join(folder, "score.pdf")],
    ["plugin:opener|open_path", { path: path.join(folder, "score.musicxml") }, path.join(folder, "score.musicxml")],
    ["open_user_file", { path: path.join(folder, "song.mid") }, path.join(real, "song.mid")],
    ["plugin:opener|open_url", { url: `${productSite}/whats-new/` }, `${productSite}/whats-new/`],
    ["open_feedback_email", { url: mail }, mail],
  ];
  const handed = [];
  for (const [command, args, given] of handoffs) {
    assert.deepEqual(await invoke(driver, command, args), { ok: true, value: null }, command);
    handed.push(given);
    // One at a time, so that the log's order is theirs.
    await waitFor(() => fs.existsSync(openerLog) && fs.readFileSync(openerLog, "utf8") === handed.map((h) => `${h}\n`).join(""),
      `the opener given ${given}`);
  }
  assert.equal(fs.existsSync(machineLog), false, fs.existsSync(machineLog) && fs.readFileSync(machineLog, "utf8"));
});
