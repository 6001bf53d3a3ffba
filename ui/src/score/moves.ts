// Moving selected notes in pitch and time at once (arrow keys and dragging),
// what such a move is announced as, and looping the selection.
import type { Track } from '../project/model';
import { mapSelected, moveByStep, type NoteRef } from './editing';
import type { Text } from '../i18n';
import { maxOf, minOf } from '../project/extremes';

/** Positions in the score snap to an eighth of a beat. */
export const VIEW_GRID = 0.125;

const EPS = 1e-6;

export const snapToGrid = (beat: number) => Math.round(beat / VIEW_GRID + EPS) * VIEW_GRID;

/** Each selected note moved by diatonic steps and its start by beats, snapped to the grid and not below 0. */
export function moveSelection(tracks: readonly Track[], selection: readonly NoteRef[], steps: number, beats: number, signature: number): Track[] {
  return mapSelected(tracks, selection, (n) => {
    const moved = steps === 0 ? n : moveByStep(n, steps, signature);
    return beats === 0 ? moved : { ...moved, start: Math.max(0, snapToGrid(n.start + beats)) };
  });
}

/**
 * What a move says: for one note its new pitch name and/or position, for
 * several how far they went; a move in both is the two parts joined.
 */
export function moveAnnouncement(t: (k: Text, a?: unknown[]) => string, o: { count: number; steps: number; beats: number; pitchName?: string; position?: string }): string {
  const parts: string[] = [];
  if (o.steps !== 0) {
    if (o.count === 1 && o.pitchName) parts.push(t('Changed to {0}', [o.pitchName]));
    else {
      const octave = o.steps % 7 === 0;
      const up = o.steps > 0;
      parts.push(t(octave ? (up ? 'Moved {0} notes up an octave' : 'Moved {0} notes down an octave') : up ? 'Moved {0} notes up a step' : 'Moved {0} notes down a step', [o.count]));
    }
  }
  if (o.beats !== 0) {
    if (o.count === 1 && o.position) parts.push(t('Moved to {0}', [o.position]));
    else parts.push(t(o.beats > 0 ? 'Moved {0} notes later' : 'Moved {0} notes earlier', [o.count]));
  }
  return parts.length === 2 ? t('{0}. {1}', parts) : parts[0] ?? '';
}

/** The span the selection covers: earliest start to latest end; null without notes. */
export function selectionSpan(tracks: readonly Track[], selection: readonly NoteRef[]): { start: number; end: number } | null {
  const notes = selection.map((r) => tracks.find((t) => t.id === r.trackId)?.notes[r.index]).filter((n) => n !== undefined);
  if (notes.length === 0) return null;
  return { start: minOf(notes.map((n) => n.start)), end: maxOf(notes.map((n) => n.start + n.duration)) };
}
