// The shared playback state: whether the arrangement plays and the playhead
// position in beats, and the controls the rest of the page calls.
import { createStore } from 'zustand/vanilla';
import type { ProjectNote, Track } from '../project/model';

export interface TransportState {
  playing: boolean;
  /** Beat where the running playback began, or null. */
  startBeats: number | null;
  /** Beat where the running hear-in-place excerpt began, or null. */
  hearingStartBeats: number | null;
}

export const transportStore = createStore<TransportState>()(() => ({ playing: false, startBeats: null, hearingStartBeats: null }));

export interface Hearing {
  /** The tracks the excerpt was cut from. */
  tracks: Track[];
  /** Keys (track id, start and pitch joined by colons) of the non-melody notes sounding at the heard beat. */
  changed: Set<string>;
}

let hearing: Hearing | null = null;
const hearingListeners: (() => void)[] = [];

/** The running hear-in-place excerpt, if any; the views draw the heard notes from it. */
export const hearingStore = {
  get: () => hearing,
  set(next: Hearing | null) {
    if (next === hearing) return;
    hearing = next;
    for (const l of [...hearingListeners]) l();
  },
  subscribe(listener: () => void): () => void {
    hearingListeners.push(listener);
    return () => {
      const i = hearingListeners.indexOf(listener);
      if (i >= 0) hearingListeners.splice(i, 1);
    };
  },
};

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
  /** Stops, then starts again from 0. */
  restart(): void;
  playFrom(seconds: number): void;
  /** Moves the playhead to a position in seconds. */
  seek(seconds: number): void;
  scheduleNoteLive(note: ProjectNote): void;
  previewNote(pitch: number, instrument?: string, durationSeconds?: number): void;
  releasePreviewNote(pitch: number): void;
  metronomeClick(strong: boolean, velocity?: number): void;
  /** Plays a short stretch of `tracks` around a beat (not while playing). */
  hearInPlace(tracks: Track[], beat: number): void;
  stopHearing(): void;
}

const idle = () => {};

let controls: TransportControls;
const fallbackControls: TransportControls = {
  play: () => transportStore.setState({ playing: true }),
  stop: () => transportStore.setState({ playing: false }),
  toggle: () => (transportStore.getState().playing ? controls.stop() : controls.play()),
  restart: () => controls.play(),
  playFrom: () => controls.play(),
  seek: (seconds) => playheadPosition.set(Math.max(0, seconds)),
  scheduleNoteLive: idle,
  previewNote: idle,
  releasePreviewNote: idle,
  metronomeClick: idle,
  hearInPlace: idle,
  stopHearing: idle,
};
controls = fallbackControls;

/** Whether a transport bar has registered its controls. */
export function hasTransportControls(): boolean {
  return controls !== fallbackControls;
}

/** The controls of the mounted transport; the player installs its own. */
export const transportControls: TransportControls = {
  play: () => controls.play(),
  stop: () => controls.stop(),
  toggle: () => controls.toggle(),
  restart: () => controls.restart(),
  playFrom: (seconds) => controls.playFrom(seconds),
  seek: (seconds) => controls.seek(seconds),
  scheduleNoteLive: (note) => controls.scheduleNoteLive(note),
  previewNote: (pitch, instrument, durationSeconds) => controls.previewNote(pitch, instrument, durationSeconds),
  releasePreviewNote: (pitch) => controls.releasePreviewNote(pitch),
  metronomeClick: (strong, velocity) => controls.metronomeClick(strong, velocity),
  hearInPlace: (tracks, beat) => controls.hearInPlace(tracks, beat),
  stopHearing: () => controls.stopHearing(),
};

export function installTransportControls(next: TransportControls): () => void {
  const before = controls;
  controls = next;
  return () => {
    if (controls === next) controls = before;
  };
}
