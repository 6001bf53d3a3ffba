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
