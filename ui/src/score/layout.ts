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
  for (let from = 0; from < naturals.length; from = systems[systems.length - 1].bars.at(-1)! + 1) {
    systems.push(systemFrom(from, naturals.length, (i) => naturals[i], (i) => floors[i], lineWidth, reserve));
  }
  return systems;
}

/**
 * The system that starts at bar `from` of `count`, as `layoutSystems` makes it;
 * a bar's natural width is asked for only when the system may take it (one bar
 * past the system's last, which starts the next one).
 */
export function systemFrom(from: number, count: number, natural: (bar: number) => number, floor: (bar: number) => number, lineWidth: number, reserve: number): SystemLayout {
  const bars: number[] = [];
  let total = 0;
  for (let i = from; i < count; i++) {
    const w = natural(i);
    if (bars.length > 0 && total + w > lineWidth - reserve + 1e-6) break;
    bars.push(i);
    total += w;
  }
  const room = lineWidth - reserve;
  if (bars.length === 1 && total > room) {
    const b = bars[0];
    return floor(b) <= room ? { bars, widths: [room] } : { bars, widths: [floor(b)], tooDense: b };
  }
  const last = bars[bars.length - 1] === count - 1;
  const scale = last && total < 0.75 * room ? 1 : room / total;
  return { bars, widths: bars.map((b) => natural(b) * scale) };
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
