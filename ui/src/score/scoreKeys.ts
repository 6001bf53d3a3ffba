// What the score view does with a key: note input at the caret, edits of the
// selection, navigation, zoom and the palette. Writes go through the project
// store, so each change is one undo step.
import { callNotation } from '../notation/notationBridge';
import { spellPitch } from '../notation/spelling';
import { songNoteCount, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import { transportControls } from '../playback/transportState';
import { translate, translateInContext, type Text } from '../i18n';
import { showError } from '../shell/notices';
import { DIGIT_LENGTHS, addInterval, chordNeighbour, duplicateNotes, applyEditReply, copyNotes, cycleDynamic, editRequest, pasteNotes, setLength, type ClipEntry, mapSelected, moveBySemitones, moveByStep, navigationOrder, respell, sameRef, toggleArticulation, toggleSpan, type NoteRef, DYNAMIC_GROUPS } from './editing';
import { LENGTH_KEYS, entryLength, entrySignature, takeBack, tieOn, trackEnd, writeLetter, writeRest, type EntryState } from './entry';
import { withTimeout } from './engraveCycle';
import { zoomStep } from './palette';
import { describeDuration } from '../notation/noteLengths';
import { EDIT_TOO_DENSE, MAX_EXPORTED_NOTES, drawnTracks } from './voices';
import { lengthLabel } from '../keyboard/EntryButtons';
import { repitchAtCaret, repitchLetter, toggleRepitch, toggleScoreKeyboard } from './entryActions';
import { moveAnnouncement, moveSelection, VIEW_GRID } from './moves';
import { toggleScoreLoop } from './ScoreLoop';
import { minOf } from '../project/extremes';

export interface ScoreUiState {
  selection: NoteRef[];
  focus: NoteRef | null;
  entry: (EntryState & { on: boolean }) | null;
  paletteOpen: boolean;
  /** The transpose dialog is open. */
  transposeOpen?: boolean;
  /** Letters in note input give the notes after the caret new pitches. */
  repitch?: boolean;
  /** The beat of the chord name whose alternatives picker is open. */
  chordPicker?: number | null;
}

export interface ScoreUi {
  get(): ScoreUiState;
  set(patch: Partial<ScoreUiState>): void;
  announce(text: string): void;
  /** The grid of the last engraving decisions (0.25 without them). */
  grid(): number;
  /** Steps to the next or previous voice-leading mark. */
  stepMark?(dir: 1 | -1): void;
  /** Whether chords can be changed here, and the beat of the chord name in force at a beat. */
  chordTarget?(beat: number | null): { enabled: boolean; at: number | null };
}

/** The track note input writes in: the selected track when drawn, else the melody, else the first drawn track. */
export function targetTrack(tracks: readonly Track[], selectedId: string): Track | null {
  const drawn = tracks.filter((t) => t.visible !== false);
  return drawn.find((t) => t.id === selectedId) ?? drawn.find((t) => t.type === 'melody') ?? drawn[0] ?? null;
}

const project = () => projectStore.getState().project;
const sig = () => entrySignature(project().key, project().scale);
export const nameOf = (pitch: number) => {
  const p = project();
  const tonic = p.key ? { tonicName: p.key, minor: p.scale === 'minor' } : { minor: false };
  return spellPitch(pitch, tonic).name;
};

/** "bar {0} beat {1}" of a beat (bars and beats counted from 1). */
export function positionText(beat: number): string {
  const [num, den] = project().timeSignature;
  const bar = (num * 4) / (den > 0 ? den : 4);
  const pickup = project().pickupBeats ?? 0;
  if (pickup > 1e-6 && pickup < bar && beat < pickup - 1e-6) return translate('pickup beat {0}', [Math.round((beat + 1) * 1000) / 1000]);
  const b = beat - (pickup > 1e-6 && pickup < bar ? pickup : 0);
  return translate('bar {0} beat {1}', [Math.floor(b / bar + 1e-9) + 1, Math.round(((b % bar) + 1) * 1000) / 1000]);
}

function writeTracks(tracks: Track[]): void {
  projectStore.getState().setTracks(tracks);
}

function sound(pitch: number, track: Track | undefined): void {
  transportControls.previewNote(pitch, track?.instrument ?? 'piano', 0.4);
}

let editQueue: Promise<void> = Promise.resolve();
/** The notes last copied in the score. */
let clipboard: ClipEntry[] = [];

/** Runs a notation-engine edit after the ones before it; skipped when the notes changed meanwhile. */
export function runEngineEdit(ui: ScoreUi, command: 'halve' | 'double' | 'repeat' | 'insert-bar' | 'delete-time'): void {
  const { selection } = ui.get();
  if (selection.length === 0) return;
  editQueue = editQueue.then(async () => {
    const sent = project().tracks;
    const notes = songNoteCount(sent);
    if (notes > MAX_EXPORTED_NOTES) {
      showError(translate(EDIT_TOO_DENSE, [notes, MAX_EXPORTED_NOTES]));
      return;
    }
    try {
      const reply = await withTimeout(callNotation(editRequest(command, sent, ui.get().selection, project().timeSignature, ui.grid())), 8000) as { tracks?: unknown; selection?: unknown };
      if (project().tracks !== sent) {
        showError(translate('That edit was skipped because the notes changed while it ran. Try it again.'));
        return;
      }
      const result = applyEditReply(sent, reply);
      if (result.tracks.some((t, i) => t !== sent[i])) writeTracks(result.tracks);
      ui.set({ selection: result.selection, focus: result.selection[result.selection.length - 1] ?? null });
      const said: Record<string, Text> = { halve: 'Halved', double: 'Doubled', repeat: 'Repeated', 'delete-time': 'Deleted the beats', 'insert-bar': 'Inserted a bar' };
      ui.announce(translate(said[command]));
    } catch (error) {
      console.warn("[notation] the editing command didn't run", error);
      showError(translate("That edit didn't run. Try it again."));
    }
  });
}

function entryKey(e: KeyboardEvent, ui: ScoreUi): boolean {
  const st = ui.get();
  const entry = st.entry!;
  const p = project();
  const target = targetTrack(p.tracks, projectStore.getState().selectedTrackId);
  const noSelection = st.selection.length === 0;
  const mod = e.ctrlKey || e.metaKey;
  const k = e.key;
  const setNotes = (notes: Track['notes']) => target && projectStore.getState().setNotes(target.id, notes);
  if (mod && e.shiftKey && !e.altKey && (k === 'I' || k === 'i')) {
    toggleRepitch(ui);
    return true;
  }
  if (/^[a-gA-G]$/.test(k) && !e.shiftKey && !mod && !e.altKey && st.repitch) {
    repitchLetter(ui, k);
    return true;
  }
  if (/^[a-gA-G]$/.test(k) && !e.shiftKey && !mod && !e.altKey) {
    if (!target) return true;
    const r = writeLetter(target.notes, entry, k, sig());
    setNotes(r.notes);
    sound(r.note.pitch, target);
    ui.set({ entry: { ...entry, caret: r.caret } });
    ui.announce(translate('Wrote {0} at {1}', [nameOf(r.note.pitch), positionText(r.note.start)]));
    return true;
  }
  if (LENGTH_KEYS[k] && noSelection && !mod && !e.altKey && !e.shiftKey) {
    ui.set({ entry: { ...entry, length: LENGTH_KEYS[k] } });
    ui.announce(lengthLabel(LENGTH_KEYS[k], entry.modifier));
    return true;
  }
  if (k === '3' && mod) {
    const modifier = entry.modifier === 'triplet' ? 'plain' : 'triplet';
    ui.set({ entry: { ...entry, modifier } });
    ui.announce(lengthLabel(entry.length, modifier));
    return true;
  }
  if (k === '.' && !mod) {
    const modifier = entry.modifier === 'dotted' ? 'plain' : 'dotted';
    ui.set({ entry: { ...entry, modifier } });
    ui.announce(lengthLabel(entry.length, modifier));
    return true;
  }
  if (k === '0' && !mod) {
    if (target) {
      const r = writeRest(target.notes, entry);
      setNotes(r.notes);
      ui.set({ entry: { ...entry, caret: r.caret } });
    }
    return true;
  }
  if ((k === 't' || k === 'T') && !mod && !e.altKey) {
    if (!target) return true;
    const r = tieOn(target.notes, entry);
    if (!r) ui.announce(translate('Nothing to tie: no note ends at the caret.'));
    else {
      setNotes(r.notes);
      ui.set({ entry: { ...entry, caret: r.caret } });
    }
    return true;
  }
  if (k === 'Backspace' && noSelection && target) {
    const r = takeBack(target.notes, entry);
    setNotes(r.notes);
    ui.set({ entry: { ...entry, caret: r.caret } });
    return true;
  }
  if ((k === 'ArrowLeft' || k === 'ArrowRight') && noSelection && !e.altKey && !e.shiftKey) {
    const L = entryLength(entry);
    ui.set({ entry: { ...entry, caret: Math.max(0, entry.caret + (k === 'ArrowLeft' ? -L : L)) } });
    return true;
  }
  if ((k === 'ArrowUp' || k === 'ArrowDown') && noSelection && !e.altKey && !e.shiftKey) {
    repitchAtCaret(ui, (k === 'ArrowUp' ? 1 : -1) * (mod ? 12 : 1));
    return true;
  }
  if (k === 'Escape') {
    ui.set({ entry: { ...entry, on: false }, repitch: false });
    ui.announce(translate('Note input off'));
    return true;
  }
  return false;
}

/** Handles a key in the score; true when it was the score's. */
export function scoreKey(e: KeyboardEvent, ui: ScoreUi): boolean {
  const st = ui.get();
  const mod = e.ctrlKey || e.metaKey;
  const k = e.key;
  const p = project();
  if (mod && e.shiftKey && (k === 'P' || k === 'p')) {
    ui.set({ paletteOpen: true });
    return true;
  }
  if ((k === 'n' || k === 'N') && !mod && !e.shiftKey && !e.altKey) {
    const on = !(st.entry?.on ?? false);
    const target = targetTrack(p.tracks, projectStore.getState().selectedTrackId);
    ui.set({ entry: { caret: on ? trackEnd(target?.notes ?? []) : st.entry?.caret ?? 0, length: st.entry?.length ?? 'quarter', modifier: st.entry?.modifier ?? 'plain', on }, repitch: false });
    ui.announce(on ? translate('Note input on') : translate('Note input off'));
    return true;
  }
  if (['k', 'K', 'p', 'P'].includes(k) && !mod && !e.shiftKey && !e.altKey) {
    toggleScoreKeyboard(ui);
    return true;
  }
  if (st.entry?.on && entryKey(e, ui)) return true;
  const bracket = e.code === 'BracketRight' || k === ']' ? 1 : e.code === 'BracketLeft' || k === '[' ? -1 : 0;
  if (e.altKey && !mod && bracket) {
    ui.stepMark?.(bracket);
    return true;
  }
  if (!mod && !e.altKey && ['=', '+', '-', '_'].includes(k)) {
    zoomBy(ui, k === '=' || k === '+' ? 1 : -1);
    return true;
  }
  if (mod && k === '0') {
    settingsStore.getState().setSetting('scoreZoom', 1);
    ui.announce(translate('Zoom {0} percent', [100]));
    return true;
  }
  if ((k === 'l' || k === 'L') && !mod && !e.altKey && !e.shiftKey) {
    ui.announce(toggleScoreLoop(st.selection, positionText));
    return true;
  }
  const order = navigationOrder(drawnTracks(p.tracks));
  // Selects and focuses a note; with Shift adds it to the selection.
  const focusNote = (ref: NoteRef) => {
    ui.set({ focus: ref, selection: e.shiftKey ? [...st.selection.filter((r) => !sameRef(r, ref)), ref] : [ref] });
    const note = p.tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
    if (note) ui.announce(translate('Selected {0}', [`${nameOf(note.pitch)}, ${positionText(note.start)}`]));
  };
  if (e.altKey && ['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(k)) {
    if (order.length === 0) return true;
    const at = st.focus ? order.findIndex((r) => sameRef(r, st.focus!)) : -1;
    const next = k === 'Home' ? 0 : k === 'End' ? order.length - 1 : Math.min(order.length - 1, Math.max(0, at < 0 ? 0 : at + (k === 'ArrowLeft' ? -1 : 1)));
    focusNote(order[next]);
    return true;
  }
  if (e.altKey && !mod && (k === 'ArrowUp' || k === 'ArrowDown') && st.focus) {
    const ref = chordNeighbour(p.tracks, order, st.focus, k === 'ArrowUp' ? -1 : 1);
    if (!ref) ui.announce(translate(k === 'ArrowUp' ? 'No note above' : 'No note below'));
    else focusNote(ref);
    return true;
  }
  if (mod && !e.shiftKey && (k === 'a' || k === 'A')) {
    ui.set({ selection: order, focus: order[order.length - 1] ?? null });
    ui.announce(translate('Selected all {0} notes', [order.length]));
    return true;
  }
  if (mod && !e.shiftKey && (k === 'v' || k === 'V')) {
    if (!clipboard.length) {
      ui.announce(translate('Nothing to paste: copy some notes first'));
      return true;
    }
    const starts = st.selection.map((r) => p.tracks.find((t) => t.id === r.trackId)?.notes[r.index]?.start).filter((x): x is number => x !== undefined);
    const beat = st.entry?.on ? st.entry.caret : starts.length ? minOf(starts) : 0;
    const target = targetTrack(p.tracks, projectStore.getState().selectedTrackId);
    const r = pasteNotes(p.tracks, clipboard, beat, target?.id ?? p.tracks[0]?.id ?? 'melody');
    writeTracks(r.tracks);
    ui.set({ selection: r.pasted, focus: r.pasted[r.pasted.length - 1] ?? null, ...(st.entry?.on ? { entry: { ...st.entry, caret: r.end } } : {}) });
    ui.announce(translate('Pasted {0} at {1}', [r.pasted.length === 1 ? translate('1 note') : translate('{0} notes', [r.pasted.length]), positionText(beat)]));
    return true;
  }
  if (st.selection.length === 0) return false;
  if (mod && !e.shiftKey && ['c', 'C', 'x', 'X'].includes(k)) {
    clipboard = copyNotes(p.tracks, st.selection);
    if (k === 'c' || k === 'C') {
      ui.announce(clipboard.length === 1 ? translate('Copied {0}', [nameOf(clipboard[0].note.pitch)]) : translate('Copied {0} notes', [clipboard.length]));
      return true;
    }
  }
  const digitLength = /^Digit([1-7])$/.exec(e.code);
  if (digitLength && !mod && !e.altKey) {
    const beats = DIGIT_LENGTHS[Number(digitLength[1]) - 1] * (e.shiftKey ? 1.5 : 1);
    const r = setLength(p.tracks, st.selection, beats);
    writeTracks(r.tracks);
    if (r.shortened > 0) showError(r.shortened === 1 ? translate("One note couldn't be made that long. A note is written up to where the next one starts.")
      : translate("{0} notes couldn't be made that long. A note is written up to where the next one starts.", [r.shortened]));
    else ui.announce(st.selection.length === 1 ? translate('Changed to {0}', [describeDuration(beats)]) : translate('Changed {0} notes to {1}', [st.selection.length, describeDuration(beats)]));
    return true;
  }
  if ((k === 's' && !e.shiftKey && !mod && !e.altKey) || k === '<' || k === '>') {
    const slur = k === 's';
    const r = toggleSpan(p.tracks, st.selection, slur ? 'slur' : 'hairpin', slur ? 'start' : k === '<' ? 'cresc' : 'dim');
    if (!r) ui.announce(translate(slur ? 'Select two notes to slur' : 'Select two notes for a hairpin'));
    else {
      writeTracks(r.tracks);
      ui.announce(translate(slur ? (r.added ? 'Slur added' : 'Slur removed') : k === '<' ? (r.added ? 'Crescendo added' : 'Crescendo removed')
        : r.added ? 'Diminuendo added' : 'Diminuendo removed'));
    }
    return true;
  }
  if ((k === 'j' || k === 'J') && !mod && !e.altKey && !e.shiftKey) {
    let said = 'same';
    const key = p.key ? { tonicName: p.key, minor: p.scale === 'minor' } : { minor: false };
    writeTracks(mapSelected(p.tracks, st.selection, (n) => {
      const r = respell(n, spellPitch(n.pitch, key));
      if (said === 'same') said = r.said;
      return r.note;
    }));
    ui.announce(translate(({ sharp: 'Spelled with a sharp', flat: 'Spelled with a flat', key: 'Spelled by the key', same: 'Respelled' } as Record<string, Text>)[said]));
    return true;
  }
  const digit = /^Digit([2-8])$/.exec(e.code);
  if (e.altKey && !mod && digit) {
    const interval = Number(digit[1]);
    const r = addInterval(p.tracks, st.selection, interval, e.shiftKey, sig());
    const name = translateInContext('interval', (['2nd', '3rd', '4th', '5th', '6th', '7th', 'octave'] as const)[interval - 2]);
    if (r.added.length === 0) ui.announce(translate('That note is already there'));
    else {
      writeTracks(r.tracks);
      ui.set({ selection: r.added, focus: r.added[r.added.length - 1] });
      ui.announce(r.added.length === 1 ? translate(e.shiftKey ? 'Added a note a {0} below' : 'Added a note a {0} above', [name])
        : translate(e.shiftKey ? 'Added {0} notes a {1} below' : 'Added {0} notes a {1} above', [r.added.length, name]));
    }
    return true;
  }
  const edit = (fn: Parameters<typeof mapSelected>[2], said: string) => {
    writeTracks(mapSelected(p.tracks, st.selection, fn));
    ui.announce(said);
  };
  const first = () => {
    const r = st.selection[0];
    return p.tracks.find((t) => t.id === r.trackId)?.notes[r.index];
  };
  if ((k === 'ArrowLeft' || k === 'ArrowRight') && !e.altKey && !mod) {
    moveSelectionInTime(ui, 0, (k === 'ArrowLeft' ? -1 : 1) * (e.shiftKey ? 1 : VIEW_GRID));
    return true;
  }
  if ((k === 'ArrowUp' || k === 'ArrowDown') && !e.altKey) {
    const dir = k === 'ArrowUp' ? 1 : -1;
    if (mod) moveSelectionBy(ui, dir);
    else {
      const steps = dir * (e.shiftKey ? 7 : 1);
      const moved = mapSelected(p.tracks, st.selection, (n) => moveByStep(n, steps, sig()));
      writeTracks(moved);
      const r = st.selection[0];
      const now = moved.find((t) => t.id === r.trackId)?.notes[r.index];
      ui.announce(st.selection.length === 1 && now ? translate('Changed to {0}', [nameOf(now.pitch)])
        : translate(e.shiftKey ? (dir > 0 ? 'Moved {0} notes up an octave' : 'Moved {0} notes down an octave') : dir > 0 ? 'Moved {0} notes up a step' : 'Moved {0} notes down a step', [st.selection.length]));
      if (now) sound(now.pitch, p.tracks.find((t) => t.id === r.trackId));
    }
    return true;
  }
  if (e.shiftKey && !mod && !e.altKey) {
    const art: Record<string, 'staccato' | 'tenuto' | 'accent'> = { S: 'staccato', N: 'tenuto', V: 'accent' };
    const said: Record<string, [Text, Text]> = { staccato: ['Staccato on', 'Staccato off'], tenuto: ['Tenuto on', 'Tenuto off'], accent: ['Accent on', 'Accent off'] };
    const dyn: Record<string, keyof typeof DYNAMIC_GROUPS> = { P: 'soft', M: 'medium', F: 'loud' };
    const key = k.toUpperCase();
    if (art[key]) {
      const on = first()?.articulation !== art[key];
      edit((n) => toggleArticulation(n, art[key]), translate(said[art[key]][on ? 0 : 1]));
      return true;
    }
    if (key === 'I') {
      runEngineEdit(ui, 'insert-bar');
      return true;
    }
    if (dyn[key]) {
      const after = cycleDynamic(first() ?? { pitch: 0, start: 0, duration: 0, velocity: 0 }, dyn[key]).dynamic;
      const full: Record<string, Text> = { pp: 'pianissimo', p: 'piano', mp: 'mezzo piano', mf: 'mezzo forte', f: 'forte', ff: 'fortissimo' };
      edit((n) => cycleDynamic(n, dyn[key]), after ? translate('Dynamic {0}', [translate(full[after])]) : translate('Dynamic off'));
      return true;
    }
  }
  if (!mod && !e.altKey && !e.shiftKey && ['q', 'w', 'r'].includes(k.toLowerCase())) {
    runEngineEdit(ui, ({ q: 'halve', w: 'double', r: 'repeat' } as const)[k.toLowerCase() as 'q' | 'w' | 'r']);
    return true;
  }
  if (mod && !e.shiftKey && !e.altKey && (k === 'd' || k === 'D')) {
    const r = duplicateNotes(p.tracks, st.selection);
    if (r.added.length === 0) return true;
    writeTracks(r.tracks);
    ui.set({ selection: r.added, focus: r.added[r.added.length - 1] });
    const only = r.added.length === 1 ? r.tracks.find((t) => t.id === r.added[0].trackId)?.notes[r.added[0].index] : undefined;
    ui.announce(only ? translate('Duplicated {0} a beat later', [nameOf(only.pitch)]) : translate('Duplicated {0} notes a beat later', [r.added.length]));
    return true;
  }
  if (mod && !e.altKey && (k === 'Delete' || k === 'Backspace')) {
    runEngineEdit(ui, 'delete-time');
    return true;
  }
  if (k === 'Delete' || k === 'Backspace' || (mod && (k === 'x' || k === 'X'))) {
    const count = st.selection.length;
    const only = count === 1 ? first() : undefined;
    const drop = new Set(st.selection.map((r) => `${r.trackId} ${r.index}`));
    writeTracks(p.tracks.map((t) => (st.selection.some((r) => r.trackId === t.id) ? { ...t, notes: t.notes.filter((_, i) => !drop.has(`${t.id} ${i}`)) } : t)));
    ui.set({ selection: [], focus: null });
    ui.announce(only ? translate('Deleted ') + nameOf(only.pitch) : translate('Deleted {0} notes', [count]));
    return true;
  }
  if (k === 'Escape') {
    ui.set({ selection: [] });
    ui.announce(translate('Selection cleared'));
    return true;
  }
  return false;
}

/** Moves the selection by signed semitones, as one change. */
export function moveSelectionBy(ui: ScoreUi, semitones: number): void {
  const { selection } = ui.get();
  const tracks = project().tracks;
  if (selection.length === 0 || semitones === 0) return;
  const moved = mapSelected(tracks, selection, (n) => moveBySemitones(n, semitones));
  writeTracks(moved);
  const r = selection[0];
  const now = moved.find((t) => t.id === r.trackId)?.notes[r.index];
  const n = Math.abs(semitones);
  const up = semitones > 0;
  ui.announce(selection.length === 1 && now ? translate('Changed to {0}', [nameOf(now.pitch)])
    : n === 1 ? translate(up ? 'Moved {0} notes up a semitone' : 'Moved {0} notes down a semitone', [selection.length])
      : translate(up ? 'Moved {0} notes up {1} semitones' : 'Moved {0} notes down {1} semitones', [selection.length, n]));
}

/** Moves the selection by diatonic steps and beats as one change, and says where it went. */
export function moveSelectionInTime(ui: ScoreUi, steps: number, beats: number): void {
  const { selection } = ui.get();
  const tracks = project().tracks;
  if (selection.length === 0 || (steps === 0 && beats === 0)) return;
  const moved = moveSelection(tracks, selection, steps, beats, sig());
  writeTracks(moved);
  const r = selection[0];
  const now = moved.find((t) => t.id === r.trackId)?.notes[r.index];
  ui.announce(moveAnnouncement(translate, { count: selection.length, steps, beats, pitchName: now && nameOf(now.pitch), position: now && positionText(now.start) }));
}

export function zoomBy(ui: ScoreUi, direction: 1 | -1): void {
  const next = zoomStep(settingsStore.getState().scoreZoom, direction);
  settingsStore.getState().setSetting('scoreZoom', next);
  ui.announce(translate('Zoom {0} percent', [Math.round(next * 100)]));
}
