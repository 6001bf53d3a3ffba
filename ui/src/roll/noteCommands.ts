// What the piano roll's note and bar commands do to the document: pure
// functions from the project (or the selected notes) to the new one, so the
// keys, the menus and the native menu items share one rule each.
import { barLength, type Project, type ProjectNote, type Track } from '../project/model';
import type { KeyPress } from '../shell/commands';
import { maxOf, minOf } from '../project/extremes';

const EPS = 1e-6;
const r4 = (v: number) => Math.round(v * 1e4) / 1e4;
const r6 = (v: number) => {
  const x = Math.round(v * 1e6) / 1e6;
  return x === 0 ? 0 : x;
};

export interface NoteRef {
  trackId: string;
  index: number;
}

export interface Span {
  start: number;
  end: number;
}

/** A loop range counts only with finite values, a start at or after 0 and an end after it. */
export function presentLoop(range: Span | undefined | null): range is Span {
  return !!range && Number.isFinite(range.start) && Number.isFinite(range.end) && range.start >= 0 && range.end > range.start;
}

// ---- Bars ----

/** The number a bar carries on the ruler and in messages: from 1, or from 0 when the song opens with a pickup. */
export function barNumber(beat: number, project: Pick<Project, 'timeSignature' | 'pickupBeats'>): number {
  const n = Math.round(beat / barLength(project.timeSignature));
  return (project.pickupBeats ?? 0) > 0 ? n : n + 1;
}

/** The bars a ruler or loop menu acts on for a beat: the loop range's whole bars when the beat is inside it, else the beat's bar. */
export function barRangeAt(beat: number, project: Pick<Project, 'timeSignature' | 'loopRangeBeats'>): Span {
  const bar = barLength(project.timeSignature);
  const loop = project.loopRangeBeats;
  if (loop && loop.end > loop.start && beat >= loop.start - EPS && beat < loop.end - EPS) {
    const start = Math.floor(loop.start / bar + EPS) * bar;
    return { start, end: Math.max(start + bar, Math.ceil(loop.end / bar - EPS) * bar) };
  }
  const start = Math.floor(beat / bar + EPS) * bar;
  return { start, end: start + bar };
}

/** First and last bar numbers of a range. */
export function barNumbers(range: Span, project: Pick<Project, 'timeSignature' | 'pickupBeats'>): [number, number] {
  return [barNumber(range.start, project), barNumber(range.end - barLength(project.timeSignature), project)];
}

/** Moves everything at or after `at` later by `beats`: notes by their start, chord segments and the loop by each end. */
export function insertBars(project: Project, at: number, beats: number): Project {
  const late = (v: number) => (v >= at - EPS ? r6(v + beats) : v);
  const after = (v: number) => (v > at + EPS ? r6(v + beats) : v);
  const tracks = project.tracks.map((t): Track => {
    const next: Track = { ...t, notes: t.notes.map((n) => (n.start >= at - EPS ? { ...n, start: r6(n.start + beats) } : n)) };
    if (t.chordTimeline) next.chordTimeline = t.chordTimeline.map((c) => ({ ...c, startBeat: late(c.startBeat), endBeat: after(c.endBeat) }));
    return next;
  });
  const out: Project = { ...project, tracks };
  if (project.loopRangeBeats) out.loopRangeBeats = { start: late(project.loopRangeBeats.start), end: after(project.loopRangeBeats.end) };
  if (project.chordSymbols) out.chordSymbols = project.chordSymbols.map((c) => ({ ...c, beat: late(c.beat) }));
  return out;
}

/** Where a time lands when the beats [at, at + beats) are taken out. */
export function mapDeletedTime(v: number, at: number, beats: number): number {
  if (v <= at + EPS) return v;
  if (v >= at + beats - EPS) return r6(v - beats);
  return at;
}

/** Takes the beats [at, at + beats) out: what lies inside goes, what reaches in is cut, what follows moves earlier. */
export function deleteBars(project: Project, at: number, beats: number): Project {
  const map = (v: number) => mapDeletedTime(v, at, beats);
  const tracks = project.tracks.map((t): Track => {
    const notes: ProjectNote[] = [];
    for (const n of t.notes) {
      const s = map(n.start);
      const e = map(n.start + n.duration);
      if (e - s > EPS) notes.push({ ...n, start: s, duration: r6(e - s) });
    }
    const next: Track = { ...t, notes };
    if (t.chordTimeline) {
      next.chordTimeline = t.chordTimeline
        .map((c) => ({ ...c, startBeat: map(c.startBeat), endBeat: map(c.endBeat) }))
        .filter((c) => c.endBeat - c.startBeat > EPS);
    }
    return next;
  });
  const out: Project = { ...project, tracks };
  if (project.loopRangeBeats) {
    const s = map(project.loopRangeBeats.start);
    const e = map(project.loopRangeBeats.end);
    if (e - s > EPS) out.loopRangeBeats = { start: s, end: e };
    else delete out.loopRangeBeats;
  }
  if (project.chordSymbols) {
    out.chordSymbols = project.chordSymbols
      .filter((c) => !(c.beat > at + EPS && c.beat < at + beats - EPS))
      .map((c) => ({ ...c, beat: map(c.beat) }));
  }
  return out;
}

// ---- Selection edits ----

export interface Picked {
  ref: NoteRef;
  note: ProjectNote;
}

export function picked(tracks: readonly Track[], refs: readonly NoteRef[]): Picked[] {
  const out: Picked[] = [];
  for (const ref of refs) {
    const note = tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
    if (note) out.push({ ref, note });
  }
  return out;
}

/** Earliest start and latest end of the selection, or null when it spans nothing. */
export function selectionSpan(tracks: readonly Track[], refs: readonly NoteRef[]): Span | null {
  const notes = picked(tracks, refs).map((p) => p.note);
  if (notes.length === 0) return null;
  const start = minOf(notes.map((n) => n.start));
  const end = maxOf(notes.map((n) => n.start + n.duration));
  return end > start ? { start, end } : null;
}

/** How far Cmd+D shifts its copies: the span rounded up to whole grid steps (at least one), or the span itself without snapping. */
export function duplicateShift(span: number, g: number | null): number {
  if (g === null) return span;
  return Math.max(1, Math.ceil(span / g - 1e-9)) * g;
}

/** The result of an edit: the new notes per changed track and the refs of the notes to select afterwards. */
export interface Edit {
  tracks: Track[];
  selection: NoteRef[];
}

function appendTo(tracks: readonly Track[], additions: Map<string, ProjectNote[]>): Edit {
  const selection: NoteRef[] = [];
  const out = tracks.map((t) => {
    const add = additions.get(t.id);
    if (!add?.length) return t;
    add.forEach((_n, i) => selection.push({ trackId: t.id, index: t.notes.length + i }));
    return { ...t, notes: [...t.notes, ...add] };
  });
  return { tracks: out, selection };
}

/** Cmd+D: full copies of the selected notes, shifted by `duplicateShift`, appended to their own tracks. */
export function duplicateByKey(tracks: readonly Track[], refs: readonly NoteRef[], g: number | null): Edit | null {
  const span = selectionSpan(tracks, refs);
  const sel = picked(tracks, refs);
  if (!span || sel.length === 0) return null;
  const offset = duplicateShift(span.end - span.start, g);
  const additions = new Map<string, ProjectNote[]>();
  for (const { ref, note } of sel) additions.set(ref.trackId, [...(additions.get(ref.trackId) ?? []), { ...note, start: r6(note.start + offset) }]);
  return appendTo(tracks, additions);
}

/** The note menu's Duplicate: plain copies starting at the selection's end; every track is re-ordered afterwards. */
export function duplicateFromMenu(tracks: readonly Track[], refs: readonly NoteRef[], fallbackTrackId: string): Edit | null {
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  const earliest = minOf(sel.map((p) => p.note.start));
  const latestEnd = maxOf(sel.map((p) => p.note.start + p.note.duration));
  const known = new Set(tracks.map((t) => t.id));
  const added = new Set<ProjectNote>();
  const additions = new Map<string, ProjectNote[]>();
  for (const { ref, note } of sel) {
    const dest = known.has(ref.trackId) ? ref.trackId : fallbackTrackId;
    const copy: ProjectNote = { pitch: note.pitch, start: r6(latestEnd + r4(note.start - earliest)), duration: note.duration, velocity: note.velocity };
    added.add(copy);
    additions.set(dest, [...(additions.get(dest) ?? []), copy]);
  }
  const selection: NoteRef[] = [];
  const out = tracks.map((t) => {
    const notes = [...t.notes, ...(additions.get(t.id) ?? [])].sort((a, b) => a.start - b.start || a.pitch - b.pitch);
    notes.forEach((n, index) => added.has(n) && selection.push({ trackId: t.id, index }));
    return { ...t, notes };
  });
  return { tracks: out, selection };
}

function replaceNotes(tracks: readonly Track[], changes: Map<string, ProjectNote>): Track[] {
  return tracks.map((t) => {
    if (![...changes.keys()].some((k) => k.startsWith(`${t.id}#`))) return t;
    return { ...t, notes: t.notes.map((n, i) => changes.get(`${t.id}#${i}`) ?? n) };
  });
}

const keyOf = (r: NoteRef) => `${r.trackId}#${r.index}`;

/** Moves the selection in time; leftward moves stop at beat 0. Null when nothing would move. */
export function shiftTime(tracks: readonly Track[], refs: readonly NoteRef[], delta: number): Track[] | null {
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  const earliest = minOf(sel.map((p) => p.note.start));
  const d = delta < 0 ? -Math.min(-delta, earliest) : delta;
  if (Math.abs(d) < EPS) return null;
  return replaceNotes(tracks, new Map(sel.map(({ ref, note }) => [keyOf(ref), { ...note, start: r6(note.start + d) }])));
}

/** The next pitch from `p` in a direction, in the scale when one is given; null past 24..108. */
export function stepPitch(p: number, direction: 1 | -1, scale: readonly number[] | null): number | null {
  for (let q = p + direction; q >= 24 && q <= 108; q += direction) if (!scale || scale.includes(((q % 12) + 12) % 12)) return q;
  return null;
}

/** Arrow-key pitch moves: a step (or an octave) per note; refused as a whole when any note would leave 24..108. */
export function shiftPitch(tracks: readonly Track[], refs: readonly NoteRef[], direction: 1 | -1, octave: boolean, scale: readonly number[] | null): Track[] | null {
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  const changes = new Map<string, ProjectNote>();
  for (const { ref, note } of sel) {
    const q = octave ? note.pitch + 12 * direction : stepPitch(note.pitch, direction, scale);
    if (q === null || q < 24 || q > 108) return null;
    changes.set(keyOf(ref), { ...note, pitch: q });
  }
  return replaceNotes(tracks, changes);
}

/** The note menu's octave moves: the shift shrinks so no note passes 0 or 127. */
export function octaveFromMenu(tracks: readonly Track[], refs: readonly NoteRef[], direction: 1 | -1): Track[] | null {
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  const room = direction > 0 ? minOf(sel.map((p) => 127 - p.note.pitch)) : minOf(sel.map((p) => p.note.pitch));
  const d = Math.max(0, Math.min(12, room)) * direction;
  if (d === 0) return null;
  return replaceNotes(tracks, new Map(sel.map(({ ref, note }) => [keyOf(ref), { ...note, pitch: note.pitch + d }])));
}

/** Shift+Left and Shift+Right: every selected note shorter (to at least 1/8 beat) or longer by `delta`. */
export function changeLengths(tracks: readonly Track[], refs: readonly NoteRef[], delta: number): Track[] | null {
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  return replaceNotes(tracks, new Map(sel.map(({ ref, note }) => [keyOf(ref), { ...note, duration: r6(Math.max(0.125, note.duration + delta)) }])));
}

/** Sets every selected note's length (the note menu's Length submenu and typed lengths). */
export function setLengths(tracks: readonly Track[], refs: readonly NoteRef[], beats: number): Track[] | null {
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  const d = Math.max(0.25, r4(beats));
  return replaceNotes(tracks, new Map(sel.map(({ ref, note }) => [keyOf(ref), { ...note, duration: d }])));
}

/** Q: each selected start to the nearest edit step, at least 0; null without snapping. */
export function quantizeStarts(tracks: readonly Track[], refs: readonly NoteRef[], e: number | null): Track[] | null {
  if (e === null) return null;
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  return replaceNotes(tracks, new Map(sel.map(({ ref, note }) => [keyOf(ref), { ...note, start: r6(Math.max(0, Math.round(note.start / e) * e)) }])));
}

/** Deletes the selected notes. */
export function deleteNotes(tracks: readonly Track[], refs: readonly NoteRef[]): Track[] {
  const drop = new Set(refs.map(keyOf));
  return tracks.map((t) => (refs.some((r) => r.trackId === t.id) ? { ...t, notes: t.notes.filter((_n, i) => !drop.has(`${t.id}#${i}`)) } : t));
}

/** Splits every selected note sounding strictly inside beat `at`; null when none does. */
export function splitAt(tracks: readonly Track[], refs: readonly NoteRef[], at: number): Edit | null {
  const b = r4(at);
  const inside = (n: ProjectNote) => n.start + EPS < b && b < n.start + n.duration - EPS;
  const sel = picked(tracks, refs);
  if (!sel.some((p) => inside(p.note))) return null;
  const chosen = new Set(sel.map((p) => keyOf(p.ref)));
  const selection: NoteRef[] = [];
  const out = tracks.map((t) => {
    if (!sel.some((p) => p.ref.trackId === t.id)) return t;
    const notes: ProjectNote[] = [];
    t.notes.forEach((n, i) => {
      const isSel = chosen.has(`${t.id}#${i}`);
      if (isSel && inside(n)) {
        selection.push({ trackId: t.id, index: notes.length }, { trackId: t.id, index: notes.length + 1 });
        notes.push({ ...n, duration: r6(b - n.start) }, { ...n, start: b, duration: r6(n.start + n.duration - b) });
      } else {
        if (isSel) selection.push({ trackId: t.id, index: notes.length });
        notes.push(n);
      }
    });
    return { ...t, notes };
  });
  return { tracks: out, selection };
}

/** Whether a split at `at` would find a selected note sounding there. */
export function canSplitAt(tracks: readonly Track[], refs: readonly NoteRef[], at: number): boolean {
  const b = r4(at);
  return picked(tracks, refs).some(({ note: n }) => n.start + EPS < b && b < n.start + n.duration - EPS);
}

/** Move into Key: out-of-scale notes to the nearest scale pitch within 12 semitones, the lower on a tie. */
export function moveIntoKey(tracks: readonly Track[], refs: readonly NoteRef[], scale: readonly number[]): Track[] | null {
  const changes = new Map<string, ProjectNote>();
  const inScale = (q: number) => scale.includes(((q % 12) + 12) % 12);
  for (const { ref, note } of picked(tracks, refs)) {
    if (inScale(note.pitch)) continue;
    for (let d = 1; d <= 12; d++) {
      const q = inScale(note.pitch - d) ? note.pitch - d : inScale(note.pitch + d) ? note.pitch + d : null;
      if (q !== null) {
        changes.set(keyOf(ref), { ...note, pitch: Math.min(127, Math.max(0, q)) });
        break;
      }
    }
  }
  return changes.size ? replaceNotes(tracks, changes) : null;
}

/** Close Gaps, per track: each selected note reaches the start of the next later-starting selected note. */
export function closeGaps(tracks: readonly Track[], refs: readonly NoteRef[]): Track[] | null {
  const changes = new Map<string, ProjectNote>();
  for (const t of tracks) {
    const sel = picked(tracks, refs).filter((p) => p.ref.trackId === t.id).sort((a, b) => a.note.start - b.note.start || a.note.pitch - b.note.pitch);
    for (const { ref, note } of sel) {
      const next = sel.find((o) => o.note.start > note.start + EPS);
      if (next && note.start + note.duration < next.note.start - EPS) changes.set(keyOf(ref), { ...note, duration: r6(next.note.start - note.start) });
    }
  }
  return changes.size ? replaceNotes(tracks, changes) : null;
}

/** Join Notes, per track and pitch: runs of selected notes merge into their first, broken where an unselected note of that pitch starts between. */
export function joinNotes(tracks: readonly Track[], refs: readonly NoteRef[]): Edit | null {
  const chosen = new Set(refs.map(keyOf));
  let changed = false;
  const selection: NoteRef[] = [];
  const out = tracks.map((t) => {
    const lengthen = new Map<number, number>();
    const drop = new Set<number>();
    const pitches = new Set(t.notes.filter((_n, i) => chosen.has(`${t.id}#${i}`)).map((n) => n.pitch));
    for (const pitch of pitches) {
      const sel = t.notes.map((n, i) => ({ n, i })).filter(({ n, i }) => n.pitch === pitch && chosen.has(`${t.id}#${i}`)).sort((a, b) => a.n.start - b.n.start);
      const others = t.notes.filter((n, i) => n.pitch === pitch && !chosen.has(`${t.id}#${i}`));
      let run = [sel[0]];
      const close = () => {
        if (run.length > 1) {
          const end = maxOf(run.map((r) => r.n.start + r.n.duration));
          lengthen.set(run[0].i, r6(end - run[0].n.start));
          for (const r of run.slice(1)) drop.add(r.i);
        }
      };
      for (const cur of sel.slice(1)) {
        const prev = run[run.length - 1];
        if (others.some((o) => o.start > prev.n.start + EPS && o.start < cur.n.start - EPS)) {
          close();
          run = [cur];
        } else run.push(cur);
      }
      close();
    }
    if (drop.size === 0) {
      t.notes.forEach((_n, i) => chosen.has(`${t.id}#${i}`) && selection.push({ trackId: t.id, index: i }));
      return t;
    }
    changed = true;
    const notes: ProjectNote[] = [];
    t.notes.forEach((n, i) => {
      if (drop.has(i)) return;
      if (chosen.has(`${t.id}#${i}`)) selection.push({ trackId: t.id, index: notes.length });
      notes.push(lengthen.has(i) ? { ...n, duration: lengthen.get(i)! } : n);
    });
    return { ...t, notes };
  });
  return changed ? { tracks: out, selection } : null;
}

// ---- Snap and loop ----

const DIVISIONS = [1, 2, 4, 8, 16, 32] as const;

/** The snap division one step finer (+1) or coarser (−1); from Off either gives 1/4. */
export function stepSnap(current: number | null, direction: 1 | -1): (typeof DIVISIONS)[number] {
  if (current === null) return 4;
  const i = DIVISIONS.indexOf(current as (typeof DIVISIONS)[number]);
  if (i < 0) return 4;
  return DIVISIONS[Math.min(DIVISIONS.length - 1, Math.max(0, i + direction))];
}

/** A selection's span widened to whole bars (at least one). */
export function wholeBars(span: Span, bar: number): Span {
  const start = Math.floor((span.start + EPS) / bar) * bar;
  return { start, end: Math.max(start + bar, Math.ceil((span.end - EPS) / bar) * bar) };
}

export const SHORTEST_LOOP = 0.25;

/** The loop range a ruler drag makes from its anchor and the pointer's beat (both already snapped). */
export function loopFromDrag(anchor: number, pointer: number): Span {
  if (Math.abs(pointer - anchor) >= SHORTEST_LOOP) return { start: Math.min(anchor, pointer), end: Math.max(anchor, pointer) };
  if (pointer >= anchor) return { start: anchor, end: anchor + SHORTEST_LOOP };
  const start = Math.max(0, anchor - SHORTEST_LOOP);
  return { start, end: start === 0 ? Math.max(SHORTEST_LOOP, anchor) : anchor };
}

/** The seek magnet: the nearest bar start within 12 px, else the nearest whole beat within 8 px, else the exact beat. */
export function magnetBeat(beat: number, pxPerBeat: number, bar: number): number {
  const barStart = Math.round(beat / bar) * bar;
  if (Math.abs(barStart - beat) * pxPerBeat <= 12) return barStart;
  const whole = Math.round(beat);
  if (Math.abs(whole - beat) * pxPerBeat <= 8) return whole;
  return beat;
}

/** A beat snapped to the grid step (nearest multiple), or exact without snapping. */
export function gridBeat(beat: number, g: number | null): number {
  return g === null ? r6(Math.max(0, beat)) : r6(Math.max(0, Math.round(beat / g) * g));
}

/** Applies `fn` to every selected note; null when nothing is selected or `fn` refuses any note (returns null). */
export function mapSelected(tracks: readonly Track[], refs: readonly NoteRef[], fn: (note: ProjectNote) => ProjectNote | null): Track[] | null {
  const sel = picked(tracks, refs);
  if (sel.length === 0) return null;
  const changes = new Map<string, ProjectNote>();
  for (const { ref, note } of sel) {
    const next = fn(note);
    if (!next) return null;
    changes.set(keyOf(ref), next);
  }
  return replaceNotes(tracks, changes);
}

// ---- Keys ----


const ARROWS: Record<string, string> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

/** The piano roll's command for a key press, or null; Cmd is the Command key on macOS and Ctrl elsewhere. */
export function rollKeyCommand(e: KeyPress, mac: boolean): string | null {
  const cmd = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (cmd && !e.altKey && !e.shiftKey) {
    const table: Record<string, string> = { e: 'split', l: 'loop', a: 'select-all', c: 'copy', x: 'cut', v: 'paste', d: 'duplicate' };
    return table[k] ?? null;
  }
  if (e.ctrlKey || e.metaKey) return null;
  if (e.key === 'Escape') return 'escape';
  if (e.key === 'Delete' || e.key === 'Backspace') return 'delete';
  const plus = e.key === '+' || ((e.key === '=' || e.code === 'Equal') && !e.shiftKey);
  const minus = e.key === '-' || (e.code === 'Minus' && !e.shiftKey);
  if (plus || minus) return `zoom-${plus ? 'in' : 'out'}${e.altKey ? '-v' : ''}`;
  if (e.altKey) {
    if (ARROWS[e.key]) return `nav-${ARROWS[e.key]}`;
    if (e.key === 'Home' || e.key === 'End') return `nav-${e.key.toLowerCase()}`;
    return null;
  }
  if (ARROWS[e.key]) {
    const dir = ARROWS[e.key];
    if (!e.shiftKey) return dir === 'left' || dir === 'right' ? `move-${dir}` : `pitch-${dir}`;
    return { left: 'shorter', right: 'longer', up: 'octave-up', down: 'octave-down' }[dir]!;
  }
  if (e.shiftKey) return null;
  if (k === ',') return 'snap-finer';
  if (k === '.') return 'snap-coarser';
  if (k === 'b' && !e.repeat) return 'paint';
  if (k === 'q') return 'quantize';
  return null;
}
