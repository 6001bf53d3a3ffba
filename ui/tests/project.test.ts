import { describe, expect, it } from 'vitest';
import {
  MAX_SONG_NOTES, barLength, beatLength, beatsPerBar, melodyFingerprint, normalizeProject, positionToBarBeat, type Project,
} from '../src/project/model';
import { createProjectStore, setBeyondSongHandler } from '../src/project/projectStore';

const note = (pitch: number, start: number, duration = 1, velocity = 0.8) => ({ pitch, start, duration, velocity });

function project(tracks: Project['tracks'], extra: Partial<Project> = {}): Project {
  return { tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks, ...extra };
}

function track(id: string, notes: unknown[]) {
  return { id, type: 'melody' as const, name: 'Melody', notes: notes as never, muted: false, solo: false, instrument: 'piano' };
}

describe('normalizeProject', () => {
  it('drops broken notes, counts them, clamps velocities and sorts', () => {
    const { project: p, droppedNotes } = normalizeProject(
      project([
        track('melody', [
          note(64, 2), note(128, 0), note(60, 1, 0), { pitch: 62, start: 0, duration: 1 }, 'nope', null,
          note(-1, 0), note(60, -0.5), note(NaN, 0), note(60, 0, 1, 1.7), note(55, 0), note(60, 0, 0.5), note(60, 0, 0.5, -0.2),
          // Past the longest song: a far start, a huge length, one that ends a half beat too late.
          note(60, 1e15), note(60, 0, 1e308), note(60, 99_999.5, 1),
        ]),
      ]),
    );
    expect(droppedNotes).toBe(11);
    expect(p.tracks[0].notes).toEqual([note(55, 0), note(60, 0, 0.5, 0), note(60, 0, 0.5), note(60, 0, 1, 1), note(64, 2)]);
  });

  it.each([
    [{ start: 0, end: 0.2 }, false],
    [{ start: 0, end: 0.25 }, true],
    [{ start: -1, end: 4 }, false],
    [{ start: 0, end: Infinity }, false],
    [{ start: 0, end: 1e15 }, false],
    [{ start: '0', end: 4 }, false],
  ])('loop range %j kept: %s', (loop, kept) => {
    const { project: p } = normalizeProject(project([], { loopRangeBeats: loop as never }));
    expect('loopRangeBeats' in p).toBe(kept);
  });

  it('passes tracks, other fields and unknown fields through', () => {
    const input = project([{ ...track('melody', []), generatedBy: 'x' } as never], { chordSymbols: [{ beat: 0, text: 'C' }], custom: 1 });
    const { project: p } = normalizeProject(input);
    expect(p.custom).toBe(1);
    expect(p.chordSymbols).toEqual([{ beat: 0, text: 'C' }]);
    expect((p.tracks[0] as unknown as { generatedBy: string }).generatedBy).toBe('x');
  });
});

describe('meters', () => {
  it.each([
    [[4, 4], 1, 4, 4],
    [[6, 8], 0.5, 3, 6],
    [[3, 4], 1, 3, 3],
    [[0, 4], 1, 4, 4],
    [[4, -2], 1, 4, 4],
  ])('%j: beat %d, bar %d, %d beats', (meter, beat, bar, beats) => {
    expect(beatLength(meter)).toBe(beat);
    expect(barLength(meter)).toBe(bar);
    expect(beatsPerBar(meter)).toBe(beats);
  });

  it.each([
    [3.25, [6, 8], { bar: 2, beat: 1, sixteenth: 2 }],
    [0, [4, 4], { bar: 1, beat: 1, sixteenth: 1 }],
    [-3, [4, 4], { bar: 1, beat: 1, sixteenth: 1 }],
    [5.75, [4, 4], { bar: 2, beat: 2, sixteenth: 4 }],
    [3.9999999999, [4, 4], { bar: 2, beat: 1, sixteenth: 1 }],
    [1.875, [2, 16], { bar: 4, beat: 2, sixteenth: 1 }],
  ])('position %d in %j', (pos, meter, expected) => {
    expect(positionToBarBeat(pos, meter)).toEqual(expected);
  });
});

it('melodyFingerprint', () => {
  expect(melodyFingerprint([])).toBe('');
  expect(melodyFingerprint([{ pitch: 60 }, { pitch: 64 }, { pitch: 72 }])).toBe('n=3;0:2,4:1');
  expect(melodyFingerprint([{ pitch: 71 }, { pitch: -1 }, { pitch: 61 }])).toBe('n=3;1:1,11:2');
});

describe('project store', () => {
  it('arms tracks, keeps the aux selection clean and pastes after the source track was deleted', () => {
    const store = createProjectStore();
    const s = () => store.getState();
    s().setTracks([
      track('melody', [note(60, 0), note(62, 1)]),
      { ...track('harmony-1', [note(55, 0)]), type: 'harmony' as const, name: 'Harmony 1' },
      { ...track('harmony-2', []), type: 'harmony' as const, name: 'Harmony 2', visible: false },
    ]);
    s().armTrack('melody');
    s().armTrack('unknown');
    expect(s().selectedTrackId).toBe('melody');
    s().armTrack('harmony-1');
    expect([s().selectedTrackId, s().auxSelectedTrackIds]).toEqual(['harmony-1', ['melody']]);
    s().setAuxSelectedTracks(['harmony-1', 'melody', 'melody', 'ghost', 'harmony-2']);
    expect(s().auxSelectedTrackIds).toEqual(['melody', 'harmony-2']);
    s().setSelectedTrackId('melody');
    s().scopeAllVisibleTracks();
    expect(s().auxSelectedTrackIds).toEqual(['harmony-1']);

    s().copyNoteRefs([{ trackId: 'harmony-1', index: 0 }, { trackId: 'melody', index: 1 }, { trackId: 'melody', index: 9 }]);
    expect(s().clipboard.map((c) => [c.trackId, c.startOffset])).toEqual([['harmony-1', 0], ['melody', 1]]);
    s().setTracks(s().project.tracks.filter((t) => t.id !== 'harmony-1'));
    s().pasteNotes('melody', 8);
    expect(s().project.tracks[0].notes.map((n) => [n.pitch, n.start])).toEqual([[60, 0], [62, 1], [55, 8], [62, 9]]);
    s().setTrackName('melody', '   ');
    s().setTrackName('melody', '  Lead  ');
    expect(s().project.tracks[0].name).toBe('Lead');
  });

  it('refuses a change that would put a note past the longest song, and says so', () => {
    const store = createProjectStore();
    const s = () => store.getState();
    let told = 0;
    setBeyondSongHandler(() => told++);
    s().setTracks([track('melody', [note(60, 99_990)])]);
    const before = s().project;
    s().setNotes('melody', [note(60, 99_999.5)]);
    s().setNotesForTracks([{ trackId: 'melody', notes: [note(60, 1e15)] }]);
    s().updateTrack('melody', (t) => ({ ...t, notes: [note(60, 0, 1e308)] }));
    s().copyNoteRefs([{ trackId: 'melody', index: 0 }]);
    s().pasteNotes('melody', 99_999.5);
    expect([s().project, told]).toEqual([before, 4]);
    // The rest of the project still changes; so do notes within the song.
    s().setTempo(90);
    s().setNotes('melody', [note(60, 99_998)]);
    expect([s().project.tempo, s().project.tracks[0].notes, told]).toEqual([90, [note(60, 99_998)], 4]);
    setBeyondSongHandler(() => {});
  });

  it('refuses a change that would give the song more notes than it holds, and says so', () => {
    const store = createProjectStore();
    const s = () => store.getState();
    const told: string[] = [];
    setBeyondSongHandler((why) => told.push(why));
    const many = (count: number) => new Array(count).fill(note(60, 0));
    s().setTracks([track('melody', many(MAX_SONG_NOTES - 1)), track('harmony-1', [note(48, 0)])]);
    const before = s().project;
    s().setNotes('harmony-1', many(2));
    s().setTracks([...before.tracks, track('harmony-2', [note(40, 0)])]);
    s().copyNoteRefs([{ trackId: 'harmony-1', index: 0 }]);
    s().pasteNotes('harmony-1', 4);
    expect([s().project, told]).toEqual([before, ['notes', 'notes', 'notes']]);
    // A song at the bound changes as any other; one over it (never made here) may shrink.
    s().setNotes('harmony-1', [note(50, 1)]);
    expect([s().project.tracks[1].notes, told.length]).toEqual([[note(50, 1)], 3]);
    store.setState({ project: { ...s().project, tracks: [track('melody', many(MAX_SONG_NOTES + 5))] } });
    s().setNotes('melody', many(MAX_SONG_NOTES + 1));
    expect([s().project.tracks[0].notes.length, told.length]).toEqual([MAX_SONG_NOTES + 1, 3]);
    setBeyondSongHandler(() => {});
  });

  it('a new document follows the preferences', async () => {
    const { settingsStore } = await import('../src/stores/settingsStore');
    settingsStore.getState().setDefaultKeyAndScale('D', 'minor');
    settingsStore.getState().setMany({ defaultVoiceCount: 1, defaultPlacement: 'both', defaultTempo: 90 });
    const store = createProjectStore();
    const s = store.getState();
    expect([s.project.key, s.project.scale, s.keySource, s.project.tempo]).toEqual(['D', 'minor', 'manual', 90]);
    expect(s.harmonySettings.placement).toBe('below');
    settingsStore.getState().reset();
    s.resetSession();
    expect(store.getState().project.key).toBeNull();
    expect(store.getState().keySource).toBe('auto');
  });
});

describe('document commands', () => {
  it('Clear All keeps tempo, meter and loop, and Undo brings the document back', async () => {
    const { projectStore } = await import('../src/project/projectStore');
    const { clearAll, clearHarmony, clearedProject } = await import('../src/project/documentCommands');
    const { noticeStore, watchTracksForActionNotices } = await import('../src/shell/notices');
    const stop = watchTracksForActionNotices(() => projectStore.getState().project.tracks, (l) => projectStore.subscribe(l));
    const s = () => projectStore.getState();
    s().setProject(project(
      [
        { ...track('melody-1', [note(60, 0)]), muted: true, chordTimeline: [] } as never,
        { ...track('harmony-1', [note(55, 0)]), type: 'harmony' as const },
        { ...track('counter-1', [note(50, 0)]), type: 'counter' as const },
      ],
      { tempo: 96, timeSignature: [3, 4], key: 'D', scale: 'minor', loopRangeBeats: { start: 0, end: 4 }, pickupBeats: 1, chordSymbols: [] },
    ));
    s().setSelectedTrackId('harmony-1');
    s().setKeySource('manual');

    clearHarmony();
    expect(s().project.tracks.map((t) => t.id)).toEqual(['melody-1', 'counter-1']);
    expect(s().selectedTrackId).toBe('melody-1');
    expect(noticeStore.getState().action?.text).toBe('Harmony cleared');
    noticeStore.getState().action!.undo();
    expect(s().project.tracks).toHaveLength(3);

    clearAll();
    const p = s().project;
    expect([p.tempo, p.timeSignature, p.loopRangeBeats, p.key, p.scale, 'pickupBeats' in p, 'chordSymbols' in p]).toEqual([96, [3, 4], { start: 0, end: 4 }, null, null, false, false]);
    expect(p.tracks).toEqual([{ ...track('melody-1', []), visible: true }]);
    expect([s().selectedTrackId, s().keySource, s().lastDetectedFingerprint, s().keyConfidence]).toEqual(['melody-1', 'auto', '', null]);
    const action = noticeStore.getState().action!;
    expect(action.text).toBe('Cleared everything');
    action.undo();
    expect(s().project.key).toBe('D');
    expect(s().project.tracks[1].notes).toHaveLength(1);
    // A later change of the tracks takes the notice away.
    clearAll();
    s().setTracks([...s().project.tracks]);
    expect(noticeStore.getState().action).toBeNull();
    stop();
    expect(clearedProject(project([]), 'violin').tracks).toEqual([{ ...track('melody', []), visible: true, instrument: 'violin' }]);
  });
});
