// The main window's side of the keyboard window: opening it while the score
// shows a floating keyboard, closing it otherwise, sending it the keyboard's
// state and handing its presses and commands to the score view.
import { createStore } from 'zustand/vanilla';
import { isDesktopShell } from '../bridge/desktop';
import { hostCapabilities } from '../shell/hostCapabilities';
import { viewStateStore } from '../shell/menuSync';
import type { EntryCommand } from './KeyboardBar';
import {
  listenKeyCommands, listenKeyPresses, listenKeyboardWindow, sendKeyboardWindowState, setKeyboardWindowOpen,
  type KeyboardState, type KeyPress,
} from './keyboardWindowBridge';

/** Whether the score's keyboard floats in its own window (asked for by the score view). */
export const keyboardFloatStore = createStore<{ floating: boolean }>()(() => ({ floating: false }));

type Listener<T> = (value: T) => void;
const pressListeners = new Set<Listener<KeyPress>>();
const commandListeners = new Set<Listener<EntryCommand>>();
let lastState: KeyboardState | null = null;
let wanted = false;

export const canFloatKeyboard = () => isDesktopShell() && hostCapabilities.opensWindows;

export function onFloatKeyboard(floating = true): void {
  keyboardFloatStore.setState({ floating });
}

/** The score view hears the window's key presses here. */
export function subscribeKeyPresses(listener: Listener<KeyPress>): () => void {
  pressListeners.add(listener);
  return () => pressListeners.delete(listener);
}

export function subscribeKeyCommands(listener: Listener<EntryCommand>): () => void {
  commandListeners.add(listener);
  return () => commandListeners.delete(listener);
}

const currentTheme = (): 'light' | 'dark' => (document.documentElement.classList.contains('light-mode') ? 'light' : 'dark');

/** The score view's keyboard state, sent on to the window with the theme. */
export function onKeyboardState(state: Omit<KeyboardState, 'theme'>): void {
  lastState = { ...state, theme: currentTheme() };
  sendKeyboardWindowState(lastState);
}

function resend(): void {
  if (!lastState) return;
  lastState = { ...lastState, theme: currentTheme() };
  sendKeyboardWindowState(lastState);
}

/** Mounted once by the main view; the returned function takes everything down. */
export function installKeyboardWindowHost(): () => void {
  if (!canFloatKeyboard()) return () => {};
  // Under automation a walk-through stands in for the score view.
  if (navigator.webdriver) (window as unknown as { __tessiroKeyboard?: unknown }).__tessiroKeyboard = { onKeyboardState, subscribeKeyPresses, onFloatKeyboard, setKeyboardWindowOpen };
  let themeWatch: MutationObserver | null = null;
  const follow = () => {
    const v = viewStateStore.getState();
    const next = v.score && v.keyboardOpen && keyboardFloatStore.getState().floating;
    if (next === wanted) return;
    wanted = next;
    themeWatch?.disconnect();
    themeWatch = null;
    if (wanted && typeof MutationObserver === 'function') {
      themeWatch = new MutationObserver(resend);
      themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    }
    void setKeyboardWindowOpen(next).then((ok) => {
      if (!ok && next) keyboardFloatStore.setState({ floating: false });
    });
  };
  const a = viewStateStore.subscribe(follow);
  const b = keyboardFloatStore.subscribe(follow);
  const stops = listenKeyboardWindow({
    onDock: () => keyboardFloatStore.setState({ floating: false }),
    onClosed: () => {
      if (wanted) keyboardFloatStore.setState({ floating: false });
    },
    onReady: resend,
  });
  const presses = listenKeyPresses((p) => pressListeners.forEach((l) => l(p)));
  const commands = listenKeyCommands((c) => commandListeners.forEach((l) => l(c)));
  follow();
  return () => {
    a();
    b();
    stops.forEach((s) => s());
    presses();
    commands();
    themeWatch?.disconnect();
    if (wanted) void setKeyboardWindowOpen(false);
    wanted = false;
  };
}
