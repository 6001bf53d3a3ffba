// The on-screen keyboard bar: under the score or filling the keyboard window.
// Keys play or write their pitch; the toolbar picks the size, the key notes,
// the octave shown and where the bar lives.
import './keyboard.css';
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { translate, translateInContext } from '../i18n';
import { EntryButtons } from './EntryButtons';
import {
  HEIGHT_MAX, HEIGHT_MIN, OCTAVE_DEFAULT, OCTAVE_MAX, OCTAVE_MIN, layoutKeys, plainNoteName, readKeyboardPrefs, saveKeyboardPrefs,
  shownKeyCount, whiteKeyWidth, type KeySize,
} from './keyboardLayout';
import { offerKeyboardBar, type KeyboardBarActions } from './keyboardPalette';

/** The room after the last key of a bed that scrolls (px). */
const END_ROOM = 24;

export interface EntryCommand {
  kind: string;
  [field: string]: unknown;
}

export interface KeyboardEntry {
  on: boolean;
  length: string;
  modifier: string;
}

export interface KeyboardBarProps {
  onPress(pitch: number, add: boolean): void;
  status: string;
  onClose(): void;
  /** Offered only where the keyboard can float in a window of its own. */
  onFloat?: () => void;
  windowMode?: boolean;
  nameOf?: (pitch: number) => string;
  labelOf?: (pitch: number) => string;
  scale: readonly number[] | null;
  entry?: KeyboardEntry | null;
  onCommand?: (command: EntryCommand) => void;
}

/** The nearest box around `el` that scrolls up and down, if any. */
function scrollingArea(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

export function KeyboardBar(props: KeyboardBarProps) {
  const { windowMode = false, scale } = props;
  const [prefs, setPrefs] = useState(readKeyboardPrefs);
  const [barWidth, setBarWidth] = useState(0);
  const [octave, setOctave] = useState(OCTAVE_DEFAULT);
  const [pressed, setPressed] = useState<number | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const bed = useRef<HTMLDivElement>(null);
  const toolbar = useRef<HTMLDivElement>(null);
  const [tabbable, setTabbable] = useState(0);
  const shownScale = prefs.keyNotes && scale ? scale : null;
  const width = whiteKeyWidth(prefs.size, barWidth, shownKeyCount(shownScale), windowMode);
  const { keys, bedWidth } = layoutKeys(width, shownScale);
  const fits = bedWidth <= barWidth;
  const showOctaves = prefs.size !== 'small' || !fits;
  const nameOf = (p: number) => props.nameOf?.(p) || plainNoteName(p);
  const labelOf = (p: number) => props.labelOf?.(p) || plainNoteName(p);

  useLayoutEffect(() => {
    const el = bed.current;
    if (!el) return undefined;
    const measure = () => setBarWidth(el.clientWidth);
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);

  // Under the score the keys come into view as the keyboard opens: the score's area scrolls to them when the
  // window is small. They stay there while the page settles around the new keyboard and whenever what lies above
  // them in the area changes its size (its box taking its size, the tool rows wrapping, the paper's drawing, the
  // browser bringing the focused note back into view) until the musician scrolls the area: the wheel, a touch, its
  // scroll bar or a key pressed on the area itself (letters typed into the score write notes, they scroll nothing).
  useEffect(() => {
    const el = root.current;
    if (windowMode || !el) return undefined;
    const area = scrollingArea(el);
    let following = true;
    const reveal = () => {
      if (following) bed.current?.scrollIntoView?.({ block: 'nearest' });
    };
    const keysOutOfView = () => {
      const keys = bed.current?.getBoundingClientRect();
      const view = area?.getBoundingClientRect();
      return !!keys && !!view && keys.height <= view.height && (keys.top < view.top - 0.5 || keys.bottom > view.bottom + 0.5);
    };
    const settled = () => {
      if (keysOutOfView()) reveal();
    };
    const stop = () => {
      following = false;
    };
    const stopOnArea = (e: Event) => {
      if (e.target === area) stop();
    };
    reveal();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(settled) : null;
    observer?.observe(el);
    // The boxes beside the keyboard and beside each box around it, up to the area, and the area itself.
    for (let box: HTMLElement | null = el; box && box !== area; box = box.parentElement) {
      for (const beside of Array.from(box.parentElement?.children ?? [])) if (beside !== box) observer?.observe(beside);
    }
    if (area) observer?.observe(area);
    const ends = ['wheel', 'touchstart'] as const;
    const onArea = ['pointerdown', 'keydown'] as const;
    area?.addEventListener('scroll', settled, { passive: true });
    for (const e of ends) area?.addEventListener(e, stop, { passive: true, capture: true });
    for (const e of onArea) area?.addEventListener(e, stopOnArea, { passive: true, capture: true });
    return () => {
      observer?.disconnect();
      area?.removeEventListener('scroll', settled);
      for (const e of ends) area?.removeEventListener(e, stop, { capture: true });
      for (const e of onArea) area?.removeEventListener(e, stopOnArea, { capture: true });
    };
  }, [windowMode]);

  const scrollToOctave = (position: number) => {
    const first = keys.find((k) => !k.black && k.pitch >= position);
    if (bed.current && first) bed.current.scrollLeft = first.x;
  };
  useEffect(() => {
    if (showOctaves) scrollToOctave(octave);
    // Only when the layout changes; hand scrolling moves the position itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [showOctaves, width, shownScale?.join(',')]);

  const moveOctave = (to: number) => {
    const next = Math.min(OCTAVE_MAX, Math.max(OCTAVE_MIN, to));
    setOctave(next);
    scrollToOctave(next);
  };
  const onScroll = () => {
    const el = bed.current;
    if (!el) return;
    const firstVisible = keys.find((k) => k.x + k.width > el.scrollLeft + 1);
    if (firstVisible) setOctave(Math.min(OCTAVE_MAX, Math.max(OCTAVE_MIN, Math.round(firstVisible.pitch / 12) * 12)));
  };
  const update = (p: Partial<typeof prefs>) => {
    setPrefs((old) => ({ ...old, ...p }));
    saveKeyboardPrefs(p);
  };

  const dragHeight = (e: ReactPointerEvent<HTMLDivElement>) => {
    const startY = e.clientY;
    const startH = prefs.height;
    let latest = startH;
    const move = (ev: PointerEvent) => {
      latest = Math.min(HEIGHT_MAX, Math.max(HEIGHT_MIN, startH + (startY - ev.clientY)));
      setPrefs((old) => ({ ...old, height: latest }));
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      saveKeyboardPrefs({ height: latest });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  // The toolbar is one tab stop; Left and Right (wrapping), Home and End move among its enabled buttons.
  const toolButtons = () => Array.from(toolbar.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? []);
  useLayoutEffect(() => {
    const list = toolButtons();
    const at = Math.min(tabbable, list.length - 1);
    list.forEach((b, i) => (b.tabIndex = i === at ? 0 : -1));
    toolbar.current?.querySelectorAll<HTMLButtonElement>('button:disabled').forEach((b) => (b.tabIndex = -1));
  });
  const onToolbarKey = (e: React.KeyboardEvent) => {
    const list = toolButtons();
    const i = list.indexOf(document.activeElement as HTMLButtonElement);
    if (list.length === 0 || i < 0) return;
    const to = e.key === 'ArrowRight' ? (i + 1) % list.length : e.key === 'ArrowLeft' ? (i - 1 + list.length) % list.length
      : e.key === 'Home' ? 0 : e.key === 'End' ? list.length - 1 : -1;
    if (to < 0) return;
    e.preventDefault();
    setTabbable(to);
    list[to].focus();
  };

  // Under the score, the bar offers its buttons to the command palette.
  const latest = useRef<KeyboardBarActions | null>(null);
  latest.current = {
    size: prefs.size, keyNotes: prefs.keyNotes, hasKey: !!scale, canFloat: !!props.onFloat,
    chooseSize: (size) => update({ size }),
    toggleKeyNotes: () => update({ keyNotes: !prefs.keyNotes }),
    stepOctave: (direction) => moveOctave(octave + 12 * direction),
    float: () => props.onFloat?.(),
  };
  useEffect(() => (windowMode ? undefined : offerKeyboardBar(() => latest.current!)), [windowMode]);

  const sizes: [KeySize, string, string][] = [
    ['small', 'S', translate('Small keys: the whole piano')], ['medium', 'M', translate('Medium keys')], ['large', 'L', translate('Large keys')],
  ];
  const command = (c: EntryCommand) => props.onCommand?.(c);
  return (
    <div ref={root} className={`nv-keys${windowMode ? ' nv-keys--window' : ''}`} data-testid="keyboard-bar">
      {!windowMode && (
        <div className="nv-keys__handle" role="separator" aria-label={translate('Keyboard height: drag up for longer keys, down for shorter')}
          onPointerDown={dragHeight} />
      )}
      <div ref={toolbar} className="nv-keys__toolbar" role="toolbar" aria-label={translateInContext('score keyboard', 'Keyboard')} onPointerDown={(e) => e.preventDefault()} onKeyDown={onToolbarKey}>
        <span className="nv-keys__status" data-testid="keyboard-status">{props.status}</span>
        {props.entry && <EntryButtons entry={props.entry} onCommand={command} />}
        {showOctaves && (
          <>
            <button type="button" aria-label={translate('Keyboard down an octave')} onClick={() => moveOctave(octave - 12)}>‹</button>
            <button type="button" aria-label={translate('Keyboard at {0}: back to {1}', [plainNoteName(octave), plainNoteName(OCTAVE_DEFAULT)])}
              title={translate('Back to {0}', [plainNoteName(OCTAVE_DEFAULT)])} onClick={() => moveOctave(OCTAVE_DEFAULT)}>{plainNoteName(octave)}</button>
            <button type="button" aria-label={translate('Keyboard up an octave')} onClick={() => moveOctave(octave + 12)}>›</button>
          </>
        )}
        <button type="button" aria-pressed={prefs.keyNotes} disabled={!scale}
          title={scale ? translate("Key notes only: just the notes of the score's key, each a full key") : translate('Key notes only: set a key for the score first')}
          onClick={() => update({ keyNotes: !prefs.keyNotes })}>{translate('Key notes only')}</button>
        {sizes.map(([id, label, name]) => (
          <button key={id} type="button" aria-label={name} aria-pressed={prefs.size === id} data-testid={`keyboard-size-${id}`} onClick={() => update({ size: id })}>{label}</button>
        ))}
        {windowMode ? (
          <button type="button" data-testid="keyboard-dock" aria-label={translate('Put the keyboard back under the score')} onClick={props.onClose}>⤓</button>
        ) : (
          <>
            {props.onFloat && <button type="button" data-testid="keyboard-float" aria-label={translate('Open the keyboard in its own window')} onClick={props.onFloat}>⤢</button>}
            <button type="button" data-testid="keyboard-close" aria-label={translate('Close the keyboard (K)')} onClick={props.onClose}>×</button>
          </>
        )}
      </div>
      {/* Under the score the keys are as long as chosen, however many rows the toolbar takes in a narrow window. */}
      <div ref={bed} className="nv-keys__bed" style={windowMode ? undefined : { height: prefs.height, flex: 'none' }} onScroll={onScroll}
        onPointerLeave={() => setPressed(null)} onPointerUp={() => setPressed(null)}>
        {/* A bed that scrolls has room after its last key, which then scrolls clear of a scroll bar at the edge. */}
        <div className="nv-keys__inner" style={{ width: fits ? bedWidth : bedWidth + END_ROOM }}>
          {keys.map((k) => (
            <button key={k.pitch} type="button" tabIndex={-1}
              className={`nv-key${k.black ? ' nv-key--black' : ''}${k.tinted ? ' nv-key--tinted' : ''}${pressed === k.pitch ? ' nv-key--pressed' : ''}`}
              style={{ left: k.x, width: k.width }} aria-label={nameOf(k.pitch)} data-pitch={k.pitch}
              onPointerDown={(e) => {
                if (e.button !== 0) return;
                e.preventDefault();
                setPressed(k.pitch);
                props.onPress(k.pitch, e.shiftKey);
              }}
              onClick={(e) => {
                // Activated from the keyboard (no pointer): the same as a press.
                if (e.detail === 0) props.onPress(k.pitch, e.shiftKey);
              }}>
              {(k.pitch % 12 === 0 || (shownScale && width >= 30)) && <span className="nv-key__name">{labelOf(k.pitch)}</span>}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
