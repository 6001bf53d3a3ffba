import { describe, expect, it } from 'vitest';
import { buttonZoom, fitView, keepPitchOffset, keyZoom, wheelZoomFactor } from '../src/roll/viewZoom';
import { notesWithin } from '../src/roll/PianoRollView';
import { chooseCorner, parseLength, parsePitch, parseStart, scrubSteps, stepVelocity, summarize, type Corner, type Rect } from '../src/roll/valueStrip';

describe('zoom', () => {
  it('the toolbar steps by 0.1 and the keys by ×/÷1.15, both within the limits', () => {
    expect([buttonZoom(1, 1, false), buttonZoom(1.5, 1, false), buttonZoom(0.5, -1, false), buttonZoom(1.25, 1, true), buttonZoom(2, 1, true)]).toEqual([1.1, 1.5, 0.5, 1.4, 2]);
    expect(keyZoom(1, 1, false)).toBeCloseTo(1.15, 9);
    expect(keyZoom(1, -1, false)).toBeCloseTo(1 / 1.15, 9);
    expect(keyZoom(1.4, 1, false)).toBe(1.5);
    expect(keyZoom(0.5, -1, true)).toBe(0.5);
  });

  it('a wheel event zooms by at most exp(0.24)', () => {
    expect(wheelZoomFactor(-500, 0)).toBeCloseTo(Math.exp(0.24), 9);
    expect(wheelZoomFactor(3, 1)).toBeCloseTo(Math.exp(-0.192), 9);
  });

  it('vertical zoom keeps the pitch under the pointer in place', () => {
    const top = keepPitchOffset(800, 100, 20, 30);
    expect(108 - (top + 100) / 30).toBeCloseTo(108 - (800 + 100) / 20, 9);
  });

  it.each([
    // notes, to selection, usable height → h, v
    [[{ pitch: 60, start: 4, duration: 1 }], false, 600, 1, 1.25],
    [[{ pitch: 60, start: 4, duration: 1 }], true, 600, 1.5, 1.25],
    [[{ pitch: 40, start: 0, duration: 60 }, { pitch: 90, start: 0, duration: 1 }], false, 600, 0.5, 600 / (63 * 16)],
  ])('fitting %# gives its zoom', (notes, toSelection, height, h, v) => {
    const r = fitView({ notes, toSelection, usableHeight: height, bar: 4, viewportWidth: 960, melodyRange: null })!;
    expect(r.h).toBeCloseTo(h, 9);
    expect(r.v).toBeCloseTo(v, 9);
  });

  it('too many rows fall back to the smallest zoom, centred on the melody', () => {
    const r = fitView({ notes: [{ pitch: 30, start: 0, duration: 1 }, { pitch: 100, start: 0, duration: 1 }], toSelection: false, usableHeight: 200, bar: 4, viewportWidth: 960, melodyRange: [60, 72] })!;
    expect(r.v).toBe(0.5);
    expect(r.scrollTop).toBeCloseTo((108 - 66) * 8 - 32 - 84 + 2, 9);
    expect(fitView({ notes: [], toSelection: false, usableHeight: 200, bar: 4, viewportWidth: 960, melodyRange: null })).toBeNull();
  });
});

describe('note value strip', () => {
  it.each([
    ['C#4', 61], ['E4', 64], ['eb-1', 3], ['B♭3', 58], ['G9', 127], ['G#9', null], ['H4', null], ['C', null], ['Cb-1', null],
  ])('pitch %s', (text, pitch) => expect(parsePitch(text)).toBe(pitch));

  it.each([
    ['3.2.3', [4, 4], 9.5], ['3', [4, 4], 8], ['2:4', [4, 4], 7], ['1.5', [4, 4], null], ['0', [4, 4], null], ['2.3', [6, 8], 5], ['2.4', [6, 8], null], ['1.1.5', [4, 4], null],
  ])('start %s in %j', (text, meter, beat) => expect(parseStart(text, meter)).toBe(beat));

  it.each([
    ['1/8 dotted', 0.75], ['2', 8], ['0.1 beats', null], ['1½ beats', 1.5], ['1 1/2 beats', 1.5], ['1/4 triplet', 2 / 3], ['1/8t', 1 / 3],
    ['1/16', 0.25], ['  3/4 BEATS ', null], ['½ beat', 0.5], ['65', null], ['1/32', null], ['1/0', null],
  ])('length %s', (text, beats) => {
    const got = parseLength(text);
    if (beats === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(beats, 6);
  });

  it('loudness steps stay in 1..127 and scrubbing starts after 4 px', () => {
    expect(stepVelocity(64 / 127, 5) * 127).toBeCloseTo(69, 9);
    expect(stepVelocity(126 / 127, 5) * 127).toBeCloseTo(127, 9);
    expect([scrubSteps(14, 2), scrubSteps(3, 2), scrubSteps(-14, 2), scrubSteps(15, 6)]).toEqual([5, 0, -5, 1]);
  });

  it('the summary is common within 1e-6, else mixed', () => {
    const s = summarize([{ pitch: 64, start: 1, duration: 1, velocity: 0.5 }, { pitch: 62, start: 1 + 1e-7, duration: 1, velocity: 0.5 }])!;
    expect(s).toEqual({ pitch: 'mixed', start: 1, duration: 1, velocity: 0.5 });
  });

  it('the strip leaves a corner that covers a selected note', () => {
    const rects: Record<Corner, Rect> = {
      'bottom-left': { left: 0, top: 300, right: 200, bottom: 340 }, 'top-left': { left: 0, top: 0, right: 200, bottom: 40 },
      'bottom-right': { left: 600, top: 300, right: 800, bottom: 340 }, 'top-right': { left: 600, top: 0, right: 800, bottom: 40 },
    };
    const inBottomLeft = { left: 10, top: 310, right: 40, bottom: 320 };
    expect(chooseCorner('bottom-left', rects, [inBottomLeft])).toBe('top-left');
    expect(chooseCorner('bottom-right', rects, [inBottomLeft])).toBe('bottom-right');
    // Every corner covered: the one covering the fewest, the earlier on a tie.
    const all = Object.values(rects).map((r) => ({ ...r }));
    expect(chooseCorner('top-right', rects, [...all, rects['top-left'], rects['top-right']])).toBe('bottom-left');
  });
});

// The roll draws only the notes near the shown bars.
it.each([
  // notes (start, duration), window [from, to), the indices that sound in it
  [[[0, 1], [1, 1], [2, 1], [3, 1]], 1.5, 2.5, [1, 2]],
  [[[3, 1], [0, 1], [2, 1], [1, 1]], 1.5, 2.5, [2, 3]],
  [[[0, 100], [1, 1], [50, 1]], 49, 49.5, [0]],
  [[[0, 1], [5, 1]], 2, 4, []],
  [[[0, 2], [2, 2]], 2, 4, [1]],
])('notesWithin %j [%s, %s) → %j', (spans, from, to, expected) => {
  const notes = (spans as number[][]).map(([start, duration]) => ({ pitch: 60, start, duration, velocity: 0.8 }));
  expect(notesWithin(notes, from as number, to as number)).toEqual(expected);
});
