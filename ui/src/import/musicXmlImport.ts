// MusicXML scores into a whole arrangement: the notation engine reads the
// file, each part is split into lines that never overlap, one part's top line
// becomes the melody and up to eight other lines become harmony tracks, with
// the score's key, meter, pickup and chord symbols. What the score held that
// the project cannot keep is reported in the interface language.
import { detectKey } from '../harmony/keyDetection';
import { currentLanguage, translate, type Text } from '../i18n';
import { NotationError, bytesToBase64, callNotation, type PerformedNote } from '../notation/notationBridge';
import { MAX_HARMONY_TRACKS, MAX_SONG_BEATS, MAX_SONG_NOTES, songNoteCount, isValidMeter, meterText, withinTextBound, type Project, type ProjectNote, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import type { ImportInput, ImportOptions, ImportResult, PartChoice } from './importFile';
import { TOO_BIG_TO_IMPORT, TOO_MANY_NOTES } from './oneLine';
import { putImportedProject } from './putImported';
import { quotedInNotice } from '../shell/notices';

const EPS = 1e-6;
const MARKS = ['articulation', 'dynamic', 'slur', 'hairpin', 'spelling'] as const;
const SHARP_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

/** A note of the reply: the notation engine's note form, with its marks when present. */
export type ScoreNote = Omit<PerformedNote, 'ref'>;

export interface ScoreReply {
  parts: { name?: string; voices: { staff?: number; notes: ScoreNote[] }[] }[];
  key?: { tonicPc: number; mode: 'major' | 'minor' };
  meter?: [number, number] | null;
  pickup?: number;
  chords?: { beat: number; text: string }[];
  notices?: string[];
}

export interface PartEntry {
  name: string;
  lines: ProjectNote[][];
}

export interface Extraction {
  melody: ProjectNote[];
  harmony: { name: string; notes: ProjectNote[] }[];
  key: string | null;
  scale: 'major' | 'minor' | null;
  timeSignature: [number, number] | null;
  pickup: number;
  chords: { beat: number; text: string }[];
  notices: string[];
}

/** The reply does not have the shape this reader needs. */
class DamagedReply extends Error {}

/** The no-notes failure, told apart from an unreadable file. */
class NoNotes extends Error {}

/** A note past the longest song Tessiro holds. */
class TooLong extends Error {}

/** A meter outside the ones Tessiro holds; the message is the meter's text. */
class MeterOutOfRange extends Error {}

/** The notation engine's refusal of a compressed score that expands past what it reads: its size and the limit, in MB. */
const TOO_BIG_REPLY = /too big to read: (\d+\.\d) MB unpacked, and Tessiro reads at most (\d+) MB/;

const READ_FAILURE = "Couldn't import: Tessiro couldn't read that MusicXML file. Try exporting it again from your notation program.";
const NO_NOTES = "Couldn't import: Tessiro couldn't find any notes in that MusicXML file.";
const TOO_LONG = "Couldn't import: that score has a note past beat 100,000, longer than the longest song Tessiro holds.";
const METER_OUT_OF_RANGE = "Couldn't import: the score's time signature, {0}, isn't one Tessiro can hold. A time signature has 1 to 64 beats to the bar, each a whole, half, quarter, eighth, 16th, 32nd or 64th note.";

/** The most left-out lines a notice names; the rest it counts. */
const NAMED_LEFT_OUT = 5;

/**
 * The most parts a score may have: each is listed in the part chooser, so a
 * score of thousands is refused as soon as it is read. Large orchestral and
 * choral scores have well under a hundred.
 */
export const MAX_SCORE_PARTS = 1000;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function projectNote(n: ScoreNote): ProjectNote {
  const out: ProjectNote = { pitch: n.pitch, start: n.start, duration: n.duration, velocity: 0.8 };
  for (const m of MARKS) if (typeof n[m] === 'string') out[m] = n[m];
  return out;
}

/** Checks the reply's parts and notes; anything else in it is read leniently. */
export function checkReply(value: unknown): ScoreReply {
  if (!isObject(value) || !Array.isArray(value.parts)) throw new DamagedReply('no parts');
  if (value.parts.length > MAX_SCORE_PARTS) throw new DamagedReply('more parts than a score may have');
  const meter = value.meter;
  if (Array.isArray(meter) && meter.length === 2 && meter.every(finite) && !isValidMeter(meter)) throw new MeterOutOfRange(meterText(meter));
  for (const part of value.parts) {
    if (!isObject(part) || !Array.isArray(part.voices)) throw new DamagedReply('a part without voices');
    for (const voice of part.voices) {
      if (!isObject(voice) || !Array.isArray(voice.notes)) throw new DamagedReply('a voice without notes');
      for (const n of voice.notes) {
        if (!isObject(n) || !finite(n.pitch) || n.pitch < 0 || n.pitch > 127 || !finite(n.start) || !finite(n.duration) || n.duration <= 0) {
          throw new DamagedReply('a damaged note');
        }
        if (n.start + n.duration > MAX_SONG_BEATS) throw new TooLong('a note past the longest song');
      }
    }
  }
  return value as unknown as ScoreReply;
}

/** A voice's notes as lines: the top notes of chords first, then the next ones down; each line cut so that it never overlaps. */
function splitVoice(notes: readonly ScoreNote[]): ProjectNote[][] {
  const sorted = [...notes].sort((a, b) => a.start - b.start || b.pitch - a.pitch);
  const lines: ProjectNote[][] = [];
  let index = 0;
  sorted.forEach((n, i) => {
    index = i > 0 && Math.abs(n.start - sorted[i - 1].start) < EPS ? index + 1 : 0;
    (lines[index] ??= []).push(projectNote(n));
  });
  for (const line of lines) {
    for (let i = 0; i + 1 < line.length; i++) {
      const next = line[i + 1].start;
      if (line[i].start + line[i].duration > next + EPS) line[i] = { ...line[i], duration: next - line[i].start };
    }
  }
  return lines.filter((l) => l.length > 0);
}

const meanPitch = (notes: readonly { pitch: number }[]) => notes.reduce((s, n) => s + n.pitch, 0) / notes.length;

/** The lines of a part a later line may join: more than a score's tracks, few enough that a part of thousands of voices reads in time. */
const JOINED_LINES = 64;

/** Whether two lines, each in start order without overlaps, never sound at once. */
function apart(a: readonly ProjectNote[], b: readonly ProjectNote[]): boolean {
  for (let i = 0, j = 0; i < a.length && j < b.length;) {
    if (a[i].start + a[i].duration <= b[j].start + EPS) i++;
    else if (b[j].start + b[j].duration <= a[i].start + EPS) j++;
    else return false;
  }
  return true;
}

/**
 * The lines of a part: its voices by staff, then by mean pitch from the
 * highest, each split into lines. A line that never sounds with an earlier
 * line of its staff joins the one of those nearest to it in pitch: a staff's
 * second voice that comes for a few bars where one voice's chords part goes
 * on the line those chords wrote, so the score opens with the lines it was
 * written from.
 */
export function linesOfPart(part: ScoreReply['parts'][number]): ProjectNote[][] {
  const voices = part.voices.filter((v) => v.notes.length > 0)
    .map((v) => ({ staff: finite(v.staff) ? v.staff : 1, mean: meanPitch(v.notes), notes: v.notes }))
    .sort((a, b) => a.staff - b.staff || b.mean - a.mean);
  // The lines of one voice always sound together (its chords' notes start together), so only another voice's may join.
  const kept: { voice: number; staff: number; notes: ProjectNote[] }[] = [];
  for (const [index, v] of voices.entries()) {
    for (const line of splitVoice(v.notes)) {
      const mean = meanPitch(line);
      let best: (typeof kept)[number] | null = null;
      for (const k of kept.slice(0, JOINED_LINES)) {
        if (k.voice === index || k.staff !== v.staff || !apart(k.notes, line)) continue;
        if (!best || Math.abs(meanPitch(k.notes) - mean) < Math.abs(meanPitch(best.notes) - mean)) best = k;
      }
      if (best) best.notes = [...best.notes, ...line].sort((a, b) => a.start - b.start);
      else kept.push({ voice: index, staff: v.staff, notes: line });
    }
  }
  return kept.map((k) => k.notes);
}

/** Every part that has notes, named by its trimmed name or by its position in the score. */
export function partEntries(reply: ScoreReply): PartEntry[] {
  return reply.parts.map((p, i) => ({ name: (typeof p.name === 'string' ? withinTextBound(p.name.trim()).trim() : '') || `Part ${i + 1}`, lines: linesOfPart(p) }))
    .filter((e) => e.lines.length > 0);
}

/** Accidentals of a chord symbol as signs: after a note letter, before a degree and before a roman numeral. */
export function chordSymbolText(text: string): string {
  const sign = (s: string) => s.replace(/#/g, '♯').replace(/b/g, '♭');
  return text.replace(/([A-G])([#b]+)|([#b]+)(?=[0-9IViv])/g, (_whole, letter: string | undefined, after: string | undefined, before: string | undefined) =>
    letter !== undefined ? letter + sign(after!) : sign(before!));
}

const KEY_AND_METER = /^Tessiro keeps one key and meter: the (.*) (?:was|were) not kept, but every note is\.$/;
const LYRICS = /^Lyrics were left out \((\d+) syllables?\)\.$/;
const GRACE = /^(\d+) grace notes? (?:was|were) left out\.$/;
const AS_WRITTEN = new Set<Text>([
  'Repeat signs and endings were left out: the music is read straight through, once.',
  'Quarter tones were rounded to the nearest note.',
  'Cue notes were left out.',
  'Percussion and guitar tablature were left out.',
  'Some markings were left out (fermatas, ornaments, pedal and text).',
  'The pickup bar is written as a full first bar, starting with rests.',
]);
const isAsWritten = (notice: string): notice is Text => (AS_WRITTEN as ReadonlySet<string>).has(notice);

/** One notice of the engine in the interface language. */
export function translateNotice(notice: string): string {
  const lyrics = LYRICS.exec(notice);
  if (lyrics) {
    const n = Number(lyrics[1]);
    return n === 1 ? translate('Lyrics were left out (1 syllable).') : translate('Lyrics were left out ({0} syllables).', [n]);
  }
  const grace = GRACE.exec(notice);
  if (grace) {
    const n = Number(grace[1]);
    return n === 1 ? translate('1 grace note was left out.') : translate('{0} grace notes were left out.', [n]);
  }
  const changes = KEY_AND_METER.exec(notice);
  if (changes) {
    if (currentLanguage() === 'en') return notice;
    const items = [...changes[1].matchAll(/(key|meter) change at bar (\d+)/g)].map(([, kind, bar]) =>
      kind === 'key' ? translate('the key change at bar {0}', [bar]) : translate('the meter change at bar {0}', [bar]));
    return translate('Tessiro keeps one key and meter, so these were not kept, but every note is: {0}.', [items.join(translate(', '))]);
  }
  return isAsWritten(notice) ? translate(notice) : notice;
}

/** The melody, the harmony lines and what the score gives besides, for the chosen part. */
export function extractScore(reply: ScoreReply, entries: readonly PartEntry[], chosen: number): Extraction {
  if (entries.length === 0) throw new NoNotes(NO_NOTES);
  const at = Math.min(entries.length - 1, Math.max(0, Math.trunc(chosen)));
  const named = (entry: PartEntry, lines: ProjectNote[][]) => lines.map((notes, i) => ({ name: lines.length > 1 ? `${entry.name} ${i + 1}` : entry.name, notes }));
  const candidates = [
    ...named(entries[at], entries[at].lines.slice(1)),
    ...entries.flatMap((e, i) => (i === at ? [] : named(e, e.lines))),
  ];
  const pickup = finite(reply.pickup) && reply.pickup > 0 ? reply.pickup : 0;
  const notices = (Array.isArray(reply.notices) ? reply.notices : []).filter((t): t is string => typeof t === 'string')
    .filter((t) => !(pickup > 0 && /pickup bar/i.test(t))).map(translateNotice);
  const left = candidates.slice(MAX_HARMONY_TRACKS).map((c) => quotedInNotice(c.name));
  const shown = left.slice(0, NAMED_LEFT_OUT);
  if (left.length === 1) notices.push(translate('Tessiro holds {0} parts besides the melody, so one line was left out ({1}).', [MAX_HARMONY_TRACKS, left[0]]));
  else if (left.length > shown.length) {
    notices.push(translate('Tessiro holds {0} parts besides the melody, so {1} lines were left out ({2} and {3} more).',
      [MAX_HARMONY_TRACKS, left.length, shown.join(translate(', ')), left.length - shown.length]));
  } else if (left.length > 1) notices.push(translate('Tessiro holds {0} parts besides the melody, so {1} lines were left out ({2}).', [MAX_HARMONY_TRACKS, left.length, left.join(translate(', '))]));
  const key = isObject(reply.key) && finite(reply.key.tonicPc) ? reply.key : null;
  const meter = Array.isArray(reply.meter) && isValidMeter(reply.meter) ? reply.meter : null;
  return {
    melody: entries[at].lines[0],
    harmony: candidates.slice(0, MAX_HARMONY_TRACKS),
    key: key ? SHARP_NAMES[((Math.round(key.tonicPc) % 12) + 12) % 12] : null,
    scale: key ? (key.mode === 'minor' ? 'minor' : 'major') : null,
    timeSignature: meter ? [meter[0], meter[1]] : null,
    pickup,
    chords: (Array.isArray(reply.chords) ? reply.chords : []).filter((c) => isObject(c) && finite(c.beat) && typeof c.text === 'string'),
    notices,
  };
}

function track(id: string, type: Track['type'], name: string, notes: ProjectNote[]): Track {
  return { id, type, name, notes, muted: false, solo: false, visible: true, instrument: 'piano' };
}

/** Reads a score, asks for the melody part when there are several, and replaces the open project with it. */
export async function importMusicXmlFile(file: ImportInput, options: ImportOptions): Promise<ImportResult> {
  let extraction: Extraction;
  try {
    const reply = checkReply(await callNotation({ op: 'read_musicxml', base64: bytesToBase64(file.bytes) }));
    const entries = partEntries(reply);
    let chosen = 0;
    if (entries.length > 1 && options.chooseMelodyPart) {
      const parts: PartChoice['parts'] = entries.map((e) => ({ name: e.name, notes: e.lines.reduce((s, l) => s + l.length, 0) }));
      const answer = await options.chooseMelodyPart({ fileName: file.name, parts });
      if (answer === null) return { success: false, cancelled: true };
      chosen = answer;
    }
    extraction = extractScore(reply, entries, chosen);
    if (extraction.melody.length + songNoteCount(extraction.harmony) > MAX_SONG_NOTES) return { success: false, error: translate(TOO_MANY_NOTES) };
  } catch (failure) {
    if (failure instanceof MeterOutOfRange) return { success: false, error: translate(METER_OUT_OF_RANGE, [failure.message]) };
    const tooBig = failure instanceof NotationError ? TOO_BIG_REPLY.exec(failure.message) : null;
    if (tooBig) return { success: false, error: translate(TOO_BIG_TO_IMPORT, [tooBig[1], tooBig[2]]) };
    if (!(failure instanceof DamagedReply || failure instanceof NoNotes || failure instanceof TooLong)) console.warn('[import] the score could not be read:', failure);
    return { success: false, error: translate(failure instanceof NoNotes ? NO_NOTES : failure instanceof TooLong ? TOO_LONG : READ_FAILURE) };
  }
  const s = projectStore.getState();
  if (options.confirmReplace && s.project.tracks.some((t) => t.notes.length > 0)) {
    if (!(await options.confirmReplace({ fileName: file.name, fromTessiro: false }))) return { success: false, cancelled: true };
  }
  const open = projectStore.getState().project;
  const prefs = settingsStore.getState();
  let key = extraction.key;
  let scale: string | null = extraction.scale;
  if (!key && prefs.defaultKey) {
    key = prefs.defaultKey;
    scale = prefs.defaultScale;
  } else if (!key) {
    const found = extraction.melody.length > 0 ? detectKey(extraction.melody) : null;
    key = found?.key ?? null;
    scale = found?.scale ?? null;
  }
  const project: Project = {
    tempo: open.tempo,
    timeSignature: extraction.timeSignature ?? open.timeSignature,
    key,
    scale,
    tracks: [
      track('melody-1', 'melody', 'Melody', extraction.melody),
      ...extraction.harmony.map((h, i) => track(`harmony-${i + 1}`, 'harmony', h.name, h.notes)),
    ],
    ...(extraction.pickup > 0 ? { pickupBeats: extraction.pickup } : {}),
    ...(extraction.chords.length > 0 ? { chordSymbols: extraction.chords.map((c) => ({ beat: c.beat, text: chordSymbolText(c.text) })) } : {}),
  };
  const baseName = (file.name.split(/[\\/]/).pop() ?? file.name).replace(/\.(musicxml|xml|mxl)$/i, '').trim();
  putImportedProject(project, extraction.key || prefs.defaultKey ? 'manual' : 'auto', baseName);
  const warning = extraction.notices.join(' ');
  return {
    success: true, name: baseName || 'Imported score', tempo: project.tempo, meter: project.timeSignature, tracks: project.tracks.length,
    ...(warning ? { warning, warningLosesNotes: true } : {}),
  };
}
