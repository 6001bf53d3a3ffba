// Project files made elsewhere (by hand, by another program, by an older
// Tessiro) as the page reads them: versions past the four it keeps, tracks
// that share an id or lack one, a track of a kind it does not know, a bad
// entry of a list, and values out of range. Each opens as the program would
// have it, and Generate then answers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './fakeShell';
import { arrayWork } from './arrayWork';
import { engine, FAILURE_TEXT, generateHarmony } from '../src/harmony/generate';
import { versionsOf } from '../src/harmony/versions';
import { harmonySettingsDefaults } from '../src/project/harmonySettings';
import type { Project, ProjectNote, Track } from '../src/project/model';
import { readProjectFile, warningSentence, type LoadedProject } from '../src/project/projectFile';
import { applyLoadedProject } from '../src/project/projectFiles';
import { projectStore } from '../src/project/projectStore';
import { chipNames, toggleMute } from '../src/roll/trackRules';
import { noticeStore } from '../src/shell/notices';

const n = (pitch: number, start: number): ProjectNote => ({ pitch, start, duration: 1, velocity: 0.8 });
const MELODY = [60, 62, 64, 65, 67].map((p, i) => n(p, i));
const track = (over: Record<string, unknown>): Record<string, unknown> => ({
  id: 'melody', type: 'melody', name: 'Melody', notes: MELODY, muted: false, solo: false, visible: true, instrument: 'piano', ...over,
});
const harmony = (over: Record<string, unknown>) => track({ id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: MELODY.map((m) => n(m.pitch - 4, m.start)), ...over });

/** A project file's bytes around the project's fields and tracks. */
function fileBytes(project: Record<string, unknown>, harmonySettings: Record<string, unknown> = { preset: 'basic-triads' }): Uint8Array {
  return new TextEncoder().encode(JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name: 'Elsewhere', createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', ...project }, harmonySettings, generationConfig: {}, appState: {},
  }));
}

function read(bytes: Uint8Array): LoadedProject & { warnings: string[] } {
  const r = readProjectFile(bytes);
  if (!r.ok) throw new Error(`refused: ${JSON.stringify(r.failure)}`);
  return { ...r.data, warnings: r.warnings.map(warningSentence) };
}

let requests: { input: { voiceCount: number; melodyNotes: Record<string, unknown>[] } }[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout'] });
  installFakeShell().failNext.set('plugin:fs|read_text_file', 'plugin:fs|read_text_file not allowed');
  projectStore.getState().resetSession();
  noticeStore.setState({ error: null });
  requests = [];
  // The engine's reader refuses a text nested deeper than 256 levels, and a voice count it has no harmony for.
  engine.generate = async (request) => {
    const depth = (v: unknown): number => (typeof v === 'object' && v !== null ? 1 + Math.max(0, ...Object.values(v).map(depth)) : 0);
    const r = request as (typeof requests)[number];
    if (depth(request) > 256 || r.input.voiceCount < 1 || r.input.voiceCount > 3) throw new Error('bad request JSON');
    requests.push(r);
    const notes = r.input.melodyNotes as unknown as ProjectNote[];
    return { output: { voices: Array.from({ length: r.input.voiceCount }, (_, v) => ({ id: `v${v}`, notes: notes.map((m) => ({ ...m, pitch: m.pitch - 3 - 4 * v })) })) }, route: 'r' };
  };
  (globalThis as { __TESSIRO_ENGINE_PATH__?: boolean }).__TESSIRO_ENGINE_PATH__ = true;
});
afterEach(() => vi.useRealTimers());

async function generate(): Promise<void> {
  const p = generateHarmony();
  await vi.runAllTimersAsync();
  await p;
}

describe('harmony versions from a file', () => {
  /** A file of `count` small versions, the last one heard. */
  const versionsFile = (count: number) => fileBytes({
    tracks: [track({})],
    harmonyVersions: {
      list: Array.from({ length: count }, (_, i) => ({ num: i + 1, settings: { preset: 'basic-triads', voices: 1 }, key: 'C', scale: 'major', keySource: 'auto',
        fingerprint: `f${i}`, melody: '', tracks: [] })),
      current: count, made: count,
    },
  });

  it('keeps the four the program keeps, the one heard and the newest others, and a bad entry leaves out itself alone', () => {
    const list = [1, 2, 3, 4, 5, 6].map((num) => ({ num, settings: { preset: 'basic-triads' }, key: 'C', scale: 'major', keySource: 'auto', fingerprint: `f${num}`, melody: '', tracks: [] }));
    const nums = (harmonyVersions: unknown) => versionsOf(read(fileBytes({ tracks: [track({})], harmonyVersions })).project).list.map((v) => v.num);
    expect(nums({ list, current: 2, made: 6 })).toEqual([2, 4, 5, 6]);
    expect(nums({ list, current: 6, made: 6 })).toEqual([3, 4, 5, 6]);
    expect(nums({ list: [list[0], { ...list[1], keySource: 7 }, null, list[2]], current: 1, made: 3 })).toEqual([1, 3]);
    expect(nums({ list: [list[0], { ...list[1], num: 1 }], current: 1, made: 2 })).toEqual([1]);
  });

  it('a file of 100,000 versions is read, and its first Generate made, in work that grows as the file does', async () => {
    const work = async (count: number) => {
      const bytes = versionsFile(count);
      return arrayWork(async () => {
        applyLoadedProject(read(bytes), null);
        await generate();
      }, 100 * count);
    };
    const small = await work(10_000);
    const large = await work(100_000);
    expect(noticeStore.getState().error).toBeNull();
    expect(versionsOf(projectStore.getState().project).list).toHaveLength(4);
    console.log(`      ${small} and ${large} elements visited`);
    expect(large / small, `${small} and ${large} elements visited`).toBeLessThan(15);
  });
});

describe('tracks from a file', () => {
  it('each track has an id of its own: a harmony with the melody\'s id, and two harmonies of one id', () => {
    const ids = (tracks: Record<string, unknown>[]) => read(fileBytes({ tracks })).project.tracks.map((t) => [t.id, t.type, t.name]);
    expect(ids([track({}), harmony({ id: 'melody' })])).toEqual([['melody', 'melody', 'Melody'], ['harmony-1', 'harmony', 'Harmony 1']]);
    expect(ids([track({}), harmony({ id: 'h' }), harmony({ id: 'h', name: 'Alto' }), harmony({ id: 'harmony-1' })]))
      .toEqual([['melody', 'melody', 'Melody'], ['h', 'harmony', 'Harmony 1'], ['harmony-2', 'harmony', 'Alto'], ['harmony-1', 'harmony', 'Harmony 1']]);
    // Muting one of two that shared an id mutes it alone.
    const loaded = read(fileBytes({ tracks: [track({}), harmony({ id: 'h' }), harmony({ id: 'h' })] }));
    applyLoadedProject(loaded, null);
    const second = projectStore.getState().project.tracks[2].id;
    projectStore.getState().updateTrack(second, toggleMute);
    expect(projectStore.getState().project.tracks.map((t) => t.muted)).toEqual([false, false, true]);
  });

  it.each<[string, Record<string, unknown>[], [string, string][]]>([
    ['two harmonies of one id', [harmony({ id: 'h' }), harmony({ id: 'h' })], [['Harmony 1', 'H1'], ['Harmony 1 (2)', 'H1 (2)']]],
    ['a track of a kind unknown named "Harmony 1"', [harmony({}), harmony({ id: 'x', type: 'bassline' })], [['Harmony 1', 'H1'], ['Harmony 1 (2)', 'H1 (2)']]],
    ['a harmony named "H1" beside "Harmony 1", and one named "Harmony 1 (2)"', [harmony({}), harmony({ id: 'a', name: 'H1' }), harmony({ id: 'b', name: 'Harmony 1 (2)' }), harmony({ id: 'c' })],
      [['Harmony 1', 'H1'], ['H1', 'H1 (2)'], ['Harmony 1 (2)', 'Harmony 1 (2)'], ['Harmony 1 (3)', 'H1 (3)']]],
  ])('%s: each chip names its track apart, before and after Generate', async (_what, tracks, want) => {
    applyLoadedProject(read(fileBytes({ tracks: [track({}), ...tracks] })), null);
    const chips = () => chipNames(projectStore.getState().project.tracks).slice(1).map((c) => [c.name, c.short]);
    expect(chips()).toEqual(want);
    await generate();
    const after = chips();
    expect(new Set(after.map(([name]) => name)).size).toBe(after.length);
    expect(new Set(after.map(([, short]) => short)).size).toBe(after.length);
  });

  it('a version\'s tracks have ids of their own beside the melody, so a version heard again never repeats one', () => {
    const version = { num: 1, settings: { preset: 'basic-triads' }, key: 'C', scale: 'major', keySource: 'auto', fingerprint: 'f', melody: '',
      tracks: [harmony({ id: 'melody' }), harmony({ id: 'melody' })] };
    const loaded = read(fileBytes({ tracks: [track({})], harmonyVersions: { list: [version, { ...version, num: 2, tracks: [] }], current: 2, made: 2 } }));
    expect(versionsOf(loaded.project).list[0].tracks.map((t) => t.id)).toEqual(['harmony-1', 'harmony-2']);
  });

  it.each<[string, Record<string, unknown>, [string, string, string], string[]]>([
    ['a harmony without a name', harmony({ name: undefined }), ['harmony-1', 'harmony', 'Harmony 1'], []],
    ['a harmony with a blank name', harmony({ id: 'harmony-4', name: '  ' }), ['harmony-4', 'harmony', 'Harmony 4'], []],
    ['a harmony without an id', harmony({ id: undefined, name: 'Alto' }), ['harmony-1', 'harmony', 'Alto'], []],
    ['a track of a kind the program does not know', harmony({ id: 'b', type: 'bassline', name: 'Bass line' }), ['b', 'counter', 'Bass line'],
      ['1 track of a kind Tessiro doesn\'t know opened as a counter line.']],
    ['a track of no kind and no name', harmony({ id: undefined, type: 7, name: undefined }), ['counter-1', 'counter', 'Counter'],
      ['1 track of a kind Tessiro doesn\'t know opened as a counter line.']],
  ])('%s opens, with the reading the program gives it', (_what, second, want, warnings) => {
    const loaded = read(fileBytes({ tracks: [track({}), second] }));
    expect([loaded.project.tracks[1].id, loaded.project.tracks[1].type, loaded.project.tracks[1].name]).toEqual(want);
    expect(loaded.project.tracks[1].notes).toHaveLength(MELODY.length);
    expect(loaded.warnings).toEqual(warnings);
  });

  it('a melody without an id or name is the melody', () => {
    const loaded = read(fileBytes({ tracks: [track({ id: undefined, name: undefined }), harmony({})] }));
    expect(loaded.project.tracks.map((t) => [t.id, t.name])).toEqual([['melody', 'Melody'], ['harmony-1', 'Harmony 1']]);
  });

  it('a bad entry of a list leaves out that entry alone: chord symbols, dismissed marks, chords of a timeline', () => {
    const loaded = read(fileBytes({
      tracks: [track({}), harmony({ chordTimeline: [{ startBeat: 0, endBeat: 2, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7] }, { startBeat: 'x' },
        { startBeat: 2, endBeat: 4, rootPitchClass: 7, quality: 'major', pitchClasses: [7, 11, 2] }] })],
      chordSymbols: [{ beat: 0, text: 'C' }, { beat: 'one', text: 'F' }, null, { beat: 4, text: 'G7' }],
      voiceLeadingDismissed: ['a', 5, 'b'],
    }));
    expect(loaded.project.chordSymbols).toEqual([{ beat: 0, text: 'C' }, { beat: 4, text: 'G7' }]);
    expect(loaded.project.voiceLeadingDismissed).toEqual(['a', 'b']);
    expect(loaded.project.tracks[1].chordTimeline?.map((c) => c.rootPitchClass)).toEqual([0, 7]);
  });
});

describe('values out of range, then Generate', () => {
  it.each([1e9, -5, 2.6, 0])('a voice count of %s reads as the nearest of 1, 2 and 3, and Generate answers', async (voices) => {
    applyLoadedProject(read(fileBytes({ tracks: [track({})] }, { preset: 'basic-triads', voices, placement: 'below' })), null);
    expect(projectStore.getState().harmonySettings.voices).toBe(Math.min(3, Math.max(1, Math.round(voices))));
    await generate();
    expect(noticeStore.getState().error?.text).not.toBe(FAILURE_TEXT);
    expect(requests.at(-1)?.input.voiceCount).toBe(projectStore.getState().harmonySettings.voices);
    expect(projectStore.getState().project.tracks.filter((t: Track) => t.type === 'harmony').length).toBeGreaterThan(0);
  });

  it('a note with a field nested 300 levels deep opens, and the engine is sent only what it reads of the notes', async () => {
    let deep: unknown = 0;
    for (let i = 0; i < 300; i++) deep = { deeper: deep };
    const notes = MELODY.map((m, i) => (i === 2 ? { ...m, comment: deep, gen: '64:2:1' } : m));
    applyLoadedProject(read(fileBytes({ tracks: [track({ notes })] })), null);
    expect((projectStore.getState().project as Project).tracks[0].notes[2]).toHaveProperty('comment');
    await generate();
    expect(noticeStore.getState().error?.text).not.toBe(FAILURE_TEXT);
    expect(requests.at(-1)?.input.melodyNotes.map((m) => Object.keys(m).sort())).toEqual(MELODY.map(() => ['duration', 'pitch', 'start', 'velocity']));
    expect(harmonySettingsDefaults().preset).toBeTruthy();
  });
});
