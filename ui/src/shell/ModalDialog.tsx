// The shared dialog frame: a stack of modal layers with focus kept inside,
// Escape for the topmost and a short closing fade.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { translate } from '../i18n';
import { animationsOff } from './motion';

const openStack: string[] = [];

export function isModalOpen(): boolean {
  return openStack.length > 0;
}

const FOCUSABLE =
  'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function tabStops(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => {
    if ((el as HTMLButtonElement).disabled) return false;
    if (el.closest('[hidden]')) return false;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') return false;
    if (el instanceof HTMLInputElement && el.type === 'radio' && !el.checked) return false;
    return true;
  });
}

export interface ModalDialogProps {
  open: boolean;
  onClose: () => void;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  maxWidth?: number | string;
  maxHeight?: string;
  showClose?: boolean;
  closeOnEscape?: boolean;
  initialFocus?: RefObject<HTMLElement | null>;
  frameless?: boolean;
  className?: string;
  /** Stacking level, never below the modal level; a dialog opened later always lies above the earlier ones. */
  zIndex?: number | string;
  testId?: string;
  overlayTestId?: string;
  closeTestId?: string;
  children?: ReactNode;
}

const CLOSE_MS = 120;

/**
 * An empty portal at the body, mounted with the app. React listens for events at a portal's container
 * the first time a portal renders there, and WebKit keeps the kinds of listeners (wheel, touch) that an
 * element lies under in its style: the first dialog or menu opened over a long score had the page restyle
 * all of it (a second with 500 bars drawn). With this the listeners are added while the page is small.
 */
export function BodyListeners(): ReactNode {
  return createPortal(null, document.body);
}

export function ModalDialog(props: ModalDialogProps) {
  const {
    open, onClose, maxWidth = 460, maxHeight = 'min(640px, calc(100dvh - 48px))', showClose = true,
    closeOnEscape = true, frameless = false, testId = 'modal-dialog', overlayTestId = 'modal-overlay',
    closeTestId = 'modal-close',
  } = props;
  const id = useId();
  const [rendered, setRendered] = useState(open);
  const [closing, setClosing] = useState(false);
  // Its place in the stack of open dialogs: one opened later lies above it.
  const [depth, setDepth] = useState(0);
  const dialogRef = useRef<HTMLDivElement>(null);
  const returnFocus = useRef<HTMLElement | null>(null);
  const pressOnOverlay = useRef(false);
  const latest = useRef({ onClose, closeOnEscape });
  latest.current = { onClose, closeOnEscape };

  useLayoutEffect(() => {
    if (open) {
      setRendered(true);
      setClosing(false);
      return;
    }
    if (!rendered) return;
    if (animationsOff()) {
      setRendered(false);
      return;
    }
    setClosing(true);
    const t = setTimeout(() => {
      setRendered(false);
      setClosing(false);
    }, CLOSE_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // Stack membership, focus on open and its return on close.
  useEffect(() => {
    if (!open) return;
    const active = document.activeElement as HTMLElement | null;
    const menu = active?.closest('[role="menu"]');
    const opener = menu?.id ? document.querySelector<HTMLElement>(`[aria-controls="${menu.id}"]`) : null;
    returnFocus.current = opener ?? active;
    openStack.push(id);
    setDepth(openStack.length - 1);
    const frame = requestAnimationFrame(() => {
      (props.initialFocus?.current ?? dialogRef.current)?.focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      const i = openStack.indexOf(id);
      if (i >= 0) openStack.splice(i, 1);
      const focusWasInside = !document.activeElement || document.activeElement === document.body ||
        dialogRef.current?.contains(document.activeElement);
      const back = returnFocus.current;
      if (back && back.isConnected && focusWasInside) back.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, id]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (openStack[openStack.length - 1] !== id) return;
      if (e.key === 'Escape') {
        if (e.defaultPrevented || !latest.current.closeOnEscape) return;
        e.preventDefault();
        latest.current.onClose();
      } else if (e.key === 'Tab' && dialogRef.current) {
        const stops = tabStops(dialogRef.current);
        if (stops.length === 0) {
          e.preventDefault();
          return;
        }
        const i = stops.indexOf(document.activeElement as HTMLElement);
        const next = e.shiftKey ? (i <= 0 ? stops.length - 1 : i - 1) : i < 0 || i === stops.length - 1 ? 0 : i + 1;
        e.preventDefault();
        stops[next].focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, id]);

  if (!rendered) return null;
  return createPortal(
    <div
      className="modal-overlay"
      data-testid={overlayTestId}
      data-closing={closing ? 'true' : undefined}
      style={{ zIndex: `calc(max(${props.zIndex ?? 'var(--z-modal)'}, var(--z-modal)) + ${depth})` }}
      onPointerDown={(e) => {
        pressOnOverlay.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressOnOverlay.current) onClose();
        pressOnOverlay.current = false;
      }}
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-label={props.ariaLabel}
        aria-labelledby={props.ariaLabelledBy}
        tabIndex={-1}
        data-testid={testId}
        data-closing={closing ? 'true' : undefined}
        className={`modal-dialog${frameless ? ' modal-dialog--frameless' : ''}${props.className ? ` ${props.className}` : ''}`}
        style={{ maxWidth, maxHeight }}
      >
        {showClose && (
          <button type="button" className="modal-close" aria-label={translate('Close')} data-testid={closeTestId} onClick={onClose}>
            ×
          </button>
        )}
        {props.children}
      </div>
    </div>,
    document.body,
  );
}
