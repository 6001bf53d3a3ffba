// Entry by click in note input: a click on empty staff writes the note there;
// while the pointer hovers over the staff a preview head shows where.
import { useLayoutEffect, useState, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';
import { projectStore } from '../project/projectStore';
import type { DrawResult } from './drawScore';
import { entrySignature } from './entry';
import { placeAt } from './entryActions';
import { staffPitch, staffSpot } from './entryInput';
import type { ScoreUi, ScoreUiState } from './scoreKeys';
import { CARET_MARGIN } from '../shell/noticePlace';

export function useStaffEntry(result: DrawResult | null, zoom: number, ui: ScoreUiState, control: ScoreUi): {
  onMouseMove(e: ReactMouseEvent): void;
  onMouseLeave(): void;
  /** True when the click wrote a note. */
  click(e: ReactMouseEvent): boolean;
  preview: ReactNode;
} {
  const [spot, setSpot] = useState<{ x: number; y: number } | null>(null);
  const on = !!ui.entry?.on;
  const spotAt = (e: ReactMouseEvent) => {
    const box = result?.svg?.getBoundingClientRect();
    if (!result || !box || (e.target as Element).closest?.('[data-ts-ref], [data-score-own-keys]')) return null;
    return staffSpot(result.layout, result.beatsPerBar, (e.clientX - box.left) / zoom, (e.clientY - box.top) / zoom);
  };
  return {
    onMouseMove: (e) => {
      const s = on ? spotAt(e) : null;
      setSpot((old) => (s ? (old && old.x === s.x && old.y === s.y ? old : { x: s.x, y: s.y }) : null));
    },
    onMouseLeave: () => setSpot(null),
    click: (e) => {
      if (!on) return false;
      const s = spotAt(e);
      if (!s) return false;
      const p = projectStore.getState().project;
      placeAt(control, staffPitch(s.y, s.staffTop, s.staffBottom, entrySignature(p.key, p.scale)), s.beat, e.shiftKey);
      return true;
    },
    preview: on && spot ? (
      <div className="score-entry-preview" data-testid="score-entry-preview" aria-hidden="true"
        style={{ left: (spot.x - 6.25) * zoom, top: (spot.y - 4.5) * zoom, width: 12.5 * zoom, height: 9 * zoom }} />
    ) : null,
  };
}

/**
 * Keeps the caret inside the visible paper: when it leaves, the paper scrolls so it stands 24 px inside (the
 * margin the floating notices leave the line being written, too). The paper's foot that floating notices cover
 * (`cover` px) counts as out of view.
 */
export function useCaretInView(paper: RefObject<HTMLElement | null>, caretAt: string | null, cover = 0): void {
  useLayoutEffect(() => {
    const el = paper.current;
    const caret = el?.querySelector<HTMLElement>('[data-testid="score-caret"]');
    if (!el || !caret || caretAt === null) return;
    const view = el.getBoundingClientRect();
    // While it glides the box still shows where it was; the style holds where it goes.
    const glide = (parseFloat(caret.style.left) || 0) - caret.offsetLeft;
    const box = caret.getBoundingClientRect();
    const c = { left: box.left + glide, right: box.right + glide, top: box.top, bottom: box.bottom };
    const margin = CARET_MARGIN;
    if (c.left < view.left + margin) el.scrollLeft -= view.left + margin - c.left;
    else if (c.right > view.right - margin) el.scrollLeft += c.right - (view.right - margin);
    if (c.top < view.top + margin) el.scrollTop -= view.top + margin - c.top;
    else if (c.bottom > view.bottom - cover - margin) el.scrollTop += c.bottom - (view.bottom - cover - margin);
  }, [paper, caretAt, cover]);
}
