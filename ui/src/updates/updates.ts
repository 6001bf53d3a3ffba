// Checking for, announcing and installing updates: the consent record, the
// shell's updater check, the desktop's download, in-use test and launch.
// Inside a plug-in the plug-in fetches the manifest, and installing opens the
// installer's download in the browser (the DAW holds the plug-in meanwhile).
import { createStore } from 'zustand/vanilla';
import { invoke, isDesktopShell, listen } from '../bridge/desktop';
import { callNative, isPluginWebView } from '../bridge/juce';
import { translate } from '../i18n';
import { hasUnsavedWork } from '../project/savedWork';
import { showError, showStatus } from '../shell/notices';
import { updateCheckStore } from '../stores/otherStores';
import { APP_VERSION, PRODUCT_SITE } from '../about/productSettings';
import { meansNoPackage, startDecision, type PluginHolder, type Progress } from './updateLogic';

export interface AvailableUpdate {
  version: string;
  notes: string | null;
}

export type CheckResult = { status: 'available'; update: AvailableUpdate } | { status: 'none' } | { status: 'unavailable' } | { status: 'error'; error: unknown };
export type InstallResult = { status: 'blocked'; holders: PluginHolder[] } | { status: 'cancelled' } | { status: 'launched' };

export interface UpdatePromptState {
  mode: 'none' | 'ask' | 'available';
  update: AvailableUpdate | null;
  installing: boolean;
  blockedBy: PluginHolder[] | null;
  progress: Progress | null;
}

export const updatePromptStore = createStore<UpdatePromptState>()(() => ({ mode: 'none', update: null, installing: false, blockedBy: null, progress: null }));

/** Whether version `a` (numbers joined by dots) comes after `b`. */
export function isNewerVersion(a: string, b: string): boolean {
  const pa = a.split('.').map((x) => parseInt(x, 10) || 0);
  const pb = b.split('.').map((x) => parseInt(x, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return d > 0;
  }
  return false;
}

/** The plug-in's answer to qvCheckForUpdate (the manifest as the server sent it) as a check result. */
export function manifestCheck(text: unknown, current: string = APP_VERSION): CheckResult {
  if (typeof text !== 'string' || !text.trim()) return { status: 'error', error: new Error('no manifest') };
  let manifest: { version?: unknown; notes?: unknown; body?: unknown };
  try {
    manifest = JSON.parse(text);
  } catch (error) {
    return { status: 'error', error };
  }
  if (!manifest || typeof manifest.version !== 'string') return { status: 'error', error: new Error('no version in the manifest') };
  const version = manifest.version.replace(/^v/, '');
  if (!isNewerVersion(version, current)) return { status: 'none' };
  const notes = typeof manifest.notes === 'string' ? manifest.notes : typeof manifest.body === 'string' ? manifest.body : null;
  return { status: 'available', update: { version, notes } };
}

export async function checkForUpdate(): Promise<CheckResult> {
  if (isPluginWebView()) {
    try {
      return manifestCheck(await callNative('qvCheckForUpdate'));
    } catch (error) {
      return { status: 'error', error };
    }
  }
  if (!isDesktopShell()) return { status: 'unavailable' };
  try {
    const answer = await invoke<{ version?: unknown; body?: unknown; notes?: unknown } | null>('plugin:updater|check');
    if (answer && typeof answer.version === 'string') {
      const notes = typeof answer.body === 'string' ? answer.body : typeof answer.notes === 'string' ? answer.notes : null;
      return { status: 'available', update: { version: answer.version, notes } };
    }
    return { status: 'none' };
  } catch (error) {
    if (meansNoPackage(error)) {
      console.debug('[updater] manifest carries no artefact for this platform');
      return { status: 'none' };
    }
    console.debug('[updater] check failed:', error);
    return { status: 'error', error };
  }
}

const recordCheck = () => updateCheckStore.setState({ lastCheckAtMs: Date.now() });

function showAvailable(update: AvailableUpdate): void {
  updatePromptStore.setState({ mode: 'available', update, blockedBy: null, progress: null, installing: false });
}

/** Once, when the main view mounts. */
export function atStart(now = Date.now()): void {
  updateCheckStore.setState((s) => ({ launchCount: s.launchCount + 1 }));
  if (!isDesktopShell() && !isPluginWebView()) return;
  const decision = startDecision(updateCheckStore.getState(), now);
  if (decision === 'ask') updatePromptStore.setState({ mode: 'ask' });
  else if (decision === 'check') {
    recordCheck();
    void checkForUpdate().then((r) => {
      if (r.status === 'available') showAvailable(r.update);
    });
  }
}

export async function grantConsent(): Promise<void> {
  updateCheckStore.setState({ consent: 'granted' });
  updatePromptStore.setState({ mode: 'none' });
  recordCheck();
  const r = await checkForUpdate();
  if (r.status === 'available') showAvailable(r.update);
  else if (r.status === 'error') showStatus(translate("Couldn't check for updates just now. Tessiro will try again tomorrow."));
  else if (r.status === 'none') showStatus(translate('Tessiro is up to date.'));
}

export function declineConsent(): void {
  updateCheckStore.setState({ consent: 'declined' });
  updatePromptStore.setState({ mode: 'none' });
}

export function dismissPrompt(): void {
  updatePromptStore.setState({ mode: 'none' });
}

/** A check the user asked for: its message, and the update when there is one. */
export async function manualCheck(): Promise<{ message: string; update: AvailableUpdate | null }> {
  recordCheck();
  try {
    const r = await checkForUpdate();
    if (r.status === 'available') return { message: translate('Version {0} is available', [r.update.version]), update: r.update };
    if (r.status === 'none') return { message: translate('You are up to date'), update: null };
    if (r.status === 'unavailable') return { message: translate('Updates apply to the installed app'), update: null };
  } catch {
    // worded as any failed check
  }
  return { message: translate("Couldn't check just now. Try again later."), update: null };
}

/** The native menu's "Check for Updates…": the message in the status line, or the prompt. */
export async function checkFromMenu(closeAbout: () => void): Promise<void> {
  const r = await manualCheck();
  if (r.update) {
    closeAbout();
    showAvailable(r.update);
  } else showStatus(r.message);
}

async function askToQuit(): Promise<boolean> {
  try {
    return (await invoke<boolean>('plugin:dialog|ask', {
      message: translate('Tessiro has to close so the installer can replace it. This project has changes you have not saved to a file.'),
      title: translate('Quit to install the update?'), kind: 'warning', yesButtonLabel: translate('Quit and install'), noButtonLabel: translate('Cancel'),
    })) === true;
  } catch {
    return false;
  }
}

/** The update's install operation: the in-use test, the download with progress, the quit question and the launch. */
export async function installUpdate(update: AvailableUpdate, onProgress?: (received: number, total: number) => void, confirmQuit = askToQuit): Promise<InstallResult> {
  let holders: PluginHolder[] = [];
  try {
    const answer = await invoke<PluginHolder[]>('plugins_in_use');
    holders = Array.isArray(answer) ? answer : [];
  } catch (error) {
    console.debug('[updater] could not check for plugins in use:', error);
  }
  if (holders.length > 0) return { status: 'blocked', holders };
  let stop: (() => void) | null = null;
  try {
    if (onProgress) {
      stop = await listen<[number, number]>('update-download-progress', (e) => {
        const [received, total] = Array.isArray(e.payload) ? e.payload : [0, 0];
        onProgress(Number(received) || 0, Number(total) || 0);
      });
    }
    const downloaded = await invoke<{ path: string }>('download_update_package', { version: update.version });
    if (hasUnsavedWork() && !(await confirmQuit())) return { status: 'cancelled' };
    await invoke('launch_update_package', { path: downloaded.path });
    return { status: 'launched' };
  } finally {
    stop?.();
  }
}

/** The install button, in the prompt or in the what's-new dialog. */
export async function runInstall(): Promise<void> {
  const { update, installing } = updatePromptStore.getState();
  if (!update || installing) return;
  if (isPluginWebView()) {
    void callNative('qvOpenUrl', 'update').catch(() => {});
    updatePromptStore.setState({ mode: 'none' });
    showStatus(translate('The installer is downloading in your browser. Close your DAW before you run it.'));
    return;
  }
  updatePromptStore.setState({ installing: true, blockedBy: null, progress: null });
  try {
    const r = await installUpdate(update, (received, total) => updatePromptStore.setState({ progress: { received, total } }));
    if (r.status === 'blocked') updatePromptStore.setState({ installing: false, progress: null, blockedBy: r.holders });
    else if (r.status === 'cancelled') {
      updatePromptStore.setState({ installing: false, progress: null, mode: 'none' });
      showStatus(translate('Update cancelled. Nothing on your computer was changed.'));
    } else await invoke('plugin:process|exit', { code: 0 });
  } catch (error) {
    console.debug('[updater] install failed:', error);
    updatePromptStore.setState({ installing: false, progress: null, mode: 'none' });
    showError(translate("Tessiro couldn't install the update. Download the latest version from {0}.", [PRODUCT_SITE]));
  }
}
