// The right-click menu component: a list of items placed at a point, kept in
// the window, moved through with the arrow keys, closed by Escape, a press
// outside, focus leaving, resizing or scrolling.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { closeOnOutsidePress, flashMenuItem } from './menuBehaviour';

export interface ContextMenuItem {
  id: string;
  label: ReactNode;
  detail?: ReactNode;
  testId?: string;
  disabled?: boolean;
  checked?: boolean;
  separatorBefore?: boolean;
  onSelect: () => void;
  /**
   * Hearing the row without choosing it: a press held for 380 ms, or Space on
   * the active row ("in-place"); Shift+Space ("notes") hears only its notes.
   */
  onAudition?: (how: 'in-place' | 'notes') => void;
}

export const AUDITION_HOLD_MS = 380;

export interface ContextMenuProps {
  open: boolean;
  x: number;
  y: number;
  label: string;
  items: ContextMenuItem[];
  onClose: () => void;
  testId?: string;
  role?: 'menu' | 'listbox';
  /** Elements whose presses do not count as outside (the button that toggles the menu). */
  anchor?: HTMLElement | null;
  empty?: ReactNode;
  /** Shown above the rows (a switch of how the rows are labelled, say). */
  header?: ReactNode;
  /**
   * Shown where it is rendered instead of at a window point: `left` and `top`
   * inside the nearest positioned parent, reaching right of `left` or, on the
   * left side, ending there.
   */
  placement?: ContextMenuPlacement;
}

export interface ContextMenuPlacement {
  left: number;
  top: number;
  side: 'left' | 'right';
  className?: string;
  /** Further attributes of the menu element (data-* marks). */
  attributes?: Record<string, string>;
}

export { flashMenuItem };

export function ContextMenu({ open, x, y, label, items, onClose, testId = 'context-menu', role = 'menu', anchor, empty, header, placement }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  /** A press on a row that may become an audition, and whether it did. */
  const hold = useRef<{ timer: ReturnType<typeof setTimeout> | null; auditioned: boolean } | null>(null);
  const endHold = () => {
    if (hold.current?.timer) clearTimeout(hold.current.timer);
    if (hold.current) hold.current.timer = null;
  };
  useEffect(() => () => endHold(), []);
  const [pos, setPos] = useState({ left: x, top: y });
  const [active, setActive] = useState(() => items.findIndex((i) => !i.disabled));

  useLayoutEffect(() => {
    if (!open || !ref.current) return;
    const r = ref.current.getBoundingClientRect();
    const margin = 8;
    if (!placement) setPos({
      left: Math.max(margin, Math.min(x, window.innerWidth - r.width - margin)),
      top: Math.max(margin, Math.min(y, window.innerHeight - r.height - margin)),
    });
    setActive(items.findIndex((i) => !i.disabled));
    ref.current.focus({ preventScroll: true });
    // Items change while open only through their own texts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, x, y]);

  // (with the render that closes the menu, as the press-outside hook does)
  useLayoutEffect(() => {
    if (!open) return;
    const close = () => onClose();
    // Scrolling that moves what the menu hangs from closes it; the menu's own list
    // scrolling does not. For a menu hung from a control only a real move of the
    // control counts: a scroll event can arrive after the menu opened for a
    // scroll that happened before (a web view brings the control into view, then
    // clicks it), and a scroll of some other part of the page leaves it in place.
    const at = anchor?.getBoundingClientRect();
    const scrolled = (e: Event) => {
      if (e.target instanceof Node && ref.current?.contains(e.target)) return;
      if (anchor && at) {
        const now = anchor.getBoundingClientRect();
        if (Math.abs(now.left - at.left) < 1 && Math.abs(now.top - at.top) < 1) return;
      }
      onClose();
    };
    const outside = closeOnOutsidePress(() => [ref.current, anchor ?? null], close);
    window.addEventListener('resize', close);
    window.addEventListener('scroll', scrolled, true);
    return () => {
      outside();
      window.removeEventListener('resize', close);
      window.removeEventListener('scroll', scrolled, true);
    };
  }, [open, onClose, anchor]);

  if (!open) return null;
  const move = (step: number) => {
    if (items.length === 0) return;
    let i = active;
    for (let k = 0; k < items.length; k++) {
      i = (i + step + items.length) % items.length;
      if (!items[i].disabled) break;
    }
    setActive(i);
  };
  const choose = (index: number, el: HTMLElement | null) => {
    const item = items[index];
    if (!item || item.disabled) return;
    flashMenuItem(el, () => {
      onClose();
      item.onSelect();
    });
  };
  const itemRole = role === 'listbox' ? 'option' : item0Role(items);
  const menu = (
    <div
      ref={ref}
      data-owns-space=""
      {...placement?.attributes}
      data-side={placement?.side}
      className={placement?.className ? `context-menu ${placement.className}` : 'context-menu'}
      role={role}
      aria-label={label}
      data-testid={testId}
      tabIndex={-1}
      style={placement
        ? { position: 'absolute', left: placement.left, top: placement.top, ...(placement.side === 'left' ? { transform: 'translateX(-100%)' } : {}) }
        : { left: pos.left, top: pos.top }}
      onBlur={(e) => {
        const to = e.relatedTarget as Node | null;
        if (to !== null && !ref.current?.contains(to) && !anchor?.contains(to)) onClose();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onClose();
        } else if (e.key === 'ArrowDown') {
          e.preventDefault();
          move(1);
        } else if (e.key === 'ArrowUp') {
          e.preventDefault();
          move(-1);
        } else if (e.key === 'Home') {
          e.preventDefault();
          setActive(items.findIndex((i) => !i.disabled));
        } else if (e.key === 'End') {
          e.preventDefault();
          for (let i = items.length - 1; i >= 0; i--) if (!items[i].disabled) return setActive(i);
        } else if (e.key === 'Enter') {
          e.preventDefault();
          choose(active, ref.current?.querySelectorAll<HTMLElement>('.context-menu__item')[active] ?? null);
        } else if (e.key === ' ' && items[active]?.onAudition) {
          e.preventDefault();
          e.stopPropagation();
          items[active].onAudition!(e.shiftKey ? 'notes' : 'in-place');
        }
      }}
    >
      {header}
      {items.length === 0 && empty ? <div className="context-menu__empty">{empty}</div> : null}
      {items.map((item, i) => (
        <div key={item.id} className="context-menu__row">
          {item.separatorBefore && <div className="context-menu__separator" role="separator" />}
          <button
            type="button"
            className={`context-menu__item${i === active ? ' context-menu__item--active' : ''}`}
            role={itemRole}
            aria-selected={role === 'listbox' ? item.checked === true : undefined}
            aria-checked={role === 'menu' && item.checked !== undefined ? item.checked : undefined}
            aria-disabled={item.disabled || undefined}
            disabled={item.disabled}
            data-testid={item.testId}
            onPointerEnter={() => !item.disabled && setActive(i)}
            onPointerDown={(e) => {
              if (e.button > 0 || !item.onAudition || item.disabled) return;
              endHold();
              const h = { timer: null as ReturnType<typeof setTimeout> | null, auditioned: false };
              h.timer = setTimeout(() => {
                h.timer = null;
                h.auditioned = true;
                item.onAudition!('in-place');
              }, AUDITION_HOLD_MS);
              hold.current = h;
            }}
            onPointerUp={endHold}
            onPointerLeave={endHold}
            onPointerCancel={endHold}
            onClick={(e) => {
              // The click that ends a held audition chooses nothing.
              if (hold.current?.auditioned) {
                hold.current = null;
                return;
              }
              choose(i, e.currentTarget);
            }}
          >
            <span className="context-menu__label">{item.label}</span>
            {item.detail !== undefined && <span className="context-menu__detail">{item.detail}</span>}
          </button>
        </div>
      ))}
    </div>
  );
  return placement ? menu : createPortal(menu, document.body);
}

function item0Role(items: ContextMenuItem[]): 'menuitem' | 'menuitemradio' {
  return items.some((i) => i.checked !== undefined) ? 'menuitemradio' : 'menuitem';
}
