// The one way to the notation engine: `callNotation` over "notation_dispatch"
// (qvNotation inside a plug-in), its error contract, the request builders,
// and the marks' performance that playback asks for when notes carry marks.
import { invoke } from '../bridge/desktop';
import { isPluginWebView, pluginNotation } from '../bridge/pluginBridge';
import type { ProjectNote, Track } from '../project/model';
import { engineSignature, fifthsName } from './spelling';

export class NotationError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'NotationError';
  }
}

export type NotationRequest = { op: string; [key: string]: unknown };

/** Sends a request; a reply object whose "error" is a string fails with that message. */
export async function callNotation<T = unknown>(request: NotationRequest): Promise<T> {
  const text = JSON.stringify(request);
  const raw = isPluginWebView() ? await pluginNotation(text) : await invoke<unknown>('notation_dispatch', { request: text });
  const value = typeof raw === 'string' ? JSON.parse(raw) : raw;
  if (value && typeof value === 'object' && typeof (value as { error?: unknown }).error === 'string') {
    throw new NotationError((value as { error: string }).error);
  }
  return value as T;
}

export interface PerformedNote {
  pitch: number;
  start: number;
  duration: number;
  articulation?: string;
  dynamic?: string;
  slur?: string;
  hairpin?: string;
  spelling?: string;
  ref?: string;
}

export type NoteTuple = [number, number, number] | [number, number, number, Record<string, string>];

export function noteTuple(n: PerformedNote): NoteTuple {
  const marks: Record<string, string> = {};
  if (n.articulation) marks.articulation = n.articulation;
  if (n.dynamic) marks.dynamic = n.dynamic;
  if (n.slur) marks.slur = n.slur;
  if (n.hairpin) marks.hairpin = n.hairpin;
  if (n.spelling) marks.spell = n.spelling;
  return Object.keys(marks).length ? [n.pitch, n.start, n.duration, marks] : [n.pitch, n.start, n.duration];
}

export interface NotationKey {
  tonicPc: number;
  mode: 'major' | 'minor';
  tonicName: string;
}

const FIFTHS: Record<string, number> = { F: -1, C: 0, G: 1, D: 2, A: 3, E: 4, B: 5 };

/**
 * The notation key of a project's key name and scale. The engine writes the
 * signature of the tonic's pitch class, so the tonic is named after that
 * signature ("A#" major is sent as "Bb", "Gb" major as "F#") and the notes are
 * spelled in the key the signature shows.
 */
export function deriveNotationKey(key: string | null | undefined, scale: string | null | undefined): NotationKey | undefined {
  const m = typeof key === 'string' ? /^([A-G])(#*|b*)$/.exec(key.trim()) : null;
  if (!m) return undefined;
  const fifths = FIFTHS[m[1]] + (m[2].startsWith('#') ? 7 : -7) * m[2].length;
  const tonicPc = (((fifths * 7) % 12) + 12) % 12;
  const minor = scale === 'minor';
  const signature = engineSignature(tonicPc, minor);
  return { tonicPc, mode: minor ? 'minor' : 'major', tonicName: fifthsName(minor ? signature + 3 : signature) };
}

export interface PlannedChord {
  start: number;
  end: number;
  root: number;
  tones: number[];
}

export function plannedHarmony(tracks: readonly Track[]): PlannedChord[] {
  const lists = tracks.filter((t) => t.type === 'harmony' && t.chordTimeline).map((t) =>
    t.chordTimeline!.map((s) => ({ start: s.startBeat, end: s.endBeat, root: s.rootPitchClass, tones: [...s.pitchClasses] })));
  if (lists.length === 0) return [];
  const first = JSON.stringify(lists[0]);
  return lists.every((l) => JSON.stringify(l) === first) ? lists[0] : [];
}

export interface EngraveOptions {
  meter?: string;
  key?: NotationKey;
  quantize?: { coarsest: number; triplets: boolean };
  harmony?: PlannedChord[];
  pickup?: number;
  melody?: number;
  minBars?: number;
  rules?: string;
}

export function buildEngraveRequest(voices: readonly (readonly PerformedNote[])[], o: EngraveOptions = {}): NotationRequest {
  const r: NotationRequest = { op: 'engrave', voices: voices.map((v) => v.map(noteTuple)) };
  if (o.meter !== undefined) r.meter = o.meter;
  if (o.key !== undefined) r.key = o.key;
  if (o.quantize !== undefined) r.quantize = o.quantize;
  if (o.harmony && o.harmony.length > 0) r.harmony = o.harmony;
  if (o.pickup) r.pickup = o.pickup;
  if (o.melody !== undefined) r.melody = o.melody;
  if (o.minBars) r.minBars = o.minBars;
  r.rules = '1.1';
  return r;
}

export function buildMusicXmlRequest(
  voices: readonly (readonly PerformedNote[])[], o: EngraveOptions & { title?: string; tempo?: number; chords?: { beat: number; text: string }[]; parts?: unknown[] } = {},
): NotationRequest {
  const r: NotationRequest = { ...buildEngraveRequest(voices, o), op: 'musicxml' };
  if (o.title !== undefined) r.title = o.title;
  if (o.tempo !== undefined) r.tempo = o.tempo;
  if (o.chords && o.chords.length > 0) r.chords = o.chords;
  if (o.parts && o.parts.length > 0) r.parts = o.parts;
  return r;
}

export { bytesToBase64 } from '../bridge/base64';

// ---- The marks' performance ----

const MARKS = ['articulation', 'dynamic', 'slur', 'hairpin'] as const;

export function hasMarks(tracks: readonly Track[]): boolean {
  return tracks.some((t) => t.notes.some((n) => MARKS.some((m) => n[m] !== undefined)));
}

export interface PerformedTrack extends Track {
  gains?: number[];
}

let performanceCache: { tracks: readonly Track[]; performed: PerformedTrack[] } | null = null;
let performanceService: (r: NotationRequest) => Promise<unknown> = callNotation;

/** The project's tracks as played with their marks; the cache answers for the same track list. */
export function performedTracks(tracks: readonly Track[]): PerformedTrack[] | null {
  return performanceCache && performanceCache.tracks === tracks ? performanceCache.performed : null;
}

/** One track as played with its marks, when the cache holds this very track (a part of a filtered list too). */
export function performedTrack(track: Track): PerformedTrack | null {
  const at = performanceCache ? performanceCache.tracks.indexOf(track) : -1;
  return at >= 0 ? performanceCache!.performed[at] : null;
}

export function forgetPerformance(): void {
  performanceCache = null;
}

/** The service that renders how marks play; registering it forgets what the last one answered. */
export function registerPerformanceService(call: (r: NotationRequest) => Promise<unknown>): void {
  performanceService = call;
  forgetPerformance();
}

/**
 * Keeps the performed marks current: asked now and whenever the tracks change
 * (`subscribe` calls back with the new tracks). Returns the unsubscribe.
 */
export function keepPerformanceCurrent(tracks: () => readonly Track[], subscribe: (changed: () => void) => () => void): () => void {
  let last = tracks();
  void requestPerformance(last);
  return subscribe(() => {
    if (tracks() === last) return;
    last = tracks();
    void requestPerformance(last);
  });
}

/** Asks the notation engine how the marks play, when any note carries one; failures leave playback without marks. */
export async function requestPerformance(tracks: readonly Track[], call: (r: NotationRequest) => Promise<unknown> = performanceService): Promise<void> {
  if (!hasMarks(tracks) || performedTracks(tracks)) return;
  try {
    const reply = await call({
      op: 'performance', carryMelodyDynamics: true,
      parts: tracks.map((t) => ({
        melody: t.type === 'melody',
        notes: t.notes.map((n) => {
          const out: Record<string, unknown> = { start: n.start, duration: n.duration, velocity: n.velocity };
          for (const m of MARKS) if (n[m] !== undefined) out[m] = n[m];
          return out;
        }),
      })),
    }) as { parts?: unknown[][] };
    const parts = Array.isArray(reply?.parts) ? reply.parts : [];
    const performed = tracks.map((t, i) => {
      const part = parts[i];
      if (!Array.isArray(part)) return { ...t };
      const gains: number[] = [];
      const notes: ProjectNote[] = t.notes.map((n, k) => {
        const v = part[k];
        if (!Array.isArray(v)) {
          gains.push(1);
          return n;
        }
        const [duration, velocity, gain] = v as number[];
        gains.push(typeof gain === 'number' ? gain : 1);
        return { ...n, duration: typeof duration === 'number' ? duration : n.duration, velocity: typeof velocity === 'number' && velocity >= 0 ? velocity : n.velocity };
      });
      return { ...t, notes, gains };
    });
    performanceCache = { tracks, performed };
  } catch (error) {
    console.warn("[notation] the marks' performance didn't answer; playing without them:", error);
  }
}
