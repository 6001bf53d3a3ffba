// What a take turns into: the presses played on a MIDI keyboard reduced to
// one melody line, and that line merged into the melody it was played over.
import type { ProjectNote } from '../project/model';

export const CHORD_WINDOW_MS = 120;
export const CHORD_OVERLAP_RATIO = 0.6;
/** The strength of a recorded note when the keyboard's velocity is not used (a drawn note's). */
export const FIXED_VELOCITY = 0.9;
export const SHORTEST_NOTE_BEATS = 0.0625;
/** A note cut by a take keeps its head only when at least this much remains. */
export const KEEP_HEAD_BEATS = 0.125;

export interface MidiNoteEvent {
  kind: 'noteOn' | 'noteOff';
  note: number;
  velocity: number;
  deviceId: string;
  tsUs: number;
}

export interface TakeReference {
  ts0Us: number;
  beat0: number;
  tempoBpm: number;
  useKeyVelocity: boolean;
}

interface Press {
  pitch: number;
  onBeat: number;
  offBeat: number | null;
  velocity: number;
}

interface Span {
  pitch: number;
  start: number;
  end: number;
  velocity: number;
}

export type TakeNote = Pick<ProjectNote, 'pitch' | 'start' | 'duration' | 'velocity'>;

export class TakeAccumulator {
  readonly presses: Press[] = [];
  private readonly held = new Map<number, Press>();
  lastBeat: number;
  sawChord = false;

  constructor(readonly ref: TakeReference) {
    this.lastBeat = ref.beat0;
  }

  beatOf(tUs: number): number {
    return this.ref.beat0 + ((tUs - this.ref.ts0Us) / 1_000_000) * (this.ref.tempoBpm / 60);
  }

  chordWindowBeats(): number {
    return (CHORD_WINDOW_MS / 1000) * (this.ref.tempoBpm / 60);
  }

  push(e: MidiNoteEvent): void {
    const b = this.beatOf(e.tsUs);
    this.lastBeat = b;
    if (e.kind === 'noteOn') {
      const same = this.held.get(e.note);
      if (same) same.offBeat = b;
      const othersHeld = [...this.held.keys()].some((p) => p !== e.note);
      const press: Press = { pitch: e.note, onBeat: b, offBeat: null, velocity: this.ref.useKeyVelocity ? e.velocity / 127 : FIXED_VELOCITY };
      this.presses.push(press);
      this.held.set(e.note, press);
      if (othersHeld) this.sawChord = true;
    } else {
      const open = this.held.get(e.note);
      if (!open) return;
      open.offBeat = b;
      this.held.delete(e.note);
    }
  }

  /** Whether any key other than `pitch` is held right now. */
  otherKeyHeld(pitch: number): boolean {
    return [...this.held.keys()].some((p) => p !== pitch);
  }

  snapshot(tUs: number): TakeNote[] {
    return this.derive(Math.max(this.lastBeat, this.beatOf(tUs)));
  }

  finish(tUs?: number): TakeNote[] {
    return this.derive(tUs === undefined ? this.lastBeat : this.beatOf(tUs));
  }

  derive(end: number): TakeNote[] {
    if (this.presses.length === 0) return [];
    const spans: Span[] = this.presses.map((p) => {
      const stop = p.offBeat ?? end;
      return { pitch: p.pitch, start: p.onBeat, end: Math.max(p.onBeat, stop), velocity: p.velocity };
    });
    return skyline(collapseChords(spans, this.chordWindowBeats()));
  }
}

/** Presses played together (close onsets, most of the shorter one shared) become one press of the highest key. */
function collapseChords(spans: Span[], windowBeats: number): Span[] {
  const n = spans.length;
  const parent = spans.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i])));
  // Only presses whose onsets lie within one chord window can join, so each
  // press is compared with its neighbours in onset order, not with the whole take.
  const byOnset = spans.map((_, i) => i).sort((x, y) => spans[x].start - spans[y].start || x - y);
  for (let u = 0; u < n; u++) {
    const i = byOnset[u];
    for (let v = u + 1; v < n; v++) {
      const j = byOnset[v];
      const a = spans[i];
      const b = spans[j];
      if (b.start - a.start > windowBeats) break;
      if (!(b.start < a.end)) continue;
      const overlap = Math.min(a.end, b.end) - b.start;
      const shorter = Math.min(a.end - a.start, b.end - b.start);
      if (overlap >= CHORD_OVERLAP_RATIO * shorter) parent[find(Math.max(i, j))] = find(Math.min(i, j));
    }
  }
  const groups = new Map<number, Span[]>();
  spans.forEach((s, i) => {
    const root = find(i);
    const g = groups.get(root);
    if (g) g.push(s);
    else groups.set(root, [s]);
  });
  const out: Span[] = [];
  for (const g of groups.values()) {
    let top = g[0];
    let start = g[0].start;
    let end = g[0].end;
    for (const s of g) {
      if (s.pitch > top.pitch) top = s;
      start = Math.min(start, s.start);
      end = Math.max(end, s.end);
    }
    out.push({ pitch: top.pitch, velocity: top.velocity, start, end });
  }
  return out.sort((x, y) => x.start - y.start);
}

/** The highest press sounding in each stretch of time wins it; one line, no overlaps. */
function skyline(spans: Span[]): TakeNote[] {
  const cuts = [...new Set(spans.flatMap((s) => [s.start, s.end]))].sort((a, b) => a - b);
  const order = spans.map((_, i) => i).sort((x, y) => spans[x].start - spans[y].start || x - y);
  const pieces: { span: Span; start: number; end: number }[] = [];
  let active: number[] = [];
  let next = 0;
  for (let c = 0; c + 1 < cuts.length; c++) {
    const a = cuts[c];
    const b = cuts[c + 1];
    while (next < order.length && spans[order[next]].start <= a) active.push(order[next++]);
    active = active.filter((i) => spans[i].end > a);
    // The highest key wins; between equal keys the earlier press.
    let win = -1;
    for (const i of active) if (win < 0 || spans[i].pitch > spans[win].pitch || (spans[i].pitch === spans[win].pitch && i < win)) win = i;
    if (win < 0) continue;
    const last = pieces.at(-1);
    if (last && last.span === spans[win] && last.end === a) last.end = b;
    else pieces.push({ span: spans[win], start: a, end: b });
  }
  // A press of no length (pressed and released at once) still leaves a note where nothing else sounds or
  // starts; of such presses at one instant the highest key.
  const zero = spans.filter((s) => s.end <= s.start).sort((x, y) => x.start - y.start || y.pitch - x.pitch);
  if (zero.length > 0) {
    for (const s of zero) {
      if (pieces.some((p) => p.start === s.start || (p.start <= s.start && s.start < p.end))) continue;
      pieces.push({ span: s, start: s.start, end: s.start });
    }
    pieces.sort((x, y) => x.start - y.start);
  }
  // Each note lasts at least the shortest length, but never into the next one: the take stays one line.
  // A piece that starts where the next one does (both before the take's first beat) has no room and goes.
  const notes: TakeNote[] = [];
  pieces.forEach((p, i) => {
    const start = Math.max(0, p.start);
    const next = pieces[i + 1];
    const room = next ? Math.max(0, next.start) - start : Infinity;
    if (room <= 0) return;
    notes.push({ pitch: p.span.pitch, start, duration: Math.min(room, Math.max(SHORTEST_NOTE_BEATS, p.end - start)), velocity: p.span.velocity });
  });
  return notes;
}

/** The melody after a take: the take's span replaced by what was played. */
export function mergeTake<N extends TakeNote>(before: readonly N[], take: readonly TakeNote[], takeStart: number): (N | TakeNote)[] {
  const takeEnd = Math.max(takeStart, ...take.map((n) => n.start + n.duration));
  const out: (N | TakeNote)[] = [];
  for (const n of before) {
    if (n.start < takeStart) {
      if (n.start + n.duration <= takeStart + 1e-6) out.push(n);
      else {
        const remaining = takeStart - n.start;
        if (remaining >= KEEP_HEAD_BEATS) out.push({ ...n, duration: Math.max(SHORTEST_NOTE_BEATS, remaining) });
      }
    } else if (n.start >= takeEnd - 1e-6) out.push(n);
  }
  out.push(...take);
  return out.sort((a, b) => a.start - b.start);
}

/** The grid "Snap to grid" rounds starts to, in beats. */
export function snapGridBeats(setting: string): number {
  if (setting === '1/4') return 1;
  if (setting === '1/16') return 0.25;
  return 0.5;
}

export function snapStarts<N extends { start: number }>(notes: readonly N[], grid: number): N[] {
  return notes.map((n) => ({ ...n, start: Math.round(n.start / grid) * grid }));
}
