// The note value strip's rules: the selection's common values, what each
// typing field accepts, and which corner of the grid the strip takes.
import type { ProjectNote } from '../project/model';

const EPS = 1e-6;

export type Field = 'pitch' | 'start' | 'duration' | 'velocity';
export type Common = number | 'mixed';

/** The selection's value per field: common when every note is within 1e-6 of the first, else "mixed". */
export function summarize(notes: readonly ProjectNote[]): Record<Field, Common> | null {
  if (notes.length === 0) return null;
  const first = notes[0];
  const common = (f: Field): Common => (notes.every((n) => Math.abs(n[f] - first[f]) <= EPS) ? first[f] : 'mixed');
  return { pitch: common('pitch'), start: common('start'), duration: common('duration'), velocity: common('velocity') };
}

const PITCH_CLASS: Record<string, number> = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };

/** A typed note name ("C#4", "Eb-1", "a♭3") as a MIDI pitch 0..127, or null. */
export function parsePitch(text: string): number | null {
  const m = /^([a-g])(#|♯|b|♭)?(-?\d+)$/i.exec(text.trim());
  if (!m) return null;
  const accidental = m[2] === '#' || m[2] === '♯' ? 1 : m[2] ? -1 : 0;
  const p = (Number(m[3]) + 1) * 12 + PITCH_CLASS[m[1].toLowerCase()] + accidental;
  return p >= 0 && p <= 127 ? p : null;
}

/** A typed position "bar", "bar.beat" or "bar.beat.sixteenth" (dots or colons) as a beat, or null. */
export function parseStart(text: string, meter: readonly number[]): number | null {
  const parts = text.trim().split(/[.:]/);
  if (parts.length > 3 || parts.some((p) => !/^\d+$/.test(p))) return null;
  const [bar, beat = 1, six = 1] = parts.map(Number);
  const beatLen = meter[1] > 0 ? 4 / meter[1] : 1;
  const barLen = meter[0] * beatLen;
  const beats = Math.ceil(barLen / 1 - EPS);
  if (bar < 1 || beat < 1 || beat > beats || six < 1 || six > 4) return null;
  return Math.round(((bar - 1) * barLen + (beat - 1) + (six - 1) * 0.25) * 1e6) / 1e6;
}

const UNICODE_FRACTIONS: Record<string, number> = { '¼': 0.25, '⅓': 1 / 3, '½': 0.5, '⅔': 2 / 3, '¾': 0.75 };

/** A typed length in beats (1½ beats, 1 1/2 beats, 1/8 dotted, 1/4, 2, 0.75 beats), 0.25..256 and rounded to 1e-6, or null. */
export function parseLength(text: string): number | null {
  const t = text.trim().toLowerCase().replace(/\s+/g, ' ');
  let beats: number | null = null;
  let m: RegExpExecArray | null;
  if ((m = /^(\d+)?\s?([¼⅓½⅔¾]) ?beats?$/.exec(t))) beats = Number(m[1] ?? 0) + UNICODE_FRACTIONS[m[2]];
  else if ((m = /^(\d+) (\d+)\/(\d+) ?beats?$/.exec(t))) beats = Number(m[3]) > 0 ? Number(m[1]) + Number(m[2]) / Number(m[3]) : null;
  else if ((m = /^(\d+)\/(\d+) ?(dotted|triplet|t)$/.exec(t))) {
    const whole = Number(m[2]) > 0 ? (4 * Number(m[1])) / Number(m[2]) : null;
    beats = whole === null ? null : whole * (m[3] === 'dotted' ? 1.5 : 2 / 3);
  } else if ((m = /^(\d+)\/(\d+)$/.exec(t))) beats = Number(m[2]) > 0 ? (4 * Number(m[1])) / Number(m[2]) : null;
  else if ((m = /^(\d+)$/.exec(t))) beats = 4 * Number(m[1]);
  else if ((m = /^(\d+(?:\.\d+)?|\.\d+) ?beats?$/.exec(t))) beats = Number(m[1]);
  if (beats === null || !Number.isFinite(beats) || beats < 0.25 - 1e-9 || beats > 256) return null;
  return Math.round(beats * 1e6) / 1e6;
}

/** A typed loudness: a whole number 1..127, or null. */
export function parseLoudness(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const v = Number(t);
  return v >= 1 && v <= 127 ? v : null;
}

/** A velocity changed by a number of 1/127 steps, kept within 1..127. */
export function stepVelocity(velocity: number, steps: number): number {
  return Math.min(127, Math.max(1, Math.round(velocity * 127) + steps)) / 127;
}

/** Scrub steps for a pointer travel: nothing in the first 4 px, then whole steps counted from there. */
export function scrubSteps(travel: number, pointsPerStep: number): number {
  if (Math.abs(travel) < 4) return 0;
  return Math.trunc((travel - Math.sign(travel) * 4) / pointsPerStep);
}

export type Corner = 'bottom-left' | 'top-left' | 'bottom-right' | 'top-right';
export const CORNERS: readonly Corner[] = ['bottom-left', 'top-left', 'bottom-right', 'top-right'];

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const overlaps = (a: Rect, b: Rect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** The corner the strip takes: the current one while it covers no selected note, else the first covering none, else the fewest. */
export function chooseCorner(current: Corner, rects: Record<Corner, Rect>, notes: readonly Rect[]): Corner {
  const covered = (c: Corner) => notes.filter((n) => overlaps(rects[c], n)).length;
  if (covered(current) === 0) return current;
  let best = CORNERS[0];
  for (const c of CORNERS) if (covered(c) < covered(best)) best = c;
  return best;
}
