// The desktop shell seen from its page: the bridge, the command table, the
// engine commands, opened files, channels, the permission hook and the app
// scheme.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { CASE_LIMIT_MS, invoke, programForCases, startTessiro } from "./driver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, "..", "..", "app", "tests", "fixtures", "generate_request.json");
const work = process.env.TSR_E2E_WORK;
const firstFile = path.join(work, "first song.tsr");
const secondFile = path.join(work, "second.tsr");

before(() => {
  fs.writeFileSync(firstFile, "{}");
  fs.writeFileSync(secondFile, "{}");
});
const app = programForCases(() => startTessiro([firstFile]));

function engineGenerate(request) {
  const out = execFileSync(process.env.TSR_ENGINE_TOOL, ["generate", "-"], { input: JSON.stringify(request) });
  return out.toString().trim();
}

test("the page sees the desktop shell and the engine identity", { timeout: CASE_LIMIT_MS }, async () => {
  assert.equal(await app.driver.executeScript("return window.__TESSIRO__.isDesktopShell"), true);
  const info = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__TESSIRO__.invoke("harmony_core_info").then((v) => done(JSON.stringify(v)), (e) => done(String(e)));`
  );
  assert.equal(info, '{"crate":"rovedaz-odor","protocol":1,"version":"0.3.0"}');
});

test("a generation answers what the engine tool answers, also two side by side", { timeout: CASE_LIMIT_MS }, async () => {
  const request = JSON.parse(fs.readFileSync(fixture, "utf8"));
  const other = { ...request, seed: 11 };
  const [a, b] = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const run = (r) => window.__TESSIRO__.invoke("plan_generate_full", { request: r })
       .then((v) => JSON.stringify(v), (e) => "error: " + e);
     Promise.all([run(arguments[0]), run(arguments[1])]).then(done);`,
    request,
    other
  );
  assert.equal(a, engineGenerate(request));
  assert.equal(b, engineGenerate(other));
});

test("unknown names and bad arguments get the shell's errors", { timeout: CASE_LIMIT_MS }, async () => {
  const cases = [
    ["plan_generate", {}, "Command plan_generate not found"],
    ["Harmony_core_info", {}, "Command Harmony_core_info not found"],
    [
      "audio_preview_note",
      { channel: 0, key: 60, velocity: 90, durationMs: 2.5, program: 0 },
      "invalid args `durationMs` for command audio_preview_note: invalid type: floating point `2.5`, expected u32",
    ],
    ["notation_dispatch", {}, "command notation_dispatch missing required key request"],
  ];
  for (const [name, args, error] of cases) {
    assert.deepEqual(await invoke(app.driver, name, args), { ok: false, error }, name);
  }
});

test("notation_dispatch answers the notation reply text as a string", { timeout: CASE_LIMIT_MS }, async () => {
  const reply = await invoke(app.driver, "notation_dispatch", { request: "not json" });
  assert.equal(reply.ok, true);
  assert.equal(typeof reply.value, "string");
  assert.ok(reply.value.startsWith('{"error":"bad request JSON: '), reply.value);
});

test("files from the command line and from a second instance reach the page", { timeout: CASE_LIMIT_MS }, async () => {
  // The front end takes the queue when it mounts and opens the first project
  // among the files; these files hold no project, so it says so.
  const pageText = () => app.driver.executeScript("return document.body.innerText");
  const waitForText = async (part) => {
    for (let i = 0; i < 100; i++) {
      if ((await pageText()).includes(part)) return true;
      await new Promise((r) => setTimeout(r, 100));
    }
    return false;
  };
  const refusal = "It isn't a Tessiro project";
  assert.ok(await waitForText(refusal), await pageText());
  assert.deepEqual(await invoke(app.driver, "take_opened_files"), { ok: true, value: [] });

  await app.driver.executeScript(`document.querySelector('[aria-label="Dismiss error"]').click()`);
  for (let i = 0; i < 50 && (await pageText()).includes(refusal); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(!(await pageText()).includes(refusal));
  const listening = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__openedEvents = [];
     window.__TESSIRO__.listen("tsr:opened-files", (e) => window.__openedEvents.push(e.payload)).then(
       () => done(true), (e) => done(String(e)));`
  );
  assert.equal(listening, true);
  const second = spawnSync(process.env.TSR_TESSIRO, ["--automation", secondFile], { timeout: 30000 });
  assert.equal(second.status, 0, String(second.stderr));
  let events = [];
  for (let i = 0; i < 100 && events.length === 0; i++) {
    await new Promise((r) => setTimeout(r, 100));
    events = await app.driver.executeScript("return window.__openedEvents.slice()");
  }
  assert.deepEqual(events, [null]);
  // The page, told that more files arrived, takes them too.
  assert.ok(await waitForText(refusal), await pageText());
  assert.deepEqual(await invoke(app.driver, "take_opened_files"), { ok: true, value: [] });
});

test("a channel delivers its messages in order", { timeout: CASE_LIMIT_MS }, async () => {
  const received = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const got = [];
     const channel = new window.__TESSIRO__.Channel((m) => got.push(m));
     window.__TESSIRO__.invoke("plugin:automation|channel_probe", { count: 500, onMessage: channel })
       .then(() => setTimeout(() => done(got), 200), (e) => done(String(e)));`
  );
  assert.deepEqual(received, Array.from({ length: 500 }, (_, i) => i));
});

test("facility commands pass the permission hook", { timeout: CASE_LIMIT_MS }, async () => {
  assert.deepEqual(await invoke(app.driver, "plugin:fs|read_dir", { path: "/" }), {
    ok: false,
    error: "plugin:fs|read_dir not allowed for window main",
  });
  const emitted = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__TESSIRO__.listen("demo:ping", (e) => done(e)).then(
       () => window.__TESSIRO__.emit("demo:ping", { n: 1 }), (e) => done(String(e)));`
  );
  assert.deepEqual(emitted, { event: "demo:ping", payload: { n: 1 } });
});

test("the app scheme refuses paths that leave its root", { timeout: CASE_LIMIT_MS }, async () => {
  const results = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const get = (u) => fetch(u).then(async (r) => [r.status, (await r.text()).slice(0, 200)], (e) => [0, String(e)]);
     Promise.all([
       get("tessiro://localhost/index.html"),
       get("tessiro://localhost/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd"),
       get("tessiro://localhost/..%2f..%2f..%2fetc%2fpasswd"),
       get("tessiro://localhost/a%5c..%5c..%5cetc%5cpasswd"),
     ]).then(done);`
  );
  assert.equal(results[0][0], 200);
  // Refused, or answered with the page shell (a path outside the asset table
  // falls back to it): never the file outside.
  for (const [status, body] of results.slice(1)) {
    assert.ok(status !== 200 || body === results[0][1], body);
    assert.ok(!body.includes("root:"), body);
  }
});
