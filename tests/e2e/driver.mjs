// Starts WebKitWebDriver and a session on the Tessiro program, and calls the
// page runtime from the test.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import readline from "node:readline";
import { after, afterEach, beforeEach } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

// The limit of one case, and of the start of a program for one (the runner's own limit is the file's).
export const CASE_LIMIT_MS = 120000;
export const START_LIMIT_MS = 90000;

// The processes the driver started (its direct children).
function childPids(pid) {
  const found = spawnSync("pgrep", ["-P", String(pid)], { timeout: 5000 });
  return String(found.stdout ?? "")
    .split("\n")
    .filter((line) => /^[0-9]+$/.test(line))
    .map(Number);
}

// The state of a process from /proc (after its name): its state letter first, its group third.
function processState(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, "latin1").split(")").at(-1).trim().split(" ");
  } catch {
    return null;  // gone
  }
}

// Whether a process still runs (one that has ended and waits to be reaped does not).
export function stillRuns(pid) {
  const state = processState(pid);
  return state !== null && state[0] !== "Z";
}

// The processes of a process group that still run.
export function groupMembers(group) {
  return fs.readdirSync("/proc").filter((entry) => /^[0-9]+$/.test(entry)).map(Number).filter((pid) => {
    const state = processState(pid);
    return state !== null && state[0] !== "Z" && Number(state[2]) === group;
  });
}

// Ends a process group: SIGTERM, and SIGKILL for what still runs after `limitMs`.
export async function endGroup(group, limitMs = 10000) {
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    try {
      process.kill(-group, signal);
    } catch {
      // No process of it is left.
    }
    const end = Date.now() + limitMs;
    while (groupMembers(group).length > 0 && Date.now() < end) await sleep(50);
    if (groupMembers(group).length === 0) return;
  }
}

// Writes at `program` a program that adds each argument it is given to `log`, a line each (a test's opener).
export function writeRecordingProgram(program, log) {
  fs.writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => {
        socket.destroy();
        resolve(true);
      });
      socket.once("error", () => resolve(false));
    });
    if (open) return;
    await sleep(100);
  }
  throw new Error(`WebKitWebDriver did not listen on port ${port}`);
}

// Starts the program under WebKitWebDriver with these program arguments; the
// program inherits `env` (by default the test's own environment). The driver
// leads a process group of its own, which the program and every process it
// starts belong to (a web process, an opener and what the opener starts,
// which GLib hands to init): stopping the program ends that whole group. Their
// output is passed on to the test's error output, never handed to them, so
// that a process that escaped the group cannot hold the test runner's.
export async function startTessiro(args = [], env = process.env) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  for (const stream of [driverProcess.stdout, driverProcess.stderr]) {
    stream.on("data", (d) => process.stderr.write(d));
    stream.unref();
  }
  driverProcess.unref();
  const group = driverProcess.pid;
  let driver;
  try {
    await waitForPort(port, 20000);
    const caps = new Capabilities();
    caps.set("webkitgtk:browserOptions", { binary: process.env.TSR_TESSIRO, args: ["--automation", ...args] });
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    driver = await WebDriver.createSession(executor, caps);
  } catch (error) {
    await endGroup(group);
    throw error;
  }
  const program = {
    driver,
    // Whether the program the driver started still runs.
    running: () => childPids(driverProcess.pid).length > 0,
    // The processes the program started (its web and network processes).
    helpers: () => childPids(driverProcess.pid).flatMap(childPids),
    // The processes of the program's group still running: the driver, the program and all they started.
    processes: () => groupMembers(group),
    async stop() {
      try {
        // A program that hangs does not hold its end.
        await Promise.race([driver.quit(), sleep(10000)]);
      } catch {
        // Closing the last window ends the program, and with it the session.
      } finally {
        // The driver ends the program it started only when it gets there
        // before its own end: the group is ended here, so that nothing the
        // program started outlives the test.
        await endGroup(group);
      }
    },
  };
  try {
    await driver.manage().setTimeouts({ script: 180000 });
    // The built-in page (or the front end) has loaded the page runtime.
    await waitFor(
      () => driver.executeScript("return Boolean(window.__TESSIRO__ && document.readyState === 'complete')"),
      "the page runtime",
      30000
    );
    // The front end's start brings back the last song the tests before left (they share one profile) or opens
    // the project handed over: a test begins once that song is in place, never to have its own replaced by it.
    await waitFor(
      () => driver.executeScript("const s = window.__tessiroStores; return !s || s.launch.getState().settled"),
      "the start to bring back the last song",
      30000
    );
  } catch (error) {
    await program.stop();
    throw error;
  }
  return program;
}

/**
 * One program for the cases of a file, started by `start` (which sets up what the cases share) before the
 * first case and again before a case after one that failed: a failed case, at its own limit too, ends the
 * program with every process it started, and the next case goes on with a program of its own. Answers the
 * program of the case running (its driver and processes, as startTessiro's).
 */
export function programForCases(start) {
  let program = null;
  beforeEach(async () => {
    program ??= await start();
  }, { timeout: START_LIMIT_MS });
  afterEach(async (t) => {
    if (t.passed || !program) return;
    const failed = program;
    program = null;
    await failed.stop();
  }, { timeout: 30000 });
  after(async () => {
    if (program) await program.stop();
  }, { timeout: 30000 });
  const current = () => {
    if (!program) throw new Error("no program runs for this case");
    return program;
  };
  return {
    get driver() {
      return current().driver;
    },
    running: () => current().running(),
    helpers: () => current().helpers(),
    processes: () => current().processes(),
  };
}

// Runs window.__TESSIRO__.invoke(cmd, args) in the page: {ok, value} or {ok: false, error}.
export async function invoke(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__TESSIRO__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error) }));`,
    cmd,
    args === undefined ? {} : args
  );
}

// Waits until `read` answers something true, and answers it.
export async function waitFor(read, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Starts tests/support's jack_fixture (a private JACK server with the dummy
// driver and a client that sends MIDI) with these arguments, once it is
// ready: `next(ms)` reads its next output line with a time limit, `ask(line,
// ms)` writes a line and reads the answer; `port` is its MIDI output and
// `env` an environment for a program that uses its server.
export async function startFixture(args = []) {
  const child = spawn(process.env.TSR_JACK_FIXTURE, args, { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    if (waiting.length) waiting.shift()(line);
    else lines.push(line);
  });
  const next = (ms) =>
    new Promise((resolve, reject) => {
      if (lines.length) return resolve(lines.shift());
      const timer = setTimeout(() => reject(new Error("jack_fixture gave no answer")), ms);
      waiting.push((line) => {
        clearTimeout(timer);
        resolve(line);
      });
    });
  const ask = (line, ms) => {
    child.stdin.write(`${line}\n`);
    return next(ms);
  };
  let server;
  let port;
  for (;;) {
    const line = await next(60000);
    if (line.startsWith("error")) throw new Error(line);
    if (line.startsWith("server ")) server = line.slice(7);
    if (line.startsWith("port ")) port = line.slice(5);
    if (line === "ready") break;
  }
  const env = { ...process.env, JACK_DEFAULT_SERVER: server, JACK_NO_START_SERVER: "1", QV_NO_REVERB: "1" };
  return { child, next, ask, port, env };
}

// Ends the fixture (at the end of its input) and waits for it, at most 20 s.
export async function stopFixture(fixture) {
  const ended = new Promise((resolve) => fixture.child.once("exit", resolve));
  fixture.child.stdin.end();
  const timer = setTimeout(() => fixture.child.kill("SIGKILL"), 20000);
  await ended;
  clearTimeout(timer);
}
