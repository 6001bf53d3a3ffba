import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ProjectNote, Track } from '../src/project/model';
import { projectStore } from '../src/project/projectStore';
import { settingsStore } from '../src/stores/settingsStore';
import { installTransportControls, transportControls } from '../src/playback/transportState';
import { scoreKey, type ScoreUiState } from '../src/score/scoreKeys';
import { moveAnnouncement, moveSelection } from '../src/score/moves';
import { scoreLooping } from '../src/score/ScoreLoop';
import { loopSelection } from '../src/roll/loopPlayback';

const n = (pitch: number, start: number, extra: Partial<ProjectNote> = {}): ProjectNote => ({ pitch, start, duration: 1, velocity: 0.8, ...extra });
const melody = (notes: ProjectNote[]): Track => ({ id: 'm', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' });
const t = (k: string, a: unknown[] = []) => k.replace(/\{(\d)\}/g, (_, i) => String(a[Number(i)]));
const sel = (...ix: number[]) => ix.map((index) => ({ trackId: 'm', index }));

function harness(selection: number[]) {
  let st: ScoreUiState = { selection: sel(...selection), focus: null, entry: null, paletteOpen: false };
  const said: string[] = [];
  const ui = { get: () => st, set: (p: Partial<ScoreUiState>) => { st = { ...st, ...p }; }, announce: (s: string) => said.push(s), grid: () => 0.25 };
  return { said, press: (init: KeyboardEventInit) => scoreKey(new KeyboardEvent('keydown', init), ui) };
}
const notes = () => projectStore.getState().project.tracks[0].notes.map((x) => [x.pitch, x.start]);

describe('moving notes in pitch and time', () => {
  it('moves by key steps and beats at once, snapping to an eighth of a beat and never before 0', () => {
    const tracks = [melody([n(64, 0.3, { spelling: 'flat' }), n(67, 2), n(72, 5)])];
    expect(moveSelection(tracks, sel(0, 1), 1, -0.5, 0)[0].notes.map((x) => [x.pitch, x.start, x.spelling])).toEqual([[65, 0, undefined], [69, 1.5, undefined], [72, 5, undefined]]);
    // a move in time alone keeps the pitch and the spelling
    expect(moveSelection(tracks, sel(0), 0, 0.125, 0)[0].notes[0]).toMatchObject({ pitch: 64, start: 0.375, spelling: 'flat' });
  });

  it.each([
    [{ count: 1, steps: 1, beats: 0, pitchName: 'F4' }, 'Changed to F4'],
    [{ count: 1, steps: 0, beats: 1, position: 'bar 1 beat 2' }, 'Moved to bar 1 beat 2'],
    [{ count: 1, steps: -1, beats: 0.5, pitchName: 'D4', position: 'bar 1 beat 1.5' }, 'Changed to D4. Moved to bar 1 beat 1.5'],
    [{ count: 3, steps: 7, beats: 0 }, 'Moved 3 notes up an octave'],
    [{ count: 3, steps: -2, beats: -1 }, 'Moved 3 notes down a step. Moved 3 notes earlier'],
    [{ count: 2, steps: 0, beats: 0.125 }, 'Moved 2 notes later'],
  ])('announces %o as "%s"', (o, text) => {
    expect(moveAnnouncement(t, o)).toBe(text);
  });
});

describe('score keys for moves in time and the loop', () => {
  let played: number[];
  let undo: () => void;
  beforeEach(() => {
    played = [];
    undo = installTransportControls({ ...transportControls, stop: () => {}, seek: () => {}, playFrom: (s) => played.push(s) });
    settingsStore.setState({ loopPlayback: false });
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', tempo: 120, timeSignature: [4, 4], pickupBeats: 0, tracks: [melody([n(60, 0), n(62, 1), n(64, 2.5)])] });
    projectStore.getState().setLoopRangeBeats(undefined);
  });
  afterEach(() => undo());

  it('Right moves by the grid, Shift+Right by a beat, Left back, each saying where', () => {
    const one = harness([1]);
    one.press({ key: 'ArrowRight' });
    one.press({ key: 'ArrowRight', shiftKey: true });
    one.press({ key: 'ArrowLeft' });
    expect(notes()[1]).toEqual([62, 2]);
    expect(one.said).toEqual(['Moved to bar 1 beat 2.125', 'Moved to bar 1 beat 3.125', 'Moved to bar 1 beat 3']);
    const two = harness([0, 2]);
    two.press({ key: 'ArrowLeft', shiftKey: true });
    expect(notes()).toEqual([[60, 0], [62, 2], [64, 1.5]]);
    expect(two.said).toEqual(['Moved 2 notes earlier']);
  });

  it('L loops the span from the earliest start to the latest end, L again stops; nothing selected says so', async () => {
    expect(harness([]).press({ key: 'l' })).toBe(true);
    const h = harness([0, 2]);
    h.press({ key: 'l' });
    expect(projectStore.getState().project.loopRangeBeats).toEqual({ start: 0, end: 3.5 });
    expect(scoreLooping()).toBe(true);
    await new Promise((r) => setTimeout(r, 80));
    expect(played).toEqual([0]);
    // stopping needs no selection
    const none = harness([]);
    none.press({ key: 'L' });
    expect(scoreLooping()).toBe(false);
    expect([...h.said, ...none.said]).toEqual(['Looping from bar 1 beat 1 to bar 1 beat 4.5', 'Stopped looping']);
  });

  it('L again before the loop has started stops it for good, in the score and the piano roll alike', async () => {
    const h = harness([0, 2]);
    h.press({ key: 'l' });
    h.press({ key: 'l' });
    await new Promise((r) => setTimeout(r, 80));
    expect(played).toEqual([]);
    expect(scoreLooping()).toBe(false);
    // the roll's Loop Selection shares the start: stopped at once, it never plays either
    expect(loopSelection({ start: 0, end: 3.5 }, false)).toBe('Looping bar 1');
    expect(loopSelection({ start: 0, end: 3.5 }, false)).toBe('Stopped looping');
    await new Promise((r) => setTimeout(r, 80));
    expect(played).toEqual([]);
    // a later loop still starts after its moment
    h.press({ key: 'l' });
    await new Promise((r) => setTimeout(r, 80));
    expect(played).toEqual([0]);
  });
});
