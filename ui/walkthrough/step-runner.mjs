// The walk-throughs' steps and their time limits. A walk-through is as long as
// its steps make it, so no limit bounds the whole run: each step has a limit of
// its own, and a watchdog ends a run only once it has stopped moving on, that
// is when for a while no step has begun or ended and nothing has been logged
// (outside a step whose own limit bounds it). Either way the failure names the
// step the run was in.
//
// The limits hold on a machine busy many times over (the slowest steps, the
// long songs' sheet music and PDFs, take some 30 s beside a developer's usual
// work and several times that on a machine with a busy process for each core
// beside the run); a step that hangs without a limit of its own is ended by
// them in minutes.

/** The time limit of a step that names none of its own. */
export const STEP_LIMIT_MS = 300_000;
/** How long a run may go without a step beginning or ending, or a line logged, outside a step with a limit. */
export const QUIET_LIMIT_MS = 300_000;

/** The steps running now, outermost first: `{ name, started, limitMs }` (`limitMs` null for a step bounded by the watchdog). */
const running = [];
let lastMove = Date.now();
let lastLine = '';
let lastEnded = '';

function movedOn(line) {
  lastMove = Date.now();
  if (line) lastLine = line;
}

/** Where the run is: the steps it is in, outermost first, or the step it last finished. */
export function whereNow() {
  if (running.length) return `the step ${running.map((s) => `"${s.name}"`).join(' > ')}`;
  return lastEnded ? `no step (the last one to end: "${lastEnded}")` : 'no step (none has begun)';
}

/** A step that ran past its limit. */
export class StepLimitError extends Error {}

/**
 * Runs `fn` as the step `name`: it fails once it has run `limitMs` (by default STEP_LIMIT_MS; null
 * leaves it to the watchdog). A failure of the step names it. Resolves with `fn`'s value and the
 * step's time in ms.
 */
export async function runStep(name, fn, { limitMs = STEP_LIMIT_MS } = {}) {
  const entry = { name, started: Date.now(), limitMs };
  running.push(entry);
  movedOn();
  const path = whereNow();
  let timer;
  try {
    const work = (async () => fn())();
    const value = limitMs == null ? await work : await Promise.race([work, new Promise((_, reject) => {
      timer = setTimeout(() => reject(new StepLimitError(`${path} did not end within ${limitMs / 1000} s`)), limitMs);
    })]);
    return { value, ms: Date.now() - entry.started };
  } catch (error) {
    // Named once, by the innermost step it failed in (in its stack, which the walk-throughs print).
    if (error instanceof Error && !error.walkStep) {
      error.walkStep = path;
      if (!(error instanceof StepLimitError)) error.stack = `in ${path}: ${error.stack}`;
    }
    throw error;
  } finally {
    clearTimeout(timer);
    running.splice(running.indexOf(entry), 1);
    lastEnded = name;
    movedOn();
  }
}

/**
 * The `step(name, fn, options)` of a group of steps: runs the step within its limit (options.limitMs,
 * as runStep), then logs "  ok  NAME (N ms)".
 */
export function stepRunner(log = console.log) {
  return async (name, fn, options) => {
    const { value, ms } = await runStep(name, fn, options);
    log(`  ok  ${name} (${ms} ms)`);
    return value;
  };
}

/** A part of a walk-through made of many steps: no limit of its own (the watchdog bounds it), named where the run stops. */
export function part(name, fn) {
  return runStep(name, fn, { limitMs: null }).then(({ value }) => value);
}

/**
 * Watches the run: once for `quietMs` no step has begun or ended and nothing has been logged (a line
 * of console.log), outside a step with a limit of its own, calls `onStall` with a message that names
 * the step and the last line. Returns `stop()`.
 */
export function watchProgress(what, onStall, { quietMs = QUIET_LIMIT_MS, everyMs = 1000 } = {}) {
  const plainLog = console.log;
  console.log = (...args) => {
    movedOn(args.map(String).join(' ').trim());
    plainLog(...args);
  };
  movedOn();
  const timer = setInterval(() => {
    const innermost = running.at(-1);
    if (innermost && innermost.limitMs != null) return;
    const quiet = Date.now() - lastMove;
    if (quiet < quietMs) return;
    stop();
    onStall(`${what} FAILED: nothing moved on for ${Math.round(quiet / 1000)} s in ${whereNow()}${lastLine ? `; the last line: "${lastLine}"` : ''}`);
  }, everyMs);
  const stop = () => {
    clearInterval(timer);
    console.log = plainLog;
  };
  return stop;
}
