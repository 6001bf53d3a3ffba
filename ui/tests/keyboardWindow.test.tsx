import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import KeyboardWindow from '../src/keyboard/KeyboardWindow';
import { KeyboardBar } from '../src/keyboard/KeyboardBar';
import { fireEvent } from '@testing-library/react';
import { layoutKeys, shownKeyCount, whiteKeyWidth } from '../src/keyboard/keyboardLayout';
import { runKeyboardBarCommand } from '../src/keyboard/keyboardPalette';
import { paletteCommands } from '../src/score/palette';
import { installKeyboardWindowHost, keyboardFloatStore, onKeyboardState } from '../src/keyboard/keyboardWindowHost';
import { viewStateStore } from '../src/shell/menuSync';
import { installFakeShell, type FakeShell } from './fakeShell';

describe('keyboard bar sizes', () => {
  it.each([
    // size, bar width, shown scale, window mode → white key width
    ['small', 700, null, false, 18], // 700 / 52 = 13, raised to 18
    ['small', 1300, null, false, 25],
    ['small', 2600, null, false, 32], // capped under the score
    ['small', 2600, null, true, 48], // and higher in the keyboard window
    ['small', 700, [0, 2, 4, 5, 7, 9, 11], false, 18],
    ['small', 1800, [0, 2, 4, 5, 7, 9, 11], true, 34], // 52 C-major keys in 21..108 → floor(1800/52)
    ['medium', 300, null, false, 40],
    ['large', 300, null, true, 56],
  ] as const)('%s on %i px (scale %j, window %s) → %i px', (size, width, scale, windowMode, expected) => {
    expect(whiteKeyWidth(size, width, shownKeyCount(scale), windowMode)).toBe(expected);
  });

  it('places black keys on the boundary and key notes as full keys', () => {
    const { keys, bedWidth } = layoutKeys(20, null);
    expect(keys).toHaveLength(88);
    expect(bedWidth).toBe(52 * 20);
    const aSharp0 = keys.find((k) => k.pitch === 22)!;
    expect(aSharp0).toMatchObject({ black: true, width: 13, x: 20 - 6.5 });
    const dMajor = layoutKeys(30, [2, 4, 6, 7, 9, 11, 1]).keys;
    expect(dMajor.every((k) => !k.black && k.width === 30)).toBe(true);
    expect(dMajor.filter((k) => k.tinted).map((k) => k.pitch % 12)).toContain(6);
  });
});

describe('the keyboard bar toolbar', () => {
  it('is one tab stop; arrows wrap and Home and End jump among enabled buttons', () => {
    const { unmount } = render(<KeyboardBar onPress={() => {}} status="" onClose={() => {}} scale={null} />);
    const bar = screen.getByRole('toolbar');
    const enabled = () => Array.from(bar.querySelectorAll<HTMLButtonElement>('button:not(:disabled)'));
    expect(Array.from(bar.querySelectorAll('button')).filter((b) => b.tabIndex === 0)).toHaveLength(1);
    const list = enabled();
    act(() => list[0].focus());
    fireEvent.keyDown(list[0], { key: 'ArrowLeft' });
    expect(document.activeElement).toBe(list.at(-1));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(list[0]);
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(document.activeElement).toBe(list.at(-1));
    expect(list.at(-1)!.tabIndex).toBe(0);
    // "Key notes only" needs a key: disabled, and never the tab stop.
    expect(screen.getByText('Key notes only').closest('button')!.disabled).toBe(true);
    unmount();
  });
});

describe('the keyboard bar in the command palette', () => {
  const ids = () => paletteCommands((k) => k, { mac: false, selected: 0, clipboard: false, noteInput: false, keyboardShown: true, editService: true, zoom: 1, colors: false, checking: false, marks: 0 })
    .filter((c) => c.group === 'keyboard').map((c) => `${c.id}:${c.label}${c.disabled ? ` (${c.reason})` : ''}`);
  afterEach(() => localStorage.clear());

  it('lists the bar under the score and runs its buttons: sizes, key notes, float', () => {
    const float = vi.fn();
    const { unmount } = render(<KeyboardBar onPress={() => {}} status="" onClose={() => {}} onFloat={float} scale={[0, 2, 4, 5, 7, 9, 11]} />);
    expect(ids()).toEqual([
      'keyboard-octave-down:Keyboard down an octave', 'keyboard-octave-up:Keyboard up an octave', 'keyboard-key-notes:Key notes only',
      'keyboard-size-medium:Medium keys', 'keyboard-size-large:Large keys', 'keyboard-float:Open the keyboard in its own window',
    ]);
    act(() => void runKeyboardBarCommand('keyboard-size-large'));
    expect(screen.getByTestId('keyboard-size-large').getAttribute('aria-pressed')).toBe('true');
    expect(ids()).toContain('keyboard-size-small:Small keys: the whole piano');
    expect(ids().some((c) => c.startsWith('keyboard-size-large'))).toBe(false);
    act(() => void runKeyboardBarCommand('keyboard-key-notes'));
    expect(screen.getByText('Key notes only').getAttribute('aria-pressed')).toBe('true');
    expect(ids()).toContain('keyboard-key-notes:Show every key');
    expect(runKeyboardBarCommand('keyboard-float')).toBe(true);
    expect(float).toHaveBeenCalledOnce();
    expect(JSON.stringify([localStorage.getItem('ts-score-keyboard-size'), localStorage.getItem('ts-score-keyboard-key-notes')])).toBe('["large","on"]');
    unmount();
    expect(ids()).toEqual([]);
    expect(runKeyboardBarCommand('keyboard-size-medium')).toBe(false);
  });

  it('disables key notes without a key, and the keyboard window offers nothing', () => {
    const under = render(<KeyboardBar onPress={() => {}} status="" onClose={() => {}} scale={null} />);
    expect(ids()).toContain('keyboard-key-notes:Key notes only (Set a key for the score first)');
    expect(ids().some((c) => c.startsWith('keyboard-float'))).toBe(false);
    under.unmount();
    const floating = render(<KeyboardBar onPress={() => {}} status="" onClose={() => {}} windowMode scale={null} />);
    expect(ids()).toEqual([]);
    floating.unmount();
  });
});

describe('the keyboard window page', () => {
  let shell: FakeShell;
  let deliver: ((payload: unknown) => void) | null;
  beforeEach(() => {
    shell = installFakeShell();
    deliver = null;
    const emits: unknown[] = [];
    window.__TESSIRO__!.listen = async (event: string, h: (e: never) => void) => {
      if (event === 'tsr:score-keyboard-state') deliver = (payload) => h({ event, payload } as never);
      return () => {};
    };
    window.__TESSIRO__!.emitTo = async (label: string, event: string, payload?: unknown) => void emits.push([label, event, payload]);
    (shell as unknown as { emits: unknown[] }).emits = emits;
  });
  afterEach(() => document.documentElement.classList.remove('light-mode'));

  it('shows plain names and no note-input controls until a state arrives, then the state', async () => {
    render(<KeyboardWindow />);
    expect(screen.getByTestId('keyboard-window')).toBeTruthy();
    await vi.waitFor(() => expect(deliver).not.toBeNull());
    const emits = (shell as unknown as { emits: unknown[][] }).emits;
    await vi.waitFor(() => expect(emits).toContainEqual(['main', 'tsr:score-keyboard-ready', undefined]));
    expect(document.querySelector('[data-pitch="60"]')!.getAttribute('aria-label')).toBe('C4');
    expect(screen.queryByTestId('keyboard-note-input')).toBeNull();
    const names = Array.from({ length: 88 }, (_, i) => `n${i}`);
    act(() => deliver!({ status: 'Plays the note', names, labels: names, scale: null, entry: { on: false, length: 'quarter', modifier: 'plain' }, theme: 'light' }));
    expect(document.querySelector('[data-pitch="21"]')!.getAttribute('aria-label')).toBe('n0');
    expect(document.querySelector('[data-pitch="108"]')!.getAttribute('aria-label')).toBe('n87');
    expect(screen.getByTestId('keyboard-status').textContent).toBe('Plays the note');
    expect(document.documentElement.classList.contains('light-mode')).toBe(true);
    act(() => screen.getByTestId('keyboard-note-input').click());
    expect(emits).toContainEqual(['main', 'tsr:score-keyboard-command', { kind: 'note-input' }]);
  });
});

describe('the main window and the keyboard window', () => {
  let shell: FakeShell;
  const handlers = new Map<string, () => void>();
  beforeEach(() => {
    shell = installFakeShell();
    handlers.clear();
    window.__TESSIRO__!.listen = async (event: string, h: (e: never) => void) => {
      handlers.set(event, () => h({ event, payload: null } as never));
      return () => {};
    };
    viewStateStore.setState({ score: true, keyboardOpen: true });
    keyboardFloatStore.setState({ floating: false });
  });
  const opens = () => shell.calls.filter((c) => c.name === 'score_keyboard_window').map((c) => c.args.open);

  it('opens while the keyboard floats over the score and closes when it no longer does', async () => {
    const stop = installKeyboardWindowHost();
    keyboardFloatStore.setState({ floating: true });
    viewStateStore.setState({ score: false });
    viewStateStore.setState({ score: true });
    await vi.waitFor(() => expect(opens()).toEqual([true, false, true]));
    // The window's dock control puts the keyboard back.
    handlers.get('tsr:score-keyboard-dock')!();
    expect(keyboardFloatStore.getState().floating).toBe(false);
    await vi.waitFor(() => expect(opens()).toEqual([true, false, true, false]));
    // The system's close button closes the window; the keyboard docks.
    keyboardFloatStore.setState({ floating: true });
    handlers.get('tsr:score-keyboard-closed')!();
    expect(keyboardFloatStore.getState().floating).toBe(false);
    stop();
  });

  it('a failed opening docks the keyboard with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.failNext.set('score_keyboard_window', "the main window isn't open");
    const stop = installKeyboardWindowHost();
    keyboardFloatStore.setState({ floating: true });
    await vi.waitFor(() => expect(keyboardFloatStore.getState().floating).toBe(false));
    expect(warn.mock.calls[0][0]).toBe('[keyboard window]');
    warn.mockRestore();
    stop();
  });

  it('sends the state with the theme, again on ready and on a theme switch', async () => {
    const stop = installKeyboardWindowHost();
    keyboardFloatStore.setState({ floating: true });
    const sent: unknown[] = [];
    window.__TESSIRO__!.emitTo = async (_label: string, _event: string, payload?: unknown) => void sent.push(payload);
    onKeyboardState({ status: 's', names: [], labels: [], scale: null, entry: null });
    handlers.get('tsr:score-keyboard-ready')!();
    document.documentElement.classList.add('light-mode');
    await vi.waitFor(() => expect(sent.map((s) => (s as { theme: string }).theme)).toEqual(['dark', 'dark', 'light']));
    document.documentElement.classList.remove('light-mode');
    stop();
  });
});
