// Step entry at the caret: letters written in the key, lengths, rests, ties,
// taking the last note back and moving the caret. Pure functions over one
// track's notes; the view writes the result through the project store.
import type { ProjectNote } from '../project/model';
import { noteLengthBeats, roundToEntryGrid, type BaseLength, type LengthModifier } from '../notation/noteLengths';

const EPS = 1e-6;
const LETTER_PC: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const FIFTHS_POS: Record<string, number> = { F: -1, C: 0, G: 1, D: 2, A: 3, E: 4, B: 5 };
const SHARP_ORDER = ['F', 'C', 'G', 'D', 'A', 'E', 'B'];

/** The key signature in fifths of a key name and scale (minor three fewer). */
export function entrySignature(key: string | null | undefined, scale: string | null | undefined): number {
  const m = typeof key === 'string' ? /^([A-G])(#*|b*)$/.exec(key.trim()) : null;
  if (!m) return 0;
  const acc = m[2].length * (m[2].startsWith('#') ? 7 : -7);
  return FIFTHS_POS[m[1]] + acc - (scale === 'minor' ? 3 : 0);
}

/** Pitch class of a letter with the key signature's alteration. */
export function letterPitchClass(letter: string, signature: number): number {
  const L = letter.toUpperCase();
  let pc = LETTER_PC[L];
  if (signature > 0 && SHARP_ORDER.indexOf(L) < signature) pc += 1;
  if (signature < 0 && [...SHARP_ORDER].reverse().indexOf(L) < -signature) pc -= 1;
  return (pc + 12) % 12;
}

/** The pitch of a pitch class nearest the reference (a tie takes the higher), within 21 to 108. */
export function nearestPitch(pc: number, reference: number): number {
  const base = reference - ((((reference - pc) % 12) + 12) % 12);
  const below = base;
  const above = base + 12;
  let p = reference - below < above - reference ? below : above;
  return Math.min(108, Math.max(21, p));
}

export interface EntryState {
  caret: number;
  length: BaseLength;
  modifier: LengthModifier;
}

export const entryLength = (s: EntryState) => noteLengthBeats(s.length, s.modifier);

/** Removes notes starting in [from, to) and cuts notes sounding into it at `from`. */
export function replaceSpan(notes: readonly ProjectNote[], from: number, to: number): ProjectNote[] {
  const out: ProjectNote[] = [];
  for (const n of notes) {
    if (n.start >= from - EPS && n.start < to - EPS) continue;
    if (n.start < from - EPS && n.start + n.duration > from + EPS) out.push({ ...n, duration: roundToEntryGrid(from - n.start) });
    else out.push(n);
  }
  return out;
}

const byStart = (a: ProjectNote, b: ProjectNote) => a.start - b.start || a.pitch - b.pitch;

/** The last note that starts before the caret, the reference of a letter. */
export function referencePitch(notes: readonly ProjectNote[], caret: number): number {
  const before = notes.filter((n) => n.start < caret - EPS).sort(byStart);
  return before.length ? before[before.length - 1].pitch : 60;
}

/** Writes a letter at the caret: the note, the new notes and the caret after it. */
export function writeLetter(notes: readonly ProjectNote[], state: EntryState, letter: string, signature: number): { notes: ProjectNote[]; note: ProjectNote; caret: number } {
  const L = entryLength(state);
  const pitch = nearestPitch(letterPitchClass(letter, signature), referencePitch(notes, state.caret));
  return writePitch(notes, state.caret, L, pitch);
}

export function writePitch(notes: readonly ProjectNote[], caret: number, L: number, pitch: number): { notes: ProjectNote[]; note: ProjectNote; caret: number } {
  const note: ProjectNote = { pitch, start: roundToEntryGrid(caret), duration: L, velocity: 0.9 };
  const kept = replaceSpan(notes, caret, caret + L);
  return { notes: [...kept, note].sort(byStart), note, caret: roundToEntryGrid(caret + L) };
}

export function writeRest(notes: readonly ProjectNote[], state: EntryState): { notes: ProjectNote[]; caret: number } {
  const L = entryLength(state);
  return { notes: replaceSpan(notes, state.caret, state.caret + L), caret: roundToEntryGrid(state.caret + L) };
}

/** Lengthens the note that ends at the caret; null when none does. */
export function tieOn(notes: readonly ProjectNote[], state: EntryState): { notes: ProjectNote[]; caret: number } | null {
  const L = entryLength(state);
  const ending = notes.filter((n) => Math.abs(n.start + n.duration - state.caret) < EPS).sort(byStart);
  const target = ending[ending.length - 1];
  if (!target) return null;
  const kept = replaceSpan(notes.filter((n) => n !== target), state.caret, state.caret + L);
  return { notes: [...kept, { ...target, duration: roundToEntryGrid(target.duration + L) }].sort(byStart), caret: roundToEntryGrid(state.caret + L) };
}

/** Takes out the latest note starting before the caret, or steps the caret back by a length. */
export function takeBack(notes: readonly ProjectNote[], state: EntryState): { notes: ProjectNote[]; caret: number } {
  const before = notes.filter((n) => n.start < state.caret - EPS).sort(byStart);
  const last = before[before.length - 1];
  if (!last) return { notes: [...notes], caret: Math.max(0, roundToEntryGrid(state.caret - entryLength(state))) };
  return { notes: notes.filter((n) => n !== last), caret: last.start };
}

/** The bars the score shows at least while writing at the caret. */
export function minimumBars(caret: number, barLength: number, pickup: number): number {
  const offset = pickup > EPS && pickup < barLength - EPS ? barLength - pickup : 0;
  return Math.floor((caret + offset) / barLength + 1e-9) + 1;
}

/** The end of a track: where the caret starts when note input begins. */
export function trackEnd(notes: readonly ProjectNote[]): number {
  return notes.reduce((m, n) => Math.max(m, n.start + n.duration), 0);
}

export const LENGTH_KEYS: Record<string, BaseLength> = { '3': 'sixteenth', '4': 'eighth', '5': 'quarter', '6': 'half', '7': 'whole' };

const CARET_MEMORY = 200;

/**
 * Where the caret stood with each content of a track's notes, the newest 200: when undo or redo brings
 * back notes as they were, the caret comes back to where it stood with them (after the note taken away).
 */
export class CaretMemory {
  private readonly seen = new Map<string, number>();

  private static key(trackId: string, notes: readonly ProjectNote[]): string {
    return `${trackId}\n${notes.map((n) => `${n.pitch} ${n.start} ${n.duration}`).join(',')}`;
  }

  remember(trackId: string, notes: readonly ProjectNote[], caret: number): void {
    const key = CaretMemory.key(trackId, notes);
    this.seen.delete(key);
    this.seen.set(key, caret);
    if (this.seen.size > CARET_MEMORY) this.seen.delete(this.seen.keys().next().value!);
  }

  recall(trackId: string, notes: readonly ProjectNote[]): number | undefined {
    return this.seen.get(CaretMemory.key(trackId, notes));
  }
}
