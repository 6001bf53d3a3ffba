// The score's editing shortcuts as one sentence a screen reader reads with
// the key help, worded for the platform's Command key.
import { joinSentences, type Text } from '../i18n';

type T = (k: Text, a?: unknown[]) => string;

/** The long shortcut sentence; with caret input on, it ends with the note-input keys. */
export function scoreShortcutSentence(o: { mac: boolean; caretInput: boolean }, t: T): string {
  const cmd = o.mac ? t('Command') : t('Control');
  const parts = [
    t('Q halves the lengths of the selection, W doubles them, R repeats the selection after itself and J respells it.'),
    t('{0} with Up or Down moves the selection a semitone, and Alt with 2 to 8 adds a note that interval above, with Shift below.', [cmd]),
    t('L loops the selection, and L again stops.'),
    t('Shift with I inserts a bar before the selection, and {0} with Delete takes its beats out.', [cmd]),
    t('Equals and minus zoom, and {0} with 0 goes back to 100 percent.', [cmd]),
    t('Shift with F10 opens the menu of the selection, and {0} with Shift and P finds a command by name.', [cmd]),
  ];
  if (o.caretInput) parts.push(t('In note input, letters A to G write at the caret, and {0} with Shift and I re-pitches the note there.', [cmd]));
  return joinSentences(...parts);
}
