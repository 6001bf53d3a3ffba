import { describe, expect, it } from 'vitest';
import { arrivalDelay, changedRefs } from '../src/score/ScoreArrival';
import type { Track } from '../src/project/model';

const track = (id: string, notes: [number, number, number][]): Track => ({
  id, type: 'harmony', name: id, muted: false, solo: false, visible: true, instrument: 'piano',
  notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 })),
} as Track);

describe('notes arriving in the score', () => {
  it('finds the notes an edit changed: moved, re-pitched, lengthened or added, by their new place', () => {
    const before = [track('a', [[60, 0, 1], [62, 1, 1], [64, 2, 1]]), track('b', [[48, 0, 4]])];
    const after = [track('a', [[60, 0, 1], [63, 1, 1], [64, 2, 2], [65, 3, 1]]), track('b', [[48, 0, 4]])];
    expect([...changedRefs(before, after)].sort()).toEqual(['a 1', 'a 2', 'a 3']);
    // The same note in another track is a change of that track.
    expect([...changedRefs([track('a', [[60, 0, 1]]), track('b', [])], [track('a', [[60, 0, 1]]), track('b', [[60, 0, 1]])])]).toEqual(['b 0']);
    expect(changedRefs(before, before).size).toBe(0);
  });

  it('takes a song with none of the notes kept for another song, not an edit', () => {
    expect(changedRefs([track('a', [[60, 0, 1], [62, 1, 1]])], [track('a', [[61, 0, 1], [63, 1, 1]])]).size).toBe(0);
    // From an empty score every note is new.
    expect([...changedRefs([track('a', [])], [track('a', [[60, 0, 1]])])]).toEqual(['a 0']);
  });

  it('delays each new note 120 ms plus up to 500 ms by its place in view', () => {
    expect(arrivalDelay(0, 0, 16)).toBe(120);
    expect(arrivalDelay(8, 0, 16)).toBe(370);
    expect(arrivalDelay(16, 0, 16)).toBe(620);
    // Notes outside the span in view take its ends; a single beat has no span.
    expect(arrivalDelay(40, 0, 16)).toBe(620);
    expect(arrivalDelay(3, 3, 3)).toBe(120);
  });
});
