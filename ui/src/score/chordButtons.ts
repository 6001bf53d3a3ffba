// Where the score's chord-name buttons go: the faint buttons of repeated
// chords the names leave out, and hit areas widened towards a finger's size.
import type { BarMapEntry } from './layout';
import { beatToX } from './layout';

export interface ChordBox {
  beat: number;
  text: string;
  x: number;
  y: number;
  w: number;
  h: number;
  ghost?: boolean;
}

/** Text size of a faint chord name. */
export const GHOST_TEXT_PX = 17;
/** The square a hit area grows towards. */
const TARGET = 44;

/**
 * A faint button for every repeated chord: 6 units left of its beat's
 * anchor, in the system's chord row (32 units above the staff).
 */
export function ghostChords(repeats: readonly { beat: number; text: string }[], layout: readonly BarMapEntry[], beatsPerBar: number): ChordBox[] {
  const out: ChordBox[] = [];
  for (const c of repeats) {
    const entry = layout.find((b) => c.beat >= b.bar * beatsPerBar - 1e-6 && c.beat < (b.bar + 1) * beatsPerBar - 1e-6);
    if (!entry) continue;
    const inBar = c.beat - entry.bar * beatsPerBar;
    const anchor = entry.anchors.find((a) => Math.abs(a.beat - inBar) < 1e-6)?.x ?? beatToX(entry, inBar, beatsPerBar);
    out.push({ beat: c.beat, text: c.text, x: anchor - 6, y: entry.staffTop - 32, w: 0.58 * GHOST_TEXT_PX * [...c.text].length, h: GHOST_TEXT_PX + 4, ghost: true });
  }
  return out;
}

/**
 * Each box's hit area grown towards a 44-unit square; sideways it takes at
 * most half the free space to its neighbours in the same row.
 */
export function hitAreas(boxes: readonly ChordBox[]): { x: number; y: number; w: number; h: number }[] {
  const rows = new Map<number, number[]>();
  boxes.forEach((b, i) => {
    const key = Math.round(b.y);
    rows.set(key, [...(rows.get(key) ?? []), i]);
  });
  const out = boxes.map((b) => ({ x: b.x, y: b.y, w: b.w, h: b.h }));
  for (const members of rows.values()) {
    const sorted = [...members].sort((a, b) => boxes[a].x - boxes[b].x);
    sorted.forEach((i, k) => {
      const b = boxes[i];
      const prev = k > 0 ? boxes[sorted[k - 1]] : null;
      const next = k + 1 < sorted.length ? boxes[sorted[k + 1]] : null;
      const freeLeft = prev ? Math.max(0, b.x - (prev.x + prev.w)) / 2 : Infinity;
      const freeRight = next ? Math.max(0, next.x - (b.x + b.w)) / 2 : Infinity;
      const grow = Math.max(0, TARGET - b.w) / 2;
      const left = Math.min(grow, freeLeft);
      const right = Math.min(grow, freeRight);
      const tall = Math.max(0, TARGET - b.h) / 2;
      out[i] = { x: b.x - left, y: b.y - tall, w: b.w + left + right, h: b.h + 2 * tall };
    });
  }
  return out;
}
