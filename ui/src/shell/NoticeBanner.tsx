// A notice banner: kind, optional title, body, action and close button, and a
// dwell time that pauses while the user is looking at it.
import { useRef, useState } from 'react';
import { useDwell } from './dwell';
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

const LEAVE_MS = 320;

export function NoticeBanner(props: NoticeBannerProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [leaving, setLeaving] = useState(false);
  const latestClose = useRef(props.onClose);
  latestClose.current = props.onClose;
  useDwell(ref, props.dwellMs, () => {
    if (animationsOff()) latestClose.current();
    else {
      setLeaving(true);
      setTimeout(() => latestClose.current(), LEAVE_MS);
    }
  });

  return (
    <div
      ref={ref}
      className={`notice-banner notice-banner--${props.kind}`}
      role={props.kind === 'error' ? 'alert' : 'status'}
      data-testid={props.testId}
      data-leaving={leaving ? 'true' : undefined}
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
