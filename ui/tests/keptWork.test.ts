import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTOSAVE_KEY, clearRecoveryData, installSessionSnapshot, saveNow } from '../src/project/autosave';
import { joinRecord, readKeptRecord, resetKeptWork, splitRecord } from '../src/project/keptWork';
import { projectStore } from '../src/project/projectStore';
import { markCleanNow } from '../src/project/savedWork';
import { noticeStore } from '../src/shell/notices';
import { resetStorageState } from '../src/stores/storage';
import { installFakeShell, type FakeShell } from './fakeShell';

const note = (pitch: number, start: number) => ({ pitch, start, duration: 1, velocity: 0.8 });
const track = (id: string, pitches: number[]) => ({ id, type: id === 'melody' ? 'melody' : 'harmony', name: id, notes: pitches.map(note), muted: false, solo: false, instrument: 'piano' });

describe('the record split for the program', () => {
  const record = {
    version: 1, savedAt: '2026-03-04T05:06:07.000Z', harmonySettings: { preset: 'basic-triads' },
    project: {
      tempo: 100, tracks: [track('melody', [60, 62]), track('harmony-1', [55])],
      harmonyVersions: { current: 2, made: 3, list: [
        { num: 1, tracks: [track('harmony-1', [52]), track('harmony-2', [48])] },
        { num: 2, tracks: [] },
        { num: 3, tracks: 'not a list of tracks' },
      ] },
    },
  };

  it('comes out as the tracks of the song and of each version, in order, and is joined again whole', () => {
    const { head, pieces } = splitRecord(record);
    expect(pieces.map((t) => (t as { id: string }).id)).toEqual(['melody', 'harmony-1', 'harmony-1', 'harmony-2']);
    expect(head.layout).toEqual([2, 2, 0, -1]);
    expect(JSON.stringify(head)).not.toContain('"notes"');
    // As the program hands it back: the head and the pieces, each as JSON read them.
    expect(joinRecord(JSON.parse(JSON.stringify({ head, pieces })))).toEqual(record);
    // A record without versions.
    const plain = { ...record, project: { tempo: 90, tracks: [track('melody', [60])] } };
    expect(joinRecord(JSON.parse(JSON.stringify(splitRecord(plain))))).toEqual(plain);
  });

  it.each([
    ['a piece too few', (d: { pieces: unknown[] }) => d.pieces.pop()],
    ['a piece too many', (d: { pieces: unknown[] }) => d.pieces.push({})],
    ['a layout that is no list', (d: { head: Record<string, unknown> }) => (d.head.layout = 'x')],
    ['a layout of another count of versions', (d: { head: { layout: number[] } }) => d.head.layout.push(0)],
    ['tracks left in the head', (d: { head: { project: { tracks: unknown[] } } }) => d.head.project.tracks.push({})],
  ])('refuses %s', (_what, damage) => {
    const document = JSON.parse(JSON.stringify(splitRecord(record)));
    damage(document as never);
    expect(joinRecord(document)).toBeNull();
  });
});

describe('the record the desktop program keeps', () => {
  let shell: FakeShell;
  const work = (op: string) => shell.calls.filter((c) => c.name === 'work_record' && c.args.op === op);
  const refuse = () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('quota'); });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  };

  beforeEach(() => {
    localStorage.clear();
    resetStorageState();
    shell = installFakeShell();
    resetKeptWork();
    projectStore.getState().resetSession();
    clearRecoveryData();
    markCleanNow('clean');
    shell.calls.length = 0;
    noticeStore.setState({ error: null });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  /** Runs `work` with the session snapshot written 250 ms after each change, on fake timers. */
  async function withSnapshots(work: (s: ReturnType<typeof projectStore.getState>) => Promise<void>) {
    vi.useFakeTimers();
    const snapshots = installSessionSnapshot();
    try {
      await work(projectStore.getState());
    } finally {
      snapshots();
    }
  }

  it('takes a song the storage refuses within the snapshot\'s write, sends only what changed, and is removed once the storage takes it again', () => withSnapshots(async (s) => {
    refuse();
    s.setNotes('melody', [note(60, 0), note(62, 1)]);
    s.setProject({ ...projectStore.getState().project, tracks: [...projectStore.getState().project.tracks, track('harmony-1', [55]) as never] });
    await vi.advanceTimersByTimeAsync(300);
    // Every track a piece, then the head; the storage's notice is not shown, the program holds the work.
    expect(work('piece').map((c) => JSON.parse(c.args.text as string).id)).toEqual(['melody', 'harmony-1']);
    expect(work('head')).toHaveLength(1);
    expect(noticeStore.getState().error).toBeNull();
    const kept = await readKeptRecord();
    expect((kept!.project as { tracks: { notes: unknown[] }[] }).tracks.map((t) => t.notes.length)).toEqual([2, 1]);

    // An edit of the melody sends the melody alone.
    shell.calls.length = 0;
    s.setNotes('melody', [note(64, 0)]);
    await vi.advanceTimersByTimeAsync(300);
    expect(work('piece').map((c) => JSON.parse(c.args.text as string).id)).toEqual(['melody']);
    expect(shell.workRecord.pieces.size).toBe(2);

    // The program's write fails as well: now the notice says the backup is out of room.
    vi.restoreAllMocks();
    refuse();
    shell.failAlways.set('work_record', 'No space left on device (os error 28)');
    s.setNotes('melody', [note(65, 0)]);
    await vi.advanceTimersByTimeAsync(300);
    expect(noticeStore.getState().error?.text).toBe('Tessiro has run out of room for its automatic backup. Use Save Project… to keep your work safe.');
    shell.failAlways.clear();

    // The storage takes the record again: the program's older copy goes.
    vi.restoreAllMocks();
    shell.calls.length = 0;
    expect(saveNow()).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(work('remove')).toHaveLength(1);
    expect(shell.workRecord.head).toBeNull();
  }));

  it('takes a song whose snapshot the storage takes but leaves no room beside it for the autosave record', () => withSnapshots(async (s) => {
    // Some 2.9 MB of snapshot: more than half of what the storage holds.
    s.setNotes('melody', Array.from({ length: 50_000 }, (_, i) => note(60 + (i % 12), i)));
    await vi.advanceTimersByTimeAsync(300);
    expect(localStorage.getItem('qv-session-v1')!.length).toBeGreaterThan(2.5 * 1024 * 1024);
    expect(shell.workRecord.head).not.toBeNull();
    s.setNotes('melody', [note(60, 0)]);
    await vi.advanceTimersByTimeAsync(300);
    expect(work('head')).toHaveLength(1);
  }));

  it('is not written for a song without unsaved work, and one it held then goes', () => withSnapshots(async (s) => {
    refuse();
    s.setNotes('melody', [note(60, 0)]);
    await vi.advanceTimersByTimeAsync(300);
    expect(shell.workRecord.head).not.toBeNull();
    // As the file it was saved to holds it.
    markCleanNow('clean');
    s.setTempo(projectStore.getState().project.tempo);
    s.setProjectName('Saved');
    await vi.advanceTimersByTimeAsync(300);
    expect(shell.workRecord.head).toBeNull();
    expect(work('piece')).toHaveLength(1);
  }));
});

describe('the restore at launch with the program\'s record', () => {
  // Each case is a fresh page: the stores and the restore's memory start anew.
  async function launch(stored: { local?: string; kept?: string }) {
    localStorage.clear();
    const project = (pitch: number) => ({ tempo: 100, timeSignature: [4, 4], tracks: [track('melody', [pitch])] });
    if (stored.local) {
      localStorage.setItem(AUTOSAVE_KEY, JSON.stringify({ version: 1, savedAt: stored.local, project: project(60), harmonySettings: {}, keySource: 'auto' }));
      localStorage.setItem('qv-autosave-timestamp', stored.local);
    }
    vi.resetModules();
    const { installFakeShell: install } = await import('./fakeShell');
    const shell = install();
    if (stored.kept) {
      const { splitRecord: split } = await import('../src/project/keptWork');
      const { head, pieces } = split({ version: 1, savedAt: stored.kept, project: project(72), harmonySettings: {}, keySource: 'auto' });
      shell.workRecord.head = { text: JSON.stringify(head), order: pieces.map((_, i) => `p${i}`) };
      pieces.forEach((p, i) => shell.workRecord.pieces.set(`p${i}`, JSON.stringify(p)));
    }
    const { openAtLaunch } = await import('../src/project/projectFiles');
    const { projectStore: store } = await import('../src/project/projectStore');
    const restored = await openAtLaunch();
    return { restored, pitch: store.getState().project.tracks[0].notes[0]?.pitch ?? null, keptAfter: shell.workRecord.head !== null };
  }
  const early = '2026-03-04T05:00:00.000Z';
  const late = '2026-03-04T05:00:04.000Z';

  it.each([
    ['the program\'s record alone', { kept: early }, { restored: true, pitch: 72, keptAfter: true }],
    ['the program\'s record, newer than the storage\'s', { local: early, kept: late }, { restored: true, pitch: 72, keptAfter: true }],
    ['the storage\'s, newer: the program\'s goes', { local: late, kept: early }, { restored: true, pitch: 60, keptAfter: false }],
    ['neither', {}, { restored: false, pitch: null, keptAfter: false }],
  ])('%s', async (_what, stored, expected) => {
    expect(await launch(stored)).toEqual(expected);
  });
});
