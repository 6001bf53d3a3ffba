import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bubblingShortcut, captureShortcut, formatShortcut, installShortcuts, isTextField, provideCommandHandlers, runCommand, spokenShortcut, type KeyPress } from '../src/shell/commands';
import { snapStore } from '../src/roll/snap';
import { settingsStore } from '../src/stores/settingsStore';
import { addRecentProject, clearRecentProjects, forgetRecentProjects } from '../src/project/projectFile';
import * as files from '../src/project/projectFiles';
import { menuItems } from '../src/shell/menuSync';
import { TEST_SOUND_LIMIT_MS, printScore, setFollowMode, testSound } from '../src/shell/appCommands';
import * as players from '../src/playback/players';
import * as exporting from '../src/import/ExportDialog';
import { noticeStore } from '../src/shell/notices';
import { projectStore } from '../src/project/projectStore';
import { transportControls } from '../src/playback/transportState';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });

describe('keyboard shortcuts', () => {
  it('every shortcut reaches its command id', () => {
    const ctrl = { ctrlKey: true };
    const cmd = { metaKey: true };
    // [key press, on macOS?, the command]
    const cases: [KeyPress, boolean, string | null][] = [
      [press('z', ctrl), false, 'tsr:undo'],
      [press('Z', { ...ctrl, shiftKey: true }), false, 'tsr:redo'],
      [press('y', ctrl), false, 'tsr:redo'],
      [press('z', cmd), true, 'tsr:undo'],
      [press('z', ctrl), true, null], // Ctrl is not the primary modifier on macOS
      [press('[', ctrl), false, 'tsr:previous-version'],
      [press(']', cmd), true, 'tsr:next-version'],
      [press('1', ctrl), false, 'tsr:show-grid'],
      [press('2', ctrl), false, 'tsr:show-score'],
      [press('/', ctrl), false, 'tsr:open-shortcuts'],
      [press(',', ctrl), false, 'tsr:open-settings'],
      [press('S', { ...ctrl, shiftKey: true }), false, 'tsr:save-project-as'],
      [press('s', ctrl), false, 'tsr:save-project'],
      [press('o', cmd), true, 'tsr:open-project'],
      [press('p', ctrl), false, 'tsr:print'],
      [press('p', cmd), true, null], // printing by Ctrl+P is not the Mac's
      [press('N', { ...ctrl, shiftKey: true }), false, 'tsr:start-fresh'],
      [press('s', { ...ctrl, altKey: true }), false, null],
      [press('g'), false, 'generate'],
      [press('G', { shiftKey: true }), false, null],
      [press('g', { repeat: true }), false, null],
      [press('x'), false, null],
    ];
    for (const [e, mac, id] of cases) expect(bubblingShortcut(e, mac), `${JSON.stringify(e)} mac=${mac}`).toBe(id);
    expect(bubblingShortcut(press('p', ctrl), false, { viewKeys: true, hasNotes: false })).toBeNull();
    const capture: [KeyPress, string | null][] = [
      [press(' '), 'tsr:transport-play'],
      [press(' ', { shiftKey: true }), 'tsr:transport-play-selection'],
      [press('?', { shiftKey: true }), 'tsr:open-shortcuts'],
      [{ ...press('/', { shiftKey: true }), code: 'Slash' }, 'tsr:open-shortcuts'],
      [press('?', { shiftKey: true, metaKey: true }), 'tsr:open-documentation'],
      [press(' ', { ctrlKey: true }), null],
    ];
    for (const [e, id] of capture) expect(captureShortcut(e), JSON.stringify(e)).toBe(id);
  });

  it('text fields keep their keys', () => {
    const field = (type: string) => Object.assign(document.createElement('input'), { type });
    expect(['text', 'number', 'search'].map((t) => isTextField(field(t)))).toEqual([true, true, true]);
    expect(['checkbox', 'range', 'button'].map((t) => isTextField(field(t)))).toEqual([false, false, false]);
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    const inner = document.createElement('span');
    editable.appendChild(inner);
    expect([isTextField(document.createElement('textarea')), isTextField(inner), isTextField(document.createElement('button'))]).toEqual([true, true, false]);
  });

  it('writes shortcuts for menus and spells them out', () => {
    expect([formatShortcut('S', true, true), formatShortcut('S', true, false), formatShortcut('O', false, false)]).toEqual(['⌘⇧S', 'Ctrl+Shift+S', 'Ctrl+O']);
    expect(spokenShortcut('⌘⇧⌫')).toBe('Command Shift Delete');
    expect(spokenShortcut('⌥↑')).toBe('Option Up Arrow');
  });
});

describe('menu commands', () => {
  beforeEach(() => {
    localStorage.clear();
    forgetRecentProjects();
    clearRecentProjects();
  });

  it('opens a recent entry only for an index 0–7 that exists', () => {
    const open = vi.spyOn(files, 'openProject').mockResolvedValue(true);
    addRecentProject('/a/Old.tsr');
    addRecentProject('/a/New.tsr');
    for (const id of ['tsr:open-recent:8', 'tsr:open-recent:x', 'tsr:open-recent:', 'tsr:open-recent:2', 'tsr:open-recent:-1']) runCommand(id);
    expect(open).not.toHaveBeenCalled();
    runCommand('tsr:open-recent:0');
    expect(open).toHaveBeenCalledWith({ path: '/a/New.tsr' });
    open.mockRestore();
  });

  it('sets the snap, flips preferences and hands the rest to the views', () => {
    runCommand('tsr:snap-eighth');
    expect(snapStore.getState().quantize).toBe(8);
    runCommand('tsr:snap-off');
    expect(snapStore.getState().quantize).toBeNull();
    const loop = settingsStore.getState().loopPlayback;
    runCommand('tsr:transport-loop');
    expect(settingsStore.getState().loopPlayback).toBe(!loop);
    const roll = vi.fn();
    const recording = { on: true };
    const back = provideCommandHandlers({ roll, isRecording: () => recording.on });
    runCommand('tsr:transport-loop'); // ignored while recording
    expect(settingsStore.getState().loopPlayback).toBe(!loop);
    runCommand('tsr:tidy-join');
    runCommand('tsr:view-fit');
    expect(roll.mock.calls).toEqual([['tidy-join'], ['fit']]);
    expect(runCommand('tsr:no-such-item')).toBe(false);
    back();
  });
});

describe("the main view's own commands", () => {
  beforeEach(() => noticeStore.setState({ status: null, error: null }));

  it('Test Sound reports what it did, or how to check the output when the page cannot sound', async () => {
    const back = provideCommandHandlers({ testSound });
    const sound = vi.spyOn(players, 'playTestSound').mockResolvedValue();
    runCommand('tsr:test-sound');
    await vi.waitFor(() => expect(noticeStore.getState().status?.message).toBe("Played the test sound. Nothing? Check your computer's sound output."));
    sound.mockRejectedValue(new Error('no audio context'));
    runCommand('tsr:test-sound');
    await vi.waitFor(() => expect(noticeStore.getState().error?.text)
      .toBe("Tessiro couldn't play the test sound. Check your computer's sound output, then try Test Sound again."));
    // An audio output that never starts fails too, after the time limit.
    noticeStore.setState({ error: null });
    vi.useFakeTimers();
    sound.mockReturnValue(new Promise(() => {}));
    runCommand('tsr:test-sound');
    await vi.advanceTimersByTimeAsync(TEST_SOUND_LIMIT_MS);
    vi.useRealTimers();
    expect(noticeStore.getState().error?.text).toMatch(/^Tessiro couldn't play the test sound/);
    expect(sound).toHaveBeenCalledTimes(3);
    sound.mockRestore();
    back();
  });

  it('Print writes the PDF named after the file, else the project, else Tessiro, and opens it', async () => {
    const back = provideCommandHandlers({ print: printScore });
    const exportSheet = vi.spyOn(exporting, 'exportSheetMusic').mockResolvedValue();
    const names: string[] = [];
    for (const [path, name] of [['/songs/Evening Song.tsr', 'Ignored'], [null, 'Lullaby'], [null, 'Untitled Project']] as const) {
      projectStore.setState({ currentProjectPath: path, projectName: name });
      runCommand('tsr:print');
      names.push(exportSheet.mock.calls.at(-1)![1]);
    }
    expect(names).toEqual(['Evening Song', 'Lullaby', 'Tessiro']);
    expect(exportSheet.mock.calls[0]).toEqual(['pdf', 'Evening Song', [], { location: null, print: true }]);
    exportSheet.mockRestore();
    back();
  });

  it('the follow commands set the preference that the menu checks', () => {
    const back = provideCommandHandlers({ setFollowMode });
    const checked = () => {
      const items = menuItems({
        score: false, rollSelection: false, keyboardOpen: false, recording: false, followMode: settingsStore.getState().playheadFollowMode, hasNotes: false,
        hasKeyAndScale: false, versionCount: 0, midiInputChosen: false, loopPlayback: false, playbackMetronome: false, scaleNumbers: false, snap: null, snapTriplet: false,
      });
      return items.filter((i) => i.id.startsWith('tsr:follow-') && i.checked).map((i) => i.id);
    };
    runCommand('tsr:follow-by-page');
    expect([settingsStore.getState().playheadFollowMode, ...checked()]).toEqual(['page', 'tsr:follow-by-page']);
    runCommand('tsr:follow-smoothly');
    expect([settingsStore.getState().playheadFollowMode, ...checked()]).toEqual(['continuous', 'tsr:follow-smoothly']);
    back();
  });
});

describe('command handlers from several providers', () => {
  const ctrl = (key: string) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true, cancelable: true }));

  it('the view keys keep working when a provider mounted before the shell provides again', () => {
    // As the window mounts: the recording host's effect runs before the shell's.
    let back = provideCommandHandlers({ isRecording: () => false, toggleRecording: vi.fn() });
    const showGrid = vi.fn();
    const showScore = vi.fn();
    const shell = provideCommandHandlers({ showGrid, showScore });
    const uninstall = installShortcuts({ hasNotes: () => true, viewKeys: true });
    // A MIDI input is chosen: the recording host takes its handlers back and gives new ones.
    back();
    const toggleRecording = vi.fn();
    back = provideCommandHandlers({ isRecording: () => false, toggleRecording });
    ctrl('1');
    ctrl('2');
    expect(showGrid).toHaveBeenCalledTimes(1);
    expect(showScore).toHaveBeenCalledTimes(1);
    runCommand('tsr:transport-record');
    expect(toggleRecording).toHaveBeenCalledTimes(1);
    uninstall();
    shell();
    back();
  });

  it('Shift+Space plays and stops in a view without the piano roll, and leaves recording to the recorder', () => {
    const toggle = vi.spyOn(transportControls, 'toggle').mockImplementation(() => {});
    const uninstall = installShortcuts({ hasNotes: () => true, viewKeys: true });
    const shiftSpace = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', shiftKey: true, bubbles: true, cancelable: true }));
    shiftSpace();
    expect(toggle).toHaveBeenCalledTimes(1);
    const toggleRecording = vi.fn();
    const back = provideCommandHandlers({ isRecording: () => true, toggleRecording });
    shiftSpace();
    expect([toggle.mock.calls.length, toggleRecording.mock.calls.length]).toEqual([1, 1]);
    back();
    uninstall();
    toggle.mockRestore();
  });

  it.each([
    ['first to last', [0, 1, 2]],
    ['last to first', [2, 1, 0]],
    ['the middle one first', [1, 0, 2]],
  ])('each provider takes back only its own handlers, %s', (_, order) => {
    const roll = vi.fn();
    const toggleKeyboard = vi.fn();
    const showGrid = vi.fn();
    const backs = [provideCommandHandlers({ roll }), provideCommandHandlers({ toggleKeyboard }), provideCommandHandlers({ showGrid })];
    const live = [true, true, true];
    const check = () => {
      runCommand('tsr:view-fit');
      runCommand('tsr:toggle-keyboard');
      runCommand('tsr:show-grid');
      expect([roll, toggleKeyboard, showGrid].map((f) => f.mock.calls.length)).toEqual(live.map((on) => (on ? 1 : 0)));
      for (const f of [roll, toggleKeyboard, showGrid]) f.mockClear();
    };
    check();
    for (const i of order) {
      backs[i]();
      backs[i](); // a second take-back changes nothing
      live[i] = false;
      check();
    }
  });
});

describe('the synced menu items', () => {
  const inputs = {
    score: false, rollSelection: true, keyboardOpen: false, recording: false, followMode: 'page' as const, hasNotes: true, hasKeyAndScale: false,
    versionCount: 2, midiInputChosen: false, loopPlayback: true, playbackMetronome: false, scaleNumbers: false, snap: 8, snapTriplet: false,
  };
  const byId = (items: ReturnType<typeof menuItems>) => Object.fromEntries(items.map((i) => [i.id, i]));

  it('follows the view, the selection, the snap and the preferences', () => {
    const grid = byId(menuItems(inputs));
    expect(Object.keys(grid)).toHaveLength(26);
    expect(grid['tsr:split-at-playhead'].enabled).toBe(true);
    expect(grid['tsr:tidy-into-key'].enabled).toBe(false); // no key
    expect(grid['tsr:snap-eighth']).toEqual({ id: 'tsr:snap-eighth', enabled: true, checked: true });
    expect(grid['tsr:snap-quarter'].checked).toBe(false);
    expect(grid['tsr:transport-loop']).toEqual({ id: 'tsr:transport-loop', enabled: true, checked: true });
    expect(grid['tsr:follow-by-page'].checked).toBe(true);
    expect(grid['tsr:transport-record'].enabled).toBe(false);
    // In the score view every grid-only command is off.
    const score = byId(menuItems({ ...inputs, score: true }));
    for (const id of ['tsr:split-at-playhead', 'tsr:insert-bars', 'tsr:delete-bars', 'tsr:tidy-join', 'tsr:view-fit', 'tsr:snap-off', 'tsr:snap-triplet']) expect(score[id].enabled, id).toBe(false);
    expect(score['tsr:print'].enabled).toBe(true);
    const recording = byId(menuItems({ ...inputs, recording: true, snap: 2 }));
    expect([recording['tsr:transport-loop'].enabled, recording['tsr:transport-play-selection'].enabled, recording['tsr:transport-record'].enabled, recording['tsr:snap-triplet'].enabled])
      .toEqual([false, false, true, false]);
  });
});
