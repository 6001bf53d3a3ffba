import { describe, expect, it } from 'vitest';
import { keyHelpText } from '../src/score/NotesListbox';

const t = (k: string, a: unknown[] = []) => k.replace(/\{(\d)\}/g, (_, i) => String(a[Number(i)]));

describe('the key help', () => {
  it('ends with the long shortcut sentence when the edit service is there, Command spelled for the platform', () => {
    const pc = keyHelpText({ editable: true, noteInput: true, editService: true, mac: false }, t);
    expect(pc).toContain('Delete removes the selection. Q halves the lengths of the selection');
    expect(pc).toContain('Control with Up or Down moves the selection a semitone');
    expect(pc).not.toContain('Command');
    expect(pc).not.toContain('In note input');
    const mac = keyHelpText({ editable: true, noteInput: true, editService: true, mac: true, caretInput: true }, t);
    expect(mac).toContain('Command with 0 goes back to 100 percent.');
    expect(mac.endsWith('In note input, letters A to G write at the caret, and Command with Shift and I re-pitches the note there.')).toBe(true);
    expect(keyHelpText({ editable: true, noteInput: true }, t).endsWith('Delete removes the selection.')).toBe(true);
  });
});
