// The project file: one JSON text holding the document, its harmony settings
// and the editing state around it; the name a save suggests; reading and
// checking a file; and the list of recently used projects.
import { translate } from '../i18n';
import { readJson, writeJson } from '../stores/storage';
import { harmonySettingsInShape, isTrackOfUnknownKind, projectForStorage, projectInShape, projectShapeFaults } from './documentShape';
import { beyondSongBounds, meterText, normalizeProject, type Project } from './model';
import type { HarmonySettings } from './harmonySettings';
import type { GenerationConfig } from './projectStore';

export const PROJECT_VERSION = '1.0.0';
export const PROJECT_FILE_TYPE = 'tessiro-project';
const ACCEPTED_FILE_TYPES = [PROJECT_FILE_TYPE, 'velmoran-project'];
export const PROJECT_EXTENSION = '.tsr';
export const PROJECT_EXTENSIONS = ['.tsr', '.qvz'];
export const PROJECT_MIME = 'application/json';
export const PROJECT_LABEL = 'Tessiro Project';
export const UNTITLED = 'Untitled Project';

export interface ProjectAppState {
  scaleLockEnabled: boolean;
  keySource: 'manual' | 'auto';
  lastDetectedFingerprint: string;
  keyConfidence: number | null;
  selectedInstrument: string;
}

export const APP_STATE_DEFAULTS: ProjectAppState = {
  scaleLockEnabled: false, keySource: 'auto', lastDetectedFingerprint: '', keyConfidence: null, selectedInstrument: 'piano',
};

export interface ProjectFile {
  version: string;
  fileType: string;
  name: string;
  createdAt: string;
  savedAt: string;
  project: Project;
  harmonySettings: HarmonySettings;
  generationConfig: GenerationConfig;
  appState: ProjectAppState;
}

export function buildProjectFile(
  name: string, project: Project, harmonySettings: HarmonySettings, generationConfig: GenerationConfig,
  appState: Partial<ProjectAppState>, createdAt: string | null, now: Date = new Date(),
): ProjectFile {
  const savedAt = now.toISOString();
  // The keys stay in this order in the written text.
  return {
    version: PROJECT_VERSION,
    fileType: PROJECT_FILE_TYPE,
    name,
    createdAt: createdAt ?? savedAt,
    savedAt,
    project,
    harmonySettings,
    generationConfig,
    appState: { ...APP_STATE_DEFAULTS, ...appState },
  };
}

/**
 * The file's text: the record as compact JSON, keys in their order. The
 * current harmony version is written without its tracks, which are the
 * project's own (documentShape). Written indented, a long song's notes took
 * twice the room, and twice the time to write.
 */
export function encodeProjectFile(file: ProjectFile): Uint8Array {
  return new TextEncoder().encode(JSON.stringify({ ...file, project: projectForStorage(file.project) }));
}

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

/** The file name a save suggests for a document name. */
export function suggestProjectFileName(name: string): string {
  const trimmed = name.trim();
  if (trimmed && trimmed !== UNTITLED) {
    // eslint-disable-next-line no-control-regex
    let s = trimmed.replace(/[<>:"/\\|?*\u0000-\u001f]/g, ' ').replace(/\s+/g, ' ').trim();
    s = s.replace(/[. ]+$/, '');
    s = [...s].slice(0, 60).join('').trim();
    if (RESERVED.test(s)) s += ' project';
    if (s) return s + PROJECT_EXTENSION;
  }
  return translate(UNTITLED) + PROJECT_EXTENSION;
}

/** Compares major.minor.patch versions; a text without that form equals every other. */
export function compareVersions(a: string, b: string): number {
  const parse = (v: string) => (/^\d+\.\d+\.\d+$/.test(v) ? v.split('.').map(Number) : null);
  const x = parse(a);
  const y = parse(b);
  if (!x || !y) return 0;
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

/** Whether a file's version is newer than the one this program writes; a text without the three-number form is not. */
export function isNewerVersion(version: string): boolean {
  return compareVersions(version, PROJECT_VERSION) > 0;
}

export type ReadFailure =
  | { reason: 'not-json' }
  | { reason: 'invalid-structure'; detail?: string }
  | { reason: 'not-a-project' }
  | { reason: 'missing-version' }
  | { reason: 'newer-version'; version: string }
  | { reason: 'meter-out-of-range'; meter: string }
  | { reason: 'too-large'; detail: 'tracks' | 'notes' | 'text' }
  | { reason: 'missing-field'; field: string };

export type ReadWarning =
  | { kind: 'dropped-notes'; count: number }
  | { kind: 'unknown-tracks'; count: number }
  | { kind: 'older-version'; version: string };

export interface LoadedProject {
  name: string;
  createdAt: string;
  project: Project;
  harmonySettings: Partial<HarmonySettings>;
  generationConfig: Record<string, unknown>;
  appState: ProjectAppState;
  droppedNotes: number;
}

export type ReadResult = { ok: true; data: LoadedProject; warnings: ReadWarning[] } | { ok: false; failure: ReadFailure };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The file's editing state: the defaults for every field it lacks or holds with the wrong type. */
function appStateInShape(stored: Record<string, unknown>): ProjectAppState {
  const out: ProjectAppState = { ...APP_STATE_DEFAULTS };
  if (typeof stored.scaleLockEnabled === 'boolean') out.scaleLockEnabled = stored.scaleLockEnabled;
  if (stored.keySource === 'auto' || stored.keySource === 'manual') out.keySource = stored.keySource;
  if (typeof stored.lastDetectedFingerprint === 'string') out.lastDetectedFingerprint = stored.lastDetectedFingerprint;
  if (stored.keyConfidence === null || (typeof stored.keyConfidence === 'number' && Number.isFinite(stored.keyConfidence))) out.keyConfidence = stored.keyConfidence;
  if (typeof stored.selectedInstrument === 'string' && stored.selectedInstrument) out.selectedInstrument = stored.selectedInstrument;
  return out;
}

/** Reads and checks a project file's bytes. */
export function readProjectFile(bytes: Uint8Array): ReadResult {
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return { ok: false, failure: { reason: 'not-json' } };
  }
  return readProjectDocument(value);
}

/** Checks a project file's JSON document, already parsed (the desktop program reads project files itself). */
export function readProjectDocument(value: unknown): ReadResult {
  if (!isObject(value)) return { ok: false, failure: { reason: 'invalid-structure' } };
  if (typeof value.fileType !== 'string' || !ACCEPTED_FILE_TYPES.includes(value.fileType)) return { ok: false, failure: { reason: 'not-a-project' } };
  if (typeof value.version !== 'string') return { ok: false, failure: { reason: 'missing-version' } };
  if (isNewerVersion(value.version)) return { ok: false, failure: { reason: 'newer-version', version: value.version } };

  const failures: ReadFailure[] = [];
  for (const field of ['name', 'createdAt', 'savedAt']) if (typeof value[field] !== 'string') failures.push({ reason: 'missing-field', field });
  const project = value.project;
  if (!isObject(project)) failures.push({ reason: 'missing-field', field: 'project' });
  else for (const fault of projectShapeFaults(project)) {
    if (fault.field === 'timeSignature' && fault.meter) failures.push({ reason: 'meter-out-of-range', meter: meterText(fault.meter) });
    else if (fault.field === 'track') failures.push({ reason: 'invalid-structure', detail: `track ${fault.index}${fault.of ? ` ${fault.of}` : ''}` });
    else failures.push({ reason: 'invalid-structure', detail: fault.field });
  }
  for (const field of ['harmonySettings', 'generationConfig', 'appState']) if (!isObject(value[field])) failures.push({ reason: 'missing-field', field });
  const beyond = beyondSongBounds(value);
  if (beyond) failures.push({ reason: 'too-large', detail: beyond });
  if (failures.length > 0) return { ok: false, failure: failures[0] };

  const warnings: ReadWarning[] = [];
  const version = value.version;
  const sameMajor = /^\d+\.\d+\.\d+$/.test(version) && version.split('.')[0] === PROJECT_VERSION.split('.')[0];
  if (sameMajor && version !== PROJECT_VERSION) warnings.push({ kind: 'older-version', version });
  const appState = appStateInShape(value.appState as Record<string, unknown>);
  const unknownTracks = ((project as Record<string, unknown>).tracks as unknown[]).filter(isTrackOfUnknownKind).length;
  if (unknownTracks > 0) warnings.unshift({ kind: 'unknown-tracks', count: unknownTracks });
  const { project: normalised, droppedNotes } = normalizeProject(projectInShape(project as Record<string, unknown>));
  if (droppedNotes > 0) warnings.unshift({ kind: 'dropped-notes', count: droppedNotes });
  normalised.tracks = normalised.tracks.map((t) => (t.instrument ? t : { ...t, instrument: appState.selectedInstrument }));
  return {
    ok: true,
    warnings,
    data: {
      name: value.name as string, createdAt: value.createdAt as string, project: normalised,
      harmonySettings: harmonySettingsInShape(value.harmonySettings), generationConfig: value.generationConfig as Record<string, unknown>,
      appState, droppedNotes,
    },
  };
}

/** The sentence a warning of an opened file becomes. */
export function warningSentence(w: ReadWarning): string {
  if (w.kind === 'older-version') return translate('It came from an older Tessiro, so a few settings were updated.');
  if (w.kind === 'unknown-tracks') {
    return w.count === 1
      ? translate('1 track of a kind Tessiro doesn\'t know opened as a counter line.')
      : translate('{0} tracks of a kind Tessiro doesn\'t know opened as counter lines.', [w.count]);
  }
  return w.count === 1 ? translate('1 damaged note was left out.') : translate('{0} damaged notes were left out.', [w.count]);
}

// ---- Recent projects ----

const RECENT_KEY = 'ts-recent-projects-v1';
const RECENT_MAX = 8;
let recent: string[] | null = null;
const recentListeners = new Set<(list: readonly string[]) => void>();

function loadRecent(): string[] {
  if (recent) return recent;
  const stored = readJson(RECENT_KEY);
  recent = (Array.isArray(stored) ? stored : [])
    .filter((e): e is { path: string } => isObject(e) && typeof e.path === 'string')
    .slice(0, RECENT_MAX)
    .map((e) => e.path);
  return recent;
}

function changeRecent(next: string[]): void {
  recent = next.slice(0, RECENT_MAX);
  writeJson(RECENT_KEY, recent.map((path) => ({ path })));
  for (const l of [...recentListeners]) l(recent);
}

export function recentProjects(): readonly string[] {
  return loadRecent();
}

export function addRecentProject(path: string): void {
  changeRecent([path, ...loadRecent().filter((p) => p !== path)]);
}

export function removeRecentProject(path: string): void {
  changeRecent(loadRecent().filter((p) => p !== path));
}

export function clearRecentProjects(): void {
  changeRecent([]);
}

export function onRecentProjectsChange(listener: (list: readonly string[]) => void): () => void {
  recentListeners.add(listener);
  return () => recentListeners.delete(listener);
}

/** For tests: read the stored list again. */
export function forgetRecentProjects(): void {
  recent = null;
}

/** Each entry's file name without its extension; repeated labels name their parent folder. */
export function recentProjectLabels(paths: readonly string[]): string[] {
  const parts = (p: string) => p.split(/[\\/]+/).filter(Boolean);
  const labelOf = (p: string) => {
    const file = parts(p).at(-1) ?? p;
    const dot = file.lastIndexOf('.');
    return dot > 0 ? file.slice(0, dot) : file;
  };
  const labels = paths.map(labelOf);
  return labels.map((label, i) => {
    const folder = parts(paths[i]).at(-2);
    return labels.filter((l) => l === label).length > 1 && folder ? `${label} (${folder})` : label;
  });
}
