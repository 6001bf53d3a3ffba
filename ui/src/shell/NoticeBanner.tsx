// A notice banner: kind, optional title, body, action and close button, and a
// dwell time that pauses while the user is looking at it.
import { useEffect, useRef, useState } from 'react';
import { isModalOpen } from './ModalDialog';
import { animationsOff } from './motion';

export interface NoticeBannerProps {
  kind: 'info' | 'error' | 'loss';
  title?: string;
  body: string;
  action?: { label: string; testId?: string; onAction: () => void };
  closeLabel: string;
  dwellMs?: number;
  onClose: () => void;
  testId?: string;
}

const STEP_MS = 200;
const MAX_STEP_MS = 1_000;
const RESUME_MIN_MS = 2_000;
const LEAVE_MS = 320;

export function NoticeBanner(props: NoticeBannerProps) {
  const ref = useRef<HTMLDivElement>(null);
  const hovered = useRef(false);
  const [leaving, setLeaving] = useState(false);
  const latestClose = useRef(props.onClose);
  latestClose.current = props.onClose;

  useEffect(() => {
    if (props.dwellMs === undefined) return;
    let remaining = props.dwellMs;
    let paused = false;
    let last = Date.now();
    const tick = setInterval(() => {
      const now = Date.now();
      const step = Math.min(MAX_STEP_MS, now - last);
      last = now;
      const focusInside = ref.current?.contains(document.activeElement) ?? false;
      const pause = hovered.current || focusInside || document.hidden || isModalOpen();
      if (pause) {
        paused = true;
        return;
      }
      if (paused) {
        paused = false;
        remaining = Math.max(remaining, RESUME_MIN_MS);
      }
      remaining -= step;
      if (remaining <= 0) {
        clearInterval(tick);
        if (animationsOff()) latestClose.current();
        else {
          setLeaving(true);
          setTimeout(() => latestClose.current(), LEAVE_MS);
        }
      }
    }, STEP_MS);
    return () => clearInterval(tick);
  }, [props.dwellMs]);

  return (
    <div
      ref={ref}
      className={`notice-banner notice-banner--${props.kind}`}
      role={props.kind === 'error' ? 'alert' : 'status'}
      data-testid={props.testId}
      data-leaving={leaving ? 'true' : undefined}
      onPointerEnter={() => (hovered.current = true)}
      onPointerLeave={() => (hovered.current = false)}
    >
      <div className="notice-banner__text">
        {props.title && <strong className="notice-banner__title">{props.title}</strong>}
        <span className="notice-banner__body">{props.body}</span>
      </div>
      {props.action && (
        <button type="button" className="notice-banner__action" data-testid={props.action.testId} onClick={props.action.onAction}>
          {props.action.label}
        </button>
      )}
      <button type="button" className="notice-banner__close" aria-label={props.closeLabel} onClick={props.onClose}>
        ×
      </button>
    </div>
  );
}
