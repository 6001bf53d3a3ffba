// The alternatives shown above the score's chord names: for each chord the
// first two of its original chord (when it was changed) and the chords the
// alternatives picker offers, each differing from the chord and the others.
import { chordAlternatives, chordMenuAt, formatChord, namePitchClassSet, type LabelOptions } from '../chords/chords';
import type { Track } from '../project/model';

/** The chord symbol of a set of pitch classes with its first as root, or `fallback` when it has no name. */
function nameOf(pcs: readonly number[], o: LabelOptions, fallback: string): string {
  const named = namePitchClassSet(pcs);
  return named ? formatChord({ ...named, root: pcs[0] }, o) : fallback;
}

export function chordAlternativeNames(tracks: readonly Track[], chords: readonly { beat: number; text: string }[], key: string | null, scale: string | null, o: LabelOptions): { beat: number; names: string[] }[] {
  return chords.map((c) => {
    const names: string[] = [];
    const add = (name: string) => {
      if (name && name !== c.text && !names.includes(name) && names.length < 2) names.push(name);
    };
    const menu = chordMenuAt(tracks, c.beat);
    if (menu) {
      const { rootPitchClass, pitchClasses } = menu.originalSegment;
      const rooted = [rootPitchClass, ...pitchClasses.filter((p) => p !== rootPitchClass)];
      add(nameOf(rooted, o, ''));
    }
    for (const a of chordAlternatives(tracks, c.beat, key, scale)) add(nameOf(a.pitchClasses, o, a.chordSymbol));
    return { beat: c.beat, names };
  }).filter((a) => a.names.length > 0);
}
