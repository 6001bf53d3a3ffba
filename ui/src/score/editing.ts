// Edits of selected notes in the score: moves along the key, semitones and
// beats, marks, and the order keyboard navigation walks.
import type { ProjectNote, Track } from '../project/model';
import { letterPitchClass } from './entry';

const EPS = 1e-6;
const LETTERS = ['C', 'D', 'E', 'F', 'G', 'A', 'B'];

/** A note of the selection: track id and index. */
export interface NoteRef {
  trackId: string;
  index: number;
}

export const refText = (r: NoteRef) => `${r.trackId} ${r.index}`;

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
