// The shape of the document, checked field by field wherever a song comes in
// from outside: a project file, the autosave record, the session snapshot and
// the host's state of a plug-in. A field the program has a reading for when
// it is missing (a key not known, a mark unset, no versions, a track's id or
// name made up as the program makes them) takes that reading when it holds a
// value of the wrong type, and an entry of a list that is out of shape is
// left out alone; a field without a reading (the tempo, the tracks, a track's
// notes) makes the whole song unreadable, named by its path. A track of a
// kind the program does not know is read as a counter line, drawn, played
// and kept as one. Nothing past this check meets a value of a type its field
// does not have, and every track has an id of its own.
import type { HarmonySettings } from './harmonySettings';
import { translate } from '../i18n';
import { maxOf } from './extremes';
import { MAX_VERSIONS, isValidMeter, normalizeProject, type ChordSegment, type Project, type Track, type TrackType } from './model';

type Value = Record<string, unknown>;

const isObject = (v: unknown): v is Value => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const positive = (v: unknown): v is number => finite(v) && v > 0;
const text = (v: unknown): v is string => typeof v === 'string';
const textOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';
const boolean = (v: unknown): v is boolean => typeof v === 'boolean';
const oneOf = (...values: readonly string[]) => (v: unknown): v is string => typeof v === 'string' && values.includes(v);
const listOf = <T>(item: (v: unknown) => v is T) => (v: unknown): v is T[] => Array.isArray(v) && v.every(item);

/** A field of a record: its check, the shape of the record it holds, or the check of each entry of the list it holds. */
type Field = ((v: unknown) => boolean) | { fields: Fields } | { entries: (v: unknown) => boolean };
type Fields = Readonly<Record<string, Field>>;

/**
 * A copy of the record without the listed fields whose value is of the
 * wrong type (so that they read as missing); fields holding records are
 * kept to their own shape, lists to the entries in shape, and fields not
 * listed pass through.
 */
function withinFields(record: Value, fields: Fields): Value {
  const out: Value = { ...record };
  for (const [name, field] of Object.entries(fields)) {
    if (!(name in out)) continue;
    const value = out[name];
    if (typeof field === 'function') {
      if (!field(value)) delete out[name];
    } else if ('entries' in field) {
      if (Array.isArray(value)) out[name] = value.every(field.entries) ? value : value.filter(field.entries);
      else delete out[name];
    } else if (isObject(value)) out[name] = withinFields(value, field.fields);
    else delete out[name];
  }
  return out;
}

// ---- Harmony settings ----

const ARTICULATION = oneOf('staccato', 'normal', 'legato');
const FOUR_PART_ROLE = oneOf('auto', 'soprano', 'alto', 'tenor', 'bass');

const HARMONY_SETTINGS: Fields = {
  preset: text,
  resultHandling: oneOf('replace', 'layer'),
  voices: finite,
  placement: oneOf('above', 'below', 'both'),
  fullness: finite, movement: finite, range: finite, swing: finite, drama: finite,
  durationMode: ARTICULATION,
  harmonicPace: oneOf('busy', 'moderate', 'held'),
  advancedShaping: {
    fields: {
      shared: {
        fields: {
          articulation: ARTICULATION,
          activity: { fields: { coverageDensity: finite, refreshRate: finite } },
          spread: finite, closeness: finite, color: finite, groove: finite,
          humanize: oneOf('off', 'natural', 'loose'),
        },
      },
      presetSpecific: { fields: { fourPartRole: FOUR_PART_ROLE } },
    },
  },
  fourPartRole: FOUR_PART_ROLE,
  voiceLeading: { fields: { rules: oneOf('relaxed', 'standard', 'strict'), leaps: oneOf('careful', 'natural', 'expressive'), parallelMotion: oneOf('avoid', 'allow') } },
  picardyThirdOverride: (v) => v === null || boolean(v),
  intervalEndingHome: boolean,
};

/** The voice counts a harmony has. */
const MIN_VOICES = 1;
const MAX_VOICES = 3;

/**
 * The stored harmony settings with every field of the wrong type left out,
 * so that the defaults stand in, and the voice count read as the nearest
 * one a harmony has; nothing for a value that is no record.
 */
export function harmonySettingsInShape(value: unknown): Partial<HarmonySettings> {
  if (!isObject(value)) return {};
  const out = withinFields(value, HARMONY_SETTINGS) as Partial<HarmonySettings>;
  if (out.voices !== undefined) out.voices = Math.min(MAX_VOICES, Math.max(MIN_VOICES, Math.round(out.voices)));
  return out;
}

// ---- Tracks and notes ----

const MARK = { articulation: text, dynamic: text, slur: text, hairpin: text, spelling: text, gen: text };

const isChordSegment = (v: unknown): v is ChordSegment => isObject(v) && finite(v.startBeat) && finite(v.endBeat)
  && finite(v.rootPitchClass) && text(v.quality) && listOf(finite)(v.pitchClasses);

const TRACK: Fields = {
  muted: boolean, solo: boolean, visible: boolean, preSoloMute: boolean, instrument: text,
  chordTimeline: { entries: isChordSegment }, generatedBy: text,
};

const isTrackType = oneOf('melody', 'harmony', 'counter') as (v: unknown) => v is TrackType;

/** Why a track cannot be read (the name of its field), or null: a track is a record with a list of notes. */
function trackFault(track: unknown): string | null {
  if (!isObject(track)) return '';
  if (!Array.isArray(track.notes)) return 'notes';
  return null;
}

/** Whether a track read from outside is of a kind the program does not know (it is read as a counter line). */
export function isTrackOfUnknownKind(track: unknown): boolean {
  return isObject(track) && !isTrackType(track.type);
}

/**
 * A track in shape: a kind the program does not know reads as a counter
 * line; mixing state of the wrong type reads as off, other optional fields
 * and the marks of its notes as unset. Its id and name are seen to with the
 * other tracks' (`withOwnIds`); its notes themselves are checked by the
 * project's normalisation, which leaves damaged ones out.
 */
function trackInShape(track: Value): Track {
  const out = withinFields(track, TRACK);
  if (!isTrackType(out.type)) out.type = 'counter';
  if (!boolean(out.muted)) out.muted = false;
  if (!boolean(out.solo)) out.solo = false;
  // A note whose marks are in shape is taken as it is: a long song's notes are not copied twice.
  out.notes = (track.notes as unknown[]).map((n) => (isObject(n) && !marksInShape(n) ? withinFields(n, MARK) : n));
  return out as unknown as Track;
}

/** Whether every mark a note holds is of its field's type. */
function marksInShape(note: Value): boolean {
  for (const name in MARK) if (name in note && !text(note[name])) return false;
  return true;
}

/** The id the program gives a track of this kind: "melody", else the kind and the first number not taken. */
function madeUpId(type: TrackType, taken: ReadonlySet<string>): string {
  if (type === 'melody' && !taken.has('melody')) return 'melody';
  for (let n = 1; ; n++) if (!taken.has(`${type}-${n}`)) return `${type}-${n}`;
}

/** The name the program gives a track of this kind: "Melody", "Harmony" and the number of its id or place, "Counter". */
function madeUpName(track: Track, harmonyPlace: number): string {
  if (track.type === 'melody') return 'Melody';
  if (track.type === 'counter') return 'Counter';
  const numbered = /^harmony-(\d+)$/.exec(track.id);
  return translate('Harmony {0}', [numbered ? Number(numbered[1]) : harmonyPlace]);
}

/**
 * The tracks each with an id of its own and a name: the first track holding
 * an id keeps it, a track without one or with an id taken before gets one as
 * the program makes them, and a track without a name (or with a blank one)
 * gets one. `taken` holds ids the tracks must not have (those of the tracks
 * beside them).
 */
function withOwnIds(tracks: Track[], taken: ReadonlySet<string> = new Set()): Track[] {
  const used = new Set(taken);
  const keeps = tracks.map((t) => {
    const own = text(t.id) && t.id !== '' && !used.has(t.id);
    if (own) used.add(t.id);
    return own;
  });
  let harmonyPlace = 0;
  return tracks.map((t, i) => {
    if (t.type === 'harmony') harmonyPlace++;
    if (keeps[i] && text(t.name) && t.name.trim() !== '') return t;
    const out = { ...t };
    if (!keeps[i]) {
      out.id = madeUpId(t.type, used);
      used.add(out.id);
    }
    if (!text(out.name) || out.name.trim() === '') out.name = madeUpName(out, harmonyPlace);
    return out;
  });
}

// ---- Harmony versions ----

/** A list of versions read from outside, before it is taken in. */
interface VersionsValue {
  list: Value[];
  current: number;
  made: number;
}

const EMPTY_VERSIONS = (): VersionsValue => ({ list: [], current: 0, made: 0 });

const isVersion = (v: unknown): v is Value => isObject(v) && Number.isSafeInteger(v.num) && (v.num as number) >= 1
  && isObject(v.settings) && textOrNull(v.key) && textOrNull(v.scale) && oneOf('auto', 'manual')(v.keySource)
  && text(v.fingerprint) && text(v.melody) && Array.isArray(v.tracks);

/** The version's tracks in shape, their notes normalised as the project's are, each with an id of its own beside the melody. */
function versionTracks(tracks: unknown[], melodyIds: ReadonlySet<string>): Track[] {
  const readable = tracks.filter((t): t is Value => trackFault(t) === null).map(trackInShape);
  return normalizeProject({ tracks: withOwnIds(readable, melodyIds) } as Project).project.tracks;
}

/**
 * The versions of a project, out of a list of which each entry that is a
 * version (a number of its own, its settings, key, scale, key source,
 * fingerprints and tracks) is kept and any other left out, with an entry
 * whose number an earlier one has. As the program keeps them, at most
 * MAX_VERSIONS: the one heard and the newest others, in the order they were
 * made. The version heard holds the harmony the project holds (the program
 * writes it with the project only), as it would once the list changes; the
 * other versions' tracks are read as the project's are. `current` of the
 * wrong type hears none, and `made` is never below a number handed out.
 */
function versionsInShape(value: unknown, tracks: readonly Track[]): VersionsValue {
  if (!isObject(value) || !Array.isArray(value.list)) return EMPTY_VERSIONS();
  const seen = new Set<number>();
  const versions = value.list.filter((v): v is Value => {
    if (!isVersion(v) || seen.has(v.num as number)) return false;
    seen.add(v.num as number);
    return true;
  });
  const nums = versions.map((v) => v.num as number);
  const current = finite(value.current) && seen.has(value.current) ? value.current : 0;
  const made = Math.max(finite(value.made) ? value.made : 0, maxOf(nums), 0);
  // The newest versions beside the one heard.
  let others = MAX_VERSIONS - (current ? 1 : 0);
  const kept: Value[] = [];
  for (let i = versions.length - 1; i >= 0; i--) {
    const v = versions[i];
    if (v.num === current || others-- > 0) kept.push(v);
  }
  kept.reverse();
  const melodyIds = new Set(tracks.filter((t) => t.type === 'melody').map((t) => t.id));
  const harmony = tracks.filter((t) => t.type !== 'melody');
  const list: Value[] = kept.map((v) => ({
    ...v, settings: harmonySettingsInShape(v.settings),
    tracks: versionTracks(v.num === current ? harmony : (v.tracks as unknown[]), melodyIds),
  }));
  return { list, current, made };
}

/**
 * The project as the program writes it, to its file and its working copies:
 * the version heard without its tracks, which are the project's own (they
 * are filled in again when it is read).
 */
export function projectForStorage(project: Project): Project {
  const versions = project.harmonyVersions;
  if (!versions || !Array.isArray(versions.list) || !versions.current) return project;
  const at = versions.list.findIndex((v) => isObject(v) && v.num === versions.current);
  if (at < 0) return project;
  const list = [...versions.list];
  list[at] = { ...(list[at] as Value), tracks: [] };
  return { ...project, harmonyVersions: { ...versions, list } };
}

// ---- The project ----

export type ShapeFault =
  | { field: 'tempo' | 'tracks' }
  | { field: 'timeSignature'; meter?: readonly unknown[] }
  | { field: 'track'; index: number; of: string };

const PROJECT: Fields = {
  key: textOrNull, scale: textOrNull,
  chordSymbols: { entries: (c) => isObject(c) && finite(c.beat) && text(c.text) },
  pickupBeats: positive,
  voiceLeadingDismissed: { entries: text },
};

/**
 * What keeps a project from being read: its tempo, its meter (two positive
 * numbers; `meter` set when they are numbers but no meter the program
 * holds), its list of tracks, or a track that is no record with a list of
 * notes.
 */
export function projectShapeFaults(project: Value): ShapeFault[] {
  const faults: ShapeFault[] = [];
  if (!positive(project.tempo)) faults.push({ field: 'tempo' });
  const meter = project.timeSignature;
  if (meter !== undefined && !(Array.isArray(meter) && meter.length === 2 && meter.every(positive))) faults.push({ field: 'timeSignature' });
  else if (meter !== undefined && !isValidMeter(meter)) faults.push({ field: 'timeSignature', meter });
  if (!Array.isArray(project.tracks)) faults.push({ field: 'tracks' });
  else project.tracks.forEach((t, index) => {
    const of = trackFault(t);
    if (of !== null) faults.push({ field: 'track', index, of });
  });
  return faults;
}

/**
 * The project in the document's shape, once `projectShapeFaults` found
 * nothing: optional fields of the wrong type read as missing (a key or scale
 * as not known, no versions, 4/4 without a meter), entries of lists out of
 * shape left out, tracks as above. Notes are left for the normalisation.
 */
export function projectInShape(project: Value): Project {
  const out = withinFields(project, PROJECT);
  if (!textOrNull(out.key)) out.key = null;
  if (!textOrNull(out.scale)) out.scale = null;
  if (out.timeSignature === undefined) out.timeSignature = [4, 4];
  const tracks = withOwnIds((project.tracks as Value[]).map(trackInShape));
  out.tracks = tracks;
  if ('harmonyVersions' in project) out.harmonyVersions = versionsInShape(project.harmonyVersions, tracks);
  return out as unknown as Project;
}

/** The project of a record read from outside, in shape; null when it has none or it cannot be read. */
export function readableProject(value: unknown): Project | null {
  if (!isObject(value) || projectShapeFaults(value).length > 0) return null;
  return projectInShape(value);
}

// ---- The page's own records ----

export interface SessionRecord {
  schemaVersion: 1;
  savedAt: string;
  project: Project;
  harmonySettings: HarmonySettings;
  keySource: 'auto' | 'manual';
  lastDetectedFingerprint: string;
  scaleLockEnabled: boolean;
  projectName: string;
  currentProjectPath: string | null;
}

/**
 * A session snapshot as it is read: `schemaVersion` 1, a readable project,
 * harmony settings with a preset, a key source and a scale lock; null for
 * anything else. Its project and settings come in shape.
 */
export function sessionRecordInShape(value: unknown): SessionRecord | null {
  if (!isObject(value) || value.schemaVersion !== 1) return null;
  const project = readableProject(value.project);
  if (!project || !isObject(value.harmonySettings) || !text(value.harmonySettings.preset)) return null;
  if (value.keySource !== 'auto' && value.keySource !== 'manual') return null;
  if (!boolean(value.scaleLockEnabled)) return null;
  return { ...value, project, harmonySettings: harmonySettingsInShape(value.harmonySettings) } as unknown as SessionRecord;
}

export interface AutosaveRecord {
  version: 1;
  savedAt?: string;
  project: Project;
  harmonySettings: Partial<HarmonySettings>;
  [field: string]: unknown;
}

/** The autosave record as it is read: `version` 1 and a readable project; null for anything else. */
export function autosaveRecordInShape(value: unknown): AutosaveRecord | null {
  if (!isObject(value) || value.version !== 1) return null;
  const project = readableProject(value.project);
  if (!project) return null;
  return { ...value, project, harmonySettings: harmonySettingsInShape(value.harmonySettings) } as AutosaveRecord;
}
