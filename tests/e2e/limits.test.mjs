// The limits of the end-to-end cases: a case that fails, at its own limit
// too, ends with its program and every process the program started (the
// opener's and what it left behind), and its file goes on with the next case
// on a program of its own, well within the file's limit.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { CASE_LIMIT_MS } from "./driver.mjs";

test("a case that never ends fails at its limit and the next one runs on a program of its own", { timeout: CASE_LIMIT_MS }, () => {
  const work = fs.mkdtempSync(path.join(process.env.TSR_E2E_WORK, "limits-"));
  const fileLimitMs = 100000;
  // A run of its own, not a part of this one (the runner marks the files it runs).
  const { NODE_TEST_CONTEXT, ...env } = process.env;
  const run = spawnSync(process.execPath, ["--test", "--test-reporter=tap", `--test-timeout=${fileLimitMs}`, "fixtures/failed-case.mjs"], {
    cwd: path.dirname(new URL(import.meta.url).pathname),
    env: { ...env, TSR_FAILED_CASE_WORK: work },
    encoding: "utf8",
    timeout: fileLimitMs + 10000,
  });
  const out = run.stdout;
  assert.equal(run.status, 1, out + run.stderr);
  assert.match(out, /^not ok 1 - a case that never ends\n(?:.*\n)*?\s+error: 'test timed out after 10000ms'$/m, out);
  assert.match(out, /^ok 2 - the case after it$/m, out);
  // The file itself ended before its limit: there is no third result, the file's own.
  assert.match(out, /^1\.\.2\n# tests 2\n# suites 0\n# pass 1\n# fail 0\n# cancelled 1$/m, out);
});
