// Quitting from the main window's close button: the shell stops the close and
// asks the page; the page writes the autosave record, then asks or quits, and
// the program exits only after that.
import { createStore } from 'zustand/vanilla';
import { invoke, isDesktopShell, listen } from '../bridge/desktop';
import { isMac, isWindows } from '../bridge/platform';
import { translate } from '../i18n';
import { settingsStore } from '../stores/settingsStore';
import { keepWhereStorageCannot, saveNow } from './autosave';
import { hasUnsavedWork } from './savedWork';

/** The event the shell sends when the main window is asked to close. */
export const CLOSE_REQUESTED_EVENT = 'tsr:close-requested';

/**
 * The quit question: `confirming` while it shows; `kept` whether the
 * autosave record holding the unsaved work was written as it opened (only
 * then does the question promise that the work comes back).
 */
export const quitStore = createStore<{ confirming: boolean; kept: boolean }>()(() => ({ confirming: false, kept: true }));

let quitting = false;

/** For tests: no quit under way and no question open. */
export function resetQuit(): void {
  quitting = false;
  quitStore.setState({ confirming: false, kept: true });
}

export function isQuitting(): boolean {
  return quitting;
}

function closeWindow(): Promise<unknown> {
  return invoke('plugin:window|close');
}

/** Quits the program: exit with 0, else close the window, else say how to quit. */
export async function quitNow(): Promise<void> {
  quitting = true;
  quitStore.setState({ confirming: false });
  try {
    await invoke('plugin:process|exit', { code: 0 });
    return;
  } catch {
    // the shell could not exit: closing the window ends the program too
  }
  try {
    await closeWindow();
    return;
  } catch {
    quitting = false;
  }
  const how = isMac() ? translate('Use ⌘Q to quit.')
    : isWindows() ? translate('To quit, end Tessiro in Task Manager (Ctrl+Shift+Esc).')
    : translate("To quit, end Tessiro with your system's task manager.");
  await invoke('plugin:dialog|message', {
    message: translate("Tessiro couldn't close itself. {0} Your work is still here until you do.", [how]),
    title: translate("Tessiro couldn't quit"),
    kind: 'error',
  }).catch(() => {});
}

/**
 * The main window's close request. Without unsaved work, or once a quit is
 * under way, the window closes. Otherwise the autosave record is written
 * first; then the program quits at once when the preference says not to ask
 * and the record was written, or else the quit question opens: always when
 * neither the page's storage nor the program could keep the record, and then
 * it says that the changes are lost unless saved, so work is never lost in
 * silence or on a promise.
 * Cancel leaves no quit under way: the next close asks again.
 */
export async function onCloseRequested(): Promise<void> {
  if (quitting || !hasUnsavedWork()) {
    await closeWindow().catch(() => quitNow());
    return;
  }
  // Where the page's storage cannot take the record, the desktop program keeps it.
  const kept = saveNow() || (await keepWhereStorageCannot());
  if (kept && !settingsStore.getState().confirmQuitWithUnsavedChanges) return quitNow();
  quitStore.setState({ confirming: true, kept });
}

/** Inside the desktop shell: the page answers the main window's close requests. */
export function installQuitGuard(): () => void {
  if (!isDesktopShell()) return () => {};
  let stop: (() => void) | null = null;
  let gone = false;
  void listen(CLOSE_REQUESTED_EVENT, () => void onCloseRequested()).then((un) => (gone ? un() : (stop = un)));
  return () => {
    gone = true;
    stop?.();
  };
}
