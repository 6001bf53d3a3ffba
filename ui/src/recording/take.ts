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
  /** Another key was down at some time while this one was. */
  overlapped: boolean;
}

interface Span {
  pitch: number;
  start: number;
  end: number;
  velocity: number;
  /** Still held: it ends where the take is derived, its key not let go yet. */
  held: boolean;
}

/** A stretch of the line won by one press; `pressed` when it begins at the press itself (not where the press sounds on after another note). */
interface Piece {
  span: Span;
  start: number;
  end: number;
  pressed: boolean;
}

export type TakeNote = Pick<ProjectNote, 'pitch' | 'start' | 'duration' | 'velocity'>;

/** One melody line, and how many presses went into another note instead of starting their own. */
interface TakeLine {
  notes: TakeNote[];
  reduced: number;
}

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

  /**
   * Takes one event in. Answers whether it let go of a press (a release, or the same key struck again) that
   * may have gone into another note: one that sounded with another key, or shorter than the shortest note,
   * or struck just after such a short one; only then can `reductions()` have grown.
   */
  push(e: MidiNoteEvent): boolean {
    const b = this.beatOf(e.tsUs);
    this.lastBeat = b;
    let closed: Press | undefined;
    if (e.kind === 'noteOn') {
      closed = this.held.get(e.note);
      if (closed) closed.offBeat = b;
      const others = [...this.held.values()].filter((p) => p.pitch !== e.note);
      const press: Press = { pitch: e.note, onBeat: b, offBeat: null, velocity: this.ref.useKeyVelocity ? e.velocity / 127 : FIXED_VELOCITY, overlapped: others.length > 0 };
      for (const p of others) p.overlapped = true;
      this.presses.push(press);
      this.held.set(e.note, press);
      if (others.length > 0) this.sawChord = true;
    } else {
      closed = this.held.get(e.note);
      if (!closed) return false;
      closed.offBeat = b;
      this.held.delete(e.note);
    }
    return closed !== undefined && this.mayHaveGoneIntoAnother(closed);
  }

  private mayHaveGoneIntoAnother(p: Press): boolean {
    const short = (q: Press) => q.offBeat !== null && q.offBeat - q.onBeat < SHORTEST_NOTE_BEATS;
    const before = this.presses[this.presses.lastIndexOf(p) - 1];
    return p.overlapped || short(p) || (before !== undefined && short(before) && p.onBeat - before.onBeat <= this.chordWindowBeats());
  }

  snapshot(tUs: number): TakeNote[] {
    return this.derive(Math.max(this.lastBeat, this.beatOf(tUs)));
  }

  finish(tUs?: number): TakeNote[] {
    return this.derive(tUs === undefined ? this.lastBeat : this.beatOf(tUs));
  }

  derive(end: number): TakeNote[] {
    return this.line(this.presses, end).notes;
  }

  /**
   * How many presses went into another note (a chord's other keys, a key under a held top note, a brushed key).
   * At a time every press counts, those still held ending then (as in `finish`); without one only the keys
   * already let go, since what becomes of a key still held is known only once it comes up.
   */
  reductions(tUs?: number): number {
    if (tUs !== undefined) return this.line(this.presses, this.beatOf(tUs)).reduced;
    return this.line(this.presses.filter((p) => p.offBeat !== null), this.lastBeat).reduced;
  }

  private line(presses: readonly Press[], end: number): TakeLine {
    if (presses.length === 0) return { notes: [], reduced: 0 };
    const spans: Span[] = presses.map((p) => {
      const stop = p.offBeat ?? end;
      return { pitch: p.pitch, start: p.onBeat, end: Math.max(p.onBeat, stop), velocity: p.velocity, held: p.offBeat === null };
    });
    const window = this.chordWindowBeats();
    const chords = collapseChords(spans, window);
    const line = oneLine(chords.spans);
    const brushed = joinBrushes(line.pieces, window);
    return { notes: toNotes(brushed.pieces), reduced: chords.reduced + line.hidden + brushed.joined };
  }
}

/**
 * The earlier press `a` hands the line over to `b`, pressed after it while it sounds: a's key is let go
 * before b's, by at least the shortest note (keys let go closer together than that are let go together),
 * or it is let go while b's is still held.
 */
function handsOver(a: Span, b: Span): boolean {
  return b.start > a.start && (b.end - a.end >= SHORTEST_NOTE_BEATS || (b.held && !a.held));
}

/**
 * Presses played together (close onsets, most of the shorter one shared, not one handing over to the other)
 * become one press of the highest key.
 */
function collapseChords(spans: Span[], windowBeats: number): { spans: Span[]; reduced: number } {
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
      if (!(b.start < a.end) || handsOver(a, b)) continue;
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
    out.push({ pitch: top.pitch, velocity: top.velocity, start, end, held: g.some((s) => s.held) });
  }
  return { spans: out.sort((x, y) => x.start - y.start), reduced: n - out.length };
}

/**
 * The one line through the presses: in each stretch of time the press that wins over every other one sounding
 * there. A later press wins over an earlier one that hands over to it (a legato line, rising or falling);
 * otherwise the higher key wins (a top note held over a quicker lower one), between equal keys the earlier press.
 * Where a press sounds on after a higher one ended it comes back, unless for less than the shortest note.
 */
function oneLine(spans: Span[]): { pieces: Piece[]; hidden: number } {
  const wins = (x: number, y: number): boolean => {
    const [early, late] = spans[x].start < spans[y].start || (spans[x].start === spans[y].start && x < y) ? [x, y] : [y, x];
    if (handsOver(spans[early], spans[late])) return x === late;
    if (spans[x].pitch !== spans[y].pitch) return spans[x].pitch > spans[y].pitch;
    return x === early;
  };
  const cuts = [...new Set(spans.flatMap((s) => [s.start, s.end]))].sort((a, b) => a - b);
  const order = spans.map((_, i) => i).sort((x, y) => spans[x].start - spans[y].start || x - y);
  let pieces: Piece[] = [];
  let active: number[] = [];
  let next = 0;
  for (let c = 0; c + 1 < cuts.length; c++) {
    const a = cuts[c];
    const b = cuts[c + 1];
    while (next < order.length && spans[order[next]].start <= a) active.push(order[next++]);
    active = active.filter((i) => spans[i].end > a);
    if (active.length === 0) continue;
    // Slightly uneven releases can leave no press that wins over all the others: then the highest key.
    const win =
      active.find((x) => active.every((y) => y === x || wins(x, y))) ??
      active.reduce((w, i) => (spans[i].pitch > spans[w].pitch ? i : w));
    const last = pieces.at(-1);
    if (last && last.span === spans[win] && last.end === a) last.end = b;
    else pieces.push({ span: spans[win], start: a, end: b, pressed: a === spans[win].start });
  }
  pieces = pieces.filter((p) => p.pressed || p.end - p.start >= SHORTEST_NOTE_BEATS);
  // A press of no length (pressed and released at once) still leaves a note where nothing else sounds or
  // starts; of such presses at one instant the highest key.
  const zero = spans.filter((s) => s.end <= s.start).sort((x, y) => x.start - y.start || y.pitch - x.pitch);
  if (zero.length > 0) {
    for (const s of zero) {
      if (pieces.some((p) => p.start === s.start || (p.start <= s.start && s.start < p.end))) continue;
      pieces.push({ span: s, start: s.start, end: s.start, pressed: true });
    }
    pieces.sort((x, y) => x.start - y.start);
  }
  const started = new Set(pieces.filter((p) => p.pressed).map((p) => p.span));
  return { pieces, hidden: spans.length - started.size };
}

/**
 * A brushed key: a press the line leaves shorter than the shortest note, within the chord window before the
 * next press, joins that press as a chord would (the top key wins) instead of staying as a sliver.
 */
function joinBrushes(pieces: Piece[], windowBeats: number): { pieces: Piece[]; joined: number } {
  const out = [...pieces];
  let joined = 0;
  for (let i = out.length - 2; i >= 0; i--) {
    const p = out[i];
    const q = out[i + 1];
    if (!p.pressed || !q.pressed || p.end - p.start >= SHORTEST_NOTE_BEATS || q.start - p.start > windowBeats) continue;
    out.splice(i, 2, { span: p.span.pitch > q.span.pitch ? p.span : q.span, start: p.start, end: q.end, pressed: true });
    joined++;
  }
  return { pieces: out, joined };
}

/**
 * Each note lasts at least the shortest length, but never into the next one: the take stays one line.
 * A piece that starts where the next one does (both before the take's first beat) has no room and goes.
 */
function toNotes(pieces: Piece[]): TakeNote[] {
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
