// The transpose dialog's arithmetic: the interval readout, the tonics a key
// move offers and how far a move to another key goes.
import type { Text } from '../i18n';

/** Button text and full name of each interval, 1 to 12 semitones. */
export const INTERVALS: [string, Text][] = [
  ['m2', 'Minor 2nd'], ['M2', 'Major 2nd'], ['m3', 'Minor 3rd'], ['M3', 'Major 3rd'], ['P4', 'Perfect 4th'], ['TT', 'Tritone'],
  ['P5', 'Perfect 5th'], ['m6', 'Minor 6th'], ['M6', 'Major 6th'], ['m7', 'Minor 7th'], ['M7', 'Major 7th'], ['P8', 'Octave'],
];

// What C becomes, spelled by the interval, 1 to 11 semitones up or down.
const C_UP = ['D♭', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B'];
const C_DOWN = ['B', 'B♭', 'A', 'A♭', 'G', 'G♭', 'F', 'E', 'E♭', 'D', 'D♭'];

type T = (k: Text, a?: unknown[]) => string;

/** The readout of a move by `signed` semitones (1 to 12 either way): the move, the interval, what C becomes. */
export function intervalReadout(signed: number, t: T): [string, string, string] {
  const n = Math.abs(signed);
  const up = signed > 0;
  const move = n === 1 ? t(up ? 'Up 1 semitone' : 'Down 1 semitone')
    : n === 12 ? t(up ? 'Up 12 semitones, an octave' : 'Down 12 semitones, an octave')
      : t(up ? 'Up {0} semitones' : 'Down {0} semitones', [n]);
  const c = n === 12 ? t(up ? 'the C above' : 'the C below') : (up ? C_UP : C_DOWN)[n - 1];
  return [move, t(INTERVALS[n - 1][1]), t('C becomes ') + c];
}

/** The twelve tonics from C, spelled for the mode. */
export function tonicNames(minor: boolean): string[] {
  return minor ? ['C', 'C♯', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'B♭', 'B'] : ['C', 'D♭', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B'];
}

/** The signed semitones from one tonic to another going up or down; the same tonic is a whole octave. */
export function keyDistance(from: number, to: number, up: boolean): number {
  const d = (((to - from) % 12) + 12) % 12;
  return up ? (d === 0 ? 12 : d) : -(d === 0 ? 12 : 12 - d);
}

/** The nearer direction: up when the upward distance is under 6 semitones. */
export const nearerIsUp = (from: number, to: number) => keyDistance(from, to, true) < 6;

/** How big a move sounds: "A little higher" up to 3 semitones, "Higher" up to 8, "Much higher" beyond, with the signed count. */
export function moveSize(signed: number, t: T): string {
  const n = Math.abs(signed);
  const word = signed > 0 ? (n <= 3 ? 'A little higher' : n <= 8 ? 'Higher' : 'Much higher') : n <= 3 ? 'A little lower' : n <= 8 ? 'Lower' : 'Much lower';
  return `${t(word)} (${signed > 0 ? '+' : '−'}${n})`;
}
