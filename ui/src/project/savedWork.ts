// What counts as unsaved work: the signature of the document's saved content,
// the saved state it is compared with, and the save-changes question asked
// before the open document would be replaced.
import { createStore } from 'zustand/vanilla';
import { readText, writeText } from '../stores/storage';
import type { HarmonySettings } from './harmonySettings';
import type { Project } from './model';
import { projectStore } from './projectStore';

const SIGNATURE_KEY = 'ts-saved-work-signature-v1';

export interface SignedDocument {
  project: Project;
  keySource: 'manual' | 'auto';
  scaleLockEnabled: boolean;
  harmonySettings: HarmonySettings;
}

/** The last track list signed and its text: the store replaces the list whenever a track or note changes, so the same list signs the same. */
let signedTracks: { tracks: Project['tracks']; text: string } | null = null;

function tracksSignature(tracks: Project['tracks']): string {
  if (signedTracks?.tracks !== tracks) {
    signedTracks = {
      tracks,
      text: JSON.stringify(tracks.map((t) => [
        t.id, t.name ?? null, t.type ?? null, t.instrument ?? null, t.muted, t.solo, t.visible !== false,
        t.notes.map((n) => [n.pitch, n.start, n.duration, n.velocity ?? null]),
      ])),
    };
  }
  return signedTracks.text;
}

/** The saved content of a document as one text: no selection, clipboard, view state, versions or chord symbols. */
export function savedWorkSignature(d: SignedDocument): string {
  const p = d.project;
  const rest = JSON.stringify({
    tempo: p.tempo,
    meter: p.timeSignature ?? null,
    loop: p.loopRangeBeats ?? null,
    key: d.keySource === 'manual' ? [p.key ?? null, p.scale ?? null] : null,
    keySource: d.keySource,
    scaleLock: d.scaleLockEnabled,
    harmony: d.harmonySettings,
  });
  return `${rest.slice(0, -1)},"tracks":${tracksSignature(p.tracks)}}`;
}

export const savedWorkStore = createStore<{ saved: string | null }>()(() => ({ saved: null }));

export function currentSignature(): string {
  return savedWorkSignature(projectStore.getState());
}

/** Unsaved work: some note on some track, and content that differs from the saved state. */
export function hasUnsavedWork(): boolean {
  const s = projectStore.getState();
  if (!s.project.tracks.some((t) => t.notes.length > 0)) return false;
  return savedWorkStore.getState().saved !== savedWorkSignature(s);
}

/** Whether the document as it now is equals the one last saved or opened, as remembered across starts. */
export function equalsRememberedSaved(): boolean {
  return readText(SIGNATURE_KEY) === currentSignature();
}

export type CleanMode = 'clean' | 'clean-if-saved' | 'clean-and-remember';

/** Makes the document as it now is the saved state ("clean-if-saved": only when it matches the stored one). */
export function markCleanNow(mode: CleanMode): void {
  const sig = currentSignature();
  if (mode === 'clean-if-saved') {
    if (equalsRememberedSaved()) savedWorkStore.setState({ saved: sig });
    return;
  }
  savedWorkStore.setState({ saved: sig });
  if (mode === 'clean-and-remember') writeText(SIGNATURE_KEY, sig);
}

/**
 * The store holds a new document as soon as it is set, so the saved state is
 * taken at once: taken a frame later it could hold an edit made meanwhile.
 */
export function markClean(mode: CleanMode): void {
  markCleanNow(mode);
}

/** A save sets and stores the saved state directly. */
export function rememberSaved(): void {
  markCleanNow('clean-and-remember');
}

// ---- The save-changes question ----

export interface SaveChangesQuestion {
  /** The document's name as the window shows it. */
  name: string;
  answer: (yes: boolean) => void;
}

export const saveChangesStore = createStore<{ question: SaveChangesQuestion | null }>()(() => ({ question: null }));

/**
 * Yes at once without unsaved work; otherwise the save-changes dialog answers:
 * yes after a successful save or "Don't save", no after "Cancel".
 */
export function confirmDiscardOrSave(name: string): Promise<boolean> {
  if (!hasUnsavedWork()) return Promise.resolve(true);
  const pending = saveChangesStore.getState().question;
  pending?.answer(false);
  return new Promise((resolve) => {
    saveChangesStore.setState({
      question: {
        name,
        answer: (yes) => {
          saveChangesStore.setState({ question: null });
          resolve(yes);
        },
      },
    });
  });
}
