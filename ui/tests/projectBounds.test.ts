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
import { recover, saveNow } from '../src/project/autosave';
import { noticeStore } from '../src/shell/notices';
import { forgetRecentProjects, recentProjects } from '../src/project/projectFile';
import { resetStorageState } from '../src/stores/storage';
import { installFakeShell, type FakeShell } from './fakeShell';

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
    console.log(`      ${kind}: a file of ${(bytes.length / 1048576).toFixed(1)} MiB`);
    for (const [way, open] of WAYS) {
      projectStore.getState().resetSession();
      expect(await open(path, bytes), `${kind} through ${way}: ${noticeStore.getState().error?.text}`).toBe(true);
      expect(songDigest(projectStore.getState().project), way).toEqual(want.song);
      expect(projectStore.getState().harmonySettings.voices, way).toBe(want.voices);
    }
    // The autosave record of the song, read back (in this session from memory when the page's storage has no room).
    saveNow();
    projectStore.getState().resetSession();
    expect(recover()).toBe(0);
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
