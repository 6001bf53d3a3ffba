// Undo and redo by snapshots: whenever the document settles in a new state a
// snapshot is pushed with a label naming the change; undo and redo put an
// earlier or later snapshot back into the project store.
import { createStore } from 'zustand/vanilla';
import type { ChordMenuSet } from '../chords/chords';
import type { HarmonySettings } from '../project/harmonySettings';
import { harmonySettingsDefaults } from '../project/harmonySettings';
import type { Project, Track } from '../project/model';
import type { Text } from '../i18n';

export const HISTORY_CAPACITY = 50;
const PENDING_MS = 2000;
const LIST_LENGTH = 12;

export interface TimelineState {
  loopRangeBeats?: { start: number; end: number };
  chordSymbols?: { beat: number; text: string }[];
  /** Only a change that replaces the whole song (an import) carries its meter and pickup. */
  meter?: { timeSignature: [number, number]; pickupBeats?: number };
  /** A song that replaces the open one as a document of its own (the tour's) carries its tempo, name and file. */
  tempo?: number;
  document?: { name: string; path: string | null; createdAt: string | null };
}

export interface UndoSnapshot {
  projectTracks: Track[];
  harmonySettings: HarmonySettings;
  scaleLockEnabled: boolean;
  keySource: 'auto' | 'manual';
  lastDetectedFingerprint: string;
  projectKey: string | null;
  projectScale: string | null;
  harmonyVersions: Project['harmonyVersions'];
  generatedWith: string | null;
  harmonyStale: boolean;
  label?: Text;
  timeline?: { before: TimelineState; after: TimelineState };
  /**
   * The chord menus that belong to this state, shared with the page (never
   * copied) so that menus opened while it is the present are kept with it;
   * never compared, they are no change of their own.
   */
  chordMenuSet?: ChordMenuSet;
}

export interface UndoHistory {
  past: UndoSnapshot[];
  present: UndoSnapshot | null;
  future: UndoSnapshot[];
  capacity: number;
}

export function emptyHistory(): UndoHistory {
  return { past: [], present: null, future: [], capacity: HISTORY_CAPACITY };
}

export function push(h: UndoHistory, s: UndoSnapshot): UndoHistory {
  const past = h.present ? [...h.past, h.present].slice(-h.capacity) : h.past;
  return { ...h, past, present: s, future: [] };
}

export function undoOnce(h: UndoHistory): UndoHistory {
  if (h.past.length === 0 || !h.present) return h;
  return { ...h, past: h.past.slice(0, -1), present: h.past[h.past.length - 1], future: [h.present, ...h.future] };
}

export function redoOnce(h: UndoHistory): UndoHistory {
  if (h.future.length === 0 || !h.present) return h;
  return { ...h, past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1) };
}

export function undoList(h: UndoHistory): Text[] {
  if (!h.present || h.past.length === 0) return [];
  const labels = [h.present.label, ...h.past.slice(1).reverse().map((s) => s.label)];
  return labels.slice(0, Math.min(LIST_LENGTH, h.past.length)).map((l) => l ?? 'Change');
}

export function redoList(h: UndoHistory): Text[] {
  return h.future.slice(0, LIST_LENGTH).map((s) => s.label ?? 'Change');
}

const MARK_KEYS = ['articulation', 'dynamic', 'slur', 'hairpin', 'spelling'] as const;

function noteMarks(n: { [K in (typeof MARK_KEYS)[number]]?: string }): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of MARK_KEYS) if (n[k] !== undefined) out[k] = n[k];
  return out;
}

function tracksText(projectTracks: Track[]): string {
  const tracks = projectTracks.map((t) => ({
    id: t.id, type: t.type, name: t.name, muted: t.muted, solo: t.solo, visible: t.visible, preSoloMute: t.preSoloMute ?? null,
    // Marks and spellings count too (when a note has them): a score edit of them alone is a step of its own.
    notes: t.notes.map((n) => ({ pitch: n.pitch, start: n.start, duration: n.duration, ...noteMarks(n) })),
  }));
  return JSON.stringify(tracks);
}

function settingsText(s: Omit<UndoSnapshot, 'projectTracks'>): string {
  return JSON.stringify([s.harmonySettings, s.scaleLockEnabled, s.keySource, s.projectKey, s.projectScale, s.lastDetectedFingerprint]);
}

export function comparisonText(s: UndoSnapshot): string {
  return `${tracksText(s.projectTracks)}\n${settingsText(s)}`;
}

const plural = (n: number, one: Text, many: Text) => (n === 1 ? one : many);

/** The label of the change from A to B, by the first rule that applies. */
export function deriveLabel(a: UndoSnapshot, b: UndoSnapshot): Text | undefined {
  const notesOf = (s: UndoSnapshot, pred: (t: Track) => boolean = () => true) => s.projectTracks.filter(pred).flatMap((t) => t.notes);
  const na = notesOf(a);
  const nb = notesOf(b);
  const eq = (x: { pitch: number; start: number; duration: number }, y: { pitch: number; start: number; duration: number }) =>
    x.pitch === y.pitch && x.start === y.start && x.duration === y.duration;
  const listEq = (x: typeof na, y: typeof na) => x.length === y.length && x.every((n, i) => eq(n, y[i]));
  if (na.length > 0 && nb.length === 0) return 'Clear All';
  if (na.length === nb.length && na.length > 0 && a.projectKey !== b.projectKey) {
    const shift = nb[0].pitch - na[0].pitch;
    if (shift !== 0 && nb.every((n, i) => n.pitch - na[i].pitch === shift && n.start === na[i].start && n.duration === na[i].duration)) return 'Move Song';
  }
  const melody = (t: Track) => t.type === 'melody';
  const harmony = (t: Track) => t.type === 'harmony';
  if (listEq(notesOf(a, melody), notesOf(b, melody)) && !listEq(notesOf(a, harmony), notesOf(b, harmony))) {
    return notesOf(b, harmony).length === 0 ? 'Clear Harmony' : 'Generate';
  }
  if (!listEq(na, nb)) {
    const d = nb.length - na.length;
    if (d > 0) return plural(d, 'Add Note', 'Add Notes');
    if (d < 0) return plural(-d, 'Delete Note', 'Delete Notes');
    const changed = na.map((n, i) => [n, nb[i]] as const).filter(([x, y]) => !eq(x, y));
    const resized = changed.every(([x, y]) => x.pitch === y.pitch && x.start === y.start);
    return resized ? plural(changed.length, 'Resize Note', 'Resize Notes') : plural(changed.length, 'Move Note', 'Move Notes');
  }
  if (a.projectKey !== b.projectKey || a.projectScale !== b.projectScale) return 'Key Change';
  if (a.scaleLockEnabled !== b.scaleLockEnabled) return 'Scale Lock';
  if (JSON.stringify(a.harmonySettings) !== JSON.stringify(b.harmonySettings)) return 'Setting Change';
  const partKey = (s: UndoSnapshot) => JSON.stringify(s.projectTracks.map((t) => [t.id, t.name, t.muted, t.solo, t.visible !== false]));
  if (partKey(a) !== partKey(b)) return 'Part Change';
  return undefined;
}

// ---- The page's history ----

export interface HistoryView {
  canUndo: boolean;
  canRedo: boolean;
  undoLabel?: Text;
  redoLabel?: Text;
  undoList: Text[];
  redoList: Text[];
}

function viewOf(h: UndoHistory): HistoryView {
  return {
    canUndo: h.past.length > 0 && h.present !== null,
    canRedo: h.future.length > 0 && h.present !== null,
    undoLabel: h.past.length > 0 ? h.present?.label : undefined,
    redoLabel: h.future[0]?.label,
    undoList: undoList(h),
    redoList: redoList(h),
  };
}

export const historyStore = createStore<HistoryView>()(() => viewOf(emptyHistory()));

export interface HistorySource {
  read(): Omit<UndoSnapshot, 'label' | 'timeline'>;
  restore(s: UndoSnapshot, timeline: TimelineState | undefined): void;
  subscribe(listener: () => void): () => void;
  /** Shows a status line: the key with the step's label or the number of steps. */
  status(key: Text, arg: Text | number): void;
  glide?(from: Track[], to: Track[]): void;
}

let history = emptyHistory();
/** States undone and then replaced by another change: no redo brings them back. */
let left = new WeakSet<UndoSnapshot>();
let remembered = '';
/**
 * The document's tracks as last seen, their copy in the history and their
 * comparison text (worked out when first needed). The store replaces the
 * track list whenever a note or track changes, so while it holds the same
 * list a snapshot shares that copy and text: a change of a setting, or the
 * several steps of opening a project, copy and compare the notes once.
 */
let seenTracks: { source: Track[]; copy: Track[]; text: string | null } | null = null;
let restoring = false;
let pendingLabel: { label: Text; at: number } | null = null;
let pendingTimeline: { value: { before: TimelineState; after: TimelineState }; at: number } | null = null;
let suspension = 0;
const suspensionListeners = new Set<(suspended: boolean) => void>();
let source: HistorySource | null = null;
let now: () => number = () => Date.now();

/** Makes the states a redo could bring back states left for good (a change made after an undo, or a new history). */
function leaveFuture(h: UndoHistory): void {
  for (const s of h.future) left.add(s);
}

/** The state of the document the history holds as the present (none before its first step or without a history). */
export function presentState(): UndoSnapshot | null {
  return history.present;
}

/**
 * Where a state stands from the present: one the present came through (the
 * present, an earlier state, one dropped off the end of the history, or none
 * at all), one undone that a redo may bring back, or one left for good.
 */
export function stateStanding(s: UndoSnapshot | null | undefined): 'came-through' | 'undone' | 'left' {
  if (!s || s === history.present) return 'came-through';
  if (history.future.includes(s)) return 'undone';
  return left.has(s) ? 'left' : 'came-through';
}

function publish(): void {
  historyStore.setState(viewOf(history));
}

export function labelNextChange(label: Text): void {
  pendingLabel = { label, at: now() };
}

export function recordTimelineChange(before: TimelineState, after: TimelineState): void {
  pendingTimeline = { value: { before, after }, at: now() };
}

export function suspendHistory(): void {
  suspension++;
  if (suspension === 1) for (const l of suspensionListeners) l(true);
}

export function resumeHistory(): void {
  if (suspension === 0) return;
  suspension--;
  if (suspension === 0) {
    for (const l of suspensionListeners) l(false);
    recordNow();
  }
}

export function isHistorySuspended(): boolean {
  return suspension > 0;
}

export function onSuspensionChange(listener: (suspended: boolean) => void): () => void {
  suspensionListeners.add(listener);
  return () => suspensionListeners.delete(listener);
}

/** A copy of a track that shares nothing with it (a note holds only numbers and texts). */
function copyOfTrack(t: Track): Track {
  const copy: Track = { ...t, notes: t.notes.map((n) => ({ ...n })) };
  if (t.chordTimeline) copy.chordTimeline = structuredClone(t.chordTimeline);
  return copy;
}

/**
 * The history's copy of each track of the document, by the track. The store
 * replaces a track whenever it changes, so a track a change left as it was
 * keeps the copy an earlier snapshot made of it: a step copies only the
 * tracks it changed (an edit of one note copies its track, not the song),
 * and the history holds the song once with the tracks each step changed. The
 * copies are the history's own; nothing changes them.
 */
let copies = new WeakMap<Track, Track>();

/** Copies of the tracks, each made once. */
function copyOfTracks(tracks: Track[]): Track[] {
  return tracks.map((t) => {
    let copy = copies.get(t);
    if (!copy) {
      copy = copyOfTrack(t);
      copies.set(t, copy);
    }
    return copy;
  });
}

/** The copy of the document's tracks for a snapshot and their comparison text, shared while the store holds the same list. */
function seenTracksOf(tracks: Track[]): { copy: Track[]; text: string } {
  if (seenTracks?.source !== tracks) seenTracks = { source: tracks, copy: copyOfTracks(tracks), text: null };
  seenTracks.text ??= tracksText(seenTracks.copy);
  return { copy: seenTracks.copy, text: seenTracks.text };
}

/** The document as a snapshot, and its comparison text. */
function snapshotNow(from: HistorySource): { snap: UndoSnapshot; text: string } {
  // The versions record is the project's own, as the store holds it: the store replaces it whenever a
  // version is recorded, heard, kept or deleted, and nothing changes it in place. (A copy of every
  // version's notes and chords at each change held a long song twice and the page for seconds.)
  const { projectTracks, chordMenuSet, harmonyVersions, ...rest } = from.read();
  const tracks = seenTracksOf(projectTracks);
  const snap: UndoSnapshot = { ...structuredClone(rest), harmonyVersions, projectTracks: tracks.copy, chordMenuSet };
  return { snap, text: `${tracks.text}\n${settingsText(snap)}` };
}

/** Runs the recording steps for the current state. */
export function recordNow(): void {
  if (!source || suspension > 0) return;
  const { snap, text } = snapshotNow(source);
  if (restoring) {
    restoring = false;
    remembered = text;
    return;
  }
  if (!history.present) {
    history = push(history, snap);
    remembered = text;
    publish();
    return;
  }
  if (text === remembered) return;
  const t = now();
  const label = pendingLabel && t - pendingLabel.at <= PENDING_MS ? pendingLabel.label : deriveLabel(history.present, snap);
  pendingLabel = null;
  if (label !== undefined) snap.label = label;
  if (pendingTimeline && t - pendingTimeline.at <= PENDING_MS) snap.timeline = pendingTimeline.value;
  pendingTimeline = null;
  leaveFuture(history);
  history = push(history, snap);
  remembered = text;
  publish();
}

function restore(target: UndoSnapshot, timeline: TimelineState | undefined): void {
  if (!source) return;
  const { projectTracks, chordMenuSet, harmonyVersions, ...rest } = target;
  const copy: UndoSnapshot = { ...structuredClone(rest), harmonyVersions, projectTracks: projectTracks.map(copyOfTrack), chordMenuSet };
  copy.harmonySettings = { ...harmonySettingsDefaults(), ...copy.harmonySettings };
  // The store is to hold the restored copy of the snapshot's tracks, whose own copies stay in the history.
  copy.projectTracks.forEach((t, i) => copies.set(t, projectTracks[i]));
  seenTracks = { source: copy.projectTracks, copy: projectTracks, text: null };
  restoring = true;
  source.glide?.(source.read().projectTracks, copy.projectTracks);
  source.restore(copy, timeline);
  restoring = false;
  remembered = snapshotNow(source).text;
}

export function undoSteps(n: number): void {
  let h = history;
  let timeline: TimelineState | undefined;
  let steps = 0;
  for (let i = 0; i < n; i++) {
    const next = undoOnce(h);
    if (next === h) break;
    if (h.present?.timeline) timeline = h.present.timeline.before;
    h = next;
    steps++;
  }
  if (steps === 0 || !h.present) return;
  const label = history.present?.label;
  history = h;
  restore(h.present!, timeline);
  publish();
  if (steps === 1 && label) source?.status('Undid {0}', label);
  else if (steps > 1) source?.status('Undid {0} steps', steps);
}

export function redoSteps(n: number): void {
  let h = history;
  let timeline: TimelineState | undefined;
  let steps = 0;
  for (let i = 0; i < n; i++) {
    const next = redoOnce(h);
    if (next === h) break;
    h = next;
    if (h.present?.timeline) timeline = h.present.timeline.after;
    steps++;
  }
  if (steps === 0) return;
  history = h;
  restore(h.present!, timeline);
  publish();
  const label = h.present?.label;
  if (steps === 1 && label) source?.status('Redid {0}', label);
  else if (steps > 1) source?.status('Redid {0} steps', steps);
}

export const undo = () => undoSteps(1);
export const redo = () => redoSteps(1);

export function resetHistory(): void {
  leaveFuture(history);
  history = emptyHistory();
  remembered = '';
  publish();
}

/** Starts the history again from the document as it is now (an opened project): its first change is an undo step. */
export function restartHistory(): void {
  resetHistory();
  recordNow();
}

/** Connects the history to the document; answers the function that disconnects it. */
export function attachHistory(s: HistorySource, clock: () => number = () => Date.now()): () => void {
  source = s;
  now = clock;
  leaveFuture(history);
  history = emptyHistory();
  remembered = '';
  seenTracks = null;
  copies = new WeakMap();
  suspension = 0;
  restoring = false;
  pendingLabel = null;
  pendingTimeline = null;
  const unsubscribe = s.subscribe(recordNow);
  recordNow();
  return () => {
    unsubscribe();
    if (source === s) source = null;
  };
}
