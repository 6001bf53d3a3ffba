// Where the keyboard's focus goes in the score: the paper while it has no
// notes, otherwise the focus note's option in the notes listbox. The view
// takes the focus when it is shown, and keeps it when a drawing replaces the
// element that held it, so the score's keys keep working from the keyboard.
import { useEffect, useRef, type RefObject } from 'react';
import { quoted, refText, type NoteRef } from './editing';

/** The element of the score that takes the focus: the focus note's option, else the tabbable option, else the paper. */
export function scoreFocusTarget(paper: HTMLElement, focus: NoteRef | null): HTMLElement {
  const options = paper.querySelector('[data-testid="score-notes"]');
  const own = focus ? options?.querySelector<HTMLElement>(`[data-ref=${quoted(refText(focus))}]`) : null;
  return own ?? options?.querySelector<HTMLElement>('[role="option"][tabindex="0"]') ?? paper;
}

/** Whether the view, when it is shown, may take the focus from `active`: not from a text field or an open dialog. */
export function mayTakeFocus(active: Element | null): boolean {
  if (!active || active === document.body || active === document.documentElement) return true;
  if (active.closest('[role="dialog"], [role="alertdialog"], [role="menu"], [aria-modal="true"]')) return false;
  const tag = active.tagName;
  return !(tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (active as HTMLElement).isContentEditable);
}

function nowhere(): boolean {
  const a = document.activeElement;
  return !a || a === document.body || a === document.documentElement;
}

/**
 * Gives the score the focus when the view is shown (once its first drawing is
 * in place, the focus note when it has notes), and gives it back whenever the
 * element that held it leaves the page while the focus was in the score: a
 * new drawing (note input turned on or off, an edit) makes the notes' options
 * afresh. Answers the function that gives the focus back to the score after a
 * menu opened from it closes, unless the focus went on somewhere (a dialog the
 * menu opened).
 */
export function useScoreFocus(paper: RefObject<HTMLElement | null>, focusNote: () => NoteRef | null): () => void {
  const giveBack = useRef(() => {});
  useEffect(() => {
    const el = paper.current;
    if (!el) return;
    const place = () => scoreFocusTarget(el, focusNote()).focus({ preventScroll: true });
    giveBack.current = () => setTimeout(() => {
      if (el.isConnected && nowhere()) place();
    }, 0);
    // Until the first drawing is in place the view is still arriving: the focus goes on to the notes then.
    let arriving = mayTakeFocus(document.activeElement);
    if (arriving) el.focus({ preventScroll: true });
    let held = arriving;
    const onFocusIn = (e: FocusEvent) => {
      held = el.contains(e.target as Node);
      if (!held) arriving = false;
    };
    const onPointerDown = (e: Event) => {
      arriving = false;
      if (!el.contains(e.target as Node)) held = false;
    };
    // Once the drawing is in place the view has arrived: a paper with notes is left out of the tab
    // order, and the focus waits for their options.
    const arrive = () => {
      if (el.dataset.drawing !== 'current') return;
      const target = scoreFocusTarget(el, focusNote());
      if (target === el && el.tabIndex < 0) return;
      arriving = false;
      if (document.activeElement === el || nowhere()) target.focus({ preventScroll: true });
    };
    if (arriving) arrive();
    const watch = new MutationObserver(() => {
      if (arriving) arrive();
      else if (held && nowhere()) place();
    });
    watch.observe(el, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-drawing'] });
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => {
      watch.disconnect();
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('pointerdown', onPointerDown, true);
    };
    // Set up once, for the view's life; the focus note is read when it is needed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return () => giveBack.current();
}
