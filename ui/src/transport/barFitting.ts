// Folding the transport bar into its width, step by step: tighter gaps, an
// icon for Clear Harmony, the readouts as a pill, then Clear, the volume and
// loop, and the dice into the "More controls" popover.

export const FIT_STEPS = ['tighten', 'clear-icon', 'compact', 'clear-fold', 'util-fold', 'dice-fold'] as const;

/** The data-fit token of a step: the names of the steps in force. */
export function fitToken(step: number): string {
  return FIT_STEPS.slice(0, Math.max(0, Math.min(6, step))).join(' ');
}

/** Measured widths by segment and variant ("main:full", "main:tight", "readouts:pill", ...). */
export type SegmentWidths = ReadonlyMap<string, number>;

export interface BarModel {
  widths: SegmentWidths;
  showLoop: boolean;
  hasClear: boolean;
  /** The untightened gap and padding (both sides together). */
  gap: number;
  padding: number;
}

export function defaultSpacing(windowWidth: number): { gap: number; padding: number } {
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  return { gap: clamp(0.0115 * windowWidth, 8, 16), padding: 2 * clamp(0.014 * windowWidth, 12, 20) };
}

/** The width the bar needs at each step 0–6; never more than at the step before. */
export function neededWidths(m: BarModel): number[] {
  const w = (key: string) => m.widths.get(key);
  const variant = (name: string, tight: boolean, fallback: number) => (tight ? w(`${name}:tight`) ?? (w(`${name}:full`) ?? 0) - fallback : w(`${name}:full`) ?? 0);
  const out: number[] = [];
  for (let l = 0; l <= 6; l++) {
    const tight = l >= 1;
    // The first group (Play to Record) keeps its gaps and the bar its left padding at every step.
    const items: number[] = [variant('main', tight, 0)];
    if (l < 5 && m.showLoop) items.push(variant('loop', tight, 6) + (tight ? 6 : 8));
    items.push(l >= 3 ? w('readouts:pill') ?? (w('readouts:full') ?? 0) - 56 : w('readouts:full') ?? 0);
    if (l < 5) items.push(1, variant('volume', tight, 24));
    if ((l >= 4 && m.hasClear) || l >= 5) items.push(40);
    const right: number[] = [];
    if (l < 4 && m.hasClear) right.push(l >= 2 ? 36 : 38);
    if (l < 6) right.push(w('dice:full') ?? 0);
    right.push(w('generate-cluster:full') ?? 0);
    items.push(right.reduce((a, b) => a + b, 0) + 6 * (right.length - 1));
    const gap = tight ? 4 : m.gap;
    const padding = tight ? m.padding / 2 + 8 : m.padding;
    const need = Math.ceil(padding + items.reduce((a, b) => a + b, 0) + gap * (items.length - 1));
    out.push(l > 0 ? Math.min(need, out[l - 1]) : need);
  }
  return out;
}

/**
 * The step to take for a width: the first that fits (6 when none), taken when
 * it folds at least as far as now; unfolding needs 24 px to spare; a bar that
 * overflows folds one step more. `learned` holds content widths seen to
 * overflow at each step. While `held` (its "More controls" open), the bar folds
 * further when it must but does not unfold: what the popover shows stays in it.
 */
export function chooseStep(needs: readonly number[], learned: readonly number[], width: number, current: number, overflowing: boolean, held = false): number {
  // Steps never seen overflowing are holes in `learned`: read them as 0 (map would keep the holes, and Math.max of one is NaN).
  const need = (l: number) => Math.max(needs[l], ...Array.from(learned.slice(l), (v) => v || 0));
  let first = 6;
  for (let l = 0; l <= 6; l++) {
    if (need(l) <= width) {
      first = l;
      break;
    }
  }
  let next = current;
  if (first >= current) next = first;
  else if (!held) {
    for (let l = 0; l < current; l++) {
      if (need(l) + 24 <= width) {
        next = l;
        break;
      }
    }
  }
  if (overflowing && next <= current) next = Math.min(6, current + 1);
  return next;
}
