// Where the keyboard's focus goes in the score: the paper while it has no
// notes, otherwise the focus note's option in the notes listbox. The view
// takes the focus when it is shown, and keeps it when a drawing replaces the
// element that held it, so the score's keys keep working from the keyboard.
// While note input is on, the letters belong to the score: whatever the
// pointer used on the way (a button, a toggle, a menu, a list, a dialog) hands
// the focus back once it is done with, and nothing takes it from a menu or
// dialog while that is open.
import { useEffect, useRef, type RefObject } from 'react';
import { isModalOpen } from '../shell/ModalDialog';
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

/** A control that acts and is done with, when the pointer uses it. */
const CONTROL = 'button, [role="button"], [role="switch"], [role="tab"], [role="radio"], [role="checkbox"], a[href], summary, '
  + 'input[type="range"], input[type="checkbox"], input[type="radio"]';
/** What a press gives the focus to, besides the controls. */
const FOCUSABLE = 'input, textarea, select, [contenteditable="true"], [tabindex]';
/** Where a press leaves the control in use as it was: the menus and dialogs a control opens keep the focus themselves. */
const OPENED = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [aria-modal="true"], [data-portal-child]';

/**
 * Whether a menu, list, picker or dialog is open outside the score (one fading out after it closed does not
 * count): until it closes, the focus stays where it is. A panel that lies in the page's flow (the key picker in
 * the sidebar) holds the focus only while the focus is in it.
 */
export function openOutside(paper: HTMLElement): boolean {
  for (const el of document.querySelectorAll<HTMLElement>(OPENED)) {
    if (paper.contains(el) || el.closest('[data-closing], [hidden]')) continue;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') continue;
    if (el.contains(document.activeElement) || floats(el)) return true;
  }
  return false;
}

/** Whether `el` lies over the page rather than in its flow: it, or a box around it, is placed fixed or absolute. */
function floats(el: HTMLElement): boolean {
  for (let e: HTMLElement | null = el; e && e !== document.body; e = e.parentElement) {
    const position = getComputedStyle(e).position;
    if (position === 'fixed' || position === 'absolute') return true;
  }
  return el.parentElement === document.body;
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
export function useScoreFocus(paper: RefObject<HTMLElement | null>, focusNote: () => NoteRef | null, noteInput: () => boolean = () => false): () => void {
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
    // In note input: the control outside the score the pointer last used. Once nothing is open outside the
    // score (its menu, list, picker or dialog closed again) and the focus is on that control or nowhere (the
    // element that held it left the page: a menu closed by Escape or a choice, a dialog by its button), the
    // score takes the focus back.
    let used: HTMLElement | null = null;
    // Between the press and its click the control is not done yet (the press gives it the focus first).
    let pressing = false;
    let pending: ReturnType<typeof setTimeout> | undefined;
    const settle = () => {
      if (pending !== undefined) return;
      pending = setTimeout(() => {
        pending = undefined;
        if (pressing || !el.isConnected || !noteInput() || isModalOpen() || openOutside(el)) return;
        const onUsed = !!used && document.activeElement === used;
        // (a dialog fading out after it closed holds the focus for the fade: the letters go to the score at once)
        if (!onUsed && !nowhere() && !document.activeElement?.closest('[data-closing]')) return;
        used = null;
        place();
      }, 0);
    };
    const use = (control: HTMLElement | null) => {
      used = control;
    };
    // A menu or dialog that closes, or the element with the focus taken out of the page, shows in the page's
    // elements; the focus leaves them without an event of its own.
    const pageWatch = new MutationObserver(() => {
      if (noteInput() && (used || nowhere() || document.activeElement?.closest('[data-closing]'))) settle();
    });
    const onFocusIn = (e: FocusEvent) => {
      held = el.contains(e.target as Node);
      if (!held) arriving = false;
      if (used && e.target === used && !pressing) settle();
    };
    const onFocusOut = (e: FocusEvent) => {
      if (!e.relatedTarget && noteInput()) settle();
    };
    const onPointerDown = (e: Event) => {
      arriving = false;
      pressing = true;
      const inside = el.contains(e.target as Node);
      if (!inside) held = false;
      // A press in a menu or dialog, or on nothing that takes the focus (a press outside a menu), leaves the
      // control in use as it was; in a field, none is.
      const target = e.target instanceof Element ? e.target : null;
      if (inside || !noteInput()) use(null);
      else if (!target?.closest(OPENED)) use(target?.closest<HTMLElement>(CONTROL) ?? (target?.closest(FOCUSABLE) ? null : used));
    };
    const onPointerUp = () => {
      pressing = false;
      if (noteInput()) settle();
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && noteInput()) settle();
    };
    const onClick = (e: Event) => {
      if (used && used.contains(e.target as Node)) settle();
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
    pageWatch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-expanded', 'disabled', 'data-closing'] });
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('focusout', onFocusOut);
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('pointerup', onPointerUp, true);
    document.addEventListener('pointercancel', onPointerUp, true);
    document.addEventListener('click', onClick);
    document.addEventListener('keyup', onKeyUp, true);
    return () => {
      clearTimeout(pending);
      watch.disconnect();
      pageWatch.disconnect();
      document.removeEventListener('keyup', onKeyUp, true);
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('focusout', onFocusOut);
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('pointerup', onPointerUp, true);
      document.removeEventListener('pointercancel', onPointerUp, true);
      document.removeEventListener('click', onClick);
    };
    // Set up once, for the view's life; the focus note and note input are read when they are needed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return () => giveBack.current();
}
