// The piano roll's own scrollbars: thin bars drawn beside the grid in place of
// the system's, with thumbs at least 44 px long that drag the view.
import { useEffect, useRef, useState } from 'react';
import { timelineWheelDelta } from './rollText';

const MIN_THUMB = 44;

interface Metrics {
  left: number;
  top: number;
  width: number;
  height: number;
  scrollWidth: number;
  scrollHeight: number;
}

function read(el: HTMLElement): Metrics {
  return { left: el.scrollLeft, top: el.scrollTop, width: el.clientWidth, height: el.clientHeight, scrollWidth: el.scrollWidth, scrollHeight: el.scrollHeight };
}

/** A thumb's length and offset on a track for a viewport over content. */
export function thumbGeometry(track: number, view: number, content: number, offset: number): { size: number; start: number } {
  if (track <= 0 || content <= view) return { size: Math.max(0, track), start: 0 };
  const size = Math.min(track, Math.max(MIN_THUMB, (view / content) * track));
  const start = (offset / (content - view)) * (track - size);
  return { size, start: Math.min(track - size, Math.max(0, start)) };
}

/** Moves the timeline by a sideways wheel turn; true when the turn was taken. */
export function wheelTimeline(e: WheelEvent, timeline: HTMLElement | null): boolean {
  if (!timeline) return false;
  const delta = timelineWheelDelta(e, timeline.clientWidth);
  if (delta === null) return false;
  e.preventDefault();
  const max = Math.max(0, timeline.scrollWidth - timeline.clientWidth);
  timeline.scrollLeft = Math.min(max, Math.max(0, timeline.scrollLeft + delta));
  return true;
}

/** Sideways wheel turns over `area` move the timeline. */
export function useTimelineWheel(area: React.RefObject<HTMLElement>, timeline: React.RefObject<HTMLElement>): void {
  useEffect(() => {
    const el = area.current;
    if (!el) return undefined;
    const onWheel = (e: WheelEvent) => wheelTimeline(e, timeline.current);
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [area, timeline]);
}

/** `content` follows the timeline's horizontal offset by a translation, one frame after each scroll. */
export function useFollowTimeline(timeline: React.RefObject<HTMLElement>, content: React.RefObject<HTMLElement>): void {
  useEffect(() => {
    const tl = timeline.current;
    if (!tl) return undefined;
    let frame = 0;
    const follow = () => {
      if (content.current) content.current.style.transform = `translateX(${-tl.scrollLeft}px)`;
    };
    const onScroll = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(follow);
    };
    follow();
    tl.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      cancelAnimationFrame(frame);
      tl.removeEventListener('scroll', onScroll);
    };
  }, [timeline, content]);
}

function useScrollMetrics(target: React.RefObject<HTMLElement>): Metrics | null {
  const [m, setM] = useState<Metrics | null>(null);
  useEffect(() => {
    const el = target.current;
    if (!el) return undefined;
    let frame = 0;
    const update = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setM(read(el)));
    };
    setM(read(el));
    el.addEventListener('scroll', update, { passive: true });
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
    ro?.observe(el);
    if (el.firstElementChild) ro?.observe(el.firstElementChild);
    return () => {
      cancelAnimationFrame(frame);
      el.removeEventListener('scroll', update);
      ro?.disconnect();
    };
  }, [target]);
  return m;
}

/**
 * One bar. `trackStart` places the track (past the key column or the ruler);
 * `trim` is the part of the target's size and content that the bar does not
 * scroll (the sticky ruler of the vertical axis).
 */
function Bar({ axis, metrics, target, testId, trackStart, trim }: {
  axis: 'x' | 'y'; metrics: Metrics; target: React.RefObject<HTMLElement>; testId: string; trackStart: number; trim: number;
}) {
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<{ grab: number } | null>(null);
  const view = (axis === 'x' ? metrics.width : metrics.height) - trim;
  const content = (axis === 'x' ? metrics.scrollWidth : metrics.scrollHeight) - trim;
  const offset = axis === 'x' ? metrics.left : metrics.top;
  const length = view;
  const { size, start } = thumbGeometry(length, view, content, offset);
  const perPixel = length > size ? (content - view) / (length - size) : 0;
  const follow = (client: number) => {
    const el = target.current;
    const d = drag.current;
    if (!el || !d || !track.current) return;
    const r = track.current.getBoundingClientRect();
    const at = (axis === 'x' ? client - r.left : client - r.top) - d.grab;
    const value = Math.min(content - view, Math.max(0, at * perPixel));
    if (axis === 'x') el.scrollLeft = value;
    else el.scrollTop = value;
  };
  if (axis === 'x' && content <= view) return null;
  return (
    <div ref={track} className={`prv-scrollbar prv-scrollbar--${axis}`} data-testid={testId}
      style={axis === 'x' ? { left: trackStart, width: length } : { top: trackStart, height: length }}
      onWheel={axis === 'y' ? (e) => { if (target.current) target.current.scrollTop += e.deltaY * (e.deltaMode === 1 ? 16 : 1); } : undefined}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          // a pointer the browser no longer tracks
        }
        // A press on the thumb keeps its grip; a press on the track puts the thumb's centre under the pointer.
        const r = track.current!.getBoundingClientRect();
        const at = axis === 'x' ? e.clientX - r.left : e.clientY - r.top;
        const onThumb = (e.target as Element).classList.contains('prv-scrollbar__thumb');
        drag.current = { grab: onThumb ? at - start : size / 2 };
        follow(axis === 'x' ? e.clientX : e.clientY);
      }}
      onPointerMove={(e) => follow(axis === 'x' ? e.clientX : e.clientY)}
      onPointerUp={() => (drag.current = null)}
      onPointerCancel={() => (drag.current = null)}>
      <div className="prv-scrollbar__thumb" style={axis === 'x' ? { left: start, width: size } : { top: start, height: size }} />
    </div>
  );
}

/** The horizontal bar of the timeline, in the 14 px room under the grid (or under the velocity lane). */
export function RollHorizontalScrollbar({ target, keyWidth }: { target: React.RefObject<HTMLElement>; keyWidth: number }) {
  const m = useScrollMetrics(target);
  const room = useRef<HTMLDivElement>(null);
  useTimelineWheel(room, target);
  return (
    <div ref={room} className="prv-scrollbar-room" data-testid="pianoroll-scrollbar-room">
      <div className="prv-scrollbar-host" data-testid="timeline-horizontal-scrollbar">
        {m && <Bar axis="x" metrics={m} target={target} testId="timeline-horizontal-scrollbar-visual" trackStart={keyWidth} trim={0} />}
      </div>
    </div>
  );
}

/** The vertical bar along the grid's right edge, below the ruler. */
export function RollVerticalScrollbar({ target, rulerHeight }: { target: React.RefObject<HTMLElement>; rulerHeight: number }) {
  const m = useScrollMetrics(target);
  if (!m) return null;
  return (
    <div className="prv-scrollbar-vertical" style={{ height: m.height }}>
      <Bar axis="y" metrics={m} target={target} testId="timeline-vertical-scrollbar-visual" trackStart={rulerHeight} trim={rulerHeight} />
    </div>
  );
}
