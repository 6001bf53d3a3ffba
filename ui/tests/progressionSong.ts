// A song of four chords, one a bar: I ii IV V in a major key, i iv VI VII in
// a minor one, each a close triad under its root an octave up, with the
// chord timeline the harmony generator writes.
import type { ChordSegment, Track } from '../src/project/model';

export interface ProgressionChord {
  /** Semitones of the root above the tonic. */
  root: number;
  tones: number[];
  /** Letters of the root above the tonic's letter. */
  letterSteps: number;
  suffix: string;
}

export const PROGRESSION_DEGREES: Record<'major' | 'minor', ProgressionChord[]> = {
  major: [{ root: 0, tones: [0, 4, 7], letterSteps: 0, suffix: '' }, { root: 2, tones: [0, 3, 7], letterSteps: 1, suffix: 'm' },
    { root: 5, tones: [0, 4, 7], letterSteps: 3, suffix: '' }, { root: 7, tones: [0, 4, 7], letterSteps: 4, suffix: '' }],
  minor: [{ root: 0, tones: [0, 3, 7], letterSteps: 0, suffix: 'm' }, { root: 5, tones: [0, 3, 7], letterSteps: 3, suffix: 'm' },
    { root: 8, tones: [0, 4, 7], letterSteps: 5, suffix: '' }, { root: 10, tones: [0, 4, 7], letterSteps: 6, suffix: '' }],
};

export function progressionSong(tonic: number, scale: 'major' | 'minor'): Track[] {
  const chords = PROGRESSION_DEGREES[scale];
  const note = (pitch: number, start: number) => ({ pitch, start, duration: 4, velocity: 0.8 });
  const timeline: ChordSegment[] = chords.map((c, i) => {
    const root = (tonic + c.root) % 12;
    return { startBeat: 4 * i, endBeat: 4 * i + 4, rootPitchClass: root, quality: c.tones[1] === 3 ? 'minor' : 'major', pitchClasses: c.tones.map((t) => (root + t) % 12) };
  });
  const base = (i: number) => 48 + ((tonic + chords[i].root) % 12);
  return [
    { id: 'melody', type: 'melody', name: 'Melody', notes: chords.map((_c, i) => note(base(i) + 24, 4 * i)), muted: false, solo: false, visible: true, instrument: 'piano' },
    { id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: chords.flatMap((c, i) => c.tones.map((t) => note(base(i) + t, 4 * i))),
      muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: timeline },
  ];
}
