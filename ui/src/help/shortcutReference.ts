// The users' single list of keys: sections of rows, each an action and its
// key tokens, and how a token is drawn on each system.
import type { Text } from '../i18n';

export interface ShortcutRow {
  action: Text;
  /** Alternatives, each a list of tokens joined by +. */
  keys: string[][];
}

const r = (action: Text, ...alternatives: string[]): ShortcutRow => ({ action, keys: alternatives.map((a) => (a === '+' ? ['+'] : a.split('+'))) });

export const SHORTCUT_SECTIONS: readonly { title: Text; rows: ShortcutRow[] }[] = [
  { title: 'Playback', rows: [
    r('Play / Pause', 'Space'), r('Play from the selected notes', 'Shift+Space'), r("Loop the selected notes' bars (again to stop)", 'Cmd/Ctrl+L'),
    r('Stop & return to start', 'Home'), r('Restart from beginning', 'Enter'), r('Jump forward 1 bar', ']'), r('Jump to the beginning', '['), r('Tap tempo', 'T'),
  ] },
  { title: 'Editing', rows: [
    r('Generate harmony', 'G'), r('Previous version', 'Cmd/Ctrl+['), r('Next version', 'Cmd/Ctrl+]'), r('Undo', 'Cmd/Ctrl+Z'), r('Redo', 'Cmd/Ctrl+Shift+Z'),
    r('Redo (alternative)', 'Cmd/Ctrl+Y'), r('Delete selected notes', 'Delete', '⌫'), r('Select all notes', 'Cmd/Ctrl+A'),
    r('Add to the selection or remove from it', 'Cmd/Ctrl+Click'), r('Edit every voice between, in the track bar', 'Shift+Click'), r('Copy selected notes', 'Cmd/Ctrl+C'),
    r('Cut selected notes', 'Cmd/Ctrl+X'), r('Paste at playhead', 'Cmd/Ctrl+V'), r('Duplicate right after the selection', 'Cmd/Ctrl+D'),
  ] },
  { title: 'Grid View', rows: [
    r('Paint mode on / off', 'B'), r('Transpose a semitone (a key step with Scale Lock)', 'Up/Down'), r('Transpose octave', 'Shift+Up/Down'), r('Move notes earlier/later', 'Left/Right'),
    r('Adjust note duration', 'Shift+Left/Right'), r('Step to the previous / next note', 'Alt+Left/Right'), r('Step to the note below / above in a chord', 'Alt+Up/Down'),
    r('Step to the first / last note', 'Alt+Home/End'), r('Snap grid finer / coarser', ',', '.'), r('Zoom in / out in time', '=', '-'), r('Zoom in / out in pitch', 'Alt+= / -'),
    r('Zoom around the pointer', 'Cmd/Ctrl+Scroll'), r('Move around the grid', 'Middle-drag'), r('Move around the grid, without a middle button', 'Cmd/Ctrl+Alt+Drag'),
    r('Scroll sideways', 'Shift+Scroll'), r('Snap selected notes to the grid', 'Q'), r('Split the selected notes at the playhead', 'Cmd/Ctrl+E'),
    r('Delete the selected loop range', 'Delete', '⌫'), r('Clear loop, then selection', 'Escape'),
  ] },
  { title: 'Sheet Music', rows: [
    r('Note length, sixty-fourth to whole', '1 to 7'), r('Dotted length', 'Shift+1 to 7'), r('Note input on or off', 'N'), r('Leave note input', 'Escape'),
    r('Slur the selection', 'S'), r('Staccato / tenuto / accent', 'Shift+S / N / V'), r('Dynamic: soft / medium / loud', 'Shift+P / M / F'),
    r('Crescendo or diminuendo over the selection', '< / >'), r('Move notes up / down a staff step', 'Up/Down'), r('Move notes up / down an octave', 'Shift+Up/Down'),
    r('Move notes by a grid step', 'Left/Right'), r('Move notes by a beat', 'Shift+Left/Right'), r('Previous / next note (screen reader)', 'Alt+Left/Right'),
    r('Note below / above in a chord', 'Alt+Up/Down'), r('First / last note', 'Alt+Home/End'), r('Extend the selection while moving', 'Alt+Shift+Arrows'),
  ] },
  { title: 'Typing Notes (in note input)', rows: [
    r('Write a note at the caret', 'A to G'), r('Note length', '3 to 7'), r('Dotted on or off', '.'), r('Triplet on or off', 'Cmd/Ctrl+3'), r('Rest, by the length', '0'),
    r('Tie the last note on', 'T'), r('Take the last note back', 'Backspace'), r('Move the caret', 'Left/Right'), r('Re-pitch the last note', 'Up/Down'), r('By an octave', 'Cmd/Ctrl+Up/Down'),
  ] },
  { title: 'Editing the Score', rows: [
    r("Halve the selection's lengths", 'Q'), r('Double them (covers what follows)', 'W'), r('Repeat the selection after itself', 'R'), r('Respell (G sharp or A flat)', 'J'),
    r('Raise or lower the selection a semitone', 'Cmd/Ctrl+Up/Down'), r('Add a note that interval above (Shift: below)', 'Alt+2 to 8'), r('Loop the selection (again to stop)', 'L'),
    r('Cut', 'Cmd/Ctrl+X'), r("Take the selection's beats out", 'Cmd/Ctrl+Delete'), r('Insert a bar before the selection', 'Shift+I'), r('Re-pitch in note input', 'Cmd/Ctrl+Shift+I'),
    r('Zoom in or out (or pinch, or Cmd/Ctrl with the scroll wheel)', '=', '-'), r('Zoom back to 100%', 'Cmd/Ctrl+0'), r('Show or hide the keyboard', 'K'),
    r('Next or previous voice-leading mark (with Check voice leading on)', 'Alt+] / ['), r('Clear the selection (in note input, leave it first)', 'Esc'),
    r('Open the right-click menu on the selection', 'Shift+F10'), r('Find a command by name', 'Cmd/Ctrl+Shift+P'),
  ] },
  { title: 'File & Navigation', rows: [
    r('Open project', 'Cmd/Ctrl+O'), r('Save project', 'Cmd/Ctrl+S'), r('Save As', 'Cmd/Ctrl+Shift+S'), r('Print the sheet music', 'Cmd/Ctrl+P'), r('Start fresh', 'Cmd/Ctrl+Shift+N'),
    r('Grid view', 'Cmd/Ctrl+1'), r('Sheet Music view', 'Cmd/Ctrl+2'), r('Settings', 'Cmd/Ctrl+,'), r('Show shortcuts', '?'), r('Show shortcuts (alternative)', 'Cmd/Ctrl+/'),
    r('Open Help Center', 'Cmd/Ctrl+Shift+/'), r('Search the Help Center (while it is open)', 'Cmd/Ctrl+K'),
  ] },
];

/** Keys and gestures named in words, drawn in the language's own names (German "Leertaste", "Entf"). */
const NAMED_KEYS = [
  'Click', 'Drag', 'Middle-drag', 'Scroll', '1 to 7', '2 to 8', '3 to 7', 'A to G',
  'Space', 'Home', 'Home/End', 'Enter', 'Escape', 'Esc', 'Backspace', 'Delete',
] as const;
type NamedKey = (typeof NAMED_KEYS)[number];
type ContextToken = 'Up/Down' | 'Left/Right' | 'Arrows' | NamedKey;
const isNamedKey = (token: string): token is NamedKey => (NAMED_KEYS as readonly string[]).includes(token);

export interface DrawnKey {
  text: string;
  /** The spoken name, when the drawn text is a symbol: a plain key, or a token read through the "shortcut key" context. */
  spoken?: { key: 'Command' | 'Option' | 'Shift' } | { token: ContextToken };
  /** Drawn as this token's translation in the "shortcut key" context. */
  translated?: ContextToken;
}

/** How a key token is drawn on this system. */
export function drawKeyToken(token: string, mac: boolean): DrawnKey {
  switch (token) {
    case 'Cmd/Ctrl':
      return mac ? { text: '⌘', spoken: { key: 'Command' } } : { text: 'Ctrl' };
    case 'Alt':
      return mac ? { text: '⌥', spoken: { key: 'Option' } } : { text: 'Alt' };
    case 'Shift':
      return mac ? { text: '⇧', spoken: { key: 'Shift' } } : { text: 'Shift' };
    case 'Up/Down':
      return { text: '↑ ↓', spoken: { token } };
    case 'Left/Right':
      return { text: '← →', spoken: { token } };
    case 'Arrows':
      return { text: '← ↑ ↓ →', spoken: { token } };
    default:
      return isNamedKey(token) ? { text: token, translated: token } : { text: token };
  }
}
