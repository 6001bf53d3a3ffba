// What the page tells the user: the ambient status line and the notice banners.
import { createStore } from 'zustand/vanilla';
import { withinTextBound } from '../project/model';

export interface AmbientStatus {
  message: string;
  tone: 'info' | 'hint';
  key?: string;
}

export interface ActionNotice {
  id: number;
  text: string;
  /** The track list the notice refers to; the notice goes when the tracks change. */
  tracks: unknown;
  undo: () => void;
}

/** A notice about a recording take; one that stays is never replaced by one that does not. */
export interface TakeNotice {
  id: number;
  text: string;
  stays: boolean;
}

export interface NoticeState {
  status: AmbientStatus | null;
  error: { text: string } | null;
  action: ActionNotice | null;
  /** A recent project whose file is gone, with the way to take it off the list. */
  missingRecent: { text: string; remove: () => void } | null;
  take: TakeNotice | null;
  /** Take notices waiting behind one that stays, oldest first. */
  takeWaiting: TakeNotice[];
  /** What Generate needs before it can run (too few notes, the layer cap, an identical layer). */
  generateHint: { text: string } | null;
}

export const noticeStore = createStore<NoticeState>()(() => ({
  status: null, error: null, action: null, missingRecent: null, take: null, takeWaiting: [], generateHint: null,
}));

let takeIds = 0;

export function showTakeNotice(text: string, stays = false): void {
  const notice: TakeNotice = { id: ++takeIds, text, stays };
  const shown = noticeStore.getState().take;
  if (shown?.stays && !stays) noticeStore.setState((s) => ({ takeWaiting: [...s.takeWaiting, notice] }));
  else noticeStore.setState({ take: notice });
}

/** Closes the take notice; the next one waiting behind it shows. */
export function dismissTakeNotice(): void {
  noticeStore.setState((s) => ({ take: s.takeWaiting[0] ?? null, takeWaiting: s.takeWaiting.slice(1) }));
}

export function showGenerateHint(text: string): void {
  noticeStore.setState({ generateHint: { text } });
}

export function dismissGenerateHint(): void {
  noticeStore.setState({ generateHint: null });
}

export function showMissingRecent(text: string, remove: () => void): void {
  noticeStore.setState({ missingRecent: { text, remove } });
}

export function dismissMissingRecent(): void {
  noticeStore.setState({ missingRecent: null });
}

/** Milliseconds a notice stays readable: 5 s plus 0.3 s per word, at most 20 s. */
export function readingTimeMs(...texts: (string | null | undefined)[]): number {
  const words = texts.reduce((n, t) => n + (t ? t.split(/\s+/).filter(Boolean).length : 0), 0);
  return Math.min(20_000, 5_000 + 300 * words);
}

let statusTimer: ReturnType<typeof setTimeout> | undefined;

function setStatus(status: AmbientStatus | null): void {
  clearTimeout(statusTimer);
  noticeStore.setState({ status });
  if (status) {
    statusTimer = setTimeout(() => {
      if (noticeStore.getState().status === status) noticeStore.setState({ status: null });
    }, readingTimeMs(status.message));
  }
}

export function showStatus(message: string): void {
  setStatus(message ? { message, tone: 'info' } : null);
}

export function showHint(message: string, key?: string): void {
  setStatus(message ? { message, tone: 'hint', key } : null);
}

export function showError(text: string): void {
  noticeStore.setState({ error: text ? { text } : null });
}

export function dismissError(): void {
  noticeStore.setState({ error: null });
}

/** The most characters of a value (a name, a text from a file) that a notice quotes. */
export const QUOTED_LENGTH = 100;

/** A value as a notice quotes it: its first 100 characters, and "…" when it has more. */
export function quotedInNotice(value: string): string {
  const cut = withinTextBound(value, QUOTED_LENGTH);
  return cut === value ? value : `${cut}…`;
}

/** A leading title of 3 to 40 characters before ": " becomes the banner's title. */
export function splitErrorTitle(text: string): { title?: string; body: string } {
  const m = /^([^:\n]{3,40}):\s+([\s\S]*)$/.exec(text);
  return m ? { title: m[1], body: m[2] } : { body: text };
}

let actionIds = 0;
let currentTracks: () => unknown = () => null;

/** Where action notices read the current track list from (the project store). */
export function watchTracksForActionNotices(read: () => unknown, subscribe: (listener: () => void) => () => void): () => void {
  currentTracks = read;
  return subscribe(() => {
    const action = noticeStore.getState().action;
    if (action && read() !== action.tracks) noticeStore.setState({ action: null });
  });
}

export function showActionNotice(text: string, undo: () => void): void {
  noticeStore.setState({ action: { id: ++actionIds, text, tracks: currentTracks(), undo } });
}

export function dismissActionNotice(): void {
  noticeStore.setState({ action: null });
}

// "Loading sounds…" stands in the status line while no status is shown and the
// sounds load: only after 500 ms of loading, and then for at least 900 ms.
const SOUNDS_SHOW_AFTER_MS = 500;
const SOUNDS_MIN_SHOWN_MS = 900;
let soundsTimer: ReturnType<typeof setTimeout> | undefined;
let soundsShownAt = 0;

export const soundsLoadingStore = createStore<{ visible: boolean }>()(() => ({ visible: false }));

export function setSoundsLoading(loading: boolean): void {
  clearTimeout(soundsTimer);
  if (loading) {
    if (!soundsLoadingStore.getState().visible) {
      soundsTimer = setTimeout(() => {
        soundsShownAt = Date.now();
        soundsLoadingStore.setState({ visible: true });
      }, SOUNDS_SHOW_AFTER_MS);
    }
    return;
  }
  if (!soundsLoadingStore.getState().visible) return;
  const left = SOUNDS_MIN_SHOWN_MS - (Date.now() - soundsShownAt);
  if (left <= 0) soundsLoadingStore.setState({ visible: false });
  else soundsTimer = setTimeout(() => soundsLoadingStore.setState({ visible: false }), left);
}
