// How the program's pages paint under this X server, which has no graphics
// card (Mesa's llvmpipe): the program started as a user starts it, with none
// of WebKit's painting variables in its environment, chooses the CPU itself
// and says so at start; a painting variable the user set wins. What WebKit
// made of it shows in the web process: its painting threads.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { afterEach, test } from "node:test";

const PAINTING = ["WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_DISABLE_COMPOSITING_MODE"];

let program = null;
afterEach(async () => {
  if (!program) return;
  const ended = new Promise((resolve) => (program.exitCode !== null || program.signalCode !== null ? resolve() : program.once("exit", resolve)));
  program.kill("SIGTERM");
  const limit = setTimeout(() => program.kill("SIGKILL"), 10000);
  await ended;
  clearTimeout(limit);
  program = null;
});

/** The program started with `variables` on top of the test's environment, less the painting variables. */
function start(variables) {
  const env = { ...process.env };
  for (const name of PAINTING) delete env[name];
  Object.assign(env, variables);
  program = spawn(process.env.TSR_TESSIRO, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  program.stderr.on("data", (d) => {
    said += d;
    process.stderr.write(d);
  });
  return () => said;
}

async function until(what, read, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = read();
    if (value) return value;
    if (program.exitCode !== null || program.signalCode !== null) throw new Error(`the program ended waiting for ${what}`);
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The names of the threads of the program's web process, once it has painting threads (a page painted). */
function webProcessThreads() {
  const children = spawnSync("pgrep", ["-P", String(program.pid)], { encoding: "utf8", timeout: 5000 }).stdout.split("\n").filter(Boolean);
  for (const pid of children) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== "WebKitWebProces") continue;
      const names = readdirSync(`/proc/${pid}/task`).map((t) => readFileSync(`/proc/${pid}/task/${t}/comm`, "utf8").trim());
      const environ = readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
      if (names.some((n) => n.startsWith("Skia"))) return { names, environ };
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

const cases = [
  {
    what: "with no painting variable set, the pages paint on the CPU: the OpenGL renderer is a software one",
    variables: {},
    line: /^Tessiro: pages paint on the CPU: the OpenGL renderer is a software one \(llvmpipe .*\)$/m,
    gpuPainting: false,
    environ: "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1",
  },
  {
    what: "the user's WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 wins: WebKit paints on the GPU",
    variables: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "0" },
    line: /^Tessiro: pages paint on the GPU: the environment sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=0$/m,
    gpuPainting: true,
    environ: "WEBKIT_SKIA_ENABLE_CPU_RENDERING=0",
  },
];

for (const c of cases) {
  test(c.what, async () => {
    const said = start(c.variables);
    await until("the line on how the pages paint", () => c.line.test(said()));
    const web = await until("the web process painting", webProcessThreads);
    assert.equal(web.names.includes("SkiaGPUWorker"), c.gpuPainting, `GPU painting threads: ${[...new Set(web.names)].join(", ")}`);
    assert.ok(web.environ.includes(c.environ), `the web process's environment holds ${c.environ}`);
    assert.equal(said().match(/pages paint/g).length, 1, "one line says it");
  });
}
