// Small reckonings of the piano roll that need no page: the position text of
// the drag tag, the tag itself, the scale-degree numbers of the keys and the
// speed of the automatic scrolling near the viewport's edges, and what a
// screen reader hears of a note.
import { describeDuration } from '../notation/noteLengths';
import { translate } from '../i18n';

/** A note as a screen reader reads it, with whether it is selected and whether it sounds. */
export function noteLabel(name: string, start: number, duration: number, selected: boolean, playing: boolean): string {
  const args = [name, start.toFixed(2), duration.toFixed(2)];
  if (selected && playing) return translate('Note {0} at beat {1}, duration {2} beats, selected, playing', args);
  if (selected) return translate('Note {0} at beat {1}, duration {2} beats, selected', args);
  if (playing) return translate('Note {0} at beat {1}, duration {2} beats, playing', args);
  return translate('Note {0} at beat {1}, duration {2} beats', args);
}

/** bar.beat.sixteenth of a start, rounded to 0.01 beat and counted in quarter-note beats. */
export function positionText(start: number, barBeats: number): string {
  const s = Math.round(start * 100) / 100;
  const whole = Math.floor(s + 1e-9);
  const fraction = Math.max(0, s - whole);
  const bar = Math.floor(whole / barBeats) + 1;
  const beat = (whole % barBeats) + 1;
  const sixteenth = Math.min(4, Math.floor(fraction * 4 + 1e-9) + 1);
  return `${bar}.${beat}.${sixteenth}`;
}

/** The drag tag's text: moving shows pitch and position, the right edge the length, the left edge position and length. */
export function dragTagText(edge: 'left' | 'right' | null, note: { pitch: number; start: number; duration: number }, pitchName: string, barBeats: number): string {
  const length = describeDuration(note.duration);
  if (edge === 'right') return length;
  if (edge === 'left') return `${positionText(note.start, barBeats)} · ${length}`;
  return `${pitchName} · ${positionText(note.start, barBeats)}`;
}

/** The scale-degree number a key shows (1 for the tonic), or null; small rows show only the tonic. */
export function scaleDegree(pitch: number, scalePcs: readonly number[] | null, rowHeight: number): number | null {
  if (!scalePcs || scalePcs.length === 0) return null;
  const at = scalePcs.indexOf(((pitch % 12) + 12) % 12);
  if (at < 0) return null;
  if (rowHeight < 12 && at !== 0) return null;
  return at + 1;
}

export const EDGE_ZONE_PX = 24;

/**
 * Scrolling speed in px/s for a pointer at `pos` on an axis whose viewport runs
 * from `lo` to `hi`: negative towards `lo`, positive towards `hi`, 0 outside the
 * edge zones.
 */
export function edgeScrollSpeed(pos: number, lo: number, hi: number): number {
  const speed = (depth: number) => Math.min(2400, 300 * (depth / EDGE_ZONE_PX) ** 2);
  if (pos < lo + EDGE_ZONE_PX) return -speed(lo + EDGE_ZONE_PX - pos);
  if (pos > hi - EDGE_ZONE_PX) return speed(pos - (hi - EDGE_ZONE_PX));
  return 0;
}

/**
 * How far a wheel event moves the timeline sideways, or null when it scrolls
 * vertically as usual: without Ctrl or Cmd, a mostly sideways turn or any turn
 * with Shift moves the timeline by its horizontal delta (the vertical one when
 * the horizontal is 0.5 or less). Line deltas count 16 px, page deltas a page.
 */
export function timelineWheelDelta(e: { deltaX: number; deltaY: number; deltaMode: number; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }, page: number): number | null {
  if (e.ctrlKey || e.metaKey) return null;
  const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? page : 1;
  const dx = e.deltaX * unit;
  const dy = e.deltaY * unit;
  if (!(Math.abs(dx) > Math.abs(dy)) && !e.shiftKey) return null;
  return Math.abs(dx) > 0.5 ? dx : dy;
}
