// The keyboard window's link to the main window: its open/close command and
// the six events the two windows exchange. Emitting failures are dropped.
import { emitTo, invoke, listen, type UnlistenFn } from '../bridge/desktop';
import type { EntryCommand, KeyboardEntry } from './KeyboardBar';

export const KEYBOARD_WINDOW = 'keyboard';
export const MAIN_WINDOW = 'main';

export const KEYBOARD_EVENTS = {
  press: 'tsr:score-keyboard-press',
  command: 'tsr:score-keyboard-command',
  state: 'tsr:score-keyboard-state',
  ready: 'tsr:score-keyboard-ready',
  dock: 'tsr:score-keyboard-dock',
  closed: 'tsr:score-keyboard-closed',
} as const;

export interface KeyPress {
  pitch: number;
  add: boolean;
}

export interface KeyboardState {
  status: string;
  names: string[];
  labels: string[];
  scale: number[] | null;
  entry: KeyboardEntry | null;
  theme: 'light' | 'dark';
}

function quietly(p: Promise<unknown>): void {
  p.catch(() => {});
}

/** Listens now; the returned function stops listening, also when called before listening began. */
function listening<T>(event: string, handler: (payload: T) => void): () => void {
  let stop: UnlistenFn | null = null;
  let gone = false;
  void listen<T>(event, (e) => handler(e.payload))
    .then((un) => (gone ? un() : (stop = un)))
    .catch(() => {});
  return () => {
    gone = true;
    stop?.();
  };
}

export async function setKeyboardWindowOpen(open: boolean): Promise<boolean> {
  try {
    await invoke('score_keyboard_window', { open });
    return true;
  } catch (error) {
    console.warn('[keyboard window]', error);
    return false;
  }
}

export const listenKeyPresses = (handler: (press: KeyPress) => void) => listening(KEYBOARD_EVENTS.press, handler);
export const listenKeyCommands = (handler: (command: EntryCommand) => void) => listening(KEYBOARD_EVENTS.command, handler);

export function listenKeyboardWindow(h: { onDock(): void; onClosed(): void; onReady(): void }): (() => void)[] {
  return [listening(KEYBOARD_EVENTS.dock, () => h.onDock()), listening(KEYBOARD_EVENTS.closed, () => h.onClosed()), listening(KEYBOARD_EVENTS.ready, () => h.onReady())];
}

export const sendKeyboardWindowState = (state: KeyboardState) => quietly(emitTo(KEYBOARD_WINDOW, KEYBOARD_EVENTS.state, state));
export const sendKeyPress = (press: KeyPress) => quietly(emitTo(MAIN_WINDOW, KEYBOARD_EVENTS.press, press));
export const sendKeyCommand = (command: EntryCommand) => quietly(emitTo(MAIN_WINDOW, KEYBOARD_EVENTS.command, command));
export const askToDock = () => quietly(emitTo(MAIN_WINDOW, KEYBOARD_EVENTS.dock));

/** Listens for the state, then tells the main window this window is ready for it. */
export function listenKeyboardWindowState(handler: (state: KeyboardState) => void): () => void {
  let stop: UnlistenFn | null = null;
  let gone = false;
  void listen<KeyboardState>(KEYBOARD_EVENTS.state, (e) => handler(e.payload))
    .then((un) => {
      if (gone) {
        un();
        return;
      }
      stop = un;
      quietly(emitTo(MAIN_WINDOW, KEYBOARD_EVENTS.ready));
    })
    .catch(() => {});
  return () => {
    gone = true;
    stop?.();
  };
}
