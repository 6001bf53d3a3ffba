import { describe, expect, it } from 'vitest';
import {
  applyChordAt, changedChordCount, chordAlternatives, chordMenuAt, chordMenuCache, resetAllChords, restoreOriginal, chordAtBeat, formatChord, intervalName, labelOptionsFor, namePitchClassSet, nameSoundingPitches,
  scoreChordSymbols, transposeChordText, voiceChord,
} from '../src/chords/chords';
import type { Track } from '../src/project/model';

const n = (pitch: number, start: number, duration = 1, velocity = 0.8) => ({ pitch, start, duration, velocity });
const tr = (id: string, type: Track['type'], notes: ReturnType<typeof n>[], extra: Partial<Track> = {}): Track =>
  ({ id, type, name: id, notes, muted: false, solo: false, visible: true, instrument: 'piano', ...extra });
const cMajor = labelOptionsFor({ key: 'C', scale: 'major' }, {});

describe('chord names', () => {
  it.each([
    [[60, 64, 67, 74], 'C(add9)'],
    [[60, 64, 71], 'Cmaj7(no5)'],
    [[57, 60, 64], 'Am'],
    [[64, 67, 72], 'C'],
    [[55, 59, 62, 65], 'G7'],
    [[60, 63, 66, 69], 'Cdim7'],
  ])('%j sound as %s', (pitches, name) => {
    expect(nameSoundingPitches(pitches)?.symbol).toBe(name);
  });

  it('names pitch-class sets and formats numerals', () => {
    expect(namePitchClassSet([7, 11, 2, 5])?.symbol).toBe('G7');
    const chord = nameSoundingPitches([62, 65, 69])!;
    expect(formatChord(chord, { ...cMajor, style: 'numerals' })).toBe('ii');
    expect(formatChord(chord, { ...cMajor, style: 'both' })).toBe('Dm (ii)');
    const fsm = labelOptionsFor({ key: 'F#', scale: 'minor' }, {});
    expect(formatChord(nameSoundingPitches([66, 69, 73])!, fsm)).toBe('F♯m');
    expect(intervalName(0)).toBe('Unison');
    expect(intervalName(24)).toBe('Octave');
    expect(intervalName(7)).toBe('5th');
  });

  it('reads the chord at a beat, or the interval for a counter melody', () => {
    const tracks = [tr('melody', 'melody', [n(76, 0)]), tr('harmony-1', 'harmony', [n(60, 0), n(64, 0), n(67, 0)])];
    expect(chordAtBeat(tracks, 0.5, cMajor)?.text).toBe('C');
    expect(chordAtBeat(tracks, 3, cMajor)).toBeNull();
    const counter = [tr('melody', 'melody', [n(72, 0)]), tr('harmony-1', 'harmony', [n(72, 0)], { generatedBy: 'counterpoint' })];
    expect(chordAtBeat(counter, 0.5, cMajor)).toEqual({ text: 'Unison', interval: true });
  });
});

describe('chord alternatives', () => {
  const tracks = (): Track[] => {
    const timeline = [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7] }];
    return [
      tr('melody', 'melody', [n(76, 0, 4)]),
      tr('harmony-1', 'harmony', [n(67, 0, 4)], { chordTimeline: timeline }),
      tr('harmony-2', 'harmony', [n(64, 0, 4)], { chordTimeline: timeline }),
      tr('harmony-3', 'harmony', [n(60, 0, 4)], { chordTimeline: timeline }),
    ];
  };

  it('offers vi, iii, V and i over a C triad under an E', () => {
    expect(chordAlternatives(tracks(), 1, 'C', 'major').map((a) => a.chordSymbol)).toEqual(['vi', 'iii', 'V', 'i']);
    expect(chordAlternatives(tracks(), 1, null, null)).toEqual([]);
  });

  it('applies a chord with its root in the bass and splits the timeline', () => {
    const { tracks: out, changed } = applyChordAt(tracks(), 1, [9, 0, 4]);
    expect(out.slice(1).map((t) => t.notes[0].pitch)).toEqual([72, 64, 57]);
    expect(changed).toEqual(['harmony-1|72|0|4', 'harmony-3|57|0|4']);
    expect(out[1].chordTimeline).toEqual([{ startBeat: 0, endBeat: 4, rootPitchClass: 9, quality: 'minor', pitchClasses: [9, 0, 4] }]);
    expect(voiceChord([{ pitch: 48 }, { pitch: 52 }, { pitch: 55 }, { pitch: 60 }, { pitch: 64 }, { pitch: 67 }, { pitch: 72 }], [7, 11, 2], new Set()).length).toBe(7);
  });

  it('Original restores the exact pitches after other changes, and is gone once the stack is', () => {
    chordMenuCache.clear();
    const start = tracks();
    const menu = chordMenuAt(start, 1)!;
    const changed = applyChordAt(start, 1, [7, 11, 2]).tracks;
    expect(chordMenuAt(changed, 1)).toBe(menu);
    const back = restoreOriginal(changed, 1, menu).tracks;
    expect(back.map((t) => t.notes[0].pitch)).toEqual(start.map((t) => t.notes[0].pitch));
    expect(back[1].chordTimeline?.[0]).toMatchObject({ rootPitchClass: 0, pitchClasses: [0, 4, 7] });
    expect(changedChordCount(changed)).toBe(1);
    expect(resetAllChords(changed).map((t) => t.notes[0].pitch)).toEqual(start.map((t) => t.notes[0].pitch));
    const regenerated = changed.map((t) => (t.type === 'melody' ? t : { ...t, notes: [{ ...t.notes[0], duration: 2 }] }));
    expect(chordMenuAt(regenerated, 1)).not.toBe(menu);
  });

  it('keeps the notes of a chord in one track apart: unchanged counts as unchanged, and each gets its own pitch back', () => {
    chordMenuCache.clear();
    const triad: Track[] = [{ ...tracks()[1], notes: [48, 52, 55].map((pitch) => ({ pitch, start: 0, duration: 4, velocity: 0.8 })) }];
    chordMenuAt(triad, 1);
    expect(changedChordCount(triad)).toBe(0);
    const changed = applyChordAt(triad, 1, [9, 0, 4]).tracks;
    expect(changedChordCount(changed)).toBe(1);
    expect(resetAllChords(changed)[0].notes.map((n) => n.pitch)).toEqual([48, 52, 55]);
  });

  it('builds score chord symbols without repeats and transposes symbol texts', () => {
    const t = tracks();
    expect(scoreChordSymbols(t, 'major', cMajor)).toEqual([{ beat: 0, text: 'C' }]);
    expect(transposeChordText('F#m7/C#', 1, false)).toBe('Gm7/D');
    expect(transposeChordText('C', 3, true)).toBe('Eb');
    // An imported symbol with a double sharp or flat is written in signs, as the others are.
    expect(transposeChordText('F𝄪m', 1, false)).toBe('G♯m');
    expect(transposeChordText('B𝄫7/E𝄫', 1, true)).toBe('B♭7/E♭');
    expect(transposeChordText('C7/B𝄫', 0, false)).toBe('C7/A');
  });
});
