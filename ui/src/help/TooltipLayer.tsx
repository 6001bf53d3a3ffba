// One bubble for the whole page: controls declare their text in data-tooltip
// and this manager decides when and where it shows.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { translate } from '../i18n';
import { isTourActive } from '../tour/tutorial';

export const SHOW_DELAY_MS = 360;
export const GRACE_MS = 300;
const GAP = 9;
const MARGIN = 8;
const ARROW_MIN = 14;

export interface BubblePlacement {
  left: number;
  top: number;
  side: 'top' | 'bottom';
  arrowLeft: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a bubble of size w × h goes for a target in a window of W × H. */
export function placeBubble(target: Rect, w: number, h: number, W: number, H: number, preferBottom: boolean): BubblePlacement {
  const centre = target.left + target.width / 2;
  const topCandidate = target.top - GAP - h;
  const bottomCandidate = target.top + target.height + GAP;
  const bottomFits = bottomCandidate + h <= H - MARGIN;
  let side: 'top' | 'bottom';
  let top: number;
  if (preferBottom && bottomFits) {
    side = 'bottom';
    top = bottomCandidate;
  } else if (topCandidate >= MARGIN) {
    side = 'top';
    top = topCandidate;
  } else if (bottomFits || target.top < H - (target.top + target.height)) {
    side = 'bottom';
    top = bottomCandidate;
  } else {
    side = 'top';
    top = MARGIN;
  }
  const left = Math.min(Math.max(MARGIN, centre - w / 2), Math.max(MARGIN, W - w - MARGIN));
  const arrowLeft = Math.min(Math.max(ARROW_MIN, centre - left), w - ARROW_MIN);
  return { left, top, side, arrowLeft };
}

function tooltipTarget(node: EventTarget | null): HTMLElement | null {
  let el = node instanceof Element ? node : node instanceof Node ? node.parentElement : null;
  while (el) {
    const text = el.getAttribute('data-tooltip');
    if (text && text.trim()) return el as HTMLElement;
    el = el.parentElement;
  }
  return null;
}

interface Shown {
  target: HTMLElement;
  text: string;
  rect: Rect;
  preferBottom: boolean;
  instant: boolean;
}

export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [placement, setPlacement] = useState<BubblePlacement | null>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const state = useRef({ current: null as HTMLElement | null, timer: 0 as number | undefined, graceUntil: 0 });

  useEffect(() => {
    const s = state.current;
    const cancelPending = () => {
      if (s.timer) window.clearTimeout(s.timer);
      s.timer = undefined;
    };
    const show = (target: HTMLElement, instant: boolean) => {
      // The tour's cards speak for the controls while it runs.
      if (isTourActive()) {
        hide();
        return;
      }
      const r = target.getBoundingClientRect();
      s.current = target;
      setPlacement(null);
      setShown({
        target,
        text: target.getAttribute('data-tooltip') ?? '',
        rect: { left: r.left, top: r.top, width: r.width, height: r.height },
        preferBottom: target.getAttribute('data-tooltip-placement') === 'bottom',
        instant,
      });
    };
    const hide = () => {
      cancelPending();
      s.current = null;
      setShown(null);
    };
    const hideAndEndGrace = () => {
      hide();
      s.graceUntil = 0;
    };
    const onOver = (e: PointerEvent) => {
      const target = tooltipTarget(e.target);
      if (!target || target === s.current) return;
      cancelPending();
      if (s.current || Date.now() < s.graceUntil) {
        show(target, true);
      } else {
        s.timer = window.setTimeout(() => show(target, false), SHOW_DELAY_MS);
      }
    };
    const onOut = (e: PointerEvent) => {
      const from = e.target instanceof Element ? e.target : null;
      const target = tooltipTarget(from) ?? (s.current && from && s.current.contains(from) ? s.current : null);
      if (!target) return;
      const to = e.relatedTarget as Node | null;
      if (to && target.contains(to)) return;
      if (target === s.current) {
        s.graceUntil = Date.now() + GRACE_MS;
        hide();
      } else if (s.timer) {
        cancelPending();
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      const target = tooltipTarget(e.target);
      if (!target) return;
      let keyboard = false;
      try {
        keyboard = (e.target as Element).matches(':focus-visible');
      } catch {
        keyboard = false;
      }
      if (keyboard) {
        cancelPending();
        show(target, false);
      }
    };
    const onFocusOut = (e: FocusEvent) => {
      if (s.current && e.target instanceof Node && s.current.contains(e.target)) hide();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') hideAndEndGrace();
    };
    const opts = { capture: true, passive: true } as const;
    const documentListeners: [string, EventListener, AddEventListenerOptions | boolean][] = [
      ['pointerover', onOver as EventListener, opts],
      ['pointerout', onOut as EventListener, opts],
      ['focusin', onFocusIn as EventListener, true],
      ['focusout', onFocusOut as EventListener, true],
      ['pointerdown', hideAndEndGrace, opts],
      ['keydown', onKey as EventListener, true],
      ['scroll', hideAndEndGrace, opts],
      ['wheel', hideAndEndGrace, opts],
    ];
    for (const [type, fn, o] of documentListeners) document.addEventListener(type, fn, o);
    window.addEventListener('resize', hideAndEndGrace);
    window.addEventListener('blur', hideAndEndGrace);
    return () => {
      cancelPending();
      for (const [type, fn, o] of documentListeners) document.removeEventListener(type, fn, o);
      window.removeEventListener('resize', hideAndEndGrace);
      window.removeEventListener('blur', hideAndEndGrace);
    };
  }, []);

  useLayoutEffect(() => {
    if (!shown || !bubbleRef.current) return;
    const { width, height } = bubbleRef.current.getBoundingClientRect();
    setPlacement(placeBubble(shown.rect, width, height, window.innerWidth, window.innerHeight, shown.preferBottom));
  }, [shown]);

  if (!shown) return null;
  const classes = ['qv-bubble'];
  if (placement) classes.push('qv-bubble--ready');
  if (shown.instant) classes.push('qv-bubble--instant');
  return createPortal(
    <div
      ref={bubbleRef}
      role="tooltip"
      className={classes.join(' ')}
      data-testid="tooltip-bubble"
      data-placement={placement?.side ?? 'top'}
      style={{
        left: placement?.left ?? 0,
        top: placement?.top ?? 0,
        visibility: placement ? 'visible' : 'hidden',
        ['--qv-bubble-arrow-left' as string]: `${placement?.arrowLeft ?? 0}px`,
      }}
    >
      {shown.text}
    </div>,
    document.body,
  );
}

export interface ContextHelpMarkerProps {
  article: string;
  label: string;
  look?: 'icon' | 'link';
  onOpen?: (article: string) => void;
}

/** A "?" beside a control that opens its help article; shown only while contextual help is on. */
export function ContextHelpMarker({ article, label, look = 'icon', onOpen }: ContextHelpMarkerProps) {
  if (!onOpen) return null;
  return (
    <button
      type="button"
      className={`context-help-marker context-help-marker--${look}`}
      aria-label={label}
      data-tooltip={label}
      onClick={(e) => {
        e.stopPropagation();
        e.preventDefault();
        onOpen(article);
      }}
    >
      {look === 'icon' ? '?' : translate('Learn more')}
    </button>
  );
}
