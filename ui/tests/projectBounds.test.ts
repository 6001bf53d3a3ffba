// Songs at the song bounds, saved by the program and opened again through
// every way in: the open dialog, Open Recent, a drop on the window, a file
// handed over at start, and the autosave record. Each saved file is within
// the largest the program opens, and each way brings back the song as it was
// saved, its versions with it.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { BOUND_SONGS, boundSong, songDigest } from '../walkthrough/bound-songs.mjs';
import { harmonySettingsDefaults } from '../src/project/harmonySettings';
import { MAX_PROJECT_FILE_BYTES, MAX_SONG_NOTES, songNoteCount, type Project } from '../src/project/model';
import { openFilesFromShell, openProject, saveDocument } from '../src/project/projectFiles';
import { projectStore } from '../src/project/projectStore';
import { autosaveRecord, recover, saveNow } from '../src/project/autosave';
import { keepInProgram, readKeptRecord } from '../src/project/keptWork';
import { noticeStore } from '../src/shell/notices';
import { forgetRecentProjects, recentProjects } from '../src/project/projectFile';
import { resetStorageState } from '../src/stores/storage';
import { installFakeShell, type FakeShell } from './fakeShell';
import { readCompactJson } from '../src/bridge/compactJson';
import { PROJECT_JSON_BOUNDS } from '../src/bridge/fileAccess';

const FOLDER = '/home/walker/Documents/Tessiro';
let shell: FakeShell;

// The web view's Base64 is its own, as fast as a copy; the test environment's is written in script.
beforeAll(() => vi.stubGlobal('btoa', (text: string) => Buffer.from(text, 'latin1').toString('base64')));
afterAll(() => vi.unstubAllGlobals());

beforeEach(() => {
  localStorage.clear();
  resetStorageState();
  forgetRecentProjects();
  shell = installFakeShell();
  projectStore.getState().resetSession();
  noticeStore.setState({ error: null });
});
afterAll(() => projectStore.getState().resetSession());

/** A file dropped on the window, as the web view hands it over. */
function droppedFile(name: string, bytes: Uint8Array, size = bytes.length): File {
  let read = false;
  return {
    name, size, get read() { return read; },
    arrayBuffer: async () => {
      read = true;
      return bytes.byteOffset === 0 && bytes.length === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer;
    },
    slice: (from?: number, to?: number) => ({
      arrayBuffer: async () => {
        read = true;
        return bytes.slice(from, to).buffer;
      },
    }),
  } as unknown as File;
}

/** Every way in, each from an empty song; true when the song opened. */
const WAYS: [string, (path: string, bytes: Uint8Array) => Promise<boolean>][] = [
  ['the open dialog', async (path) => {
    shell.answers.set('plugin:dialog|open', path);
    return openProject({ dialog: true });
  }],
  ['Open Recent', async (path) => openProject({ path: recentProjects().find((p) => p === path)! })],
  ['a drop on the window', async (path, bytes) => openProject({ dropped: droppedFile(path.slice(FOLDER.length + 1), bytes) })],
  ['a file handed over at start', async (path) => {
    shell.answers.set('take_opened_files', [path]);
    await openFilesFromShell();
    return projectStore.getState().currentProjectPath === path;
  }],
];

describe('songs at the bounds', () => {
  it.each(BOUND_SONGS)('the song of %s, saved, opens again through every way in', async (kind: string) => {
    const s = projectStore.getState();
    const want = (() => {
      // The song is held by the store alone from here.
      const { project, harmonySettings } = boundSong(kind) as { project: Project; harmonySettings: { voices: number } };
      expect(songNoteCount(project.tracks)).toBeLessThanOrEqual(MAX_SONG_NOTES);
      s.setProject(project);
      s.setProjectName(kind);
      s.replaceHarmonySettings({ ...harmonySettingsDefaults(), ...harmonySettings });
      return { song: songDigest(project), voices: harmonySettings.voices };
    })();
    const path = `${FOLDER}/${kind}.tsr`;
    shell.answers.set('plugin:dialog|save', path);
    expect(await saveDocument(true)).toBe(true);
    shell.answers.delete('plugin:dialog|save');
    const bytes = shell.files.get(path)!;
    expect(bytes.length).toBeLessThanOrEqual(MAX_PROJECT_FILE_BYTES);
    // Every member the program writes is one the reader knows: none counts as a member the song does not use.
    const shape = PROJECT_JSON_BOUNDS.shape!;
    await expect(readCompactJson(droppedFile('Known.tsr', bytes), { ...PROJECT_JSON_BOUNDS, shape: { ...shape, maxUnknown: 0 } })).resolves.toBeTruthy();
    console.log(`      ${kind}: a file of ${(bytes.length / 1048576).toFixed(1)} MiB`);
    for (const [way, open] of WAYS) {
      projectStore.getState().resetSession();
      expect(await open(path, bytes), `${kind} through ${way}: ${noticeStore.getState().error?.text}`).toBe(true);
      expect(songDigest(projectStore.getState().project), way).toEqual(want.song);
      expect(projectStore.getState().harmonySettings.voices, way).toBe(want.voices);
    }
    // The autosave record of the song, past what the page's storage holds, kept by the program and read back whole.
    expect(saveNow()).toBe(false);
    expect(await keepInProgram(() => autosaveRecord())).toBe(true);
    projectStore.getState().resetSession();
    expect(recover((await readKeptRecord()).record)).toBe(0);
    expect(songDigest(projectStore.getState().project), 'the autosave').toEqual(want.song);
  }, 300_000);
});

describe('a file dropped on the window', () => {
  it('is read as the shell reads one: a file larger than the program opens is refused unread, with the text of the other ways', async () => {
    const before = projectStore.getState().project;
    const file = droppedFile('Huge.tsr', new Uint8Array(0), MAX_PROJECT_FILE_BYTES + 1);
    expect(await openProject({ dropped: file })).toBe(false);
    expect((file as unknown as { read: boolean }).read).toBe(false);
    expect(noticeStore.getState().error?.text).toBe('"Huge.tsr" is too large to open: Tessiro opens files of up to 512 MB.');
    expect(projectStore.getState().project).toBe(before);
  });
});

describe('the bounds of a song, at their edges', () => {
  const HOLDS_MORE = (name: string) => `"${name}" holds more than a song can: opened, it would take more memory than the largest song Tessiro holds. If you have another copy, open that one.`;
  const MiB = 1048576;
  const track = (i: number, name = `Harmony ${i}`) => ({ id: i === 0 ? 'melody' : `harmony-${i}`, type: i === 0 ? 'melody' : 'harmony', name, notes: [{ pitch: 60, start: i, duration: 1, velocity: 0.8 }], muted: false, solo: false, instrument: 'piano' });
  const file = (tracks: unknown[], extra: Record<string, unknown> = {}) => new TextEncoder().encode(JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name: 'Edge', createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks, ...extra }, harmonySettings: {}, generationConfig: {}, appState: {},
  }));
  const tracks = (count: number) => Array.from({ length: count }, (_, i) => track(i));
  // A member the page does not use of `bytes` as written, its key with it: `"own":[0,0,…,0]` (its last 10 for an even count).
  const unknownOf = (bytes: number) => {
    const count = Math.floor((bytes - '"own":[]'.length + 1) / 2);
    const own = new Array<number>(count).fill(0);
    if ((bytes - '"own":[]'.length) % 2 === 0) own[count - 1] = 10;
    return { own };
  };
  // Each case at its bound and one past: the one within opens, the one past is refused, by the page or the
  // reader before it, with the same notice that it holds more than a song can.
  it.each([
    ['100 tracks', tracks(100), tracks(101)],
    ['a name of 1,000 characters', [track(0, 'n'.repeat(1000))], [track(0, 'n'.repeat(1001))]],
    ['a name of 8 MiB (the longest text the reader takes), and one byte more', null, [track(0, 'n'.repeat(8 * MiB))], [track(0, 'n'.repeat(8 * MiB + 1))]],
    ['32 MiB of long texts, and one byte more', null, [0, 1, 2, 3].map((i) => track(i, 'n'.repeat(8 * MiB))), [...[0, 1, 2, 3].map((i) => track(i, 'n'.repeat(8 * MiB))), track(4, 'n'.repeat(1001))]],
    ['4 MiB of members the page does not use', [[track(0)], unknownOf(4 * MiB)], [[track(0)], unknownOf(4 * MiB + 1)]],
  ] as [string, unknown, ...unknown[]][])('%s', async (_, within, ...past) => {
    const bytesOf = (c: unknown) => (Array.isArray(c) && Array.isArray(c[0]) ? file(c[0], c[1] as Record<string, unknown>) : file(c as unknown[]));
    if (within !== null) {
      projectStore.getState().resetSession();
      expect(await openProject({ dropped: droppedFile('Edge.tsr', bytesOf(within)) }), noticeStore.getState().error?.text).toBe(true);
    }
    for (const c of past) {
      projectStore.getState().resetSession();
      noticeStore.setState({ error: null });
      expect(await openProject({ dropped: droppedFile('Past.tsr', bytesOf(c)) })).toBe(false);
      expect(noticeStore.getState().error?.text).toBe(HOLDS_MORE('Past.tsr'));
    }
  }, 120_000);
});
