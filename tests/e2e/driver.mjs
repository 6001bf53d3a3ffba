// Starts WebKitWebDriver and a session on the Tessiro program, and calls the
// page runtime from the test.
import { spawn, spawnSync } from "node:child_process";
import net from "node:net";
import readline from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

// The processes the driver started (its direct children).
function childPids(pid) {
  const found = spawnSync("pgrep", ["-P", String(pid)], { timeout: 5000 });
  return String(found.stdout ?? "")
    .split("\n")
    .filter((line) => /^[0-9]+$/.test(line))
    .map(Number);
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
// program inherits `env` (by default the test's own environment).
export async function startTessiro(args = [], env = process.env) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "inherit", "inherit"] });
  let driver;
  try {
    await waitForPort(port, 20000);
    const caps = new Capabilities();
    caps.set("webkitgtk:browserOptions", { binary: process.env.TSR_TESSIRO, args: ["--automation", ...args] });
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    driver = await WebDriver.createSession(executor, caps);
  } catch (error) {
    driverProcess.kill();
    throw error;
  }
  await driver.manage().setTimeouts({ script: 180000 });
  // The built-in page (or the front end) has loaded the page runtime.
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    const ready = await driver.executeScript("return Boolean(window.__TESSIRO__ && document.readyState === 'complete')");
    if (ready) break;
    await sleep(100);
  }
  const program = {
    driver,
    // Whether the program the driver started still runs.
    running: () => childPids(driverProcess.pid).length > 0,
    // The processes the program started (its web and network processes).
    helpers: () => childPids(driverProcess.pid).flatMap(childPids),
    async stop() {
      try {
        await driver.quit();
      } catch {
        // Closing the last window ends the program, and with it the session.
      } finally {
        // The driver ends the program it started only when it gets there
        // before its own end: the program is ended here too, so that it never
        // outlives the test (and holds the runner's output open).
        const programs = childPids(driverProcess.pid);
        driverProcess.kill();
        for (const pid of programs) {
          try {
            process.kill(pid, "SIGTERM");
          } catch {
            // Already gone.
          }
        }
      }
    },
  };
  // The front end's start brings back the last song the tests before left (they share one profile) or opens
  // the project handed over: a test begins once that song is in place, never to have its own replaced by it.
  try {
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
