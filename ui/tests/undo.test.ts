import { beforeEach, describe, expect, it } from 'vitest';
import {
  attachHistory, deriveLabel, emptyHistory, historyStore, labelNextChange, presentState, push, redoSteps, suspendHistory, resumeHistory,
  undoList, undoSteps, type UndoSnapshot,
} from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import { projectStore } from '../src/project/projectStore';
import type { Track } from '../src/project/model';

const n = (pitch: number, start: number, duration = 1, velocity = 0.8) => ({ pitch, start, duration, velocity });
const tr = (id: string, type: Track['type'], notes: ReturnType<typeof n>[]): Track => ({ id, type, name: id, notes, muted: false, solo: false, visible: true, instrument: 'piano' });

function snap(tracks: Track[], extra: Partial<UndoSnapshot> = {}): UndoSnapshot {
  return {
    projectTracks: tracks, harmonySettings: { preset: 'simple-harmony-3rds' }, scaleLockEnabled: false, keySource: 'auto',
    lastDetectedFingerprint: '', projectKey: null, projectScale: null, harmonyVersions: undefined, generatedWith: null, harmonyStale: false, ...extra,
  };
}

describe('history operations', () => {
  it('keeps fifty undo steps and lists labels newest first', () => {
    let h = emptyHistory();
    for (let i = 0; i <= 51; i++) h = push(h, { ...snap([]), label: `step ${i}` });
    expect(h.past).toHaveLength(50);
    expect(undoList(h).slice(0, 3)).toEqual(['step 51', 'step 50', 'step 49']);
    expect(undoList(h)).toHaveLength(12);
  });

  const melody = [n(60, 0), n(62, 1), n(64, 2)];
  it.each([
    ['Clear All', [tr('melody', 'melody', melody)], [tr('melody', 'melody', [])], {}],
    ['Move Song', [tr('melody', 'melody', melody)], [tr('melody', 'melody', melody.map((x) => ({ ...x, pitch: x.pitch + 2 })))], { projectKey: 'D' }],
    ['Generate', [tr('melody', 'melody', melody)], [tr('melody', 'melody', melody), tr('harmony-1', 'harmony', [n(57, 0)])], {}],
    ['Clear Harmony', [tr('melody', 'melody', melody), tr('harmony-1', 'harmony', [n(57, 0)])], [tr('melody', 'melody', melody)], {}],
    ['Add Note', [tr('melody', 'melody', melody)], [tr('melody', 'melody', [...melody, n(65, 3)])], {}],
    ['Delete Notes', [tr('melody', 'melody', melody)], [tr('melody', 'melody', melody.slice(0, 1))], {}],
    ['Resize Note', [tr('melody', 'melody', melody)], [tr('melody', 'melody', [melody[0], melody[1], n(64, 2, 3)])], {}],
    ['Move Notes', [tr('melody', 'melody', melody)], [tr('melody', 'melody', [n(61, 0), n(63, 1), melody[2]])], {}],
    ['Key Change', [tr('melody', 'melody', melody)], [tr('melody', 'melody', melody)], { projectKey: 'G' }],
    ['Scale Lock', [tr('melody', 'melody', melody)], [tr('melody', 'melody', melody)], { scaleLockEnabled: true }],
    ['Part Change', [tr('melody', 'melody', melody)], [{ ...tr('melody', 'melody', melody), muted: true }], {}],
  ] as const)('derives "%s"', (label, a, b, extra) => {
    expect(deriveLabel(snap([...a]), snap([...b], extra as Partial<UndoSnapshot>))).toBe(label);
  });
});

describe('the page history', () => {
  let statuses: string[];
  beforeEach(() => {
    projectStore.getState().resetSession();
    statuses = [];
    attachHistory({ ...projectHistorySource, status: (k, a) => statuses.push(`${k} ${a}`) });
  });

  const setMelody = (notes: ReturnType<typeof n>[]) => projectStore.getState().setNotes('melody', notes);

  it('records changes, ignores loudness alone, and undo takes the loudness back too', () => {
    setMelody([n(60, 0)]);
    setMelody([n(60, 0, 1, 0.3)]);
    expect(historyStore.getState().undoList).toEqual(['Add Note']);
    setMelody([n(62, 0, 1, 0.3)]);
    expect(historyStore.getState().undoLabel).toBe('Move Note');
    undoSteps(1);
    expect(projectStore.getState().project.tracks[0].notes).toEqual([n(60, 0)]);
    undoSteps(1);
    expect(projectStore.getState().project.tracks[0].notes).toEqual([]);
    expect(statuses).toEqual(['Undid {0} Move Note', 'Undid {0} Add Note']);
    redoSteps(2);
    expect(projectStore.getState().project.tracks[0].notes).toEqual([n(62, 0, 1, 0.3)]);
    expect(historyStore.getState().canRedo).toBe(false);
  });

  it('groups a suspended gesture into one labelled step; tempo is never undone', () => {
    suspendHistory();
    setMelody([n(60, 0)]);
    setMelody([n(60, 0), n(62, 1)]);
    labelNextChange('Example Melody');
    resumeHistory();
    projectStore.getState().setTempo(90);
    expect(historyStore.getState().undoList).toEqual(['Example Melody']);
    setMelody([]);
    undoSteps(2);
    expect(projectStore.getState().project.tempo).toBe(90);
    expect(statuses.at(-1)).toBe('Undid {0} steps 2');
  });

  it('copies only the tracks a step changed, and keeps the versions record the project holds', () => {
    const harmony = tr('harmony-1', 'harmony', [n(55, 0)]);
    const versions = { list: [{ num: 1, tracks: [harmony] }], current: 1, made: 1 };
    projectStore.setState((s) => ({ project: { ...s.project, tracks: [...s.project.tracks, harmony], harmonyVersions: versions } }));
    setMelody([n(60, 0)]);
    const first = presentState()!;
    setMelody([n(62, 0)]);
    const second = presentState()!;
    // The harmony the edits left alone has one copy, the history's own; the melody one for each state.
    expect(second.projectTracks[1]).toBe(first.projectTracks[1]);
    expect(second.projectTracks[1]).not.toBe(projectStore.getState().project.tracks[1]);
    expect(second.projectTracks[1]).toEqual(harmony);
    expect(second.projectTracks[0]).not.toBe(first.projectTracks[0]);
    expect(second.harmonyVersions).toBe(versions);
    undoSteps(1);
    const back = projectStore.getState().project;
    expect(back.tracks.map((t) => t.notes)).toEqual([[n(60, 0)], [n(55, 0)]]);
    expect(back.tracks[1]).not.toBe(first.projectTracks[1]);
    expect(back.harmonyVersions).toBe(versions);
    // A change after the undo still copies only its track.
    setMelody([n(64, 0)]);
    expect(presentState()!.projectTracks[1]).toBe(first.projectTracks[1]);
    undoSteps(2);
    expect(projectStore.getState().project.tracks.map((t) => t.notes)).toEqual([[], [n(55, 0)]]);
  });
});

describe('moving the song', () => {
  it('moves notes, timelines and the key as one "Move Song" step and refuses the range', async () => {
    const { moveSong } = await import('../src/harmony/moveSong');
    projectStore.getState().resetSession();
    attachHistory(projectHistorySource);
    projectStore.setState((s) => ({
      project: { ...s.project, key: 'C', scale: 'major', tracks: [
        { ...s.project.tracks[0], notes: [n(60, 0), n(64, 1)] },
        tr('harmony-1', 'harmony', [n(55, 0)]),
      ] },
    }));
    projectStore.getState().updateTrack('harmony-1', (t) => ({ ...t, chordTimeline: [{ startBeat: 0, endBeat: 2, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7] }] }));
    expect(moveSong(2)).toBe(true);
    const p = projectStore.getState().project;
    expect(p.key).toBe('D');
    expect(p.tracks[0].notes.map((x) => x.pitch)).toEqual([62, 66]);
    expect(p.tracks[1].chordTimeline?.[0]).toMatchObject({ rootPitchClass: 2, pitchClasses: [2, 6, 9] });
    expect(historyStore.getState().undoLabel).toBe('Move Song');
    projectStore.getState().setNotes('melody', [n(125, 0)]);
    expect(moveSong(3)).toBe(false);
  });
});
