// The two working copies in local storage: the autosave record, written on a
// timer, and the session snapshot, written after every change; and what they
// bring back at launch.
import { createStore } from 'zustand/vanilla';
import { resolvePresetId } from '../harmony/presets';
import { translate, type Text } from '../i18n';
import { showError } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { readJson, readText, removeKey, writeText } from '../stores/storage';
import { harmonySettingsDefaults, sanitiseHarmonySettings, type HarmonySettings } from './harmonySettings';
import { autosaveRecordInShape, projectForStorage, sessionRecordInShape, type SessionRecord } from './documentShape';
import { MAX_PATH_LENGTH, normalizeProject, withinTextBound, type Project } from './model';
import { projectStore } from './projectStore';
import { equalsRememberedSaved } from './savedWork';

export const AUTOSAVE_KEY = 'qv-autosave-v1';
export const AUTOSAVE_TIMESTAMP_KEY = 'qv-autosave-timestamp';
export const SESSION_KEY = 'qv-session-v1';
export const AUTOSAVE_ERROR = "Tessiro couldn't save your latest changes. Save the project to keep them.";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface AutosaveState {
  lastSavedAt: string | null;
  hasRecoveryData: boolean;
  recoveryDroppedNoteCount: number;
  lastSaveError: Text | null;
  /** When the last write happened in this session (for the header's indicator). */
  wroteAt: number | null;
}


export const autosaveStore = createStore<AutosaveState>()(() => ({
  lastSavedAt: readText(AUTOSAVE_TIMESTAMP_KEY),
  hasRecoveryData: autosaveRecordInShape(readJson(AUTOSAVE_KEY)) !== null,
  recoveryDroppedNoteCount: 0,
  lastSaveError: null,
  wroteAt: null,
}));

/** The parts the autosave compares: project, harmony settings, scale lock and the key's detection state. */
function comparedParts(): unknown[] {
  const s = projectStore.getState();
  return [s.project, s.harmonySettings, s.scaleLockEnabled, s.keySource, s.lastDetectedFingerprint, s.keyConfidence];
}

function comparedContent(): string {
  return JSON.stringify(comparedParts());
}

/** Whether two readings of the parts hold the same values or objects: the store replaces what it changes. */
function sameParts(a: unknown[], b: unknown[]): boolean {
  return a.every((v, i) => Object.is(v, b[i]));
}

let lastWritten: string | null = null;

/**
 * The page's storage holds some 5 MB: a song past that fits neither the
 * autosave record nor the session snapshot, and every write of either fails
 * (each kept in memory for the session). That is said once, by whichever
 * write failed first, until one that failed is written again.
 */
const failing = { autosave: false, snapshot: false };
let outOfRoomSaid = false;
/** Notes how the last write of `which` went; true when its failure is to be said (the first of a run). */
function failureToSay(which: keyof typeof failing, ok: boolean): boolean {
  if (ok && failing[which]) outOfRoomSaid = false;
  failing[which] = !ok;
  if (ok || outOfRoomSaid) return false;
  outOfRoomSaid = true;
  return true;
}

/** Writes the autosave record when the content changed since the last write; false when the write failed. */
export function saveNow(now: Date = new Date()): boolean {
  const content = comparedContent();
  if (content === lastWritten) return true;
  const s = projectStore.getState();
  const savedAt = now.toISOString();
  // The file the document was opened from or saved to goes with it: a record equal to that file brings the
  // file back with it (recover), not an untitled copy cut off from it.
  const record = {
    version: 1, savedAt, project: projectForStorage(s.project), harmonySettings: s.harmonySettings, scaleLockEnabled: s.scaleLockEnabled,
    keySource: s.keySource, lastDetectedFingerprint: s.lastDetectedFingerprint, keyConfidence: s.keyConfidence,
    projectName: s.projectName, currentProjectPath: s.currentProjectPath,
  };
  const ok = writeText(AUTOSAVE_KEY, JSON.stringify(record)) && writeText(AUTOSAVE_TIMESTAMP_KEY, savedAt);
  const say = failureToSay('autosave', ok);
  if (!ok) {
    console.error('[autosave] the record could not be written');
    if (say) autosaveStore.setState({ lastSaveError: AUTOSAVE_ERROR });
    return false;
  }
  lastWritten = content;
  autosaveStore.setState({ lastSavedAt: savedAt, lastSaveError: null, wroteAt: Date.now() });
  return true;
}

/** Deleted after every successful save and by Start Fresh. */
export function deleteAutosaveRecord(): void {
  clearRecoveryData();
}

export function clearRecoveryData(): void {
  // With the record gone, the next write must not be skipped as unchanged.
  lastWritten = null;
  removeKey(AUTOSAVE_KEY);
  removeKey(AUTOSAVE_TIMESTAMP_KEY);
  autosaveStore.setState({ hasRecoveryData: false, lastSavedAt: null });
}

export function clearSaveError(): void {
  autosaveStore.setState({ lastSaveError: null });
}

function restoredHarmony(stored: unknown): HarmonySettings {
  const given = isObject(stored) ? (stored as Partial<HarmonySettings>) : {};
  return sanitiseHarmonySettings({ ...harmonySettingsDefaults(), ...given, preset: resolvePresetId(String(given.preset ?? '')) });
}

function applyStoredState(value: Record<string, unknown>): void {
  const s = projectStore.getState();
  s.replaceHarmonySettings(restoredHarmony(value.harmonySettings));
  s.setScaleLockEnabled(value.scaleLockEnabled === true);
  s.setKeySource(value.keySource === 'manual' ? 'manual' : 'auto');
  s.setLastDetectedFingerprint(typeof value.lastDetectedFingerprint === 'string' ? value.lastDetectedFingerprint : '');
}

/**
 * Puts the autosaved content into the store; the number of notes left out, or
 * null without a record. The name and path stay, unless the content is the
 * file's it was written from as last saved or opened: then that file is the
 * open document again, its name and path with it.
 */
export function recover(): number | null {
  const value = autosaveRecordInShape(readJson(AUTOSAVE_KEY));
  if (!value) return null;
  const { project, droppedNotes } = normalizeProject(value.project);
  const s = projectStore.getState();
  s.setProject(project);
  applyStoredState(value);
  s.setKeyConfidence(typeof value.keyConfidence === 'number' ? value.keyConfidence : null);
  const path = value.currentProjectPath;
  if (typeof path === 'string' && path && path.length <= MAX_PATH_LENGTH && equalsRememberedSaved()) {
    s.setCurrentProjectPath(path);
    if (typeof value.projectName === 'string' && value.projectName) s.setProjectName(withinTextBound(value.projectName));
  }
  lastWritten = comparedContent();
  autosaveStore.setState({ recoveryDroppedNoteCount: droppedNotes });
  return droppedNotes;
}

/** "just now", "{0} minutes ago", "{0} hours ago", else the date. */
export function timeAgo(savedAt: string | null, now: number = Date.now()): string | null {
  if (!savedAt) return null;
  const then = Date.parse(savedAt);
  if (!Number.isFinite(then)) return null;
  const seconds = Math.max(0, (now - then) / 1000);
  if (seconds < 60) return translate('just now');
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return minutes === 1 ? translate('{0} minute ago', [1]) : translate('{0} minutes ago', [minutes]);
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return hours === 1 ? translate('{0} hour ago', [1]) : translate('{0} hours ago', [hours]);
  return new Date(then).toLocaleDateString();
}

/**
 * Runs the autosave while the preference is on: 5 s after the last change of
 * the compared content, then every `autoSaveInterval` minutes; every change
 * restarts both waits.
 */
export function installAutosave(): () => void {
  let first: ReturnType<typeof setTimeout> | undefined;
  let every: ReturnType<typeof setInterval> | undefined;
  // A change is a part replaced: the store replaces what it changes, so the parts are compared as they
  // are and never written out as text on every change of the store (which held the page for a third of a
  // second a change with a long song); the write itself still skips an unchanged document.
  let parts = comparedParts();
  const stop = () => {
    clearTimeout(first);
    clearInterval(every);
  };
  const arm = () => {
    stop();
    const prefs = settingsStore.getState();
    if (!prefs.autoSave) return;
    first = setTimeout(() => {
      saveNow();
      every = setInterval(() => saveNow(), prefs.autoSaveInterval * 60_000);
    }, 5_000);
  };
  const offProject = projectStore.subscribe(() => {
    const next = comparedParts();
    if (sameParts(next, parts)) return;
    parts = next;
    arm();
  });
  const offSettings = settingsStore.subscribe((st, prev) => {
    if (st.autoSave !== prev.autoSave || st.autoSaveInterval !== prev.autoSaveInterval) arm();
  });
  return () => {
    stop();
    offProject();
    offSettings();
  };
}

// ---- The session snapshot ----

export type SessionSnapshot = SessionRecord;

// The snapshot text last written, and the project it was written from.
let writtenSnapshot: { text: string; project: Project } | null = null;

export function writeSessionSnapshot(now: Date = new Date()): boolean {
  const s = projectStore.getState();
  const snapshot: SessionSnapshot = {
    schemaVersion: 1, savedAt: now.toISOString(), project: projectForStorage(s.project), harmonySettings: s.harmonySettings, keySource: s.keySource,
    lastDetectedFingerprint: s.lastDetectedFingerprint, scaleLockEnabled: s.scaleLockEnabled, projectName: s.projectName, currentProjectPath: s.currentProjectPath,
  };
  const text = JSON.stringify(snapshot);
  if (!writeText(SESSION_KEY, text)) return false;
  writtenSnapshot = { text, project: s.project };
  return true;
}

/** The project a snapshot text was written from, when it is the one last written (its song without reading the text again). */
export function projectOfSnapshot(text: string): Project | null {
  return writtenSnapshot?.text === text ? writtenSnapshot.project : null;
}

/** Whether a snapshot is stored, readable or not. */
export function hasSessionSnapshot(): boolean {
  return readText(SESSION_KEY) !== null;
}

/** A stored snapshot that passes the checks, else nothing. */
export function readSessionSnapshot(): SessionSnapshot | null {
  return sessionRecordInShape(readJson(SESSION_KEY));
}

export function removeSessionSnapshot(): void {
  removeKey(SESSION_KEY);
}

/** How the session snapshot is written. */
export interface SessionSnapshotOptions {
  /**
   * Written as soon as the change's own work is done (before the page draws
   * it), not 250 ms after the last of a run of changes: inside a plug-in,
   * whose host may save its project at any moment.
   */
  atOnce?: boolean;
  /** Called after each successful write. */
  written?: () => void;
}

/**
 * Writes the snapshot 250 ms after the last of a run of changes; a failing
 * write is reported once, with the autosave's, until one that failed is
 * written again.
 */
export function installSessionSnapshot(options: SessionSnapshotOptions = {}): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let queued = false;
  let live = true;
  const write = () => {
    queued = false;
    if (!live) return;
    const ok = writeSessionSnapshot();
    if (failureToSay('snapshot', ok)) {
      showError(translate('Tessiro has run out of room for its automatic backup. Use Save Project… to keep your work safe.'));
    }
    if (ok) options.written?.();
  };
  const off = projectStore.subscribe((st, prev) => {
    if (st.project === prev.project && st.harmonySettings === prev.harmonySettings && st.keySource === prev.keySource
      && st.lastDetectedFingerprint === prev.lastDetectedFingerprint && st.scaleLockEnabled === prev.scaleLockEnabled
      && st.projectName === prev.projectName && st.currentProjectPath === prev.currentProjectPath) return;
    if (options.atOnce) {
      // The changes of one piece of work come as one write.
      if (!queued) queueMicrotask(write);
      queued = true;
      return;
    }
    clearTimeout(timer);
    timer = setTimeout(write, 250);
  });
  return () => {
    live = false;
    clearTimeout(timer);
    off();
  };
}

/** Puts a session snapshot into the store; the number of notes left out. */
export function applySessionSnapshot(snapshot: SessionSnapshot): number {
  const { project, droppedNotes } = normalizeProject(snapshot.project);
  const s = projectStore.getState();
  s.setProject(project);
  applyStoredState(snapshot as unknown as Record<string, unknown>);
  if (typeof snapshot.projectName === 'string' && snapshot.projectName) s.setProjectName(snapshot.projectName);
  if (typeof snapshot.currentProjectPath === 'string' && snapshot.currentProjectPath) s.setCurrentProjectPath(snapshot.currentProjectPath);
  return droppedNotes;
}
