// Page-wide behaviours the main view mounts: no stray context menu, no click
// through on activation, the inactive-window and keyboard-navigation marks.
import { useEffect } from 'react';

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number']);

export function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type);
}

const CLICK_GUARD_MS = 600;

export function useGlobalBehaviours(): void {
  useEffect(() => {
    const root = document.documentElement;
    const cleanups: (() => void)[] = [];
    const on = <K extends keyof DocumentEventMap>(type: K, fn: (e: DocumentEventMap[K]) => void, capture = true) => {
      document.addEventListener(type, fn as EventListener, capture);
      cleanups.push(() => document.removeEventListener(type, fn as EventListener, capture));
    };

    on('contextmenu', (e) => {
      if (!allowsContextMenu(e.target)) e.preventDefault();
    });

    // A press that arrives just after the window regains focus only activated
    // the window; the root is marked "data-window-activating" meanwhile.
    let guardUntil = 0;
    let guardTimer: ReturnType<typeof setTimeout> | undefined;
    const endGuard = () => {
      guardUntil = 0;
      clearTimeout(guardTimer);
      root.removeAttribute('data-window-activating');
    };
    const setFocused = (focused: boolean) => {
      if (focused) {
        if (root.hasAttribute('data-window-inactive')) {
          guardUntil = Date.now() + CLICK_GUARD_MS;
          root.setAttribute('data-window-activating', '');
          clearTimeout(guardTimer);
          guardTimer = setTimeout(endGuard, CLICK_GUARD_MS);
        }
        root.removeAttribute('data-window-inactive');
      } else {
        root.setAttribute('data-window-inactive', '');
      }
    };
    cleanups.push(() => clearTimeout(guardTimer));
    const guard = (e: Event) => {
      if (Date.now() >= guardUntil) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.type === 'click') endGuard();
    };
    on('pointerdown', guard);
    on('mousedown', guard);
    on('click', guard);

    // The shell offers no focus-change event of its own; the page's blur and
    // focus events follow the native window.
    const onBlur = () => setFocused(false);
    const onFocus = () => setFocused(true);
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    cleanups.push(() => {
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
    });

    on('keydown', (e) => {
      if (e.key === 'Tab') root.setAttribute('data-keyboard-nav', '');
    });
    const pointer = () => root.removeAttribute('data-keyboard-nav');
    on('pointerdown', pointer);
    on('mousedown', pointer);

    return () => {
      for (const c of cleanups) c();
    };
  }, []);
}
