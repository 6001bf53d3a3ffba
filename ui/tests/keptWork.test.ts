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
    const kept = (await readKeptRecord()).record;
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
    const { restored } = await openAtLaunch();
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

describe('a record the program could not read whole, at the next start', () => {
  const named = (id: string, name: string, pitches: number[]) => ({ ...track(id, pitches), name });
  const record = {
    version: 1, savedAt: '2026-03-04T05:00:04.000Z', harmonySettings: { preset: 'basic-triads' }, keySource: 'auto', scaleLockEnabled: false,
    project: {
      tempo: 100, timeSignature: [4, 4], tracks: [named('melody', 'Melody', [60, 62]), named('harmony-1', 'Harmony 1', [55, 57])],
      harmonyVersions: { current: 2, made: 2, list: [1, 2].map((num) => ({
        num, settings: { preset: 'basic-triads' }, key: null, scale: null, keySource: 'auto', fingerprint: `f${num}`, melody: 'm',
        tracks: [named('harmony-1', 'Harmony 1', num === 1 ? [52, 53] : [55, 57])],
      })) },
    },
  };
  type Document = { damaged?: boolean; head: unknown; pieces: unknown[] };
  /** The record as the program reads it (its head and pieces), damaged by `damage`. */
  const read = (damage: (d: Document) => void = () => {}) => {
    const d = JSON.parse(JSON.stringify(splitRecord(record))) as Document;
    damage(d);
    return d;
  };
  const piece = (at: number, what: unknown) => (d: Document) => {
    d.damaged = true;
    d.pieces[at] = what;
  };
  const WHERE = 'That copy is kept, as it was, in /home/a/.local/state/tessiro/set-aside/unsaved-work-1.';
  const LOST = "Tessiro couldn't read the copy it kept of your unsaved work, so that work doesn't come back.";
  const without = (what: string) => `Your last song is back without ${what}, which Tessiro couldn't read in the copy it kept of your unsaved work. ${WHERE}`;

  /** A fresh page started where the program reads `document` of its record: what the start keeps, sets aside and says. */
  async function start(document: unknown, how: { unreadable?: boolean; noSetAside?: boolean; newerInStorage?: boolean } = {}) {
    localStorage.clear();
    if (how.newerInStorage) {
      const at = '2026-03-04T05:00:09.000Z';
      localStorage.setItem(AUTOSAVE_KEY, JSON.stringify({ version: 1, savedAt: at, project: { tempo: 100, tracks: [named('melody', 'Melody', [72])] }, harmonySettings: {}, keySource: 'auto' }));
      localStorage.setItem('qv-autosave-timestamp', at);
    }
    vi.resetModules();
    const { installFakeShell: install } = await import('./fakeShell');
    const shell = install();
    shell.workRecord.document = document;
    if (how.unreadable) shell.failNext.set('work_record', 'the record holds more than a project file may (512 MiB)');
    const invoke = window.__TESSIRO__!.invoke;
    window.__TESSIRO__!.invoke = async (name: string, args: Record<string, unknown> = {}) => {
      if (how.noSetAside && name === 'work_record' && args.op === 'set_aside') throw 'cannot set the record aside: Permission denied';
      return invoke(name, args);
    };
    const { openAtLaunch } = await import('../src/project/projectFiles');
    const { projectStore: store } = await import('../src/project/projectStore');
    const { launchStore } = await import('../src/project/restore');
    const outcome = await openAtLaunch();
    const { project } = store.getState();
    return {
      keeps: project.tracks.map((t) => `${t.name}: ${t.notes.map((n) => n.pitch).join(' ')}`),
      versions: (project.harmonyVersions?.list ?? []).length,
      setsAside: shell.workRecord.setAside.length,
      says: outcome.damage,
      noTour: launchStore.getState().damaged,
    };
  }

  it.each<[string, () => unknown, Parameters<typeof start>[1], Awaited<ReturnType<typeof start>>]>([
    ['a whole record', () => read(), {},
      { keeps: ['Melody: 60 62', 'Harmony 1: 55 57'], versions: 2, setsAside: 0, says: null, noTour: false }],
    ['its head cut, garbage or empty', () => ({ damaged: true, head: null, pieces: [] }), {},
      { keeps: ['Melody: '], versions: 0, setsAside: 1, says: `${LOST} ${WHERE}`, noTour: true }],
    ['the melody piece missing, cut or garbage', () => read(piece(0, null)), {},
      { keeps: ['Harmony 1: 55 57'], versions: 2, setsAside: 1, says: without('Melody'), noTour: true }],
    ['the melody piece JSON but no track', () => read((d) => (d.pieces[0] = [1, 2])), {},
      { keeps: ['Harmony 1: 55 57'], versions: 2, setsAside: 1, says: without('Melody'), noTour: true }],
    ['a harmony piece missing, cut or garbage', () => read(piece(1, null)), {},
      { keeps: ['Melody: 60 62'], versions: 2, setsAside: 1, says: without('Harmony 1'), noTour: true }],
    ['a piece of a harmony version missing', () => read(piece(2, null)), {},
      { keeps: ['Melody: 60 62', 'Harmony 1: 55 57'], versions: 1, setsAside: 1, says: without('harmony version 1'), noTour: true }],
    // The version heard is the song's own harmony, which stands for its tracks.
    ['a piece of the harmony version heard missing', () => read(piece(3, null)), {},
      { keeps: ['Melody: 60 62', 'Harmony 1: 55 57'], versions: 2, setsAside: 1, says: null, noTour: true }],
    ['every piece of the song missing', () => read((d) => [0, 1].forEach((at) => piece(at, null)(d))), {},
      { keeps: ['Melody: '], versions: 0, setsAside: 1, says: `${LOST} ${WHERE}`, noTour: true }],
    ['pieces that do not fit its head', () => read((d) => d.pieces.pop()), {},
      { keeps: ['Melody: '], versions: 0, setsAside: 1, says: `${LOST} ${WHERE}`, noTour: true }],
    ['a record the program does not read (past a project file\'s bounds)', () => read(), { unreadable: true },
      { keeps: ['Melody: '], versions: 0, setsAside: 1, says: `${LOST} ${WHERE}`, noTour: true }],
    ['a record that cannot be set aside', () => read(piece(0, null)), { noSetAside: true },
      { keeps: ['Harmony 1: 55 57'], versions: 2, setsAside: 0, says: "Your last song is back without Melody, which Tessiro couldn't read in the copy it kept of your unsaved work.", noTour: true }],
    ['a damaged record older than the storage\'s', () => read(piece(1, null)), { newerInStorage: true },
      { keeps: ['Melody: 72'], versions: 0, setsAside: 1, says: null, noTour: true }],
  ])('%s', async (_what, document, how, expected) => {
    expect(await start(document(), how)).toEqual(expected);
  });
});

describe('a song the program kept, at the next start', () => {
  const PATH = '/home/a/Documents/long-song.tsr';
  const OTHER = '/home/a/Documents/other.tsr';
  const early = '2026-03-04T05:00:00.000Z';
  const kept = '2026-03-04T05:00:04.000Z';
  const late = '2026-03-04T05:00:09.000Z';
  const song = (pitch: number) => ({ tempo: 100, timeSignature: [4, 4], tracks: [{ ...track('melody', [pitch, pitch + 2]), name: 'Melody' }] });

  /**
   * A fresh page, its program holding the record of an edit of long-song.tsr (the song past what the
   * storage takes, in other harmony settings than the defaults), the storage a session snapshot of
   * another song written `snapshotAt` if given, the history attached as the main view attaches it.
   */
  async function start(how: { restoreSession: boolean; afterCrash?: boolean; snapshotAt?: string }) {
    localStorage.clear();
    localStorage.setItem('tessiro-settings', JSON.stringify({ state: { restoreSessionOnLaunch: how.restoreSession }, version: 1 }));
    if (how.snapshotAt) {
      localStorage.setItem('qv-session-v1', JSON.stringify({ schemaVersion: 1, savedAt: how.snapshotAt, project: song(48), harmonySettings: { preset: 'basic-triads' },
        keySource: 'auto', lastDetectedFingerprint: '', scaleLockEnabled: false, projectName: 'other', currentProjectPath: OTHER }));
    }
    vi.resetModules();
    const { installFakeShell: install } = await import('./fakeShell');
    const shell = install();
    const { splitRecord: split } = await import('../src/project/keptWork');
    const { head, pieces } = split({ version: 1, savedAt: kept, project: song(72), harmonySettings: { preset: 'close-harmony', voices: 3 }, keySource: 'auto',
      scaleLockEnabled: false, lastDetectedFingerprint: '', keyConfidence: null, projectName: 'long-song', currentProjectPath: PATH });
    shell.workRecord.head = { text: JSON.stringify(head), order: pieces.map((_, i) => `p${i}`) };
    pieces.forEach((p, i) => shell.workRecord.pieces.set(`p${i}`, JSON.stringify(p)));
    const { attachProjectHistory } = await import('../src/history/projectHistory');
    const { historyStore, undo } = await import('../src/history/undo');
    const { afterCrashNotice, documentName, openAtLaunch, saveDocument } = await import('../src/project/projectFiles');
    const { projectStore: store } = await import('../src/project/projectStore');
    attachProjectHistory();
    const outcome = await openAtLaunch({ afterCrash: how.afterCrash });
    const s = store.getState();
    const shown = { name: documentName(), path: s.currentProjectPath, pitch: s.project.tracks[0].notes[0]?.pitch, preset: s.harmonySettings.preset,
      canUndo: historyStore.getState().canUndo };
    return { shown, shell, store, undo, historyStore, saveDocument, notice: () => afterCrashNotice(outcome) };
  }

  it.each([
    ['with Restore last session on', { restoreSession: true }, { name: 'long-song', path: PATH }],
    ['after a crash of the page', { restoreSession: false, afterCrash: true }, { name: 'long-song', path: PATH }],
    ['over an older snapshot of another song', { restoreSession: true, snapshotAt: early }, { name: 'long-song', path: PATH }],
    // Only the content comes back, as an untitled song: it differs from the file it was opened from.
    ['with Restore last session off', { restoreSession: false }, { name: 'Untitled', path: null }],
    ['with Restore last session off, over an older snapshot of another song', { restoreSession: false, snapshotAt: early }, { name: 'Untitled', path: null }],
  ])('%s: its content, its name and file as the record holds them, and nothing to undo', async (_what, how, expected) => {
    const { shown } = await start(how);
    expect(shown).toEqual({ ...expected, pitch: 72, preset: 'close-harmony', canUndo: false });
  });

  it('after a crash of the page the notice says the page stopped, and names the song that came back and when it was kept', async () => {
    const { notice } = await start({ restoreSession: false, afterCrash: true });
    expect(notice()).toBe(`The window was reloaded: Tessiro's page stopped working, so it was loaded again. Your song "long-song" is back as it was at ${
      new Date(kept).toLocaleTimeString('en')}.`);
  });

  it('a snapshot written after the record stays the song, its name and file too', async () => {
    const { shown } = await start({ restoreSession: true, snapshotAt: late });
    expect(shown).toEqual({ name: 'other', path: OTHER, pitch: 48, preset: 'basic-triads', canUndo: false });
  });

  it('saving writes into its file, and the first undo takes back only an edit made after the start', async () => {
    const { shell, store, undo, historyStore, saveDocument } = await start({ restoreSession: true });
    store.getState().setNotes('melody', [note(74, 0)]);
    expect(historyStore.getState().canUndo).toBe(true);
    undo();
    expect(store.getState().project.tracks[0].notes.map((n) => n.pitch)).toEqual([72, 74]);
    expect(store.getState().harmonySettings.preset).toBe('close-harmony');
    expect(historyStore.getState().canUndo).toBe(false);
    shell.calls.length = 0;
    expect(await saveDocument()).toBe(true);
    expect(shell.calls.some((c) => c.name === 'plugin:dialog|save')).toBe(false);
    const file = JSON.parse(new TextDecoder().decode(shell.files.get(PATH)));
    expect([file.name, file.project.tracks[0].notes.map((n: { pitch: number }) => n.pitch)]).toEqual(['long-song', [72, 74]]);
  });
});
