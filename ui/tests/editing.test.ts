import { describe, expect, it } from 'vitest';
import { carve, defaultLength, gridStep, paintLength, quantizeStart, scaleLockedDelta, seedSnapFromSetting, snapMoveDelta, snapResize, snapStart, snapStore, type SnapState } from '../src/roll/snap';
import { spellPitch } from '../src/notation/spelling';
import { describeDuration, noteLengthBeats } from '../src/notation/noteLengths';

const snap = (quantize: SnapState['quantize'], snapTriplet = false): SnapState => ({ quantize, snapTriplet, noteLength: null, lastLength: null, paintMode: false });

describe('snapping', () => {
  it('the snap starts from the "Snap grid" setting, once', () => {
    seedSnapFromSetting('1/8');
    expect(snapStore.getState().quantize).toBe(8);
    seedSnapFromSetting('off'); // a later change of the setting leaves the roll's snap alone
    expect(snapStore.getState().quantize).toBe(8);
  });

  it('moves keep their offset from the grid; Q puts them on it', () => {
    const s = snap(4);
    expect(1.3 + snapMoveDelta(0.8, s)).toBeCloseTo(2.3);
    expect(1.3 + snapMoveDelta(0.7, s)).toBeCloseTo(1.8);
    expect(quantizeStart(2.3, s)).toBe(2);
    expect(snapMoveDelta(0.37, s, { meta: true })).toBe(0.37);
  });

  it.each([
    [snap(2), 1.7, 1, 2],
    [snap(8, true), 0.7, 2 / 3, 1 / 3],
    [snap(16), 1.3, 1.25, 0.25],
    [snap(null), 1.37, 1.37, 1],
  ])('a click at %#: start and default length', (s, beat, start, length) => {
    expect(snapStart(beat, s)).toBeCloseTo(start, 6);
    expect(defaultLength(s)).toBeCloseTo(length, 6);
  });

  it('resizes and paints on the editing grid', () => {
    const s = snap(4);
    expect(snapResize(1.2, s)).toBe(1);
    expect(snapResize(0.1, s)).toBe(0.5);
    expect(snapResize(0.05, s, { alt: true })).toBe(0.125);
    expect(paintLength(1, 3.2, s)).toBe(3);
    expect(paintLength(1, 1.1, s)).toBe(1);
    expect(gridStep(snap(1))).toBe(4);
  });

  it('Scale Lock finds the nearest delta keeping every note in the scale', () => {
    const cMajor = [0, 2, 4, 5, 7, 9, 11];
    expect(scaleLockedDelta(1, [60, 64], cMajor)).toBe(0);
    expect(scaleLockedDelta(1, [60], cMajor)).toBe(2);
    expect(scaleLockedDelta(3, [108], cMajor)).toBe(0);
    expect(scaleLockedDelta(2, [60], null)).toBe(2);
  });

  it('painting carves notes of the track it covers', () => {
    const notes = [{ start: 0, duration: 2 }, { start: 1.5, duration: 1 }, { start: 2.9, duration: 2 }, { start: 5, duration: 1 }];
    expect(carve(notes, { start: 1, duration: 2 })).toEqual([{ start: 0, duration: 1 }, { start: 3, duration: 1.9 }, { start: 5, duration: 1 }]);
  });
});

describe('spelling and lengths', () => {
  it.each([
    [60, 'C#', true, 'B#3'],
    [66, 'F#', true, 'F#4'],
    [65, 'F#', true, 'E#4'],
    [70, 'F', false, 'Bb4'],
    [63, 'C', false, 'Eb4'],
    [61, 'C', false, 'C#4'],
    [61, 'A', true, 'C#4'],
    [68, 'A', true, 'G#4'],
    [70, 'E', true, 'A#4'],
    [63, 'E', false, 'D#4'],
  ])('%i in %s (minor %s) is %s', (pitch, tonicName, minor, name) => {
    expect(spellPitch(pitch, { tonicName, minor }).name).toBe(name);
  });

  it('names step-entry lengths', () => {
    expect(noteLengthBeats('eighth', 'dotted')).toBe(0.75);
    expect(noteLengthBeats('eighth', 'triplet')).toBe(16 / 48);
    expect(describeDuration(0.75)).toBe('1/8 dotted');
    expect(describeDuration(1 / 3)).toBe('1/8 triplet');
    expect(describeDuration(1)).toBe('1/4');
    expect(describeDuration(3)).toBe('1/2 dotted');
    expect(describeDuration(5)).toBe('5 beats');
  });
});
