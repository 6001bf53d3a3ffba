// What note input does with a pitch from the on-screen keyboard, the keyboard
// window, a MIDI keyboard or a click on the staff, and with the entry commands
// of the keyboard's buttons: written at the caret through the project store
// (one undo step each), sounded and announced.
import { projectStore } from '../project/projectStore';
import { viewStateStore } from '../shell/menuSync';
import type { ProjectNote, Track } from '../project/model';
import { transportControls } from '../playback/transportState';
import { translate } from '../i18n';
import type { EntryCommand } from '../keyboard/KeyboardBar';
import { entryLength, entrySignature, writePitch } from './entry';
import { roundToEntryGrid } from '../notation/noteLengths';
import { addToChord, repitchEnding, repitchNext, writeChord } from './entryInput';
import { nameOf, positionText, scoreKey, targetTrack, type ScoreUi, type ScoreUiState } from './scoreKeys';

const project = () => projectStore.getState().project;
const target = () => targetTrack(project().tracks, projectStore.getState().selectedTrackId);
const sound = (pitch: number, track: Track | null) => transportControls.previewNote(pitch, track?.instrument ?? 'piano', 0.4);
const setNotes = (track: Track, notes: ProjectNote[]) => projectStore.getState().setNotes(track.id, notes);

/** A key of the keyboard: written at the caret in note input (with `add`, joined to the chord there), else only sounded. */
export function pressPitch(ui: ScoreUi, pitch: number, add: boolean): void {
  const entry = ui.get().entry;
  const track = target();
  if (!entry?.on || !track) {
    sound(pitch, track);
    return;
  }
  if (add) {
    const r = addToChord(track.notes, entry.caret, pitch);
    if (r) {
      if (r.added) setNotes(track, r.notes);
      sound(pitch, track);
      ui.announce(translate('Added {0} to the chord at {1}', [nameOf(pitch), positionText(r.note.start)]));
      return;
    }
  }
  const r = writePitch(track.notes, entry.caret, entryLength(entry), pitch);
  setNotes(track, r.notes);
  sound(pitch, track);
  ui.set({ entry: { ...entry, caret: r.caret } });
  ui.announce(translate('Wrote {0} at {1}', [nameOf(pitch), positionText(r.note.start)]));
}

/** Notes played together on a MIDI keyboard, written as one chord at the caret. */
export function writeMidiChord(ui: ScoreUi, pitches: readonly number[]): void {
  const entry = ui.get().entry;
  const track = target();
  if (!entry?.on || !track || pitches.length === 0) return;
  const r = writeChord(track.notes, entry.caret, entryLength(entry), pitches);
  setNotes(track, r.notes);
  for (const n of r.written) sound(n.pitch, track);
  ui.set({ entry: { ...entry, caret: r.caret } });
  ui.announce(translate('Wrote {0} at {1}', [r.written.map((n) => nameOf(n.pitch)).join(translate(', ')), positionText(r.written[0].start)]));
}

/** A click on the staff in note input: the note of length L at the beat, replacing what starts there unless `add`. */
export function placeAt(ui: ScoreUi, pitch: number, beat: number, add: boolean): void {
  const entry = ui.get().entry;
  const track = target();
  if (!entry?.on || !track) return;
  const L = entryLength(entry);
  const r = add ? { notes: [...track.notes, { pitch, start: beat, duration: L, velocity: 0.9 }].sort((a, b) => a.start - b.start || a.pitch - b.pitch), caret: roundToEntryGrid(beat + L) }
    : writePitch(track.notes, beat, L, pitch);
  setNotes(track, r.notes);
  sound(pitch, track);
  ui.set({ selection: [], focus: null, entry: { ...entry, caret: r.caret } });
  ui.announce(translate('Placed {0} at {1}', [nameOf(pitch), positionText(beat)]));
}

/** A letter in re-pitch mode: the next note at or after the caret takes it. */
export function repitchLetter(ui: ScoreUi, letter: string): void {
  const entry = ui.get().entry;
  const track = target();
  if (!entry?.on || !track) return;
  const r = repitchNext(track.notes, entry.caret, letter, entrySignature(project().key, project().scale));
  if (!r) {
    ui.announce(translate('No note after the caret to re-pitch'));
    return;
  }
  setNotes(track, r.notes);
  sound(r.note.pitch, track);
  ui.set({ entry: { ...entry, caret: r.caret } });
  ui.announce(translate('Re-pitched to {0} at {1}', [nameOf(r.note.pitch), positionText(r.note.start)]));
}

/** Up or Down at the caret: the note that ends there moves by the semitones. */
export function repitchAtCaret(ui: ScoreUi, semitones: number): void {
  const entry = ui.get().entry;
  const track = target();
  if (!entry?.on || !track) return;
  const r = repitchEnding(track.notes, entry.caret, semitones);
  if (!r) return;
  setNotes(track, r.notes);
  sound(r.note.pitch, track);
  ui.announce(translate('Changed to {0}', [nameOf(r.note.pitch)]));
}

/** Switches re-pitch mode in note input. */
export function toggleRepitch(ui: ScoreUi): void {
  const on = !ui.get().repitch;
  ui.set({ repitch: on });
  ui.announce(on ? translate('Re-pitch on: type A to G over the notes') : translate('Re-pitch off'));
}

const LENGTH_DIGIT: Record<string, string> = { sixteenth: '3', eighth: '4', quarter: '5', half: '6', whole: '7' };

/** The keys an entry command stands for; the keyboard's buttons and the keyboard window send these. */
export function commandKey(command: EntryCommand): KeyboardEventInit | null {
  switch (command.kind) {
    case 'note-input': return { key: 'n' };
    case 'letter': return typeof command.letter === 'string' && /^[A-Ga-g]$/.test(command.letter) ? { key: command.letter.toLowerCase() } : null;
    case 'length': return typeof command.length === 'string' && LENGTH_DIGIT[command.length] ? { key: LENGTH_DIGIT[command.length] } : null;
    case 'dot': return { key: '.' };
    case 'triplet': return { key: '3', ctrlKey: true };
    case 'rest': return { key: '0' };
    case 'tie': return { key: 't' };
    case 'back': return { key: 'Backspace' };
    case 'caret': return command.direction === -1 || command.direction === 1 ? { key: command.direction < 0 ? 'ArrowLeft' : 'ArrowRight' } : null;
    default: return null;
  }
}

/** Runs an entry command as the score's own keys would. */
export function runEntryCommand(ui: ScoreUi, command: EntryCommand): void {
  if (command.kind === 'repitch') {
    const n = Number(command.semitones);
    if (Number.isInteger(n) && n !== 0) repitchAtCaret(ui, n);
    return;
  }
  const key = commandKey(command);
  if (!key) {
    console.warn('[score] an entry command it does not know:', command.kind);
    return;
  }
  // Buttons act on the caret, not on a selection the keys would edit instead.
  if (ui.get().selection.length && ['3', '4', '5', '6', '7', 'Backspace', 'ArrowLeft', 'ArrowRight'].includes(String(key.key)) && !key.ctrlKey) ui.set({ selection: [], focus: null });
  scoreKey(new KeyboardEvent('keydown', key), ui);
}

/** K, P, the corner button and the palette: shows or hides the keyboard under the score. */
export function toggleScoreKeyboard(ui: ScoreUi): void {
  const open = !viewStateStore.getState().keyboardOpen;
  viewStateStore.setState({ keyboardOpen: open });
  ui.announce(open ? translate('Keyboard shown') : translate('Keyboard hidden'));
}

/**
 * The caret's place for the note-input chip: "bar 2, beat 3", "bar 2, beat 3½", "pickup, beat 1", bar.beat.sixteenth
 * on another sixteenth, and off the sixteenths (after a triplet, a note placed by a click) the beat to three decimals.
 */
export function chipPosition(caret: number, timeSignature: readonly [number, number], pickupBeats: number): string {
  const bar = (timeSignature[0] * 4) / (timeSignature[1] > 0 ? timeSignature[1] : 4);
  const pickup = pickupBeats > 1e-6 && pickupBeats < bar - 1e-6 ? pickupBeats : 0;
  const inPickup = pickup > 0 && caret < pickup - 1e-6;
  const from = inPickup ? caret + (bar - pickup) : caret - pickup;
  const barNo = inPickup ? 0 : Math.floor(from / bar + 1e-9) + 1;
  const inBar = inPickup ? caret : from - (barNo - 1) * bar;
  const whole = Math.floor(inBar + 1e-6);
  const rest = Math.max(0, inBar - whole);
  const sixteenths = rest * 4;
  if (Math.abs(sixteenths - Math.round(sixteenths)) < 1e-6 && rest >= 1e-6 && Math.abs(rest - 0.5) >= 1e-6) return `${barNo}.${whole + 1}.${Math.round(sixteenths) + 1}`;
  const beat = rest < 1e-6 ? String(whole + 1) : Math.abs(rest - 0.5) < 1e-6 ? `${whole + 1}½` : String(Math.round((inBar + 1) * 1000) / 1000);
  return inPickup ? translate('pickup, beat {0}', [beat]) : translate('bar {0}, beat {1}', [barNo, beat]);
}

/** The note-input chip: the track written in, the caret and the length, or the re-pitch hint. */
export function entryChipText(ui: Pick<ScoreUiState, 'entry' | 'repitch'>, lengthLabel: string): string {
  const entry = ui.entry;
  if (!entry) return '';
  const p = project();
  const where = chipPosition(entry.caret, p.timeSignature, p.pickupBeats ?? 0);
  if (ui.repitch) return translate('Re-pitch from {0}: type A to G to give the notes new pitches. Command+Shift+I to stop.', [where]);
  const track = target();
  const writing = track ? translate('Writing in {0}. ', [track.name || translate('Melody')]) : '';
  return writing + translate('Next note: {0}, {1}. {2}', [where, lengthLabel, translate('Type A to G or click the staff; Esc to stop.')]);
}
