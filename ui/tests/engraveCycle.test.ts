import { afterEach, describe, expect, it, vi } from 'vitest';
import { EngraveCycle, type EngraveInputs, type EngraveOutcome } from '../src/score/engraveCycle';

const inputs = (voices: unknown): EngraveInputs => ({ voices, meter: '4/4', key: undefined, quantize: null, minBars: 0 });
const decisions = (tag: string) => ({ tag, bars: [], beatsPerBar: 4, barCount: 0, grid: 0.25, warnings: [] });

function deferred() {
  let resolve!: (v: unknown) => void;
  const promise = new Promise<unknown>((r) => (resolve = r));
  return { promise, resolve };
}

/** A cycle whose calls wait until the test answers them, in the order they were made. */
function heldCalls() {
  const calls: ReturnType<typeof deferred>[] = [];
  const cycle = new EngraveCycle(() => {
    const d = deferred();
    calls.push(d);
    return d.promise;
  }, () => {}, 8000);
  return { calls, cycle };
}

afterEach(() => vi.useRealTimers());

describe('the engraving cycle', () => {
  it('keeps one request in flight; the newest waiting inputs go next and only their answer is drawn', async () => {
    const calls: { request: unknown; d: ReturnType<typeof deferred> }[] = [];
    const outcomes: EngraveOutcome[] = [];
    const cycle = new EngraveCycle((request) => {
      const d = deferred();
      calls.push({ request, d });
      return d.promise;
    }, (o) => outcomes.push(o));
    const a = inputs([]);
    const b = inputs([]);
    const c = inputs([]);
    cycle.ask(a, { op: 'engrave', n: 1 });
    cycle.ask(b, { op: 'engrave', n: 2 });
    cycle.ask(c, { op: 'engrave', n: 3 });
    cycle.ask(c, { op: 'engrave', n: 3 });
    expect(calls).toHaveLength(1);
    calls[0].d.resolve(decisions('a'));
    await Promise.resolve();
    await Promise.resolve();
    expect(outcomes).toEqual([]);
    expect(calls.map((x) => (x.request as { n: number }).n)).toEqual([1, 3]);
    calls[1].d.resolve(decisions('c'));
    await new Promise((r) => setTimeout(r, 0));
    expect(outcomes.map((o) => [(o.decisions as unknown as { tag: string }).tag, o.inputs === c])).toEqual([['c', true]]);
    cycle.ask(c, { op: 'engrave', n: 4 });
    expect(calls).toHaveLength(2);
  });

  it('fails a call that does not answer in time and does not ask again for the same inputs', async () => {
    vi.useFakeTimers();
    const outcomes: EngraveOutcome[] = [];
    let asked = 0;
    const cycle = new EngraveCycle(() => {
      asked++;
      return new Promise(() => {});
    }, (o) => outcomes.push(o), 8000);
    const a = inputs([]);
    cycle.ask(a, { op: 'engrave' });
    await vi.advanceTimersByTimeAsync(7999);
    expect(outcomes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(outcomes[0].decisions).toBeNull();
    expect(String(outcomes[0].error)).toContain('no answer in 8000 ms');
    cycle.ask(a, { op: 'engrave' });
    expect(asked).toBe(1);
    expect(cycle.answerFor(a)?.decisions).toBeNull();
  });

  it('inputs asked again once others were asked get their own answer, not a later one for the others', async () => {
    vi.useFakeTimers();
    // The same song and width as before, in a new inputs object (the meter changed and changed back, say).
    const song: unknown[] = [];
    const as = (meter: string): EngraveInputs => ({ voices: song, meter, key: undefined, quantize: null, minBars: 0 });
    const cases: { name: string; run: (c: EngraveCycle, calls: ReturnType<typeof deferred>[]) => Promise<void> }[] = [
      {
        name: 'back to the answered inputs while others are in flight and waiting',
        run: async (c, calls) => {
          c.ask(as('4/4'), { op: 'engrave' });
          calls[0].resolve(decisions('4/4'));
          await vi.advanceTimersByTimeAsync(0);
          c.ask(as('3/4'), { op: 'engrave' });
          c.ask(as('2/4'), { op: 'engrave' });
          c.ask(as('4/4'), { op: 'engrave' });
          calls[1].resolve(decisions('3/4'));
          await vi.advanceTimersByTimeAsync(0);
          for (const d of calls.slice(2)) d.resolve(decisions('2/4'));
          await vi.advanceTimersByTimeAsync(0);
        },
      },
      {
        name: 'back to inputs whose call ran past its time while others waited',
        run: async (c, calls) => {
          c.ask(as('4/4'), { op: 'engrave' });
          c.ask(as('3/4'), { op: 'engrave' });
          await vi.advanceTimersByTimeAsync(8000);
          c.ask(as('4/4'), { op: 'engrave' });
          calls[0].resolve(decisions('late'));
          await vi.advanceTimersByTimeAsync(0);
          calls[1]?.resolve(decisions('4/4'));
          await vi.advanceTimersByTimeAsync(0);
        },
      },
    ];
    for (const { name, run } of cases) {
      const { calls, cycle } = heldCalls();
      await run(cycle, calls);
      expect((cycle.answerFor(as('4/4'))?.decisions as unknown as { tag: string } | undefined)?.tag, name).toBe('4/4');
    }
  });

  it('behind a call past its time, newer inputs are drawn the built-in way at once and get their own answer once it ends', async () => {
    vi.useFakeTimers();
    const { calls, cycle } = heldCalls();
    const [a, b, c] = [inputs([]), inputs([]), inputs([])];
    cycle.ask(a, { op: 'engrave' });
    cycle.ask(b, { op: 'engrave' });
    await vi.advanceTimersByTimeAsync(8000);
    // The call for a hangs: b, waiting behind it, is drawn without the engine's decisions.
    expect(cycle.answerFor(b)?.decisions).toBeNull();
    cycle.ask(c, { op: 'engrave' });
    expect(cycle.answerFor(c)?.decisions).toBeNull();
    expect(calls).toHaveLength(1);
    calls[0].resolve(decisions('a'));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(2);
    calls[1].resolve(decisions('c'));
    await vi.advanceTimersByTimeAsync(0);
    expect((cycle.answerFor(c)?.decisions as unknown as { tag: string }).tag).toBe('c');
  });

  it('treats an engine error and a reply without bars as failures', async () => {
    const outcomes: EngraveOutcome[] = [];
    const replies = [Promise.reject(new Error('bad request')), Promise.resolve({ nothing: true })];
    const cycle = new EngraveCycle(() => replies.shift()!, (o) => outcomes.push(o));
    cycle.ask(inputs([]), { op: 'engrave' });
    await new Promise((r) => setTimeout(r, 0));
    cycle.ask(inputs([]), { op: 'engrave' });
    await new Promise((r) => setTimeout(r, 0));
    expect(outcomes.map((o) => [o.decisions, String(o.error)])).toEqual([[null, 'Error: bad request'], [null, 'Error: the engraving answer has no bars']]);
  });
});
