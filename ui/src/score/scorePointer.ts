// Dragging in the score: a drag from a note head moves the selection (5 px a
// key step upward, the bar's beat map across, rounded to the grid); a drag on
// empty paper draws a band that selects the heads whose centre lies inside.
import { useEffect, useRef, type RefObject } from 'react';
import { translate } from '../i18n';
import { projectStore } from '../project/projectStore';
import { transportControls } from '../playback/transportState';
import { spellPitch } from '../notation/spelling';
import { moveByStep, parseRef, refText, type NoteRef } from './editing';
import { entrySignature } from './entry';
import { snapToGrid } from './moves';
import { beatAt } from './ScoreView';
import { moveSelectionInTime, positionText, type ScoreUi } from './scoreKeys';
import type { DrawResult } from './drawScore';

/** A pointer travels this far before a press becomes a drag. */
export const DRAG_THRESHOLD_PX = 3;
/** Drawing units a key step is, vertically. */
const STEP_PX = 5;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The band between two points, whichever way it was drawn. */
export function band(a: { x: number; y: number }, b: { x: number; y: number }): Box {
  return { left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) };
}

/** The heads whose centre lies inside the band, in the order given. */
export function headsInBand(heads: readonly { ref: NoteRef; box: Box }[], b: Box): NoteRef[] {
  return heads.filter(({ box }) => {
    const cx = (box.left + box.right) / 2;
    const cy = (box.top + box.bottom) / 2;
    return cx >= b.left && cx <= b.right && cy >= b.top && cy <= b.bottom;
  }).map((h) => h.ref);
}

/** Adds the band's notes to a selection (with Shift, Command or Ctrl) or replaces it. */
export function bandSelection(before: readonly NoteRef[], inside: readonly NoteRef[], add: boolean): NoteRef[] {
  if (!add) return [...inside];
  const have = new Set(before.map(refText));
  return [...before, ...inside.filter((r) => !have.has(refText(r)))];
}

/**
 * Steps and beats of a drag: upward 5 drawing units a step; across, the
 * difference of the beats under the two points in the grabbed row, on the grid.
 */
export function dragMove(result: Pick<DrawResult, 'layout' | 'beatsPerBar'>, from: { x: number; y: number }, to: { x: number; y: number }): { steps: number; beats: number | null } {
  const steps = Math.round((from.y - to.y) / STEP_PX);
  const a = beatAt(result, from.x, from.y);
  const b = beatAt(result, to.x, from.y);
  return { steps, beats: a === null || b === null ? null : snapToGrid(b - a) };
}

const headsOf = (svg: SVGSVGElement) => [...svg.querySelectorAll<SVGElement>('[data-ts-ref]')];

/** One note as the pointer's announcements name it: pitch and position. */
export function describeNote(ref: NoteRef): string {
  const p = projectStore.getState().project;
  const note = p.tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
  if (!note) return '';
  return `${spellPitch(note.pitch, p.key ? { tonicName: p.key, minor: p.scale === 'minor' } : { minor: false }).name}, ${positionText(note.start)}`;
}

/** Says what the pointer selected. */
export function selectionSaid(selection: readonly NoteRef[], one: (r: NoteRef) => string): string {
  if (selection.length === 0) return translate('Selection cleared');
  return selection.length === 1 ? translate('Selected {0}', [one(selection[0])]) : translate('Selected {0} notes', [selection.length]);
}

interface Press {
  id: number;
  x: number;
  y: number;
  head: NoteRef | null;
  add: boolean;
  dragging: boolean;
  moved: NoteRef[];
  steps: number;
  beats: number;
  sounded: number | null;
  bandEl: HTMLDivElement | null;
}

/**
 * The look of a drag: the dragged heads go translucent, and their notes'
 * stems, flags and beams hide until the drop redraws them moved. A beam
 * hides as soon as one of the notes it joins is dragged.
 */
export function showDragging(svg: SVGSVGElement, heads: readonly SVGElement[]): void {
  const notes = new Set<string>();
  for (const h of heads) {
    h.classList.add('ts-drag-head');
    const note = h.closest('.vf-stavenote');
    note?.classList.add('ts-dragging');
    if (note?.id) notes.add(note.id);
  }
  for (const beam of svg.querySelectorAll('[data-ts-beam-notes]')) {
    if ((beam.getAttribute('data-ts-beam-notes') ?? '').split(' ').some((id) => notes.has(id))) beam.classList.add('ts-dragging');
  }
}

/** Puts back what showDragging changed. */
export function clearDragging(svg: SVGSVGElement): void {
  for (const h of svg.querySelectorAll<SVGElement>('.ts-drag-head')) {
    h.classList.remove('ts-drag-head');
    h.style.removeProperty('transform');
  }
  for (const g of svg.querySelectorAll('.ts-dragging')) g.classList.remove('ts-dragging');
}

/** Wires note dragging and the selection band to the paper. */
export function useScorePointer(paper: RefObject<HTMLDivElement | null>, result: DrawResult | null, zoom: number, control: ScoreUi, enabled: boolean): void {
  const live = useRef({ result, zoom, control, enabled });
  live.current = { result, zoom, control, enabled };
  useEffect(() => {
    const el = paper.current;
    if (!el) return;
    let press: Press | null = null;
    let swallowClick = false;
    // Drawing units of a client point, from the drawing's top left.
    const local = (x: number, y: number) => {
      const box = live.current.result?.svg?.getBoundingClientRect();
      const z = live.current.zoom || 1;
      return box ? { x: (x - box.left) / z, y: (y - box.top) / z } : null;
    };
    const draggedEls = () => {
      const svg = live.current.result?.svg;
      if (!svg || !press) return [];
      const picked = new Set(press.moved.map(refText));
      return headsOf(svg).filter((h) => picked.has(h.getAttribute('data-ts-ref') ?? ''));
    };
    const clearDragLook = () => {
      const svg = live.current.result?.svg;
      if (svg) clearDragging(svg);
    };
    const down = (e: PointerEvent) => {
      if (e.button !== 0 || !live.current.enabled || !live.current.result?.svg) return;
      const target = e.target as Element;
      if (target.closest('[data-score-own-keys], button, input, [role="menu"]')) return;
      if (live.current.control.get().entry?.on) return;
      const head = target.closest('[data-ts-ref]');
      press = { id: e.pointerId, x: e.clientX, y: e.clientY, head: head ? parseRef(head.getAttribute('data-ts-ref') ?? '') : null,
        add: e.shiftKey || e.metaKey || e.ctrlKey, dragging: false, moved: [], steps: 0, beats: 0, sounded: null, bandEl: null };
    };
    const move = (e: PointerEvent) => {
      if (!press || e.pointerId !== press.id) return;
      const { control: ui, result: r, zoom: z } = live.current;
      if (!press.dragging) {
        if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < DRAG_THRESHOLD_PX) return;
        press.dragging = true;
        try {
          el.setPointerCapture(e.pointerId);
        } catch {
          // a synthetic pointer has nothing to capture
        }
        if (press.head) {
          const sel = ui.get().selection;
          press.moved = sel.some((s) => refText(s) === refText(press!.head!)) ? sel : [press.head];
          const svg = live.current.result?.svg;
          if (svg) showDragging(svg, draggedEls());
        } else {
          const b = document.createElement('div');
          b.className = 'score-band';
          b.setAttribute('data-testid', 'score-band');
          el.appendChild(b);
          press.bandEl = b;
        }
      }
      e.preventDefault();
      if (press.head && r) {
        const from = local(press.x, press.y);
        const to = local(e.clientX, e.clientY);
        if (!from || !to) return;
        const m = dragMove(r, from, to);
        press.steps = m.steps;
        if (m.beats !== null) press.beats = m.beats;
        for (const h of draggedEls()) h.style.transform = `translate(${(e.clientX - press.x) / z}px, ${-press.steps * STEP_PX}px)`;
        const p = projectStore.getState().project;
        const track = p.tracks.find((t) => t.id === press!.head!.trackId);
        const grabbed = track?.notes[press.head.index];
        if (grabbed) {
          const pitch = moveByStep(grabbed, press.steps, entrySignature(p.key, p.scale)).pitch;
          if (pitch !== press.sounded) {
            if (press.sounded !== null) transportControls.previewNote(pitch, track?.instrument ?? 'piano', 0.4);
            press.sounded = pitch;
          }
        }
      } else if (press.bandEl) {
        const host = el.getBoundingClientRect();
        const b = band({ x: press.x, y: press.y }, { x: e.clientX, y: e.clientY });
        Object.assign(press.bandEl.style, {
          left: `${b.left - host.left + el.scrollLeft}px`, top: `${b.top - host.top + el.scrollTop}px`,
          width: `${b.right - b.left}px`, height: `${b.bottom - b.top}px`,
        });
      }
    };
    const up = (e: PointerEvent) => {
      if (!press || e.pointerId !== press.id) return;
      const p = press;
      press = null;
      if (!p.dragging) return;
      swallowClick = true;
      setTimeout(() => (swallowClick = false), 0);
      const ui = live.current.control;
      if (p.head) {
        clearDragLook();
        ui.set({ selection: p.moved, focus: p.head });
        moveSelectionInTime(ui, p.steps, p.beats);
      } else {
        p.bandEl?.remove();
        const svg = live.current.result?.svg;
        const b = band({ x: p.x, y: p.y }, { x: e.clientX, y: e.clientY });
        const heads = svg ? headsOf(svg).map((h) => {
          const r = (h.querySelector('[data-ts-hit]') ?? h).getBoundingClientRect();
          return { ref: parseRef(h.getAttribute('data-ts-ref') ?? ''), box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };
        }).filter((h): h is { ref: NoteRef; box: Box } => h.ref !== null) : [];
        const selection = bandSelection(ui.get().selection, headsInBand(heads, b), p.add);
        ui.set({ selection, focus: selection[selection.length - 1] ?? null });
        ui.announce(selectionSaid(selection, describeNote));
      }
    };
    const cancel = (e: PointerEvent) => {
      if (!press || e.pointerId !== press.id) return;
      press.bandEl?.remove();
      clearDragLook();
      press = null;
    };
    // The click that ends a drag is the drag's, not a click on the paper.
    const click = (e: MouseEvent) => {
      if (!swallowClick) {
        seekOnPaper(e);
        return;
      }
      swallowClick = false;
      e.stopPropagation();
      e.preventDefault();
    };
    // A click on empty paper (not in note input) moves playback to the beat under it.
    const seekOnPaper = (e: MouseEvent) => {
      const target = e.target as Element;
      const { result: r, control: ui, enabled: on } = live.current;
      if (!on || !r || ui.get().entry?.on || target.closest('[data-ts-ref], [data-score-own-keys], button, input, [role="menu"], [role="dialog"]')) return;
      const at = local(e.clientX, e.clientY);
      const beat = at ? beatAt(r, at.x, at.y) : null;
      if (beat === null) return;
      transportControls.seek((beat * 60) / (projectStore.getState().project.tempo || 120));
      if (ui.get().selection.length && !e.shiftKey) ui.announce(translate('Selection cleared'));
    };
    el.addEventListener('pointerdown', down);
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
    el.addEventListener('pointercancel', cancel);
    el.addEventListener('click', click, true);
    return () => {
      el.removeEventListener('pointerdown', down);
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      el.removeEventListener('pointercancel', cancel);
      el.removeEventListener('click', click, true);
    };
  }, [paper]);
}
