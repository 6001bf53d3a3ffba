// The desktop integration in the real window: the menu bar, the keyboard
// window, the media controls on the session bus, folder grants with the
// opener, and a MIDI file dragged out onto another window.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { CASE_LIMIT_MS, invoke, programForCases, startTessiro, waitFor, writeRecordingProgram } from "./driver.mjs";

const work = process.env.TSR_E2E_WORK;
const openerLog = path.join(work, "opened.txt");
const opener = path.join(work, "record-opener");
// The folder the folder dialog answers with (the program takes its dialog answers from this list).
const grantedFolder = fs.mkdtempSync(path.join(work, "granted-"));
const dialogAnswers = path.join(work, "desktop-dialog-answers.json");

before(() => {
  writeRecordingProgram(opener, openerLog);
  fs.writeFileSync(dialogAnswers, JSON.stringify([grantedFolder]));
});
const app = programForCases(() => startTessiro(["--test-opener", opener, `--test-dialog-answers=${dialogAnswers}`]));

// Collects the payloads of an event in window.__events[name].
async function collect(name) {
  const listening = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__events = window.__events || {};
     window.__events[arguments[0]] = [];
     window.__TESSIRO__.listen(arguments[0], (e) => window.__events[arguments[0]].push(e.payload)).then(
       () => done(true), (e) => done(String(e)));`,
    name
  );
  assert.equal(listening, true);
  return async () => app.driver.executeScript("return window.__events[arguments[0]].slice()", name);
}

async function probe(cmd, args) {
  const reply = await invoke(app.driver, `plugin:automation|${cmd}`, args);
  assert.equal(reply.ok, true, reply.error);
  return reply.value;
}

test("choosing a menu item tells the page its id; predefined items tell nothing", { timeout: CASE_LIMIT_MS }, async () => {
  const events = await collect("tsr:desktop-menu-command");
  const tree = await probe("menu_tree");
  assert.equal(tree.visible, false);
  assert.deepEqual(
    tree.children.map((m) => m.id),
    ["tsr:menu-app", "tsr:menu-file", "tsr:menu-edit", "tsr:menu-view", "tsr:menu-transport", "tsr:menu-window", "tsr:menu-help"]
  );
  // The check item's mark flips before the page hears of it.
  await probe("menu_activate", { id: "tsr:predefined-copy" });
  await probe("menu_activate", { id: "tsr:transport-loop" });
  await probe("menu_activate", { id: "tsr:open-project" });
  assert.deepEqual(await waitFor(async () => ((await events()).length >= 2 ? events() : null), "menu events"), [
    "tsr:transport-loop",
    "tsr:open-project",
  ]);
  const transport = (await probe("menu_tree")).children[4];
  assert.equal(transport.children.find((i) => i.id === "tsr:transport-loop").checked, true);
  // The page's state wins again.
  assert.deepEqual(await invoke(app.driver, "sync_menu_items", { items: [{ id: "tsr:transport-loop", checked: false }] }), {
    ok: true,
    value: null,
  });
  const again = (await probe("menu_tree")).children[4];
  assert.equal(again.children.find((i) => i.id === "tsr:transport-loop").checked, false);
  // The drawn menu follows the page's texts, states and recent projects.
  for (const [cmd, args] of [
    ["sync_edit_menu", { undoText: "Undo Add Note", redoText: "Redo", canUndo: true, canRedo: false }],
    ["sync_recent_projects", { labels: ["First", "Second"] }],
    ["localize_menu", { labels: { "tsr:menu-file": "Datei" } }],
  ]) {
    assert.deepEqual(await invoke(app.driver, cmd, args), { ok: true, value: null }, cmd);
  }
  const drawn = await probe("menu_tree");
  const file = drawn.children[1];
  assert.equal(file.text, "Datei");
  const recent = file.children.find((i) => i.id === "tsr:menu-open-recent");
  assert.deepEqual(
    recent.children.map((i) => [i.kind, i.id, i.text, i.enabled]),
    [
      ["normal", "tsr:open-recent:0", "First", true],
      ["normal", "tsr:open-recent:1", "Second", true],
      ["separator", "", "", true],
      ["normal", "tsr:clear-recent", "Clear Menu", true],
    ]
  );
  const edit = drawn.children[2].children;
  assert.deepEqual(edit.slice(0, 2).map((i) => [i.text, i.enabled]), [["Undo Add Note", true], ["Redo", false]]);
  assert.deepEqual(drawn.children[3].children.slice(0, 2).map((i) => [i.id, i.checked]), [
    ["tsr:show-grid", true],
    ["tsr:show-score", false],
  ]);
  await probe("menu_activate", { id: "tsr:open-recent:1" });
  await waitFor(async () => (await events()).length >= 3, "the recent project's click");
  await sleep(300);
  assert.deepEqual((await events()).slice(2), ["tsr:open-recent:1"]);
});

test("the keyboard window opens, closes with an event and reopens at its saved place", { timeout: CASE_LIMIT_MS }, async () => {
  const closed = await collect("tsr:score-keyboard-closed");
  assert.deepEqual(await invoke(app.driver, "score_keyboard_window", { open: true }), { ok: true, value: null });
  const first = await waitFor(async () => {
    const w = await probe("window_info", { label: "keyboard" });
    return w.exists && w.width > 0 ? w : null;
  }, "the keyboard window");
  assert.equal(first.title, "Keyboard");
  assert.equal(first.acceptFocus, false);
  assert.equal(first.transientForMain, true);
  assert.equal(first.width, 980);
  assert.equal(first.height, 148);

  const placeFile = path.join(process.env.XDG_CONFIG_HOME, "tessiro", "score-keyboard-window.json");
  fs.mkdirSync(path.dirname(placeFile), { recursive: true });
  assert.deepEqual(await invoke(app.driver, "score_keyboard_window", { open: false }), { ok: true, value: null });
  await waitFor(async () => (await closed()).length === 1, "tsr:score-keyboard-closed");
  const saved = JSON.parse(fs.readFileSync(placeFile, "utf8"));
  assert.deepEqual(Object.keys(saved), ["x", "y", "width", "height"]);
  assert.equal(saved.width, 980);

  fs.writeFileSync(placeFile, JSON.stringify({ x: 40, y: 300, width: 600, height: 200 }));
  assert.deepEqual(await invoke(app.driver, "score_keyboard_window", { open: true }), { ok: true, value: null });
  const second = await waitFor(async () => {
    const w = await probe("window_info", { label: "keyboard" });
    return w.exists && w.width === 600 ? w : null;
  }, "the reopened keyboard window");
  assert.deepEqual([second.x, second.y, second.height], [40, 300, 200]);
  assert.deepEqual(await invoke(app.driver, "score_keyboard_window", { open: false }), { ok: true, value: null });
  await waitFor(async () => (await closed()).length === 2, "the second tsr:score-keyboard-closed");
});

function gdbus(...args) {
  return execFileSync("gdbus", ["call", "--session", "--dest", "org.mpris.MediaPlayer2.tessiro", "--object-path",
    "/org/mpris/MediaPlayer2", ...args], { timeout: 10000 }).toString();
}

test("the media keys reach the page and the player shows what is playing", { timeout: CASE_LIMIT_MS }, async () => {
  const controls = await collect("media://control");
  gdbus("--method", "org.mpris.MediaPlayer2.Player.PlayPause");
  gdbus("--method", "org.mpris.MediaPlayer2.Player.Next");
  gdbus("--method", "org.mpris.MediaPlayer2.Player.Stop");
  assert.deepEqual(await waitFor(async () => ((await controls()).length >= 2 ? controls() : null), "media://control"), [
    { action: "toggle" },
    { action: "stop" },
  ]);

  assert.deepEqual(await invoke(app.driver, "media_set_now_playing", { title: "Evening Song", artist: "Tessiro", durationSecs: 93.5 }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await invoke(app.driver, "media_set_playback", { state: "paused", positionSecs: -2 }), { ok: true, value: null });
  const get = (name) => gdbus("--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", name);
  const metadata = get("Metadata");
  assert.match(metadata, /'xesam:title': <'Evening Song'>/);
  assert.match(metadata, /'xesam:artist': <\['Tessiro'\]>/);
  assert.match(metadata, /'mpris:length': <int64 93500000>/);
  const art = metadata.match(/'mpris:artUrl': <'file:\/\/([^']+)'>/);
  assert.ok(art, metadata);
  assert.equal(fs.readFileSync(art[1]).subarray(1, 4).toString(), "PNG");
  assert.match(get("PlaybackStatus"), /'Paused'/);
  assert.match(get("Position"), /<int64 0>/);
  assert.match(get("CanGoNext"), /false/);
  assert.match(get("CanSeek"), /false/);
});

test("granted folders open their documents through the opener, and nothing else", { timeout: CASE_LIMIT_MS }, async () => {
  const folder = grantedFolder;
  const pdf = path.join(folder, "score.pdf");
  const script = path.join(folder, "run.sh");
  const outside = path.join(work, "outside.pdf");
  for (const f of [pdf, script, outside]) fs.writeFileSync(f, "x");
  assert.deepEqual(await invoke(app.driver, "allow_user_folder", { path: "/", recursive: true }), {
    ok: false,
    error: "not a folder Tessiro may use: /",
  });
  assert.deepEqual(await invoke(app.driver, "open_user_file", { path: pdf }), { ok: false, error: `not in an allowed folder: ${pdf}` });
  // A folder the page names is granted only once the user chose it in a dialog.
  assert.deepEqual(await invoke(app.driver, "allow_user_folder", { path: folder, recursive: false }), {
    ok: false,
    error: `not a folder chosen by the user: ${folder}`,
  });
  assert.deepEqual(await invoke(app.driver, "plugin:dialog|open", { options: { directory: true } }), { ok: true, value: folder });
  assert.deepEqual(await invoke(app.driver, "allow_user_folder", { path: folder, recursive: false }), { ok: true, value: null });
  assert.deepEqual(await invoke(app.driver, "open_user_file", { path: pdf }), { ok: true, value: null });
  assert.deepEqual(await invoke(app.driver, "open_user_file", { path: outside }), {
    ok: false,
    error: `not in an allowed folder: ${outside}`,
  });
  assert.deepEqual(await invoke(app.driver, "open_user_file", { path: script }), {
    ok: false,
    error: `not a file Tessiro opens: ${script}`,
  });
  await waitFor(async () => fs.existsSync(openerLog), "the opener");
  await sleep(300);
  assert.equal(fs.readFileSync(openerLog, "utf8"), `${fs.realpathSync(pdf)}\n`);
});

test("the document state reaches the window", { timeout: CASE_LIMIT_MS }, async () => {
  assert.deepEqual(await invoke(app.driver, "set_document_state", { title: "Song — Tessiro", edited: true, path: "/x/Song.tsr" }), {
    ok: true,
    value: null,
  });
  const w = await probe("window_info", { label: "main" });
  assert.deepEqual([w.title, w.edited, w.representedFile], ["Song — Tessiro", true, "/x/Song.tsr"]);
});

function xdotool(...args) {
  execFileSync("xdotool", args, { timeout: 10000 });
}

test("a MIDI file dragged from the page lands on another window", { timeout: CASE_LIMIT_MS }, async () => {
  assert.deepEqual(await invoke(app.driver, "start_midi_drag_export", { fileName: "x", midiData: [] }), {
    ok: false,
    error: "Cannot drag an empty MIDI export.",
  });
  // With no button held (a click that has ended) no drag begins, by any of the ways: one would hold the keyboard.
  const released = await invoke(app.driver, "start_midi_drag_export", { fileName: "x", midiData: [77, 84, 104, 100, 0, 0, 0, 6] });
  assert.equal(released.ok, false);
  assert.match(released.error, /Fallback file-URL drag also failed: .*The mouse button was released before the MIDI drag\.$/);
  const target = spawn(process.env.TSR_DROP_TARGET, ["700", "100"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  target.stdout.on("data", (d) => (out += d));
  try {
    await waitFor(async () => out.includes("ready"), "the drop target");
    const main = await probe("window_info", { label: "main" });
    // A drag handle at the page's top left starts the drag while the button is held.
    const handle = await app.driver.executeScript(
      `const h = document.createElement("div");
       h.style.cssText = "position:fixed;left:0;top:0;width:60px;height:60px;z-index:99999;background:#c33";
       window.__dragReply = null;
       h.addEventListener("mousedown", () => {
         window.__TESSIRO__.invoke("start_midi_drag_export", { fileName: " My Song.mid ", midiData: [77, 84, 104, 100, 0, 0, 0, 6] })
           .then((v) => (window.__dragReply = { ok: true, v }), (e) => (window.__dragReply = { ok: false, e: String(e) }));
       });
       document.body.appendChild(h);
       return true;`
    );
    assert.equal(handle, true);
    xdotool("mousemove", String(main.x + 30), String(main.y + 30));
    await sleep(200);
    xdotool("mousedown", "1");
    const reply = await waitFor(() => app.driver.executeScript("return window.__dragReply"), "the drag to start");
    assert.equal(reply.ok, true, reply.e);
    const folder = process.env.XDG_RUNTIME_DIR
      ? path.join(process.env.XDG_RUNTIME_DIR, "tessiro-drag-export")
      : path.join("/tmp", `tessiro-drag-export-${process.getuid()}`);
    assert.equal(reply.v, path.join(fs.realpathSync(folder), "My-Song.mid"));
    for (const [x, y] of [[200, 150], [600, 200], [800, 220], [850, 250]]) {
      xdotool("mousemove", String(x), String(y));
      await sleep(150);
    }
    xdotool("mouseup", "1");
    const dropped = await waitFor(async () => out.split("\n").find((l) => l.startsWith("file://")), "the drop", 15000);
    assert.deepEqual([...fs.readFileSync(new URL(dropped))], [77, 84, 104, 100, 0, 0, 0, 6]);
    // The target ends once the drag has finished on both sides.
    await waitFor(async () => target.exitCode !== null, "the drop target to end", 10000);
  } finally {
    target.kill();
  }
});
