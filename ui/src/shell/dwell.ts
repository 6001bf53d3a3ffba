// The dwell timer of notices and toasts: counts down in steps of 200 ms (a
// late step counts at most 1 s), and not while the pointer rests on the
// element, focus is inside it, the page is hidden or a modal dialog is open;
// after such a pause at least 2 s remain.
import { type RefObject, useEffect, useRef } from 'react';
import { isModalOpen } from './ModalDialog';

const STEP_MS = 200;
const MAX_STEP_MS = 1_000;
const RESUME_MIN_MS = 2_000;

/** Calls `onEnd` once the element at `ref` has been readable for `dwellMs` (none: it stays). */
export function useDwell(ref: RefObject<HTMLElement | null>, dwellMs: number | undefined, onEnd: () => void): void {
  const latestEnd = useRef(onEnd);
  latestEnd.current = onEnd;
  useEffect(() => {
    if (dwellMs === undefined) return undefined;
    const el = ref.current;
    let hovered = false;
    const enter = () => (hovered = true);
    const leave = () => (hovered = false);
    el?.addEventListener('pointerenter', enter);
    el?.addEventListener('pointerleave', leave);
    let remaining = dwellMs;
    let paused = false;
    let last = Date.now();
    const tick = setInterval(() => {
      const now = Date.now();
      const step = Math.min(MAX_STEP_MS, now - last);
      last = now;
      const focusInside = el?.contains(document.activeElement) ?? false;
      if (hovered || focusInside || document.hidden || isModalOpen()) {
        paused = true;
        return;
      }
      if (paused) {
        paused = false;
        remaining = Math.max(remaining, RESUME_MIN_MS);
      }
      remaining -= step;
      if (remaining <= 0) {
        clearInterval(tick);
        latestEnd.current();
      }
    }, STEP_MS);
    return () => {
      clearInterval(tick);
      el?.removeEventListener('pointerenter', enter);
      el?.removeEventListener('pointerleave', leave);
    };
    // The count starts when the element shows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dwellMs]);
}
