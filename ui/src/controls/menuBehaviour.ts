// Shared behaviour of menus and popovers: the confirmation flash of a chosen
// item and closing on a press outside.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { animationsOff } from '../shell/motion';

const FLASH_MS = 140;
const FLASH_DEADLINE_MS = 220;

function hoverColour(element: HTMLElement): string {
  const current = getComputedStyle(element).backgroundColor;
  if (current && current !== 'transparent' && current !== 'rgba(0, 0, 0, 0)') return current;
  const variable = getComputedStyle(element).getPropertyValue('--menu-item-bg-hover').trim();
  return variable || 'rgba(127, 127, 127, 0.18)';
}

/** Flashes a chosen menu item, then runs the action (at the latest 220 ms later). */
export function flashMenuItem(element: HTMLElement | null, action: () => void): void {
  if (!element || animationsOff() || typeof element.animate !== 'function') {
    action();
    return;
  }
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    action();
  };
  const colour = hoverColour(element);
  try {
    const animation = element.animate(
      [
        { backgroundColor: 'transparent', offset: 0 },
        { backgroundColor: 'transparent', offset: 0.5 },
        { backgroundColor: colour, offset: 0.5 },
        { backgroundColor: colour, offset: 1 },
      ],
      { duration: FLASH_MS, easing: 'linear' },
    );
    animation.onfinish = finish;
    animation.oncancel = finish;
  } catch {
    finish();
    return;
  }
  setTimeout(finish, FLASH_DEADLINE_MS);
}

/**
 * While installed, a pointer press outside the given elements (and outside any
 * element marked data-portal-child) is cancelled and closes the popover.
 */
export function closeOnOutsidePress(elements: () => (Element | null)[], onClose: () => void): () => void {
  const handler = (event: PointerEvent) => {
    const target = event.target as Node | null;
    if (!target) return;
    if (elements().some((el) => el?.contains(target))) return;
    if (target instanceof Element && target.closest('[data-portal-child]')) return;
    event.preventDefault();
    event.stopPropagation();
    onClose();
  };
  document.addEventListener('pointerdown', handler, true);
  return () => document.removeEventListener('pointerdown', handler, true);
}

export function useCloseOnOutsidePress(
  enabled: boolean,
  elements: () => (Element | null)[],
  onClose: () => void,
): void {
  const latest = useRef({ elements, onClose });
  latest.current = { elements, onClose };
  // Installed and removed with the render that shows or closes the popover: a
  // listener left for a later effect pass would cancel the next press on the
  // page after the popover has already gone.
  useLayoutEffect(() => {
    if (!enabled) return;
    return closeOnOutsidePress(() => latest.current.elements(), () => latest.current.onClose());
  }, [enabled]);
}

/** While open: a press outside the elements or Escape closes the popover. */
export function useClosingPopover(open: boolean, elements: () => (Element | null)[], onClose: () => void): void {
  useCloseOnOutsidePress(open, elements, onClose);
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') latest.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);
}

const WINDOW_MARGIN = 8;

/**
 * Keeps an open popover (drawn with a fixed position) inside the window, 8 px
 * from its edges. Hung under `anchor` (its control), a popover with too little
 * room below opens above the control when there is more room there; hung
 * `beside` a row (a submenu), one with too little room on the right opens on
 * the row's left. Past the edges it is moved back in, and one taller than its
 * room is cut to it and scrolls.
 */
export function keepInWindow(el: HTMLElement, place: { anchor?: DOMRect; beside?: DOMRect } = {}): void {
  const m = WINDOW_MARGIN;
  const r = el.getBoundingClientRect();
  // Its whole height, also while it is cut and scrolls.
  const whole = Math.max(r.height, el.scrollHeight + el.offsetHeight - el.clientHeight);
  let left = r.left;
  let top = r.top;
  let room = window.innerHeight - 2 * m;
  const { anchor, beside } = place;
  if (beside && left + r.width > window.innerWidth - m) left = beside.left - 4 - r.width;
  if (anchor) {
    const below = window.innerHeight - m - (anchor.bottom + 4);
    const above = anchor.top - 4 - m;
    if (whole > below && above > below) {
      room = above;
      top = anchor.top - 4 - Math.min(whole, above);
    } else {
      room = Math.max(below, 0);
      top = anchor.bottom + 4;
    }
  }
  if (whole > room + 0.5) {
    el.style.maxHeight = `${Math.max(room, 0)}px`;
    el.style.overflowY = 'auto';
  } else if (el.style.maxHeight) {
    el.style.maxHeight = '';
    el.style.overflowY = '';
  }
  const height = Math.min(whole, room);
  left = Math.max(m, Math.min(left, window.innerWidth - m - r.width));
  top = Math.max(m, Math.min(top, window.innerHeight - m - height));
  if (Math.abs(left - r.left) > 0.5 || Math.abs(top - r.top) > 0.5) {
    el.style.left = `${left}px`;
    el.style.right = 'auto';
    el.style.top = `${top}px`;
    el.style.bottom = 'auto';
  }
}

/**
 * Keeps the popover `ref` inside the window after every drawing while it is
 * open, and when the window changes size (`place` as for `keepInWindow`).
 */
export function useKeptInWindow(ref: React.RefObject<HTMLElement | null>, open: boolean, place?: () => { anchor?: DOMRect; beside?: DOMRect }): void {
  const latest = useRef(place);
  latest.current = place;
  useLayoutEffect(() => {
    if (open && ref.current) keepInWindow(ref.current, latest.current?.());
  });
  useEffect(() => {
    if (!open) return;
    const again = () => ref.current && keepInWindow(ref.current, latest.current?.());
    window.addEventListener('resize', again);
    return () => window.removeEventListener('resize', again);
  }, [open, ref]);
}
