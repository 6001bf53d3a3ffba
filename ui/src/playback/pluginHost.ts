// The page and its host, inside a plug-in:
//  - the harmony parts are the plug-in's live part, which the host's
//    transport plays (each part on its own MIDI channel, placed in beats on
//    the host's timeline); it follows every change of the parts;
//  - the host's tempo becomes the project's, and while the host plays the
//    playhead follows it;
//  - a bare space goes to the host (its transport), except while the page
//    has a text field in focus;
//  - whether the host lets the plug-in start its transport.
import { createStore } from 'zustand/vanilla';
import { callNative, isPluginWebView, onPluginEvent } from '../bridge/juce';
import type { Project } from '../project/model';
import { projectStore } from '../project/projectStore';
import { audibleTracks, channelPlan } from './arrangement';
import { playheadPosition, transportStore } from './transportState';

const LIVE_WAIT_MS = 300;
const HOST_FACTS_EVERY_MS = 2000;

export interface HostTransport {
  /** The host's transport plays (as the plug-in last heard). */
  playing: boolean;
  beats: number;
  /** The host lets the plug-in start its transport. */
  canControl: boolean;
}

export const hostTransportStore = createStore<HostTransport>()(() => ({ playing: false, beats: 0, canControl: false }));

/** The live request of the project's audible harmony parts, or null when they hold no note. */
export function liveRequest(project: Project): string | null {
  const tracks = audibleTracks(project.tracks);
  const plan = channelPlan(tracks);
  const notes: { pitch: number; startBeats: number; durationBeats: number; velocity: number; voice: number }[] = [];
  for (const t of tracks) {
    if (t.type !== 'harmony') continue;
    const voice = plan.channels.get(t.id) ?? 0;
    for (const n of t.notes) {
      notes.push({ pitch: Math.round(n.pitch), startBeats: n.start, durationBeats: n.duration, velocity: n.velocity ?? 0.8, voice });
    }
  }
  if (notes.length === 0) return null;
  notes.sort((a, b) => a.startBeats - b.startBeats || a.voice - b.voice || a.pitch - b.pitch);
  return JSON.stringify({ perPartChannels: true, notes });
}

const isEditable = (el: Element | null) => !!el?.closest('input, textarea, select, [contenteditable="true"]');

// The live part the plug-in was last given (undefined: none yet).
let sentLive: string | null | undefined;

/** The plug-in was given this live part with the song it comes from (qvSetState). */
export function liveSentWithState(request: string | null): void {
  sentLive = request;
}

export function installPluginHost(): () => void {
  if (!isPluginWebView()) return () => {};
  const undo: (() => void)[] = [];

  // The live part: it goes with each write of the song into the plug-in's
  // state (bridge/pluginState.ts); a change the state did not carry (a page
  // that writes no state) follows on its own a little later.
  sentLive = undefined;
  let liveTimer: ReturnType<typeof setTimeout> | undefined;
  const sendLive = () => {
    const request = liveRequest(projectStore.getState().project);
    if (request === sentLive) return;
    const first = sentLive === undefined;
    sentLive = request;
    if (request) void callNative('qvLiveStart', request).catch(() => {});
    else if (!first) void callNative('qvLiveStop').catch(() => {});
  };
  sendLive();
  undo.push(projectStore.subscribe((s, prev) => {
    if (s.project.tracks === prev.project.tracks) return;
    clearTimeout(liveTimer);
    liveTimer = setTimeout(sendLive, LIVE_WAIT_MS);
  }));
  undo.push(() => clearTimeout(liveTimer));

  // The host's tempo and transport.
  undo.push(onPluginEvent('qvHostTempo', (payload) => {
    const bpm = (payload as { bpm?: unknown } | null)?.bpm;
    if (typeof bpm !== 'number' || !Number.isFinite(bpm) || bpm < 20 || bpm > 400) return;
    const s = projectStore.getState();
    if (Math.abs(s.project.tempo - bpm) > 0.01) s.setTempo(Math.round(bpm * 100) / 100);
  }));
  undo.push(onPluginEvent('qvHostTransport', (payload) => {
    const p = payload as { beats?: unknown; playing?: unknown } | null;
    const beats = typeof p?.beats === 'number' && Number.isFinite(p.beats) ? p.beats : hostTransportStore.getState().beats;
    const playing = p?.playing === true;
    hostTransportStore.setState({ beats, playing });
    if (playing && !transportStore.getState().playing) {
      const tempo = projectStore.getState().project.tempo || 120;
      playheadPosition.set((Math.max(0, beats) * 60) / tempo);
    }
  }));

  // Whether the host's transport can be started from here.
  const askHost = () => {
    void callNative('qvCanControlTransport').then((answer) => {
      const canControl = answer === 'true' || answer === true;
      if (canControl !== hostTransportStore.getState().canControl) hostTransportStore.setState({ canControl });
    }).catch(() => {});
  };
  askHost();
  const facts = setInterval(askHost, HOST_FACTS_EVERY_MS);
  undo.push(() => clearInterval(facts));

  // The space key.
  let forwarding: boolean | null = null;
  const forward = (on: boolean) => {
    if (on === forwarding) return;
    forwarding = on;
    void callNative('qvSetHostSpaceForwarding', on).catch(() => {});
  };
  const onFocus = () => forward(!isEditable(document.activeElement));
  const onBlur = () => setTimeout(onFocus, 0);
  forward(!isEditable(document.activeElement));
  document.addEventListener('focusin', onFocus);
  document.addEventListener('focusout', onBlur);
  undo.push(() => {
    document.removeEventListener('focusin', onFocus);
    document.removeEventListener('focusout', onBlur);
    forward(false);
  });

  return () => {
    for (const u of undo.reverse()) u();
  };
}

/** Asks the host to start its transport (when it lets the plug-in do so). */
export function playWithHost(): void {
  void callNative('qvTransportPlay').catch(() => {});
}
