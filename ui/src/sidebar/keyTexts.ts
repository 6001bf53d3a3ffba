// What the key section says about the key: the candidate keys and their
// hints, the status line under the key, and the words for moving the song.
import { translate, type Text } from '../i18n';
import { FLAT_NAMES, SCALE_TABLE, isMinorFamily, parseKeyName, type KeyCandidate, type KeyDetection } from '../harmony/keyDetection';

/** A key's name for each scale, the tonic as {0}: a language writes key names its own way ("{0}-Moll"). */
const KEY_NAMES: Record<string, Text> = {
  major: '{0} Major', minor: '{0} Minor', 'minor-pentatonic': '{0} Minor Pentatonic', 'major-pentatonic': '{0} Major Pentatonic',
  blues: '{0} Blues', dorian: '{0} Dorian', mixolydian: '{0} Mixolydian', lydian: '{0} Lydian',
};

/** A key as the sidebar writes it: "F♯ Minor", "B♭ Major". */
export function keyDisplay(key: string, scale: string | null | undefined): string {
  const name = key.replace('#', '♯').replace(/^([A-Ga-g])b/, '$1♭');
  return translate(KEY_NAMES[scale ?? 'major'] ?? KEY_NAMES.major, [name]);
}

export function primaryHint(c: KeyCandidate): string {
  const { first, last, topDuration } = c.anchors;
  if (first && last) return translate('your melody starts and ends here');
  if (last) return translate('your melody ends here');
  if (first && topDuration) return translate('your melody starts and rests here');
  if (first) return translate('your melody starts here');
  if (topDuration) return translate('your melody rests here most');
  return translate('the closest fit to your melody');
}

export function otherHint(c: KeyCandidate): string {
  if (!c.isRelativeOfPrimary) return translate('a nearby key');
  return isMinorFamily(c.scale) ? translate('the minor version') : translate('the major version');
}

/** The candidate menu's rows: the primary, then the relatives, then the others. */
export function candidateRows(d: KeyDetection): { primary: KeyCandidate; others: KeyCandidate[] } | null {
  const primary = d.candidates.find((c) => c.isPrimary);
  if (!primary || d.candidates.length < 2) return null;
  const rest = d.candidates.filter((c) => c !== primary);
  return { primary, others: [...rest.filter((c) => c.isRelativeOfPrimary), ...rest.filter((c) => !c.isRelativeOfPrimary)] };
}

const hasAnchor = (c: KeyCandidate) => c.anchors.first || c.anchors.last || c.anchors.topDuration;

/** The line under the key. `live` is the detection of the melody as it is now (3 notes or more), if any. */
export function keyStatusLine(
  key: string | null, keySource: 'auto' | 'manual', storedConfidence: number | null, live: KeyDetection | null,
): string {
  if (!key) return translate('Add notes or import');
  if (keySource === 'manual') return translate('Manual');
  const confidence = storedConfidence ?? live?.confidence ?? null;
  if (confidence === null || confidence >= 0.5) return translate('Auto-detected');
  const primary = live?.candidates.find((c) => c.isPrimary);
  const others = live?.candidates.filter((c) => !c.isPrimary) ?? [];
  if (!primary || others.length === 0) return translate('Loose fit');
  const near = others.find((c) => c.isRelativeOfPrimary) ?? others.find((c) => Math.abs(c.fitWeight - primary.fitWeight) <= 0.05);
  if (near) return translate('Could also be {0}', [keyDisplay(near.key, near.scale)]);
  if (primary.fitNotes.matched < 8) return translate('Short melodies fit several keys');
  if (!hasAnchor(primary)) return translate('Closest fit');
  return translate('Loose fit');
}

/** "A little higher" and friends, with the distance: "A little higher (2 semitones)". */
export function moveWayLabel(d: number): string {
  const size = Math.abs(d);
  const up = d > 0;
  const word = size <= 3
    ? (up ? 'A little higher' : 'A little lower')
    : size <= 8 ? (up ? 'Higher' : 'Lower') : (up ? 'Much higher' : 'Much lower');
  const distance = size === 1 ? translate('1 semitone') : translate('{0} semitones', [size]);
  return translate('{0} ({1})', [translate(word), distance]);
}

/** The move button's text for a picked key (none picked: "Move"). */
export function moveActionLabel(target: string | null, scale: string | null | undefined): string {
  if (!target) return translate('Move');
  const name = target.replace('#', '♯').replace(/^([A-G])b/, '$1♭');
  if (!scale || scale === 'major') return translate('Move to {0} major', [name]);
  if (scale === 'minor') return translate('Move to {0} minor', [name]);
  const scaleName = SCALE_TABLE.find((s) => s.id === scale)?.name ?? 'Major';
  return translate('Move to {0} {1}', [name, translate(scaleName)]);
}

export const MAJOR_RING = ['C', 'G', 'D', 'A', 'E', 'B', 'F#', 'C#', 'G#', 'D#', 'A#', 'F'];
export const MINOR_RING = ['A', 'E', 'B', 'F#', 'C#', 'G#', 'D#', 'A#', 'F', 'C', 'G', 'D'];

/** A ring segment's label; with the enharmonic switch on the sharp keys read as flats. */
export function ringLabel(key: string, minor: boolean, flats: boolean): string {
  const parsed = parseKeyName(key)!;
  const name = flats && key.includes('#') ? FLAT_NAMES[parsed.pitchClass] : key;
  const shown = name.replace('#', '♯').replace(/^([A-G])b/, '$1♭');
  return minor ? shown.toLowerCase() : shown;
}

/** The key name stored for a ring segment. */
export function ringKeyName(key: string, flats: boolean): string {
  return flats && key.includes('#') ? FLAT_NAMES[parseKeyName(key)!.pitchClass] : key;
}
