// The piano roll's zoom arithmetic: the limits, the key and wheel factors,
// the kept anchors and the zoom and offsets that fit a set of notes.
import { maxOf, minOf } from '../project/extremes';

const TOP = 108;
const ROW = 16;

export const H_MIN = 0.5;
export const H_MAX = 1.5;
export const V_MIN = 0.5;
export const V_MAX = 2;
export const V_START = 1.25;
export const KEY_ZOOM = 1.15;

export const clampH = (h: number) => Math.min(H_MAX, Math.max(H_MIN, h));
export const clampV = (v: number) => Math.min(V_MAX, Math.max(V_MIN, v));

/** The toolbar's buttons step by a tenth, rounded to tenths. */
export function buttonZoom(value: number, direction: 1 | -1, vertical: boolean): number {
  const next = Math.round((value + 0.1 * direction) * 10) / 10;
  return vertical ? clampV(next) : clampH(next);
}

/** The keys multiply or divide by 1.15. */
export function keyZoom(value: number, direction: 1 | -1, vertical: boolean): number {
  const next = direction > 0 ? value * KEY_ZOOM : value / KEY_ZOOM;
  return vertical ? clampV(next) : clampH(next);
}

/** The factor of one Ctrl/Cmd wheel event: exp(−d × 0.004), with d in pixels clamped to ±60. */
export function wheelZoomFactor(deltaY: number, deltaMode: number): number {
  const d = Math.max(-60, Math.min(60, deltaMode === 1 ? deltaY * 16 : deltaY));
  return Math.exp(-d * 0.004);
}

export interface FitInput {
  notes: readonly { pitch: number; start: number; duration: number }[];
  toSelection: boolean;
  usableHeight: number;
  bar: number;
  viewportWidth: number;
  /** The melody's lowest and highest pitch, when it has notes. */
  melodyRange: [number, number] | null;
}

export interface FitResult {
  h: number;
  v: number;
  scrollTop: number;
  scrollLeft: number;
}

/** The zoom and offsets that show the given notes; null when there are none (the caller resets the view). */
export function fitView(i: FitInput): FitResult | null {
  if (i.notes.length === 0) return null;
  const lo = minOf(i.notes.map((n) => n.pitch));
  const hi = maxOf(i.notes.map((n) => n.pitch));
  const rows = Math.min(108, hi + 6) - Math.max(24, lo - 6) + 1;
  const needed = i.usableHeight / (rows * ROW);
  let v: number;
  let centre = (lo + hi) / 2;
  if (needed >= V_START) v = V_START;
  else if (needed >= V_MIN) v = needed;
  else {
    v = V_MIN;
    if (i.melodyRange) centre = (i.melodyRange[0] + i.melodyRange[1]) / 2;
  }
  const left = Math.max(0, minOf(i.notes.map((n) => n.start)) - 2);
  const span = maxOf(i.notes.map((n) => n.start + n.duration)) + 2 - left;
  const fitted = (6 * i.bar) / span;
  const cap = i.toSelection ? H_MAX : 1;
  const h = Math.max(H_MIN, fitted < cap ? fitted : cap);
  const scrollTop = Math.max(0, (TOP - centre) * ROW * v - 32 - (i.usableHeight - 32) / 2 + 2);
  const scrollLeft = Math.max(0, ((left * i.viewportWidth) / (6 * i.bar)) * h);
  return { h, v, scrollTop, scrollLeft };
}

/** The reset view's vertical offset for a row height and viewport height. */
export function resetScrollTop(rowHeight: number, viewportHeight: number): number {
  return Math.max(0, (TOP - 58) * rowHeight - viewportHeight / 2 - 0.15 * rowHeight + 2);
}

/** The vertical offset that keeps the fractional pitch at `offset` px below the top in place after a row-height change. */
export function keepPitchOffset(scrollTop: number, offset: number, oldRow: number, newRow: number): number {
  const pitch = TOP - (scrollTop + offset) / oldRow;
  return (TOP - pitch) * newRow - offset;
}

export interface FollowInput {
  /** The playhead's x in the content, now and at the previous step. */
  x: number;
  prevX: number;
  scrollLeft: number;
  width: number;
  contentWidth: number;
  mode: 'continuous' | 'page';
  engaged: boolean;
  /** The looped range in content x, when looping. */
  loop: { x0: number; x1: number } | null;
}

/** Where the view scrolls to keep the playhead in sight during playback, and whether following is engaged. */
export function followScroll(i: FollowInput): { scrollLeft: number; engaged: boolean } {
  const clamp = (v: number) => Math.max(0, Math.min(Math.max(0, i.contentWidth - i.width), v));
  const w = i.width;
  if (i.loop && i.loop.x1 - i.loop.x0 <= w) {
    const visible = i.loop.x0 >= i.scrollLeft - 0.5 && i.loop.x1 <= i.scrollLeft + w + 0.5;
    if (visible) return { scrollLeft: i.scrollLeft, engaged: i.engaged };
    const target = clamp(i.loop.x0 - Math.min(0.1 * w, w - (i.loop.x1 - i.loop.x0)));
    return { scrollLeft: Math.abs(target - i.scrollLeft) < 1 ? i.scrollLeft : target, engaged: i.engaged };
  }
  if (i.mode === 'page') {
    if (i.x > i.scrollLeft + w - 24 || i.x < i.scrollLeft) return { scrollLeft: clamp(i.x - 0.05 * w), engaged: i.engaged };
    return { scrollLeft: i.scrollLeft, engaged: i.engaged };
  }
  const forward = i.x > i.prevX;
  const rel = i.x - i.scrollLeft;
  let engaged = forward ? i.engaged || rel >= 0.62 * w : false;
  let left = i.scrollLeft;
  if (engaged) left = i.x - 0.62 * w;
  if (rel > w - 48) {
    left = i.x - 0.62 * w;
    engaged = true;
  } else if (!forward && rel < 56) left = i.x - 0.18 * w;
  return { scrollLeft: clamp(left), engaged };
}

/** Where the view goes after a seek while stopped. */
export function seekScroll(x: number, scrollLeft: number, width: number, contentWidth: number): number {
  const clamp = (v: number) => Math.max(0, Math.min(Math.max(0, contentWidth - width), v));
  if (x <= 0.18 * width) return 0;
  const rel = x - scrollLeft;
  if (rel < 40) return clamp(x - 0.18 * width);
  if (rel > width - 40) return clamp(x - 0.62 * width);
  return scrollLeft;
}
