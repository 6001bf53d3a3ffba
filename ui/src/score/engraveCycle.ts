// The score view's engraving requests: one in flight at a time, newer inputs
// wait (replacing inputs already waiting), answers for superseded inputs are
// dropped, and a call that does not answer in time counts as failed.
import type { NotationRequest } from '../notation/notationBridge';
import type { Decisions } from './plan';

/** The five inputs an engraving answers; compared by identity. */
export interface EngraveInputs {
  voices: unknown;
  meter: unknown;
  key: unknown;
  quantize: unknown;
  minBars: unknown;
}

export interface EngraveOutcome {
  inputs: EngraveInputs;
  /** Null when the engine failed or did not answer: the built-in engraving draws. */
  decisions: Decisions | null;
  error?: unknown;
}

export const ENGRAVE_TIMEOUT_MS = 8000;

const same = (a: EngraveInputs | null | undefined, b: EngraveInputs) =>
  !!a && a.voices === b.voices && a.meter === b.meter && a.key === b.key && a.quantize === b.quantize && a.minBars === b.minBars;

/** Races a call against a time-out that fails with "no answer in {ms} ms". */
export function withTimeout<T>(call: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no answer in ${ms} ms`)), ms);
    call.then((v) => {
      clearTimeout(timer);
      resolve(v);
    }, (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });
}

export class EngraveCycle {
  private stored: EngraveOutcome | null = null;
  /** The call under way; `late` holds its time-out once it has run past its time (it still holds the next request back). */
  private inFlight: { inputs: EngraveInputs; number: number; asked: number; late: unknown } | null = null;
  private waiting: { inputs: EngraveInputs; request: NotationRequest } | null = null;
  private counter = 0;
  /** Number of the newest inputs asked for; an answer for older ones is dropped. */
  private newest = 0;
  /** Requests sent, for the view's counters. */
  sent = 0;

  constructor(
    private readonly engrave: (request: NotationRequest) => Promise<unknown>,
    private readonly onOutcome: (outcome: EngraveOutcome) => void,
    private readonly timeoutMs = ENGRAVE_TIMEOUT_MS,
  ) {}

  /** The stored answer when it is for these inputs. */
  answerFor(inputs: EngraveInputs): EngraveOutcome | null {
    return same(this.stored?.inputs, inputs) ? this.stored : null;
  }

  /** Asks for an engraving of these inputs unless it is answered, in flight or waiting already. */
  ask(inputs: EngraveInputs, request: NotationRequest): void {
    if (same(this.waiting?.inputs, inputs)) return;
    if (same(this.stored?.inputs, inputs)) {
      // Back to the inputs answered last: what was asked since is not wanted, and its answer would replace theirs.
      if (this.inFlight) {
        this.waiting = null;
        this.newest++;
      }
      return;
    }
    if (this.inFlight && this.inFlight.late === undefined && same(this.inFlight.inputs, inputs)) {
      // Back to the inputs in flight: their answer counts again (a call past its time gives none; they are asked again).
      if (this.waiting) {
        this.waiting = null;
        this.newest = this.inFlight.asked;
      }
      return;
    }
    this.newest++;
    if (this.inFlight) {
      this.waiting = { inputs, request };
      // Behind a call past its time the built-in engraving draws them until their own answer comes.
      if (this.inFlight.late !== undefined) this.finish({ inputs, decisions: null, error: this.inFlight.late });
      return;
    }
    this.send(inputs, request);
  }

  private send(inputs: EngraveInputs, request: NotationRequest): void {
    const number = ++this.counter;
    const asked = this.newest;
    this.inFlight = { inputs, number, asked, late: undefined };
    this.sent++;
    const call = this.engrave(request);
    let timedOut = false;
    const settle = () => {
      if (this.inFlight?.number !== number) return;
      this.inFlight = null;
      const next = this.waiting;
      this.waiting = null;
      if (next) this.send(next.inputs, next.request);
    };
    withTimeout(call, this.timeoutMs).then((reply) => {
      if (asked !== this.newest) return;
      const decisions = reply as Decisions | null;
      if (decisions && Array.isArray(decisions.bars)) this.finish({ inputs, decisions });
      else this.finish({ inputs, decisions: null, error: new Error('the engraving answer has no bars') });
    }, (error) => {
      timedOut = error instanceof Error && error.message.startsWith('no answer in ');
      if (timedOut && this.inFlight?.number === number) this.inFlight.late = error;
      if (asked === this.newest) this.finish({ inputs, decisions: null, error });
      // Newer inputs waiting behind it are drawn the built-in way meanwhile.
      else if (timedOut && this.waiting) this.finish({ inputs: this.waiting.inputs, decisions: null, error });
      // A call that timed out still runs; the next request waits until it ends.
      if (!timedOut) settle();
    });
    call.then(settle, settle);
  }

  private finish(outcome: EngraveOutcome): void {
    this.stored = outcome;
    this.onOutcome(outcome);
  }
}
