// What a take turns into: the presses played on a MIDI keyboard reduced to
// one melody line, and that line merged into the melody it was played over.
import type { ProjectNote } from '../project/model';

export const CHORD_WINDOW_MS = 120;
/**
 * The chord window is never longer than a sixteenth note: at a fast tempo keys struck further apart are notes
 * of their own, unless they are held together CHORD_HOLD_MS (a rolled chord, up to CHORD_WINDOW_MS a key).
 */
export const CHORD_WINDOW_MAX_BEATS = 0.25;
export const CHORD_OVERLAP_RATIO = 0.6;
/** Keys let go closer together than this are let go together. */
export const RELEASE_TOGETHER_MS = 30;
/** Keys struck within CHORD_WINDOW_MS and held together this long are a chord, whichever of them is let go first. */
export const CHORD_HOLD_MS = 200;
/**
 * Of two keys held together for less than CHORD_HOLD_MS, the earlier is let go before the later when it comes up
 * earlier by at least this share of the time they sounded together: a quick note struck as the one before comes
 * up outlasts it by a few ms, a key struck under the end of a held one and let go with it does not.
 */
export const RELEASE_ORDER_RATIO = 0.25;
/** A key down for less than this is a touch (a finger brushing it on the way), never a note of its own nor the pitch of one. */
export const TOUCH_MS = 10;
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
  /** It sounded together with another key for longer than a touch. */
  together: boolean;
}

/** The take's lengths of time in beats at its tempo. */
interface Scale {
  window: number;
  /** CHORD_WINDOW_MS at every tempo: how far apart the keys of a rolled chord held together may be struck. */
  roll: number;
  together: number;
  hold: number;
  touch: number;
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
  /** The device time of the last event. */
  lastUs: number;
  sawChord = false;

  constructor(readonly ref: TakeReference) {
    this.lastBeat = ref.beat0;
    this.lastUs = ref.ts0Us;
  }

  beatOf(tUs: number): number {
    return this.ref.beat0 + ((tUs - this.ref.ts0Us) / 1_000_000) * (this.ref.tempoBpm / 60);
  }

  private beatsOf(ms: number): number {
    return (ms / 1000) * (this.ref.tempoBpm / 60);
  }

  chordWindowBeats(): number {
    return Math.min(this.beatsOf(CHORD_WINDOW_MS), CHORD_WINDOW_MAX_BEATS);
  }

  private scale(): Scale {
    return {
      window: this.chordWindowBeats(),
      roll: this.beatsOf(CHORD_WINDOW_MS),
      together: this.beatsOf(RELEASE_TOGETHER_MS),
      hold: this.beatsOf(CHORD_HOLD_MS),
      touch: this.beatsOf(TOUCH_MS),
    };
  }

  /**
   * Takes one event in. Answers whether it let go of a press (a release, or the same key struck again) that
   * may have gone into another note: one that sounded with another key, or shorter than the shortest note,
   * or struck just after such a short one; only then can `reductions()` have grown.
   */
  push(e: MidiNoteEvent): boolean {
    const b = this.beatOf(e.tsUs);
    this.lastBeat = b;
    this.lastUs = e.tsUs;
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
    const k = this.scale();
    const spans: Span[] = presses.map((p) => {
      const stop = p.offBeat ?? end;
      return { pitch: p.pitch, start: p.onBeat, end: Math.max(p.onBeat, stop), velocity: p.velocity, held: p.offBeat === null, together: false };
    });
    markTogether(spans, k.touch);
    const chords = collapseChords(spans, k);
    const line = oneLine(chords.spans, k);
    const touched = joinTouches(line.pieces, k);
    return { notes: toNotes(touched.pieces), reduced: chords.reduced + line.hidden + touched.joined };
  }
}

/** Marks the presses that sounded together with another one for longer than a touch. */
function markTogether(spans: Span[], touch: number): void {
  const order = spans.map((_, i) => i).sort((x, y) => spans[x].start - spans[y].start || x - y);
  let sounding: number[] = [];
  for (const i of order) {
    const s = spans[i];
    sounding = sounding.filter((j) => spans[j].end > s.start);
    for (const j of sounding) {
      if (Math.min(spans[j].end, s.end) - s.start > touch) {
        spans[j].together = true;
        s.together = true;
      }
    }
    sounding.push(i);
  }
}

const isTouch = (s: Span, k: Scale) => s.end - s.start < k.touch;

/**
 * The earlier press `a` hands the line over to `b`, pressed after it while it sounds: a's key is let go
 * before b's (keys let go closer together than RELEASE_TOGETHER_MS are let go together), or it is let go
 * while b's is still held.
 */
function handsOver(a: Span, b: Span, k: Scale): boolean {
  return b.start > a.start && (b.end - a.end >= k.together || (b.held && !a.held));
}

/** How long `b`, pressed after `a`, sounds together with it. */
const sharedAfter = (a: Span, b: Span) => Math.min(a.end, b.end) - b.start;

/**
 * `b`, pressed after `a`, takes the line over from it: `a` hands over to it, or both are let go, `a` before `b`
 * (by RELEASE_ORDER_RATIO of their time together), having sounded together for less than a chord is held. Keys let
 * go together keep the held note whole: the higher one wins.
 */
function takesOver(a: Span, b: Span, k: Scale): boolean {
  if (handsOver(a, b, k)) return true;
  if (a.held || b.held || !(b.start > a.start)) return false;
  const shared = sharedAfter(a, b);
  return shared < k.hold && b.end - a.end >= RELEASE_ORDER_RATIO * shared;
}

/** `a` is let go clearly after `b`. */
function outlasts(a: Span, b: Span, k: Scale): boolean {
  return a.end - b.end >= k.together || (a.held && !b.held);
}

/**
 * Presses played together become one press of the highest key: close onsets (within the chord window),
 * most of the shorter one shared, and not one handing over to the other unless they were held together
 * for CHORD_HOLD_MS (a rolled chord let go from the bottom up). Keys held together that long are a chord
 * when struck within CHORD_WINDOW_MS at any tempo (a chord rolled at a fast tempo). A touch is never part of a chord.
 */
function collapseChords(spans: Span[], k: Scale): { spans: Span[]; reduced: number } {
  const n = spans.length;
  const parent = spans.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i])));
  // Only presses whose onsets lie within one chord window can join, so each
  // press is compared with its neighbours in onset order, not with the whole take.
  const byOnset = spans.map((_, i) => i).sort((x, y) => spans[x].start - spans[y].start || x - y);
  for (let u = 0; u < n; u++) {
    const i = byOnset[u];
    const a = spans[i];
    if (isTouch(a, k)) continue;
    for (let v = u + 1; v < n; v++) {
      const j = byOnset[v];
      const b = spans[j];
      const apart = b.start - a.start;
      if (apart > k.roll) break;
      if (!(b.start < a.end) || isTouch(b, k)) continue;
      const overlap = sharedAfter(a, b);
      if (overlap < k.hold && (apart > k.window || handsOver(a, b, k))) continue;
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
    out.push({ pitch: top.pitch, velocity: top.velocity, start, end, held: g.some((s) => s.held), together: g.length > 1 || top.together });
  }
  return { spans: out.sort((x, y) => x.start - y.start), reduced: n - out.length };
}

/**
 * The one line through the presses: in each stretch of time the press that wins over every other one sounding
 * there. A later press wins over an earlier one that hands over to it (a legato line, rising or falling) or that
 * it outlasts after sounding with it for less than a chord is held (a quick note struck as the one before comes
 * up), and over one it is held as long as while a third key sounds with both (a figure held under the hand: each of its
 * keys is a note of the line, whichever finger comes up first); otherwise the higher key wins (a top note held
 * over a lower one), between equal keys the earlier press.
 * Where a press sounds on after a higher one ended it comes back, unless for less than the shortest note.
 */
function oneLine(spans: Span[], k: Scale): { pieces: Piece[]; hidden: number } {
  const cuts = [...new Set(spans.flatMap((s) => [s.start, s.end]))].sort((a, b) => a - b);
  const order = spans.map((_, i) => i).sort((x, y) => spans[x].start - spans[y].start || x - y);
  const cutIndex = new Map(cuts.map((c, i) => [c, i]));
  // How many presses sound in each stretch between two cuts.
  const sounding: number[] = new Array<number>(Math.max(0, cuts.length - 1)).fill(0);
  for (const s of spans) for (let c = cutIndex.get(s.start)!, e = cutIndex.get(s.end)!; c < e; c++) sounding[c]++;
  const figure = new Map<number, boolean>();
  const heldFigure = (early: number, late: number): boolean => {
    const key = early * spans.length + late;
    const known = figure.get(key);
    if (known !== undefined) return known;
    const a = spans[early];
    const b = spans[late];
    let third = false;
    if (b.start - a.start > k.window && !outlasts(a, b, k)) {
      const until = Math.min(a.end, b.end);
      for (let c = cutIndex.get(b.start)!; c < sounding.length && cuts[c] < until && !third; c++) third = sounding[c] >= 3;
    }
    figure.set(key, third);
    return third;
  };
  const wins = (x: number, y: number): boolean => {
    const [early, late] = spans[x].start < spans[y].start || (spans[x].start === spans[y].start && x < y) ? [x, y] : [y, x];
    if (takesOver(spans[early], spans[late], k) || heldFigure(early, late)) return x === late;
    if (spans[x].pitch !== spans[y].pitch) return spans[x].pitch > spans[y].pitch;
    return x === early;
  };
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
  return { pieces, hidden: spans.filter((s) => !started.has(s) && s.together).length };
}

/**
 * A touched key gives way to the note it brushed: within the chord window before the next press it becomes
 * the start of that note (with that note's pitch), and inside a note that sounds on it is part of that note.
 * Only a touch that sounded together with another key counts as a press that went into another note.
 */
function joinTouches(pieces: Piece[], k: Scale): { pieces: Piece[]; joined: number } {
  const out = [...pieces];
  let joined = 0;
  const touch = (p: Piece) => p.pressed && p.span.end - p.span.start < k.touch;
  for (let i = out.length - 2; i >= 0; i--) {
    const p = out[i];
    const q = out[i + 1];
    if (!touch(p) || !q.pressed || touch(q) || q.start - p.start > k.window) continue;
    out.splice(i, 2, { span: q.span, start: p.start, end: q.end, pressed: true });
    if (p.span.together) joined++;
  }
  for (let i = 1; i < out.length; i++) {
    const before = out[i - 1];
    const p = out[i];
    // A key still down where the note before it ended is the next note (a touch is known once it comes up).
    if (!touch(p) || touch(before) || before.end !== p.start || p.span.held) continue;
    // Inside a note that sounds on: the touch is part of it.
    const after = out[i + 1];
    const merged = { ...before, end: after && after.span === before.span && after.start === p.end ? after.end : p.end };
    out.splice(i - 1, after && merged.end === after.end ? 3 : 2, merged);
    if (p.span.together) joined++;
    i--;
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
