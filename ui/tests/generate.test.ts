import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './fakeShell';
import { ENGINE_MELODY_NOTES, engine, FAILURE_TEXT, abandonPendingGeneration, generateHarmony, generateStore, watchLiveRegeneration } from '../src/harmony/generate';
import {
  analysePlacement, buildGenerationInput, chordTimeline, firstLayerNumber, melodyPitchAt, melodyPitchLookup, placementNotice, readResult,
  reduceMelodyForRequest,
} from '../src/harmony/request';
import { attachHistory, historyStore } from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import { projectStore } from '../src/project/projectStore';
import { noticeStore } from '../src/shell/notices';
import { starterNotes } from '../src/melody/starter';
import { stepVersion, versionsOf } from '../src/harmony/versions';
import { versionDetail } from '../src/harmony/VersionsMenu';
import { recordingStore } from '../src/recording/recordingStore';
import type { HarmonySettings } from '../src/project/harmonySettings';
import { MAX_SONG_NOTES, type ProjectNote, type Track } from '../src/project/model';

const n = (pitch: number, start: number, duration = 1, velocity = 0.8): ProjectNote => ({ pitch, start, duration, velocity });
const tr = (key: string, ...a: (string | number)[]) => a.reduce<string>((s, v, i) => s.replace(`{${i}}`, String(v)), key);

function input(settings: HarmonySettings, key: string | null = 'A', scale: string | null = 'minor') {
  return buildGenerationInput({ melody: [n(69, 0), n(72, 1), n(76, 2), n(69, 3)], key, scale, tempo: 0, meter: [3, 4], settings });
}

describe('the generation input', () => {
  it('A minor, placement, shaping and the profile', () => {
    const i = input({ preset: 'counterpoint', voices: 3, placement: 'below', range: 0.9, advancedShaping: { shared: { spread: 0.2 } } });
    expect(i).toMatchObject({
      tonic: 9, isMinor: true, scalePitchClasses: [9, 11, 0, 2, 4, 5, 7], scaleLock: true, voiceCount: 2, style: 'counterpoint',
      tempo: 120, meter: '3/4', skeletonMode: 'rhythmic', harmonicPace: 'busy', comeHome: true, placement: 'below', durationMode: 'normal',
      humanizeLevel: 'off', fourPartRole: 'auto',
    });
    expect((i.advancedShaping as { shared: { spread: number } }).shared.spread).toBe(0.5);
    expect('pinnedChords' in i).toBe(false);
    expect('heldChordRhythm' in i).toBe(false);
    expect('tuneCrossingAllowed' in i).toBe(false);
  });

  it.each([
    [{ preset: 'counterpoint', harmonicPace: 'held' as const }, { skeletonMode: 'melody-aligned', heldChordRhythm: true }],
    [{ preset: 'basic-triads', voices: 2, placement: 'both' as const }, { skeletonMode: 'melody-aligned', tuneCrossingAllowed: true, voiceCount: 2 }],
    [{ preset: 'open-harmony-3rds', voices: 2, placement: 'above' as const }, { placement: 'both' }],
    [{ preset: 'four-part-satb', voices: 3, placement: 'both' as const }, { resolvedFourPartRole: 'soprano', placement: 'below' }],
  ])('%j sends %j', (settings, expected) => {
    expect(input(settings)).toMatchObject(expected);
  });

  it('falls back to C major without a readable key, and sends open thirds turned round', () => {
    const i = input({ preset: 'open-harmony-3rds', placement: 'above' }, null, null);
    expect(i).toMatchObject({ tonic: 0, isMinor: false, scaleLock: false });
    expect(i.styleProfile.voiceLeading.voiceIntervals).toEqual([7, 2]);
  });

  it('reduces the melody to one line, keeping the loudest of notes that start together', () => {
    const r = reduceMelodyForRequest([n(60, 0, 1, 0.5), n(64, 0.02 * 2, 1, 0.9), n(67, 0.5, 1), n(67, 0.5, 2), n(69, 2.5)], 120, 'loudest');
    expect(r.notes.map((x) => [x.pitch, x.start, x.duration])).toEqual([[64, 0.04, 0.46], [67, 0.5, 2], [69, 2.5, 1]]);
    expect(r.report).toEqual({ leftOut: 1, merged: 1, shortened: 1 });
  });
});

describe('result intake', () => {
  it('normalises notes and drops empty voices; no output is no result', () => {
    const r = readResult({ output: { voices: [{ id: 'a', notes: [n(200, 0), n(60, -1, 2), n(61, 1, 0), { pitch: NaN }] }, { id: 'b', notes: [] }], chordRoots: [2] }, route: 'x' });
    expect(r?.voices).toEqual([{ id: 'a', notes: [n(60, 0, 1)] }]);
    expect(r?.chordRoots).toEqual([2]);
    expect(readResult({ error: 'bad' })).toBeNull();
    expect(readResult('text')).toBeNull();
  });

  it('builds the chord timeline, merging repeated chords', () => {
    const melody = [n(60, 0), n(62, 1), n(64, 2, 2)];
    const t = chordTimeline(melody, { voices: [], chordRoots: [0, 12, 7], chordQualities: ['major', 'major', 'dominant7'], chordPitchClassesByPosition: [[], [], [7, 11, 2, 5]] });
    expect(t).toEqual([
      { startBeat: 0, endBeat: 2, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7] },
      { startBeat: 2, endBeat: 4, rootPitchClass: 7, quality: 'dominant7', pitchClasses: [7, 11, 2, 5] },
    ]);
    expect(chordTimeline(melody, { voices: [] })).toBeUndefined();
  });

  it('analyses the placement and words the notice', () => {
    const melody = [n(60, 0), n(62, 1), n(64, 2), n(65, 3)];
    const voices = [{ id: 'a', notes: melody.map((m) => ({ ...m, pitch: m.pitch - 3 })) }, { id: 'b', notes: melody.map((m) => ({ ...m, pitch: m.pitch - 7 })) }];
    const a = analysePlacement(melody, voices);
    expect(a).toMatchObject({ placement: 'below', aboveVoices: 0, fullyBelow: 2 });
    const notice = placementNotice(tr, 'basic-triads', 'both', 2, a, false, false);
    expect(notice).toMatchObject({
      title: 'Both placement was adjusted', body: 'Not enough room to keep one harmony above and one below, so both were placed below.',
      requestedSummary: 'Both', actualSummary: '2 below',
    });
    expect(placementNotice(tr, 'basic-triads', 'below', 2, a, false, false)).toBeNull();
    expect(placementNotice(tr, 'open-harmony-3rds', 'both', 2, a, false, false)).toBeNull();
  });

  it('finds the melody pitch under each harmony note as the walk over the melody does', () => {
    const together = Array.from({ length: 300 }, (_, i) => n(60 + (i % 12), 0, 1 - (i % 7) * 1e-5));
    const tenths = Array.from({ length: 60 }, (_, i) => n(60 + (i % 5), i * 0.1, 0.1));
    const melodies: ProjectNote[][] = [
      [n(60, 0), n(62, 1), n(64, 2, 0.5), n(65, 4)], // a rest, and times past both ends
      [n(60, 0, 2), n(62, 1, 2), n(64, 1.5, 0.00005), n(65, 5)], // overlaps, a note too short to sound
      together, tenths,
      [n(60, 1), n(62, 0), n(64, 2)], // out of order: walked
      [n(60, 0.1), n(62, 0.3), n(64, 0.5)], // starts whose distances to a time round alike
    ];
    const times = [-1, 0, 1e-5, 0.2, 0.25, 0.5, 0.7, 0.99999, 1, 1.5, 1.75, 2.5, 3, 4, 4.9, 5.5, 7, NaN];
    for (let t = 0; t < 6.5; t += 0.05) times.push(t);
    melodies.forEach((melody, k) => {
      const pitchAt = melodyPitchLookup(melody);
      for (const t of times) expect(pitchAt(t), `melody ${k} at ${t}`).toBe(melodyPitchAt(melody, t));
    });
    expect(melodyPitchLookup([])(1)).toBe(null);
  });

  it('numbers layers after the highest Harmony name', () => {
    const h = (name: string): Track => ({ id: name, type: 'harmony', name, notes: [], muted: false, solo: false, instrument: 'piano' });
    expect(firstLayerNumber([h('Harmony 1'), h('harmony  5')])).toBe(6);
    expect(firstLayerNumber([h('Lead'), h('Pad'), h('Bass')])).toBe(4);
  });
});

describe('the Generate action', () => {
  let calls: unknown[];
  let said: string[];
  let answer: (request: unknown) => Promise<unknown>;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    installFakeShell().failNext.set('plugin:fs|read_text_file', 'plugin:fs|read_text_file not allowed');
    projectStore.getState().resetSession();
    attachHistory(projectHistorySource);
    calls = [];
    said = [];
    noticeStore.subscribe((st) => {
      if (st.status?.message && said.at(-1) !== st.status.message) said.push(st.status.message);
    });
    answer = async (request) => {
      const melody = (request as { input: { melodyNotes: ProjectNote[] } }).input.melodyNotes;
      return { output: { voices: [{ id: 'v', notes: melody.map((m) => ({ ...m, pitch: m.pitch - 4 })) }, { id: 'w', notes: melody.map((m) => ({ ...m, pitch: m.pitch - 9 })) }], chordRoots: [6] }, route: 'r' };
    };
    engine.generate = (request) => {
      calls.push(request);
      return answer(request);
    };
    (globalThis as { __TESSIRO_ENGINE_PATH__?: boolean }).__TESSIRO_ENGINE_PATH__ = true;
  });
  afterEach(() => vi.useRealTimers());

  async function run(): Promise<void> {
    const p = generateHarmony();
    await vi.runAllTimersAsync();
    await p;
  }

  const melody = (notes: ProjectNote[]) => projectStore.getState().setNotes('melody', notes);

  it('asks for one more note with three and never calls the engine', async () => {
    melody([n(60, 0), n(62, 1), n(64, 2)]);
    await run();
    expect(calls).toHaveLength(0);
    // The hint stands in its own banner until the next Generate or its close button.
    expect(noticeStore.getState().generateHint?.text).toBe('Almost there. Harmony needs at least four notes on the grid, so add one more and press Generate again.');
    melody([n(60, 0), n(62, 1), n(64, 2), n(65, 3)]);
    await run();
    expect(noticeStore.getState().generateHint).toBeNull();
    expect(calls).toHaveLength(1);
  });

  it('generates two harmony tracks as one undo step, detecting the key', async () => {
    melody(starterNotes());
    projectStore.getState().setHarmonySettings({ preset: 'basic-triads', voices: 2, placement: 'both' });
    await run();
    const s = projectStore.getState();
    expect(s.project.tracks.map((t) => [t.id, t.name])).toEqual([['melody', 'Melody'], ['harmony-1', 'Harmony 1'], ['harmony-2', 'Harmony 2']]);
    expect(s.project.tracks[1].chordTimeline?.[0]).toMatchObject({ rootPitchClass: 6, quality: 'major' });
    expect(s.project.tracks[0].notes[0].gen).toBe('54:0:0.5');
    expect([s.project.key, s.project.scale, s.keySource]).toEqual(['F#', 'minor', 'auto']);
    expect(said.at(-1)).toBe('Generated 2 harmony voices.');
    expect(historyStore.getState().undoLabel).toBe('Generate');
    expect(historyStore.getState().undoList).toEqual(['Generate', 'Setting Change', 'Add Notes']);
    expect(generateStore.getState().busy).toBe(false);
  });

  it('a long melody gives the page back between the steps and ends as a short one does; an answer made stale meanwhile is dropped', async () => {
    const long = Array.from({ length: 5000 }, (_, i) => n(60 + (i % 8), i * 0.5, 0.5));
    melody(long);
    projectStore.getState().setHarmonySettings({ preset: 'basic-triads', voices: 2, placement: 'below' });
    const p = generateHarmony();
    for (let i = 0; i < 20; i++) await Promise.resolve();
    // The request is still being built: the engine has not been asked yet.
    expect(calls).toHaveLength(0);
    expect(generateStore.getState().busy).toBe(true);
    await vi.runAllTimersAsync();
    await p;
    const s = projectStore.getState();
    expect(s.project.tracks.map((t) => [t.id, t.notes.length])).toEqual([['melody', 5000], ['harmony-1', 5000], ['harmony-2', 5000]]);
    expect(historyStore.getState().undoList.slice(0, 2)).toEqual(['Generate', 'Setting Change']);
    expect(said.at(-1)).toBe('Generated 2 harmony voices.');
    expect(generateStore.getState().busy).toBe(false);
    // Closing the main view while the answer is read drops it.
    const tracks = s.project.tracks;
    const asked = answer;
    answer = async (request) => {
      const reply = await asked(request);
      setTimeout(() => abandonPendingGeneration());
      return reply;
    };
    const q = generateHarmony();
    await vi.runAllTimersAsync();
    await q;
    expect(projectStore.getState().project.tracks).toBe(tracks);
  });

  it.each([
    ['an engine error', async () => { throw new Error('engine said no'); }],
    ['a malformed reply', async () => ({ nothing: true })],
    ['no usable voice', async () => ({ output: { voices: [{ id: 'v', notes: [{ pitch: 300, start: 0, duration: 1 }] }] } })],
  ])('%s leaves the document and history as they were', async (_name, reply) => {
    melody(starterNotes());
    const before = projectStore.getState().project;
    const undoBefore = historyStore.getState().undoList;
    answer = reply;
    await run();
    expect(noticeStore.getState().error?.text).toBe(FAILURE_TEXT);
    expect(projectStore.getState().project.tracks).toBe(before.tracks);
    expect(projectStore.getState().project.key).toBeNull();
    expect(historyStore.getState().undoList).toEqual(undoBefore);
  });

  it.each([
    ['a melody of more notes than the engine harmonizes', () => melody(Array.from({ length: ENGINE_MELODY_NOTES + 1 }, (_, i) => n(60 + (i % 8), i / 2, 0.5))), 0],
    ['a layer that would give the song more notes than it holds', () => {
      melody(starterNotes());
      const held = projectStore.getState().project.tracks[0].notes.length;
      const harmony: Track = { id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: new Array(MAX_SONG_NOTES - held - 1).fill(n(50, 0)), muted: false, solo: false, instrument: 'piano' };
      projectStore.getState().setTracks([...projectStore.getState().project.tracks, harmony]);
      projectStore.getState().setHarmonySettings({ resultHandling: 'layer', voices: 2 });
    }, 1],
  ])('%s is not made, the document left as it was', async (_name, song, asked) => {
    song();
    const before = projectStore.getState().project.tracks;
    await run();
    expect(calls).toHaveLength(asked);
    expect(noticeStore.getState().error?.text).toBe(FAILURE_TEXT);
    expect(projectStore.getState().project.tracks).toBe(before);
    expect(generateStore.getState().busy).toBe(false);
  });

  // The four-part preset chosen with three voices stores "both"; where the melody's part leaves no room above, the
  // placement row shows "Below" alone, and the generation asks for and keeps that: nothing to say was adjusted.
  it.each([
    ['a soprano melody: the preset\'s Both becomes Below', [76, 79, 81, 79, 77, 76, 74, 76], [-5, -12, -19], 'below', '3 voices · Below'],
    ['an alto melody: Both stays', starterNotes().map((x) => x.pitch), [5, -5, -12], 'both', '3 voices · Both'],
  ])('four-part writing keeps the placement the panel shows: %s', async (_name, pitches, shifts, stored, detail) => {
    melody(pitches.map((p, i) => n(p, i)));
    projectStore.getState().setHarmonySettings({ preset: 'four-part-satb', voices: 3, placement: 'both' });
    answer = async (request) => {
      const line = (request as { input: { melodyNotes: ProjectNote[] } }).input.melodyNotes;
      return { output: { voices: shifts.map((d, i) => ({ id: `v${i}`, notes: line.map((m) => ({ ...m, pitch: m.pitch + d })) })) } };
    };
    await run();
    const s = projectStore.getState();
    expect([s.harmonySettings.placement, generateStore.getState().notice]).toEqual([stored, null]);
    const version = versionsOf(s.project).list[0];
    expect([version.settings.placement, versionDetail(version)]).toEqual([stored, detail]);
    expect(historyStore.getState().undoList[0]).toBe('Generate');
  });

  it('drops a stale answer and refuses a layer past eight tracks', async () => {
    melody(starterNotes());
    answer = async (request) => {
      abandonPendingGeneration();
      return { output: { voices: [{ id: 'v', notes: (request as { input: { melodyNotes: ProjectNote[] } }).input.melodyNotes }] } };
    };
    await run();
    expect(projectStore.getState().project.tracks).toHaveLength(1);
    const h = (i: number): Track => ({ id: `harmony-${i}`, type: 'harmony', name: `Harmony ${i}`, notes: [n(50, 0)], muted: false, solo: false, instrument: 'piano' });
    projectStore.getState().setTracks([...projectStore.getState().project.tracks, ...[1, 2, 3, 4, 5, 6, 7].map(h)]);
    projectStore.getState().setHarmonySettings({ resultHandling: 'layer', voices: 2 });
    calls = [];
    await run();
    expect(calls).toHaveLength(0);
    expect(noticeStore.getState().generateHint?.text).toBe('Harmony tracks are capped at 8. Switch to Replace, or clear some to add more.');
  });

  it('regenerates quietly 300 ms after a shaping change while playing, in place of the version heard; not after a preset change or a version switch', async () => {
    melody(starterNotes());
    await run();
    projectStore.getState().setHarmonySettings({ harmonicPace: 'moderate' });
    await run();
    const versions = () => versionsOf(projectStore.getState().project);
    expect(versions().list.map((v) => v.num)).toEqual([1, 2]);
    const stop = watchLiveRegeneration(() => true);
    calls = [];
    projectStore.getState().setHarmonySettings({ harmonicPace: 'held' });
    await vi.advanceTimersByTimeAsync(299);
    expect(calls).toHaveLength(0);
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(1);
    expect([versions().list.map((v) => v.num), versions().current]).toEqual([[1, 2], 2]);
    expect(versions().list[1].settings.harmonicPace).toBe('held');
    // Back to version 1: its settings come back without a generation.
    stepVersion(-1);
    await vi.runAllTimersAsync();
    expect([versions().current, projectStore.getState().harmonySettings.harmonicPace, calls.length]).toEqual([1, undefined, 1]);
    projectStore.getState().setHarmonySettings({ preset: 'basic-triads' });
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(1);
    // A shaping change by hand afterwards still regenerates.
    projectStore.getState().setHarmonySettings({ harmonicPace: 'moderate' });
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(2);
    stop();
  });

  it('versions do not switch while a take is recording', async () => {
    melody(starterNotes());
    await run();
    projectStore.getState().setHarmonySettings({ harmonicPace: 'held' });
    await run();
    recordingStore.setState({ phase: 'recording' });
    stepVersion(-1);
    expect(versionsOf(projectStore.getState().project).current).toBe(2);
    recordingStore.setState({ phase: 'idle' });
    stepVersion(-1);
    expect(versionsOf(projectStore.getState().project).current).toBe(1);
  });
});
