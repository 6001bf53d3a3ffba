// The keyboard bar's handle for the score's command palette: while a bar is
// shown under the score, the palette lists its size choice, the key-notes
// switch, the octave steps and the float button, and runs them on the bar.
import type { ScoreCommand } from '../score/palette';
import type { KeySize } from './keyboardLayout';
import type { Text } from '../i18n';

export interface KeyboardBarActions {
  size: KeySize;
  keyNotes: boolean;
  hasKey: boolean;
  canFloat: boolean;
  chooseSize(size: KeySize): void;
  toggleKeyNotes(): void;
  stepOctave(direction: 1 | -1): void;
  float(): void;
}

let shown: (() => KeyboardBarActions) | null = null;

/** Called by the bar under the score while it is mounted; the returned function lets go. */
export function offerKeyboardBar(actions: () => KeyboardBarActions): () => void {
  shown = actions;
  return () => {
    if (shown === actions) shown = null;
  };
}

const SIZES: [KeySize, Text][] = [['small', 'Small keys: the whole piano'], ['medium', 'Medium keys'], ['large', 'Large keys']];

/** The bar's palette commands: the octave steps, key notes, the sizes other than the current one and the float button; none while no bar is shown. */
export function keyboardBarCommands(t: (k: Text) => string): ScoreCommand[] {
  const bar = shown?.();
  if (!bar) return [];
  return [
    { id: 'keyboard-octave-down', label: t('Keyboard down an octave'), group: 'keyboard' },
    { id: 'keyboard-octave-up', label: t('Keyboard up an octave'), group: 'keyboard' },
    { id: 'keyboard-key-notes', label: bar.keyNotes ? t('Show every key') : t('Key notes only'), group: 'keyboard',
      ...(bar.hasKey ? {} : { disabled: true, reason: t('Set a key for the score first') }) },
    ...SIZES.filter(([id]) => id !== bar.size).map(([id, label]): ScoreCommand => ({ id: `keyboard-size-${id}`, label: t(label), group: 'keyboard' })),
    ...(bar.canFloat ? [{ id: 'keyboard-float', label: t('Open the keyboard in its own window'), group: 'keyboard' }] : []),
  ];
}

/** Runs a keyboard command of the palette on the shown bar; false when the id is not one, or no bar is shown. */
export function runKeyboardBarCommand(id: string): boolean {
  const bar = shown?.();
  if (!bar || !id.startsWith('keyboard-')) return false;
  const size = /^keyboard-size-(small|medium|large)$/.exec(id);
  if (size) bar.chooseSize(size[1] as KeySize);
  else if (id === 'keyboard-key-notes' && bar.hasKey) bar.toggleKeyNotes();
  else if (id === 'keyboard-octave-up') bar.stepOctave(1);
  else if (id === 'keyboard-octave-down') bar.stepOctave(-1);
  else if (id === 'keyboard-float' && bar.canFloat) bar.float();
  else return false;
  return true;
}
