// Edits of selected notes in the score: moves along the key, semitones and
// beats, marks, and the order keyboard navigation walks.
import type { ProjectNote, Track } from '../project/model';
import { letterPitchClass } from './entry';
import { minOf } from '../project/extremes';

const EPS = 1e-6;
const LETTERS = ['C', 'D', 'E', 'F', 'G', 'A', 'B'];

/** A note of the selection: track id and index. */
export interface NoteRef {
  trackId: string;
  index: number;
}

export const refText = (r: NoteRef) => `${r.trackId} ${r.index}`;

/** A text as a quoted attribute value in a selector. */
export const quoted = (s: string) => `"${s.replace(/["\\]/g, '\\$&')}"`;

export function parseRef(text: string): NoteRef | null {
  const cut = text.lastIndexOf(' ');
  if (cut <= 0) return null;
  const index = Number(text.slice(cut + 1));
  return Number.isInteger(index) ? { trackId: text.slice(0, cut), index } : null;
}

/** Diatonic index of a pitch: octave x 7 plus the key note it is, or the highest key note below it. */
export function diatonicIndex(pitch: number, signature: number): number {
  const keyPcs = LETTERS.map((l) => letterPitchClass(l, signature));
  for (let down = 0; down < 12; down++) {
    const p = pitch - down;
    const pc = ((p % 12) + 12) % 12;
    const step = keyPcs.indexOf(pc);
    if (step >= 0) {
      const natural = [0, 2, 4, 5, 7, 9, 11][step];
      let alter = pc - natural;
      if (alter > 6) alter -= 12;
      if (alter < -6) alter += 12;
      return ((p - natural - alter) / 12) * 7 + step;
    }
  }
  return Math.floor(pitch / 12) * 7;
}

export function pitchOfIndex(index: number, signature: number): number {
  const octave = Math.floor(index / 7);
  const step = ((index % 7) + 7) % 7;
  const natural = [0, 2, 4, 5, 7, 9, 11][step];
  const pc = letterPitchClass(LETTERS[step], signature);
  let alter = pc - natural;
  if (alter > 6) alter -= 12;
  if (alter < -6) alter += 12;
  return octave * 12 + natural + alter;
}

const clampPitch = (p: number) => Math.min(108, Math.max(21, p));

/** Moves a note by diatonic steps; whole octaves keep the spelling. */
export function moveByStep(note: ProjectNote, steps: number, signature: number): ProjectNote {
  if (steps % 7 === 0) return { ...note, pitch: clampPitch(note.pitch + (steps / 7) * 12) };
  const pitch = clampPitch(pitchOfIndex(diatonicIndex(note.pitch, signature) + steps, signature));
  const { spelling: _, ...rest } = note;
  return { ...rest, pitch };
}

export function moveBySemitones(note: ProjectNote, n: number): ProjectNote {
  const { spelling: _, ...rest } = note;
  return { ...rest, pitch: clampPitch(note.pitch + n) };
}

/** Applies a change to the selected notes, track by track; returns new tracks (unchanged tracks kept). */
export function mapSelected(tracks: readonly Track[], selection: readonly NoteRef[], fn: (n: ProjectNote, t: Track) => ProjectNote): Track[] {
  return tracks.map((t) => {
    const picked = new Set(selection.filter((r) => r.trackId === t.id).map((r) => r.index));
    if (picked.size === 0) return t;
    return { ...t, notes: t.notes.map((n, i) => (picked.has(i) ? fn(n, t) : n)) };
  });
}

/** Toggles an articulation: a note that has it loses it, others get it (judged per note). */
export function toggleArticulation(n: ProjectNote, kind: string): ProjectNote {
  if (n.articulation === kind) {
    const { articulation: _, ...rest } = n;
    return rest;
  }
  return { ...n, articulation: kind };
}

export const DYNAMIC_GROUPS: Record<string, [string, string]> = { soft: ['p', 'pp'], medium: ['mp', 'mf'], loud: ['f', 'ff'] };

/** A dynamic group steps first, second, none. */
export function cycleDynamic(n: ProjectNote, group: keyof typeof DYNAMIC_GROUPS): ProjectNote {
  const [a, b] = DYNAMIC_GROUPS[group];
  if (n.dynamic === a) return { ...n, dynamic: b };
  if (n.dynamic === b) {
    const { dynamic: _, ...rest } = n;
    return rest;
  }
  return { ...n, dynamic: a };
}

/** The drawn notes in navigation order: by start (onsets within 0.05 one column), each column from the top down. */
export function navigationOrder(tracks: readonly Track[]): NoteRef[] {
  const all = tracks.flatMap((t) => t.notes.map((n, index) => ({ ref: { trackId: t.id, index }, n })));
  all.sort((a, b) => a.n.start - b.n.start);
  const columns: (typeof all)[] = [];
  for (const x of all) {
    const col = columns[columns.length - 1];
    if (col && x.n.start - col[0].n.start < 0.05) col.push(x);
    else columns.push([x]);
  }
  return columns.flatMap((c) => c.sort((a, b) => b.n.pitch - a.n.pitch || refText(a.ref).localeCompare(refText(b.ref))).map((x) => x.ref));
}

export const sameRef = (a: NoteRef, b: NoteRef) => a.trackId === b.trackId && a.index === b.index;

/** The "edit" request of a notation-engine command over the selection. */
export function editRequest(command: string, tracks: readonly Track[], selection: readonly NoteRef[], meter: [number, number], grid: number) {
  return {
    op: 'edit', command,
    tracks: tracks.map((t) => t.notes.map((n) => [n.pitch, n.start, n.duration])),
    selection: selection.map((r) => [tracks.findIndex((t) => t.id === r.trackId), r.index]).filter(([t]) => t >= 0),
    beatsPerBar: (meter[0] * 4) / (meter[1] > 0 ? meter[1] : 4),
    beat: meter[1] > 0 ? 4 / meter[1] : 1,
    grid,
  };
}

/** Rebuilds tracks from an "edit" reply: each note from the old note at `from` with its new pitch, start and duration. */
export function applyEditReply(tracks: readonly Track[], reply: { tracks?: unknown; selection?: unknown }): { tracks: Track[]; selection: NoteRef[] } {
  const replyTracks = Array.isArray(reply.tracks) ? reply.tracks : [];
  const out = tracks.map((t, i) => {
    const notes = replyTracks[i];
    if (!Array.isArray(notes)) return t;
    const rebuilt = notes.map((r: { from?: number; pitch: number; start: number; duration: number }) => {
      const old = typeof r.from === 'number' ? t.notes[r.from] : undefined;
      return { ...(old ?? { velocity: 0.8 }), pitch: r.pitch, start: r.start, duration: r.duration } as ProjectNote;
    });
    const same = rebuilt.length === t.notes.length && rebuilt.every((n, k) => n.pitch === t.notes[k].pitch && Math.abs(n.start - t.notes[k].start) < EPS && Math.abs(n.duration - t.notes[k].duration) < EPS);
    return same ? t : { ...t, notes: rebuilt };
  });
  const sel = Array.isArray(reply.selection) ? reply.selection : [];
  const selection = sel.filter((p): p is [number, number] => Array.isArray(p) && out[p[0]] !== undefined).map(([ti, ni]) => ({ trackId: out[ti].id, index: ni }));
  return { tracks: out, selection };
}

const without = <K extends keyof ProjectNote>(n: ProjectNote, k: K): ProjectNote => {
  const copy = { ...n };
  delete copy[k];
  return copy;
};

/**
 * Slur or hairpin over each track's selected notes: removed when the earliest
 * already opens it, the latest closes it and none between carries one; else set.
 */
export function toggleSpan(tracks: readonly Track[], selection: readonly NoteRef[], mark: 'slur' | 'hairpin', kind: string): { tracks: Track[]; added: boolean } | null {
  if (selection.length < 2) return null;
  let added = false;
  const out = tracks.map((t) => {
    const picked = selection.filter((r) => r.trackId === t.id).map((r) => r.index).filter((i) => t.notes[i])
      .sort((a, b) => t.notes[a].start - t.notes[b].start || a - b);
    if (picked.length < 2) return t;
    const first = picked[0];
    const last = picked[picked.length - 1];
    const between = picked.slice(1, -1);
    const present = t.notes[first][mark] === kind && t.notes[last][mark] === 'stop' && between.every((i) => t.notes[i][mark] === undefined);
    if (!present) added = true;
    const notes = t.notes.map((n, i) => {
      if (!picked.includes(i)) return n;
      if (present) return without(n, mark);
      if (i === first) return { ...n, [mark]: kind };
      if (i === last) return { ...n, [mark]: 'stop' };
      return without(n, mark);
    });
    return { ...t, notes };
  });
  return { tracks: out, added };
}

/** Respelling: a chosen spelling is dropped, else a sharp becomes a flat and back, E and B take a flat, F and C a sharp. */
export function respell(n: ProjectNote, spelled: { letter: string; alter: number }): { note: ProjectNote; said: 'sharp' | 'flat' | 'key' | 'same' } {
  if (n.spelling) return { note: without(n, 'spelling'), said: 'key' };
  if (spelled.alter > 0) return { note: { ...n, spelling: 'flat' }, said: 'flat' };
  if (spelled.alter < 0) return { note: { ...n, spelling: 'sharp' }, said: 'sharp' };
  if (spelled.letter === 'E' || spelled.letter === 'B') return { note: { ...n, spelling: 'flat' }, said: 'flat' };
  if (spelled.letter === 'F' || spelled.letter === 'C') return { note: { ...n, spelling: 'sharp' }, said: 'sharp' };
  return { note: n, said: 'same' };
}

/** Adds a note an interval (2 to 8) above or below each selected note, unless that pitch already starts there. */
export function addInterval(tracks: readonly Track[], selection: readonly NoteRef[], interval: number, below: boolean, signature: number): { tracks: Track[]; added: NoteRef[] } {
  const added: NoteRef[] = [];
  const out = tracks.map((t) => {
    const picked = selection.filter((r) => r.trackId === t.id).map((r) => t.notes[r.index]).filter(Boolean);
    if (picked.length === 0) return t;
    const notes = [...t.notes];
    for (const n of picked) {
      const moved = moveByStep(n, (interval - 1) * (below ? -1 : 1), signature);
      if (notes.some((x) => x.pitch === moved.pitch && Math.abs(x.start - n.start) < EPS)) continue;
      notes.push({ pitch: moved.pitch, start: n.start, duration: n.duration, velocity: n.velocity });
      added.push({ trackId: t.id, index: notes.length - 1 });
    }
    return notes.length === t.notes.length ? t : { ...t, notes };
  });
  return { tracks: out, added };
}

/** The written lengths of digit keys 1 to 7, in beats. */
export const DIGIT_LENGTHS = [0.0625, 0.125, 0.25, 0.5, 1, 2, 4];

/** Sets each selected note's length, never past the next later start in its track; counts the notes cut short. */
export function setLength(tracks: readonly Track[], selection: readonly NoteRef[], beats: number): { tracks: Track[]; shortened: number } {
  let shortened = 0;
  const out = mapSelected(tracks, selection, (n, t) => {
    const next = t.notes.filter((x) => x.start > n.start + EPS).reduce((m, x) => Math.min(m, x.start), Infinity);
    const room = next - n.start;
    if (beats > room + EPS) {
      shortened++;
      return { ...n, duration: room };
    }
    return { ...n, duration: beats };
  });
  return { tracks: out, shortened };
}

export interface ClipEntry {
  trackId: string;
  startOffset: number;
  note: ProjectNote;
}

/** The selected notes as clipboard entries, offsets from the earliest start. */
export function copyNotes(tracks: readonly Track[], selection: readonly NoteRef[]): ClipEntry[] {
  const picked = selection.map((r) => ({ r, n: tracks.find((t) => t.id === r.trackId)?.notes[r.index] })).filter((x) => x.n) as { r: NoteRef; n: ProjectNote }[];
  const first = minOf(picked.map((x) => x.n.start));
  return picked.map(({ r, n }) => ({ trackId: r.trackId, startOffset: n.start - first, note: n }));
}

/**
 * Pastes at a beat: each entry into its own track (else the fallback), after
 * clearing the span the clipboard covers in every target track.
 */
export function pasteNotes(tracks: readonly Track[], clip: readonly ClipEntry[], beat: number, fallbackId: string): { tracks: Track[]; pasted: NoteRef[]; end: number } {
  const at = Math.max(0, beat);
  const length = clip.reduce((m, e) => Math.max(m, e.startOffset + e.note.duration), 0);
  const target = (e: ClipEntry) => (tracks.some((t) => t.id === e.trackId) ? e.trackId : fallbackId);
  const targets = new Set(clip.map(target));
  const pasted: NoteRef[] = [];
  const out = tracks.map((t) => {
    if (!targets.has(t.id)) return t;
    const kept: ProjectNote[] = [];
    for (const n of t.notes) {
      if (n.start >= at - EPS && n.start < at + length - EPS) continue;
      kept.push(n.start < at - EPS && n.start + n.duration > at + EPS ? { ...n, duration: at - n.start } : n);
    }
    for (const e of clip) {
      if (target(e) !== t.id) continue;
      kept.push({ ...e.note, start: at + e.startOffset });
      pasted.push({ trackId: t.id, index: kept.length - 1 });
    }
    return { ...t, notes: kept };
  });
  return { tracks: out, pasted, end: at + length };
}

/** A copy of every selected note a beat later, added to its own track; the copies' refs. */
export function duplicateNotes(tracks: readonly Track[], selection: readonly NoteRef[]): { tracks: Track[]; added: NoteRef[] } {
  const added: NoteRef[] = [];
  const out = tracks.map((t) => {
    const picked = selection.filter((r) => r.trackId === t.id).map((r) => t.notes[r.index]).filter(Boolean);
    if (picked.length === 0) return t;
    const notes = [...t.notes, ...picked.map((n) => ({ ...n, start: n.start + 1 }))];
    picked.forEach((_, i) => added.push({ trackId: t.id, index: t.notes.length + i }));
    return { ...t, notes };
  });
  return { tracks: out, added };
}

/** The note above (-1) or below (1) a note in its chord, by navigation order; null at the chord's edge. */
export function chordNeighbour(tracks: readonly Track[], order: readonly NoteRef[], ref: NoteRef, dir: 1 | -1): NoteRef | null {
  const at = order.findIndex((r) => sameRef(r, ref));
  const other = at < 0 ? undefined : order[at + dir];
  const start = (r: NoteRef) => tracks.find((t) => t.id === r.trackId)?.notes[r.index]?.start ?? NaN;
  return other && Math.abs(start(other) - start(ref)) < 0.05 ? other : null;
}
