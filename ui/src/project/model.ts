// The project document: tempo, meter, key and tracks of notes, with the
// normalisation every project from outside goes through and the meter
// arithmetic the views share.

export type TrackType = 'melody' | 'harmony' | 'counter';

export interface ProjectNote {
  pitch: number;
  start: number;
  duration: number;
  velocity: number;
  articulation?: string;
  dynamic?: string;
  slur?: string;
  hairpin?: string;
  spelling?: string;
  gen?: string;
}

export interface ChordSegment {
  startBeat: number;
  endBeat: number;
  rootPitchClass: number;
  quality: string;
  pitchClasses: number[];
}

export interface Track {
  id: string;
  type: TrackType;
  name: string;
  notes: ProjectNote[];
  muted: boolean;
  solo: boolean;
  visible?: boolean;
  preSoloMute?: boolean;
  instrument: string;
  chordTimeline?: ChordSegment[];
  generatedBy?: string;
}

export interface Project {
  tempo: number;
  timeSignature: [number, number];
  key: string | null;
  scale: string | null;
  tracks: Track[];
  loopRangeBeats?: { start: number; end: number };
  chordSymbols?: { beat: number; text: string }[];
  pickupBeats?: number;
  harmonyVersions?: { list: unknown[]; current: number | null; made: number };
  voiceLeadingDismissed?: string[];
  [unknown: string]: unknown;
}

export const MAX_HARMONY_TRACKS = 8;
/** The most harmony versions a project keeps (the one heard and the newest others). */
export const MAX_VERSIONS = 4;
const EPS = 1e-9;

export interface ProjectPreferences {
  defaultTempo: number;
  defaultTimeSignature: [number, number];
  defaultKey: string | null;
  defaultScale: string;
  defaultInstrument: string;
}

export function defaultMelodyTrack(instrument = 'piano'): Track {
  return { id: 'melody', type: 'melody', name: 'Melody', notes: [], muted: false, solo: false, visible: true, instrument };
}

export function newProject(prefs?: ProjectPreferences): Project {
  return {
    tempo: prefs?.defaultTempo ?? 120,
    timeSignature: prefs && isValidMeter(prefs.defaultTimeSignature) ? [prefs.defaultTimeSignature[0], prefs.defaultTimeSignature[1]] : [4, 4],
    key: prefs?.defaultKey ?? null,
    scale: prefs?.defaultKey ? prefs.defaultScale : null,
    tracks: [defaultMelodyTrack(prefs?.defaultInstrument ?? 'piano')],
  };
}

// ---- Meter arithmetic ----

/** The most beats to a bar, and the shortest beat, that a meter may have. */
export const MAX_METER = 64;

/**
 * Whether a meter is one the program holds: whole numbers from 1 to 64, the
 * lower one a power of two. A project, an import and every edit keep within
 * it, so no view ever lays out a bar of a million beats.
 */
export function isValidMeter(meter: readonly unknown[]): meter is [number, number] {
  const inRange = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 1 && (v as number) <= MAX_METER;
  return meter.length === 2 && inRange(meter[0]) && inRange(meter[1]) && (meter[1] & (meter[1] - 1)) === 0;
}

/** A meter as its text, "n/d". */
export function meterText(meter: readonly unknown[]): string {
  return meter.map(String).join('/');
}

export function beatLength(meter: readonly number[]): number {
  return isValidMeter(meter) ? 4 / meter[1] : 1;
}

export function barLength(meter: readonly number[]): number {
  return isValidMeter(meter) ? (meter[0] * 4) / meter[1] : 4;
}

export function beatsPerBar(meter: readonly number[]): number {
  return isValidMeter(meter) ? meter[0] : 4;
}

/** 1-based bar, beat and sixteenth of a position in beats. */
export function positionToBarBeat(position: number, meter: readonly number[]): { bar: number; beat: number; sixteenth: number } {
  const pos = position > 0 ? position : 0;
  const bar = barLength(meter);
  const beat = beatLength(meter);
  const barIndex = Math.floor(pos / bar + EPS);
  const inBar = Math.max(0, pos - barIndex * bar);
  const beatIndex = Math.min(beatsPerBar(meter) - 1, Math.floor(inBar / beat + EPS));
  const parts = beat < 1 ? Math.round(beat * 4) : 4;
  const inBeat = Math.max(0, inBar - beatIndex * beat);
  const sixteenth = Math.min(parts - 1, Math.floor((inBeat / beat) * parts + EPS));
  return { bar: barIndex + 1, beat: beatIndex + 1, sixteenth: sixteenth + 1 };
}

// ---- Fingerprint ----

export function melodyFingerprint(notes: readonly { pitch: number }[]): string {
  if (notes.length === 0) return '';
  const counts = new Array<number>(12).fill(0);
  for (const n of notes) counts[((Math.round(n.pitch) % 12) + 12) % 12]++;
  const parts: string[] = [];
  counts.forEach((c, pc) => {
    if (c > 0) parts.push(`${pc}:${c}`);
  });
  return `n=${notes.length};${parts.join(',')}`;
}

// ---- Song length ----

/**
 * The longest song the page holds, in beats: every note ends by then. A note
 * from a file, an import or an edit that would end later is refused, so no
 * view ever lays out more than this many beats.
 */
export const MAX_SONG_BEATS = 100_000;

/** Whether a note starts and ends within the longest song. */
export function withinSong(n: { start: number; duration: number }): boolean {
  return n.start >= 0 && n.duration > 0 && n.start + n.duration <= MAX_SONG_BEATS;
}

// ---- What a file may hold ----

/**
 * The most notes a song holds, over all of its tracks. A file is read whole
 * at once, and the roll, the undo history and the saved-work check each go
 * over every note of the song when it opens or changes: a song of a million
 * notes held the page for two seconds at a time, one of 300,000 answers
 * within about half a second. A file or an import holding more is refused,
 * and an edit or a harmony that would make more is not made. A melody the
 * engine takes (up to 100,000 notes) fits with two harmony voices as long.
 */
export const MAX_SONG_NOTES = 300_000;

/** The notes of the tracks together (a track without a list of notes counts none). */
export function songNoteCount(tracks: readonly unknown[]): number {
  let count = 0;
  for (const t of tracks) {
    const notes = (t as { notes?: unknown } | null)?.notes;
    if (Array.isArray(notes)) count += notes.length;
  }
  return count;
}

/**
 * The most tracks a project file may hold. A song has its melody and up to
 * eight harmony tracks; every view lays out every track, so a file of
 * thousands is refused when it is read instead of holding the page.
 */
export const MAX_PROJECT_TRACKS = 100;

/**
 * The longest text of a song, in characters (code points, so that 1,000
 * "🎵" are 1,000 characters): a project or track name, a key, an instrument
 * or preset id, a chord symbol. Texts are laid out or looked up wherever
 * they show, so each is held to this where it comes in: a file or a host's
 * state holding a longer one is refused, an import or a rename keeps the
 * first 1,000 characters.
 */
export const MAX_NAME_LENGTH = 1000;

/**
 * The largest project file the program opens, in bytes, whichever way it
 * comes in (the open dialog, Open Recent, a file handed over at start, a
 * drop); the desktop shell reads no larger file for the page. It is sized
 * from the song bounds, so that every song the program holds opens again
 * once saved: the song and each of the three other harmony versions it keeps
 * hold at most MAX_SONG_NOTES notes (the version heard is written with the
 * song only once), each harmony track a chord timeline of at most a chord a
 * melody note of the engine's (100,000), and the program writes a note in at
 * most some 230 bytes (every number at its longest, marks and stamp) and a
 * chord in 100: four times 300,000 notes and 300,000 chords come to some
 * 400 MB. A song of 100,000 melody notes and three voices of two thirds as
 * many, with four versions, writes some 200 MiB.
 */
export const MAX_PROJECT_FILE_BYTES = 512 * 1024 * 1024;

/** The longest path of the file a song was opened from or saved to: the longest a file system gives. */
export const MAX_PATH_LENGTH = 4096;

const isHighSurrogate = (text: string, i: number) => {
  const c = text.charCodeAt(i);
  return c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00;
};

/** Where a text's first `max` characters end (in UTF-16 units), or null when it has no more than that. */
function cutPoint(text: string, max: number): number | null {
  if (text.length <= max) return null;
  let i = 0;
  for (let count = 0; count < max && i < text.length; count++) i += isHighSurrogate(text, i) ? 2 : 1;
  return i < text.length ? i : null;
}

/** Whether a text has more characters than the bound. */
function overTextBound(text: string, max = MAX_NAME_LENGTH): boolean {
  return text.length > 2 * max || cutPoint(text, max) !== null;
}

/** The text's first `max` characters. */
export function withinTextBound(text: string, max = MAX_NAME_LENGTH): string {
  const at = cutPoint(text, max);
  return at === null ? text : text.slice(0, at);
}

/**
 * Whether a value read from outside holds a text past its bound: a string,
 * or the key of an object. `boundOf` gives a text's own bound by the object
 * that holds it and its key (Infinity for none). The walk keeps its own
 * stack, so a value nested however deep is read to its end, and takes about
 * as long as reading the value's JSON text did.
 */
function holdsLongText(value: unknown, boundOf: (holder: object, key: string) => number = () => MAX_NAME_LENGTH): boolean {
  if (typeof value === 'string') return overTextBound(value);
  const objects: unknown[] = [value];
  while (objects.length > 0) {
    const v = objects.pop();
    if (typeof v !== 'object' || v === null) continue;
    if (Array.isArray(v)) {
      for (const item of v) {
        if (typeof item === 'string') {
          if (overTextBound(item)) return true;
        } else if (typeof item === 'object' && item !== null) objects.push(item);
      }
      continue;
    }
    for (const key in v) {
      if (overTextBound(key)) return true;
      const item = (v as Record<string, unknown>)[key];
      if (typeof item === 'string') {
        if (overTextBound(item, boundOf(v, key))) return true;
      } else if (typeof item === 'object' && item !== null) objects.push(item);
    }
  }
  return false;
}

/**
 * What keeps a song read from outside from the page: more tracks than a
 * file may hold, more notes than a song holds, or a text past its bound;
 * null when it is within them.
 * `song` is the record around the project: a project file, or the session
 * or autosave record a plug-in's host keeps. Every text in it counts but
 * what the page derives from the notes and settings of its harmony versions
 * (compared, never shown), and a path, which has a bound of its own.
 */
export function beyondSongBounds(song: Record<string, unknown>): 'tracks' | 'notes' | 'text' | null {
  const project = song.project as { tracks?: unknown; harmonyVersions?: { list?: unknown } } | null | undefined;
  if (Array.isArray(project?.tracks) && project.tracks.length > MAX_PROJECT_TRACKS) return 'tracks';
  if (Array.isArray(project?.tracks) && songNoteCount(project.tracks) > MAX_SONG_NOTES) return 'notes';
  const versions = new Set<object>(Array.isArray(project?.harmonyVersions?.list) ? project.harmonyVersions.list : []);
  const boundOf = (holder: object, key: string) => {
    if (versions.has(holder) && (key === 'melody' || key === 'fingerprint')) return Infinity;
    return holder === song && key === 'currentProjectPath' ? MAX_PATH_LENGTH : MAX_NAME_LENGTH;
  };
  return holdsLongText(song, boundOf) ? 'text' : null;
}

/** The project with every text of it held to its bound (keys of objects too), as an import brings it in. */
export function projectWithinTextBounds(project: Project): Project {
  const cut = (v: unknown): unknown => {
    if (typeof v === 'string') return withinTextBound(v);
    if (Array.isArray(v)) return v.map(cut);
    if (typeof v !== 'object' || v === null) return v;
    return Object.fromEntries(Object.entries(v).map(([key, item]) => [withinTextBound(key), cut(item)]));
  };
  return holdsLongText(project) ? (cut(project) as Project) : project;
}

// ---- Normalisation ----

function finite(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function isValidNote(n: unknown): n is ProjectNote {
  if (typeof n !== 'object' || n === null) return false;
  const note = n as Record<string, unknown>;
  return (
    finite(note.pitch) && finite(note.start) && finite(note.duration) && finite(note.velocity) &&
    note.pitch >= 0 && note.pitch <= 127 && withinSong(note as { start: number; duration: number })
  );
}

export function compareNotes(a: ProjectNote, b: ProjectNote): number {
  return a.start - b.start || a.pitch - b.pitch || a.duration - b.duration || a.velocity - b.velocity;
}

/** Drops broken notes and notes past the longest song (counting them), clamps velocities, sorts notes and checks the loop range and meter (4/4 when outside the bound). */
export function normalizeProject(project: Project): { project: Project; droppedNotes: number } {
  let dropped = 0;
  const out: Project = { ...project };
  if (out.timeSignature !== undefined && !(Array.isArray(out.timeSignature) && isValidMeter(out.timeSignature))) out.timeSignature = [4, 4];
  const loop = project.loopRangeBeats as { start?: unknown; end?: unknown } | undefined;
  if (loop !== undefined) {
    const ok = loop && finite(loop.start) && finite(loop.end) && loop.start >= 0 && loop.end - loop.start >= 0.25 && loop.end <= MAX_SONG_BEATS;
    if (!ok) delete out.loopRangeBeats;
  }
  out.tracks = (project.tracks ?? []).map((track) => {
    const notes: ProjectNote[] = [];
    for (const n of Array.isArray(track.notes) ? track.notes : []) {
      if (!isValidNote(n)) {
        dropped++;
        continue;
      }
      // A note within the bounds is taken as it is (the notes of a song read from outside are its own).
      notes.push(n.velocity >= 0 && n.velocity <= 1 ? n : { ...n, velocity: Math.min(1, Math.max(0, n.velocity)) });
    }
    notes.sort(compareNotes);
    return { ...track, notes };
  });
  return { project: out, droppedNotes: dropped };
}
