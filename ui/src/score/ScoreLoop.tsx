// Looping the score's selection: L starts a loop over the selected notes'
// span, L again stops it; a chip says so while it plays.
import { useStore } from 'zustand';
import type { NoteRef } from './editing';
import { selectionSpan } from './moves';
import { translate } from '../i18n';
import { projectStore } from '../project/projectStore';
import { validLoop } from '../playback/transportLogic';
import { transportStore } from '../playback/transportState';
import { settingsStore } from '../stores/settingsStore';
import { playRange, stopLoop } from '../roll/loopPlayback';

/** Whether a loop is running: looping on over a valid range. */
export function scoreLooping(): boolean {
  return settingsStore.getState().loopPlayback && validLoop(projectStore.getState().project.loopRangeBeats);
}

export function useScoreLooping(): boolean {
  const on = useStore(settingsStore, (s) => s.loopPlayback);
  const range = useStore(projectStore, (s) => s.project.loopRangeBeats);
  return on && validLoop(range);
}

/** L: stops a running loop, else loops the selection's span; returns what to announce. */
export function toggleScoreLoop(selection: readonly NoteRef[], position: (beat: number) => string): string {
  if (scoreLooping()) {
    stopLoop();
    return translate('Stopped looping');
  }
  const span = selectionSpan(projectStore.getState().project.tracks, selection);
  if (!span || span.end - span.start < 1e-6) return translate('Select some notes to loop them');
  playRange(span, true);
  return translate('Looping from {0} to {1}', [position(span.start), position(span.end)]);
}

/** "Looping from … to …. L stops it." while a loop plays. */
export function LoopChip({ position }: { position: (beat: number) => string }) {
  const looping = useScoreLooping();
  const playing = useStore(transportStore, (s) => s.playing);
  const range = useStore(projectStore, (s) => s.project.loopRangeBeats);
  if (!looping || !playing || !range) return null;
  return (
    <div className="score-loop-chip" data-testid="score-loop-chip">
      {translate('Looping from {0} to {1}. L stops it.', [position(range.start), position(range.end)])}
    </div>
  );
}
