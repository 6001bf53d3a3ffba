// The alternatives shown above the score's chord names: for each chord the
// first two of its original chord (when it was changed) and the chords the
// alternatives picker offers, each differing from the chord and the others.
import { chordAlternatives, chordMenuAt, formatChord, namePitchClassSet, type LabelOptions } from '../chords/chords';
import type { Track } from '../project/model';

/** One alternative of a chord: its name, and what choosing it applies. */
export interface AlternativeChoice {
  name: string;
  /** The chord as it was first written: choosing it puts the original notes back. */
  original: boolean;
  /** The chord's pitch classes, root first. */
  pitchClasses: number[];
}

/** The chord symbol of a set of pitch classes with its first as root, or `fallback` when it has no name. */
function nameOf(pcs: readonly number[], o: LabelOptions, fallback: string): string {
  const named = namePitchClassSet(pcs);
  return named ? formatChord({ ...named, root: pcs[0] }, o) : fallback;
}

/** The alternatives drawn above one chord, at most two. */
export function chordAlternativeChoices(tracks: readonly Track[], chord: { beat: number; text: string }, key: string | null, scale: string | null, o: LabelOptions): AlternativeChoice[] {
  const out: AlternativeChoice[] = [];
  const add = (choice: AlternativeChoice) => {
    if (choice.name && choice.name !== chord.text && !out.some((c) => c.name === choice.name) && out.length < 2) out.push(choice);
  };
  const menu = chordMenuAt(tracks, chord.beat);
  if (menu) {
    const { rootPitchClass, pitchClasses } = menu.originalSegment;
    const rooted = [rootPitchClass, ...pitchClasses.filter((p) => p !== rootPitchClass)];
    add({ name: nameOf(rooted, o, ''), original: true, pitchClasses: rooted });
  }
  for (const a of chordAlternatives(tracks, chord.beat, key, scale)) add({ name: nameOf(a.pitchClasses, o, a.chordSymbol), original: false, pitchClasses: a.pitchClasses });
  return out;
}

export function chordAlternativeNames(tracks: readonly Track[], chords: readonly { beat: number; text: string }[], key: string | null, scale: string | null, o: LabelOptions): { beat: number; names: string[] }[] {
  return chords.map((c) => ({ beat: c.beat, names: chordAlternativeChoices(tracks, c, key, scale, o).map((a) => a.name) })).filter((a) => a.names.length > 0);
}
