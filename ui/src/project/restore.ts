// Bringing the last song back at launch: the session snapshot, then the
// autosave record, each with its toast (inside a plug-in, the instance's own
// document, without one).
import { createStore } from 'zustand/vanilla';
import { isPluginWebView } from '../bridge/juce';
import { resetHistory, restartHistory } from '../history/undo';
import { currentGenerationSignature } from '../harmony/generate';
import { translate } from '../i18n';
import { showStatus } from '../shell/notices';
import { generationStatusStore } from '../stores/otherStores';
import { settingsStore } from '../stores/settingsStore';
import { applySessionSnapshot, autosaveStore, readSessionSnapshot, recover, removeSessionSnapshot } from './autosave';
import { projectStore } from './projectStore';
import { forgetInProgram } from './keptWork';
import { markClean } from './savedWork';

export const restoreToastStore = createStore<{ session: boolean; autosave: { dropped: number } | null }>()(() => ({ session: false, autosave: null }));

/**
 * Whether the start has settled: the last song brought back, or the project handed over at start opened (or
 * refused). Until then the song shown may still be replaced by the one the start brings. `damaged`: the start
 * found a record of unsaved work it could not read whole (and said so).
 */
export const launchStore = createStore<{ settled: boolean; damaged: boolean }>()(() => ({ settled: false, damaged: false }));

export function droppedSentence(count: number): string {
  return count === 1 ? translate('1 damaged note was left out.') : translate('{0} damaged notes were left out.', [count]);
}

let recovered = false;

/** What the last restore at launch brought back: from where, and the time it was written. */
let broughtBack: { from: 'session' | 'autosave' | 'kept'; savedAt: string | null } | null = null;
export function lastRestore(): typeof broughtBack {
  return broughtBack;
}

const later = (a: string | null | undefined, b: string | null | undefined) => {
  const x = Date.parse(a ?? '');
  const y = Date.parse(b ?? '');
  return Number.isFinite(x) && (!Number.isFinite(y) || x > y);
};

/**
 * Brings the last song back; true when something was restored. After a crash
 * of the window's page (`afterCrash`) the program never stopped, so its
 * session snapshot counts whatever the preference says; and when the snapshot
 * was written after the autosave, the snapshot's content stays: it holds what
 * changed since, the last shaping choices with it. `quiet`: no notice says
 * so (a project opened at launch takes its place), and the session snapshot
 * counts whatever the preference says. `kept`: the record the desktop program
 * kept of work its page's storage could not hold (keptWork.ts), which stands
 * for the session snapshot too where it was written after it: brought back
 * where the snapshot counts, the song is the record's under its name and file.
 * Nothing the start puts back is a step to undo: the history starts from the
 * song as it came back.
 */
export function restoreAtLaunch(options: { afterCrash?: boolean; quiet?: boolean; kept?: Record<string, unknown> | null } = {}): boolean {
  const restored = bringBack(options);
  if (restored) restartHistory();
  return restored;
}

function bringBack(options: { afterCrash?: boolean; quiet?: boolean; kept?: Record<string, unknown> | null }): boolean {
  if (isPluginWebView()) {
    // Inside a plug-in the snapshot is the instance's own document, kept in
    // the host's project: it is simply the song that opens.
    const snapshot = readSessionSnapshot();
    if (snapshot) {
      resetHistory();
      applySessionSnapshot(snapshot);
      generationStatusStore.setState({ generatedWith: currentGenerationSignature(), harmonyStale: false });
      markClean('clean-if-saved');
      // Every opening of the plug-in's window opens the song anew: the grid
      // shows its notes, as it does for a project opened from a file.
      const s = projectStore.getState();
      if (s.project.tracks.some((t) => t.notes.length > 0)) s.setTriggerFitToNotes(true);
    }
    return snapshot !== null;
  }
  // Behind a project opened at launch the last song comes back as it was, name and file too, whatever
  // the preference: it is there only to be asked about before the project takes its place.
  const sessionCounts = settingsStore.getState().restoreSessionOnLaunch || !!options.afterCrash || !!options.quiet;
  if (!sessionCounts) removeSessionSnapshot();
  const snapshot = readSessionSnapshot();
  let restored = false;
  if (snapshot) {
    restored = true;
    resetHistory();
    const dropped = applySessionSnapshot(snapshot);
    broughtBack = { from: 'session', savedAt: snapshot.savedAt ?? null };
    if (dropped > 0 && !options.quiet) showStatus(translate('Your last song is back. {0}', [droppedSentence(dropped)]));
    generationStatusStore.setState({ generatedWith: currentGenerationSignature(), harmonyStale: false });
    markClean('clean-if-saved');
    if (!options.quiet) restoreToastStore.setState({ session: true });
  }
  // The autosave record: the storage's, or the one the desktop program kept where the storage could not,
  // whichever was written last (a later write to the storage removes the program's).
  const kept = options.kept ?? null;
  const local = autosaveStore.getState().hasRecoveryData;
  const useKept = kept !== null && (!local || later(kept.savedAt as string | undefined, autosaveStore.getState().lastSavedAt));
  if (kept !== null && !useKept) forgetInProgram();
  if ((local || useKept) && !recovered) {
    const savedAt = useKept ? (kept.savedAt as string | undefined) : autosaveStore.getState().lastSavedAt;
    if (snapshot && later(snapshot.savedAt, savedAt)) {
      recovered = true;
      return restored;
    }
    resetHistory();
    const dropped = useKept ? recover(kept, { document: sessionCounts }) : recover();
    if (dropped !== null) {
      recovered = true;
      restored = true;
      broughtBack = { from: useKept ? 'kept' : 'autosave', savedAt: savedAt ?? null };
      markClean('clean-if-saved');
      if (!options.quiet) restoreToastStore.setState({ autosave: { dropped } });
    }
  }
  return restored;
}
