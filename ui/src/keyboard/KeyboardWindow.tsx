// The keyboard window's page: the keyboard bar filling the window, showing
// the newest state the main window sent and sending its presses back.
import { useEffect, useState } from 'react';
import { KeyboardBar } from './KeyboardBar';
import { askToDock, listenKeyboardWindowState, sendKeyCommand, sendKeyPress, type KeyboardState } from './keyboardWindowBridge';
import { LOWEST_KEY } from './keyboardLayout';

export default function KeyboardWindow() {
  const [state, setState] = useState<KeyboardState | null>(null);
  useEffect(() => listenKeyboardWindowState(setState), []);
  useEffect(() => {
    const root = document.documentElement;
    if (state?.theme === 'light') {
      root.classList.add('light-mode');
      root.setAttribute('data-theme', 'light');
    } else {
      root.classList.remove('light-mode');
      root.removeAttribute('data-theme');
    }
  }, [state?.theme]);
  return (
    <main className="nv-keys-window-page" data-testid="keyboard-window">
      <KeyboardBar
        windowMode
        onPress={(pitch, add) => sendKeyPress({ pitch, add })}
        status={state?.status ?? ''}
        onClose={askToDock}
        nameOf={(p) => state?.names[p - LOWEST_KEY] ?? ''}
        labelOf={(p) => state?.labels[p - LOWEST_KEY] ?? ''}
        scale={state?.scale ?? null}
        entry={state?.entry ?? null}
        onCommand={sendKeyCommand}
      />
    </main>
  );
}
