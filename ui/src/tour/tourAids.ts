// The tour's visual aids: the first card's place at the workspace's lower
// right, the melody notes it points at, curved arrows from a card to what it
// talks about, the workspace scrolls that keep the melody in view, and the
// card's leaving animation between steps.
import { prefersReducedMotion } from '../shell/motion';
import { maxOf, minOf } from '../project/extremes';

export interface Box { left: number; top: number; width: number; height: number }
export interface Point { x: number; y: number }

const WORKSPACE = '[data-tutorial="piano-roll-workspace"]';
const MELODY_NOTES = '.prv-note[data-track-id="melody"]';
export const NOTE_MARK = 'qv-tutorial-step-one-target-note';
const LEAVING = 'qv-tutorial-card-leaving';
const LEAVE_MAX_MS = 400;
const SETTLE_FRAMES = 24;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const boxOf = (r: DOMRect): Box => ({ left: r.left, top: r.top, width: r.width, height: r.height });

/** Where the first card goes: 18 px in from the workspace's right edge, 16 px up from its bottom, kept on screen. */
export function firstCardSpot(area: Box, card: { width: number; height: number }, view: { width: number; height: number }): Point {
  const margin = 8;
  const x = area.left + area.width - 18 - card.width;
  const y = area.top + area.height - 16 - card.height;
  return { x: clamp(x, margin, Math.max(margin, view.width - card.width - margin)), y: clamp(y, margin, Math.max(margin, view.height - card.height - margin)) };
}

/** How far to scroll the workspace so the lowest melody note sits at least 46 px above the card: never more than 128 px. */
export function scrollAboveCard(lowestNoteBottom: number, cardTop: number): number {
  return clamp(lowestNoteBottom - (cardTop - 46), 0, 128);
}

/** The scroll that puts the melody's vertical middle at 48 % of the workspace's height; 0 while it is within 8 px. */
export function scrollToMiddle(melodyTop: number, melodyBottom: number, area: Box): number {
  const off = (melodyTop + melodyBottom) / 2 - (area.top + area.height * 0.48);
  return Math.abs(off) > 8 ? off : 0;
}

/** Up to three visible notes nearest the middle of the workspace, left to right. */
export function notesToMark(notes: readonly Box[], area: Box): number[] {
  const cx = area.left + area.width / 2;
  const cy = area.top + area.height / 2;
  const visible = notes
    .map((n, i) => ({ i, n, x: n.left + n.width / 2, y: n.top + n.height / 2 }))
    .filter(({ n }) => n.width > 0 && n.left + n.width > area.left && n.left < area.left + area.width && n.top + n.height > area.top && n.top < area.top + area.height);
  visible.sort((a, b) => Math.hypot(a.x - cx, a.y - cy) - Math.hypot(b.x - cx, b.y - cy) || a.i - b.i);
  return visible.slice(0, 3).sort((a, b) => a.n.left - b.n.left || a.i - b.i).map((v) => v.i);
}

/** The point where the line from the box's centre toward `toward` leaves the box. */
export function edgePoint(box: Box, toward: Point): Point {
  const cx = box.left + box.width / 2;
  const cy = box.top + box.height / 2;
  const dx = toward.x - cx;
  const dy = toward.y - cy;
  if (dx === 0 && dy === 0) return { x: cx, y: cy };
  const sx = dx === 0 ? Infinity : box.width / 2 / Math.abs(dx);
  const sy = dy === 0 ? Infinity : box.height / 2 / Math.abs(dy);
  const s = Math.min(sx, sy, 1);
  return { x: cx + dx * s, y: cy + dy * s };
}

/** A curved arrow from the card's edge to the target's edge: a quadratic curve bowed to one side by a fifth of its length, and its head. */
export function arrowPath(card: Box, target: Box): { start: Point; end: Point; d: string; head: string } {
  const tc = { x: target.left + target.width / 2, y: target.top + target.height / 2 };
  const start = edgePoint(card, tc);
  const end = edgePoint(target, start);
  const mx = (start.x + end.x) / 2;
  const my = (start.y + end.y) / 2;
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  // Bow upward-ish (to the left of the travel direction) so arrows do not cross the card.
  const cx = mx + dy * 0.2;
  const cy = my - dx * 0.2;
  const f = (v: number) => v.toFixed(1);
  // The head points along the curve's direction at its end, from the control point.
  const len = Math.hypot(end.x - cx, end.y - cy) || 1;
  const ux = (end.x - cx) / len;
  const uy = (end.y - cy) / len;
  const back = { x: end.x - ux * 10, y: end.y - uy * 10 };
  const head = `M ${f(back.x - uy * 5)} ${f(back.y + ux * 5)} L ${f(end.x)} ${f(end.y)} L ${f(back.x + uy * 5)} ${f(back.y - ux * 5)} Z`;
  return { start, end, d: `M ${f(start.x)} ${f(start.y)} Q ${f(cx)} ${f(cy)} ${f(end.x)} ${f(end.y)}`, head };
}

// ---- The arrow layer ----

type ArrowTargets = () => Element[];

let layer: SVGSVGElement | null = null;
let arrowCard: (() => Element | null) | null = null;
let arrowTargets: ArrowTargets | null = null;
let arrowBefore: (() => void) | null = null;
let redrawFrame = 0;

const SVG = 'http://www.w3.org/2000/svg';

function drawArrows(): void {
  redrawFrame = 0;
  if (!layer || !arrowCard || !arrowTargets) return;
  arrowBefore?.();
  const card = arrowCard();
  layer.replaceChildren();
  if (!card) return;
  const from = boxOf(card.getBoundingClientRect());
  for (const el of arrowTargets()) {
    const to = boxOf(el.getBoundingClientRect());
    if (to.width === 0 && to.height === 0) continue;
    const { d, head } = arrowPath(from, to);
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', d);
    path.setAttribute('class', 'qv-tutorial-arrow');
    path.setAttribute('data-testid', 'tour-arrow');
    const tip = document.createElementNS(SVG, 'path');
    tip.setAttribute('d', head);
    tip.setAttribute('class', 'qv-tutorial-arrow-head');
    layer.append(path, tip);
  }
}

/** Draws the arrows again on the next frame (the card or a target moved). */
export function scheduleArrows(): void {
  if (!redrawFrame) redrawFrame = requestAnimationFrame(drawArrows);
}

/** Draws curved arrows from the card to each target, following window resizing and scrolling until cleared. */
export function showArrows(card: () => Element | null, targets: ArrowTargets, beforeDraw?: () => void): void {
  hideArrows();
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'qv-tutorial-arrow-layer');
  svg.setAttribute('aria-hidden', 'true');
  document.body.append(svg);
  layer = svg;
  arrowCard = card;
  arrowTargets = targets;
  arrowBefore = beforeDraw ?? null;
  window.addEventListener('resize', scheduleArrows);
  window.addEventListener('scroll', scheduleArrows, true);
  drawArrows();
}

export function hideArrows(): void {
  if (redrawFrame) cancelAnimationFrame(redrawFrame);
  redrawFrame = 0;
  window.removeEventListener('resize', scheduleArrows);
  window.removeEventListener('scroll', scheduleArrows, true);
  layer?.remove();
  layer = null;
  arrowCard = null;
  arrowTargets = null;
  arrowBefore = null;
}

// ---- Step 0: the card's place, the scroll above it and the marked notes ----

let marked: HTMLElement[] = [];
let settleFrame = 0;

export function clearNoteMarks(): void {
  for (const n of marked) n.classList.remove(NOTE_MARK);
  marked = [];
}

function workspace(): HTMLElement | null {
  return document.querySelector<HTMLElement>(WORKSPACE);
}

function placeFirstCard(card: HTMLElement, area: HTMLElement): void {
  const r = card.getBoundingClientRect();
  const spot = firstCardSpot(boxOf(area.getBoundingClientRect()), r, { width: window.innerWidth, height: window.innerHeight });
  // The card's style sheet reads these, over the place the card library gives it.
  card.style.setProperty('--qv-first-card-left', `${spot.x}px`);
  card.style.setProperty('--qv-first-card-top', `${spot.y}px`);
  card.classList.add('qv-tutorial-first-card-placed');
}

function markNotes(area: HTMLElement): HTMLElement[] {
  clearNoteMarks();
  const notes = Array.from(area.querySelectorAll<HTMLElement>(MELODY_NOTES));
  marked = notesToMark(notes.map((n) => boxOf(n.getBoundingClientRect())), boxOf(area.getBoundingClientRect())).map((i) => notes[i]);
  for (const n of marked) n.classList.add(NOTE_MARK);
  return marked;
}

/**
 * Puts the first card at the workspace's lower right and lets it settle (at
 * most 24 frames), scrolls the melody clear of it, marks up to three notes
 * and draws arrows to the first two of them.
 */
export function showFirstStepAids(card: () => HTMLElement | null): void {
  cancelAnimationFrame(settleFrame);
  let frames = 0;
  let last = '';
  const settle = () => {
    const el = card();
    const area = workspace();
    if (!el || !area) return;
    placeFirstCard(el, area);
    const r = el.getBoundingClientRect();
    const now = `${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)},${Math.round(r.height)}`;
    frames += 1;
    if (now !== last && frames < SETTLE_FRAMES) {
      last = now;
      settleFrame = requestAnimationFrame(settle);
      return;
    }
    const box = area.getBoundingClientRect();
    const bottoms = Array.from(area.querySelectorAll<HTMLElement>(MELODY_NOTES)).map((n) => n.getBoundingClientRect())
      .filter((n) => n.height > 0 && n.bottom > box.top && n.top < box.bottom).map((n) => n.bottom);
    if (bottoms.length > 0) area.scrollTop += scrollAboveCard(maxOf(bottoms), r.top);
    const targets = markNotes(area).slice(0, 2);
    showArrows(card, () => targets.filter((t) => t.isConnected), () => {
      const c = card();
      const a = workspace();
      if (c && a) placeFirstCard(c, a);
    });
  };
  settleFrame = requestAnimationFrame(settle);
}

/** Removes every aid: arrows, note marks and a pending settle. */
export function clearAids(): void {
  cancelAnimationFrame(settleFrame);
  settleFrame = 0;
  hideArrows();
  clearNoteMarks();
}

/** One scroll of the workspace toward the melody's middle at 48 % of its height; whether it moved. */
export function centreMelody(): boolean {
  const area = workspace();
  if (!area) return false;
  const rects = Array.from(area.querySelectorAll(MELODY_NOTES)).map((n) => n.getBoundingClientRect()).filter((r) => r.height > 0);
  if (rects.length === 0) return false;
  const d = scrollToMiddle(minOf(rects.map((r) => r.top)), maxOf(rects.map((r) => r.bottom)), boxOf(area.getBoundingClientRect()));
  if (d === 0) return false;
  const before = area.scrollTop;
  area.scrollTop += d;
  return area.scrollTop !== before;
}

// ---- The card's leaving animation ----

/** Plays the card's leaving animation and resolves when it ends, at most 400 ms later (at once under reduced motion). */
export function cardLeaves(card: HTMLElement | null): Promise<void> {
  if (!card || prefersReducedMotion()) return Promise.resolve();
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      card.removeEventListener('animationend', finish);
      card.removeEventListener('transitionend', finish);
      resolve();
    };
    const timer = setTimeout(finish, LEAVE_MAX_MS);
    card.addEventListener('animationend', finish);
    card.addEventListener('transitionend', finish);
    card.classList.add(LEAVING);
  });
}
