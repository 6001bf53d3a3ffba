// The piano roll's own scrollbars: thin bars drawn beside the grid in place of
// the system's, with thumbs at least 44 px long that drag the view.
import { useEffect, useRef, useState } from 'react';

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

function Bar({ axis, metrics, target, testId, trackStart }: {
  axis: 'x' | 'y'; metrics: Metrics; target: React.RefObject<HTMLElement>; testId: string; trackStart: number;
}) {
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<{ from: number; offset: number } | null>(null);
  const length = axis === 'x' ? metrics.width - trackStart : metrics.height - trackStart;
  const view = axis === 'x' ? metrics.width - trackStart : metrics.height - trackStart;
  const content = axis === 'x' ? metrics.scrollWidth - trackStart : metrics.scrollHeight - trackStart;
  const offset = axis === 'x' ? metrics.left : metrics.top;
  const { size, start } = thumbGeometry(length, view, content, offset);
  const scrollTo = (value: number) => {
    const el = target.current;
    if (!el) return;
    if (axis === 'x') el.scrollLeft = value;
    else el.scrollTop = value;
  };
  const perPixel = length > size ? (content - view) / (length - size) : 0;
  return (
    <div ref={track} className={`prv-scrollbar prv-scrollbar--${axis}`} data-testid={testId}
      style={axis === 'x' ? { left: trackStart, width: length } : { top: trackStart, height: length }}
      onPointerDown={(e) => {
        if (e.button !== 0 || (e.target as Element).classList.contains('prv-scrollbar__thumb')) return;
        // A press on the track pages towards it.
        const r = track.current!.getBoundingClientRect();
        const at = axis === 'x' ? e.clientX - r.left : e.clientY - r.top;
        scrollTo(offset + (at < start ? -view : view));
      }}>
      <div className="prv-scrollbar__thumb" style={axis === 'x' ? { left: start, width: size } : { top: start, height: size }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.stopPropagation();
          try {
            e.currentTarget.setPointerCapture(e.pointerId);
          } catch {
            // a pointer the browser no longer tracks
          }
          drag.current = { from: axis === 'x' ? e.clientX : e.clientY, offset };
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          scrollTo(d.offset + ((axis === 'x' ? e.clientX : e.clientY) - d.from) * perPixel);
        }}
        onPointerUp={() => (drag.current = null)}
        onPointerCancel={() => (drag.current = null)} />
    </div>
  );
}

/** The horizontal bar, in the 14 px room under the grid (or under the velocity lane). */
export function RollHorizontalScrollbar({ target, keyWidth }: { target: React.RefObject<HTMLElement>; keyWidth: number }) {
  const m = useScrollMetrics(target);
  return (
    <div className="prv-scrollbar-room" data-testid="pianoroll-scrollbar-room">
      <div className="prv-scrollbar-host" data-testid="timeline-horizontal-scrollbar">
        {m && <Bar axis="x" metrics={m} target={target} testId="timeline-horizontal-scrollbar-visual" trackStart={keyWidth} />}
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
      <Bar axis="y" metrics={m} target={target} testId="timeline-vertical-scrollbar-visual" trackStart={rulerHeight} />
    </div>
  );
}
