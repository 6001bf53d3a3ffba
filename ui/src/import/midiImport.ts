// Standard MIDI Files and JSON melodies into a one-melody project: the file
// is read as the MIDI library reads it (tracks split per channel and program,
// notes matched to their note-offs, the note-on counts of each track), in one
// linear pass, and what it holds is reduced to one line.
import { Midi } from '@tonejs/midi';
import { readMidiFile, type MidiRead, type ReadTrack } from './midiRead';
import { detectKey, SCALE_TABLE } from '../harmony/keyDetection';
import { translate, translateInContext } from '../i18n';
import { MAX_SONG_BEATS, MAX_SONG_NOTES, isValidMeter, withinTextBound, type Project, type Track } from '../project/model';
import { maxOf, minOf } from '../project/extremes';
import { ImportFailure, TESSIRO_MARK, importReportText, reduceToOneLine, repairName, roundImportTempo, type LineNote, type PairKeep } from './oneLine';


export interface ImportedNote extends LineNote {
  velocity: number;
}

export interface MelodyRead {
  project: Project;
  droppedNoteCount: number;
  fromTessiro: boolean;
  trimmedOverlapCount: number;
  mergedDuplicateCount: number;
  removedPairNoteCount: number;
}

export function melodyTrack(notes: ImportedNote[], name = 'Melody'): Track {
  return { id: 'melody-1', type: 'melody', name, notes, muted: false, solo: false, visible: true, instrument: 'piano' };
}

/** Why the library could not read the bytes, in the words the messages look for. */
function readerFailure(bytes: Uint8Array, error: unknown): ImportFailure {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  if (bytes.length === 0) return new ImportFailure('empty file');
  const id = String.fromCharCode(...bytes.slice(0, 4));
  if (id === 'RIFF') return new ImportFailure('riff: an RMID file');
  if (/Bad MIDI file/.test(text)) return new ImportFailure(`bad chunk: ${text}`);
  if (/undefined|NaN|out of (range|bounds)|offset/i.test(text) || error instanceof RangeError) return new ImportFailure(`data ends early: ${text}`);
  return new ImportFailure(`could not read: ${text}`);
}

/** Reads the bytes, or fails in the words the messages look for. */
function readBytes(bytes: Uint8Array): MidiRead {
  if (bytes.length === 0) throw readerFailure(bytes, 'empty');
  try {
    return readMidiFile(bytes);
  } catch (error) {
    throw readerFailure(bytes, error);
  }
}

function ticksPerQuarter(read: MidiRead): number {
  return Number.isFinite(read.ppq) && read.ppq > 0 ? read.ppq : 480;
}

function notesOf(track: ReadTrack, tpq: number): ImportedNote[] {
  const notes = new Array<ImportedNote>(track.pitch.length);
  for (let i = 0; i < notes.length; i++) {
    notes[i] = { pitch: track.pitch[i], start: track.ticks[i] / tpq, duration: track.durationTicks[i] / tpq, velocity: Math.min(1, Math.max(0, track.velocity[i] / 127)) };
  }
  return notes;
}

function checkNotes(notes: readonly ImportedNote[]): void {
  for (const n of notes) {
    if (!Number.isFinite(n.pitch) || n.pitch < 0 || n.pitch > 127 || !Number.isFinite(n.start) || !Number.isFinite(n.duration)) throw new ImportFailure('damaged: a note outside 0..127');
    if (n.start + n.duration > MAX_SONG_BEATS) throw new ImportFailure(TOO_LONG);
  }
}

/** A melody of more notes than a song holds is refused. */
function checkNoteCount(notes: readonly ImportedNote[]): void {
  if (notes.length > MAX_SONG_NOTES) throw new ImportFailure('too many notes: more than a song holds');
}

function meterOf(read: MidiRead): [number, number] {
  const meter = read.firstTimeSignature ?? [];
  return isValidMeter(meter) ? [meter[0], meter[1]] : [4, 4];
}

function keyOf(notes: readonly ImportedNote[]): { key: string; scale: string } {
  const d = detectKey(notes);
  return { key: d.key, scale: d.scale };
}

/** Reads a file as one melody, or fails ("polyphonic", "no note data", "incomplete", "damaged", or the reader's words). */
export function readMidiMelody(bytes: Uint8Array, keep: PairKeep): MelodyRead {
  return melodyOf(readBytes(bytes), keep);
}

function melodyOf(read: MidiRead, keep: PairKeep): MelodyRead {
  const noteTracks = read.tracks.filter((t) => t.pitch.length > 0);
  if (noteTracks.length === 0) {
    throw new ImportFailure(read.tracks.some((t) => t.noteOns > 0) ? 'incomplete: the notes never end' : 'no note data');
  }
  const tpq = ticksPerQuarter(read);
  // All tracks' notes by start; of equal starts, in track order (a stable sort).
  const notes = noteTracks.flatMap((t) => notesOf(t, tpq)).sort((a, b) => a.start - b.start);
  const dropped = noteTracks.reduce((sum, t) => sum + Math.max(0, t.noteOns - t.pitch.length), 0);
  checkNotes(notes);
  const tempo = roundImportTempo(read.firstTempoBpm);
  const line = reduceToOneLine(notes, tempo, noteTracks.length, keep);
  checkNoteCount(line.notes);
  const meter = meterOf(read);
  const { key, scale } = keyOf(line.notes);
  const fromTessiro = read.name === TESSIRO_MARK || read.texts.includes(TESSIRO_MARK);
  return {
    project: { tempo, timeSignature: meter, key, scale, tracks: [melodyTrack(line.notes)] },
    droppedNoteCount: dropped, fromTessiro,
    trimmedOverlapCount: line.trimmedOverlapCount, mergedDuplicateCount: line.mergedDuplicateCount, removedPairNoteCount: line.removedPairNoteCount,
  };
}

export interface TrackSummary {
  index: number;
  name: string;
  noteCount: number;
  monophonic: boolean;
  lowest: number;
  highest: number;
  lengthBeats: number;
  notes: ImportedNote[];
  summary: string;
  warning: string | null;
  importWarning?: string;
}

export type Inspection =
  | { kind: 'single'; project: Project; droppedNoteCount: number; warning?: string }
  | { kind: 'error'; message: string }
  | { kind: 'choose'; tempo: number; timeSignature: [number, number]; tracks: TrackSummary[]; recommendedIndex: number | null };

/** The failure of a file with a note past the longest song Tessiro holds. */
const TOO_LONG = 'too long: a note past the longest song';

const SHARPS = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const pitchName = (p: number) => `${SHARPS[((p % 12) + 12) % 12]}${Math.floor(p / 12) - 1}`;

export function readReport(r: MelodyRead): string | undefined {
  return importReportText({ ...r });
}

/**
 * The most tracks with notes a file may offer to choose from. A list of
 * thousands is no choice a musician can make (and the page lays out every
 * row): such a file is refused as it would be without a choice.
 */
const MAX_CHOOSER_TRACKS = 1000;

const words = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** Looks at a file that does not read as one melody: the note tracks it has, for the user to pick the melody. */
export function inspectMidi(bytes: Uint8Array, options: { pairKeep: PairKeep }): Inspection {
  let read: MidiRead;
  try {
    read = readBytes(bytes);
  } catch (error) {
    return { kind: 'error', message: words(error) };
  }
  try {
    const r = melodyOf(read, options.pairKeep);
    return { kind: 'single', project: r.project, droppedNoteCount: r.droppedNoteCount, warning: readReport(r) };
  } catch (failure) {
    return choiceOf(read, words(failure), options.pairKeep);
  }
}

/** An import's read: the file as one melody, or its failure with the tracks to choose from when they can be offered. */
export type ImportRead = { read: MelodyRead } | { failure: string; choice?: Extract<Inspection, { kind: 'choose' }> };

/** Reads the bytes once, as one melody; when that fails and `inspect` asks, looks at the tracks for a choice. */
export function readForImport(bytes: Uint8Array, keep: PairKeep, inspect: boolean): ImportRead {
  let read: MidiRead;
  try {
    read = readBytes(bytes);
  } catch (error) {
    return { failure: words(error) };
  }
  try {
    return { read: melodyOf(read, keep) };
  } catch (failure) {
    const message = words(failure);
    if (!inspect) return { failure: message };
    try {
      const inspection = choiceOf(read, message, keep);
      return { failure: message, ...(inspection.kind === 'choose' ? { choice: inspection } : {}) };
    } catch {
      return { failure: message };
    }
  }
}

/** The tracks of a file whose direct read failed with `message`, for a choice; an error when none can be offered. */
function choiceOf(read: MidiRead, message: string, pairKeep: PairKeep): Inspection {
  const withNotes = read.tracks.map((t, i) => ({ t, i })).filter(({ t }) => t.pitch.length > 0);
  if (withNotes.length < 2 || withNotes.length > MAX_CHOOSER_TRACKS || !message.includes('polyphonic')) return { kind: 'error', message };
  const tempo = roundImportTempo(read.firstTempoBpm);
  const meter = meterOf(read);
  const tpq = ticksPerQuarter(read);
  const barBeats = (meter[0] * 4) / meter[1];
  if (!withNotes.every(({ t }) => notesOf(t, tpq).every((n) => n.start + n.duration <= MAX_SONG_BEATS))) return { kind: 'error', message: TOO_LONG };
  const tracks: TrackSummary[] = withNotes.map(({ t, i }) => {
    const own = notesOf(t, tpq).sort((a, b) => a.start - b.start);
    let notes = own;
    let monophonic = true;
    let tooClose = false;
    let importWarning: string | undefined;
    try {
      const line = reduceToOneLine(own, tempo, 1, pairKeep);
      notes = line.notes;
      importWarning = importReportText({ ...line, droppedNoteCount: Math.max(0, t.noteOns - own.length) });
    } catch (failure) {
      monophonic = false;
      tooClose = words(failure).startsWith('too close');
    }
    const pitches = notes.map((n) => n.pitch);
    const [lowest, highest] = pitches.length ? [minOf(pitches), maxOf(pitches)] : [0, 0];
    const lengthBeats = notes.reduce((m, n) => Math.max(m, n.start + n.duration), 0);
    const bars = Math.max(1, Math.ceil(lengthBeats / barBeats - 1e-6));
    const name = withinTextBound(repairName(t.name ?? '').trim()).trim() || t.instrument?.name || translate('Track {0}', [i + 1]);
    const summary = [
      notes.length === 1 ? translate('1 note') : translate('{0} notes', [notes.length]),
      translateInContext('pitch range', '{0} to {1}', [pitchName(lowest), pitchName(highest)]),
      bars === 1 ? translate('1 bar') : translate('{0} bars', [bars]),
    ].join(' · ');
    return {
      index: i, name, noteCount: notes.length, monophonic, lowest, highest, lengthBeats, notes, summary,
      warning: monophonic ? null : tooClose ? translate("Has notes so short and close together that they can't be read as one line, so it can't be used as the melody.")
        : translate("Has notes that start at the same time, like a chord, so it can't be used as the melody."),
      ...(monophonic ? { importWarning } : {}),
    };
  });
  let recommendedIndex: number | null = null;
  let most = -1;
  for (const t of tracks) if (t.monophonic && t.noteCount > most) {
    most = t.noteCount;
    recommendedIndex = t.index;
  }
  return { kind: 'choose', tempo, timeSignature: meter, tracks, recommendedIndex };
}

/** The project of the track the user picked; it must exist and be one line. */
export function projectFromChoice(inspection: Extract<Inspection, { kind: 'choose' }>, index: number): Project {
  const track = inspection.tracks.find((t) => t.index === index);
  if (!track || !track.monophonic) throw new ImportFailure('polyphonic: the chosen track is not a monophonic line');
  checkNoteCount(track.notes);
  const { key, scale } = keyOf(track.notes);
  return { tempo: inspection.tempo, timeSignature: inspection.timeSignature, key, scale, tracks: [melodyTrack(track.notes, track.name)] };
}

export function base64ToArrayBuffer(text: string): ArrayBuffer {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out.buffer;
}

// ---- JSON melodies ----

export interface JsonMelody {
  bytes: Uint8Array;
  key?: string;
  scale?: string;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A JSON melody as the equivalent one-track MIDI file (480 ticks per quarter), with its key kept aside. */
export function jsonMelodyToMidi(text: string): JsonMelody {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new ImportFailure('json parse: the text is not JSON');
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new ImportFailure('could not read: not a JSON melody');
  const v = value as Record<string, unknown>;
  if (!finite(v.tempo) || v.tempo <= 0) throw new ImportFailure('could not read: tempo');
  const ts = v.timeSignature;
  if (!Array.isArray(ts) || ts.length !== 2 || !ts.every(finite)) throw new ImportFailure('no timeSignature in the JSON melody');
  if (!Array.isArray(v.notes)) throw new ImportFailure('could not read: notes');
  const midi = new Midi();
  midi.header.setTempo(v.tempo);
  // The file's meter fields are bytes: a meter outside the bound is written as the 4/4 it would be read as.
  midi.header.timeSignatures.push({ ticks: 0, timeSignature: isValidMeter(ts) ? [ts[0], ts[1]] : [4, 4] });
  midi.header.update();
  const track = midi.addTrack();
  const tpq = midi.header.ppq;
  for (const n of v.notes as Record<string, unknown>[]) {
    if (typeof n !== 'object' || n === null || !finite(n.pitch) || !finite(n.start) || n.start < 0 || !finite(n.duration) || n.duration <= 0
      || (n.velocity !== undefined && !finite(n.velocity))) throw new ImportFailure('could not read: a note');
    if (n.pitch < 0 || n.pitch > 127) throw new ImportFailure('damaged: a note outside 0..127');
    if (n.start + n.duration > MAX_SONG_BEATS) throw new ImportFailure(TOO_LONG);
    track.addNote({
      midi: n.pitch, ticks: Math.round(n.start * tpq), durationTicks: Math.max(1, Math.round(n.duration * tpq)),
      velocity: Math.min(1, Math.max(0, finite(n.velocity) ? n.velocity : 0.9)),
    });
  }
  return {
    bytes: midi.toArray(),
    ...(typeof v.key === 'string' && typeof v.scale === 'string' ? { key: v.key, scale: v.scale } : {}),
  };
}

export function isKnownScale(id: string): boolean {
  return SCALE_TABLE.some((s) => s.id === id);
}
