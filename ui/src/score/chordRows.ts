// Chord symbols above a system: spread over as few rows as fit, shrunk when
// even four rows are tight, pushed apart so none overlap, with the chords'
// alternatives in small type above the top row.

export const CHORD_SIZE = 17;
export const ALTERNATIVE_SIZE = 12;
const GAP = 6;
const MIN_SCALE = 0.75;
const MAX_ROWS = 4;

export interface ChordRowItem {
  /** Where the symbol would start: 6 px left of its beat's x. */
  x: number;
  /** Width at full size. */
  width: number;
}

export interface PlacedChord {
  x: number;
  width: number;
  row: number;
}

export interface ChordRowLayout {
  rows: number;
  scale: number;
  placed: PlacedChord[];
}

/** The scale at which every row of `rows` fits `room` with 6 px between symbols (at most 1). */
function scaleFor(items: readonly ChordRowItem[], rows: number, room: number): number {
  let scale = 1;
  for (let r = 0; r < rows; r++) {
    const mine = items.filter((_, k) => k % rows === r);
    if (!mine.length) continue;
    const total = mine.reduce((a, i) => a + i.width, 0);
    const free = room - GAP * (mine.length - 1);
    scale = Math.min(scale, total > 0 ? free / total : 1);
  }
  return scale;
}

/**
 * Symbol k goes to row k mod rows; the fewest rows (1 to 4) at which every row
 * fits between `start` and `end` at a scale of at least 0.75 are used, and
 * below 1 all symbols take that scale. In each row symbols are pushed right
 * so none starts before the previous one ends plus 6, then pulled left so none
 * ends after the next one starts less 6, the last before `end`.
 */
export function placeChordRows(items: readonly ChordRowItem[], start: number, end: number): ChordRowLayout {
  const room = end - start;
  let rows = 1;
  let scale = scaleFor(items, 1, room);
  while (scale < MIN_SCALE && rows < MAX_ROWS) {
    rows++;
    scale = scaleFor(items, rows, room);
  }
  scale = Math.min(1, scale);
  const placed: PlacedChord[] = items.map((it, k) => ({ x: it.x, width: it.width * scale, row: k % rows }));
  for (let r = 0; r < rows; r++) {
    const mine = placed.filter((p) => p.row === r);
    for (let i = 1; i < mine.length; i++) mine[i].x = Math.max(mine[i].x, mine[i - 1].x + mine[i - 1].width + GAP);
    for (let i = mine.length - 1; i >= 0; i--) {
      const limit = i + 1 < mine.length ? mine[i + 1].x - GAP : end;
      mine[i].x = Math.min(mine[i].x, limit - mine[i].width);
    }
  }
  return { rows, scale, placed };
}

/** Baseline of a row: rows stack upward by 17 x scale + 3 px from the bottom one. */
export function rowBaseline(bottom: number, row: number, scale: number): number {
  return bottom - row * (CHORD_SIZE * scale + 3);
}

export interface PlacedAlternative {
  /** The chord the name belongs to and the name's place among its alternatives. */
  chord: number;
  index: number;
  text: string;
  x: number;
  width: number;
}

/**
 * Each chord's alternatives, left to right from the chord's start with 6 px
 * between them; a name that would reach past the next chord's start less 6
 * (the system's end after the last chord) is dropped.
 */
export function placeAlternatives(chords: readonly PlacedChord[], names: readonly (readonly { text: string; width: number }[])[], end: number): PlacedAlternative[] {
  const order = chords.map((_, k) => k).sort((a, b) => chords[a].x - chords[b].x || a - b);
  const out: PlacedAlternative[] = [];
  order.forEach((k, at) => {
    const next = at + 1 < order.length ? chords[order[at + 1]].x - GAP : end;
    let x = chords[k].x;
    (names[k] ?? []).forEach((n, index) => {
      if (x + n.width > next + 1e-9) return;
      out.push({ chord: k, index, text: n.text, x, width: n.width });
      x += n.width + GAP;
    });
  });
  return out;
}

/** Width of a text when it cannot be measured: 0.58 x size per character, 0.45 for a music glyph, plus 1 px after each glyph. */
export function estimatedWidth(text: string, size: number, isGlyph: (ch: string) => boolean): number {
  return [...text].reduce((a, ch) => a + (isGlyph(ch) ? 0.45 * size + 1 : 0.58 * size), 0);
}
