// The piano roll's snapping: the shared snap state and the rules that place
// clicked, painted, moved and resized notes on the editing grid.
import { createStore } from 'zustand/vanilla';

export type Division = 1 | 2 | 4 | 8 | 16 | 32;

export interface SnapState {
  quantize: Division | null;
  snapTriplet: boolean;
  noteLength: number | null;
  lastLength: number | null;
  paintMode: boolean;
}

export function seedQuantize(defaultSnapGrid: unknown): Division | null {
  return defaultSnapGrid === '1/4' ? 4 : defaultSnapGrid === '1/8' ? 8 : defaultSnapGrid === '1/16' ? 16 : defaultSnapGrid === 'off' ? null : 4;
}

export const snapStore = createStore<SnapState>()(() => ({ quantize: 4, snapTriplet: false, noteLength: null, lastLength: null, paintMode: false }));

let seeded = false;

/** Sets the snap from the "Snap grid" setting, once: later changes of the setting leave the roll's snap alone. */
export function seedSnapFromSetting(defaultSnapGrid: unknown): void {
  if (seeded) return;
  seeded = true;
  snapStore.setState({ quantize: seedQuantize(defaultSnapGrid) });
}

const r6 = (v: number) => {
  const x = Math.round(v * 1e6) / 1e6;
  return x === 0 ? 0 : x;
};

export function effectiveDivision(s: Pick<SnapState, 'quantize' | 'snapTriplet'>): number | null {
  if (s.quantize === null) return null;
  return s.snapTriplet && s.quantize >= 4 ? (s.quantize * 3) / 2 : s.quantize;
}

export function gridStep(s: Pick<SnapState, 'quantize' | 'snapTriplet'>): number | null {
  const d = effectiveDivision(s);
  return d === null ? null : 4 / d;
}

export function editStep(s: Pick<SnapState, 'quantize' | 'snapTriplet'>): number | null {
  const g = gridStep(s);
  return g === null ? null : Math.min(g, 1);
}

export function defaultLength(s: SnapState): number {
  return s.noteLength ?? s.lastLength ?? gridStep(s) ?? 1;
}

export interface Modifiers {
  alt?: boolean;
  meta?: boolean;
}

export function snapStart(beat: number, s: SnapState, m: Modifiers = {}): number {
  const e = editStep(s);
  if (e === null || m.alt) return r6(Math.max(0, beat));
  return r6(Math.floor(beat / e + 1e-9) * e);
}

export function paintLength(start: number, beat: number, s: SnapState, m: Modifiers = {}): number {
  const d = beat - start;
  const e = editStep(s);
  if (m.alt || m.meta || e === null) return r6(Math.max(0.125, d));
  return r6(Math.max(1, Math.ceil(d / e - 1e-6)) * e);
}

export function snapMoveDelta(delta: number, s: SnapState, m: Modifiers & { copy?: boolean } = {}): number {
  const e = editStep(s);
  if (e === null || m.meta || (m.alt && !m.copy)) return r6(delta);
  const half = e / 2;
  return r6(Math.round(delta / half) * half);
}

export function snapResize(length: number, s: SnapState, m: Modifiers = {}): number {
  const e = editStep(s);
  if (e === null || m.alt || m.meta) return r6(Math.max(0.125, length));
  const half = e / 2;
  return r6(Math.max(0.125, half, Math.round(length / half) * half));
}

export function quantizeStart(start: number, s: SnapState): number {
  const e = editStep(s) ?? 1;
  return r6(Math.max(0, Math.round(start / e) * e));
}

/** The pitch delta Scale Lock allows: the first of d, d+1, d−1, … d±12 keeping every note in the scale and in 24..108. */
export function scaleLockedDelta(d: number, pitches: readonly number[], scale: readonly number[] | null): number {
  if (!scale || d === 0) return d;
  const fits = (x: number) => pitches.every((p) => {
    const q = p + x;
    return q >= 24 && q <= 108 && scale.includes(((q % 12) + 12) % 12);
  });
  for (let k = 0; k <= 12; k++) {
    if (fits(d + k)) return d + k;
    if (k > 0 && fits(d - k)) return d - k;
  }
  return 0;
}

export function scaleAllows(pitch: number, scale: readonly number[] | null): boolean {
  return !scale || scale.includes(((pitch % 12) + 12) % 12);
}

/** Cuts the part of every note overlapped by a painted note; leftovers under 1/8 beat go. */
export function carve<T extends { start: number; duration: number }>(notes: readonly T[], painted: { start: number; duration: number }): T[] {
  const out: T[] = [];
  const a = painted.start;
  const b = painted.start + painted.duration;
  for (const n of notes) {
    const s = n.start;
    const e = n.start + n.duration;
    if (e <= a + 1e-6 || s >= b - 1e-6) {
      out.push(n);
      continue;
    }
    if (s < a) {
      if (a - s >= 0.125) out.push({ ...n, duration: r6(a - s) });
    } else if (e > b) {
      if (e - b >= 0.125) out.push({ ...n, start: r6(b), duration: r6(e - b) });
    }
  }
  return out;
}
