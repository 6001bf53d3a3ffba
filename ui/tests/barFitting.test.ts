import { describe, expect, it } from 'vitest';
import { chooseStep, fitToken, neededWidths } from '../src/transport/barFitting';

const widths = new Map([
  ['main:full', 140], ['loop:full', 36], ['readouts:full', 420], ['volume:full', 130], ['dice:full', 40], ['generate-cluster:full', 120],
]);

describe('fitting the transport bar', () => {
  it('each step needs less: tight variants by their fallbacks, then the folds', () => {
    const needs = neededWidths({ widths, showLoop: true, hasClear: true, gap: 10, padding: 24 });
    // Step 0: 24 + 140 + (36 + 8) + 420 + 1 + 130 + (38 + 40 + 120 + 12) and 5 gaps of 10 between the 6 items.
    expect(needs[0]).toBe(24 + 140 + 44 + 420 + 1 + 130 + 210 + 50);
    // Step 1: the left padding kept and 8 px on the right, gap 4, main as it was (Play to Record stay in place),
    // loop − 6 with a 6 px cluster gap, volume − 24.
    expect(needs[1]).toBe(12 + 8 + 140 + 36 + 420 + 1 + 106 + 210 + 20);
    expect(needs[2]).toBe(needs[1] - 2);
    expect(needs[3]).toBe(needs[2] - 56);
    // Clear folds behind the 40 px overflow button: 897 px, more than step 3, so step 3's width stands.
    expect(needs[4]).toBe(needs[3]);
    // Then volume and loop, then the dice.
    expect(needs[5]).toBe(20 + 140 + 364 + 40 + 166 + 12);
    expect(needs[6]).toBe(20 + 140 + 364 + 40 + 120 + 12);
    for (let l = 1; l <= 6; l++) expect(needs[l]).toBeLessThanOrEqual(needs[l - 1]);
    // A measured tight variant replaces the fallback.
    const measured = neededWidths({ widths: new Map([...widths, ['main:tight', 100]]), showLoop: true, hasClear: true, gap: 10, padding: 24 });
    expect(needs[1] - measured[1]).toBe(40);
  });

  it('folds as far as needed at once, unfolds only with 24 px to spare, and folds more when the content still overflows', () => {
    const needs = [1000, 950, 948, 892, 854, 700, 660];
    const none: number[] = [];
    expect(chooseStep(needs, none, 1200, 0, false)).toBe(0);
    expect(chooseStep(needs, none, 900, 0, false)).toBe(3);
    expect(chooseStep(needs, none, 500, 2, false)).toBe(6);
    expect(chooseStep(needs, none, 960, 3, false)).toBe(3); // 950 + 24 does not fit
    expect(chooseStep(needs, none, 980, 3, false)).toBe(1);
    expect(chooseStep(needs, none, 900, 3, true)).toBe(4);
    // Held (its popover open), the bar does not unfold, though it still folds when it must.
    expect(chooseStep(needs, none, 1200, 5, false, true)).toBe(5);
    expect(chooseStep(needs, none, 690, 5, false, true)).toBe(6);
    expect(chooseStep(needs, none, 900, 5, true, true)).toBe(6);
    // A content width seen to overflow at step 3 keeps that step from being taken.
    expect(chooseStep(needs, [0, 0, 0, 905], 900, 0, false)).toBe(4);
    // Steps never seen overflowing leave holes; the bar still unfolds once it has room.
    const sparse: number[] = [];
    sparse[0] = 0;
    sparse[5] = 0;
    expect(chooseStep(needs, sparse, 1200, 5, false)).toBe(0);
    // Widths are learned only at the steps that overflowed: the steps between stay open for unfolding.
    const learnedAtOverflows: number[] = [];
    learnedAtOverflows[0] = 1010;
    learnedAtOverflows[5] = 720;
    expect(chooseStep(needs, learnedAtOverflows, 1200, 6, false)).toBe(0);
    expect(fitToken(3)).toBe('tighten clear-icon compact');
    expect(fitToken(0)).toBe('');
  });
});
