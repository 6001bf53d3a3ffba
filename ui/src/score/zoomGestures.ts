// Zooming the score with gestures (Command or Ctrl with the wheel, a pinch),
// and keeping a note in place while the score reflows after any zoom change.
import { useEffect, useRef, type RefObject } from 'react';
import { translate } from '../i18n';
import { settingsStore } from '../stores/settingsStore';
import { quoted, refText } from './editing';
import type { ScoreUi } from './scoreKeys';

const MIN = 0.5;
const MAX = 2.5;
/** How long after a zoom change the anchor note is held in place. */
export const HOLD_MS = 700;

/** A gesture's zoom: rounded to 0.05, within 0.5 and 2.5. */
export function gestureZoom(factor: number): number {
  return Math.min(MAX, Math.max(MIN, Math.round(factor / 0.05) * 0.05));
}

/** The zoom after a wheel turn with Command or Ctrl held. */
export const wheelZoom = (zoom: number, deltaY: number) => gestureZoom(zoom * Math.exp(-0.01 * deltaY));

interface Head {
  ref: string;
  top: number;
  bottom: number;
  cx: number;
  cy: number;
}

/**
 * The note to hold in place: the focus note when it is on screen, else the
 * note nearest the gesture's point, else nearest the paper's centre.
 */
export function anchorHead(heads: readonly Head[], view: { top: number; bottom: number; cx: number; cy: number }, focus: string | null, point: { x: number; y: number } | null): Head | null {
  const focused = focus ? heads.find((h) => h.ref === focus) : undefined;
  if (focused && focused.bottom > view.top && focused.top < view.bottom) return focused;
  const at = point ?? { x: view.cx, y: view.cy };
  let best: Head | null = null;
  let dist = Infinity;
  for (const h of heads) {
    const d = Math.hypot(h.cx - at.x, h.cy - at.y);
    if (d < dist) {
      best = h;
      dist = d;
    }
  }
  return best;
}

function headsIn(paper: HTMLElement): Head[] {
  return [...paper.querySelectorAll('[data-testid="score-svg"] [data-ts-ref]')].map((el) => {
    const r = (el.querySelector('[data-ts-hit]') ?? el).getBoundingClientRect();
    return { ref: el.getAttribute('data-ts-ref') ?? '', top: r.top, bottom: r.bottom, cx: r.left + r.width / 2, cy: r.top + r.height / 2 };
  });
}

function setZoom(next: number, control: ScoreUi): void {
  if (Math.abs(next - settingsStore.getState().scoreZoom) < 1e-9) return;
  settingsStore.getState().setSetting('scoreZoom', next);
  control.announce(translate('Zoom {0} percent', [Math.round(next * 100)]));
}

/** Wheel and pinch zoom on the paper, and the anchor note held through every zoom change. */
export function useZoomGestures(paper: RefObject<HTMLDivElement | null>, control: ScoreUi): void {
  const live = useRef(control);
  live.current = control;
  useEffect(() => {
    const el = paper.current;
    if (!el) return;
    let point: { x: number; y: number } | null = null;
    let pinchFrom = 1;
    let hold: { ref: string; offset: number; until: number; frame: number } | null = null;
    const wheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      point = { x: e.clientX, y: e.clientY };
      setZoom(wheelZoom(settingsStore.getState().scoreZoom, e.deltaY), live.current);
    };
    // WebKit's pinch: a scale from where the gesture began.
    const gestureStart = (e: Event) => {
      e.preventDefault();
      pinchFrom = settingsStore.getState().scoreZoom;
    };
    const gestureChange = (e: Event) => {
      e.preventDefault();
      const g = e as Event & { scale?: number; clientX?: number; clientY?: number };
      if (typeof g.scale !== 'number') return;
      if (typeof g.clientX === 'number' && typeof g.clientY === 'number') point = { x: g.clientX, y: g.clientY };
      setZoom(gestureZoom(pinchFrom * g.scale), live.current);
    };
    const keep = () => {
      if (!hold) return;
      const head = el.querySelector(`[data-testid="score-svg"] [data-ts-ref=${quoted(hold.ref)}]`);
      if (head) {
        const drift = (head.querySelector('[data-ts-hit]') ?? head).getBoundingClientRect().top - el.getBoundingClientRect().top - hold.offset;
        if (Math.abs(drift) >= 1) el.scrollTop += drift;
      }
      if (performance.now() < hold.until) hold.frame = requestAnimationFrame(keep);
      else hold = null;
    };
    // Read before the view draws the new zoom: where the anchor note stands now.
    const unsubscribe = settingsStore.subscribe((s, before) => {
      if (s.scoreZoom === before.scoreZoom) return;
      const box = el.getBoundingClientRect();
      const focus = live.current.get().focus;
      const head = anchorHead(headsIn(el), { top: box.top, bottom: box.bottom, cx: box.left + box.width / 2, cy: box.top + box.height / 2 }, focus ? refText(focus) : null, point);
      point = null;
      if (hold) cancelAnimationFrame(hold.frame);
      hold = head ? { ref: head.ref, offset: head.top - box.top, until: performance.now() + HOLD_MS, frame: requestAnimationFrame(keep) } : null;
    });
    el.addEventListener('wheel', wheel, { passive: false });
    el.addEventListener('gesturestart', gestureStart);
    el.addEventListener('gesturechange', gestureChange);
    return () => {
      unsubscribe();
      if (hold) cancelAnimationFrame(hold.frame);
      el.removeEventListener('wheel', wheel);
      el.removeEventListener('gesturestart', gestureStart);
      el.removeEventListener('gesturechange', gestureChange);
    };
  }, [paper]);
}
