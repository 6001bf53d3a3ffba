// The shape of the document, checked field by field wherever a song comes in
// from outside: a project file, the autosave record, the session snapshot and
// the host's state of a plug-in. A field the program has a reading for when
// it is missing (a key not known, a mark unset, no versions) takes that
// reading when it holds a value of the wrong type; a field without one (the
// tempo, the tracks, a track's id, role or name) makes the whole song
// unreadable, named by its path. Nothing past this check meets a value of a
// type its field does not have.
import type { HarmonySettings } from './harmonySettings';
import { isValidMeter, normalizeProject, type ChordSegment, type Project, type Track } from './model';

type Value = Record<string, unknown>;

const isObject = (v: unknown): v is Value => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const positive = (v: unknown): v is number => finite(v) && v > 0;
const text = (v: unknown): v is string => typeof v === 'string';
const textOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';
const boolean = (v: unknown): v is boolean => typeof v === 'boolean';
const oneOf = (...values: readonly string[]) => (v: unknown): v is string => typeof v === 'string' && values.includes(v);
const listOf = <T>(item: (v: unknown) => v is T) => (v: unknown): v is T[] => Array.isArray(v) && v.every(item);

/** A field of a record: its check, or the shape of the record it holds. */
type Field = ((v: unknown) => boolean) | { fields: Fields };
type Fields = Readonly<Record<string, Field>>;

/**
 * A copy of the record without the listed fields whose value is of the
 * wrong type (so that they read as missing); fields holding records are
 * kept to their own shape, and fields not listed pass through.
 */
function withinFields(record: Value, fields: Fields): Value {
  const out: Value = { ...record };
  for (const [name, field] of Object.entries(fields)) {
    if (!(name in out)) continue;
    const value = out[name];
    if (typeof field === 'function') {
      if (!field(value)) delete out[name];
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

/** The stored harmony settings with every field of the wrong type left out, so that the defaults stand in; nothing for a value that is no record. */
export function harmonySettingsInShape(value: unknown): Partial<HarmonySettings> {
  return isObject(value) ? (withinFields(value, HARMONY_SETTINGS) as Partial<HarmonySettings>) : {};
}

// ---- Tracks and notes ----

const MARK = { articulation: text, dynamic: text, slur: text, hairpin: text, spelling: text, gen: text };

const isChordSegment = (v: unknown): v is ChordSegment => isObject(v) && finite(v.startBeat) && finite(v.endBeat)
  && finite(v.rootPitchClass) && text(v.quality) && listOf(finite)(v.pitchClasses);

const TRACK: Fields = {
  muted: boolean, solo: boolean, visible: boolean, preSoloMute: boolean, instrument: text,
  chordTimeline: listOf(isChordSegment), generatedBy: text,
};

/** Why a track cannot be read (the name of its field), or null. */
function trackFault(track: unknown): string | null {
  if (!isObject(track)) return '';
  if (!text(track.id)) return 'id';
  if (!oneOf('melody', 'harmony', 'counter')(track.type)) return 'type';
  if (!text(track.name)) return 'name';
  if (!Array.isArray(track.notes)) return 'notes';
  return null;
}

/**
 * A track in shape: mixing state of the wrong type reads as off, other
 * optional fields and the marks of its notes as unset. Its notes themselves
 * are checked by the project's normalisation, which leaves damaged ones out.
 */
function trackInShape(track: Value): Track {
  const out = withinFields(track, TRACK);
  if (!boolean(out.muted)) out.muted = false;
  if (!boolean(out.solo)) out.solo = false;
  out.notes = (track.notes as unknown[]).map((n) => (isObject(n) ? withinFields(n, MARK) : n));
  return out as unknown as Track;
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
  && text(v.fingerprint) && text(v.melody) && Array.isArray(v.tracks) && v.tracks.every((t) => trackFault(t) === null);

/**
 * The versions of a project: a list of which every entry is a version (a
 * number of its own, its settings, key, scale, key source, fingerprints and
 * tracks), else the empty list. Their tracks' notes are normalised as the
 * project's are; `current` of the wrong type hears none, and `made` is never
 * below a number handed out.
 */
function versionsInShape(value: unknown): VersionsValue {
  if (!isObject(value) || !Array.isArray(value.list) || !value.list.every(isVersion)) return EMPTY_VERSIONS();
  const list: Value[] = value.list.map((v: Value) => ({
    ...v, settings: harmonySettingsInShape(v.settings),
    tracks: normalizeProject({ tracks: (v.tracks as Value[]).map(trackInShape) } as Project).project.tracks,
  }));
  const nums = list.map((v) => v.num as number);
  if (new Set(nums).size !== nums.length) return EMPTY_VERSIONS();
  const current = finite(value.current) && nums.includes(value.current) ? value.current : 0;
  const made = Math.max(finite(value.made) ? value.made : 0, ...nums, 0);
  return { list, current, made };
}

// ---- The project ----

export type ShapeFault =
  | { field: 'tempo' | 'tracks' }
  | { field: 'timeSignature'; meter?: readonly unknown[] }
  | { field: 'track'; index: number; of: string };

const PROJECT: Fields = {
  key: textOrNull, scale: textOrNull,
  chordSymbols: listOf((c): c is { beat: number; text: string } => isObject(c) && finite(c.beat) && text(c.text)),
  pickupBeats: positive,
  voiceLeadingDismissed: listOf(text),
};

/**
 * What keeps a project from being read: its tempo, its meter (two positive
 * numbers; `meter` set when they are numbers but no meter the program
 * holds), its list of tracks, or a track's id, role, name or list of notes.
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
 * as not known, no versions, 4/4 without a meter), tracks as above. Notes
 * are left for the normalisation.
 */
export function projectInShape(project: Value): Project {
  const out = withinFields(project, PROJECT);
  if (!textOrNull(out.key)) out.key = null;
  if (!textOrNull(out.scale)) out.scale = null;
  if (out.timeSignature === undefined) out.timeSignature = [4, 4];
  out.tracks = (project.tracks as Value[]).map(trackInShape);
  if ('harmonyVersions' in project) out.harmonyVersions = versionsInShape(project.harmonyVersions);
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
