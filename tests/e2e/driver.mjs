// Starts WebKitWebDriver and a session on the Tessiro program, and calls the
// page runtime from the test.
import { spawn, spawnSync } from "node:child_process";
import net from "node:net";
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
  return {
    driver,
    // Whether the program the driver started still runs.
    running: () => childPids(driverProcess.pid).length > 0,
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
