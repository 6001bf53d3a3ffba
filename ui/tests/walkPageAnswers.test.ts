// @vitest-environment node
// The walk-throughs' probe of a page (walkthrough/page-answers.mjs): bounded
// by the work of the threads that answer, it ends a page frozen by its own
// work and not one a busy machine only holds back; bounded by the clock, it
// ends either. The clock and the threads' work are the test's own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answered, mainThreadsBusy } from '../walkthrough/page-answers.mjs';

/** A page that answers after `ms` (never, without it). */
const page = (ms?: number) => ({
  executeScript: () => new Promise<string>((resolve) => { if (ms !== undefined) setTimeout(() => resolve('answered'), ms); }),
});

/** Threads that work `share` of each ms of the clock from now on (the program idle). */
function working(share: number) {
  const t0 = Date.now();
  return () => [{ label: 'program', ms: 0 }, { label: 'web process', ms: Math.round((Date.now() - t0) * share) }];
}

async function outcome(promise: Promise<unknown>, ms: number) {
  let state: { value?: unknown; error?: Error } | null = null;
  promise.then((value) => (state = { value }), (error: Error) => (state = { error }));
  await vi.advanceTimersByTimeAsync(ms);
  return state as { value?: unknown; error?: Error } | null;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('a probe bounded by the work of the threads that answer', () => {
  it('ends a page frozen by its own work once it has worked the limit, naming the thread', async () => {
    const probe = answered(page(), 'return 1', [], 3000, working(1));
    expect(await outcome(probe, 2900)).toBe(null);
    const { error } = (await outcome(probe, 200))!;
    expect(error?.message).toMatch(/^the page did not answer within 3000 ms of work \(the web process worked 30\d\d ms in 30\d\d ms\)$/);
  });

  it('waits for a page a busy machine holds back, up to its backstop', async () => {
    // A quarter of each second: 3 s of work after 12 s.
    expect(await outcome(answered(page(10_000), 'return 1', [], 3000, working(0.25)), 10_100)).toEqual({ value: 'answered' });
    const idle = answered(page(), 'return 1', [], 3000, working(0));
    expect(await outcome(idle, 29_900)).toBe(null);
    const { error } = (await outcome(idle, 200))!;
    expect(error?.message).toBe('the page did not answer within 30 s (the program worked 0 ms, the web process worked 0 ms)');
  });
});

describe('a probe bounded by the clock', () => {
  it('answers with the page within the limit, and fails past it', async () => {
    expect(await outcome(answered(page(2900), 'return 1', [], 3000), 3000)).toEqual({ value: 'answered' });
    const { error } = (await outcome(answered(page(3100), 'return 1', [], 3000), 3000))!;
    expect(error?.message).toBe('the page did not answer within 3000 ms');
  });
});

describe('the work of the threads', () => {
  it('reads the main thread of a running process, and none of one that is gone', () => {
    const busy = mainThreadsBusy(() => [{ pid: process.pid, label: 'this test' }, { pid: 2 ** 22 + 1, label: 'gone' }]);
    const [self, gone] = busy();
    expect(self.label).toBe('this test');
    expect(self.ms).toBeGreaterThan(0);
    expect(gone).toEqual({ label: 'gone', ms: 0 });
  });
});
