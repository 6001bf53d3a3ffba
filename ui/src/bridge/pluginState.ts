// The page's state inside a plug-in. The plug-in's web view keeps nothing
// between two openings, so before the page starts its local storage is filled
// from what the plug-in holds (the start script the plug-in serves with the
// page, window.__tessiroPluginStart), and from then on it is written back:
//  - the open document (the session snapshot and the saved-work signature)
//    goes into the host's project through qvSetState, so that every instance
//    has its own and a reopened host project shows what it saved; the live
//    part made from its song goes with it in the same call;
//  - the user's preferences (settings, language, the tour, update consent, the
//    recent projects) go into the plug-in's preferences file through
//    qvSetUpdatePrefs, shared by every instance like an application's.
// When the host puts another state into the instance while the page is open
// (a project opened, an undo of the host), the page starts again from it.
import { autosaveRecordInShape, sessionRecordInShape } from '../project/documentShape';
import { beyondSongBounds } from '../project/model';
import { liveRequest, liveSentWithState } from '../playback/pluginHost';
import { projectOfSnapshot } from '../project/autosave';
import { normalizeProject, type Project } from '../project/model';
import { callNative, isPluginWebView } from './juce';

const STATE_FORMAT = 'tessiro-plugin-page';
const PREFERENCES_FORMAT = 'tessiro-plugin-preferences';
const WRITE_EVERY_MS = 500;
const WATCH_EVERY_MS = 2000;

/** The local-storage keys of the open document; all others are the user's preferences. */
export const DOCUMENT_KEYS: ReadonlySet<string> = new Set([
  'qv-session-v1', 'ts-saved-work-signature-v1', 'qv-autosave-v1', 'qv-autosave-timestamp',
]);

/** The entries of the page's state that hold a song (the session snapshot and the autosave record), each with its reading. */
const SONG_RECORDS: Readonly<Record<string, (value: unknown) => unknown>> = {
  'qv-session-v1': sessionRecordInShape,
  'qv-autosave-v1': autosaveRecordInShape,
};

/**
 * Whether an entry of the page's state holds a song the page cannot take:
 * one that is no record of its kind in the document's shape, or past the
 * bounds a project file is held to (more tracks or notes, or a longer text),
 * which the page would hold no more than it would open such a file.
 */
function unreadableSong(key: string, entry: string): boolean {
  const read = SONG_RECORDS[key];
  if (!read) return false;
  let value: unknown;
  try {
    value = JSON.parse(entry);
  } catch {
    return true;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return true;
  return beyondSongBounds(value as Record<string, unknown>) !== null || read(value) === null;
}

/**
 * The stored entries of a state or preferences text of this format, or null
 * when it is none; a state with an entry of the open document that is no
 * text, or a song the page cannot take, is none either.
 */
function readRecord(text: string, format: string): Record<string, string> | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const record = value as { format?: unknown; storage?: unknown } | null;
  if (!record || typeof record !== 'object' || record.format !== format) return null;
  const storage = record.storage;
  if (!storage || typeof storage !== 'object' || Array.isArray(storage)) return null;
  const out: Record<string, string> = {};
  for (const [key, entry] of Object.entries(storage as Record<string, unknown>)) {
    const ofDocument = format === STATE_FORMAT && DOCUMENT_KEYS.has(key);
    if (typeof entry !== 'string') {
      if (ofDocument) return null;
      continue;
    }
    if (ofDocument && unreadableSong(key, entry)) return null;
    out[key] = entry;
  }
  return out;
}

/** The stored entries of a state or preferences text of this format; anything else holds none. */
export function readEntries(text: unknown, format: string): Record<string, string> {
  if (typeof text !== 'string' || !text.trim()) return {};
  return readRecord(text, format) ?? {};
}

/**
 * Whether the instance's state holds a song the page cannot read: the plug-in
 * says so (its bytes did not decode, or held no JSON text), or the text is
 * no state of the page, or its song is past the bounds. An empty state and
 * "{}" hold no song.
 */
export function isUnreadableState(start: PluginStart): boolean {
  if (start.songUnreadable === true) return true;
  const { state } = start;
  if (typeof state !== 'string' || !state.trim() || state.trim() === '{}') return false;
  return readRecord(state, STATE_FORMAT) === null;
}

function entriesText(format: string, entries: Record<string, string>): string {
  const storage: Record<string, string> = {};
  for (const key of Object.keys(entries).sort()) storage[key] = entries[key];
  return JSON.stringify({ format, version: 1, storage });
}

/** The two texts the page's local storage makes now. */
export function currentTexts(storage: Storage = window.localStorage): { state: string; preferences: string } {
  const document: Record<string, string> = {};
  const user: Record<string, string> = {};
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key === null) continue;
    const value = storage.getItem(key);
    if (value !== null) (DOCUMENT_KEYS.has(key) ? document : user)[key] = value;
  }
  return { state: entriesText(STATE_FORMAT, document), preferences: entriesText(PREFERENCES_FORMAT, user) };
}

// The texts last read from or written to the plug-in, and whether the page
// made them (then any other text of the page differs in its entries).
let lastState: string | null = null;
let lastPreferences: string | null = null;
let stateWritten = false;
let preferencesWritten = false;

// Without its start the page does not know what the plug-in holds: it then
// writes nothing back, so that an empty page never replaces the host's song.
let started = false;

// The count of songs the host had put into the plug-in when the page was
// served its start (undefined: a plug-in that does not count them). Each
// write names it, and the plug-in refuses one made before a later host song.
let hostStates: number | undefined;

// How the page starts again from the host's state (installPluginStateSync).
let restartPage: () => void = () => window.location.reload();

// The host's state wins: nothing of this page is written over it on the way out.
function startAgainFromHost(): void {
  started = false;
  restartPage();
}

/**
 * The page's local storage inside a plug-in: in memory, and held to no quota.
 * The web view's own local storage keeps nothing between two openings either,
 * but it refuses a value past some 5 MB: a song of some 70,000 notes or more,
 * whose session snapshot the page could then neither seed from the host's
 * state (the page never started) nor write back (its changes never reached
 * the host).
 */
export class MemoryStorage implements Storage {
  private readonly entries = new Map<string, string>();
  get length(): number {
    return this.entries.size;
  }
  key(index: number): string | null {
    return [...this.entries.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    return this.entries.get(String(key)) ?? null;
  }
  setItem(key: string, value: string): void {
    this.entries.set(String(key), String(value));
  }
  removeItem(key: string): void {
    this.entries.delete(String(key));
  }
  clear(): void {
    this.entries.clear();
  }
  [name: string]: unknown;
}

/** Makes a MemoryStorage the page's local storage (the first thing the page does inside a plug-in); false when the web view keeps its own. */
export function holdStorageInMemory(): boolean {
  try {
    Object.defineProperty(window, 'localStorage', { value: new MemoryStorage(), configurable: true, enumerable: true, writable: false });
    return window.localStorage instanceof MemoryStorage;
  } catch {
    return false;
  }
}

/** What the plug-in serves for the page to start from. */
export interface PluginStart {
  state?: unknown;
  preferences?: unknown;
  /** The host's state held a song the plug-in could not read. */
  songUnreadable?: unknown;
  /** The count of songs the host had put in. */
  hostStates?: unknown;
  /** The folder where the plug-in's save dialog of an export starts. */
  exportFolder?: unknown;
}

let exportFolder: string | null = null;

/** The folder where the plug-in's save dialog of an export starts, as the plug-in named it (null: not named). */
export function pluginExportFolder(): string | null {
  return exportFolder;
}

// The song of the instance's state could not be read: the page starts empty,
// and the plug-in gives the host its stored song back until the page stores one.
let unreadable = false;

/** Whether the page started without the song of the instance's state, which it could not read. */
export function startedWithUnreadableSong(): boolean {
  return unreadable;
}

/**
 * Fills the page's local storage from the plug-in's state and preferences,
 * before any store reads it (main.tsx runs this first). False when the
 * plug-in gave no start.
 */
export function seedPluginState(start: PluginStart | undefined, storage: Storage = window.localStorage): boolean {
  if (!start || typeof start !== 'object') {
    console.error('[plug-in] the page was served without its state; nothing is written back');
    return false;
  }
  const { state, preferences } = start;
  storage.clear();
  for (const [key, value] of Object.entries(readEntries(preferences, PREFERENCES_FORMAT)))
    if (!DOCUMENT_KEYS.has(key)) storage.setItem(key, value);
  for (const [key, value] of Object.entries(readEntries(state, STATE_FORMAT)))
    if (DOCUMENT_KEYS.has(key)) storage.setItem(key, value);
  lastState = typeof state === 'string' ? state : '';
  lastPreferences = typeof preferences === 'string' ? preferences : '';
  stateWritten = preferencesWritten = false;
  unreadable = isUnreadableState(start);
  hostStates = typeof start.hostStates === 'number' && Number.isInteger(start.hostStates) ? start.hostStates : undefined;
  exportFolder = typeof start.exportFolder === 'string' && start.exportFolder ? start.exportFolder : null;
  started = true;
  return true;
}

/**
 * The live part of the song in the document's session snapshot, as the page
 * makes it (the empty text when it has no harmony to play): from the project
 * the snapshot was written from, or the snapshot read as the page reads one.
 */
function livePartOf(storage: Storage): string {
  const entry = storage.getItem('qv-session-v1');
  let project: Project | null = entry === null ? null : projectOfSnapshot(entry);
  if (entry !== null && !project) {
    try {
      const read = sessionRecordInShape(JSON.parse(entry));
      project = read ? normalizeProject(read.project).project : null;
    } catch {
      project = null;
    }
  }
  const request = project ? liveRequest(project) : null;
  liveSentWithState(request);
  return request ?? '';
}

/** Writes what changed to the plug-in now. */
export function flushPluginState(storage: Storage = window.localStorage): void {
  if (!started) return;
  const now = currentTexts(storage);
  if (now.state !== lastState && (stateWritten || !(lastState !== null && sameEntries(now.state, lastState, STATE_FORMAT)))) {
    lastState = now.state;
    stateWritten = true;
    // The live part made from the song goes in the same call: a host's save
    // between the two would keep the new song with the old part.
    // A host song put in since the page started is not written over.
    const args: unknown[] = [now.state, livePartOf(storage)];
    if (hostStates !== undefined) args.push(hostStates);
    void callNative('qvSetState', ...args).then((answer) => {
      if (answer === '"stale"' && started) startAgainFromHost();
    }).catch(() => {});
  }
  if (now.preferences !== lastPreferences
    && (preferencesWritten || !(lastPreferences !== null && sameEntries(now.preferences, lastPreferences, PREFERENCES_FORMAT)))) {
    lastPreferences = now.preferences;
    preferencesWritten = true;
    void callNative('qvSetUpdatePrefs', now.preferences).catch(() => {});
  }
}

// The entries of the last text compared against, by format: that text (the
// one last read from or written to the plug-in) is compared every half
// second while the page holds changes, and a host's text may be megabytes.
const compared = new Map<string, { text: string; entries: string }>();

// A fresh instance holds "{}" and no preferences: the same as an empty page.
function sameEntries(a: string, b: string, format: string): boolean {
  let last = compared.get(format);
  if (last?.text !== b) compared.set(format, (last = { text: b, entries: entriesText(format, readEntries(b, format)) }));
  return entriesText(format, readEntries(a, format)) === last.entries;
}

/**
 * Keeps the plug-in in step with the page: the open document is written as
 * its session snapshot is (at once, App.tsx), everything else at most every
 * half second, and all when the page goes away; a state the host put into
 * the instance meanwhile starts the page again (`restart`).
 */
export function installPluginStateSync(restart: () => void = () => window.location.reload()): () => void {
  if (!isPluginWebView() || !started) return () => {};
  restartPage = restart;
  const write = setInterval(() => flushPluginState(), WRITE_EVERY_MS);
  const onHide = () => flushPluginState();
  window.addEventListener('pagehide', onHide);
  let watching = false;
  const watch = setInterval(() => {
    if (watching) return;
    watching = true;
    const expected = lastState;
    void callNative('qvGetState').then((text) => {
      // Calls are answered in order: a state read before our last write
      // answers what was there before it.
      if (typeof text !== 'string' || text === expected || text === lastState) return;
      if (lastState !== null && sameEntries(text, lastState, STATE_FORMAT)) return;
      startAgainFromHost();
    }).catch(() => {}).finally(() => {
      watching = false;
    });
  }, WATCH_EVERY_MS);
  return () => {
    clearInterval(write);
    clearInterval(watch);
    window.removeEventListener('pagehide', onHide);
    flushPluginState();
  };
}

/** For tests: forget what was read and written. */
export function resetPluginStateForTests(): void {
  compared.clear();
  lastState = null;
  lastPreferences = null;
  stateWritten = preferencesWritten = false;
  hostStates = undefined;
  exportFolder = null;
  restartPage = () => window.location.reload();
  unreadable = false;
  started = false;
}
