// The two working copies in local storage: the autosave record, written on a
// timer, and the session snapshot, written after every change; and what they
// bring back at launch.
import { createStore } from 'zustand/vanilla';
import { resolvePresetId } from '../harmony/presets';
import { translate, type Text } from '../i18n';
import { isDesktopShell } from '../bridge/desktop';
import { isPluginWebView } from '../bridge/juce';
import { showError } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { readJson, readText, removeKey, writeText } from '../stores/storage';
import { harmonySettingsDefaults, sanitiseHarmonySettings, type HarmonySettings } from './harmonySettings';
import { autosaveRecordInShape, projectForStorage, sessionRecordInShape, type SessionRecord } from './documentShape';
import { MAX_PATH_LENGTH, normalizeProject, songNoteCount, withinTextBound, type Project } from './model';
import { UNTITLED } from './projectFile';
import { projectStore } from './projectStore';
import { equalsRememberedSaved, hasUnsavedWork } from './savedWork';
import { forgetInProgram, keepInProgram } from './keptWork';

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

/** Whether two readings of the parts hold the same values or objects: the store replaces what it changes. */
function sameParts(a: unknown[], b: unknown[]): boolean {
  return a.every((v, i) => Object.is(v, b[i]));
}

// The parts the stored record was written from: a document whose parts are those same values is not
// written again (compared as they are, never as a text of the whole song).
let lastWritten: unknown[] | null = null;

/**
 * The page's storage holds some 5 MB: a song past that fits neither the
 * autosave record nor the session snapshot, and every write of either fails.
 * That is said once, by whichever write failed first, until one that failed
 * is written again. Inside the desktop program the program then keeps the
 * record (keptWork.ts), and nothing is said unless it could not.
 */
const failing = { autosave: false, snapshot: false };
let outOfRoomSaid = false;
/** Notes how the last write of `which` went: one that failed and is written again ends the run of failures. */
function noteWrite(which: keyof typeof failing, ok: boolean): void {
  if (ok && failing[which]) outOfRoomSaid = false;
  failing[which] = !ok;
}
/** After a refused write, once it is known whether the program kept the work: a loss is said once a run. */
function afterRefused(kept: boolean, say: () => unknown): void {
  if (kept) outOfRoomSaid = false;
  else if (!outOfRoomSaid) {
    outOfRoomSaid = true;
    say();
  }
}

// The length of the snapshot text last written (Infinity after one the storage did not take).
let snapshotCharacters = 0;

/**
 * The text the page's storage holds (both records and everything else
 * together): some 5 MB, counted at two bytes a character. A snapshot of 2.3
 * million characters is taken, and an autosave record as long beside it is not.
 */
const STORAGE_CHARACTERS = (5 * 1024 * 1024) / 2;

/**
 * Past this many notes a record cannot fit the page's storage: a note takes
 * at least 46 characters of JSON
 * ({"pitch":0,"start":0,"duration":1,"velocity":0}), so these many take
 * twice that room. Such a record is not written out for the storage at all:
 * each try took the page a second and a copy of the song, and failed.
 */
export const NOTES_PAST_STORAGE = Math.ceil((2 * STORAGE_CHARACTERS) / 46);

/** The notes of a project and of its harmony versions together. */
function recordNotes(project: Project): number {
  let count = songNoteCount(project.tracks);
  for (const v of Array.isArray(project.harmonyVersions?.list) ? project.harmonyVersions.list : []) {
    const tracks = (v as { tracks?: unknown } | null)?.tracks;
    if (Array.isArray(tracks)) count += songNoteCount(tracks);
  }
  return count;
}

/**
 * Writes one record's text (made only when it may fit); false when the storage did not take it. Inside a
 * plug-in the storage is held in memory, with no such bound (the snapshot is the song the host keeps).
 */
function writeRecord(key: string, project: Project, text: () => string): boolean {
  if (!isPluginWebView() && recordNotes(project) > NOTES_PAST_STORAGE) return false;
  // A refused record is not kept in memory either: it may be a hundred megabytes, and it is kept elsewhere
  // (the program's record), or said to be lost.
  return writeText(key, text(), false);
}

/** The autosave record of the document as it now is. */
export function autosaveRecord(now: Date = new Date()): Record<string, unknown> {
  const s = projectStore.getState();
  // The file the document was opened from or saved to goes with it: a record equal to that file brings the
  // file back with it (recover), not an untitled copy cut off from it.
  return {
    version: 1, savedAt: now.toISOString(), project: projectForStorage(s.project), harmonySettings: s.harmonySettings,
    scaleLockEnabled: s.scaleLockEnabled, keySource: s.keySource, lastDetectedFingerprint: s.lastDetectedFingerprint,
    keyConfidence: s.keyConfidence, projectName: s.projectName, currentProjectPath: s.currentProjectPath,
  };
}

/**
 * Writes the autosave record when the content changed since the last write;
 * false when the storage did not take it. Inside the desktop program the
 * program then keeps it (`keepWhereStorageCannot`).
 */
export function saveNow(now: Date = new Date()): boolean {
  const parts = comparedParts();
  if (lastWritten && sameParts(parts, lastWritten)) return true;
  const record = autosaveRecord(now);
  const savedAt = record.savedAt as string;
  const ok = writeRecord(AUTOSAVE_KEY, record.project as Project, () => JSON.stringify(record)) && writeText(AUTOSAVE_TIMESTAMP_KEY, savedAt);
  noteWrite('autosave', ok);
  if (!ok) {
    console.error('[autosave] the record could not be written');
    whenKept((kept) => afterRefused(kept, () => autosaveStore.setState({ lastSaveError: AUTOSAVE_ERROR })));
    return false;
  }
  lastWritten = parts;
  // The storage holds the work again: the program's copy would only be an older one.
  forgetInProgram();
  autosaveStore.setState({ lastSavedAt: savedAt, lastSaveError: null, wroteAt: Date.now() });
  return true;
}

/**
 * Inside the desktop program, where the page's storage could not take the
 * last autosave record or session snapshot, or cannot take the autosave
 * record beside the snapshot: the program keeps the record of the unsaved
 * work. A document without unsaved work needs none (its file, or nothing,
 * holds it): the program's is removed. True when the work as it now is is
 * kept, by its file or by the program.
 */
export function keepWhereStorageCannot(): Promise<boolean> {
  if (!isDesktopShell()) return Promise.resolve(false);
  if (!hasUnsavedWork()) {
    forgetInProgram();
    return Promise.resolve(true);
  }
  // A snapshot taking half the storage leaves no room for the autosave record beside it: the program takes
  // the record now, not once the autosave has failed.
  if (!failing.autosave && !failing.snapshot && snapshotCharacters <= STORAGE_CHARACTERS / 2) return Promise.resolve(false);
  return keepInProgram(() => autosaveRecord());
}

/** Runs `then` with whether the program keeps the work: at once outside the desktop program, where it never does. */
function whenKept(then: (kept: boolean) => unknown): void {
  if (!isDesktopShell()) void then(false);
  else void keepWhereStorageCannot().then(then);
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
  forgetInProgram();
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
 * open document again, its name and path with it. With `document` the
 * record's name and file are the document's whatever its content (the
 * program's record standing for a session snapshot the storage could not hold).
 */
export function recover(kept?: unknown, options: { document?: boolean } = {}): number | null {
  // `kept`: the record the program kept, which the storage does not hold.
  const fromStorage = kept === undefined;
  const value = autosaveRecordInShape(fromStorage ? readJson(AUTOSAVE_KEY) : kept);
  if (!value) return null;
  const { project, droppedNotes } = normalizeProject(value.project);
  const s = projectStore.getState();
  s.setProject(project);
  applyStoredState(value);
  s.setKeyConfidence(typeof value.keyConfidence === 'number' ? value.keyConfidence : null);
  const stored = value.currentProjectPath;
  const path = typeof stored === 'string' && stored && stored.length <= MAX_PATH_LENGTH ? stored : null;
  const name = typeof value.projectName === 'string' && value.projectName ? withinTextBound(value.projectName) : null;
  if (options.document) {
    s.setCurrentProjectPath(path);
    s.setProjectName(name ?? UNTITLED);
  } else if (path && equalsRememberedSaved()) {
    s.setCurrentProjectPath(path);
    if (name) s.setProjectName(name);
  }
  lastWritten = fromStorage ? comparedParts() : null;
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
  let text = '';
  const ok = writeRecord(SESSION_KEY, snapshot.project, () => (text = JSON.stringify(snapshot)));
  snapshotCharacters = ok ? text.length : Infinity;
  if (!ok) return false;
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
    noteWrite('snapshot', ok);
    // Inside the desktop program the program keeps the record while the storage cannot: within this
    // write's 250 ms of the change, so that a program ended at once keeps it too.
    whenKept((kept) => ok || afterRefused(kept, () => showError(translate('Tessiro has run out of room for its automatic backup. Use Save Project… to keep your work safe.'))));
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
