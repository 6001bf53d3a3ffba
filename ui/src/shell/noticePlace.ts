// Where the floating notices stand. They take no room: they float over the
// foot of the editor's column, above the score's keyboard when it shows, and
// the restore toasts stand with them. They never lie over a card that floats
// at the window's foot (the update card keeps to the sidebar's column), and
// while a line is written in the score they leave it in view: the paper
// scrolls the line out from under them, and where the paper is too short for
// that, they float over the foot of the sidebar instead, above its cards.
import { useCallback, useRef } from 'react';
import { createStore } from 'zustand/vanilla';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** What the notices' place depends on, in CSS px of the window. */
export interface NoticeRoom {
  width: number;
  height: number;
  /** The editor's column, where the notices float when they can. */
  editor: { left: number; right: number };
  /** The sidebar's column (its top too), when the window shows it. */
  sidebar: { left: number; right: number; top: number } | null;
  /** What the notices stand on in the editor's column: the top of the score's keyboard, else the window's foot. */
  floor: number;
  /** The cards floating at the window's foot: no notice lies over one. */
  cards: readonly Box[];
  /** While a line is written in the score: the part of the paper that shows, and the line's height. */
  writing: { paper: { top: number; bottom: number }; line: number } | null;
  /** The height of the notices together, in the column they stand in now (`column`). */
  stack: number;
  column: 'editor' | 'sidebar';
  /** The sidebar's foot was found too short for the notices as they are (they wrap taller in its narrower column). */
  asideRefused: boolean;
}

export interface NoticePlace {
  column: 'editor' | 'sidebar';
  /** The stack's distances from the window's left, right and bottom edges (fixed position). */
  left: number;
  right: number;
  bottom: number;
  /** How much of the paper's foot the notices lie over: the paper scrolls the line being written out from under it. */
  cover: number;
  /** Whether the sidebar's foot is now known to be too short for the notices as they are. */
  asideRefused: boolean;
}

/** From the column's sides. */
const EDGE = 16;
/** Above the floor of the editor's column. */
const LIFT = 12;
/** Between the notices and a card, the line being written or the sidebar's top. */
const GAP = 8;
/** How far inside the paper's view the caret is kept (the score's own rule). */
export const CARET_MARGIN = 24;

/** In one column, standing on `floor`, raised above every card whose place they would share. */
function inColumn(room: NoticeRoom, column: 'editor' | 'sidebar', sides: { left: number; right: number }, floor: number): Omit<NoticePlace, 'cover' | 'asideRefused'> {
  const left = sides.left + EDGE;
  const right = sides.right - EDGE;
  let bottom = room.height - floor + LIFT;
  // A card is stepped over only where the stack would meet it; raised above one, it may meet the next.
  for (let raised = true; raised;) {
    raised = false;
    for (const card of room.cards) {
      const foot = room.height - bottom;
      const meets = card.left < right && card.right > left && card.top < foot && card.bottom > foot - room.stack;
      if (meets && room.height - card.top + GAP > bottom) {
        bottom = room.height - card.top + GAP;
        raised = true;
      }
    }
  }
  return { column, left, right: room.width - right, bottom };
}

export function placeNotices(room: NoticeRoom): NoticePlace {
  const home = inColumn(room, 'editor', room.editor, room.floor);
  const writing = room.writing;
  const refused = room.asideRefused;
  if (!writing || room.stack <= 0) return { ...home, cover: 0, asideRefused: refused };
  const top = room.height - home.bottom - room.stack;
  const cover = Math.max(0, Math.ceil(writing.paper.bottom - (top - GAP)));
  // The paper's part above the notices holds the line with the caret's margins: it scrolls the line there.
  const above = top - GAP - writing.paper.top;
  if (cover === 0 || above >= writing.line + 2 * CARET_MARGIN || !room.sidebar) return { ...home, cover, asideRefused: refused };
  const aside = inColumn(room, 'sidebar', room.sidebar, room.height);
  if (room.height - aside.bottom - room.stack >= room.sidebar.top + GAP) {
    // Measured in the wider editor's column the stack may still wrap too tall for the sidebar's: once it has, it
    // stays in the editor's column (the caller forgets the refusal when the notices or the window change).
    if (room.column === 'sidebar' || !refused) return { ...aside, cover: 0, asideRefused: refused };
  }
  // Too tall for the sidebar's foot as well: the editor's column after all.
  return { ...home, cover, asideRefused: refused || room.column === 'sidebar' };
}

// ---- In the page ----

type Part = 'keyboard' | 'paper' | 'caret' | 'card';

/** How much of the paper's foot the notices cover now (the score pads its paper by it). */
export const noticeCoverStore = createStore<{ cover: number }>(() => ({ cover: 0 }));

const parts = new Map<Part, Set<Element>>();
const partListeners = new Set<() => void>();

/**
 * Tells the notices' placement about an element it goes by: the score's
 * keyboard, the paper and the caret while a line is written, a card at the
 * window's foot. Answers the function that takes it back.
 */
export function registerNoticePart(part: Part, el: Element): () => void {
  const set = parts.get(part) ?? new Set<Element>();
  parts.set(part, set);
  set.add(el);
  for (const l of partListeners) l();
  return () => {
    set.delete(el);
    for (const l of partListeners) l();
  };
}

/** `registerNoticePart` as a ref: the element is told about while it is in the page. */
export function useNoticePart(part: Part): (el: Element | null) => void {
  const unregister = useRef<(() => void) | null>(null);
  return useCallback((el: Element | null) => {
    unregister.current?.();
    unregister.current = el ? registerNoticePart(part, el) : null;
  }, [part]);
}

const first = (part: Part): Element | null => parts.get(part)?.values().next().value ?? null;
const boxOf = (el: Element | null): DOMRect | null => (el && el.isConnected ? el.getBoundingClientRect() : null);

/** The room as the page lays it out now; `asideRefused` as the last placement found it. */
function measureNoticeRoom(stack: HTMLElement, asideRefused: boolean): NoticeRoom {
  const width = window.innerWidth;
  const height = window.innerHeight;
  const editorBox = boxOf(document.querySelector('[data-testid="editor-section"]'));
  const sidebarBox = boxOf(document.querySelector('[data-testid="controls-sidebar"]'));
  const keyboard = boxOf(first('keyboard'));
  const floor = keyboard && keyboard.height > 0 ? Math.min(height, keyboard.top) : height;
  const paper = boxOf(first('paper'));
  const caret = boxOf(first('caret'));
  const shown = paper && editorBox ? { top: Math.max(paper.top, editorBox.top), bottom: Math.min(paper.bottom, editorBox.bottom, floor) } : null;
  return {
    width,
    height,
    editor: editorBox && editorBox.width > 0 ? { left: editorBox.left, right: editorBox.right } : { left: 0, right: width },
    sidebar: sidebarBox && sidebarBox.width > 0 ? { left: sidebarBox.left, right: sidebarBox.right, top: sidebarBox.top } : null,
    floor,
    cards: [...(parts.get('card') ?? [])].map(boxOf).filter((b): b is DOMRect => !!b && b.width > 0),
    writing: shown && caret && caret.height > 0 && shown.bottom > shown.top ? { paper: shown, line: caret.height } : null,
    stack: stack.getBoundingClientRect().height,
    column: stack.dataset.column === 'sidebar' ? 'sidebar' : 'editor',
    asideRefused,
  };
}

/**
 * Keeps the notices' stack (`stack`, a fixed element) in its place: again
 * whenever it, a part it goes by or the window changes size, or the view
 * scrolls the paper.
 */
export function installNoticePlacement(stack: HTMLElement): () => void {
  let observed: Element[] = [];
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => place()) : null;
  const observe = () => {
    const now = [stack, document.querySelector('[data-testid="editor-section"]'), document.querySelector('[data-testid="controls-sidebar"]'),
      ...[...parts.values()].flatMap((set) => [...set])].filter((e): e is Element => !!e);
    if (now.length === observed.length && now.every((e, i) => e === observed[i])) return;
    observer?.disconnect();
    for (const el of now) observer?.observe(el);
    observed = now;
  };
  // What the stack holds, or the window's size, changed: the sidebar's foot may hold it now.
  let asideRefused = false;
  const afresh = () => {
    asideRefused = false;
    place();
  };
  const contents = typeof MutationObserver === 'function' ? new MutationObserver(afresh) : null;
  contents?.observe(stack, { childList: true, subtree: true, characterData: true });
  const place = () => {
    const at = placeNotices(measureNoticeRoom(stack, asideRefused));
    asideRefused = at.asideRefused;
    stack.style.left = `${at.left}px`;
    stack.style.right = `${at.right}px`;
    stack.style.bottom = `${at.bottom}px`;
    stack.dataset.column = at.column;
    if (noticeCoverStore.getState().cover !== at.cover) noticeCoverStore.setState({ cover: at.cover });
  };
  let queued = 0;
  const later = () => {
    if (!queued) queued = requestAnimationFrame(() => {
      queued = 0;
      place();
    });
  };
  const changed = () => {
    observe();
    place();
  };
  partListeners.add(changed);
  window.addEventListener('resize', afresh);
  // A view that scrolls moves the paper (and with it the room the line needs).
  const scrolled = (e: Event) => {
    const paper = first('paper');
    if (paper && e.target instanceof Node && e.target !== paper && e.target.contains(paper)) later();
  };
  window.addEventListener('scroll', scrolled, true);
  changed();
  return () => {
    partListeners.delete(changed);
    window.removeEventListener('resize', afresh);
    contents?.disconnect();
    window.removeEventListener('scroll', scrolled, true);
    if (queued) cancelAnimationFrame(queued);
    observer?.disconnect();
    noticeCoverStore.setState({ cover: 0 });
  };
}
