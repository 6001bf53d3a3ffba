// The songs at the song bounds, saved by the page and read as a file dropped on
// the window is read: the reader gives one answer for the same bytes however
// they arrive, in pieces of one byte to the whole file, or from a file that
// hands back less than it is asked for; and a file that hands back nothing is
// unreadable, never a song past the bounds.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { BOUND_SONGS, boundSong, songDigest } from '../walkthrough/bound-songs.mjs';
import { harmonySettingsDefaults } from '../src/project/harmonySettings';
import { MAX_PROJECT_FILE_BYTES, type Project } from '../src/project/model';
import { openProject, saveDocument } from '../src/project/projectFiles';
import { projectStore } from '../src/project/projectStore';
import { noticeStore } from '../src/shell/notices';
import { compactReader, readCompactJson } from '../src/bridge/compactJson';
import { PROJECT_JSON_BOUNDS } from '../src/bridge/fileAccess';
import { installFakeShell, type FakeShell } from './fakeShell';

let shell: FakeShell;
// The web view's Base64 is its own, as fast as a copy; the test environment's is written in script.
beforeAll(() => vi.stubGlobal('btoa', (text: string) => Buffer.from(text, 'latin1').toString('base64')));
afterAll(() => {
  vi.unstubAllGlobals();
  projectStore.getState().resetSession();
});
beforeEach(() => {
  shell = installFakeShell();
  projectStore.getState().resetSession();
  noticeStore.setState({ error: null });
});

/** The reader's text of `bytes` fed in pieces of `size` (one byte at a time without a new array for each). */
function compacted(bytes: Uint8Array, size: number): Buffer {
  const reader = compactReader(PROJECT_JSON_BOUNDS);
  if (size === 1) {
    const one = new Uint8Array(1);
    for (const b of bytes) {
      one[0] = b;
      reader.feed(one);
    }
  } else for (let at = 0; at < bytes.length; at += size) reader.feed(bytes.subarray(at, at + size));
  return Buffer.from(reader.end());
}

describe('a song at the bounds dropped on the window', () => {
  // One byte, a few, past a page of memory, past a megabyte, the 8 MiB the reader asks for.
  const PIECES = [1, 3, 4099, (1 << 20) + 1, 8 << 20];
  it.each(BOUND_SONGS)('the song of %s reads as the same text however its bytes arrive', async (kind: string) => {
    const s = projectStore.getState();
    const { project, harmonySettings } = boundSong(kind) as { project: Project; harmonySettings: { voices: number } };
    s.setProject(project);
    s.setProjectName(kind);
    s.replaceHarmonySettings({ ...harmonySettingsDefaults(), ...harmonySettings });
    const path = `/home/walker/Documents/Tessiro/${kind}.tsr`;
    shell.answers.set('plugin:dialog|save', path);
    expect(await saveDocument(true)).toBe(true);
    const bytes = shell.files.get(path)!;
    s.resetSession();
    const whole = compacted(bytes, MAX_PROJECT_FILE_BYTES);
    for (const size of PIECES) expect(compacted(bytes, size).equals(whole), `pieces of ${size} bytes`).toBe(true);
    // A file asked for 8 MiB at a time that hands back a page less every other time.
    let shortened = 0;
    const short = { size: bytes.length, slice: (from: number, to: number) => ({
      arrayBuffer: async () => bytes.slice(from, shortened++ % 2 === 0 ? to - 4096 : to).buffer,
    }) } as unknown as Blob;
    const read = await readCompactJson(short, PROJECT_JSON_BOUNDS) as { project: Project };
    expect(shortened).toBeGreaterThan(bytes.length / (8 << 20));
    expect(songDigest(read.project)).toEqual(songDigest(JSON.parse(whole.toString('utf8')).project));
  }, 300_000);

  it('is refused as unreadable, never as more than a song, when the file hands back nothing', async () => {
    const text = new TextEncoder().encode(JSON.stringify({ version: '1.0.0', fileType: 'tessiro-project', name: 'Gone', createdAt: '', savedAt: '',
      project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks: [] }, harmonySettings: {}, generationConfig: {}, appState: {} }));
    // Its first 40 bytes, then nothing.
    const gone = { name: 'Gone.tsr', size: text.length, slice: (from: number) => ({ arrayBuffer: async () => text.slice(from, Math.max(from, 40)).buffer }) } as unknown as File;
    expect(await openProject({ dropped: gone })).toBe(false);
    expect(noticeStore.getState().error?.text).toBe('Tessiro couldn\'t open "Gone.tsr". If it\'s on an external drive, check it\'s connected, then try again.');
  });
});
