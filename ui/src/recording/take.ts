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
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      const [a, b] = spans[i].start <= spans[j].start ? [spans[i], spans[j]] : [spans[j], spans[i]];
      if (b.start - a.start > windowBeats) continue;
      if (!(b.start < a.end)) continue;
      const overlap = Math.min(a.end, b.end) - b.start;
      const shorter = Math.min(a.end - a.start, b.end - b.start);
      if (overlap >= CHORD_OVERLAP_RATIO * shorter) parent[find(j)] = find(i);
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
  for (const g of [...groups.keys()].sort((x, y) => x - y).map((k) => groups.get(k)!)) {
    const top = g.reduce((hi, s) => (s.pitch > hi.pitch ? s : hi), g[0]);
    out.push({ pitch: top.pitch, velocity: top.velocity, start: Math.min(...g.map((s) => s.start)), end: Math.max(...g.map((s) => s.end)) });
  }
  return out.sort((x, y) => x.start - y.start);
}

/** The highest press sounding in each stretch of time wins it; one line, no overlaps. */
function skyline(spans: Span[]): TakeNote[] {
  const cuts = [...new Set(spans.flatMap((s) => [s.start, s.end]))].sort((a, b) => a - b);
  const pieces: { span: Span; start: number; end: number }[] = [];
  for (let i = 0; i + 1 < cuts.length; i++) {
    const a = cuts[i];
    const b = cuts[i + 1];
    let win: Span | null = null;
    for (const s of spans) if (s.start <= a && s.end >= b && (!win || s.pitch > win.pitch)) win = s;
    if (!win) continue;
    const last = pieces.at(-1);
    if (last && last.span === win && last.end === a) last.end = b;
    else pieces.push({ span: win, start: a, end: b });
  }
  // A press of no length (pressed and released at once) still leaves a shortest note.
  for (const s of spans) {
    if (s.end > s.start || pieces.some((p) => p.start <= s.start && s.start < p.end)) continue;
    if (pieces.some((p) => p.span === s)) continue;
    pieces.push({ span: s, start: s.start, end: s.start });
  }
  pieces.sort((x, y) => x.start - y.start);
  return pieces.map((p) => {
    const start = Math.max(0, p.start);
    return { pitch: p.span.pitch, start, duration: Math.max(SHORTEST_NOTE_BEATS, p.end - start), velocity: p.span.velocity };
  });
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
