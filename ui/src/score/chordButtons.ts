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
  const bars = barsOf(layout);
  for (const c of repeats) {
    const at = anchorAt(c.beat, layout, beatsPerBar, bars);
    if (!at) continue;
    out.push({ beat: c.beat, text: c.text, x: at.x - 6, y: at.entry.staffTop - 32, w: 0.58 * GHOST_TEXT_PX * [...c.text].length, h: GHOST_TEXT_PX + 4, ghost: true });
  }
  return out;
}

/** The bar map's entries by bar. */
function barsOf(layout: readonly BarMapEntry[]): Map<number, BarMapEntry> {
  return new Map(layout.map((b) => [b.bar, b]));
}

/** The bar holding a beat and the beat's x: its note anchor when it has one. */
function anchorAt(beat: number, layout: readonly BarMapEntry[], beatsPerBar: number, bars = barsOf(layout)): { entry: BarMapEntry; x: number } | null {
  // The bar of the beat, or the one after when the beat lies within the tolerance before its start.
  const bar = Math.floor(beat / beatsPerBar);
  const entry = [bar, bar + 1].map((k) => bars.get(k)).find((b) => b && beat >= b.bar * beatsPerBar - 1e-6 && beat < (b.bar + 1) * beatsPerBar - 1e-6);
  if (!entry) return null;
  const inBar = beat - entry.bar * beatsPerBar;
  return { entry, x: entry.anchors.find((a) => Math.abs(a.beat - inBar) < 1e-6)?.x ?? beatToX(entry, inBar, beatsPerBar) };
}

/** Width of the column marked behind an open chord, and how far it reaches past the staff. */
const COLUMN_WIDTH = 26;
const COLUMN_REACH = 14;

/** The column marked while a chord's picker is open: centred on its beat, from 14 units above the staff to 14 below. */
export function chordColumn(beat: number, layout: readonly BarMapEntry[], beatsPerBar: number): { x: number; y: number; w: number; h: number } | null {
  const at = anchorAt(beat, layout, beatsPerBar);
  if (!at) return null;
  const { staffTop, staffBottom } = at.entry;
  return { x: at.x - COLUMN_WIDTH / 2, y: staffTop - COLUMN_REACH, w: COLUMN_WIDTH, h: staffBottom - staffTop + 2 * COLUMN_REACH };
}

/** The room the picker needs beside its chord. */
export const PICKER_ROOM = 420;
/** The gap between a chord's name and its picker. */
const PICKER_GAP = 8;

/**
 * Where the picker stands, in pixels: right of the chord's name when 420 px
 * fit there before `available`, else ending left of it (`left` is then the
 * picker's right edge).
 */
export function pickerPlacement(chord: { x: number; w: number }, zoom: number, available: number): { side: 'right' | 'left'; left: number } {
  const right = (chord.x + chord.w) * zoom + PICKER_GAP;
  if (right + PICKER_ROOM <= available) return { side: 'right', left: right };
  return { side: 'left', left: chord.x * zoom - PICKER_GAP };
}

/**
 * Each box's hit area grown towards a 44-unit square. No area reaches into
 * another: where two would meet (in one row, or in rows above one another
 * when names crowd into several), the space between their names is split in
 * the middle, sideways when the names stand more apart sideways than up and
 * down, else up and down. So each name is reached at its own button.
 */
export function hitAreas(boxes: readonly ChordBox[]): { x: number; y: number; w: number; h: number }[] {
  const grown = boxes.map((b) => {
    const wide = Math.max(0, TARGET - b.w) / 2;
    const tall = Math.max(0, TARGET - b.h) / 2;
    return { left: b.x - wide, top: b.y - tall, right: b.x + b.w + wide, bottom: b.y + b.h + tall };
  });
  // Only names within two targets of each other sideways can meet.
  const order = boxes.map((_, i) => i).sort((a, b) => boxes[a].x - boxes[b].x);
  for (let k = 0; k < order.length; k++) {
    const i = order[k];
    const a = boxes[i];
    for (let m = k + 1; m < order.length && boxes[order[m]].x < a.x + a.w + 2 * TARGET; m++) {
      const j = order[m];
      const b = boxes[j];
      const ga = grown[i];
      const gb = grown[j];
      if (Math.min(ga.right, gb.right) <= Math.max(ga.left, gb.left) || Math.min(ga.bottom, gb.bottom) <= Math.max(ga.top, gb.top)) continue;
      // How far apart the names stand each way (negative: by how much they overlap).
      const sideways = Math.max(b.x - (a.x + a.w), a.x - (b.x + b.w));
      const upDown = Math.max(b.y - (a.y + a.h), a.y - (b.y + b.h));
      if (sideways >= upDown) {
        const [l, r] = a.x <= b.x ? [i, j] : [j, i];
        const middle = (boxes[l].x + boxes[l].w + boxes[r].x) / 2;
        grown[l].right = Math.min(grown[l].right, middle);
        grown[r].left = Math.max(grown[r].left, middle);
      } else {
        const [t, u] = a.y <= b.y ? [i, j] : [j, i];
        const middle = (boxes[t].y + boxes[t].h + boxes[u].y) / 2;
        grown[t].bottom = Math.min(grown[t].bottom, middle);
        grown[u].top = Math.max(grown[u].top, middle);
      }
    }
  }
  return grown.map((g) => ({ x: g.left, y: g.top, w: g.right - g.left, h: g.bottom - g.top }));
}
