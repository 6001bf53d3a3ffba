// The score's lines that span notes: hairpins, octave lines, and the fitting
// of a bar's notes inside its stave end. Geometry only; the drawing calls these.

export type HairpinMark = 'cresc' | 'dim' | 'stop';

export interface HairpinNote {
  /** The part the note belongs to (staff and part), the same across bars. */
  part: string;
  x: number;
  /** Baseline of the hairpin under this note's staff. */
  y: number;
  hairpin?: HairpinMark;
  hasDynamic?: boolean;
  tiedFrom?: boolean;
  tiedTo?: boolean;
}

export interface HairpinSegment {
  kind: 'cresc' | 'dim';
  fromX: number;
  toX: number;
  y: number;
  /** Half the opening at the wide end. */
  spread: number;
}

const SPREAD = 4.5;

/**
 * Follows hairpins through the notes of a score, system by system: a
 * crescendo or diminuendo opens at its note (not on a note tied from the
 * previous one) and a stop closes it (not on a note that ties onward). One
 * still open at a system's end runs to 4 px before the stave end and goes on
 * from the part's first note in the next system.
 */
export class HairpinTracker {
  private open = new Map<string, { kind: 'cresc' | 'dim'; fromX: number | null; y: number }>();
  private firstInSystem = new Map<string, number>();
  private segments: HairpinSegment[] = [];

  note(n: HairpinNote): void {
    if (!this.firstInSystem.has(n.part)) {
      this.firstInSystem.set(n.part, n.x);
      const carried = this.open.get(n.part);
      if (carried && carried.fromX === null) {
        carried.fromX = n.x;
        carried.y = n.y;
      }
    }
    const open = this.open.get(n.part);
    if (n.hairpin === 'stop' && !n.tiedTo && open) {
      const fromX = open.fromX ?? n.x;
      this.segments.push({ kind: open.kind, fromX, toX: Math.max(fromX + 16, n.x + 12), y: open.y, spread: SPREAD });
      this.open.delete(n.part);
    }
    if ((n.hairpin === 'cresc' || n.hairpin === 'dim') && !n.tiedFrom) {
      this.open.set(n.part, { kind: n.hairpin, fromX: n.x + (n.hasDynamic ? 20 : 0), y: n.y });
    }
  }

  /** What the tracker holds between systems, to go back to when a system is drawn again. */
  saved(): Map<string, { kind: 'cresc' | 'dim'; fromX: number | null; y: number }> {
    return new Map([...this.open].map(([part, o]) => [part, { ...o }]));
  }

  restore(saved: Map<string, { kind: 'cresc' | 'dim'; fromX: number | null; y: number }>): void {
    this.open = new Map([...saved].map(([part, o]) => [part, { ...o }]));
    this.firstInSystem.clear();
    this.segments = [];
  }

  /** Ends a system whose staves end at `staveEndX`; returns the hairpins drawn in it. */
  endSystem(staveEndX: number): HairpinSegment[] {
    for (const open of this.open.values()) {
      if (open.fromX === null) continue;
      this.segments.push({ kind: open.kind, fromX: open.fromX, toX: Math.max(open.fromX + 16, staveEndX - 4), y: open.y, spread: SPREAD });
      open.fromX = null;
    }
    this.firstInSystem.clear();
    const out = this.segments;
    this.segments = [];
    return out;
  }
}

/** The two lines of a hairpin: a crescendo opens to the right, a diminuendo closes. */
export function hairpinLines(s: HairpinSegment): [[number, number, number, number], [number, number, number, number]] {
  const [a, b] = s.kind === 'cresc' ? [0, s.spread] : [s.spread, 0];
  return [[s.fromX, s.y - a, s.toX, s.y - b], [s.fromX, s.y + a, s.toX, s.y + b]];
}

/** Text of an octave line: "8" with "va"/"vb", or "15" with "ma"/"mb"; above the staff for positive values. */
export function octaveLineText(ottava: number): { text: string; superscript: string; above: boolean } {
  const above = ottava > 0;
  const two = Math.abs(ottava) === 2 || Math.abs(ottava) === 15;
  return two ? { text: '15', superscript: above ? 'ma' : 'mb', above } : { text: '8', superscript: above ? 'va' : 'vb', above };
}

/** Runs of consecutive items with the same non-zero octave shift, as first and last index. */
export function octaveRuns(shifts: readonly (number | undefined)[]): { from: number; to: number; ottava: number }[] {
  const runs: { from: number; to: number; ottava: number }[] = [];
  shifts.forEach((v, i) => {
    const last = runs[runs.length - 1];
    if (!v) return;
    if (last && last.ottava === v && last.to === i - 1) last.to = i;
    else runs.push({ from: i, to: i, ottava: v });
  });
  return runs;
}

/**
 * The text line of an octave line: from line 1, one line further out at a
 * time, up to 11, until the line's y clears the notes' ink by 4 px above or
 * 14 px below.
 */
export function octaveLineLevel(yForLine: (line: number) => number, above: boolean, inkTop: number, inkBottom: number): number {
  let line = 1;
  while (line < 11 && (above ? yForLine(line) > inkTop - 4 : yForLine(line) < inkBottom + 14)) line++;
  return line;
}

/**
 * Formats a bar's notes to `width`, and again narrower by the shortfall plus
 * 1 px while their right edge comes closer than 6 px to the stave end, at most
 * three times. `format` formats to a width and returns the notes' right edge.
 */
export function fitToStaveEnd(format: (width: number) => number, width: number, staveEndX: number): number {
  let w = width;
  let edge = format(w);
  for (let tries = 0; tries < 3 && edge > staveEndX - 6 + 1e-9; tries++) {
    w -= edge - (staveEndX - 6) + 1;
    if (w <= 1) break;
    edge = format(w);
  }
  return w;
}
