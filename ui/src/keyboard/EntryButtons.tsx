// The note-input buttons of the keyboard bar and the score's tool row: the
// switch, and while it is on the lengths, dot and triplet, rest and back (and
// in the tool row the tie). Each sends the entry command its key would.
import { translate, type Text } from '../i18n';
import { isMac } from '../bridge/platform';
import { BASE_LENGTHS } from '../notation/noteLengths';
import type { EntryCommand, KeyboardEntry } from './KeyboardBar';

const FRACTION: Record<string, string> = { whole: '1', half: '1/2', quarter: '1/4', eighth: '1/8', sixteenth: '1/16' };
const LABEL: Record<string, Text> = { whole: '1 whole note', half: '1/2 note', quarter: '1/4 note', eighth: '1/8 note', sixteenth: '1/16 note' };
const KEY: Record<string, string> = { whole: '7', half: '6', quarter: '5', eighth: '4', sixteenth: '3' };

/** The label of a note length: "1/4 note", "dotted 1/8 note", "1/8 triplet note". */
export function lengthLabel(length: string, modifier: string): string {
  if (modifier === 'dotted') return translate('dotted {0}', [translate(LABEL[length])]);
  if (modifier === 'triplet') return translate('{0} triplet note', [FRACTION[length]]);
  return translate(LABEL[length]);
}

export function EntryButtons({ entry, onCommand, tie = false, noteInputSwitch = true }: {
  entry: KeyboardEntry;
  onCommand(command: EntryCommand): void;
  /** The tool row's "Tie" button. */
  tie?: boolean;
  /** Left out where the row has its own switch. */
  noteInputSwitch?: boolean;
}) {
  const mac = isMac();
  return (
    <span className="nv-entry-buttons" data-testid="entry-buttons">
      {noteInputSwitch && (
        <button type="button" aria-pressed={entry.on} title={translate('Note input (N)')} data-testid="keyboard-note-input" onClick={() => onCommand({ kind: 'note-input' })}>
          {translate('Note input')}
        </button>
      )}
      {entry.on && (
        <>
          <span role="group" aria-label={translate('Note length')}>
            {BASE_LENGTHS.map((l) => (
              <button key={l.id} type="button" aria-pressed={entry.length === l.id} data-testid={`entry-length-${l.id}`}
                title={translate('{0} ({1})', [translate(LABEL[l.id]), KEY[l.id]])} onClick={() => onCommand({ kind: 'length', length: l.id })}>
                {FRACTION[l.id]}
              </button>
            ))}
          </span>
          <span role="group" aria-label={translate('Dotted or triplet')}>
            <button type="button" aria-pressed={entry.modifier === 'dotted'} title={translate('Dotted (.)')} onClick={() => onCommand({ kind: 'dot' })}>{translate('Dot')}</button>
            <button type="button" aria-pressed={entry.modifier === 'triplet'} title={translate('Triplet ({0})', [mac ? '⌘3' : 'Ctrl+3'])}
              onClick={() => onCommand({ kind: 'triplet' })}>3</button>
          </span>
          <span role="group" aria-label={translate('Rest and back')}>
            <button type="button" title={translate('Rest (0)')} data-testid="entry-rest" onClick={() => onCommand({ kind: 'rest' })}>{translate('Rest')}</button>
            <button type="button" title={translate('Back: take the last note out ({0})', [mac ? 'Delete' : 'Backspace'])} data-testid="entry-back"
              onClick={() => onCommand({ kind: 'back' })}>{translate('Back')}</button>
          </span>
          {tie && <button type="button" title={translate('Tie the last note on (T)')} data-testid="entry-tie" onClick={() => onCommand({ kind: 'tie' })}>{translate('Tie')}</button>}
        </>
      )}
    </span>
  );
}
