// The Example Melody action and Make Melody's two choices.
import { translate } from '../i18n';
import { labelNextChange } from '../history/undo';
import { clearChordAlternativesCache } from '../project/documentCommands';
import { projectStore } from '../project/projectStore';
import type { ProjectNote, Track } from '../project/model';
import { dismissError, showStatus } from '../shell/notices';
import { generationStatusStore } from '../stores/otherStores';
import { transportControls } from '../playback/transportState';
import { withExampleMelody } from './starter';

export function tryExampleMelody(): void {
  labelNextChange('Example Melody');
  const s = projectStore.getState();
  const project = withExampleMelody(s.project, translate('Melody'));
  const melodyId = project.tracks.find((t) => t.type === 'melody')!.id;
  projectStore.setState({ project, keySource: 'auto', lastDetectedFingerprint: '', selectedTrackId: melodyId, auxSelectedTrackIds: [] });
  projectStore.getState().requestViewportReset();
  transportControls.seek(0);
  showStatus(translate('The example melody. Click Generate to add a harmony.'));
  dismissError();
}

const unmark = (notes: readonly ProjectNote[]) => notes.map((n) => {
  const copy = { ...n };
  delete copy.gen;
  return copy;
});

/** Replace: only the melody track is left, holding the part's notes. Swap: the two exchange notes. */
export function makeMelody(partId: string, choice: 'replace' | 'swap'): string | null {
  const s = projectStore.getState();
  const part = s.project.tracks.find((t) => t.id === partId);
  const melody = s.project.tracks.find((t) => t.type === 'melody');
  if (!part || !melody || part.type === 'melody' || part.notes.length === 0) return null;
  clearChordAlternativesCache();
  if (choice === 'replace') {
    labelNextChange('Make Melody');
    const track: Track = { ...melody, notes: unmark(part.notes) };
    s.setTracks([track]);
    projectStore.setState({ selectedTrackId: track.id, auxSelectedTrackIds: [] });
    generationStatusStore.setState({ harmonyStale: false });
    return translate('{0} is now the melody.', [part.name]);
  }
  labelNextChange('Swap with Melody');
  s.setTracks(s.project.tracks.map((t) => {
    if (t.id === melody.id) return { ...t, notes: unmark(part.notes) };
    if (t.id === part.id) {
      const out = { ...t, notes: unmark(melody.notes) };
      delete out.chordTimeline;
      delete out.generatedBy;
      return out;
    }
    return t;
  }));
  generationStatusStore.setState({ harmonyStale: true });
  return translate('Swapped: your old melody is now {0}.', [part.name]);
}
