import { describe, expect, it } from 'vitest';
import { chipLabelText, chooseMode, naturalWidth, planChips, reportsFit, shortLabelsForced, type ChipLabel } from '../src/roll/chipLayout';

const measure = (text: string) => text.length * 7;
const melody: ChipLabel = { id: 'melody', melody: true, displayName: 'Melody', shortLabel: 'Mel', harmonyNumber: false, partLabel: false };
const harmony = (n: number): ChipLabel => ({ id: `harmony-${n}`, melody: false, displayName: `Harmony ${n}`, shortLabel: `H${n}`, harmonyNumber: true, partLabel: false });
const named = (id: string, name: string): ChipLabel => ({ id, melody: false, displayName: name, shortLabel: name, harmonyNumber: false, partLabel: false });

describe('track chips', () => {
  it('natural widths follow the mode and the kind of name', () => {
    // A short name is sized by its content: 10 + 16 + 8 + 42 + 8 + 70 + 10 + 6 with three buttons.
    expect(naturalWidth(melody, 'comfortable', 3, false, measure)).toBe(170);
    expect([3, 4].map((n) => naturalWidth(harmony(1), 'compact', n, false, measure))).toEqual([150.3, 148]);
    expect(naturalWidth(harmony(1), 'comfortable', 2, false, measure)).toBe(176);
    // Forced short labels size the harmony chip by "H1".
    expect(naturalWidth(harmony(1), 'compressed', 3, true, measure)).toBe(Math.ceil(6 + 16 + 4 + 14 + 4 + 70 + 4 + 6));
    // A long name: base + characters, the long-name extra, at most the mode's maximum.
    expect(naturalWidth(named('x', 'A rather long part name'), 'comfortable', 3, false, measure)).toBe(Math.min(240, 96 + 23 * 7.8 + Math.min(36, 11 * 1.4)));
  });

  it('the mode narrows as the strip does', () => {
    const chips = [melody, harmony(1), harmony(2)];
    expect([0, 2000, 470, 400].map((w) => chooseMode(chips, w, false, measure))).toEqual(['comfortable', 'comfortable', 'compact', 'compressed']);
  });

  it('a narrow strip puts the last chips behind "+N", never the selected one', () => {
    const chips = [melody, ...[1, 2, 3, 4, 5].map(harmony)];
    const plan = planChips(chips, 500, 'harmony-5', false, measure);
    expect(plan.mode).toBe('compressed');
    // Three minimum widths fit beside the "+N" button; the selected fifth chip trades places with the third.
    expect(plan.visible.map((v) => v.id)).toEqual(['melody', 'harmony-1', 'harmony-5']);
    expect(plan.overflow).toEqual(['harmony-3', 'harmony-4', 'harmony-2']);
    const total = plan.visible.reduce((a, v) => a + v.width, 0) + 6 * (plan.visible.length - 1) + 62;
    expect(total).toBeLessThanOrEqual(500 + 0.5);
  });

  it('spare width goes to the melody first, then in equal shares; same-length harmony names match', () => {
    const plan = planChips([melody, harmony(1), harmony(2)], 2000, 'melody', false, measure);
    expect(plan.overflow).toEqual([]);
    const [m, h1, h2] = plan.visible.map((v) => v.width);
    expect(m).toBe(170);
    expect(h1).toBe(176);
    expect(h2).toBe(h1);
    // An unknown width gives every chip its preferred width.
    expect(planChips([melody, harmony(1)], 0, 'melody', false, measure).visible.map((v) => v.width)).toEqual([170, 176]);
  });

  it('labels follow the chips\' fit reports', () => {
    const h1 = harmony(1);
    const h2 = harmony(2);
    const other = named('x', 'Strings');
    expect([melody, h1, other].map(reportsFit)).toEqual([true, true, false]);
    // One harmony chip that does not fit switches every harmony chip to its short label; the melody's report does not.
    expect(shortLabelsForced([melody, h1, h2], new Map([['harmony-1', true], ['harmony-2', false]]))).toBe(true);
    expect(shortLabelsForced([melody, h1, h2], new Map([['melody', false], ['harmony-1', true]]))).toBe(false);
    const cases: [ChipLabel, boolean | undefined, number | undefined, boolean, string][] = [
      [h1, undefined, 150, false, 'H1'], // not measured yet and under the compact floor of 166
      [h1, undefined, 170, false, 'Harmony 1'],
      [h1, true, 150, false, 'Harmony 1'], // once measured, the measurement decides
      [h1, true, 170, true, 'H1'], // another harmony chip did not fit
      [melody, false, 150, false, 'Mel'],
      [melody, undefined, 100, true, 'Melody'],
      [other, false, 100, true, 'Strings'],
    ];
    for (const [c, fit, width, forced, want] of cases) expect(chipLabelText(c, fit, width, 'compact', forced), `${c.id} ${fit} ${width} ${forced}`).toBe(want);
  });
});
