import type { Track } from '../project/model';
import type { Text } from '../i18n';
// The transport's arithmetic: tap tempo, typed tempo, the bar clock and
// where a start plays from and whether the loop applies to it.

export interface TapResult {
  taps: number[];
  bpm: number | null;
  status: Text;
}

/** Adds a tap at `now` (ms); a gap over 2.5 s starts a new count; the last 8 taps count. */
export function tapTempo(taps: readonly number[], now: number): TapResult {
  const list = taps.length && now - taps[taps.length - 1] > 2500 ? [now] : [...taps, now].slice(-8);
  if (list.length === 1) return { taps: list, bpm: null, status: 'Tap tempo: again…' };
  if (list.length === 2) return { taps: list, bpm: null, status: 'Tap tempo: once more…' };
  let sum = 0;
  for (let i = 1; i < list.length; i++) sum += list[i] - list[i - 1];
  const bpm = Math.min(240, Math.max(40, Math.round(60000 / (sum / (list.length - 1)))));
  return { taps: list, bpm, status: 'Tempo {0} BPM' };
}

/** A typed tempo: the leading integer clamped to 20–300, or null when the text starts with none. */
export function parseTypedTempo(text: string): number | null {
  const m = /^\s*(\d+)/.exec(text);
  if (!m) return null;
  return Math.min(300, Math.max(20, Number.parseInt(m[1], 10)));
}

export function dragTempo(start: number, dy: number): number {
  return Math.min(300, Math.max(20, Math.round(start + dy * 0.5)));
}

/** Bar, beat and sixteenth texts of a sixteenth index in a meter; a pickup makes bar 1 "–". */
export function clockBars(sixteenth: number, meter: readonly number[], pickupBeats = 0): { bar: string; beat: number; sixteenth: number } {
  const beats = sixteenth / 4;
  const valid = meter[0] > 0 && meter[1] > 0;
  const bar = valid ? (meter[0] * 4) / meter[1] : 4;
  const unit = valid ? 4 / meter[1] : 1;
  const num = valid ? meter[0] : 4;
  const barIndex = Math.floor(beats / bar + 1e-9);
  const rest = beats - barIndex * bar;
  const beat = Math.min(num - 1, Math.floor(rest / unit + 1e-9));
  const g = unit < 1 ? Math.round(unit * 4) : 4;
  const inBeat = rest - beat * unit;
  const six = Math.min(g - 1, Math.floor((inBeat / unit) * g + 1e-9));
  const barNumber = barIndex + 1;
  const barText = pickupBeats > 0 ? (barNumber === 1 ? '–' : String(barNumber - 1)) : String(barNumber);
  return { bar: barText, beat: beat + 1, sixteenth: six + 1 };
}

export function clockTime(sixteenth: number, tempo: number): string {
  const t = ((sixteenth / 4) * 60) / (tempo > 0 ? tempo : 120);
  const m = Math.floor(t / 60);
  const s = Math.floor(t % 60);
  const tenths = Math.floor((t * 10) % 10);
  return `${m}:${String(s).padStart(2, '0')}.${tenths}`;
}

export interface ClockFace {
  display: 'bars' | 'time';
  sixteenths: boolean;
  meter: readonly number[];
  pickupBeats: number;
  tempo: number;
}

/** The clock's text at a sixteenth: "bar.beat" (with ".sixteenth" when shown) or the clock time. */
export function clockText(sixteenth: number, face: ClockFace): string {
  if (face.display === 'time') return clockTime(sixteenth, face.tempo);
  const c = clockBars(sixteenth, face.meter, face.pickupBeats);
  return `${c.bar}.${c.beat}${face.sixteenths ? `.${c.sixteenth}` : ''}`;
}

/**
 * How many characters the clock takes at most from the song's start to its end (`songBeats`): the clock
 * holds that width whatever it shows, so that nothing beside it moves as it counts, nor when playing
 * starts or stops.
 */
export function clockChars(songBeats: number, face: ClockFace): number {
  // The texts grow with the position: a bar or a minute more never takes fewer digits.
  return Math.max(clockText(0, face).length, clockText(Math.max(0, Math.ceil(songBeats * 4)), face).length);
}

export function validLoop(range: { start: number; end: number } | undefined): range is { start: number; end: number } {
  return !!range && Number.isFinite(range.start) && Number.isFinite(range.end) && range.start >= 0 && range.end > range.start;
}

/** What looping repeats: the loop range when there is a valid one, else the whole song from its start; nothing with looping off. */
export function loopRegion(looping: boolean, range: { start: number; end: number } | undefined, songBeats: number): { start: number; end: number } | null {
  if (!looping) return null;
  return validLoop(range) ? range : { start: 0, end: songBeats };
}

/** Whether the loop applies to a start at a beat: a region to repeat, and the start before its end. */
export function loopArmed(region: { start: number; end: number } | null, beat: number): boolean {
  return validLoop(region ?? undefined) && beat < region!.end;
}

/** The fingerprint of what playback sounds, to restart it after edits. */
export function tracksFingerprint(tracks: readonly Track[]): string {
  return JSON.stringify(tracks.map((t) => [t.id, t.muted, t.solo, t.visible !== false,
    t.notes.map((n) => [n.pitch, n.start, n.duration, n.velocity, n.dynamic, n.hairpin, n.articulation, n.slur])]));
}

const EPS = 1e-6;

/**
 * The stretch of the song a hear-in-place plays for a beat: from the harmony
 * onset before the one sounding at the beat to two onsets after it (or to the
 * end of what sounds there); the whole bar when no harmony starts by the beat.
 */
export function hearWindow(tracks: readonly Track[], beat: number, barBeats: number): { from: number; to: number } {
  const harmony = tracks.filter((t) => t.type !== 'melody').flatMap((t) => t.notes);
  const onsets = [...new Set(harmony.map((n) => n.start))].sort((a, b) => a - b);
  let at = -1;
  for (let i = 0; i < onsets.length; i++) if (onsets[i] <= beat + EPS) at = i;
  if (at < 0) {
    const from = Math.floor(beat / barBeats + 1e-9) * barBeats;
    return { from, to: from + barBeats };
  }
  const s = onsets[at];
  const endOfSounding = (x: number) => harmony.filter((n) => n.start <= x + EPS && x < n.start + n.duration - EPS)
    .reduce((m, n) => Math.max(m, n.start + n.duration), -Infinity);
  const from = at > 0 ? onsets[at - 1] : s;
  let to: number;
  if (at === onsets.length - 1) {
    const end = endOfSounding(s);
    to = Number.isFinite(end) ? end : s;
  } else if (at + 2 < onsets.length) {
    to = onsets[at + 2];
  } else {
    const next = onsets[at + 1];
    const end = endOfSounding(next);
    to = Number.isFinite(end) ? end : next;
  }
  return { from, to };
}

/** Every track cut to the notes starting in [from, to), moved to start at 0 and ending by `to`. */
export function excerptTracks(tracks: readonly Track[], from: number, to: number): Track[] {
  return tracks.map((t) => ({
    ...t,
    notes: t.notes
      .filter((n) => n.start >= from - EPS && n.start < to - EPS)
      .map((n) => ({ ...n, start: Math.max(0, n.start - from), duration: Math.min(n.start + n.duration, to) - n.start })),
  }));
}

/** The keys (track id, start, pitch joined by colons) of the non-melody notes sounding at a beat. */
export function soundingHarmonyKeys(tracks: readonly Track[], beat: number): Set<string> {
  const keys = new Set<string>();
  for (const t of tracks) {
    if (t.type === 'melody') continue;
    for (const n of t.notes) if (n.start <= beat + EPS && beat < n.start + n.duration - EPS) keys.add(`${t.id}:${n.start}:${n.pitch}`);
  }
  return keys;
}
