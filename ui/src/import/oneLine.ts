// Turning what a file holds into one melody line: notes that start together
// are grouped, doubled notes merged, pairs reduced to one note, chords
// refused; and the plain words that report what had to change.
import { listInSentence, translate, type Text } from '../i18n';

export interface LineNote {
  pitch: number;
  start: number;
  duration: number;
  velocity?: number;
}

export type PairKeep = 'loudest' | 'highest' | 'first' | string;

export interface OneLine<N extends LineNote = LineNote> {
  notes: N[];
  trimmedOverlapCount: number;
  mergedDuplicateCount: number;
  removedPairNoteCount: number;
}

export class ImportFailure extends Error {}

/** The marker by which a file written here is recognised when it comes back. */
export const TESSIRO_MARK = 'Exported from Tessiro';

export const MAX_IMPORT_BYTES = 20 * 1024 * 1024;

/** The refusal of a file holding more notes than a song holds. */
export const TOO_MANY_NOTES = "Couldn't import: that file has more than 300,000 notes, the most a song in Tessiro holds.";

/** The refusal of a file too big to read; {0} its size in MB, {1} the limit. */
export const TOO_BIG_TO_IMPORT = 'That file is too big to import ({0} MB; the limit is {1} MB). Export just the melody from your DAW.';

/** The file's tempo as the project takes it: whole or half beats per minute when within 0.02, else the nearest whole. */
export function roundImportTempo(bpm: number | undefined): number {
  if (bpm === undefined || !Number.isFinite(bpm) || bpm <= 0) return 120;
  const whole = Math.round(bpm);
  if (Math.abs(bpm - whole) <= 0.02) return whole;
  const half = Math.floor(bpm) + 0.5;
  if (Math.abs(bpm - half) <= 0.02) return half;
  return whole;
}

/** Which of two notes starting together stays (A is the first in sort order). */
function choosePair<N extends LineNote>(a: N, b: N, keep: PairKeep): N {
  const higher = a.pitch >= b.pitch ? a : b;
  if (keep === 'highest') return higher;
  if (keep === 'first') return a.start < b.start ? a : b.start < a.start ? b : higher;
  const va = a.velocity ?? 0;
  const vb = b.velocity ?? 0;
  return va > vb ? a : vb > va ? b : higher;
}

/**
 * Reduces notes to one line, or fails as "polyphonic" when chords (three or
 * more pitches at once) or too many pairs are found. A single track whose
 * groups are notes one after another, each ended before the next begins,
 * holds no chord: it fails as "too close", its notes too short and near
 * together to be told apart.
 */
export function reduceToOneLine<N extends LineNote>(input: readonly N[], tempo: number, trackCount: number, keep: PairKeep): OneLine<N> {
  const bpm = Number.isFinite(tempo) && tempo > 0 ? tempo : 120;
  const window = (0.03 * bpm) / 60;
  const sorted = [...input].sort((a, b) => a.start - b.start || a.pitch - b.pitch);
  const polyphonic = () => new ImportFailure(trackCount > 1
    ? `polyphonic: the ${trackCount} note tracks play together; a single-track monophonic melody is needed`
    : 'polyphonic: a monophonic melody is needed');
  const tooClose = () => new ImportFailure('too close: notes follow one another within 30 ms');
  let merged = 0;
  let removed = 0;
  let pairs = 0;
  let groups = 0;
  // Whether a group of two or more pitches had notes that sound together, as the file has them.
  let together = false;
  let groupOverlaps = false;
  let groupEnd = -Infinity;
  const kept: N[] = [];
  // One group at a time (a file may hold millions of notes): its distinct pitches, doubled notes merged into the first.
  const byPitch: N[] = [];
  const endGroup = () => {
    groups++;
    if (byPitch.length >= 2 && groupOverlaps) together = true;
    if (byPitch.length >= 3) throw trackCount <= 1 && !groupOverlaps ? tooClose() : polyphonic();
    if (byPitch.length === 2) {
      pairs++;
      removed++;
      kept.push(choosePair(byPitch[0], byPitch[1], keep));
    } else kept.push(byPitch[0]);
    byPitch.length = 0;
    groupOverlaps = false;
    groupEnd = -Infinity;
  };
  let groupStart = 0;
  for (const n of sorted) {
    if (byPitch.length > 0 && n.start - groupStart > window) endGroup();
    if (byPitch.length === 0) groupStart = n.start;
    if (n.start < groupEnd - 1e-6) groupOverlaps = true;
    groupEnd = Math.max(groupEnd, n.start + n.duration);
    const at = byPitch.findIndex((m) => m.pitch === n.pitch);
    if (at < 0) {
      byPitch.push(n);
      continue;
    }
    const first = byPitch[at];
    const end = Math.max(first.start + first.duration, n.start + n.duration);
    byPitch[at] = { ...first, duration: end - first.start, velocity: Math.max(first.velocity ?? 0, n.velocity ?? 0) };
    merged++;
  }
  if (byPitch.length > 0) endGroup();
  if (groups > 0 && (pairs === groups || (pairs >= 3 && pairs / groups > 0.1))) throw trackCount <= 1 && !together ? tooClose() : polyphonic();
  let trimmed = 0;
  for (let i = 1; i < kept.length; i++) {
    const prev = kept[i - 1];
    if (kept[i].start < prev.start + prev.duration - 1e-6) {
      kept[i - 1] = { ...prev, duration: kept[i].start - prev.start };
      trimmed++;
    }
  }
  return { notes: kept, trimmedOverlapCount: trimmed, mergedDuplicateCount: merged, removedPairNoteCount: removed };
}

export interface ReportCounts {
  trimmedOverlapCount: number;
  mergedDuplicateCount: number;
  removedPairNoteCount: number;
  droppedNoteCount: number;
}

/** What an import had to change, in plain words, or nothing. */
export function importReportText(c: ReportCounts): string | undefined {
  const parts: string[] = [];
  const count = (n: number, one: Text, many: Text) => {
    if (n > 0) parts.push(n === 1 ? translate(one) : translate(many, [n]));
  };
  count(c.trimmedOverlapCount, 'shortened 1 overlapping note', 'shortened {0} overlapping notes');
  count(c.mergedDuplicateCount, 'merged 1 doubled note', 'merged {0} doubled notes');
  count(c.removedPairNoteCount, 'removed 1 note where two started together', 'removed {0} notes where two started together');
  const sentences: string[] = [];
  if (parts.length > 0) {
    sentences.push(translate('To make one melody line, Tessiro {0}.', [listInSentence(parts)]));
  }
  if (c.droppedNoteCount > 0) {
    sentences.push(c.droppedNoteCount === 1
      ? translate('Skipped 1 note the file never ended. If a note is missing, export it again from your DAW.')
      : translate('Skipped {0} notes the file never ended. If a note is missing, export it again from your DAW.', [c.droppedNoteCount]));
  }
  return sentences.length ? sentences.join(' ') : undefined;
}

/** The user's message for a failed import, from the failure's text. */
export function importErrorMessage(failure: string): string {
  const t = failure.toLowerCase();
  if (t.includes('single-track') || t.includes('monophonic')) {
    return translate("Couldn't import: Tessiro harmonizes one melody line, and that file has notes that start at the same time, like a chord. Export just the melody track from your DAW and try again.");
  }
  if (t.includes('too close')) {
    return translate("Couldn't import: that file's notes are so short and close together (several within 30 milliseconds) that Tessiro can't read them as one melody line. Export the melody again from your DAW.");
  }
  if (t.includes('too many notes')) return translate(TOO_MANY_NOTES);
  if (t.includes('no note data')) return translate("Couldn't import: Tessiro couldn't find any notes in that file. It may be incomplete, or the export may not have included the melody track.");
  if (t.includes('empty file')) return translate("Couldn't import: that file is empty. The export may have been interrupted: try exporting it again from your DAW.");
  if (t.includes('riff')) return translate("Couldn't import: that looks like an RMID file. Tessiro reads standard MIDI files: export it again from your DAW as a Standard MIDI File (.mid).");
  if (t.includes('bad chunk')) return translate("Couldn't import: that file isn't a MIDI file Tessiro can read. Make sure it ends in .mid or .midi and was exported from your DAW as a Standard MIDI File.");
  if (t.includes('data ends early') || t.includes('no timesignature')) return translate("Couldn't import: that MIDI file is incomplete or damaged. Try exporting it again from your DAW.");
  if (t.includes('too long')) return translate("Couldn't import: that file has a note past beat 100,000, longer than the longest song Tessiro holds. Export just the melody from your DAW.");
  if (t.includes('json parse')) return translate("Couldn't import: that file couldn't be read. If you meant to open a project, use Open Project… instead of Import….");
  return translate("Couldn't import: that file couldn't be read as MIDI. Try exporting it again from your DAW.");
}

const IMPORT_EXTENSIONS = ['.mid', '.midi', '.json', '.musicxml', '.xml', '.mxl'];

/** The size and name check made before any reading. */
export function validateMidiFile(file: { name: string; size: number }): { valid: true } | { valid: false; error: string } {
  if (file.size > MAX_IMPORT_BYTES) {
    return { valid: false, error: translate(TOO_BIG_TO_IMPORT, [(file.size / (1024 * 1024)).toFixed(1), 20]) };
  }
  const lower = file.name.toLowerCase();
  if (!IMPORT_EXTENSIONS.some((e) => lower.endsWith(e))) {
    const dot = lower.lastIndexOf('.');
    const ext = dot >= 0 ? lower.slice(dot + 1) : lower;
    return { valid: false, error: translate("Tessiro can't import .{0} files. Use a MIDI file (.mid or .midi) or a MusicXML file (.musicxml, .xml or .mxl).", [ext]) };
  }
  return { valid: true };
}

/** A name stored as UTF-8 bytes but read as Latin-1 is decoded again; anything else stays as it is. */
export function repairName(name: string): string {
  if (![...name].some((c) => c.charCodeAt(0) >= 0x80) || [...name].some((c) => c.charCodeAt(0) > 0xff)) return name;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from([...name].map((c) => c.charCodeAt(0))));
  } catch {
    return name;
  }
}
