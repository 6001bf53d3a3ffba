// The open project and the state of editing it.
import { createStore } from 'zustand/vanilla';
import { settingsStore } from '../stores/settingsStore';
import { harmonySettingsDefaults, type HarmonySettings } from './harmonySettings';
import { resolvePresetId } from '../harmony/presets';
import { MAX_SONG_NOTES, isValidMeter, newProject, songNoteCount, withinSong, withinTextBound, type Project, type ProjectNote, type Track } from './model';
import { minOf } from './extremes';

export type ClipboardNote = Pick<ProjectNote, 'pitch' | 'duration' | 'velocity' | 'articulation' | 'dynamic' | 'slur' | 'hairpin' | 'spelling'> & {
  trackId: string;
  startOffset: number;
};

export interface GenerationConfig {
  style: string;
  preset: string;
  follow: string;
  density: string;
  noteLength: string;
}

export interface ProjectFields {
  project: Project;
  generationConfig: GenerationConfig;
  harmonySettings: HarmonySettings;
  scaleLockEnabled: boolean;
  keySource: 'manual' | 'auto';
  lastDetectedFingerprint: string;
  keyConfidence: number | null;
  clipboard: ClipboardNote[];
  selectedInstrument: string;
  hasUserSelectedInstrument: boolean;
  projectName: string;
  projectCreatedAt: string | null;
  currentProjectPath: string | null;
  selectedTrackId: string;
  auxSelectedTrackIds: string[];
  triggerFitToNotes: boolean;
  noteAppear: { nonce: number; trackIds: string[] };
  noteSettle: { nonce: number; keys: string[] };
  noteGlide: { nonce: number; pairs: unknown[] };
  viewportResetNonce: number;
}

export interface ProjectActions {
  setProject(project: Project): void;
  setTracks(tracks: Track[]): void;
  updateTrack(id: string, fn: (track: Track) => Track): void;
  setNotes(id: string, notes: ProjectNote[]): void;
  setNotesForTracks(list: { trackId: string; notes: ProjectNote[] }[]): void;
  setTempo(tempo: number): void;
  setTimeSignature(meter: [number, number]): void;
  setLoopRangeBeats(range: { start: number; end: number } | undefined): void;
  setHarmonySettings(partial: Partial<HarmonySettings>): void;
  replaceHarmonySettings(record: HarmonySettings): void;
  setScaleLockEnabled(v: boolean): void;
  setKeySource(v: 'manual' | 'auto'): void;
  setLastDetectedFingerprint(v: string): void;
  setKeyConfidence(v: number | null): void;
  setSelectedInstrument(id: string): void;
  setTrackInstrument(id: string, instrument: string): void;
  setTrackName(id: string, name: string): void;
  setProjectName(v: string): void;
  setProjectCreatedAt(v: string | null): void;
  setCurrentProjectPath(v: string | null): void;
  setTriggerFitToNotes(v: boolean): void;
  requestNoteAppear(trackIds: string[]): void;
  requestNoteSettle(keys: string[]): void;
  requestNoteGlide(pairs: unknown[]): void;
  requestViewportReset(): void;
  setSelectedTrackId(id: string): void;
  toggleAuxSelectedTrack(id: string): void;
  setAuxSelectedTracks(ids: string[]): void;
  armTrack(id: string): void;
  scopeAllVisibleTracks(): void;
  copyNoteRefs(refs: { trackId: string; index: number }[]): void;
  pasteNotes(targetTrackId: string, beat: number): void;
  resetSession(): void;
}

export type ProjectState = ProjectFields & ProjectActions;

function newDocument(): ProjectFields {
  const prefs = settingsStore.getState();
  const harmony = harmonySettingsDefaults();
  const voices = prefs.defaultVoiceCount;
  const placement = prefs.defaultPlacement === 'both' && voices === 1 ? 'below' : prefs.defaultPlacement;
  return {
    project: newProject(prefs),
    generationConfig: { style: 'classical', preset: 'Close 3-Part Harmony', follow: 'medium', density: 'normal', noteLength: 'match' },
    harmonySettings: { ...harmony, preset: resolvePresetId(prefs.defaultPreset), voices, placement },
    scaleLockEnabled: false,
    keySource: prefs.defaultKey ? 'manual' : 'auto',
    lastDetectedFingerprint: '',
    keyConfidence: null,
    clipboard: [],
    selectedInstrument: prefs.defaultInstrument,
    hasUserSelectedInstrument: false,
    projectName: 'Untitled Project',
    projectCreatedAt: null,
    currentProjectPath: null,
    selectedTrackId: 'melody',
    auxSelectedTrackIds: [],
    triggerFitToNotes: false,
    noteAppear: { nonce: 0, trackIds: [] },
    noteSettle: { nonce: 0, keys: [] },
    noteGlide: { nonce: 0, pairs: [] },
    viewportResetNonce: 0,
  };
}

const MARKS = ['articulation', 'dynamic', 'slur', 'hairpin', 'spelling'] as const;

let onBeyondSong: (why: 'beats' | 'notes') => void = () => {};
/**
 * Who is told when a change was refused because a note would end past the
 * longest song ("beats") or the song would hold more notes than a song holds
 * ("notes"); the main view shows why.
 */
export function setBeyondSongHandler(handler: (why: 'beats' | 'notes') => void): void {
  onBeyondSong = handler;
}

/** Whether a change brings the song more notes than a song holds (a song that shrinks or keeps its count never does). */
function exceedsNoteBound(next: Project, before: Project): boolean {
  const count = songNoteCount(next.tracks);
  return count > MAX_SONG_NOTES && count > songNoteCount(before.tracks);
}

/** Whether a track whose notes changed (a new list) holds a note past the longest song. */
function reachesBeyondSong(next: Project, before: Project): boolean {
  const kept = new Map(before.tracks.map((t) => [t.id, t.notes]));
  return next.tracks.some((t) => kept.get(t.id) !== t.notes && !t.notes.every(withinSong));
}

export function createProjectStore() {
  return createStore<ProjectState>()((rawSet, get) => {
    // Every change of the project passes here: one that would put a note past
    // the longest song, or more notes in it than a song holds, is refused as a
    // whole, and the handler says so.
    const set: typeof rawSet = (partial, replace) =>
      rawSet((s) => {
        const next = typeof partial === 'function' ? partial(s) : partial;
        if (next && 'project' in next && next.project && next.project !== s.project) {
          const why = exceedsNoteBound(next.project, s.project) ? 'notes' : reachesBeyondSong(next.project, s.project) ? 'beats' : null;
          if (why) {
            onBeyondSong(why);
            return {};
          }
        }
        return next;
      }, replace as false | undefined);
    const mapTrack = (id: string, fn: (t: Track) => Track) =>
      set((s) => ({ project: { ...s.project, tracks: s.project.tracks.map((t) => (t.id === id ? fn(t) : t)) } }));
    const trackIds = () => new Set(get().project.tracks.map((t) => t.id));
    return {
      ...newDocument(),
      setProject: (project) => set({ project }),
      setTracks: (tracks) => set((s) => ({ project: { ...s.project, tracks } })),
      updateTrack: (id, fn) => mapTrack(id, fn),
      setNotes: (id, notes) => mapTrack(id, (t) => ({ ...t, notes })),
      setNotesForTracks: (list) =>
        set((s) => {
          const byId = new Map(list.map((e) => [e.trackId, e.notes]));
          return { project: { ...s.project, tracks: s.project.tracks.map((t) => (byId.has(t.id) ? { ...t, notes: byId.get(t.id)! } : t)) } };
        }),
      setTempo: (tempo) => set((s) => ({ project: { ...s.project, tempo } })),
      // A meter outside the bound is no edit: the project keeps its own.
      setTimeSignature: (timeSignature) => set((s) => (isValidMeter(timeSignature) ? { project: { ...s.project, timeSignature: [timeSignature[0], timeSignature[1]] } } : s)),
      setLoopRangeBeats: (range) =>
        set((s) => {
          const project = { ...s.project };
          if (range) project.loopRangeBeats = { ...range };
          else delete project.loopRangeBeats;
          return { project };
        }),
      setHarmonySettings: (partial) => set((s) => ({ harmonySettings: { ...s.harmonySettings, ...partial } })),
      replaceHarmonySettings: (record) => set({ harmonySettings: { ...record } }),
      setScaleLockEnabled: (scaleLockEnabled) => set({ scaleLockEnabled }),
      setKeySource: (keySource) => set({ keySource }),
      setLastDetectedFingerprint: (lastDetectedFingerprint) => set({ lastDetectedFingerprint }),
      setKeyConfidence: (keyConfidence) => set({ keyConfidence }),
      setSelectedInstrument: (selectedInstrument) => set({ selectedInstrument, hasUserSelectedInstrument: true }),
      setTrackInstrument: (id, instrument) => mapTrack(id, (t) => ({ ...t, instrument })),
      setTrackName: (id, name) => {
        // A saved project keeps every name it could open again.
        const trimmed = withinTextBound(name.trim()).trim();
        if (trimmed) mapTrack(id, (t) => ({ ...t, name: trimmed }));
      },
      setProjectName: (projectName) => set({ projectName }),
      setProjectCreatedAt: (projectCreatedAt) => set({ projectCreatedAt }),
      setCurrentProjectPath: (currentProjectPath) => set({ currentProjectPath }),
      setTriggerFitToNotes: (triggerFitToNotes) => set({ triggerFitToNotes }),
      requestNoteAppear: (ids) => set((s) => ({ noteAppear: { nonce: s.noteAppear.nonce + 1, trackIds: [...ids] } })),
      requestNoteSettle: (keys) => set((s) => ({ noteSettle: { nonce: s.noteSettle.nonce + 1, keys: [...keys] } })),
      requestNoteGlide: (pairs) => set((s) => ({ noteGlide: { nonce: s.noteGlide.nonce + 1, pairs: [...pairs] } })),
      requestViewportReset: () => set((s) => ({ viewportResetNonce: s.viewportResetNonce + 1 })),
      setSelectedTrackId: (selectedTrackId) => set({ selectedTrackId, auxSelectedTrackIds: [] }),
      toggleAuxSelectedTrack: (id) =>
        set((s) => {
          if (id === s.selectedTrackId || !trackIds().has(id)) return {};
          const has = s.auxSelectedTrackIds.includes(id);
          return { auxSelectedTrackIds: has ? s.auxSelectedTrackIds.filter((x) => x !== id) : [...s.auxSelectedTrackIds, id] };
        }),
      setAuxSelectedTracks: (ids) =>
        set((s) => {
          const known = trackIds();
          const out: string[] = [];
          for (const id of ids) if (id !== s.selectedTrackId && known.has(id) && !out.includes(id)) out.push(id);
          return { auxSelectedTrackIds: out };
        }),
      armTrack: (id) =>
        set((s) => {
          if (id === s.selectedTrackId || !trackIds().has(id)) return {};
          const aux = s.auxSelectedTrackIds.filter((x) => x !== id);
          if (!aux.includes(s.selectedTrackId)) aux.push(s.selectedTrackId);
          return { selectedTrackId: id, auxSelectedTrackIds: aux };
        }),
      scopeAllVisibleTracks: () =>
        set((s) => ({
          auxSelectedTrackIds: s.project.tracks.filter((t) => t.visible !== false && t.id !== s.selectedTrackId).map((t) => t.id),
        })),
      copyNoteRefs: (refs) =>
        set((s) => {
          const found: { trackId: string; note: ProjectNote }[] = [];
          for (const r of refs) {
            const note = s.project.tracks.find((t) => t.id === r.trackId)?.notes[r.index];
            if (note) found.push({ trackId: r.trackId, note });
          }
          if (found.length === 0) return {};
          const earliest = minOf(found.map((f) => f.note.start));
          return {
            clipboard: found.map(({ trackId, note }) => {
              const entry: ClipboardNote = { trackId, pitch: note.pitch, startOffset: note.start - earliest, duration: note.duration, velocity: note.velocity };
              for (const m of MARKS) if (note[m] !== undefined) entry[m] = note[m];
              return entry;
            }),
          };
        }),
      pasteNotes: (targetTrackId, beat) =>
        set((s) => {
          const known = trackIds();
          if (!known.has(targetTrackId) || s.clipboard.length === 0) return {};
          const added = new Map<string, ProjectNote[]>();
          for (const c of s.clipboard) {
            const dest = known.has(c.trackId) ? c.trackId : targetTrackId;
            const note: ProjectNote = { pitch: c.pitch, start: beat + c.startOffset, duration: c.duration, velocity: c.velocity };
            for (const m of MARKS) if (c[m] !== undefined) note[m] = c[m];
            const list = added.get(dest);
            if (list) list.push(note);
            else added.set(dest, [note]);
          }
          return {
            project: { ...s.project, tracks: s.project.tracks.map((t) => (added.has(t.id) ? { ...t, notes: [...t.notes, ...added.get(t.id)!] } : t)) },
          };
        }),
      resetSession: () => set(newDocument()),
    };
  });
}

export const projectStore = createProjectStore();
