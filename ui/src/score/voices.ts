// The voices the score draws: the project's visible, non-empty tracks.
import type { PerformedNote } from '../notation/notationBridge';
import type { Track } from '../project/model';

/** The drawn tracks: visible and not empty, in project order. */
export function drawnTracks(tracks: readonly Track[]): Track[] {
  return tracks.filter((t) => t.visible !== false && t.notes.length > 0);
}

/** Each drawn track's notes as performed notes carrying their ref ("track index"). */
export function performedVoices(tracks: readonly Track[]): PerformedNote[][] {
  return tracks.map((t) => t.notes.map((n, i) => {
    const p: PerformedNote = { pitch: n.pitch, start: n.start, duration: n.duration, ref: `${t.id} ${i}` };
    for (const k of ['articulation', 'dynamic', 'slur', 'hairpin', 'spelling'] as const) if (n[k] !== undefined) p[k] = n[k];
    return p;
  }));
}


/** Counters the walk-through reads: drawings made and skipped, the last drawing's and PDF's times, and the last drawing failure. */
export const scoreStats = { drawn: 0, skipped: 0, lastDrawMs: 0, lastPdfMs: 0, lastPdfPages: 0, lastError: null as string | null };
if (typeof window !== 'undefined') (window as unknown as { __tessiroScore?: typeof scoreStats }).__tessiroScore = scoreStats;
