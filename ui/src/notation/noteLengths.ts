// Step-entry note lengths and the text that names a duration.
import { translateInContext } from '../i18n';

export type BaseLength = 'whole' | 'half' | 'quarter' | 'eighth' | 'sixteenth';
export type LengthModifier = 'plain' | 'dotted' | 'triplet';

export const BASE_LENGTHS: readonly { id: BaseLength; beats: number }[] = [
  { id: 'whole', beats: 4 }, { id: 'half', beats: 2 }, { id: 'quarter', beats: 1 }, { id: 'eighth', beats: 0.5 }, { id: 'sixteenth', beats: 0.25 },
];

/** Rounds to the nearest 1/48 beat, the grid of every entered position and duration. */
export function roundToEntryGrid(beats: number): number {
  return Math.round(beats * 48) / 48;
}

export function noteLengthBeats(base: BaseLength, modifier: LengthModifier = 'plain'): number {
  const b = BASE_LENGTHS.find((l) => l.id === base)!.beats;
  return roundToEntryGrid(modifier === 'dotted' ? b * 1.5 : modifier === 'triplet' ? (b * 2) / 3 : b);
}

const FRACTIONS: [number, string][] = [[4, '1'], [2, '1/2'], [1, '1/4'], [0.5, '1/8'], [0.25, '1/16'], [0.125, '1/32']];

/** Names a length in beats: "1/4", "1/8 dotted", "1/8 triplet", else "1 beat" or "{0} beats". */
export function describeDuration(beats: number): string {
  const near = (a: number, b: number) => Math.abs(a - b) < 1e-3;
  for (const [v, name] of FRACTIONS) {
    if (near(beats, v)) return name;
    if (near(beats, v * 1.5)) return translateInContext('note length', '{0} dotted', [name]);
    if (near(beats, (v * 2) / 3)) return translateInContext('note length', '{0} triplet', [name]);
  }
  if (near(beats, 1)) return translateInContext('note length', '1 beat');
  const rounded = Math.round(beats * 100) / 100;
  return translateInContext('note length', '{0} beats', [rounded]);
}
