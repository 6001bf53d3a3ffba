// The document-wide commands of the main window: "Clear All" and "Clear Harmony".
import { transportControls } from '../playback/transportState';
import { emptyChordMenus } from '../chords/chords';
import { showActionNotice } from '../shell/notices';
import { translate } from '../i18n';
import { defaultMelodyTrack, type Project, type Track } from './model';
import { projectStore, type ProjectFields } from './projectStore';

type Snapshot = Pick<ProjectFields, 'project' | 'selectedTrackId' | 'auxSelectedTrackIds' | 'keySource' | 'lastDetectedFingerprint' | 'keyConfidence'>;

function snapshot(): Snapshot {
  const s = projectStore.getState();
  return {
    project: s.project, selectedTrackId: s.selectedTrackId, auxSelectedTrackIds: s.auxSelectedTrackIds,
    keySource: s.keySource, lastDetectedFingerprint: s.lastDetectedFingerprint, keyConfidence: s.keyConfidence,
  };
}

function restore(before: Snapshot): void {
  projectStore.setState(before);
}

export function clearChordAlternativesCache(): void {
  emptyChordMenus();
}

export function returnPlaybackToStart(): void {
  transportControls.stop();
}

/** The project after "Clear All": only an empty melody track, no key, tempo and meter kept. */
export function clearedProject(project: Project, instrument: string): Project {
  const melody = project.tracks.find((t) => t.type === 'melody');
  const track: Track = melody
    ? { ...melody, notes: [], muted: false, solo: false, visible: true }
    : defaultMelodyTrack(instrument);
  delete track.chordTimeline;
  const out: Project = { ...project, key: null, scale: null, tracks: [track] };
  delete out.chordSymbols;
  delete out.pickupBeats;
  return out;
}

const clearAllListeners = new Set<() => void>();

/** Calls `listener` after every Clear All (the score's note input puts its caret back at the start); returns the unsubscribe. */
export function onClearAll(listener: () => void): () => void {
  clearAllListeners.add(listener);
  return () => {
    clearAllListeners.delete(listener);
  };
}

export function clearAll(): void {
  clearChordAlternativesCache();
  const before = snapshot();
  const s = projectStore.getState();
  const project = clearedProject(s.project, s.selectedInstrument);
  projectStore.setState({
    project,
    selectedTrackId: project.tracks[0].id,
    auxSelectedTrackIds: [],
    keySource: 'auto',
    lastDetectedFingerprint: '',
    keyConfidence: null,
  });
  returnPlaybackToStart();
  for (const listener of [...clearAllListeners]) listener();
  showActionNotice(translate('Cleared everything'), () => restore(before));
}

export function hasHarmonyNotes(project: Project): boolean {
  return project.tracks.some((t) => t.type === 'harmony' && t.notes.length > 0);
}

export function clearHarmony(): void {
  clearChordAlternativesCache();
  const before = snapshot();
  const s = projectStore.getState();
  const tracks = s.project.tracks.filter((t) => t.type !== 'harmony');
  const ids = new Set(tracks.map((t) => t.id));
  projectStore.setState({
    project: { ...s.project, tracks },
    selectedTrackId: ids.has(s.selectedTrackId) ? s.selectedTrackId : tracks[0]?.id ?? 'melody',
    auxSelectedTrackIds: s.auxSelectedTrackIds.filter((id) => ids.has(id)),
  });
  showActionNotice(translate('Harmony cleared'), () => restore(before));
}
