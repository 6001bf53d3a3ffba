// The main window's commands: the ids the menus send, what each one does, and
// the keyboard shortcuts that reach the same commands.
import { createStore } from 'zustand/vanilla';
import { isMac } from '../bridge/platform';
import { translate, type Text } from '../i18n';
import { generateHarmony, generateStore } from '../harmony/generate';
import { toggleContextualHelp, toggleTooltips } from '../help/helpSwitches';
import { redo, undo } from '../history/undo';
import { transportControls } from '../playback/transportState';
import { clearRecentProjects, recentProjects } from '../project/projectFile';
import { openProject, saveDocument, startFresh } from '../project/projectFiles';
import { snapStore, type Division } from '../roll/snap';
import { settingsStore } from '../stores/settingsStore';
import { isModalOpen } from './ModalDialog';

/** What the views and dialogs of the main window carry out for the commands they own. */
export interface CommandHandlers {
  showGrid(): void;
  showScore(): void;
  openSettings(): void;
  openShortcuts(): void;
  openAbout(): void;
  openHelpCenter(): void;
  importMidi(): void;
  exportMidi(): void;
  print(): void;
  checkUpdates(): void;
  testSound(): void;
  sendFeedback(): void;
  startTutorial(): void;
  toggleKeyboard(): void;
  /** The piano roll's commands: "split", "insert-bars", "delete-bars", "tidy-into-key", "tidy-close-gaps", "tidy-join", "fit". */
  roll(command: string): void;
  /** -1 the previous harmony version, +1 the next. */
  stepVersion(direction: -1 | 1): void;
  playSelection(): void;
  toggleRecording(): void;
  isRecording(): boolean;
  setFollowMode(mode: 'continuous' | 'page'): void;
}

const none = () => {};
const idle: CommandHandlers = {
  showGrid: none, showScore: none, openSettings: none, openShortcuts: none, openAbout: none, openHelpCenter: none, importMidi: none,
  exportMidi: none, print: none, checkUpdates: none, testSound: none, sendFeedback: none, startTutorial: none, toggleKeyboard: none,
  // Without the piano roll there is no selection to play from: Shift+Space plays and stops as Space does.
  roll: none, stepVersion: none, playSelection: () => transportControls.toggle(), toggleRecording: none, isRecording: () => false, setFollowMode: none,
};
// Each provider's handlers as a layer of its own, the latest on top. Taking one
// layer back leaves the others in place whatever order the providers come and
// go in (a provider that provides again while others stay must not drop theirs).
let layers: Partial<CommandHandlers>[] = [];
let handlers: CommandHandlers = idle;

/** The main view gives its handlers; the returned function takes back these, and only these. */
export function provideCommandHandlers(given: Partial<CommandHandlers>): () => void {
  const layer = { ...given };
  layers = [...layers, layer];
  handlers = Object.assign({}, idle, ...layers);
  return () => {
    if (!layers.includes(layer)) return;
    layers = layers.filter((l) => l !== layer);
    handlers = Object.assign({}, idle, ...layers);
  };
}

const SNAPS: Record<string, Division | null> = {
  'tsr:snap-off': null, 'tsr:snap-whole': 1, 'tsr:snap-half': 2, 'tsr:snap-quarter': 4, 'tsr:snap-eighth': 8, 'tsr:snap-sixteenth': 16, 'tsr:snap-thirty-second': 32,
};

const flip = (key: 'loopPlayback' | 'playbackMetronome' | 'scaleNumbers' | 'scoreColorVoices') =>
  settingsStore.setState({ [key]: !settingsStore.getState()[key] } as never);

/** Carries out a command id; unknown ids do nothing. True when the id was known. */
export function runCommand(id: string): boolean {
  if (id.startsWith('tsr:open-recent:')) {
    const rest = id.slice('tsr:open-recent:'.length);
    const path = /^\d+$/.test(rest) && Number(rest) < 8 ? recentProjects()[Number(rest)] : undefined;
    if (path) void openProject({ path });
    return true;
  }
  if (id in SNAPS) {
    snapStore.setState({ quantize: SNAPS[id] });
    return true;
  }
  const table: Record<string, () => void> = {
    'tsr:start-fresh': () => void startFresh(),
    'tsr:open-project': () => void openProject({ dialog: true }),
    'tsr:save-project': () => void saveDocument(false),
    'tsr:save-project-as': () => void saveDocument(true),
    'tsr:import-midi': () => handlers.importMidi(),
    'tsr:export-midi': () => handlers.exportMidi(),
    'tsr:open-settings': () => handlers.openSettings(),
    'tsr:open-shortcuts': () => handlers.openShortcuts(),
    'tsr:open-about': () => handlers.openAbout(),
    'tsr:check-updates': () => handlers.checkUpdates(),
    'tsr:test-sound': () => handlers.testSound(),
    'tsr:send-feedback': () => handlers.sendFeedback(),
    'tsr:clear-recent': () => clearRecentProjects(),
    'tsr:open-documentation': () => handlers.openHelpCenter(),
    'tsr:toggle-tooltips': () => toggleTooltips(),
    'tsr:toggle-contextual-help': () => toggleContextualHelp(),
    'tsr:start-tutorial': () => handlers.startTutorial(),
    'tsr:undo': () => undo(),
    'tsr:redo': () => redo(),
    'tsr:show-grid': () => handlers.showGrid(),
    'tsr:show-score': () => handlers.showScore(),
    'tsr:color-voices': () => flip('scoreColorVoices'),
    'tsr:toggle-keyboard': () => handlers.toggleKeyboard(),
    'tsr:split-at-playhead': () => handlers.roll('split'),
    'tsr:insert-bars': () => handlers.roll('insert-bars'),
    'tsr:delete-bars': () => handlers.roll('delete-bars'),
    'tsr:tidy-into-key': () => handlers.roll('tidy-into-key'),
    'tsr:tidy-close-gaps': () => handlers.roll('tidy-close-gaps'),
    'tsr:tidy-join': () => handlers.roll('tidy-join'),
    'tsr:previous-version': () => handlers.stepVersion(-1),
    'tsr:next-version': () => handlers.stepVersion(1),
    'tsr:print': () => handlers.print(),
    'tsr:transport-play': () => transportControls.toggle(),
    'tsr:transport-record': () => handlers.toggleRecording(),
    'tsr:transport-play-selection': () => handlers.playSelection(),
    'tsr:transport-loop': () => {
      if (!handlers.isRecording()) flip('loopPlayback');
    },
    'tsr:transport-metronome': () => flip('playbackMetronome'),
    'tsr:view-fit': () => handlers.roll('fit'),
    'tsr:follow-smoothly': () => handlers.setFollowMode('continuous'),
    'tsr:follow-by-page': () => handlers.setFollowMode('page'),
    'tsr:view-scale-numbers': () => flip('scaleNumbers'),
    'tsr:snap-triplet': () => snapStore.setState((s) => ({ snapTriplet: !s.snapTriplet })),
    // The page's own commands, reached by keys only.
    generate: () => {
      if (!generateStore.getState().busy) void generateHarmony();
    },
  };
  const run = table[id];
  if (!run) return false;
  run();
  return true;
}

// ---- Keyboard shortcuts ----

/** Whether the score's note input is on: G is then a note, never Generate. */
export const noteInputStore = createStore<{ on: boolean }>()(() => ({ on: false }));

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
}

/**
 * The command of a key press handled in the bubbling phase (outside text
 * fields), or null: the primary modifier (Cmd on macOS, Ctrl elsewhere) with
 * a letter or sign, and G alone.
 */
export function bubblingShortcut(e: KeyPress, mac: boolean, options: { viewKeys: boolean; hasNotes: boolean } = { viewKeys: true, hasNotes: true }): string | null {
  const primary = mac ? e.metaKey : e.ctrlKey || e.metaKey;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (!e.ctrlKey && !e.metaKey && !e.altKey) return k === 'g' && !e.repeat && !e.shiftKey ? 'generate' : null;
  if (!mac && e.ctrlKey && !e.metaKey && !e.shiftKey && !e.altKey && k === 'p') return options.viewKeys && options.hasNotes ? 'tsr:print' : null;
  if (!primary || e.altKey) return null;
  if (k === 'z') return e.shiftKey ? 'tsr:redo' : 'tsr:undo';
  if (k === 'y' && !e.shiftKey) return 'tsr:redo';
  if (e.shiftKey) {
    if (k === 's') return 'tsr:save-project-as';
    if (k === 'n') return 'tsr:start-fresh';
    return null;
  }
  const plain: Record<string, string> = {
    '[': 'tsr:previous-version', ']': 'tsr:next-version', 1: 'tsr:show-grid', 2: 'tsr:show-score', '/': 'tsr:open-shortcuts',
    ',': 'tsr:open-settings', s: 'tsr:save-project', o: 'tsr:open-project',
  };
  return plain[k] ?? null;
}

/** The command of a key press handled in the capture phase: Space plays, "?" opens the shortcuts, Cmd+"?" the help centre. */
export function captureShortcut(e: KeyPress): string | null {
  const question = e.key === '?' || (e.shiftKey && e.code === 'Slash');
  if (question) return e.ctrlKey || e.metaKey ? 'tsr:open-documentation' : e.altKey ? null : 'tsr:open-shortcuts';
  if (e.key === ' ' && !e.ctrlKey && !e.metaKey && !e.altKey) return e.shiftKey ? 'tsr:transport-play-selection' : 'tsr:transport-play';
  return null;
}

const TEXT_TYPES = new Set(['date', 'datetime-local', 'email', 'month', 'number', 'password', 'search', 'tel', 'text', 'time', 'url', 'week']);

/** An input for typing, a text area or editable content. */
export function isTextField(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  if (!el) return false;
  if (el instanceof HTMLInputElement) return TEXT_TYPES.has(el.type);
  return el instanceof HTMLTextAreaElement || !!el.closest('[contenteditable="true"]');
}

function isEditable(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  return !!el && (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || !!el.closest('[contenteditable="true"]'));
}

/** Installs the main window's shortcuts: the capture-phase keys first, then the bubbling ones. */
export function installShortcuts(options: { hasNotes: () => boolean; viewKeys: boolean }): () => void {
  const mac = isMac();
  const onCapture = (e: KeyboardEvent) => {
    if (e.key === ' ' && e.repeat) {
      if (!isTextField(e.target) && !(e.target as Element | null)?.closest?.('[data-owns-space]')) e.preventDefault();
      return;
    }
    if (isTextField(e.target) || isModalOpen()) return;
    if (e.key === ' ' && (e.target as Element | null)?.closest?.('[data-owns-space]')) return;
    const id = captureShortcut(e);
    if (!id) return;
    e.preventDefault();
    e.stopPropagation();
    if (id === 'tsr:transport-play-selection' && handlers.isRecording()) handlers.toggleRecording();
    else if (id === 'tsr:transport-play' && handlers.isRecording()) handlers.toggleRecording();
    else if (id === 'tsr:transport-play' && e.target instanceof HTMLButtonElement) {
      e.target.blur();
      runCommand(id);
    } else runCommand(id);
  };
  const onSpaceUp = (e: KeyboardEvent) => {
    if (e.key !== ' ' || isTextField(e.target)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  const onBubble = (e: KeyboardEvent) => {
    if (e.defaultPrevented || isEditable(e.target)) return;
    if (isModalOpen() && !(e.ctrlKey || e.metaKey)) return;
    const id = bubblingShortcut(e, mac, { viewKeys: options.viewKeys, hasNotes: options.hasNotes() });
    if (!id || (isModalOpen() && id !== 'tsr:open-settings') || (id === 'generate' && noteInputStore.getState().on)) return;
    e.preventDefault();
    runCommand(id);
  };
  window.addEventListener('keydown', onCapture, true);
  window.addEventListener('keyup', onSpaceUp, true);
  document.addEventListener('keydown', onBubble);
  return () => {
    window.removeEventListener('keydown', onCapture, true);
    window.removeEventListener('keyup', onSpaceUp, true);
    document.removeEventListener('keydown', onBubble);
  };
}

/** How a shortcut reads in a menu: "⌘⇧S" on macOS, "Ctrl+Shift+S" elsewhere. */
export function formatShortcut(key: string, shift = false, mac = isMac()): string {
  return mac ? `⌘${shift ? '⇧' : ''}${key}` : `Ctrl+${shift ? 'Shift+' : ''}${key}`;
}

// The modifiers are followed by a blank.
const SPOKEN: [string, Text, string][] = [
  ['⌘', 'Command', ' '], ['⇧', 'Shift', ' '], ['⌥', 'Option', ' '], ['⌃', 'Control', ' '], ['⌫', 'Delete', ''], ['⌦', 'Forward Delete', ''],
  ['↑', 'Up Arrow', ''], ['↓', 'Down Arrow', ''], ['←', 'Left Arrow', ''], ['→', 'Right Arrow', ''], ['⏎', 'Return', ''], ['⎋', 'Escape', ''],
];

/** A shortcut spelled out for screen readers. */
export function spokenShortcut(text: string): string {
  let out = text;
  for (const [sign, word, after] of SPOKEN) if (out.includes(sign)) out = out.split(sign).join(translate(word) + after);
  return out.replace(/\s+/g, ' ').trim();
}
