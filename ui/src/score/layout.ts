// The score's geometry that does not need the renderer: bar widths, systems,
// the beat-to-x map of a bar and the page breaks of an export.

export interface BarMapEntry {
  bar: number;
  x: number;
  noteStartX: number;
  endX: number;
  staffTop: number;
  staffBottom: number;
  anchors: { beat: number; x: number }[];
  beatZeroX: number;
  unitsPerBeat: number;
  contentWidth: number;
  inkBottom: number;
  mapEndX?: number;
}

/** The width a bar wants: 60 x sqrt(gap) summed over its distinct onsets. */
export function idealBarWidth(onsets: readonly number[], beatsPerBar: number): number {
  const distinct = [...new Set(onsets.map((o) => Math.round(o * 1e6) / 1e6))].sort((a, b) => a - b);
  if (distinct.length === 0) return 60 * Math.sqrt(beatsPerBar);
  let w = 0;
  distinct.forEach((o, i) => {
    const next = i + 1 < distinct.length ? distinct[i + 1] : beatsPerBar;
    w += 60 * Math.sqrt(Math.max(next - o, 1 / 64));
  });
  return w;
}

export interface SystemLayout {
  bars: number[];
  widths: number[];
  /** Bars that run past the right margin. */
  tooDense?: number;
}

/**
 * Bars go into systems while their natural widths fit the line less the first
 * bar's reserve; widths are then stretched to the line, except a last system
 * that fills less than 75% of it.
 */
export function layoutSystems(naturals: readonly number[], floors: readonly number[], lineWidth: number, reserve: number): SystemLayout[] {
  const systems: SystemLayout[] = [];
  let current: number[] = [];
  let sum = 0;
  naturals.forEach((w, i) => {
    if (current.length > 0 && sum + w > lineWidth - reserve + 1e-6) {
      systems.push({ bars: current, widths: [] });
      current = [];
      sum = 0;
    }
    current.push(i);
    sum += w;
  });
  if (current.length) systems.push({ bars: current, widths: [] });
  systems.forEach((s, k) => {
    const total = s.bars.reduce((a, b) => a + naturals[b], 0);
    const room = lineWidth - reserve;
    if (s.bars.length === 1 && total > room) {
      const b = s.bars[0];
      if (floors[b] <= room) s.widths = [room];
      else {
        s.widths = [floors[b]];
        s.tooDense = b;
      }
      return;
    }
    const last = k === systems.length - 1;
    const scale = last && total < 0.75 * room ? 1 : room / total;
    s.widths = s.bars.map((b) => naturals[b] * scale);
  });
  return systems;
}

/** Piecewise-linear lookup through points ordered by both coordinates. */
function through(pts: { beat: number; x: number }[], value: number, from: 'beat' | 'x', to: 'beat' | 'x'): number {
  if (value <= pts[0][from]) return pts[0][to];
  for (let i = 1; i < pts.length; i++) {
    const a = pts[i - 1];
    const b = pts[i];
    if (value <= b[from] + 1e-9) return b[from] - a[from] < 1e-9 ? b[to] : a[to] + ((value - a[from]) / (b[from] - a[from])) * (b[to] - a[to]);
  }
  return pts[pts.length - 1][to];
}

/** x of a beat within a bar by the piecewise-linear map through its anchors. */
export function beatToX(entry: BarMapEntry, beatInBar: number, beatsPerBar: number): number {
  return through(barPoints(entry, beatsPerBar), beatInBar, 'beat', 'x');
}

/** The beat within a bar of an x, the inverse of `beatToX`. */
export function xToBeat(entry: BarMapEntry, x: number, beatsPerBar: number): number {
  return through(barPoints(entry, beatsPerBar), x, 'x', 'beat');
}

function barPoints(entry: BarMapEntry, beatsPerBar: number): { beat: number; x: number }[] {
  const anchors = [...entry.anchors].sort((a, b) => a.beat - b.beat);
  const pts: { beat: number; x: number }[] = [];
  if (!anchors.length || anchors[0].beat > 1e-6) pts.push({ beat: 0, x: entry.noteStartX });
  for (const a of anchors) pts.push({ beat: a.beat, x: Math.max(a.x, pts.length ? pts[pts.length - 1].x : a.x) });
  const lastX = pts[pts.length - 1].x;
  const endX = entry.mapEndX ?? Math.max(entry.endX - 8, lastX + 4);
  pts.push({ beat: beatsPerBar, x: Math.max(endX, lastX) });
  return pts;
}

/** Bottom of every system (bars sharing one staff bottom), ascending. */
export function pageBreaks(layout: readonly BarMapEntry[]): number[] {
  const bySystem = new Map<number, number>();
  for (const b of layout) {
    const bottom = Math.max(b.staffBottom + 14, b.inkBottom + 6);
    bySystem.set(b.staffBottom, Math.max(bySystem.get(b.staffBottom) ?? -Infinity, bottom));
  }
  return [...bySystem.values()].sort((a, b) => a - b);
}

/** Room kept between the lowest ink of a system and the highest ink of the next. */
export const SYSTEM_CLEARANCE = 8;

/** How high and how low a drawn system's ink reaches (y grows downward). */
export interface SystemInk {
  top: number;
  bottom: number;
}

/**
 * How much further down each system must start so that its highest ink (chord
 * rows, octave lines, high notes) stays `clearance` below the lowest ink of the
 * system above it (low notes, dynamics, hairpins). Each value is added to the
 * space above its own system only; the first system never moves here.
 */
export function systemDrops(ink: readonly SystemInk[], clearance = SYSTEM_CLEARANCE): number[] {
  return ink.map((s, k) => (k === 0 ? 0 : Math.max(0, Math.ceil(ink[k - 1].bottom + clearance - s.top))));
}
