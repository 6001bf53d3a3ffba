// Phrase boundaries of a melody, sent with each generation request: local
// boundary strengths of pitch, onset and rest changes and a duration feature,
// thresholded, thinned to a minimum phrase length and filled to a maximum.
import { maxOf } from '../project/extremes';

export interface PhraseNote {
  pitch: number;
  start: number;
  duration: number;
  velocity?: number;
}

export interface PhraseOptions {
  threshold: number;
  minPhraseLength: number;
  maxPhraseLength: number;
  meter: string;
  strongThreshold: number;
}

export interface PhraseBoundary {
  noteIndex: number;
  position: number;
  probability: number;
  type: 'strong' | 'weak';
  features: { ioiScore: number; contourScore: number; durationScore: number; metricScore: number };
}

export interface PhraseDetection {
  boundaries: PhraseBoundary[];
  boundaryProbabilities: number[];
  confidence: number;
  method: 'fallback' | 'hybrid';
}

export const PHRASE_DEFAULTS: PhraseOptions = { threshold: 0.5, minPhraseLength: 4, maxPhraseLength: 32, meter: '4/4', strongThreshold: 0.75 };

function change(a: number, b: number): number {
  const s = Math.abs(a) + Math.abs(b);
  return s < 0.001 ? 0 : Math.abs(a - b) / s;
}

/** Boundary strength of each interval of x (0 for the first). */
export function boundaryStrengths(x: readonly number[]): number[] {
  return x.map((v, k) => {
    if (k === 0) return 0;
    const next = k + 1 < x.length ? x[k + 1] : v;
    return Math.abs(v) * (change(Math.abs(x[k - 1]), Math.abs(v)) + change(Math.abs(v), Math.abs(next)));
  });
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function detectPhrases(notes: readonly PhraseNote[], options: Partial<PhraseOptions> = {}): PhraseDetection {
  const o = { ...PHRASE_DEFAULTS, ...options };
  const n = notes.length;
  if (n < o.minPhraseLength) return { boundaries: [], boundaryProbabilities: new Array(n).fill(0), confidence: 1, method: 'hybrid' };
  const pitchIv: number[] = [];
  const ioi: number[] = [];
  const rest: number[] = [];
  for (let k = 0; k + 1 < n; k++) {
    pitchIv.push(Math.abs(notes[k + 1].pitch - notes[k].pitch));
    ioi.push(notes[k + 1].start - notes[k].start);
    rest.push(Math.max(0, notes[k + 1].start - (notes[k].start + notes[k].duration)));
  }
  const sp = boundaryStrengths(pitchIv);
  const si = boundaryStrengths(ioi);
  const sr = boundaryStrengths(rest);
  const beats = Number.parseInt(o.meter.split('/')[0], 10) || 4;
  const scores: number[] = [];
  const features: PhraseBoundary['features'][] = [];
  for (let i = 0; i < n; i++) {
    const k = clamp(i - 1, 0, n - 2);
    const lbdmPitch = n < 2 ? 0 : sp[k];
    const lbdmIOI = n < 2 ? 0 : si[k];
    const lbdmRest = n < 2 ? 0 : sr[k];
    const d = notes[i].duration;
    const gpr3d = i > 0 && i < n - 1 && d > notes[i - 1].duration && d > notes[i + 1].duration ? 1 : 0;
    const pos = ((notes[i].start % beats) + beats) % beats;
    const isDownbeat = pos < 0.1 ? 1 : 0;
    const isStrongBeat = isDownbeat || ((beats === 4 || beats === 3) && Math.abs(pos - 2) <= 0.1) || (beats === 6 && Math.abs(pos - 3) <= 0.1) ? 1 : 0;
    const into = i > 0 ? notes[i].pitch - notes[i - 1].pitch : 0;
    const out = i < n - 1 ? notes[i + 1].pitch - notes[i].pitch : 0;
    const contourChange = into !== 0 && out !== 0 && Math.sign(into) !== Math.sign(out) ? 1 : 0;
    scores.push(Math.min(1, (0.5 * lbdmIOI + 0.25 * lbdmRest + 0.25 * lbdmPitch + 0.3 * gpr3d) / 2));
    features.push({ ioiScore: lbdmIOI, contourScore: contourChange, durationScore: gpr3d, metricScore: isDownbeat + 0.5 * isStrongBeat });
  }
  const kept: number[] = [];
  for (let i = 0; i < n; i++) {
    if (scores[i] < o.threshold) continue;
    if (kept.length === 0 || i - kept[kept.length - 1] >= o.minPhraseLength) kept.push(i);
  }
  const L = o.maxPhraseLength;
  const chosen: number[] = [];
  if (kept.length === 0) {
    if (n > L) for (let b = L - 1; b < n; b += L) chosen.push(b);
  } else {
    let p = -1;
    for (const c of kept) {
      while (c - p > L) {
        const q = Math.min(p + L, c);
        let best = -Infinity;
        for (let j = p + 1; j < q; j++) best = Math.max(best, scores[j]);
        const middle = p + 1 + Math.floor((q - p - 1) / 2);
        let pickIndex = middle;
        if (!(middle < q && scores[middle] === best)) {
          pickIndex = p + 1;
          while (pickIndex < q && scores[pickIndex] !== best) pickIndex++;
        }
        chosen.push(pickIndex);
        p = pickIndex;
      }
      chosen.push(c);
      p = c;
    }
    while (n - 1 - p > L) {
      p += L;
      chosen.push(p);
    }
  }
  const boundaries = chosen.map((i) => ({
    noteIndex: i, position: notes[i].start, probability: scores[i], type: scores[i] >= o.strongThreshold ? 'strong' as const : 'weak' as const, features: features[i],
  }));
  let confidence: number;
  if (chosen.length === 0) confidence = 1 - maxOf(scores);
  else {
    const set = new Set(chosen);
    const at = chosen.reduce((a, i) => a + scores[i], 0) / chosen.length;
    const others = scores.filter((_s, i) => !set.has(i));
    const rest2 = others.length ? others.reduce((a, b) => a + b, 0) / others.length : 0;
    confidence = clamp(0.5 + (at - rest2), 0, 1);
  }
  return { boundaries, boundaryProbabilities: scores, confidence, method: 'fallback' };
}
