// The shared playback state: whether the arrangement plays and the playhead
// position in beats, and the controls the rest of the page calls.
import { createStore } from 'zustand/vanilla';

export interface TransportState {
  playing: boolean;
  positionBeats: number;
}

export const transportStore = createStore<TransportState>()(() => ({ playing: false, positionBeats: 0 }));

export interface TransportControls {
  play(): void;
  stop(): void;
  toggle(): void;
  seek(beats: number): void;
}

let controls: TransportControls = {
  play: () => transportStore.setState({ playing: true }),
  stop: () => transportStore.setState({ playing: false }),
  toggle: () => (transportStore.getState().playing ? controls.stop() : controls.play()),
  seek: (beats) => transportStore.setState({ positionBeats: Math.max(0, beats) }),
};

/** The controls of the mounted transport; the player installs its own. */
export const transportControls: TransportControls = {
  play: () => controls.play(),
  stop: () => controls.stop(),
  toggle: () => controls.toggle(),
  seek: (beats) => controls.seek(beats),
};

export function installTransportControls(next: TransportControls): () => void {
  const before = controls;
  controls = next;
  return () => {
    if (controls === next) controls = before;
  };
}
