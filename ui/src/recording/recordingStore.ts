// What the transport bar's record controls show, published by the main view's recording wiring.
import { createStore } from 'zustand/vanilla';
import type { RecordingPhase } from './controller';

export interface RecordingShown {
  phase: RecordingPhase;
  canRecord: boolean;
  disabledReason: string | null;
  showSnap: boolean;
  monoBadge: boolean;
}

export const recordingStore = createStore<RecordingShown>()(() => ({ phase: 'idle', canRecord: false, disabledReason: null, showSnap: false, monoBadge: false }));

/** The main view's actions behind the record controls; nothing until it has mounted. */
export const recordingActions = {
  toggle: () => {},
  snap: () => {},
};
