// The page's paths inside a plug-in, against a fake of the plug-in's page
// bridge: its state kept by the plug-in, the engine and notation, playback
// as the plug-in's preview, the harmony as the live part the host plays,
// capture, projects and files, and updates.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeJuce, removeFakeJuce, settle, type FakeJuce } from './fakeJuce';
import { MemoryStorage, currentTexts, flushPluginState, holdStorageInMemory, installPluginStateSync, readEntries, resetPluginStateForTests, seedPluginState, startedWithUnreadableSong } from '../src/bridge/pluginState';
import { engine, FAILURE_TEXT, generateHarmony } from '../src/harmony/generate';
import { callNotation, NotationError } from '../src/notation/notationBridge';
import { PluginPlayer } from '../src/playback/pluginPlayer';
import { hostTransportStore, installPluginHost, liveRequest } from '../src/playback/pluginHost';
import { playheadPosition } from '../src/playback/transportState';
import { phraseNotes, usePluginCapture } from '../src/recording/usePluginCapture';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { createElement } from 'react';
import { FeedbackDialog } from '../src/feedback/FeedbackDialog';
import { WhatsNewDialog } from '../src/about/WhatsNewDialog';
import { SUPPORT_EMAIL } from '../src/about/productSettings';
import type { RecordingOptions } from '../src/recording/controller';
import { FileOpenError, openFileAtPath, openFileWithDialog, saveFileWithDialog } from '../src/bridge/fileAccess';
import { checkForUpdate, manifestCheck } from '../src/updates/updates';
import { projectStore } from '../src/project/projectStore';
import { restoreAtLaunch } from '../src/project/restore';
import { installSessionSnapshot, readSessionSnapshot, writeSessionSnapshot } from '../src/project/autosave';
import { withRecordedVersion } from '../src/harmony/versions';
import { noticeStore } from '../src/shell/notices';
import { starterNotes } from '../src/melody/starter';
import { MAX_SONG_NOTES, normalizeProject, type Project, type ProjectNote, type Track } from '../src/project/model';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const n = (pitch: number, start: number, duration = 1, velocity = 0.8): ProjectNote => ({ pitch, start, duration, velocity });
const track = (id: string, type: Track['type'], notes: ProjectNote[], extra: Partial<Track> = {}): Track =>
  ({ id, type, name: id, notes, muted: false, solo: false, instrument: 'piano', ...extra });

let juce: FakeJuce;
beforeEach(() => {
  localStorage.clear();
  resetPluginStateForTests();
  juce = installFakeJuce();
});
afterEach(() => {
  removeFakeJuce();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the page's state inside a plug-in", () => {
  const STATE = (storage: Record<string, string>) => JSON.stringify({ format: 'tessiro-plugin-page', version: 1, storage });
  const PREFS = (storage: Record<string, string>) => JSON.stringify({ format: 'tessiro-plugin-preferences', version: 1, storage });
  // A session snapshot of the page holding these tracks.
  const session = (tracks: Track[], name = 'Song') => JSON.stringify({
    schemaVersion: 1, savedAt: '2026-03-04T05:00:00.000Z', project: { tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks },
    harmonySettings: { preset: 'basic-triads' }, keySource: 'auto', lastDetectedFingerprint: '', scaleLockEnabled: false, projectName: name, currentProjectPath: null,
  });
  const song = (tracks: number, name = 'Lead') =>
    session(Array.from({ length: tracks }, (_, i) => track(`t${i}`, 'harmony', [n(60, 0)], { name: i === 1 ? name : `t${i}` })));
  const songOfNotes = (count: number) => session([track('melody', 'melody', new Array(count - 1).fill(n(60, 0))), track('h', 'harmony', [n(48, 0)])]);
  const doc = (name: string) => session([track('melody', 'melody', [])], name);

  it('a song of 7 MB and more (past the web view\'s own local storage) starts the page whole, and its changes reach the host whole', async () => {
    const own = Object.getOwnPropertyDescriptor(window, 'localStorage');
    try {
      expect(holdStorageInMemory()).toBe(true);
      expect(window.localStorage).toBeInstanceOf(MemoryStorage);
      // 108,000 notes in nine tracks: a session snapshot of some 7 MB.
      const big = session(Array.from({ length: 9 }, (_, k) => track(k === 0 ? 'melody' : `h${k}`, k === 0 ? 'melody' : 'harmony',
        Array.from({ length: 12000 }, (_, i) => n(48 + k + (i % 12), i * 0.5, 0.5, 0.7086614173228346)))));
      expect(big.length).toBeGreaterThan(7_000_000);
      expect(seedPluginState({ state: STATE({ 'qv-session-v1': big }), preferences: '' })).toBe(true);
      expect(startedWithUnreadableSong()).toBe(false);
      expect(localStorage.getItem('qv-session-v1')).toBe(big);
      const changed = big.replace('"muted":false', '"muted":true');
      localStorage.setItem('qv-session-v1', changed);
      flushPluginState();
      await settle();
      expect(juce.calls('qvSetState').map(([text]) => text)).toEqual([STATE({ 'qv-session-v1': changed })]);
    } finally {
      if (own) Object.defineProperty(window, 'localStorage', own);
      else delete (window as { localStorage?: Storage }).localStorage;
    }
  });

  it('fills local storage from the host state (the document) and the preferences file (the rest)', () => {
    localStorage.setItem('qv-session-v1', 'left over from another instance');
    expect(seedPluginState({
      state: STATE({ 'qv-session-v1': doc('1'), 'tessiro-settings': 'not a document key' }),
      preferences: PREFS({ 'tessiro-settings': '{"theme":"light"}', 'qv-session-v1': 'not a preference' }),
    })).toBe(true);
    expect({ ...localStorage }).toEqual({ 'qv-session-v1': doc('1'), 'tessiro-settings': '{"theme":"light"}' });
  });

  it('a page served without its start writes nothing back and never starts again', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'setTimeout'] });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    juce.answers.qvGetState = () => STATE({ 'qv-session-v1': '{"doc":"the host\'s song"}' });
    expect(seedPluginState(undefined)).toBe(false);
    const restart = vi.fn();
    const stop = installPluginStateSync(restart);
    localStorage.setItem('qv-session-v1', doc('empty page'));
    flushPluginState();
    await vi.advanceTimersByTimeAsync(5000);
    expect(juce.calls('qvSetState')).toEqual([]);
    expect(restart).not.toHaveBeenCalled();
    stop();
  });

  it.each([['{}'], [''], ['not json'], ['{"format":"other","storage":{"qv-session-v1":"x"}}'], [7]])(
    'a state of %j holds nothing', (text) => {
      expect(readEntries(text, 'tessiro-plugin-page')).toEqual({});
    });

  it.each([
    ['the plug-in could not read it', { state: '{}', songUnreadable: true }, true],
    ['its text is no state of the page', { state: '{"notes":[1,2' }, true],
    ['its text is another record', { state: '{"format":"other","storage":{}}' }, true],
    ['an empty state', { state: '' }, false],
    ['"{}"', { state: '{}' }, false],
    ['a state of the page', { state: STATE({ 'qv-session-v1': doc('1') }) }, false],
    // Its song held to the bounds of a project file.
    ['a song of 100 tracks', { state: STATE({ 'qv-session-v1': song(100) }) }, false],
    ['a song of 101 tracks', { state: STATE({ 'qv-session-v1': song(101) }) }, true],
    ['a track named by 1,000 "🎵"', { state: STATE({ 'qv-session-v1': song(2, '🎵'.repeat(1000)) }) }, false],
    ['a track named by 1,001 "🎵"', { state: STATE({ 'qv-session-v1': song(2, '🎵'.repeat(1001)) }) }, true],
    ['an autosave record of 101 tracks', { state: STATE({ 'qv-session-v1': song(2), 'qv-autosave-v1': song(101) }) }, true],
    // (One of as many notes as a song holds is past what the page's storage takes.)
    ['a song of more notes than a song holds', { state: STATE({ 'qv-session-v1': songOfNotes(MAX_SONG_NOTES + 1) }) }, true],
  ])('a song that could not be read (%s) is said, and written over only by a changed song', async (_what, start, unreadable) => {
    seedPluginState({ preferences: '{}', ...start });
    expect(startedWithUnreadableSong()).toBe(unreadable);
    if (!unreadable) return;
    // The page starts empty and writes nothing back until the song changes.
    flushPluginState();
    await settle();
    expect(juce.calls('qvSetState')).toEqual([]);
    localStorage.setItem('qv-session-v1', doc('new'));
    flushPluginState();
    await settle();
    expect(juce.calls('qvSetState')).toEqual([[STATE({ 'qv-session-v1': doc('new') }), '']]);
  });

  it('the largest song the page keeps opens again: nine tracks of 1,000-character names, versions of a long melody, a long path', () => {
    const s = projectStore.getState();
    const melody = Array.from({ length: 2000 }, (_, i) => n(60 + (i % 12), i / 2, 0.5));
    const tracks = [track('melody', 'melody', melody, { name: 'x'.repeat(1000) }),
      ...Array.from({ length: 8 }, (_, i) => track(`harmony-${i + 1}`, 'harmony', melody, { name: '🎵'.repeat(1000) }))];
    const project: Project = { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks };
    const made = { settings: s.harmonySettings, key: 'C', scale: 'major', keySource: 'auto' as const };
    s.setProject({ ...project, harmonyVersions: withRecordedVersion(project, made, tracks, 'add') as unknown as Project['harmonyVersions'] });
    s.setCurrentProjectPath(`/${'p'.repeat(2000)}.tsr`);
    expect(writeSessionSnapshot()).toBe(true);
    const state = currentTexts().state;
    localStorage.clear();
    seedPluginState({ state, preferences: '{}' });
    expect(startedWithUnreadableSong()).toBe(false);
    expect(readSessionSnapshot()?.project.tracks).toHaveLength(9);
  });

  it('writes the document to the host state and the rest to the preferences, only when they change', async () => {
    seedPluginState({ state: '{}', preferences: '{}' });
    flushPluginState();
    expect(juce.invoked.filter((c) => c.name.startsWith('qvSet'))).toEqual([]);  // a fresh instance is an empty page
    localStorage.setItem('qv-session-v1', doc('2'));
    localStorage.setItem('tessiro-language', 'de');
    flushPluginState();
    flushPluginState();
    await settle();
    expect(juce.calls('qvSetState')).toEqual([[STATE({ 'qv-session-v1': doc('2') }), '']]);
    expect(juce.calls('qvSetUpdatePrefs')).toEqual([[PREFS({ 'tessiro-language': 'de' })]]);
    expect(currentTexts().state).toBe(STATE({ 'qv-session-v1': doc('2') }));
  });

  it('starts again when the host puts another state in, but not for its own write', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'setTimeout'] });
    let hostState = STATE({ 'qv-session-v1': doc('a') });
    juce.answers.qvGetState = () => hostState;
    juce.answers.qvSetState = ([text]) => {
      hostState = text as string;
      return '"ok"';
    };
    seedPluginState({ state: hostState, preferences: '{}' });
    const restart = vi.fn();
    const stop = installPluginStateSync(restart);
    localStorage.setItem('qv-session-v1', doc('b'));
    for (let i = 0; i < 6; i++) await vi.advanceTimersByTimeAsync(500);
    expect(hostState).toBe(STATE({ 'qv-session-v1': doc('b') }));
    expect(restart).not.toHaveBeenCalled();
    hostState = STATE({ 'qv-session-v1': doc('from the host') });
    await vi.advanceTimersByTimeAsync(2100);
    expect(restart).toHaveBeenCalledTimes(1);
    // What the page had not yet written when it starts again for the host's state is not written over
    // that state on its way out.
    localStorage.setItem('qv-session-v1', doc('c'));
    window.dispatchEvent(new Event('pagehide'));
    stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(hostState).toBe(STATE({ 'qv-session-v1': doc('from the host') }));
  });

  it('names the host songs it started after, and starts again without writing when the plug-in holds a later one', async () => {
    // The plug-in as it answers: a write made before the host's latest song is refused.
    let hostState = STATE({ 'qv-session-v1': doc('a') });
    let hostStates = 4;
    juce.answers.qvGetState = () => hostState;
    juce.answers.qvSetState = ([text, , seen]) => {
      if (seen !== undefined && seen !== hostStates) return '"stale"';
      hostState = text as string;
      return '"ok"';
    };
    seedPluginState({ state: hostState, preferences: '{}', hostStates: 4 });
    const restart = vi.fn();
    const stop = installPluginStateSync(restart);
    localStorage.setItem('qv-session-v1', doc('b'));
    flushPluginState();
    await settle();
    expect(juce.calls('qvSetState').map((c) => c[2])).toEqual([4]);
    expect(hostState).toBe(STATE({ 'qv-session-v1': doc('b') }));
    // The host puts in a song before the page has looked: the page's next write (on its way out, say) leaves it.
    hostState = STATE({ 'qv-session-v1': doc('from the host') });
    hostStates = 5;
    localStorage.setItem('qv-session-v1', doc('c'));
    flushPluginState();
    await settle();
    expect(hostState).toBe(STATE({ 'qv-session-v1': doc('from the host') }));
    expect(restart).toHaveBeenCalledTimes(1);
    localStorage.setItem('qv-session-v1', doc('d'));
    window.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(juce.calls('qvSetState')).toHaveLength(2);
    stop();
  });
});

describe('every edit in the host state', () => {
  // Inside a plug-in the host may save its project at any moment: the page's
  // session snapshot, and the plug-in's state with it, follow each change in
  // the same task (no timer runs here), one write for the changes of one
  // piece of work.
  it('writes the snapshot and the plug-in state at once after each change', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'setTimeout'] });
    seedPluginState({ state: '{}', preferences: '{}' });
    const stop = installSessionSnapshot({ atOnce: true, written: () => flushPluginState() });
    const s = projectStore.getState();
    const written = () => juce.calls('qvSetState').map(([text]) => {
      const storage = JSON.parse(text as string).storage as Record<string, string>;
      return JSON.parse(storage['qv-session-v1']).project.tracks.find((t: Track) => t.type === 'melody').notes.map((m: ProjectNote) => m.pitch);
    });
    s.setNotes('melody', [n(60, 0)]);
    await Promise.resolve();
    expect(written()).toEqual([[60]]);
    s.setNotes('melody', [n(60, 0), n(62, 1)]);
    s.setNotes('melody', [n(60, 0), n(62, 1), n(64, 2)]);
    s.setProjectName('Three notes');
    await Promise.resolve();
    expect(written()).toEqual([[60], [60, 62, 64]]);
    expect(readSessionSnapshot()?.projectName).toBe('Three notes');
    stop();
    s.setNotes('melody', []);
    await vi.advanceTimersByTimeAsync(1000);
    expect(written()).toHaveLength(2);
  });

  // The host saves the song and the live part made from it together: one
  // call carries both, at each change of the harmony the host plays (a
  // Generate, a mute), and the live part's own call after it has nothing to add.
  it('each write of the song carries the live part made from it, in the same call', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'setTimeout'] });
    projectStore.getState().resetSession();
    seedPluginState({ state: '{}', preferences: '{}' });
    const stopHost = installPluginHost();
    const stop = installSessionSnapshot({ atOnce: true, written: () => flushPluginState() });
    const s = projectStore.getState();
    const writes = () => juce.calls('qvSetState').map(([text, live]) => {
      const storage = JSON.parse(text as string).storage as Record<string, string>;
      const tracks = JSON.parse(storage['qv-session-v1']).project.tracks as Track[];
      return { harmony: tracks.filter((t) => t.type === 'harmony').map((t) => t.notes.length), live };
    });
    s.setTracks([track('melody', 'melody', [n(60, 0), n(62, 1)]), track('harmony-1', 'harmony', [n(55, 0), n(57, 1)])]);
    await Promise.resolve();
    const generated = liveRequest(projectStore.getState().project);
    expect(generated).not.toBeNull();
    expect(writes()).toEqual([{ harmony: [2], live: generated }]);
    s.setTracks(projectStore.getState().project.tracks.map((t) => (t.type === 'harmony' ? { ...t, muted: true } : t)));
    await Promise.resolve();
    expect(writes().at(-1)).toEqual({ harmony: [2], live: '' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(juce.calls('qvLiveStart')).toEqual([]);
    expect(juce.calls('qvLiveStop')).toEqual([]);
    stop();
    stopHost();
  });

  // The plug-in makes the live part of a host's state itself where its part
  // is missing or older than its song (plugin/src/LivePart.cpp): from this
  // song, the part the page makes.
  it('the live part of the saved song fixture is the one the page makes', () => {
    const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'plugin', 'tests', 'fixtures', 'harmony_song');
    const state = readFileSync(join(fixtures, 'page.json'), 'utf8');
    seedPluginState({ state, preferences: '{}' });
    const song = readSessionSnapshot();
    expect(song).not.toBeNull();
    expect(liveRequest(normalizeProject(song!.project).project)).toBe(readFileSync(join(fixtures, 'live.json'), 'utf8').trim());
  });

  it('outside a plug-in the snapshot waits 250 ms after the last change', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'setTimeout'] });
    const stop = installSessionSnapshot();
    projectStore.getState().setNotes('melody', [n(67, 0)]);
    await Promise.resolve();
    expect(readSessionSnapshot()).toBeNull();
    await vi.advanceTimersByTimeAsync(250);
    expect(readSessionSnapshot()?.project.tracks.find((t) => t.type === 'melody')?.notes.map((m) => m.pitch)).toEqual([67]);
    stop();
  });
});

describe('the song an opening of the editor brings', () => {
  it.each([
    ['a song with notes opens with the grid fitted to them', [n(72, 22), n(79, 24)], true],
    ['an empty song keeps the starting view', [], false],
  ])('%s', (_what, notes, fits) => {
    projectStore.getState().setTriggerFitToNotes(false);
    const project = { tempo: 100, timeSignature: [4, 4], tracks: [track('melody', 'melody', notes)] };
    localStorage.setItem('qv-session-v1', JSON.stringify({
      schemaVersion: 1, savedAt: '2026-03-04T05:00:00.000Z', project, harmonySettings: { preset: 'basic-triads' }, keySource: 'auto', lastDetectedFingerprint: '', scaleLockEnabled: false,
    }));
    expect(restoreAtLaunch()).toBe(true);
    expect(projectStore.getState().project.tracks[0].notes.map((x) => x.pitch)).toEqual(notes.map((x) => x.pitch));
    expect(projectStore.getState().triggerFitToNotes).toBe(fits);
  });
});

describe('the engine and notation through the plug-in', () => {
  it('Generate sends the request to qvGenerate and takes its voices; an error answer is a failed generation', async () => {
    projectStore.getState().resetSession();
    projectStore.getState().setNotes('melody', starterNotes());
    juce.answers.qvGenerate = ([text]) => {
      const request = JSON.parse(text as string) as { input: { melodyNotes: ProjectNote[] } };
      return JSON.stringify({ output: { voices: [{ id: 'harmony-1', notes: request.input.melodyNotes.map((m) => ({ ...m, pitch: m.pitch - 4 })) }] }, route: 'r', draws: 1 });
    };
    await generateHarmony();
    expect(juce.calls('qvGenerate')).toHaveLength(1);
    const harmony = projectStore.getState().project.tracks.filter((t) => t.type === 'harmony');
    expect(harmony).toHaveLength(1);
    expect(harmony[0].notes[0].pitch).toBe(starterNotes()[0].pitch - 4);

    juce.answers.qvGenerate = () => '{"error":"engine panic (caught at FFI boundary)"}';
    await generateHarmony();
    expect(noticeStore.getState().error?.text).toBe(FAILURE_TEXT);
    expect(projectStore.getState().project.tracks.filter((t) => t.type === 'harmony')).toEqual(harmony);
    expect(engine.generate).toBeTypeOf('function');
  });

  it('notation requests go to qvNotation as text; an error reply rejects with its message', async () => {
    juce.answers.qvNotation = ([text]) => (JSON.parse(text as string).op === 'ping' ? '{"pong":true}' : '{"error":"unknown op"}');
    await expect(callNotation({ op: 'ping' })).resolves.toEqual({ pong: true });
    await expect(callNotation({ op: 'nope' })).rejects.toEqual(new NotationError('unknown op'));
    expect(juce.calls('qvNotation')).toEqual([['{"op":"ping"}'], ['{"op":"nope"}']]);
  });
});

describe('playback as the plug-in preview', () => {
  const project = (tracks: Track[]): Project => ({ tempo: 90, timeSignature: [3, 4], key: null, scale: null, tracks });

  it('plays the audible parts from the playhead in beats, one channel and program per part, with the click on its grid', async () => {
    const player = new PluginPlayer();
    player.setMasterVolume(0.5);
    const tracks = [
      track('melody', 'melody', [n(60, 0), n(62, 2)]),
      track('harmony-1', 'harmony', [n(55, 0), n(57, 2)], { instrument: 'strings' }),
      track('harmony-2', 'harmony', [n(48, 2)], { muted: true }),
    ];
    await player.play(project(tracks), { playheadBeats: 2, metronome: true, metronomeVolume: 0.5 });
    const [text] = juce.calls('qvPreviewStart').at(-1)!;
    const request = JSON.parse(text as string);
    expect(request).toMatchObject({ tempoBpm: 90, loop: false, perPartChannels: true, clickOriginBeats: 2, clickBarBeats: 3, masterGain: 0.2 });
    expect(request.notes.map((x: { pitch: number; startBeats: number; voice: number }) => [x.pitch, x.startBeats, x.voice])).toEqual([[62, 0, 0], [57, 0, 2]]);
    expect(juce.calls('qvProgramChange').map((c) => c[0])).toEqual([0, 2]);
    expect(juce.calls('qvMetronome').at(-1)).toEqual([2, 0.5]);
    expect(player.getPositionSeconds()).toBeGreaterThanOrEqual((2 * 60) / 90);
    // A note to hear while it plays would replace the arrangement: nothing is sent.
    const previews = juce.calls('qvPreviewStart').length;
    await player.previewNote(70);
    expect(juce.calls('qvPreviewStart')).toHaveLength(previews);
    await player.stop();
    expect(juce.calls('qvPreviewStop')).toHaveLength(1);
    await player.previewNote(70, 'piano', 0.5);
    expect(JSON.parse(juce.calls('qvPreviewStart').at(-1)![0] as string).notes).toEqual([{ pitch: 70, startBeats: 0, durationBeats: 0.5, velocity: 0.7, voice: 0 }]);
    expect(juce.calls('qvPreviewSetMix')).toEqual([[0.2, -1]]);
  });
});

describe('the harmony as the live part the host plays', () => {
  beforeEach(() => {
    projectStore.getState().resetSession();
    hostTransportStore.setState({ playing: false, beats: 0, canControl: false });
  });

  it('holds the audible harmony parts on their own channels, and nothing without them', () => {
    const tracks = [
      track('melody', 'melody', [n(60, 0)]),
      track('harmony-1', 'harmony', [n(55, 1, 0.5, 0.6)]),
      track('harmony-2', 'harmony', [n(52, 0)], { muted: true }),
      track('harmony-3', 'harmony', [n(48, 0)]),
    ];
    const request = JSON.parse(liveRequest({ tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks })!);
    expect(request).toEqual({
      perPartChannels: true,
      notes: [{ pitch: 48, startBeats: 0, durationBeats: 1, velocity: 0.8, voice: 3 }, { pitch: 55, startBeats: 1, durationBeats: 0.5, velocity: 0.6, voice: 2 }],
    });
    expect(liveRequest({ tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks: tracks.slice(0, 1) })).toBeNull();
  });

  it('follows the parts, the host tempo and transport, and hands the space key to the host outside text fields', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval'] });
    juce.answers.qvCanControlTransport = () => 'true';
    const stop = installPluginHost();
    await vi.advanceTimersByTimeAsync(10);
    expect(juce.calls('qvLiveStart')).toEqual([]);  // no harmony: nothing to play
    expect(hostTransportStore.getState().canControl).toBe(true);
    const s = projectStore.getState();
    s.setTracks([...s.project.tracks, track('harmony-1', 'harmony', [n(55, 0)])]);
    s.setTracks([...projectStore.getState().project.tracks]);
    await vi.advanceTimersByTimeAsync(400);
    expect(juce.calls('qvLiveStart')).toHaveLength(1);
    projectStore.getState().setTracks(projectStore.getState().project.tracks.filter((t) => t.type !== 'harmony'));
    await vi.advanceTimersByTimeAsync(400);
    expect(juce.calls('qvLiveStop')).toHaveLength(1);

    juce.fire('qvHostTempo', { bpm: 96.5, looping: false });
    expect(projectStore.getState().project.tempo).toBe(96.5);
    juce.fire('qvHostTempo', { bpm: 'fast' });
    expect(projectStore.getState().project.tempo).toBe(96.5);
    juce.fire('qvHostTransport', { beats: 4.825, playing: true });
    expect(playheadPosition.get()).toBeCloseTo((4.825 * 60) / 96.5, 9);
    expect(hostTransportStore.getState()).toMatchObject({ playing: true, beats: 4.825 });

    expect(juce.calls('qvSetHostSpaceForwarding')).toEqual([[true]]);
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    field.blur();
    await vi.advanceTimersByTimeAsync(10);
    expect(juce.calls('qvSetHostSpaceForwarding')).toEqual([[true], [false], [true]]);
    field.remove();
    stop();
  });
});

describe('capture', () => {
  it('places drained notes on the host timeline and takes the velocity only when asked', () => {
    const phrase = JSON.stringify({ bpm: 120, timeSigNum: 4, timeSigDen: 4, originBeat: 8.5,
      notes: [{ pitch: 64, startBeats: 0, durationBeats: 0.5, velocity: 0.4 }, { pitch: 66.2, startBeats: 1.25, durationBeats: 0, velocity: 1 }, { pitch: 'x' }] });
    expect(phraseNotes(phrase, true)).toEqual([{ pitch: 64, start: 8.5, duration: 0.5, velocity: 0.4 }, { pitch: 66, start: 9.75, duration: 0.0625, velocity: 1 }]);
    expect(phraseNotes(phrase, false).map((x) => x.velocity)).toEqual([0.9, 0.9]);
    expect(phraseNotes('', true)).toEqual([]);
  });
});

describe('a take captured by the plug-in', () => {
  const options = (over: Partial<RecordingOptions> = {}): RecordingOptions => ({
    deviceId: null, tempoBpm: 100, beatsPerBar: 3, quartersPerBeat: 1, countInBars: 1, metronomeEnabled: false, metronomeVolume: 0.5,
    metronomeClick: () => {}, onLiveNotes: vi.fn(), onCommitTake: vi.fn(), getStartBeat: () => 0, onPlayheadBeats: () => {},
    recordVelocityFromKeyboard: false, onDeviceLost: () => {}, onMonoOverlap: () => {}, ...over,
  });
  const phrase = (originBeat: number, notes: { pitch: number; startBeats: number; durationBeats: number }[]) =>
    JSON.stringify({ bpm: 100, timeSigNum: 3, timeSigDen: 4, originBeat, notes: notes.map((x) => ({ ...x, velocity: 1 })) });

  it('arms, runs its clock with a count-in from the start, grows the take drain by drain and commits it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval'] });
    hostTransportStore.setState({ playing: false, beats: 0, canControl: false });
    // The count-in's notes are left out; one a little early starts the take.
    const drains = [phrase(-3, [{ pitch: 48, startBeats: 0, durationBeats: 1 }]), phrase(-0.125, [{ pitch: 60, startBeats: 0, durationBeats: 1 }]), '',
      phrase(2, [{ pitch: 62, startBeats: 0, durationBeats: 0.5 }])];
    juce.answers.qvGetCapturedPhrase = () => drains.shift() ?? '';
    const o = options();
    const { result } = renderHook(() => usePluginCapture(o));
    act(() => result.current.startRecording());
    expect(result.current.phase).toBe('recording');
    for (let i = 0; i < 4; i++) await act(() => vi.advanceTimersByTimeAsync(150));
    expect(juce.calls('qvSetArmed')).toEqual([[true]]);
    expect(juce.calls('qvClockStart')).toEqual([[100, -3, 3, 4]]);
    expect(juce.calls('qvMetronome')).toEqual([[1, 0.5]]);
    expect((o.onLiveNotes as ReturnType<typeof vi.fn>).mock.calls.at(-1)![0].map((x: ProjectNote) => [x.pitch, x.start])).toEqual([[60, 0], [62, 2]]);
    await act(async () => {
      result.current.stopRecording();
      await settle();
    });
    expect(result.current.phase).toBe('idle');
    expect(juce.calls('qvSetArmed').at(-1)).toEqual([false]);
    expect(juce.calls('qvClockStop')).toHaveLength(1);
    expect(o.onCommitTake).toHaveBeenCalledWith(
      [{ pitch: 60, start: 0, duration: 1, velocity: 0.9 }, { pitch: 62, start: 2, duration: 0.5, velocity: 0.9 }], { startBeat: 0, endBeat: 2.5 });
  });

  it('follows the host while it plays: no clock of its own', async () => {
    hostTransportStore.setState({ playing: true, beats: 16, canControl: false });
    const { result } = renderHook(() => usePluginCapture(options({ getStartBeat: () => 16 })));
    act(() => result.current.startRecording());
    await act(() => settle());
    await act(async () => {
      result.current.stopRecording();
      await settle();
    });
    expect(juce.calls('qvClockStart')).toEqual([]);
    expect(juce.calls('qvSetArmed')).toEqual([[true], [false]]);
  });
});

describe('projects and files through the plug-in', () => {
  it('saves projects into the store under a free name, and over their own name after that', async () => {
    const written: unknown[][] = [];
    juce.answers.qvProjectList = () => JSON.stringify([{ file: 'Song.tsr', savedAt: '', size: 1 }, { file: 'song 2.tsr', savedAt: '', size: 1 }]);
    juce.answers.qvProjectWrite = (params) => {
      written.push(params);
      return true;
    };
    const request = { bytes: new TextEncoder().encode('{"p":1}'), suggestedName: 'Song.tsr', currentPath: null, defaultDir: null, description: 'Tessiro Project', extension: '.tsr', mimeType: 'application/json', autoNumberIfExists: true };
    expect(await saveFileWithDialog(request)).toEqual({ success: true, path: 'Song 3.tsr' });
    expect(await saveFileWithDialog({ ...request, currentPath: 'Song 3.tsr' })).toEqual({ success: true, path: 'Song 3.tsr' });
    expect(written).toEqual([['Song 3.tsr', '{"p":1}'], ['Song 3.tsr', '{"p":1}']]);
    juce.answers.qvProjectWrite = () => false;
    const failed = await saveFileWithDialog({ ...request, currentPath: 'Song 3.tsr' });
    expect(failed).toMatchObject({ success: false });
    expect((failed as { error: string }).error).toContain('Song 3.tsr');
  });

  it('other files leave through the save dialog by kind; a refused dialog is a cancel, a place that took nothing says why', async () => {
    juce.answers.qvExportFile = () => true;
    juce.answers.qvExportMidi = () => false;
    const bytes = new Uint8Array([1, 2, 3]);
    const base = { bytes, currentPath: null, defaultDir: null, description: '', mimeType: '', autoNumberIfExists: false };
    expect(await saveFileWithDialog({ ...base, suggestedName: 'Score', extension: 'pdf' })).toEqual({ success: true });
    expect(await saveFileWithDialog({ ...base, suggestedName: 'Take.mid', extension: '.mid' })).toEqual({ success: false, cancelled: true });
    expect(juce.calls('qvExportFile')).toEqual([['AQID', 'Score', 'pdf']]);
    expect(juce.calls('qvExportMidi')).toEqual([['AQID', 'Take.mid']]);
    juce.answers.qvExportMidi = () => ({ error: 'No such file or directory (os error 2)', path: '/home/u/Music/Take.mid' });
    expect(await saveFileWithDialog({ ...base, suggestedName: 'Take.mid', extension: '.mid' })).toEqual({ success: false,
      error: 'Tessiro couldn\'t export "Take.mid": the folder it was in no longer exists. Pick a new location and export again.' });
  });

  it('the export dialog names the folder the save dialog starts in, and an export that wrote nothing says why', async () => {
    seedPluginState({ state: '', preferences: '', exportFolder: '/home/u/Documents/Tessiro' });
    projectStore.getState().resetSession();
    projectStore.getState().setNotes('melody', [n(60, 0), n(62, 1)]);
    const { ExportDialog, exportMidi } = await import('../src/import/ExportDialog');
    render(createElement(ExportDialog, { open: true, onClose: () => {} }));
    expect(screen.getByTestId('export-location-display').textContent).toBe('/home/u/Documents/Tessiro');
    expect(screen.getByTestId('export-browse-hint').getAttribute('data-tooltip'))
      .toBe('Tessiro asks where to save each file when you export, starting in this folder');
    cleanup();
    const cases: [unknown, string | null, string | null][] = [
      [true, 'Exported separate tracks: Song · 1 file', null],
      [false, null, null],  // cancelled: nothing said, nothing changed
      [{ error: 'Not a directory (os error 20)', path: '/home/u/x/Song.mid' }, null, 'Tessiro couldn\'t export "Song.mid". Pick another location and export again.'],
    ];
    for (const [answer, status, error] of cases) {
      noticeStore.setState({ status: null, error: null });
      juce.answers.qvExportMidi = () => answer;
      expect(await exportMidi('separate-tracks', 'Song', null)).toBe(!error);
      expect(noticeStore.getState().status?.message ?? null).toBe(status);
      expect(noticeStore.getState().error?.text ?? null).toBe(error);
    }
    expect(juce.calls('qvExportMidi').map((c) => c[1])).toEqual(['Song.mid', 'Song.mid', 'Song.mid']);
  });

  it('opens a stored project by name and a chosen one through the open dialog, each taken in its pieces', async () => {
    // The plug-in holds one read at a time, its document in pieces; a refusal names the file, the cause and its kind.
    let held: string[] = [];
    const hold = (text: string, extra: Record<string, unknown> = {}) => {
      held = [text.slice(0, 3), text.slice(3)];
      return { read: 7, pieces: 2, ...extra };
    };
    juce.answers.qvProjectPiece = ([read, i]) => (read === 7 ? held[i as number] ?? '' : '');
    juce.answers.qvProjectRead = ([name]) => (name === 'Song.tsr' ? hold('{"p":1}')
      : name === 'Big.tsr' ? { error: 'cannot read Big.tsr: it holds more than a song can (too large to read: …)', name: 'Big.tsr', kind: 'more-than-a-song' }
        : '');
    juce.answers.qvImportProject = () => hold('{"p":2}', { name: 'Chosen.qvz' });
    const opened = await openFileAtPath('Song.tsr');
    expect(opened).toEqual({ document: { p: 1 }, name: 'Song.tsr', path: 'Song.tsr' });
    expect(juce.calls('qvProjectPiece')).toEqual([[7, 0], [7, 1]]);
    const gone = await openFileAtPath('Gone.tsr').catch((e: unknown) => e);
    expect(gone).toBeInstanceOf(FileOpenError);
    expect((gone as FileOpenError).missing).toBe(true);
    const big = await openFileAtPath('Big.tsr').catch((e: unknown) => e);
    expect(big).toBeInstanceOf(FileOpenError);
    expect([(big as FileOpenError).missing, (big as FileOpenError).message]).toEqual([false,
      '"Big.tsr" holds more than a song can: opened, it would take more memory than the largest song Tessiro holds. If you have another copy, open that one.']);
    const picked = await openFileWithDialog({ description: '', extensions: ['.tsr', '.qvz'], mimeType: '', defaultDir: null });
    expect(picked).toEqual({ document: { p: 2 }, name: 'Chosen.qvz' });
    juce.answers.qvImportProject = () => ({ error: 'cannot read Cut.tsr: it is not a JSON document (…)', name: 'Cut.tsr', kind: 'not-json' });
    await expect(openFileWithDialog({ description: '', extensions: ['.tsr'], mimeType: '', defaultDir: null })).rejects.toThrow(
      "Tessiro couldn't open that file. It isn't a Tessiro project, or it's damaged. If you have another copy, open that one.");
    // A piece the plug-in no longer holds fails the read.
    juce.answers.qvImportProject = () => ({ read: 8, pieces: 1 });
    await expect(openFileWithDialog({ description: '', extensions: ['.tsr'], mimeType: '', defaultDir: null })).rejects.toBeInstanceOf(FileOpenError);
    juce.answers.qvImportProject = () => '';
    expect(await openFileWithDialog({ description: '', extensions: ['.tsr'], mimeType: '', defaultDir: null })).toBeNull();
  });
});

describe('updates through the plug-in', () => {
  it.each([
    ['{"version":"1.2.0","notes":"New"}', { status: 'available', update: { version: '1.2.0', notes: 'New' } }],
    ['{"version":"v1.1.1"}', { status: 'none' }],
    ['{"version":"1.0.9"}', { status: 'none' }],
  ])('a manifest %s against 1.1.1', (text, expected) => {
    expect(manifestCheck(text, '1.1.1')).toEqual(expected);
  });

  it('asks qvCheckForUpdate; no answer (offline) or no version is a failed check', async () => {
    juce.answers.qvCheckForUpdate = () => '';
    expect((await checkForUpdate()).status).toBe('error');
    juce.answers.qvCheckForUpdate = () => '<html>502</html>';
    expect((await checkForUpdate()).status).toBe('error');
    expect(juce.calls('qvCheckForUpdate')).toHaveLength(2);
  });
});

describe('pages outside the plug-in', () => {
  afterEach(() => cleanup());

  it("the release history opens through the plug-in's keyword", async () => {
    render(createElement(WhatsNewDialog, { version: '1.2.0', lines: [{ label: null, text: 'New' }], onClose: () => {} }));
    fireEvent.click(screen.getByText('Full release history'));
    await settle();
    expect(juce.calls('qvOpenUrl')).toEqual([['whats-new']]);
  });

  it('feedback by e-mail: the message goes to the clipboard and the plug-in opens the support address; nothing counts as sent', async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const onSent = vi.fn();
    try {
      render(createElement(FeedbackDialog, { onClose: () => {}, onSent }));
      fireEvent.change(screen.getByTestId('feedback-message'), { target: { value: 'The click is late' } });
      fireEvent.click(screen.getByTestId('feedback-send'));
      await act(() => settle());
      fireEvent.click(await screen.findByTestId('feedback-open-email'));
      await act(() => settle());
      expect(writeText).toHaveBeenCalledTimes(1);
      expect(writeText.mock.calls[0][0]).toContain('The click is late');
      expect(juce.calls('qvOpenUrl')).toEqual([['support']]);
      expect(screen.getByTestId('feedback-notice').textContent).toBe(`Copied. Paste it into an email to ${SUPPORT_EMAIL}.`);
      expect(onSent).not.toHaveBeenCalled();
    } finally {
      delete (navigator as { clipboard?: unknown }).clipboard;
    }
  });
});
