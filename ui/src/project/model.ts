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
 * The most tracks a project file may hold. A song has its melody and up to
 * eight harmony tracks; every view lays out every track, so a file of
 * thousands is refused when it is read instead of holding the page.
 */
export const MAX_PROJECT_TRACKS = 100;

/** The longest name, in characters, of a project or a track read from a file: names are laid out wherever they show. */
export const MAX_NAME_LENGTH = 1000;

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
      notes.push({ ...n, velocity: Math.min(1, Math.max(0, n.velocity)) });
    }
    notes.sort(compareNotes);
    return { ...track, notes };
  });
  return { project: out, droppedNotes: dropped };
}
