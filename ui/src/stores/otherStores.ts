// The smaller stores: update-check consent, guided-tour progress and the
// signature of the last generation.
import { createStore } from 'zustand/vanilla';
import { createPersistedStore } from './persisted';

export interface UpdateCheckRecord {
  launchCount: number;
  consent: 'unasked' | 'granted' | 'declined';
  lastCheckAtMs: number | null;
}

export const updateCheckStore = createPersistedStore<UpdateCheckRecord>(
  { launchCount: 0, consent: 'unasked', lastCheckAtMs: null },
  { key: 'tessiro-updates', version: 0 },
);

export interface TutorialRecord {
  hasCompletedTutorial: boolean;
  hasOptedOut: boolean;
  dismissCount: number;
  tutorialVersion: number;
  currentStep: number;
}

export const TUTORIAL_VERSION = 3;

export function tutorialDefaults(): TutorialRecord {
  return { hasCompletedTutorial: false, hasOptedOut: false, dismissCount: 0, tutorialVersion: TUTORIAL_VERSION, currentStep: 0 };
}

/** A record from an older tour starts the tour afresh (the opt-out stays). */
export function resetOldTutorial(merged: TutorialRecord, stored: Record<string, unknown>): TutorialRecord {
  const version = typeof stored.tutorialVersion === 'number' ? stored.tutorialVersion : 0;
  if (version >= TUTORIAL_VERSION) return merged;
  return { ...merged, hasCompletedTutorial: false, currentStep: 0, dismissCount: 0, tutorialVersion: TUTORIAL_VERSION };
}

export function createTutorialStore() {
  return createPersistedStore<TutorialRecord>(tutorialDefaults(), {
    key: 'tessiro-tutorial',
    version: 0,
    afterMerge: resetOldTutorial,
  });
}

export const tutorialStore = createTutorialStore();


export interface GenerationStatus {
  generatedWith: string | null;
  harmonyStale: boolean;
}

export const generationStatusStore = createStore<GenerationStatus>()(() => ({ generatedWith: null, harmonyStale: false }));
