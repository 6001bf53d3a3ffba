// A select drawn in the theme's colours: a button and a floating list with
// full keyboard handling, written like a plain select with option children.
import {
  Children, Fragment, isValidElement, useCallback, useEffect, useLayoutEffect, useRef, useState,
  type CSSProperties, type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { flashMenuItem, useCloseOnOutsidePress, useKeptInWindow } from './menuBehaviour';
import { prefersReducedMotion } from '../shell/motion';

interface OptionInfo {
  value: string;
  label: string;
  disabled: boolean;
  lang?: string;
}

function textOf(node: ReactNode): string {
  if (node === null || node === undefined || typeof node === 'boolean') return '';
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  if (isValidElement<{ children?: ReactNode }>(node)) return textOf(node.props.children);
  return '';
}

function readOptions(children: ReactNode, out: OptionInfo[] = []): OptionInfo[] {
  Children.forEach(children, (child) => {
    if (!isValidElement(child)) return;
    const props = child.props as { value?: unknown; children?: ReactNode; disabled?: boolean; lang?: string };
    if (child.type === Fragment) readOptions(props.children, out);
    else if (child.type === 'option') {
      out.push({
        value: props.value === undefined || props.value === null ? '' : String(props.value),
        label: textOf(props.children),
        disabled: Boolean(props.disabled),
        lang: props.lang,
      });
    }
  });
  return out;
}

export interface ThemedSelectProps {
  value: string;
  onChange: (event: { target: { value: string } }) => void;
  children?: ReactNode;
  disabled?: boolean;
  className?: string;
  wrapStyle?: CSSProperties;
  'aria-label'?: string;
  'data-testid'?: string;
}

const CLOSE_MS = 130;

export function ThemedSelect(props: ThemedSelectProps) {
  const { value, onChange, children, disabled = false, className, wrapStyle } = props;
  const options = readOptions(children);
  const selected = options.find((o) => o.value === value);
  const [open, setOpen] = useState(false);
  const [closing, setClosing] = useState(false);
  const [highlight, setHighlight] = useState<number>(-1);
  const [position, setPosition] = useState({ top: 0, left: 0, minWidth: 0 });
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const optionRefs = useRef<(HTMLButtonElement | null)[]>([]);

  const place = useCallback(() => {
    const r = buttonRef.current?.getBoundingClientRect();
    if (r) setPosition({ top: r.bottom + 6, left: r.left, minWidth: r.width });
  }, []);

  const close = useCallback((focusButton: boolean) => {
    setOpen(false);
    if (!prefersReducedMotion()) {
      setClosing(true);
      setTimeout(() => setClosing(false), CLOSE_MS);
    }
    if (focusButton) buttonRef.current?.focus();
  }, []);

  const openMenu = () => {
    if (disabled) return;
    place();
    setClosing(false);
    setOpen(true);
  };

  useLayoutEffect(() => {
    if (!open) return;
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place]);

  // One frame after drawing, focus the selected option (else the first enabled one).
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      let i = options.findIndex((o) => o.value === value && !o.disabled);
      if (i < 0) i = options.findIndex((o) => !o.disabled);
      if (i >= 0) {
        setHighlight(i);
        optionRefs.current[i]?.focus();
      }
    });
    return () => cancelAnimationFrame(frame);
    // Only when the menu opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // Escape anywhere closes the open menu; the key goes no further.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      close(true);
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [open, close]);

  useCloseOnOutsidePress(open, () => [buttonRef.current, menuRef.current], () => close(false));
  useKeptInWindow(menuRef, open || closing, () => ({ anchor: buttonRef.current?.getBoundingClientRect() }));

  const focusOption = (i: number) => {
    setHighlight(i);
    optionRefs.current[i]?.focus();
  };

  const enabledIndexes = () => options.map((o, i) => (o.disabled ? -1 : i)).filter((i) => i >= 0);

  const onMenuKey = (e: React.KeyboardEvent) => {
    const enabled = enabledIndexes();
    const current = enabled.indexOf(highlight);
    let handled = true;
    if (e.key === 'ArrowDown') {
      if (enabled.length) focusOption(enabled[(current + 1 + enabled.length) % enabled.length]);
    } else if (e.key === 'ArrowUp') {
      if (enabled.length) focusOption(enabled[current <= 0 ? enabled.length - 1 : current - 1]);
    } else if (e.key === 'Home') {
      if (enabled.length) focusOption(enabled[0]);
    } else if (e.key === 'End') {
      if (enabled.length) focusOption(enabled[enabled.length - 1]);
    } else if (e.key === 'Tab') {
      close(true);
    } else {
      handled = false;
    }
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const choose = (i: number) => {
    const option = options[i];
    if (!option || option.disabled) return;
    onChange({ target: { value: option.value } });
    flashMenuItem(optionRefs.current[i], () => close(true));
  };

  const showMenu = open || closing;
  return (
    <div className="themed-select-wrap" style={wrapStyle}>
      <button
        ref={buttonRef}
        type="button"
        className={`themed-select${className ? ` ${className}` : ''}`}
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={props['aria-label']}
        data-testid={props['data-testid']}
        disabled={disabled}
        onClick={() => (open ? close(false) : openMenu())}
        onKeyDown={(e) => {
          if (!open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
            e.preventDefault();
            openMenu();
          }
        }}
      >
        <span className="themed-select-value" lang={selected?.lang}>
          {selected?.label ?? ''}
        </span>
        <span className="themed-select-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {showMenu &&
        createPortal(
          <div
            ref={menuRef}
            role="listbox"
            aria-label={props['aria-label']}
            className="themed-select-menu ts-popover-enter"
            data-portal-child=""
            data-closing={!open ? 'true' : undefined}
            style={{ position: 'fixed', top: position.top, left: position.left, minWidth: position.minWidth, zIndex: 'var(--z-popover-nested)' as unknown as number }}
            onKeyDown={onMenuKey}
          >
            {options.map((o, i) => (
              <button
                key={`${o.value}-${i}`}
                ref={(el) => {
                  optionRefs.current[i] = el;
                }}
                type="button"
                role="option"
                aria-selected={o.value === value}
                lang={o.lang}
                disabled={o.disabled}
                className="themed-select-option"
                data-selected={o.value === value ? 'true' : undefined}
                data-highlighted={i === highlight ? 'true' : undefined}
                tabIndex={-1}
                onPointerEnter={() => setHighlight(i)}
                onFocus={() => setHighlight(i)}
                onClick={() => choose(i)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    e.stopPropagation();
                    choose(i);
                  }
                }}
              >
                {o.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
