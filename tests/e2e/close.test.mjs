// Closing the main window as its close button does: the shell stops the
// close and tells the page; the program exits only when the page says so.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { afterEach, test } from "node:test";
import { CASE_LIMIT_MS, invoke, startTessiro } from "./driver.mjs";

let app;
afterEach(async () => {
  if (app) await app.stop();
  app = null;
});

async function until(what, check, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const present = (id) => app.driver.executeScript(`return !!document.querySelector('[data-testid="${id}"]')`);
const requestClose = () => invoke(app.driver, "plugin:automation|request_close", { label: "main" });
const exited = () => until("the program to end", async () => !app.running());

async function startPage() {
  app = await startTessiro();
  await until("the main view", () => present("app-root"));
  // The page starts listening for close requests right after it first sends
  // the window's document state: wait for the title, then a moment.
  await until("the document title", async () => {
    const info = await invoke(app.driver, "plugin:automation|window_info", { label: "main" });
    return info.ok && info.value.title === "Untitled - Tessiro";
  });
  await sleep(300);
}

// A note drawn (the document unsaved) and the quit question on.
const editAndAsk = () => app.driver.executeScript(`
    const s = __tessiroStores.project.getState();
    s.setNotes(s.project.tracks[0].id, [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);
    __tessiroStores.settings.setState({ confirmQuitWithUnsavedChanges: true });
    return true;`);

// A fresh profile first: the second program brings back the first one's autosaved work.
test("without unsaved work the window closes at once", { timeout: CASE_LIMIT_MS }, async () => {
  await startPage();
  await requestClose();
  await exited();
});

test("with unsaved work the window stays, the page autosaves and asks; the program exits on its answer", { timeout: CASE_LIMIT_MS }, async () => {
  await startPage();
  await editAndAsk();
  assert.deepEqual(await requestClose(), { ok: true, value: null });
  await until("the quit question", () => present("quit-confirm-dialog"));
  const info = await invoke(app.driver, "plugin:automation|window_info", { label: "main" });
  assert.equal(info.value.exists, true);
  const autosaved = await app.driver.executeScript(`return JSON.parse(localStorage.getItem("qv-autosave-v1")).project.tracks[0].notes.length`);
  assert.equal(autosaved, 1);

  // Cancel keeps the program; the next close asks again, and Don't save quits.
  await app.driver.executeScript(`document.querySelector('[data-testid="quit-confirm-cancel"]').click(); return true;`);
  await until("the question to close", async () => !(await present("quit-confirm-dialog")));
  await sleep(500);
  assert.equal(app.running(), true);
  await requestClose();
  await until("the quit question again", () => present("quit-confirm-dialog"));
  // The program may end before it answers the script.
  await app.driver
    .executeScript(`setTimeout(() => document.querySelector('[data-testid="quit-confirm-quit"]').click(), 200); return true;`)
    .catch(() => {});
  await exited();
});

// A close as the window manager sends it (WM_DELETE_WINDOW to the X window),
// not a call of the page's: nothing the page sends on its way marks it as alive.
function closeFromTheWindowManager() {
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "Tessiro$"], { timeout: 10000, encoding: "utf8" })
    .split("\n")
    .filter(Boolean);
  assert.equal(ids.length, 1, `one window of the program: ${ids}`);
  execFileSync(process.env.TSR_CLOSE_WINDOW, [ids[0]], { timeout: 10000 });
}

// The shell lets a close through once the page has not run the last request
// for five seconds; these waits pass that on purpose.
const PAST_THE_LIMIT_MS = 6000;

test("every close after a Cancel asks again, however late; a page that hangs is closed by a second close", { timeout: CASE_LIMIT_MS }, async () => {
  await startPage();
  await editAndAsk();
  for (const round of [1, 2]) {
    closeFromTheWindowManager();
    await until(`the quit question (close ${round})`, () => present("quit-confirm-dialog"));
    await app.driver.executeScript(`document.querySelector('[data-testid="quit-confirm-cancel"]').click(); return true;`);
    await until("the question to close", async () => !(await present("quit-confirm-dialog")));
    await sleep(PAST_THE_LIMIT_MS);
    assert.equal(app.running(), true, `the program stays after Cancel (close ${round})`);
  }
  // The page stops running anything (its web process stopped): its first close is held, and the next one
  // past the limit closes the window.
  const web = app.helpers().filter((pid) => /^WebKitWebProces/.test(readFileSync(`/proc/${pid}/comm`, "utf8")));
  assert.equal(web.length, 1, "one web process");
  process.kill(web[0], "SIGSTOP");
  try {
    closeFromTheWindowManager();
    await sleep(PAST_THE_LIMIT_MS);
    assert.equal(app.running(), true, "the first close of a hung page is held");
    closeFromTheWindowManager();
    await exited();
  } finally {
    try {
      process.kill(web[0], "SIGKILL");
    } catch {
      // ended with the program
    }
  }
});
