// The voices the score draws: the project's visible, non-empty tracks.
import type { PerformedNote } from '../notation/notationBridge';
import type { Track } from '../project/model';
import { maxOf } from '../project/extremes';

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


/**
 * The most bars sheet music shows. The score is drawn in slices that leave
 * the page free, but each bar of sixteenth notes in three parts takes some
 * forty milliseconds and a megabyte, the PDF draws it again, and the page's
 * own work for each frame grows with the drawing: 999 such bars took some 50
 * s to draw (the first system after 2.2 s) and held the page up to 0.7 s at a
 * time, their PDF two minutes and 3.6 GB; 500 bars take some 15 s (their PDF
 * 40 s), the first system within 1.5 s. A longer song is said to be too
 * long instead of drawn in part, since the bar map and the PDF pages are made
 * from one whole drawing.
 */
export const MAX_SCORE_BARS = 500;

export const SCORE_TOO_LONG = 'This song is too long to show as sheet music: it has {0} bars, and sheet music holds up to {1}.';

/**
 * The bars the engraving of these notes has, before it is asked for: whole bars
 * from beat 0 to the last note's end. A pickup does not change the count: the
 * engraving keeps one only when it is shorter than a bar and no note starts
 * before it, and then writes it as the last beats of a whole bar 0; otherwise it
 * drops it and starts the bars at beat 0 all the same.
 */
export function scoreBarCount(voices: readonly (readonly { start: number; duration: number }[])[], barBeats: number): number {
  const end = maxOf(voices.flatMap((v) => v.map((n) => n.start + n.duration)));
  if (!(end > 0) || !(barBeats > 0)) return 0;
  return Math.ceil(end / barBeats - 1e-9);
}

/**
 * The most notes and chord names sheet music draws, as `scoreNoteCount` counts them: as many as 500 bars of
 * sixteenths in three parts hold. The drawing, its notes list and its PDF grow with them whatever the shape of
 * the song: nine parts of 8,000 sixteenths never finished drawing (the page at 2.8 GB), a chord of a hundred
 * notes on every beat (200,000 notes) reached 7 GB. At this bound every shape (nine parts, chords of a hundred
 * notes, sixty-fourths, triplets, a chord held through every bar, chord names every eighth) draws whole in
 * 15 to 30 s on a machine at work, the web process under 1.6 GB, and holds the page a few tenths of a second
 * at a time at most; a PDF of chords of a hundred notes takes the web process to 3 GB.
 */
export const MAX_SCORE_NOTES = 24_000;

export const SCORE_TOO_DENSE = 'This song is too dense to show as sheet music: it has {0} notes and chord names, and sheet music holds up to {1}.';

/**
 * The most notes a MusicXML export writes: the notation library's own bound on a score, over every
 * exported track. A MusicXML file is not drawn, so it is not held to sheet music's bound, but it is written
 * whole in one call: 3.6 million notes took the library 54 s and 6 GB before it had this bound.
 */
export const MAX_EXPORTED_NOTES = 200_000;

export const EXPORT_TOO_DENSE = 'This song has too many notes to export as MusicXML: it has {0}, and a MusicXML export holds up to {1}.';

/**
 * The most bars of tracks a MusicXML export writes: its tracks times its bars, the notation library's own
 * bound (every track is written in every bar, an empty one as rests). A hundred tracks of a note at each end
 * of the longest song took the program and the web process to 3.9 GB for some 40 s before it had this bound;
 * at it a MusicXML file in parts is some 73 MB, written in a few seconds.
 */
export const MAX_EXPORTED_VOICE_BARS = 200_000;

export const EXPORT_TOO_LONG = 'This song is too long to export as MusicXML with this many tracks: its {0} tracks over {1} bars make {2} bars of tracks, and a MusicXML export holds up to {3}.';

/**
 * The bars the notation library counts for these notes when it bounds a score, before it is asked: as
 * generously as it does (on a grid of a beat, each note's start and end moved by half a beat and its
 * length one beat at least), so that a song within the page's bound is within the library's too.
 */
export function writtenBarReach(voices: readonly (readonly { start: number; duration: number }[])[], barBeats: number): number {
  let reach = 0;
  for (const v of voices) {
    for (const n of v) {
      if (!Number.isFinite(n.start) || !Number.isFinite(n.duration) || n.start < -1) continue;
      reach = Math.max(reach, n.start + 1.5, n.start + n.duration + 0.5);
    }
  }
  return barBeats > 0 ? Math.floor(reach / barBeats + 1e-6) + 1 : 0;
}

/** An engine edit sends every track and is held to the same bound. */
export const EDIT_TOO_DENSE = 'This song has too many notes for that edit: it has {0}, and an edit takes up to {1}.';

/**
 * What sheet music holds of these notes, before they are engraved: each note once in every bar it sounds
 * in (a note held over a bar line is written again there, tied; bars start at beat 0, as
 * `scoreBarCount` counts them), and the chord names drawn with them.
 */
export function scoreNoteCount(voices: readonly (readonly { start: number; duration: number }[])[], barBeats: number, chordNames = 0): number {
  let count = chordNames;
  for (const v of voices) {
    for (const n of v) {
      const first = Math.floor(n.start / barBeats);
      const last = Math.floor((n.start + n.duration) / barBeats - 1e-9);
      count += Number.isFinite(first) && Number.isFinite(last) && last > first ? last - first + 1 : 1;
    }
  }
  return count;
}

/** Counters the walk-through reads: drawings made and skipped, the last drawing's and PDF's times, and the last drawing failure. */
export const scoreStats = { drawn: 0, skipped: 0, lastDrawMs: 0, lastPdfMs: 0, lastPdfPages: 0, lastError: null as string | null };
if (typeof window !== 'undefined') (window as unknown as { __tessiroScore?: typeof scoreStats }).__tessiroScore = scoreStats;
