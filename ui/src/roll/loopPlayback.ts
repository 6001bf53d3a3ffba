// Playing a stretch of the song from the piano roll: Loop Selection, Play
// from Selection and the range playback both rest on.
import { translate } from '../i18n';
import { barLength } from '../project/model';
import { projectStore } from '../project/projectStore';
import { transportControls } from '../playback/transportState';
import { settingsStore } from '../stores/settingsStore';
import { barNumbers, presentLoop, wholeBars, type Span } from './noteCommands';

const EPS = 1e-6;

const seconds = (beat: number) => (beat * 60) / (projectStore.getState().project.tempo || 120);

// The start a playRange has scheduled and not yet made; a stop in between cancels it.
let pendingStart: ReturnType<typeof setTimeout> | null = null;

function cancelPendingStart(): void {
  if (pendingStart !== null) clearTimeout(pendingStart);
  pendingStart = null;
}

/** Stops, optionally loops the range, moves to its start and plays from there a moment later. */
export function playRange(range: Span, loop: boolean): void {
  cancelPendingStart();
  transportControls.stop();
  if (loop) {
    projectStore.getState().setLoopRangeBeats({ start: range.start, end: range.end });
    settingsStore.setState({ loopPlayback: true });
  }
  transportControls.seek(seconds(range.start));
  pendingStart = setTimeout(() => {
    pendingStart = null;
    transportControls.playFrom(seconds(range.start));
  }, 60);
}

/** Turns looping off and stops, including a start playRange has not made yet. */
export function stopLoop(): void {
  cancelPendingStart();
  settingsStore.setState({ loopPlayback: false });
  transportControls.stop();
}

/** Loop Selection: loops the selection's whole bars, or stops the loop it already plays. Returns the status to show, or null. */
export function loopSelection(span: Span | null, recording: boolean): string | null {
  if (recording) return null;
  const project = projectStore.getState().project;
  const bar = barLength(project.timeSignature);
  const range = span ? wholeBars(span, bar) : null;
  const loop = project.loopRangeBeats;
  const same = !!range && presentLoop(loop) && Math.abs(range.start - loop.start) < EPS && Math.abs(range.end - loop.end) < EPS;
  if (settingsStore.getState().loopPlayback && presentLoop(loop) && (!range || same)) {
    stopLoop();
    return translate('Stopped looping');
  }
  if (!range) return translate('Select some notes to loop them');
  playRange(range, true);
  const [first, last] = barNumbers(range, project);
  return first === last ? translate('Looping bar {0}', [first]) : translate('Looping bars {0} to {1}', [first, last]);
}

/** Play from Selection: plays from the earliest selected start, without looping. */
export function playFromBeat(beat: number, recording: boolean): void {
  if (recording) return;
  playRange({ start: beat, end: beat }, false);
}
