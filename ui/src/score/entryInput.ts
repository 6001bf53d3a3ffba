// Note input beyond letters: chords from the on-screen keyboard and from a
// MIDI keyboard, re-pitching the notes after the caret, and the pitch and
// beat of a click on the staff. Pure functions over one track's notes, and
// the small timer that gathers MIDI notes played together into one chord.
import type { ProjectNote } from '../project/model';
import { roundToEntryGrid } from '../notation/noteLengths';
import { letterPitchClass, nearestPitch, replaceSpan } from './entry';
import { beatToX, xToBeat, type BarMapEntry } from './layout';

const EPS = 1e-6;
const byStart = (a: ProjectNote, b: ProjectNote) => a.start - b.start || a.pitch - b.pitch;
const clampPitch = (p: number) => Math.min(108, Math.max(21, p));

/** The note that ends at the caret; the latest-starting one when several do. */
export function noteEndingAt(notes: readonly ProjectNote[], caret: number): ProjectNote | null {
  const ending = notes.filter((n) => Math.abs(n.start + n.duration - caret) < EPS).sort(byStart);
  return ending[ending.length - 1] ?? null;
}

/** Adds a pitch to the chord that ends at the caret; null without such a chord. The pitch already there changes nothing. */
export function addToChord(notes: readonly ProjectNote[], caret: number, pitch: number): { notes: ProjectNote[]; note: ProjectNote; added: boolean } | null {
  const last = noteEndingAt(notes, caret);
  if (!last) return null;
  const there = notes.find((n) => Math.abs(n.start - last.start) < EPS && n.pitch === pitch);
  if (there) return { notes: [...notes], note: there, added: false };
  const note: ProjectNote = { pitch, start: last.start, duration: last.duration, velocity: 0.9 };
  return { notes: [...notes, note].sort(byStart), note, added: true };
}

/** Writes the pitches together as one chord of length L at the caret, replacing what starts there. */
export function writeChord(notes: readonly ProjectNote[], caret: number, L: number, pitches: readonly number[]): { notes: ProjectNote[]; written: ProjectNote[]; caret: number } {
  const start = roundToEntryGrid(caret);
  const written = [...new Set(pitches.map(clampPitch))].sort((a, b) => a - b).map((pitch) => ({ pitch, start, duration: L, velocity: 0.9 }));
  return { notes: [...replaceSpan(notes, caret, caret + L), ...written].sort(byStart), written, caret: roundToEntryGrid(caret + L) };
}

/**
 * Re-pitch: the first note at or after the caret takes the letter's pitch
 * nearest the note before it (else its own pitch); the caret moves to the next
 * note's start, or to this note's end when it is the last.
 */
export function repitchNext(notes: readonly ProjectNote[], caret: number, letter: string, signature: number): { notes: ProjectNote[]; note: ProjectNote; caret: number } | null {
  const sorted = [...notes].sort(byStart);
  const target = sorted.find((n) => n.start >= caret - EPS);
  if (!target) return null;
  const before = sorted.filter((n) => n.start < target.start - EPS);
  const reference = before.length ? before[before.length - 1].pitch : target.pitch;
  const note = { ...target, pitch: nearestPitch(letterPitchClass(letter, signature), reference) };
  const next = sorted.find((n) => n.start > target.start + EPS);
  return { notes: notes.map((n) => (n === target ? note : n)), note, caret: next ? next.start : roundToEntryGrid(target.start + target.duration) };
}

/** Moves the note that ends at the caret by semitones, within 21 to 108; null without one. */
export function repitchEnding(notes: readonly ProjectNote[], caret: number, semitones: number): { notes: ProjectNote[]; note: ProjectNote } | null {
  const target = noteEndingAt(notes, caret);
  if (!target) return null;
  const note = { ...target, pitch: clampPitch(target.pitch + semitones) };
  return { notes: notes.map((n) => (n === target ? note : n)), note };
}

const LETTERS = ['C', 'D', 'E', 'F', 'G', 'A', 'B'];
const LETTER_PC = [0, 2, 4, 5, 7, 9, 11];
/** F5 and G2 counted in diatonic steps from C-1. */
const TREBLE_TOP = 6 * 7 + 3;
const BASS_BOTTOM = 3 * 7 + 4;
const STEP_PX = 5;

/**
 * The pitch of a click on a grand staff: above the middle between the staves
 * counted from the treble's top line (F5), below from the bass's bottom line
 * (G2), 5 px a step, with the key signature's alteration.
 */
export function staffPitch(y: number, staffTop: number, staffBottom: number, signature: number): number {
  const upper = y < (staffTop + staffBottom) / 2;
  const step = upper ? TREBLE_TOP + Math.round((staffTop - y) / STEP_PX) : BASS_BOTTOM + Math.round((staffBottom - y) / STEP_PX);
  const letter = ((step % 7) + 7) % 7;
  const octave = Math.floor(step / 7);
  const natural = LETTER_PC[letter];
  const alteration = ((letterPitchClass(LETTERS[letter], signature) - natural + 18) % 12) - 6;
  return clampPitch(octave * 12 + natural + alteration);
}

/** The beat of a click, on an eighth-of-a-beat grid and not below 0. */
export const clickBeat = (beat: number) => Math.max(0, Math.round(beat * 8) / 8);

/**
 * Where a click on the drawing (in drawing units) would write: the snapped beat,
 * the staff line or space it is nearest (`y`) and that spot's `x`; null off the staves.
 */
export function staffSpot(layout: readonly BarMapEntry[], beatsPerBar: number, x: number, y: number): { beat: number; x: number; y: number; staffTop: number; staffBottom: number } | null {
  const bar = layout.find((b) => x >= b.x && x <= b.endX && y >= b.staffTop - 40 && y <= b.staffBottom + 40);
  if (!bar) return null;
  const beat = clickBeat(bar.bar * beatsPerBar + xToBeat(bar, x, beatsPerBar));
  const upper = y < (bar.staffTop + bar.staffBottom) / 2;
  const line = upper ? bar.staffTop : bar.staffBottom;
  const spotY = line - Math.round((line - y) / STEP_PX) * STEP_PX;
  const inBar = Math.min(beatsPerBar, Math.max(0, beat - bar.bar * beatsPerBar));
  return { beat, x: beatToX(bar, inBar, beatsPerBar), y: spotY, staffTop: bar.staffTop, staffBottom: bar.staffBottom };
}

export interface CollectorClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/**
 * Gathers MIDI notes played together: a note-on of velocity 8 or more counts,
 * the first opens a 30 ms window, a release within 15 ms of its press takes the
 * note back, and when the window closes the notes go out as one chord.
 */
export class ChordCollector {
  private held = new Map<number, number>();
  private timer: unknown = null;

  constructor(private readonly onChord: (pitches: number[]) => void, private readonly clock: CollectorClock = globalThis) {}

  /** A note event; `atMs` is the event's own time stamp in milliseconds. */
  note(kind: 'noteOn' | 'noteOff', pitch: number, velocity: number, atMs: number): void {
    if (kind === 'noteOn' && velocity >= 8) {
      this.held.set(pitch, atMs);
      if (this.timer === null) this.timer = this.clock.setTimeout(() => this.flush(), 30);
      return;
    }
    if (kind === 'noteOff' || velocity === 0) {
      const pressed = this.held.get(pitch);
      if (pressed !== undefined && atMs - pressed <= 15) this.held.delete(pitch);
    }
  }

  /** Drops what is pending (note input ended). */
  cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.held.clear();
  }

  private flush(): void {
    this.timer = null;
    const pitches = [...this.held.keys()].sort((a, b) => a - b);
    this.held.clear();
    if (pitches.length) this.onChord(pitches);
  }
}
