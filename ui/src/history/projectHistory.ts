// The history's link to the document: what a snapshot reads from the project
// and generation stores, and how a restored snapshot is put back.
import { currentChordMenuSet, returnToChordMenuSet } from '../chords/chords';
import { projectStore } from '../project/projectStore';
import { generationStatusStore } from '../stores/otherStores';
import { showStatus } from '../shell/notices';
import { translate } from '../i18n';
import type { Track } from '../project/model';
import { attachHistory, type HistorySource } from './undo';

/** Pairs of notes that moved by one shared shift between two track lists (none past 200). */
export function gliding(from: Track[], to: Track[]): unknown[] {
  const pairs: unknown[] = [];
  for (const t of to) {
    const old = from.find((f) => f.id === t.id);
    if (!old || old.notes.length !== t.notes.length) continue;
    const key = (n: { pitch: number; start: number; duration: number }) => `${n.pitch}|${n.start}|${n.duration}`;
    const oldKeys = new Set(old.notes.map(key));
    const newKeys = new Set(t.notes.map(key));
    const order = (a: { start: number; pitch: number }, b: { start: number; pitch: number }) => a.start - b.start || a.pitch - b.pitch;
    const gone = old.notes.filter((n) => !newKeys.has(key(n))).sort(order);
    const came = t.notes.filter((n) => !oldKeys.has(key(n))).sort(order);
    if (gone.length !== came.length || gone.length === 0) continue;
    const dt = came[0].start - gone[0].start;
    const dp = came[0].pitch - gone[0].pitch;
    if (!gone.every((g, i) => came[i].start - g.start === dt && came[i].pitch - g.pitch === dp)) continue;
    gone.forEach((g, i) => pairs.push({ trackId: t.id, from: g, to: came[i] }));
  }
  return pairs.length > 200 ? [] : pairs;
}

export const projectHistorySource: HistorySource = {
  read() {
    const s = projectStore.getState();
    const g = generationStatusStore.getState();
    return {
      projectTracks: s.project.tracks,
      harmonySettings: s.harmonySettings,
      scaleLockEnabled: s.scaleLockEnabled,
      keySource: s.keySource,
      lastDetectedFingerprint: s.lastDetectedFingerprint,
      projectKey: s.project.key ?? null,
      projectScale: s.project.scale ?? null,
      harmonyVersions: s.project.harmonyVersions,
      generatedWith: g.generatedWith,
      harmonyStale: g.harmonyStale,
      chordMenuSet: currentChordMenuSet(),
    };
  },
  restore(snap, timeline) {
    // The chord menus come back with the state: across a Generate (or anything else that replaced the
    // harmony) those of the other harmony go, and each chord's "Original" is what this state's harmony held.
    if (snap.chordMenuSet !== undefined) returnToChordMenuSet(snap.chordMenuSet);
    generationStatusStore.setState({ generatedWith: snap.generatedWith ?? null, harmonyStale: snap.harmonyStale ?? false });
    projectStore.setState((s) => {
      const project = { ...s.project, tracks: snap.projectTracks, key: snap.projectKey, scale: snap.projectScale };
      if (snap.harmonyVersions === undefined) delete project.harmonyVersions;
      else project.harmonyVersions = snap.harmonyVersions;
      if (timeline) {
        if (timeline.loopRangeBeats) project.loopRangeBeats = timeline.loopRangeBeats;
        else delete project.loopRangeBeats;
        if (timeline.chordSymbols) project.chordSymbols = timeline.chordSymbols;
        else delete project.chordSymbols;
        if (timeline.meter) {
          project.timeSignature = timeline.meter.timeSignature;
          if (timeline.meter.pickupBeats) project.pickupBeats = timeline.meter.pickupBeats;
          else delete project.pickupBeats;
        }
        if (timeline.tempo !== undefined) project.tempo = timeline.tempo;
      }
      const ids = new Set(snap.projectTracks.map((t) => t.id));
      // The song comes back with its own name and file (or goes back to being a document of its own).
      const document = timeline?.document;
      return {
        ...(document ? { projectName: document.name, currentProjectPath: document.path, projectCreatedAt: document.createdAt } : {}),
        project,
        harmonySettings: snap.harmonySettings,
        scaleLockEnabled: snap.scaleLockEnabled,
        keySource: snap.keySource,
        lastDetectedFingerprint: snap.lastDetectedFingerprint,
        selectedTrackId: ids.has(s.selectedTrackId) ? s.selectedTrackId : snap.projectTracks[0]?.id ?? 'melody',
        auxSelectedTrackIds: s.auxSelectedTrackIds.filter((id) => ids.has(id)),
      };
    });
  },
  subscribe(listener) {
    const a = projectStore.subscribe((s, prev) => {
      if (s.project !== prev.project || s.harmonySettings !== prev.harmonySettings || s.scaleLockEnabled !== prev.scaleLockEnabled
        || s.keySource !== prev.keySource || s.lastDetectedFingerprint !== prev.lastDetectedFingerprint) listener();
    });
    return a;
  },
  status(key, arg) {
    showStatus(translate(key, [typeof arg === 'number' ? arg : translate(arg)]));
  },
  glide(from, to) {
    const pairs = gliding(from, to);
    if (pairs.length) projectStore.getState().requestNoteGlide(pairs);
  },
};

export function attachProjectHistory(): () => void {
  return attachHistory(projectHistorySource);
}
