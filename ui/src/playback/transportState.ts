// The shared playback state: whether the arrangement plays and the playhead
// position in beats, and the controls the rest of the page calls.
import { createStore } from 'zustand/vanilla';

export interface TransportState {
  playing: boolean;
  /** Beat where the running playback began, or null. */
  startBeats: number | null;
}

export const transportStore = createStore<TransportState>()(() => ({ playing: false, startBeats: null }));

type PositionListener = (seconds: number) => void;
let positionSeconds = 0;
const positionListeners: PositionListener[] = [];

/** The shared playhead position in seconds: subscribers hear every change, in subscription order. */
export const playheadPosition = {
  get: () => positionSeconds,
  set(seconds: number) {
    if (seconds === positionSeconds) return;
    positionSeconds = seconds;
    for (const l of [...positionListeners]) l(seconds);
  },
  subscribe(listener: PositionListener): () => void {
    positionListeners.push(listener);
    return () => {
      const i = positionListeners.indexOf(listener);
      if (i >= 0) positionListeners.splice(i, 1);
    };
  },
};

export interface TransportControls {
  play(): void;
  stop(): void;
  toggle(): void;
  /** Moves the playhead to a position in seconds. */
  seek(seconds: number): void;
}

let controls: TransportControls = {
  play: () => transportStore.setState({ playing: true }),
  stop: () => transportStore.setState({ playing: false }),
  toggle: () => (transportStore.getState().playing ? controls.stop() : controls.play()),
  seek: (seconds) => playheadPosition.set(Math.max(0, seconds)),
};

/** The controls of the mounted transport; the player installs its own. */
export const transportControls: TransportControls = {
  play: () => controls.play(),
  stop: () => controls.stop(),
  toggle: () => controls.toggle(),
  seek: (seconds) => controls.seek(seconds),
};

export function installTransportControls(next: TransportControls): () => void {
  const before = controls;
  controls = next;
  return () => {
    if (controls === next) controls = before;
  };
}
