// Key and scale of a melody: an ensemble of a profile method with relative-key
// arbitration, a circle-of-fifths vector and a pitch-class Markov chain, the
// candidate keys that also fit, and the fallback detector for short melodies.
import { melodyFingerprint } from '../project/model';
import type { Text } from '../i18n';

export interface ScaleInfo {
  id: string;
  name: Text;
  intervals: number[];
  category: 'diatonic' | 'pentatonic' | 'modal';
  priority: number;
}

export const SCALE_TABLE: readonly ScaleInfo[] = [
  { id: 'major', name: 'Major', intervals: [0, 2, 4, 5, 7, 9, 11], category: 'diatonic', priority: 0 },
  { id: 'minor', name: 'Minor', intervals: [0, 2, 3, 5, 7, 8, 10], category: 'diatonic', priority: 1 },
  { id: 'minor-pentatonic', name: 'Minor Pentatonic', intervals: [0, 3, 5, 7, 10], category: 'pentatonic', priority: 2 },
  { id: 'major-pentatonic', name: 'Major Pentatonic', intervals: [0, 2, 4, 7, 9], category: 'pentatonic', priority: 2 },
  { id: 'blues', name: 'Blues', intervals: [0, 3, 5, 6, 7, 10], category: 'pentatonic', priority: 2 },
  { id: 'dorian', name: 'Dorian', intervals: [0, 2, 3, 5, 7, 9, 10], category: 'modal', priority: 3 },
  { id: 'mixolydian', name: 'Mixolydian', intervals: [0, 2, 4, 5, 7, 9, 10], category: 'modal', priority: 4 },
  { id: 'lydian', name: 'Lydian', intervals: [0, 2, 4, 6, 7, 9, 11], category: 'modal', priority: 5 },
];

const MINOR_FAMILY = new Set(['minor', 'dorian', 'minor-pentatonic', 'blues']);

export function isMinorFamily(scale: string | null | undefined): boolean {
  return MINOR_FAMILY.has(scale ?? '');
}

function scaleInfo(id: string | null | undefined): ScaleInfo {
  return SCALE_TABLE.find((s) => s.id === id) ?? SCALE_TABLE[0];
}

const LETTERS: Record<string, number> = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };

/** The pitch class of a key name ("F#", "Bb", "am"), and whether it says minor; null when unreadable. */
export function parseKeyName(name: string | null | undefined): { pitchClass: number; minor: boolean } | null {
  if (typeof name !== 'string') return null;
  const m = /^([a-g])([#b]?)(m?)$/.exec(name.trim().toLowerCase());
  if (!m) return null;
  let pc = LETTERS[m[1]];
  if (m[2] === '#') pc += 1;
  if (m[2] === 'b') pc -= 1;
  return { pitchClass: ((pc % 12) + 12) % 12, minor: m[3] === 'm' };
}

export function scalePitchClasses(key: string | null | undefined, scale: string | null | undefined): number[] | null {
  const parsed = parseKeyName(key);
  if (!parsed) return null;
  return scaleInfo(scale).intervals.map((i) => (parsed.pitchClass + i) % 12);
}

export const SHARP_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
export const FLAT_NAMES = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'];
const MAJOR_KEY_NAMES = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];
const MINOR_KEY_NAMES = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'G#', 'A', 'Bb', 'B'];

export function detectedKeyName(tonic: number, minor: boolean): string {
  return (minor ? MINOR_KEY_NAMES : MAJOR_KEY_NAMES)[((tonic % 12) + 12) % 12];
}

const MAJOR_PROFILE = [0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.08, 0.008, 0.081];
const MINOR_PROFILE = [0.22, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052];

function zscore(v: readonly number[]): number[] {
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  const sd = Math.sqrt(v.reduce((a, b) => a + (b - mean) ** 2, 0) / v.length);
  return sd === 0 ? v.map(() => 0) : v.map((x) => (x - mean) / sd);
}

function cosine(a: readonly number[], b: readonly number[]): number {
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (let i = 0; i < a.length; i++) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return na === 0 || nb === 0 ? 0 : dot / Math.sqrt(na * nb);
}

const Z_MAJOR = zscore(MAJOR_PROFILE);
const Z_MINOR = zscore(MINOR_PROFILE);
const MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11];
const MINOR_SCALE = [0, 2, 3, 5, 7, 8, 10];
const clamp = (v: number, lo = 0, hi = 1) => Math.min(hi, Math.max(lo, v));
const pcOf = (p: number) => ((Math.round(p) % 12) + 12) % 12;

export interface DetectNote {
  pitch: number;
  start: number;
  duration: number;
}

interface Measures {
  notes: { pc: number; start: number; dur: number }[];
  D: number[];
  N: number[];
  F: number[];
  first: number;
  last: number;
  top: number;
}

function measures(notes: readonly { pc: number; start: number; dur: number }[]): Measures {
  const dur = new Array<number>(12).fill(0);
  const N = new Array<number>(12).fill(0);
  for (const n of notes) {
    dur[n.pc] += n.dur;
    N[n.pc]++;
  }
  const total = dur.reduce((a, b) => a + b, 0);
  const D = dur.map((d) => (total > 0 ? d / total : 0));
  const byStart = [...notes].sort((a, b) => a.start - b.start);
  const first = byStart[0]?.pc ?? 0;
  const lastStart = byStart.length ? byStart[byStart.length - 1].start : 0;
  // The last note by start: of equal starts, the one that comes last in order.
  let last = 0;
  for (const n of byStart) if (n.start === lastStart) last = n.pc;
  let top = 0;
  for (let pc = 1; pc < 12; pc++) if (D[pc] > D[top]) top = pc;
  const F = [...D];
  // Only a melody long and varied enough to have passing notes is filtered:
  // in a short one every pitch class, however rare, is a note of its key.
  const occurring = N.filter((c) => c > 0).length;
  if (notes.length < 12 || occurring < 7) return { notes: byStart, D, N, F, first, last, top };
  for (let pc = 0; pc < 12; pc++) if (N[pc] === 1) F[pc] = 0;
  const fTotal = F.reduce((a, b) => a + b, 0);
  const order = [...Array(12).keys()].filter((pc) => F[pc] > 0).sort((a, b) => F[a] - F[b] || a - b);
  let running = 0;
  for (const pc of order) {
    if (running + F[pc] > 0.15 * fTotal) break;
    running += F[pc];
    F[pc] = 0;
  }
  return { notes: byStart, D, N, F, first, last, top };
}

const rotate = (v: readonly number[], tonic: number) => v.map((_x, i) => v[(i + tonic) % 12]);
const inScale = (D: readonly number[], tonic: number, scale: readonly number[]) => scale.reduce((a, i) => a + D[(tonic + i) % 12], 0);

interface Candidate {
  tonic: number;
  minor: boolean;
  score: number;
}

interface ProfileResult {
  tonic: number;
  minor: boolean;
  confidence: number;
  coherence: number;
  alternates: { tonic: number; minor: boolean }[];
  /** Every tonic and mode by its profile score, best first. */
  ranked: Candidate[];
}

function profileMethod(m: Measures): ProfileResult {
  const zF = (t: number) => zscore(rotate(m.F, t));
  const fSum = m.F.reduce((a, b) => a + b, 0);
  const cands: Candidate[] = [];
  for (let t = 0; t < 12; t++) {
    const z = zF(t);
    for (const minor of [false, true]) {
      const third = minor ? 3 : 4;
      let score = cosine(z, minor ? Z_MINOR : Z_MAJOR);
      score += fSum > 0 ? (0.25 * (m.F[t] + m.F[(t + third) % 12] + m.F[(t + 7) % 12])) / fSum : 0;
      if (m.first === t) score += 0.06;
      if (m.last === t) score += 0.08;
      if (m.top === t) score += 0.07;
      if (minor) {
        const anchored = m.N[(t + 11) % 12] > 0 || m.first === t || m.last === t || m.top === t;
        const fm = m.F[(t + 3) % 12];
        const fM = m.F[(t + 4) % 12];
        if (anchored && ((fm > 0 && fM === 0) || fm > 1.5 * fM)) score += 0.08;
      }
      cands.push({ tonic: t, minor, score });
    }
  }
  const sorted = cands.map((c, i) => ({ c, i })).sort((a, b) => b.c.score - a.c.score || a.i - b.i).map((x) => x.c);
  let v = sorted[0];
  let confidence = clamp((v.score - sorted[1].score) / 0.1);
  const alternates: { tonic: number; minor: boolean }[] = [];
  const same = (a: { tonic: number; minor: boolean }, b: { tonic: number; minor: boolean }) => a.tonic === b.tonic && a.minor === b.minor;
  const rating = (c: { tonic: number; minor: boolean }, raised: boolean) => {
    let r = c.minor ? (raised ? 0.25 : -0.75) : (raised ? 0 : 0.75);
    if (m.last === c.tonic) r += 1;
    if (m.first === c.tonic) r += 0.5;
    if (m.top === c.tonic) r += 0.5;
    return r;
  };
  // Relative arbitration.
  const relTonic = v.minor ? (v.tonic + 3) % 12 : (v.tonic + 9) % 12;
  const E = sorted.find((c) => c !== v && c.score >= v.score - 0.45 && c.tonic === relTonic && c.minor !== v.minor);
  if (E && !(m.first === m.last && m.first !== v.tonic && m.first !== E.tonic)) {
    const H = v.minor ? v.tonic : E.tonic;
    const raised = m.N[(H + 11) % 12] > 0;
    const U = rating(E, raised) - rating(v, raised);
    if (U >= 1 && m.last !== v.tonic) {
      alternates.push({ tonic: v.tonic, minor: v.minor });
      v = E;
      confidence = clamp(0.5 + 0.15 * U, 0.7, 0.9);
    } else if (U > -1) {
      confidence = Math.min(confidence, 0.75);
      alternates.push({ tonic: E.tonic, minor: E.minor });
    }
  }
  // Diatonic check.
  const occurring = [...Array(12).keys()].filter((pc) => m.N[pc] > 0 && m.D[pc] > 0);
  if (occurring.length === 7) {
    const majors = [...Array(12).keys()].filter((R) => occurring.every((pc) => MAJOR_SCALE.includes((pc - R + 12) % 12)));
    if (majors.length === 1) {
      const R = majors[0];
      const B = cands.find((c) => c.tonic === R && !c.minor)!;
      const Z = cands.find((c) => c.tonic === (R + 9) % 12 && c.minor)!;
      if (!same(v, B) && !same(v, Z)) {
        const clear = v.score - Math.max(B.score, Z.score) >= 0.3;
        const rate = (K: Candidate) => {
          let r = 0;
          if (K === B || K === Z || clear) {
            r += K.minor ? (m.N[(K.tonic + 11) % 12] > 0 ? 0.25 : -0.75) : (m.N[(K.tonic + 8) % 12] > 0 ? 0 : 0.75);
          }
          if (m.last === K.tonic) r += 1;
          if (m.first === K.tonic) r += 0.5;
          if (m.top === K.tonic) r += 0.5;
          return r;
        };
        const V = rate(B) >= rate(Z) ? B : Z;
        const other = V === B ? Z : B;
        if (rate(V) >= rate(v) + 0.5 && m.last !== v.tonic) {
          v = V;
          confidence = Math.min(Math.max(confidence, 0.7), 0.8);
          alternates.push({ tonic: other.tonic, minor: other.minor });
        } else {
          confidence = Math.min(confidence, 0.85);
          alternates.push({ tonic: V.tonic, minor: V.minor });
        }
      }
    }
  }
  const scale = v.minor ? MINOR_SCALE : MAJOR_SCALE;
  const inside = inScale(m.D, v.tonic, scale);
  const total = m.D.reduce((a, b) => a + b, 0);
  const coherence = inside / (inside + (total - inside) + 0.001);
  const alts: { tonic: number; minor: boolean }[] = [];
  for (const a of alternates) if (!same(a, v) && !alts.some((x) => same(x, a))) alts.push(a);
  return { tonic: v.tonic, minor: v.minor, confidence, coherence, alternates: alts, ranked: sorted };
}

const modeByD = (D: readonly number[], t: number) => D[(t + 3) % 12] > D[(t + 4) % 12];

function fifthsMethod(m: Measures): { tonic: number; minor: boolean; confidence: number } {
  const total = m.D.reduce((a, b) => a + b, 0);
  if (total <= 0) return { tonic: 0, minor: false, confidence: 0 };
  let x = 0;
  let y = 0;
  for (let pc = 0; pc < 12; pc++) {
    const pos = (pc * 7) % 12;
    x += m.D[pc] * Math.cos((2 * Math.PI * pos) / 12);
    y += m.D[pc] * Math.sin((2 * Math.PI * pos) / 12);
  }
  x /= total;
  y /= total;
  let angle = Math.atan2(y, x);
  if (angle < 0) angle += 2 * Math.PI;
  const pos = Math.round((angle / (2 * Math.PI)) * 12) % 12;
  const tonic = (pos * 7) % 12;
  return { tonic, minor: modeByD(m.D, tonic), confidence: Math.sqrt(x * x + y * y) };
}

function markovMethod(m: Measures): { tonic: number; minor: boolean; confidence: number } {
  const T = Array.from({ length: 12 }, () => new Array<number>(12).fill(0));
  for (let i = 0; i + 1 < m.notes.length; i++) T[m.notes[i].pc][m.notes[i + 1].pc]++;
  for (const row of T) {
    const s = row.reduce((a, b) => a + b, 0);
    for (let j = 0; j < 12; j++) row[j] = s > 0 ? row[j] / s : 1 / 12;
  }
  let p = new Array<number>(12).fill(1 / 12);
  for (let it = 0; it < 50; it++) {
    const q = new Array<number>(12).fill(0);
    for (let i = 0; i < 12; i++) for (let j = 0; j < 12; j++) q[j] += p[i] * T[i][j];
    const s = q.reduce((a, b) => a + b, 0);
    p = s > 0 ? q.map((v) => v / s) : q;
  }
  let tonic = 0;
  for (let i = 1; i < 12; i++) if (p[i] > p[tonic]) tonic = i;
  return { tonic, minor: modeByD(m.D, tonic), confidence: clamp((p[tonic] - 1 / 12) / (0.25 - 1 / 12)) };
}

export interface KeyCandidate {
  key: string;
  scale: string;
  fitWeight: number;
  fitNotes: { matched: number; total: number };
  isPrimary: boolean;
  isRelativeOfPrimary: boolean;
  anchors: { first: boolean; last: boolean; topDuration: boolean };
}

export interface KeyDetection {
  key: string;
  scale: string;
  confidence: number;
  source: 'auto';
  candidates: KeyCandidate[];
  method?: string;
}

function prepare(notes: readonly DetectNote[]) {
  return notes
    .filter((n) => Number.isFinite(n.pitch) && Number.isFinite(n.start) && Number.isFinite(n.duration))
    .map((n) => ({ pc: pcOf(n.pitch), start: Math.round(n.start * 480), dur: Math.round(n.duration * 480) }));
}

/** The key, scale and candidate keys of a melody. */
export function detectKey(notes: readonly DetectNote[]): KeyDetection {
  const prepared = prepare(notes);
  if (prepared.length < 3) return fallbackDetect(notes);
  try {
    return combinedDetect(prepared);
  } catch {
    return fallbackDetect(notes);
  }
}

function combinedDetect(prepared: { pc: number; start: number; dur: number }[]): KeyDetection {
  const m = measures(prepared);
  const prof = profileMethod(m);
  const fif = fifthsMethod(m);
  const mar = markovMethod(m);
  let tonic: number;
  let minor: boolean;
  let confidence: number;
  let method: string;
  const votes = new Array<number>(12).fill(0);
  let consensus = -1;
  for (const t of [prof.tonic, fif.tonic, mar.tonic, m.last]) {
    votes[t]++;
    if (votes[t] >= 3 && consensus < 0) consensus = t;
  }
  const dist = Math.min((prof.tonic - m.last + 12) % 12, (m.last - prof.tonic + 12) % 12);
  if (consensus >= 0) {
    const naming = [prof, fif, mar].filter((r) => r.tonic === consensus);
    const majors = naming.filter((r) => !r.minor).length;
    tonic = consensus;
    minor = !(majors >= naming.length - majors);
    confidence = Math.min(1, prof.confidence + 0.2);
    method = 'consensus';
  } else if (dist === 3 || dist === 5) {
    const H = (fif.tonic === m.last ? 1 : 0) + (mar.tonic === m.last ? 1 : 0) + (m.first === m.last ? 1 : 0);
    if (H >= 2 || (H >= 1 && prof.coherence < 0.9)) {
      tonic = m.last;
      minor = modeByD(m.D, tonic);
      confidence = prof.confidence * 0.9;
      method = 'boundary_override';
    } else ({ tonic, minor, confidence, method } = ensemble(m, prof, fif, mar));
  } else if (prof.coherence >= 0.92 && prof.confidence >= 0.7) {
    ({ tonic, minor, confidence } = prof);
    method = 'profile';
  } else ({ tonic, minor, confidence, method } = ensemble(m, prof, fif, mar));

  ({ tonic, minor, confidence, method } = holdEveryNote(m, prof, { tonic, minor, confidence, method }));

  // Candidates.
  const total = prepared.length;
  const rate = (t: number, mi: boolean) => {
    const scale = mi ? MINOR_SCALE : MAJOR_SCALE;
    const fitWeight = inScale(m.D, t, scale);
    const matched = inScale(m.N, t, scale);
    const anchors = { first: m.first === t, last: m.last === t, topDuration: m.top === t };
    return { tonic: t, minor: mi, fitWeight, matched, anchors, count: Number(anchors.first) + Number(anchors.last) + Number(anchors.topDuration) };
  };
  const primary = rate(tonic, minor);
  const relativeOf = (a: { tonic: number; minor: boolean }) =>
    a.minor !== minor && (minor ? a.tonic === (tonic + 3) % 12 : a.tonic === (tonic + 9) % 12);
  const useAlternates = prof.tonic === tonic && prof.minor === minor;
  const groupA: ReturnType<typeof rate>[] = [];
  const groupB: ReturnType<typeof rate>[] = [];
  for (let t = 0; t < 12; t++) {
    for (const mi of [false, true]) {
      if (t === tonic && mi === minor) continue;
      const r = rate(t, mi);
      if (r.fitWeight < 0.8) continue;
      if (useAlternates && prof.alternates.some((a) => a.tonic === t && a.minor === mi)) groupA.push(r);
      else if (r.count > 0) groupB.push(r);
    }
  }
  const order = (a: ReturnType<typeof rate>, b: ReturnType<typeof rate>) => b.fitWeight - a.fitWeight || b.count - a.count;
  groupA.sort(order);
  groupB.sort(order);
  const others = [...groupA, ...groupB].slice(0, 2);
  const toCandidate = (r: ReturnType<typeof rate>, isPrimary: boolean): KeyCandidate => ({
    key: detectedKeyName(r.tonic, r.minor), scale: r.minor ? 'minor' : 'major', fitWeight: r.fitWeight,
    fitNotes: { matched: r.matched, total }, isPrimary, isRelativeOfPrimary: !isPrimary && relativeOf(r), anchors: r.anchors,
  });
  const best = Math.max(primary.fitWeight, ...others.map((o) => o.fitWeight));
  if (best - primary.fitWeight >= 0.15) confidence = Math.min(confidence, primary.fitWeight / (primary.fitWeight + best));
  return {
    key: detectedKeyName(tonic, minor), scale: minor ? 'minor' : 'major', confidence: clamp(confidence), source: 'auto', method,
    candidates: [toCandidate(primary, true), ...others.map((o) => toCandidate(o, false))],
  };
}

/**
 * A melody whose notes all belong to one major scale gets a key whose scale
 * holds every one of them: when the combined answer lacks one, the key of the
 * best profile score among those that hold them all takes its place, its
 * confidence no higher than its lead over the next such key allows.
 */
function holdEveryNote(
  m: Measures, prof: ProfileResult, chosen: { tonic: number; minor: boolean; confidence: number; method: string },
): { tonic: number; minor: boolean; confidence: number; method: string } {
  const heard = [...Array(12).keys()].filter((pc) => m.N[pc] > 0);
  const holds = (c: { tonic: number; minor: boolean }) => heard.every((pc) => (c.minor ? MINOR_SCALE : MAJOR_SCALE).includes((pc - c.tonic + 12) % 12));
  if (holds(chosen)) return chosen;
  const fitting = prof.ranked.filter(holds);
  if (fitting.length === 0) return chosen;
  const lead = fitting.length > 1 ? clamp((fitting[0].score - fitting[1].score) / 0.1) : 1;
  return { tonic: fitting[0].tonic, minor: fitting[0].minor, confidence: Math.min(chosen.confidence, lead), method: 'in_scale' };
}

function ensemble(
  m: Measures, prof: ProfileResult, fif: { tonic: number; confidence: number }, mar: { tonic: number; confidence: number },
): { tonic: number; minor: boolean; confidence: number; method: string } {
  const w = new Array<number>(12).fill(0);
  w[prof.tonic] += 3 * prof.confidence * Math.max(0.5, prof.coherence);
  w[fif.tonic] += 2.5 * fif.confidence;
  w[mar.tonic] += 2 * mar.confidence;
  w[m.first] += 2;
  w[m.last] += 2.5;
  if (m.first === m.last) w[m.last] += 1.5;
  let winner = 0;
  for (let i = 1; i < 12; i++) if (w[i] > w[winner]) winner = i;
  const minor = modeByD(m.D, winner);
  const share = inScale(m.D, winner, minor ? MINOR_SCALE : MAJOR_SCALE);
  if ((winner !== prof.tonic || minor !== prof.minor) && prof.coherence - share >= 0.25) {
    return { tonic: prof.tonic, minor: prof.minor, confidence: Math.min(prof.confidence, 0.75), method: 'profile' };
  }
  const total = w.reduce((a, b) => a + b, 0);
  return { tonic: winner, minor, confidence: total > 0 ? w[winner] / total : 0, method: 'ensemble' };
}

/** Scores every tonic and the eight scales on the duration profile. */
export function fallbackDetect(notes: readonly DetectNote[]): KeyDetection {
  const usable = notes.filter((n) => Number.isFinite(n.pitch));
  if (usable.length < 3) return { key: 'C', scale: 'major', confidence: 0, source: 'auto', candidates: [] };
  const list = usable.map((n) => ({ pc: pcOf(n.pitch), start: Number.isFinite(n.start) ? n.start : 0, dur: n.duration > 0 ? n.duration : 1 }));
  const m = measures(list);
  const fSum = m.F.reduce((a, b) => a + b, 0);
  const present = [...Array(12).keys()].filter((pc) => m.D[pc] > 0);
  const allowance = present.length <= 5 ? 1 : 0;
  let longest = list[0];
  for (const n of list) if (n.dur > longest.dur) longest = n;
  const ranked = [...Array(12).keys()].sort((a, b) => m.D[b] - m.D[a] || a - b);
  const results: { tonic: number; scale: ScaleInfo; final: number; coherence: number; soft: boolean; hard: boolean }[] = [];
  for (let t = 0; t < 12; t++) {
    const z = zscore(rotate(m.F, t));
    for (const s of SCALE_TABLE) {
      const majorLike = ['major', 'lydian', 'mixolydian', 'major-pentatonic'].includes(s.id);
      let score = cosine(z, majorLike ? Z_MAJOR : Z_MINOR);
      const third = majorLike ? 4 : 3;
      if (fSum > 0) score += (0.25 * (m.F[t] + m.F[(t + third) % 12] + m.F[(t + 7) % 12])) / fSum;
      if (m.first === t) score += 0.06;
      if (m.last === t) score += 0.08;
      if (longest.pc === t) score += 0.05;
      if (ranked[0] === t && m.D[t] > 0) score += 0.07;
      else if (ranked[1] === t && m.D[t] > 0) score += 0.03;
      if (MINOR_FAMILY.has(s.id)) {
        const mi = m.D[(t + 3) % 12];
        const ma = m.D[(t + 4) % 12];
        const minorTriad = m.D[t] + mi + m.D[(t + 7) % 12];
        const majorTriad = m.D[t] + ma + m.D[(t + 7) % 12];
        if ((mi > 0 && ma === 0) || mi > 1.5 * ma || minorTriad > 1.2 * majorTriad) score += 0.08;
      }
      score -= 0.02 * s.priority;
      const pcs = s.intervals.map((i) => (t + i) % 12);
      const outside = present.filter((pc) => !pcs.includes(pc));
      const hard = outside.length > allowance;
      const soft = !hard && allowance > 0 && outside.length === allowance;
      const insideW = pcs.reduce((a, pc) => a + m.D[pc], 0);
      const coherence = clamp(0.6 * insideW + 0.4 * ((present.length - outside.length) / Math.max(1, present.length)) - 0.8 * (1 - insideW));
      results.push({ tonic: t, scale: s, final: hard ? 0 : score * coherence, coherence, soft, hard });
    }
  }
  const sorted = results.map((r, i) => ({ r, i })).sort((a, b) => b.r.final - a.r.final || a.i - b.i).map((x) => x.r);
  const best = sorted[0];
  const second = sorted[1];
  const fNorm = fSum > 0 ? m.F.map((v) => v / fSum) : m.F;
  const entropy = -fNorm.reduce((a, p) => a + (p > 0 ? p * Math.log(p) : 0), 0) / Math.log(12);
  let confidence = ((clamp((best.final - second.final) / 0.1) + clamp((best.final - 0.2) / 0.8)) / 2) * best.coherence;
  if (entropy > 0.7) confidence -= (entropy - 0.7) * 0.5;
  confidence = clamp(confidence);
  if (best.soft) confidence = Math.min(confidence, 0.55);
  if (best.hard) confidence = 0;
  return { key: SHARP_NAMES[best.tonic], scale: best.scale.id, confidence, source: 'auto', candidates: [] };
}

export interface KeyResolution {
  key: string;
  scale: string;
  source: 'auto' | 'manual';
  detected: boolean;
  fingerprint: string;
  confidence: number | null;
}

/** The key and scale a generation uses, detecting only when the melody's pitch content changed. */
export function resolveKeyForGeneration(
  notes: readonly DetectNote[], project: { key: string | null; scale: string | null },
  keySource: 'auto' | 'manual', lastFingerprint: string,
): KeyResolution {
  const fingerprint = melodyFingerprint(notes);
  if (keySource === 'manual' && project.key) {
    return { key: project.key, scale: project.scale ?? 'major', source: 'manual', detected: false, fingerprint: lastFingerprint, confidence: null };
  }
  if (!project.key || fingerprint !== lastFingerprint) {
    const d = detectKey(notes);
    return { key: d.key, scale: d.scale, source: 'auto', detected: true, fingerprint, confidence: d.confidence };
  }
  return { key: project.key, scale: project.scale ?? 'major', source: keySource, detected: false, fingerprint, confidence: null };
}

const FLAT_SIGNATURE_MAJOR = new Set([5, 10, 3, 8, 1, 6]);

/** Moves a key name by semitones on the sharp names (flat names are read too). */
export function moveKeyName(name: string, semitones: number): string | null {
  const parsed = parseKeyName(name);
  if (!parsed) return null;
  return SHARP_NAMES[(((parsed.pitchClass + semitones) % 12) + 12) % 12];
}

/** Whether a key's signature has flats (F, Bb, Eb, Ab, Db, Gb major and their relative minors). */
export function keyUsesFlats(name: string | null, scale: string | null): boolean {
  const parsed = parseKeyName(name);
  if (!parsed) return false;
  const major = isMinorFamily(scale) ? (parsed.pitchClass + 3) % 12 : parsed.pitchClass;
  return FLAT_SIGNATURE_MAJOR.has(major);
}

export interface MovableProject {
  key: string | null;
  scale: string | null;
  tracks: { notes: { pitch: number }[]; chordTimeline?: { rootPitchClass: number; pitchClasses: number[] }[] }[];
  chordSymbols?: { beat: number; text: string }[];
}

/** The ways a song can move to a target key: up and down, each null when a note would leave 0–127. */
export function moveWays(project: MovableProject, target: string): { up: number | null; down: number | null; preselected: number | null } {
  const from = parseKeyName(project.key);
  const to = parseKeyName(target);
  if (!from || !to) return { up: null, down: null, preselected: null };
  const upBy = (((to.pitchClass - from.pitchClass) % 12) + 12) % 12;
  if (upBy === 0) return { up: null, down: null, preselected: null };
  const pitches = project.tracks.flatMap((t) => t.notes.map((n) => n.pitch));
  const fits = (d: number) => pitches.every((p) => p + d >= 0 && p + d <= 127);
  const up = fits(upBy) ? upBy : null;
  const down = fits(upBy - 12) ? upBy - 12 : null;
  const nearer = upBy < 6 ? up ?? down : down ?? up;
  return { up, down, preselected: nearer };
}
