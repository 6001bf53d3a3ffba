// @vitest-environment node
// The walk-throughs' step runner (walkthrough/step-runner.mjs): a step that
// hangs fails at its own limit with its name, a run that keeps moving on is
// never cut however long it grows, and one that stops is ended by the watchdog
// with the step it stopped in named. The clock is the test's own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { part, QUIET_LIMIT_MS, runStep, STEP_LIMIT_MS, stepRunner, watchProgress } from '../walkthrough/step-runner.mjs';

const never = () => new Promise<never>(() => {});
const after = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** A driver's wait for an element, polling a page in which it never comes, with no limit of its own. */
async function waitForever(page: { has: (selector: string) => boolean }, selector: string) {
  while (!page.has(selector)) await after(25);
}

/** Where a promise stands once the clock has moved on `ms`. */
async function settledAfter<T>(promise: Promise<T>, ms: number) {
  let state: { done: boolean; error?: Error } = { done: false };
  promise.then(() => (state = { done: true }), (error: Error) => (state = { done: true, error }));
  await vi.advanceTimersByTimeAsync(ms);
  return state;
}

let lines: string[] = [];
const log = (line: string) => lines.push(line);
let stopWatching = () => {};
beforeEach(() => {
  vi.useFakeTimers();
  lines = [];
});
afterEach(() => {
  stopWatching();
  vi.useRealTimers();
});

describe('a step that hangs', () => {
  it.each([
    ['its own limit', 20_000, 20_000],
    ['the default limit', undefined, STEP_LIMIT_MS],
  ])('fails at %s, naming itself and the part it is in', async (_, limitMs, expected) => {
    const step = stepRunner(log);
    const page = { has: (selector: string) => selector !== '[data-testid="never"]' };
    const run = part('the sheet music', () => step('the PDF button', () => waitForever(page, '[data-testid="never"]'), { limitMs }));
    expect((await settledAfter(run, expected - 100)).done).toBe(false);
    const { error } = await settledAfter(run, 100);
    expect(error?.message).toBe(`the step "the sheet music" > "the PDF button" did not end within ${expected / 1000} s`);
    expect(lines).toEqual([]);
  });

  it('is ended by its own limit even when that is longer than the watchdog\'s, and one within it passes', async () => {
    const stalls: string[] = [];
    stopWatching = watchProgress('the walk', (m) => stalls.push(m));
    const step = stepRunner(log);
    const long = step('the 500-bar PDF', () => after(QUIET_LIMIT_MS + 60_000), { limitMs: 2 * QUIET_LIMIT_MS });
    expect(await settledAfter(long, QUIET_LIMIT_MS + 60_000)).toEqual({ done: true });
    const hung = step('the 500-bar PDF again', never, { limitMs: 2 * QUIET_LIMIT_MS });
    const { error } = await settledAfter(hung, 2 * QUIET_LIMIT_MS);
    expect(error?.message).toBe(`the step "the 500-bar PDF again" did not end within ${(2 * QUIET_LIMIT_MS) / 1000} s`);
    expect(stalls).toEqual([]);
    expect(lines).toEqual([`  ok  the 500-bar PDF (${QUIET_LIMIT_MS + 60_000} ms)`]);
  });
});

describe('a run of many steps', () => {
  it('is never cut while it moves on, however far its sum passes every limit', async () => {
    const stalls: string[] = [];
    stopWatching = watchProgress('the walk', (m) => stalls.push(m));
    const step = stepRunner(log);
    // Forty steps of two minutes each in a part, and between them lines logged
    // by checks of the part's own: eighty minutes in all.
    const run = part('the language walks', async () => {
      for (let i = 0; i < 20; i++) {
        await step(`step ${i}`, () => after(120_000));
        await after(QUIET_LIMIT_MS - 1000);
        console.log(`  ok  a check of the part's own ${i}`);
        await step(`step ${i}b`, () => after(120_000));
      }
    });
    expect(await settledAfter(run, 20 * (240_000 + QUIET_LIMIT_MS))).toEqual({ done: true });
    expect(stalls).toEqual([]);
    expect(lines).toHaveLength(40);
    expect(lines[0]).toBe('  ok  step 0 (120000 ms)');
  });

  it('that stops between steps is ended by the watchdog, which names the part and the last line', async () => {
    const stalls: string[] = [];
    stopWatching = watchProgress('the walk', (m) => stalls.push(m));
    const step = stepRunner(log);
    let release = () => {};
    const run = part('the scales', async () => {
      await step('the program at 100 %', () => after(1000));
      console.log('  ok  1024 × 700, the program at 100 %');
      await new Promise<void>((r) => (release = r));
    });
    await vi.advanceTimersByTimeAsync(1000 + QUIET_LIMIT_MS - 2000);
    expect(stalls).toEqual([]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(stalls).toEqual([
      `the walk FAILED: nothing moved on for ${QUIET_LIMIT_MS / 1000} s in the step "the scales"; the last line: "ok  1024 × 700, the program at 100 %"`,
    ]);
    // Once.
    await vi.advanceTimersByTimeAsync(2 * QUIET_LIMIT_MS);
    expect(stalls).toHaveLength(1);
    release();
    await run;
  });
});

describe('a step that fails', () => {
  it('names the steps it failed in once, in its stack, and keeps its message', async () => {
    const step = stepRunner(log);
    const run = part('the files', () => step('save', () => {
      throw new Error('no file written');
    }));
    const { error } = await settledAfter(run, 0);
    expect(error?.message).toBe('no file written');
    expect(error?.stack?.split('\n')[0]).toBe('in the step "the files" > "save": Error: no file written');
    expect(lines).toEqual([]);
  });

  it('leaves the next step its own limit and name', async () => {
    await expect(runStep('first', () => Promise.reject(new Error('bad')))).rejects.toThrow('bad');
    const second = runStep('second', never, { limitMs: 1000 });
    expect((await settledAfter(second, 1000)).error?.message).toBe('the step "second" did not end within 1 s');
  });
});
