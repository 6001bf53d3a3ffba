// An imported song takes the open one's place as one undo step, so that one
// Undo brings back the notes, key and harmony that were there, with the loop
// range, chord symbols, meter and pickup of the song it replaced (the meter
// is otherwise never undone: here it belongs to the song that comes back).
import { labelNextChange, recordTimelineChange, resumeHistory, suspendHistory } from '../history/undo';
import { melodyFingerprint, projectWithinTextBounds, withinTextBound, type Project } from '../project/model';
import { projectStore } from '../project/projectStore';
import { clearChordAlternativesCache } from '../project/documentCommands';

export function putImportedProject(imported: Project, keySource: 'auto' | 'manual', importedName: string): void {
  // A file's texts (part and track names, chord symbols) are held to the bound of a song's texts.
  const project = projectWithinTextBounds(imported);
  const name = withinTextBound(importedName);
  const s = projectStore.getState();
  const open = s.project;
  const meter = (p: Project) => ({ timeSignature: p.timeSignature, pickupBeats: p.pickupBeats });
  recordTimelineChange(
    { loopRangeBeats: open.loopRangeBeats, chordSymbols: open.chordSymbols, meter: meter(open) },
    { loopRangeBeats: project.loopRangeBeats, chordSymbols: project.chordSymbols, meter: meter(project) },
  );
  labelNextChange('Import');
  // The chord menus of the song it replaces name that song's chords.
  clearChordAlternativesCache();
  suspendHistory();
  try {
    s.setProject(project);
    s.setKeySource(keySource);
    s.setLastDetectedFingerprint(melodyFingerprint(project.tracks.find((t) => t.type === 'melody')?.notes ?? []));
    s.setSelectedTrackId('melody-1');
    s.requestViewportReset();
    if (name) s.setProjectName(name);
  } finally {
    resumeHistory();
  }
}
