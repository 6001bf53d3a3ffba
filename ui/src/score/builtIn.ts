// The score drawn "more simply": when the notation engine gives no engraving
// decisions, every note is put on the treble or bass staff, performed times
// become written values with ties, rests and triplets, and each bar of each
// staff is planned as one chord part or two split parts. Deterministic, in beats.
import type { NotationKey, PerformedNote } from '../notation/notationBridge';
import { engineSignature, spellPitch } from '../notation/spelling';
import type { NoteValue, PlanEvent, PlanHead, PlanPart, PlanStaff, PlanWarning } from './plan';
import { maxOf, minOf } from '../project/extremes';

const EPS = 1e-6;
const TOL = 0.06;
const REST_THRESHOLD = 0.25;
/** States of the staff search are 2^voices: at most this many voices take part in it. */
export const MAX_ASSIGNED_VOICES = 9;

const BASE: [NoteValue, number][] = [['whole', 4], ['half', 2], ['quarter', 1], ['eighth', 0.5], ['16th', 0.25], ['32nd', 0.125], ['64th', 0.0625]];

/** The written values from longest to shortest: each plain, dotted and double-dotted. */
export const NOTE_VALUES: { value: NoteValue; dots: number; beats: number }[] = BASE
  .flatMap(([value, beats]) => [0, 1, 2].map((dots) => ({ value, dots, beats: beats * (dots === 0 ? 1 : dots === 1 ? 1.5 : 1.75) })))
  .sort((a, b) => b.beats - a.beats);

export function meterParts(meter: string | undefined): { beats: number; unit: number; beatsPerBar: number } {
  const m = /^\s*(\d+)\s*\/\s*(\d+)\s*$/.exec(meter ?? '');
  const beats = m ? Math.max(1, Number(m[1])) : 4;
  const unit = m && Number(m[2]) > 0 ? Number(m[2]) : 4;
  return { beats, unit, beatsPerBar: (beats * 4) / unit };
}

/** The finest grid the voices need: from 1/4 beat, halved while two onsets share a slot (down to 1/16). */
export function detectGrid(voices: readonly (readonly PerformedNote[])[]): number {
  let grid = 0.25;
  const onsets = voices.map((v) => {
    const starts = v.map((n) => n.start).filter(Number.isFinite).sort((a, b) => a - b);
    const kept: number[] = [];
    for (const s of starts) if (kept.length === 0 || s - kept[kept.length - 1] >= 0.05) kept.push(s);
    return kept;
  });
  const clash = (g: number) => onsets.some((list) => {
    const slots = new Set<number>();
    for (const s of list) {
      const slot = Math.floor(s / g + 1e-9);
      if (slots.has(slot)) return true;
      slots.add(slot);
    }
    return false;
  });
  while (grid > 0.0625 + EPS && clash(grid)) grid /= 2;
  return grid;
}

const RANGES = [[60, 84], [40, 60]];

function rangeCost(pitch: number, staff: number): number {
  const [lo, hi] = RANGES[staff];
  const d = pitch < lo ? lo - pitch : pitch > hi ? pitch - hi : 0;
  return 0.15 * (d + 10 * Math.max(0, d - 4));
}

function spanCost(pitches: number[]): number {
  if (pitches.length < 2) return 0;
  const span = maxOf(pitches) - minOf(pitches);
  return span <= 12 ? 0 : span <= 14 ? 20 : 100;
}

/**
 * Staff of every note (0 treble, 1 bass), per voice and note index: the cheapest
 * path through all onsets of range, span and staff-change costs. Voices past the
 * search's bound take the staff their mean pitch suits.
 */
export function assignStaves(voices: readonly (readonly PerformedNote[])[]): number[][] {
  const out = voices.map((v) => v.map(() => 0));
  const searched = voices.slice(0, MAX_ASSIGNED_VOICES);
  voices.slice(MAX_ASSIGNED_VOICES).forEach((v, k) => {
    const mean = v.reduce((a, n) => a + n.pitch, 0) / Math.max(1, v.length);
    out[MAX_ASSIGNED_VOICES + k] = v.map(() => (mean < 60 ? 1 : 0));
  });
  // Each voice's notes end no later than its next onset.
  const cut = searched.map((v) => {
    const order = v.map((n, i) => ({ n, i })).filter(({ n }) => Number.isFinite(n.start) && Number.isFinite(n.duration) && Number.isFinite(n.pitch))
      .sort((a, b) => a.n.start - b.n.start);
    return order.map(({ n, i }, k) => {
      let after = k + 1;
      while (after < order.length && !(order[after].n.start > n.start + EPS)) after++;
      const next = order[after];
      return { i, pitch: n.pitch, start: n.start, end: next ? Math.min(n.start + n.duration, next.n.start) : n.start + n.duration };
    });
  });
  const onsets = [...new Set(cut.flatMap((v) => v.map((n) => n.start)))].sort((a, b) => a - b);
  if (onsets.length === 0) return out;
  const count = searched.length;
  const states = 1 << count;
  // At each onset, the note each voice sounds (or none).
  const sounding = onsets.map((t) => cut.map((v) => v.find((n) => n.start <= t + EPS && n.end > t + EPS) ?? null));
  const local = (k: number, s: number) => {
    let c = 0;
    const byStaff: number[][] = [[], []];
    sounding[k].forEach((n, v) => {
      if (!n) return;
      const staff = (s >> v) & 1;
      c += rangeCost(n.pitch, staff);
      byStaff[staff].push(n.pitch);
    });
    return c + spanCost(byStaff[0]) + spanCost(byStaff[1]);
  };
  let cost = Array.from({ length: states }, (_, s) => local(0, s));
  const back: Int32Array[] = [];
  for (let k = 1; k < onsets.length; k++) {
    // A voice changing staff costs 2 (nothing when it rests now or before, or when a rest of a beat or more
    // lies between its notes), whatever the other voices do: so the cheapest state to come from is found one
    // voice at a time, each state taking the cheaper of itself and the state with that voice's staff changed
    // (the first state of the cheapest within 1e-9, as a search over every pair of states would take).
    const best = cost.slice();
    const from = Int32Array.from({ length: states }, (_, s) => s);
    for (let v = 0; v < count; v++) {
      const a = sounding[k - 1][v];
      const b = sounding[k][v];
      const move = a && b && b.start - (a === b ? b.start : a.end) < 1 - EPS ? 2 : 0;
      const bit = 1 << v;
      for (let s = 0; s < states; s++) {
        if (s & bit) continue;
        const t = s | bit;
        const [toS, toT] = [best[t] + move, best[s] + move];
        const takeS = toS < best[s] - 1e-9 || (toS <= best[s] + 1e-9 && from[t] < from[s]);
        const takeT = toT < best[t] - 1e-9 || (toT <= best[t] + 1e-9 && from[s] < from[t]);
        const [fs, ft] = [from[s], from[t]];
        if (takeS) [best[s], from[s]] = [toS, ft];
        if (takeT) [best[t], from[t]] = [toT, fs];
      }
    }
    back.push(from);
    cost = best.map((c, s) => c + local(k, s));
  }
  let state = 0;
  for (let s = 1; s < states; s++) if (cost[s] < cost[state] - 1e-9) state = s;
  const path = new Array<number>(onsets.length);
  for (let k = onsets.length - 1; k >= 0; k--) {
    path[k] = state;
    if (k > 0) state = back[k - 1][state];
  }
  cut.forEach((v, vi) => v.forEach((n) => {
    const k = onsets.findIndex((t) => Math.abs(t - n.start) < EPS);
    out[vi][n.i] = (path[k] >> vi) & 1;
  }));
  return out;
}

// ---- Rhythm transcription ----

export interface SourceNote extends PerformedNote {
  /** Voice and index of the note among the drawn voices. */
  src: [number, number];
}

interface Span {
  start: number;
  window: number;
}

interface WrittenPiece extends Pick<PlanEvent, 'start' | 'duration' | 'value' | 'dots' | 'tuplet' | 'tupletGroup' | 'bar' | 'onset' | 'tiedFrom' | 'tiedTo'> {
  kind: 'note' | 'rest';
  /** The performed note the piece writes. */
  note?: SourceNote;
}

export interface Transcription {
  events: WrittenPiece[];
  warnings: PlanWarning[];
  /** The written start of each kept note, by its performed note. */
  written: Map<SourceNote, number>;
  spans: Span[];
  /** The notes a warning names as not written. */
  leftOut: SourceNote[];
}

const snap = (x: number, g: number) => Math.round(x / g + 1e-9) * g;

function findSpans(notes: { start: number }[], grid: number): Span[] {
  const spans: Span[] = [];
  if (notes.length === 0) return spans;
  const inSpan = new Set<number>();
  const first = notes[0].start;
  const last = notes[notes.length - 1].start;
  for (const window of [2, 1]) {
    const unit = window / 3;
    for (let ws = Math.floor((first + TOL) / window) * window; ws <= last + EPS; ws += window) {
      const members = notes.map((n, i) => ({ n, i })).filter(({ n, i }) => !inSpan.has(i) && n.start >= ws - TOL - EPS && n.start < ws + window - TOL - EPS);
      if (members.length < 2) continue;
      const toTriplet = members.map(({ n }) => Math.abs(n.start - ws - snap(n.start - ws, unit)));
      if (toTriplet.some((d) => d > TOL + EPS)) continue;
      const toGrid = members.reduce((a, { n }) => a + Math.abs(n.start - snap(n.start, grid)), 0);
      if (toTriplet.reduce((a, d) => a + d, 0) < toGrid - EPS) {
        spans.push({ start: ws, window });
        for (const m of members) inSpan.add(m.i);
      }
    }
  }
  return spans.sort((a, b) => a.start - b.start);
}

/** Splits a length into at most four tied values, longest first. */
function fillValues(beats: number): { value: NoteValue; dots: number; beats: number }[] | null {
  const out: { value: NoteValue; dots: number; beats: number }[] = [];
  let left = beats;
  while (left > EPS) {
    if (out.length === 4) return null;
    const v = NOTE_VALUES.find((x) => x.beats <= left + EPS);
    if (!v) return null;
    out.push(v);
    left -= v.beats;
  }
  return out;
}

/** k triplet units of a window: written in 3:2 as the value of k x window / 2, or the plain window when k = 3. */
function tripletValue(units: number, window: number): { value: NoteValue; dots: number; tuplet?: { actual: number; normal: number } } | null {
  const base = (beats: number) => BASE.find(([, b]) => Math.abs(b - beats) < EPS)?.[0];
  if (units === 3) {
    const v = base(window);
    return v ? { value: v, dots: 0 } : null;
  }
  const v = base((units * window) / 2);
  return v ? { value: v, dots: 0, tuplet: { actual: 3, normal: 2 } } : null;
}

/** A warning about the note or rest at a beat. */
function warningAt(beat: number, beatsPerBar: number, reason: string): PlanWarning {
  return { bar: Math.max(0, Math.floor(beat / beatsPerBar + EPS)), startBeat: beat, reason };
}

/** Transcribes one list of notes (or several voices merged) into written notes and rests. */
export function transcribe(input: readonly SourceNote[], grid: number, beatsPerBar: number): Transcription {
  const warnings: PlanWarning[] = [];
  const warn = (beat: number, reason: string) => warnings.push(warningAt(beat, beatsPerBar, reason));
  const leftOut: SourceNote[] = [];
  const kept: SourceNote[] = [];
  for (const n of input) {
    if (!Number.isFinite(n.pitch) || !Number.isFinite(n.start) || !Number.isFinite(n.duration)) {
      warn(Number.isFinite(n.start) ? n.start : 0, 'note has a value that is not a number; not written');
      leftOut.push(n);
      continue;
    }
    if (snap(n.start, grid) < -EPS) {
      warn(0, 'note starts before the first bar; not written');
      leftOut.push(n);
      continue;
    }
    kept.push(n);
  }
  kept.sort((a, b) => a.start - b.start || b.pitch - a.pitch);
  const spans = findSpans(kept, grid);
  const spanOf = (start: number) => spans.find((s) => start >= s.start - TOL - EPS && start < s.start + s.window - TOL - EPS);
  const starts = kept.map((n) => {
    const span = spanOf(n.start);
    if (span) return span.start + snap(n.start - span.start, span.window / 3);
    const s = snap(n.start, grid);
    if (Math.abs(s - n.start) > TOL + EPS) warn(s, 'rhythm does not fit the grid; written to the nearest grid step');
    // A grid step inside a triplet span (a short note in its last 0.06 beat) has no value there: the note moves on to the span's end.
    const inside = spans.find((x) => s > x.start + EPS && s < x.start + x.window - EPS);
    return inside ? inside.start + inside.window : s;
  });
  const pieces: { kind: 'note' | 'rest'; start: number; end: number; note?: SourceNote; onset?: number }[] = [];
  const written = new Map<SourceNote, number>();
  for (let i = 0; i < kept.length; i++) {
    const n = kept[i];
    const start = starts[i];
    const span = spanOf(n.start);
    const unit = span ? span.window / 3 : grid;
    const snappedDuration = snap(n.duration, unit);
    const nextStart = starts.slice(i + 1).find((s) => s > start + EPS);
    const sameSlot = i + 1 < kept.length && Math.abs(starts[i + 1] - start) < EPS;
    if (sameSlot) {
      warn(start, 'two onsets landed on the same grid slot; earlier note not written');
      leftOut.push(n);
      continue;
    }
    const slot = nextStart !== undefined ? nextStart - start : Math.max(snappedDuration, unit);
    if (snappedDuration < EPS) warn(start, 'note shorter than the grid; written one grid unit long');
    const length = Math.min(Math.max(snappedDuration, unit), slot);
    written.set(n, start);
    if (nextStart !== undefined && slot - length > REST_THRESHOLD + EPS) {
      pieces.push({ kind: 'note', start, end: start + length, note: n, onset: start });
      pieces.push({ kind: 'rest', start: start + length, end: nextStart });
    } else {
      pieces.push({ kind: 'note', start, end: start + slot, note: n, onset: start });
    }
  }
  const events: WrittenPiece[] = [];
  let group = 0;
  const groupOf = new Map<Span, number>();
  for (const p of pieces) {
    // Borders: bar lines and triplet-span edges.
    const cuts = new Set<number>();
    for (let b = Math.ceil((p.start + EPS) / beatsPerBar) * beatsPerBar; b < p.end - EPS; b += beatsPerBar) cuts.add(b);
    for (const s of spans) for (const edge of [s.start, s.start + s.window]) if (edge > p.start + EPS && edge < p.end - EPS) cuts.add(edge);
    const bounds = [p.start, ...[...cuts].sort((a, b) => a - b), p.end];
    const written: WrittenPiece[] = [];
    for (let k = 0; k + 1 < bounds.length; k++) {
      const a = bounds[k];
      const len = bounds[k + 1] - a;
      const bar = Math.floor(a / beatsPerBar + EPS);
      const span = spans.find((s) => a >= s.start - EPS && a < s.start + s.window - EPS);
      if (span) {
        const units = Math.round(len / (span.window / 3));
        const v = Math.abs(units * (span.window / 3) - len) < 1e-4 ? tripletValue(units, span.window) : null;
        if (!v) {
          warn(a, `cannot write ${len} beats as tied note values`);
          continue;
        }
        if (v.tuplet && !groupOf.has(span)) groupOf.set(span, group++);
        written.push({ kind: p.kind, start: a, duration: len, value: v.value, dots: v.dots, tuplet: v.tuplet, tupletGroup: v.tuplet ? groupOf.get(span) : undefined, bar, onset: p.onset, note: p.note });
        continue;
      }
      const values = fillValues(len);
      if (!values) {
        warn(a, `cannot write ${len} beats as tied note values`);
        continue;
      }
      let t = a;
      for (const v of values) {
        written.push({ kind: p.kind, start: t, duration: v.beats, value: v.value, dots: v.dots, bar, onset: p.onset, note: p.note });
        t += v.beats;
      }
    }
    // A note none of whose values could be written is named by the warnings of its pieces.
    if (p.kind === 'note' && p.note && written.length === 0) leftOut.push(p.note);
    if (p.kind === 'note') written.forEach((w, k) => {
      w.tiedFrom = k > 0;
      w.tiedTo = k < written.length - 1;
    });
    events.push(...written);
  }
  return { events, warnings, written, spans, leftOut };
}

// ---- Bar plans ----

interface PlanInput {
  notes: SourceNote[][];
  grid: number;
  beatsPerBar: number;
  key?: NotationKey;
  bass: boolean;
}

const rhythmOf = (events: WrittenPiece[]) => events.map((e) => `${e.kind}@${e.start.toFixed(4)}+${e.duration.toFixed(4)}`).join(' ');

function restsFill(from: number, to: number, bar: number): WrittenPiece[] {
  const out: WrittenPiece[] = [];
  let t = from;
  while (to - t > EPS) {
    const v = NOTE_VALUES.find((x) => x.beats <= to - t + EPS);
    if (!v) break;
    out.push({ kind: 'rest', start: t, duration: v.beats, value: v.value, dots: v.dots, bar });
    t += v.beats;
  }
  return out;
}

/** Merged transcription: per written start only the highest note counts for the rhythm. */
function transcribeMerged(voices: SourceNote[][], grid: number, beatsPerBar: number): { t: Transcription; all: SourceNote[]; places: Map<SourceNote, number> } {
  const all = voices.flat();
  const byStart = new Map<string, SourceNote>();
  for (const n of all) {
    if (!Number.isFinite(n.start)) continue;
    const k = snap(n.start, grid).toFixed(6);
    const cur = byStart.get(k);
    if (!cur || n.pitch > cur.pitch) byStart.set(k, n);
  }
  const lead = [...byStart.values()].sort((a, b) => a.start - b.start);
  const t = transcribe(lead, grid, beatsPerBar);
  return { t, all, places: placesOf(all, t, grid) };
}

/** The notes at a written onset: at their written or grid-snapped start, or performed within 0.06 beat of it. */
function atOnset(all: SourceNote[], t: Transcription, grid: number, onset: number): SourceNote[] {
  return all.filter((n) => Number.isFinite(n.start) && Number.isFinite(n.pitch)
    && (Math.abs((t.written.get(n) ?? snap(n.start, grid)) - onset) < EPS || Math.abs(snap(n.start, grid) - onset) < EPS || Math.abs(n.start - onset) <= TOL + EPS));
}

/**
 * Which written note of a merged line each performed note stands at: the
 * notes at an onset, each at one only (its own written note's, else the
 * nearest it may stand at, the earlier on a tie), and never in a chord with
 * a note of its own voice that it did not sound together with.
 */
function placesOf(all: SourceNote[], t: Transcription, grid: number): Map<SourceNote, number> {
  const attacks = new Map<number, SourceNote>();
  for (const e of t.events) if (e.kind === 'note' && e.note && e.onset !== undefined && !attacks.has(e.onset)) attacks.set(e.onset, e.note);
  const lines = new Set(attacks.values());
  const at = new Map<number, SourceNote[]>();
  const notesAt = (onset: number) => {
    if (!at.has(onset)) at.set(onset, atOnset(all, t, grid, onset));
    return at.get(onset)!;
  };
  // The note that stands for each voice at an onset: the nearest that no written note writes, the later on a tie.
  const stands = new Map<number, Map<number, SourceNote>>();
  const standing = (onset: number) => {
    if (!stands.has(onset)) {
      const byVoice = new Map<number, SourceNote>();
      for (const m of notesAt(onset)) {
        if (lines.has(m)) continue;
        const own = byVoice.get(m.src[0]);
        const d = Math.abs(m.start - onset);
        if (!own || d < Math.abs(own.start - onset) || (d === Math.abs(own.start - onset) && m.start > own.start)) byVoice.set(m.src[0], m);
      }
      stands.set(onset, byVoice);
    }
    return stands.get(onset)!;
  };
  const mayStand = (n: SourceNote, onset: number, line: SourceNote) => {
    if (line === n) return true;
    if (line.src[0] === n.src[0]) return soundedTogether(n, line);
    const own = standing(onset).get(n.src[0]);
    return !own || own === n || soundedTogether(n, own);
  };
  const places = new Map<SourceNote, number>();
  const candidates = new Map<SourceNote, number[]>();
  for (const onset of [...attacks.keys()].sort((a, b) => a - b)) {
    for (const n of notesAt(onset)) {
      const list = candidates.get(n);
      if (list) list.push(onset);
      else candidates.set(n, [onset]);
    }
  }
  for (const [n, onsets] of candidates) {
    const own = onsets.find((o) => attacks.get(o) === n);
    if (own !== undefined) {
      places.set(n, own);
      continue;
    }
    let best: number | undefined;
    for (const o of onsets) {
      if (!mayStand(n, o, attacks.get(o)!)) continue;
      if (best === undefined || Math.abs(n.start - o) < Math.abs(n.start - best)) best = o;
    }
    if (best !== undefined) places.set(n, best);
  }
  return places;
}

function stackOf(e: WrittenPiece, all: SourceNote[], t: Transcription, grid: number, places: Map<SourceNote, number>): SourceNote[] {
  const onset = e.onset ?? e.start;
  return atOnset(all, t, grid, onset).filter((n) => places.get(n) === onset).sort((a, b) => a.pitch - b.pitch);
}

/** Two performed notes sounded together: struck at one time, or the later struck before the earlier had sounded half its length. */
export function soundedTogether(a: PerformedNote, b: PerformedNote): boolean {
  if (Math.abs(a.start - b.start) <= EPS) return true;
  const [earlier, later] = a.start < b.start ? [a, b] : [b, a];
  return later.start - earlier.start < 0.5 * earlier.duration;
}

/**
 * The notes of one voice left out because a later note of the voice lands on
 * their grid slot and they did not sound together with it: a grace note or a
 * flam before the note it leads to. Notes of one slot that sounded together
 * are a chord and stay.
 */
export function leftOutOnSharedSlots(voice: readonly PerformedNote[], grid: number): boolean[] {
  const out = voice.map(() => false);
  const bySlot = new Map<number, number[]>();
  voice.forEach((n, i) => {
    if (!Number.isFinite(n.pitch) || !Number.isFinite(n.start) || !Number.isFinite(n.duration)) return;
    const slot = snap(n.start, grid);
    if (slot < -EPS) return;
    const members = bySlot.get(slot);
    if (members) members.push(i);
    else bySlot.set(slot, [i]);
  });
  for (const members of bySlot.values()) {
    const latest = members.reduce((a, b) => (voice[b].start > voice[a].start ? b : a));
    for (const i of members) if (i !== latest && voice[i].start < voice[latest].start && !soundedTogether(voice[i], voice[latest])) out[i] = true;
  }
  return out;
}

function headsOf(notes: SourceNote[], key: NotationKey | undefined, e: WrittenPiece): PlanHead[] {
  const heads: PlanHead[] = [];
  for (const n of notes) {
    const sp = spellPitch(n.pitch, key ? { tonicName: key.tonicName, tonic: key.tonicPc, minor: key.mode === 'minor' } : { minor: false });
    const speltAs = n.spelling ? respelled(n.pitch, n.spelling) : null;
    const h: PlanHead = { pitch: n.pitch, letter: speltAs?.letter ?? sp.letter, alter: speltAs?.alter ?? sp.alter, octave: speltAs?.octave ?? sp.octave, src: n.src };
    if (e.tiedTo) h.tie = 'auto';
    if (e.tiedFrom) h.tieIn = 'auto';
    if (!heads.some((x) => x.pitch === h.pitch)) heads.push(h);
  }
  return heads;
}

/** A note spelled with a sharp or a flat by the user's choice. */
export function respelled(pitch: number, spelling: string): { letter: string; alter: number; octave: number } | null {
  const pc = ((pitch % 12) + 12) % 12;
  const names = spelling === 'flat' ? ['C', 'D', 'D', 'E', 'E', 'F', 'G', 'G', 'A', 'A', 'B', 'B'] : ['C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B'];
  const letter = names[pc];
  const lpc = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }[letter]!;
  let alter = pc - lpc;
  if (alter > 6) alter -= 12;
  if (alter < -6) alter += 12;
  if (alter === 0) return null;
  return { letter, alter, octave: (pitch - lpc - alter) / 12 - 1 };
}

function toPlanEvents(events: WrittenPiece[], all: SourceNote[], t: Transcription, grid: number, key: NotationKey | undefined, places: Map<SourceNote, number>, drawn: Set<SourceNote>): PlanEvent[] {
  return events.map((e) => {
    const out: PlanEvent = { kind: e.kind, start: e.start, duration: e.duration, value: e.value, dots: e.dots, bar: e.bar };
    if (e.tuplet) {
      out.tuplet = e.tuplet;
      out.tupletGroup = e.tupletGroup;
    }
    if (e.kind === 'note') {
      out.onset = e.onset;
      if (e.tiedFrom) out.tiedFrom = true;
      if (e.tiedTo) out.tiedTo = true;
      const stack = stackOf(e, all, t, grid, places);
      for (const n of stack) drawn.add(n);
      out.heads = headsOf(stack, key, e);
    }
    return out;
  });
}

/**
 * The bar plans of one staff, with the notes drawn as heads (a unison of two
 * voices is one head for both) and those its warnings name as not written.
 */
export function planStaff(input: PlanInput, barCount: number): { staves: PlanStaff[]; warnings: PlanWarning[]; bars: number; drawn: Set<SourceNote>; named: SourceNote[] } {
  const { grid, beatsPerBar, key, bass } = input;
  const voices = input.notes.filter((v) => v.length > 0);
  const alone = voices.map((v) => transcribe(v, grid, beatsPerBar));
  const barsNeeded = Math.max(0, ...alone.map((t) => t.events.reduce((m, e) => Math.max(m, Math.floor((e.start + e.duration) / beatsPerBar - EPS) + 1), 0)));
  const count = Math.max(barCount, barsNeeded);
  const merged = new Map<string, ReturnType<typeof transcribeMerged>>();
  const drawn = new Set<SourceNote>();
  const mergedFor = (idx: number[]) => {
    const k = idx.join(',');
    if (!merged.has(k)) merged.set(k, transcribeMerged(idx.map((i) => voices[i]), grid, beatsPerBar));
    return merged.get(k)!;
  };
  const warnings: PlanWarning[] = [];
  const staves: PlanStaff[] = [];
  const restKey = (role: 'upper' | 'lower' | 'chord') => (role === 'upper' ? (bass ? 'f/3' : 'd/5') : role === 'lower' ? (bass ? 'b/2' : 'g/4') : bass ? 'd/3' : 'b/4');
  for (let bar = 0; bar < count; bar++) {
    const b0 = bar * beatsPerBar;
    const b1 = b0 + beatsPerBar;
    const inBar = (e: WrittenPiece) => e.start >= b0 - EPS && e.start < b1 - EPS;
    const present = alone.map((t, i) => ({ i, events: t.events.filter(inBar) })).filter((v) => v.events.some((e) => e.kind === 'note'));
    if (present.length === 0) {
      staves.push({ parts: [{ events: [{ kind: 'measureRest', start: b0, duration: beatsPerBar, value: 'whole', dots: 0, bar, centered: true, restKey: bass ? 'f/3' : 'd/5' }], stem: 'auto', builtIn: true }] });
      continue;
    }
    const build = (idx: number[], stem: 'auto' | 'up' | 'down', role: 'upper' | 'lower' | 'chord'): PlanPart => {
      const { t, all, places } = mergedFor(idx);
      let events = t.events.filter(inBar);
      // Gaps inside the bar become rests.
      const filled: WrittenPiece[] = [];
      let at = b0;
      for (const e of events) {
        if (e.start > at + EPS) filled.push(...restsFill(at, e.start, bar));
        filled.push(e);
        at = Math.max(at, e.start + e.duration);
      }
      if (b1 > at + EPS) filled.push(...restsFill(at, b1, bar));
      events = filled;
      const plan = toPlanEvents(events, all, t, grid, key, places, drawn);
      for (const e of plan) if (e.kind === 'rest') e.restKey = restKey(role);
      return { events: plan, stem, builtIn: true };
    };
    const rhythms = present.map((v) => rhythmOf(v.events));
    if (rhythms.every((r) => r === rhythms[0])) {
      staves.push({ parts: [build(present.map((v) => v.i), 'auto', 'chord')] });
      continue;
    }
    const mean = (i: number) => {
      const ns = voices[i].filter((n) => n.start >= b0 - EPS && n.start < b1 - EPS);
      return ns.reduce((a, n) => a + n.pitch, 0) / Math.max(1, ns.length);
    };
    const order = present.map((v, k) => ({ ...v, r: rhythms[k], m: mean(v.i) })).sort((a, b) => b.m - a.m || a.i - b.i);
    const upperIdx = order.filter((v) => v.r === order[0].r).map((v) => v.i).sort((a, b) => a - b);
    const lowerIdx = order.filter((v) => v.r !== order[0].r).map((v) => v.i).sort((a, b) => a - b);
    const upper = build(upperIdx, 'up', 'upper');
    const lower = build(lowerIdx, 'down', 'lower');
    // Rests the upper part already shows are not drawn twice.
    for (const e of lower.events) {
      if (e.kind === 'rest' && upper.events.some((u) => u.kind === 'rest' && Math.abs(u.start - e.start) < EPS && Math.abs(u.duration - e.duration) < EPS)) e.kind = 'hidden';
    }
    staves.push({ parts: [upper, lower] });
  }
  for (const v of merged.values()) warnings.push(...v.t.warnings);
  const named = [...merged.values()].flatMap((v) => v.t.leftOut);
  markAccidentals(staves, key);
  return { staves, warnings, bars: count, drawn, named };
}

const LETTER_ORDER_SHARPS = ['F', 'C', 'G', 'D', 'A', 'E', 'B'];

function signatureAlter(letter: string, fifths: number): number {
  if (fifths > 0) return LETTER_ORDER_SHARPS.indexOf(letter) < fifths ? 1 : 0;
  if (fifths < 0) return [...LETTER_ORDER_SHARPS].reverse().indexOf(letter) < -fifths ? -1 : 0;
  return 0;
}

const ACCIDENTAL_TEXT: Record<number, string> = { [-2]: 'bb', [-1]: 'b', 0: 'n', 1: '#', 2: '##' };

/** Per bar and staff, in onset order: a head shows its accidental when it differs from what is in force. */
function markAccidentals(staves: PlanStaff[], key: NotationKey | undefined): void {
  const fifths = key ? keyFifths(key) : 0;
  for (const staff of staves) {
    const inForce = new Map<string, number>();
    const seenAt = new Map<string, number>();
    const events = staff.parts.flatMap((p) => p.events).filter((e) => e.kind === 'note').sort((a, b) => a.start - b.start);
    for (const e of events) {
      for (const h of e.heads ?? []) {
        if (e.tiedFrom) continue;
        const slot = `${h.letter}${h.octave}`;
        const current = inForce.get(slot) ?? signatureAlter(h.letter, fifths);
        // The same note already written at this onset (another part's unison) shows it again.
        const unison = seenAt.has(`${slot}@${e.start.toFixed(6)}`);
        if (current !== h.alter || unison) h.accidental = ACCIDENTAL_TEXT[h.alter];
        inForce.set(slot, h.alter);
        seenAt.set(`${slot}@${e.start.toFixed(6)}`, h.alter);
      }
    }
  }
}

/** Key signature in fifths; E flat minor takes six flats. */
export function keyFifths(key: NotationKey | undefined): number {
  return key ? engineSignature(key.tonicPc, key.mode === 'minor') : 0;
}

export interface BuiltInPlan {
  beatsPerBar: number;
  barCount: number;
  grid: number;
  warnings: PlanWarning[];
  bars: [PlanStaff, PlanStaff][];
}

/**
 * A warning for each note that no head draws and no warning names, once, in
 * time order: a merged line keeps only the highest note of a grid slot.
 */
function unnamed(kept: { n: PerformedNote; i: number }[][], staves: ReturnType<typeof planStaff>[], grid: number, beatsPerBar: number): PlanWarning[] {
  const key = (src: [number, number]) => `${src[0]}/${src[1]}`;
  const known = new Set(staves.flatMap((s) => [...s.drawn, ...s.named]).map((n) => key(n.src)));
  return kept.flatMap((v, vi) => v.filter(({ i }) => !known.has(key([vi, i]))).map(({ n }) => snap(n.start, grid)))
    .sort((a, b) => a - b)
    .map((at) => warningAt(at, beatsPerBar, 'two onsets landed on the same grid slot; earlier note not written'));
}

/** The built-in engraving of the drawn voices. */
export function builtInPlan(voices: readonly (readonly PerformedNote[])[], meter: string | undefined, key: NotationKey | undefined, minBars = 0): BuiltInPlan {
  const { beatsPerBar } = meterParts(meter);
  const grid = detectGrid(voices);
  // Grace notes and flams that share a grid slot with the note they lead to are left out, and said so.
  const leftOut: PlanWarning[] = [];
  const kept = voices.map((v) => {
    const out = leftOutOnSharedSlots(v, grid);
    for (const [i, n] of v.entries()) {
      if (!out[i]) continue;
      leftOut.push(warningAt(snap(n.start, grid), beatsPerBar, 'two onsets landed on the same grid slot; earlier note not written'));
    }
    return v.map((n, i) => ({ n, i })).filter(({ i }) => !out[i]);
  });
  const staves = assignStaves(kept.map((v) => v.map(({ n }) => n)));
  const byStaff: SourceNote[][][] = [[], []];
  kept.forEach((v, vi) => {
    const lists: SourceNote[][] = [[], []];
    v.forEach(({ n, i }, k) => lists[staves[vi][k] ?? 0].push({ ...n, src: [vi, i] }));
    byStaff[0].push(lists[0]);
    byStaff[1].push(lists[1]);
  });
  const treble = planStaff({ notes: byStaff[0], grid, beatsPerBar, key, bass: false }, Math.max(1, minBars));
  const bass = planStaff({ notes: byStaff[1], grid, beatsPerBar, key, bass: true }, Math.max(1, minBars));
  const barCount = Math.max(treble.bars, bass.bars, 1, minBars);
  const t2 = barCount > treble.bars ? planStaff({ notes: byStaff[0], grid, beatsPerBar, key, bass: false }, barCount) : treble;
  const b2 = barCount > bass.bars ? planStaff({ notes: byStaff[1], grid, beatsPerBar, key, bass: true }, barCount) : bass;
  return {
    beatsPerBar, barCount, grid,
    warnings: [...leftOut, ...t2.warnings, ...b2.warnings, ...unnamed(kept, [t2, b2], grid, beatsPerBar)],
    bars: Array.from({ length: barCount }, (_, i) => [t2.staves[i], b2.staves[i]] as [PlanStaff, PlanStaff]),
  };
}
