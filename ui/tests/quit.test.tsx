import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTOSAVE_KEY, clearRecoveryData } from '../src/project/autosave';
import { projectStore } from '../src/project/projectStore';
import { QuitConfirmDialog } from '../src/project/QuitConfirmDialog';
import { initLanguage, LANGUAGES, translateIn } from '../src/i18n';
import { onCloseRequested, quitNow, quitStore, resetQuit } from '../src/project/quit';
import { markCleanNow } from '../src/project/savedWork';
import { resetKeptWork } from '../src/project/keptWork';
import { resetStorageState } from '../src/stores/storage';
import { settingsStore } from '../src/stores/settingsStore';
import { installFakeShell, type FakeShell } from './fakeShell';

let shell: FakeShell;
/** Whether the autosave record was in storage when the program was asked to exit. */
let autosavedAtExit: boolean | null;

beforeEach(() => {
  localStorage.clear();
  resetStorageState();
  projectStore.getState().resetSession();
  clearRecoveryData();
  markCleanNow('clean');
  resetQuit();
  resetKeptWork();
  shell = installFakeShell();
  autosavedAtExit = null;
  const invoke = window.__TESSIRO__!.invoke.bind(window.__TESSIRO__);
  window.__TESSIRO__!.invoke = (name: string, args?: Record<string, unknown>) => {
    if (name === 'plugin:process|exit') autosavedAtExit = localStorage.getItem(AUTOSAVE_KEY) !== null;
    return invoke(name, args);
  };
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const names = () => shell.calls.map((c) => c.name);
/** The page's storage refuses every write (full). */
const refuseStorage = () => {
  vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('full'); });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
};
const edit = () => projectStore.getState().setNotes('melody', [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);

describe('closing the main window', () => {
  it.each([
    // unsaved, asks, storage works → what happens
    [false, true, true, { closes: true, exits: false, asks: false }],
    [true, false, true, { closes: false, exits: true, asks: false }],
    [true, true, true, { closes: false, exits: false, asks: true }],
    // An autosave neither the storage nor the program kept always asks, whatever the preference says.
    [true, false, false, { closes: false, exits: false, asks: true }],
  ])('unsaved %s, asking %s, storage working %s', async (unsaved, asks, storage, expected) => {
    settingsStore.setState({ confirmQuitWithUnsavedChanges: asks });
    if (unsaved) edit();
    if (!storage) {
      refuseStorage();
      shell.failAlways.set('work_record', 'No space left on device (os error 28)');
    }
    await onCloseRequested();
    expect(names().includes('plugin:window|close')).toBe(expected.closes);
    expect(names().includes('plugin:process|exit')).toBe(expected.exits);
    expect(quitStore.getState().confirming).toBe(expected.asks);
    if (expected.exits) expect(autosavedAtExit).toBe(true);
    if (unsaved && storage) expect(localStorage.getItem(AUTOSAVE_KEY)).not.toBeNull();
  });

  it('once a quit is under way a second request lets the window close', async () => {
    settingsStore.setState({ confirmQuitWithUnsavedChanges: false });
    edit();
    shell.failNext.set('plugin:process|exit', 'refused');
    shell.failNext.set('plugin:window|close', 'refused');
    await onCloseRequested();
    // Exit and close both failed: the quit mark is cleared and the user is told how to quit.
    const message = shell.calls.find((c) => c.name === 'plugin:dialog|message')!;
    expect(message.args).toMatchObject({ title: "Tessiro couldn't quit", kind: 'error' });
    expect(String(message.args.message)).toBe("Tessiro couldn't close itself. To quit, end Tessiro with your system's task manager. Your work is still here until you do.");
    shell.calls.length = 0;
    shell.failNext.set('plugin:process|exit', 'refused');
    await onCloseRequested();
    // Exit failed again, closing worked: the quit is under way, and the next request only closes.
    expect(names()).toEqual(['plugin:process|exit', 'plugin:window|close']);
    shell.calls.length = 0;
    await onCloseRequested();
    expect(names()).toEqual(['plugin:window|close']);
  });
});

describe('the message when quitting fails', () => {
  const LINUX = "To quit, end Tessiro with your system's task manager.";
  const failedQuit = async () => {
    shell.failNext.set('plugin:process|exit', 'refused');
    shell.failNext.set('plugin:window|close', 'refused');
    await quitNow();
    return String(shell.calls.find((c) => c.name === 'plugin:dialog|message')!.args.message);
  };
  afterEach(() => initLanguage('en'));

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'Use ⌘Q to quit.'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'To quit, end Tessiro in Task Manager (Ctrl+Shift+Esc).'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', LINUX],
  ])('under %s says how to quit there', async (agent, how) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    expect(await failedQuit()).toBe(`Tessiro couldn't close itself. ${how} Your work is still here until you do.`);
  });

  it.each(LANGUAGES.map((l) => l.code))('on Linux in %s it names the system\'s task manager and no Windows keys', async (code) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15');
    initLanguage(code);
    const how = translateIn(code, LINUX);
    if (code !== 'en') expect(how).not.toBe(LINUX);
    const message = await failedQuit();
    expect(message).toBe(translateIn(code, "Tessiro couldn't close itself. {0} Your work is still here until you do.", [how]));
    expect(message).not.toMatch(/Ctrl|Esc/);
  });
});

describe('the quit question says what the autosave kept', () => {
  const PROMISE = 'Unsaved changes come back the next time you open Tessiro.';
  const LOST = "Your changes will be lost if you don't save them.";
  it.each<['storage' | 'program' | 'nowhere', boolean, { asks: boolean; body?: string; dontAsk?: boolean }]>([
    // where the record was written, "Ask before quitting" → what the close does
    ['storage', true, { asks: true, body: PROMISE, dontAsk: true }],
    ['storage', false, { asks: false }],
    // The page's storage full: the program keeps the record, and the promise holds.
    ['program', true, { asks: true, body: PROMISE, dontAsk: true }],
    ['program', false, { asks: false }],
    // Neither could: the question says so, whatever the preference.
    ['nowhere', true, { asks: true, body: LOST, dontAsk: false }],
    ['nowhere', false, { asks: true, body: LOST, dontAsk: false }],
  ])('record written in %s, asking %s', async (written, asking, expected) => {
    settingsStore.setState({ confirmQuitWithUnsavedChanges: asking });
    edit();
    if (written !== 'storage') refuseStorage();
    // Each write of the program's fails: the disk is full.
    if (written === 'nowhere') shell.failAlways.set('work_record', 'No space left on device (os error 28)');
    render(<QuitConfirmDialog />);
    await act(() => onCloseRequested());
    expect(localStorage.getItem(AUTOSAVE_KEY) !== null).toBe(written === 'storage');
    expect(shell.workRecord.head !== null).toBe(written === 'program');
    if (!expected.asks) {
      expect(screen.queryByTestId('quit-confirm-dialog')).toBeNull();
      expect(names()).toContain('plugin:process|exit');
      return;
    }
    expect(names()).not.toContain('plugin:process|exit');
    expect(screen.getByTestId('quit-confirm-body').textContent).toBe(expected.body);
    expect(screen.queryByTestId('quit-confirm-dont-ask') !== null).toBe(expected.dontAsk);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('quit-confirm-save')));
    // Cancel: the program stays, no quit is under way, and the next close asks again as the first did.
    fireEvent.click(screen.getByTestId('quit-confirm-cancel'));
    expect(quitStore.getState().confirming).toBe(false);
    await act(() => onCloseRequested());
    expect(quitStore.getState().confirming).toBe(true);
    expect(screen.getByTestId('quit-confirm-body').textContent).toBe(expected.body);
    expect(names()).not.toContain('plugin:process|exit');
    expect(names()).not.toContain('plugin:window|close');
  });
});

describe('the quit question', () => {
  const ask = async () => {
    settingsStore.setState({ confirmQuitWithUnsavedChanges: true });
    edit();
    render(<QuitConfirmDialog />);
    await act(() => onCloseRequested());
  };

  it('Cancel keeps the program; a cancelled save keeps the question open', async () => {
    await ask();
    shell.answers.set('plugin:dialog|save', null);
    await act(async () => fireEvent.click(screen.getByTestId('quit-confirm-save')));
    expect(screen.getByTestId('quit-confirm-dialog')).toBeTruthy();
    expect(names()).not.toContain('plugin:process|exit');
    fireEvent.click(screen.getByTestId('quit-confirm-cancel'));
    expect(quitStore.getState().confirming).toBe(false);
    expect(names()).not.toContain('plugin:process|exit');
  });

  it('"Don\'t ask again" with Don\'t save turns the question off and quits', async () => {
    await ask();
    fireEvent.click(screen.getByTestId('quit-confirm-dont-ask'));
    await act(async () => fireEvent.click(screen.getByTestId('quit-confirm-quit')));
    expect(settingsStore.getState().confirmQuitWithUnsavedChanges).toBe(false);
    expect(shell.calls.find((c) => c.name === 'plugin:process|exit')?.args).toEqual({ code: 0 });
  });

  it('Save quits once the project is written', async () => {
    await ask();
    shell.answers.set('plugin:dialog|save', '/home/u/Song.tsr');
    await act(async () => fireEvent.click(screen.getByTestId('quit-confirm-save')));
    expect(names().indexOf('plugin:fs|write_file')).toBeGreaterThan(-1);
    expect(names().indexOf('plugin:process|exit')).toBeGreaterThan(names().indexOf('plugin:fs|write_file'));
    expect(settingsStore.getState().confirmQuitWithUnsavedChanges).toBe(true);
  });
});
