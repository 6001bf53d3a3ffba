// The tour's step logic without the cards: what each application event does
// to the current step, which status line shows, and when Next shows.
import type { AppEvent } from '../shell/appEvents';
import type { Text } from '../i18n';
import { PLAY_STALL_MS, TOUR_LENGTH, TOUR_STEPS, type TourStatus, type TourStep } from './tourSteps';

export const DEFAULT_STATUS_LINE = 'Use the highlighted control to continue.';

export interface TourHooks {
  now(): number;
  /** Runs `fn` after `ms`; the returned function cancels it. */
  schedule(ms: number, fn: () => void): () => void;
  /** The current step's card should show the step's status again. */
  render(): void;
  /** Moving to another step (the cards follow); past the last one finishes. */
  moved(index: number): void;
  finished(): void;
  choiceName(event: AppEvent): string | null;
  onPresetListOpened?(): void;
  onPlaybackSeen?(step: TourStep): void;
  onAdjusted?(step: TourStep): void;
  makeFuller?(): void;
  closeExport?(): void;
}

const isEventStep = (s: TourStep) => s.expectedAction.type === 'event';
const advanceTypes = (s: TourStep) => (s.expectedAction.type === 'event' ? s.expectedAction.advanceEventTypes ?? [] : []);

export class TourMachine {
  index = 0;
  status: TourStatus = 'viewing';
  private seenMain = false;
  private failures = 0;
  private failureMessage: string | null = null;
  private choice: string | null = null;
  private enteredAt = 0;
  private timers: (() => void)[] = [];

  constructor(private readonly hooks: TourHooks) {}

  get step(): TourStep {
    return TOUR_STEPS[this.index];
  }

  enter(index: number): void {
    this.clearTimers();
    this.index = Math.min(TOUR_LENGTH - 1, Math.max(0, index));
    this.status = isEventStep(this.step) ? 'waiting' : 'viewing';
    this.seenMain = false;
    this.failures = 0;
    this.failureMessage = null;
    this.choice = null;
    this.enteredAt = this.hooks.now();
    if (this.step.id !== 'export') this.hooks.closeExport?.();
    this.hooks.moved(this.index);
  }

  stop(): void {
    this.clearTimers();
  }

  private clearTimers(): void {
    this.timers.forEach((t) => t());
    this.timers = [];
  }

  private later(ms: number, fn: () => void): void {
    const index = this.index;
    this.timers.push(this.hooks.schedule(ms, () => {
      if (this.index === index) fn();
    }));
  }

  private set(status: TourStatus): void {
    this.status = status;
    this.hooks.render();
  }

  goNext(): void {
    if (this.index + 1 >= TOUR_LENGTH) this.hooks.finished();
    else this.enter(this.index + 1);
  }

  goBack(): void {
    if (this.index > 0) this.enter(this.index - 1);
  }

  handle(event: AppEvent): void {
    const step = this.step;
    const action = step.expectedAction;
    if (event.timestampMs < this.enteredAt || action.type !== 'event') return;
    if (event.type === 'preset.opened') {
      if (step.visualTreatment === 'preset-spotlight') this.hooks.onPresetListOpened?.();
      return;
    }
    if (action.failureEventTypes?.includes(event.type)) {
      this.failures += 1;
      this.failureMessage = typeof event.message === 'string' && event.message ? event.message : null;
      this.set(this.failures >= 2 || step.visualTreatment === 'transport-play' ? 'stalled' : 'failure');
      return;
    }
    if (action.advanceEventTypes?.includes(event.type)) {
      if (!this.seenMain) return;
      this.status = 'success';
      this.goNext();
      return;
    }
    if (!action.eventTypes.includes(event.type)) return;
    const allowed =
      (!action.allowedPresets || action.allowedPresets.includes(String(event.preset))) &&
      (!action.allowedVoices || action.allowedVoices.includes(Number(event.voices))) &&
      (!action.allowedPlacements || action.allowedPlacements.includes(String(event.placement)));
    if (!allowed) {
      this.choice = this.hooks.choiceName(event);
      this.set('declined');
      return;
    }
    this.seenMain = true;
    this.set('success');
    if (step.visualTreatment === 'transport-play') {
      this.hooks.onPlaybackSeen?.(step);
      this.later(PLAY_STALL_MS, () => this.set('stalled'));
    }
    if (step.visualTreatment === 'adjust-group') this.hooks.onAdjusted?.(step);
    if (step.id === 'make-it-fuller') this.hooks.makeFuller?.();
    if (advanceTypes(step).length === 0 && step.autoAdvanceDelayMs !== undefined) this.later(step.autoAdvanceDelayMs, () => this.goNext());
  }

  /** The Next button (or the Right arrow key). */
  next(): void {
    const step = this.step;
    if (!isEventStep(step)) {
      this.goNext();
      return;
    }
    if (this.status === 'stalled') {
      this.goNext();
      return;
    }
    if (advanceTypes(step).length > 0) {
      this.set(this.seenMain ? 'success' : 'viewing');
      return;
    }
    if (!this.nextVisible()) {
      this.hooks.render();
      return;
    }
    this.goNext();
  }

  nextVisible(): boolean {
    const step = this.step;
    if (!isEventStep(step)) return step.manualNextAllowed;
    if (this.status === 'stalled' || step.manualNextAllowed) return true;
    if (advanceTypes(step).length > 0) return false;
    if (this.status === 'success' && step.autoAdvanceDelayMs !== undefined) return false;
    return !(this.status === 'waiting' || this.status === 'declined' || this.status === 'failure');
  }

  /** The status line under the card's description, or null for none. */
  statusLine(tr: (text: Text) => string = (t) => t): string | null {
    const s = this.step;
    const text = (t: Text | undefined) => (t === undefined ? null : tr(t));
    switch (this.status) {
      case 'success':
        return text(s.successMicrocopy);
      case 'failure':
        return this.failureMessage ?? text(s.failureMicrocopy);
      case 'stalled':
        return text(s.stalledMicrocopy ?? s.failureMicrocopy);
      case 'declined': {
        const template = text(s.declinedMicrocopy ?? s.waitingMicrocopy);
        return template && template.replace('{choice}', this.choice ?? tr('That one'));
      }
      case 'viewing':
        return text(s.waitingMicrocopy);
      default:
        return text(s.waitingMicrocopy ?? DEFAULT_STATUS_LINE);
    }
  }
}
