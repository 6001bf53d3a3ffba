import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AUTOSAVE_ERROR, AUTOSAVE_KEY, autosaveStore, clearRecoveryData, clearSaveError, installAutosave, installSessionSnapshot, readSessionSnapshot,
  recover, saveNow, timeAgo,
} from '../src/project/autosave';
import { noticeStore } from '../src/shell/notices';
import { projectStore } from '../src/project/projectStore';
import { hasUnsavedWork, markCleanNow } from '../src/project/savedWork';
import { resetStorageState } from '../src/stores/storage';
import { settingsStore } from '../src/stores/settingsStore';

const note = (pitch: number, start: number) => ({ pitch, start, duration: 1, velocity: 0.8 });

beforeEach(() => {
  localStorage.clear();
  resetStorageState();
  projectStore.getState().resetSession();
  clearRecoveryData();
});

afterEach(() => vi.useRealTimers());

describe('unsaved work', () => {
  it('a note makes the document unsaved, taking it away makes it saved again; the selection never does', () => {
    markCleanNow('clean');
    expect(hasUnsavedWork()).toBe(false);
    const s = projectStore.getState();
    s.setNotes('melody', [note(60, 0)]);
    expect(hasUnsavedWork()).toBe(true);
    markCleanNow('clean');
    s.setSelectedTrackId('melody');
    s.setTriggerFitToNotes(true);
    expect(hasUnsavedWork()).toBe(false);
    s.updateTrack('melody', (t) => ({ ...t, muted: true }));
    expect(hasUnsavedWork()).toBe(true);
    s.updateTrack('melody', (t) => ({ ...t, muted: false }));
    expect(hasUnsavedWork()).toBe(false);
    s.setNotes('melody', []);
    s.setTempo(90);
    expect(hasUnsavedWork()).toBe(false); // no notes, nothing to lose
  });

  it('"clean-if-saved" takes the document only when it matches the remembered one', () => {
    const s = projectStore.getState();
    s.setNotes('melody', [note(60, 0)]);
    markCleanNow('clean-and-remember');
    s.setNotes('melody', [note(62, 0)]);
    markCleanNow('clean-if-saved');
    expect(hasUnsavedWork()).toBe(true);
    s.setNotes('melody', [note(60, 0)]);
    markCleanNow('clean-if-saved');
    s.setNotes('melody', [note(60, 0)]);
    expect(hasUnsavedWork()).toBe(false);
  });
});

describe('the autosave', () => {
  it('writes 5 s after a change, then on the interval, and never an unchanged document', () => {
    vi.useFakeTimers();
    settingsStore.setState({ autoSave: true, autoSaveInterval: 2 });
    const stop = installAutosave();
    const writes = () => (localStorage.getItem(AUTOSAVE_KEY) ? JSON.parse(localStorage.getItem(AUTOSAVE_KEY)!).savedAt : null);
    projectStore.getState().setNotes('melody', [note(60, 0)]);
    vi.advanceTimersByTime(4_900);
    expect(writes()).toBeNull();
    vi.advanceTimersByTime(200);
    const first = writes();
    expect(first).not.toBeNull();
    vi.advanceTimersByTime(2 * 60_000);
    expect(writes()).toBe(first); // the interval ran, the content had not changed
    settingsStore.setState({ autoSave: false });
    projectStore.getState().setNotes('melody', [note(62, 0)]);
    vi.advanceTimersByTime(10 * 60_000);
    expect(writes()).toBe(first);
    stop();
  });

  it('brings the record back normalised, and reports a failing write', () => {
    const s = projectStore.getState();
    s.setNotes('melody', [note(60, 0), note(64, 1)]);
    s.setKeySource('manual');
    saveNow(new Date('2026-03-04T05:06:07Z'));
    const record = JSON.parse(localStorage.getItem(AUTOSAVE_KEY)!);
    expect(Object.keys(record)).toEqual(['version', 'savedAt', 'project', 'harmonySettings', 'scaleLockEnabled', 'keySource', 'lastDetectedFingerprint', 'keyConfidence',
      'projectName', 'currentProjectPath']);
    record.project.tracks[0].notes.push({ pitch: 999, start: 0, duration: 1, velocity: 1 });
    localStorage.setItem(AUTOSAVE_KEY, JSON.stringify(record));
    s.resetSession();
    expect(recover()).toBe(1);
    expect(projectStore.getState().project.tracks[0].notes.map((n) => n.pitch)).toEqual([60, 64]);
    expect(projectStore.getState().keySource).toBe('manual');
    localStorage.setItem(AUTOSAVE_KEY, '{"version": 2}');
    expect(recover()).toBeNull();

    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('full'); });
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const quietWarn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    projectStore.getState().setNotes('melody', [note(67, 0)]);
    saveNow();
    expect(autosaveStore.getState().lastSaveError).toBe(AUTOSAVE_ERROR);
    spy.mockRestore();
    quiet.mockRestore();
    quietWarn.mockRestore();
  });

  it.each([
    // changed since the file was opened → what the record brings back
    [false, { name: 'Evening', path: '/songs/Evening.tsr', unsaved: false }],
    [true, { name: 'Untitled Project', path: null, unsaved: true }],
  ])('a record of a song opened from its file, changed since %s, brings back the file only with its content', (changed, expected) => {
    const s = projectStore.getState();
    s.setNotes('melody', [note(60, 0), note(64, 1)]);
    s.setProjectName('Evening');
    s.setCurrentProjectPath('/songs/Evening.tsr');
    markCleanNow('clean-and-remember');
    if (changed) s.setNotes('melody', [note(60, 0)]);
    saveNow();
    // The next start, with the session snapshot not brought back.
    s.resetSession();
    markCleanNow('clean');
    expect(recover()).toBe(0);
    markCleanNow('clean-if-saved');
    const now = projectStore.getState();
    expect({ name: now.projectName, path: now.currentProjectPath, unsaved: hasUnsavedWork() }).toEqual(expected);
  });

  it('says once that a song past the page\'s storage fits neither record, until one of them is written again', () => {
    vi.useFakeTimers();
    const quiet = [vi.spyOn(console, 'error').mockImplementation(() => {}), vi.spyOn(console, 'warn').mockImplementation(() => {})];
    noticeStore.setState({ error: null });
    const snapshots = installSessionSnapshot();
    const s = projectStore.getState();
    const said: string[] = [];
    const change = (pitch: number) => {
      s.setNotes('melody', [note(pitch, 0)]);
      vi.advanceTimersByTime(300);
      saveNow();
      const { lastSaveError } = autosaveStore.getState();
      if (lastSaveError) said.push(lastSaveError);
      clearSaveError();
      if (noticeStore.getState().error) said.push(noticeStore.getState().error!.text);
      noticeStore.setState({ error: null });
    };
    const full = () => vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('quota'); });
    try {
      change(59);
      expect(said).toEqual([]);
      // The snapshot, written 250 ms after the change, fails first and says so; the autosave then says nothing.
      const first = full();
      for (const pitch of [60, 62, 64, 65]) change(pitch);
      expect(said).toEqual(['Tessiro has run out of room for its automatic backup. Use Save Project… to keep your work safe.']);
      // Written again, and then out of room again: said again, once.
      first.mockRestore();
      change(67);
      full();
      change(69);
      change(71);
      expect(said).toHaveLength(2);
      // A song whose snapshot fits and whose autosave record does not: the autosave says so once, the
      // snapshot written between its failures notwithstanding.
      vi.restoreAllMocks();
      change(72);
      const setItem = Storage.prototype.setItem;
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
        if (key === AUTOSAVE_KEY) throw new Error('quota');
        setItem.call(this, key, value);
      });
      for (const pitch of [74, 76, 77]) change(pitch);
      expect(said.slice(2)).toEqual([AUTOSAVE_ERROR]);
    } finally {
      vi.restoreAllMocks();
      snapshots();
      for (const q of quiet) q.mockRestore();
    }
  });

  it('says how long ago it wrote', () => {
    const at = '2026-03-04T05:00:00Z';
    const t = Date.parse(at);
    const cases: [number, string][] = [[59_000, 'just now'], [60_000, '1 minute ago'], [59 * 60_000, '59 minutes ago'], [3_600_000, '1 hour ago'], [23 * 3_600_000, '23 hours ago']];
    for (const [later, want] of cases) expect(timeAgo(at, t + later)).toBe(want);
    expect(timeAgo(at, t + 30 * 3_600_000)).toBe(new Date(t).toLocaleDateString());
    expect(timeAgo(null)).toBeNull();
  });
});

describe('the session snapshot', () => {
  it('counts only when its fields have the right kinds', () => {
    const good = { schemaVersion: 1, savedAt: 'x', project: { tempo: 120, tracks: [] }, harmonySettings: { preset: 'p' }, keySource: 'auto', scaleLockEnabled: false, projectName: 'A', currentProjectPath: null };
    const cases: [Record<string, unknown>, boolean][] = [
      [good, true], [{ ...good, schemaVersion: 2 }, false], [{ ...good, project: { tempo: 120, tracks: {} } }, false], [{ ...good, project: { tempo: 'fast', tracks: [] } }, false],
      [{ ...good, harmonySettings: { preset: 3 } }, false], [{ ...good, keySource: 'other' }, false], [{ ...good, scaleLockEnabled: 'no' }, false],
    ];
    for (const [value, ok] of cases) {
      localStorage.setItem('qv-session-v1', JSON.stringify(value));
      expect(readSessionSnapshot() !== null, JSON.stringify(value)).toBe(ok);
    }
  });
});

describe('the restore at launch', () => {
  // Each case is a fresh page: the stores and the restore's memory start anew.
  async function launch(stored: { snapshotAt?: string; autosaveAt?: string }, options: { restoreSession: boolean; afterCrash?: boolean }) {
    const shaped = { preset: 'basic-triads', durationMode: 'legato', advancedShaping: { shared: { articulation: 'legato', closeness: 0.2 } } };
    const plain = { preset: 'basic-triads' };
    const project = { tempo: 100, timeSignature: [4, 4], tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: [note(60, 0)], muted: false, solo: false }] };
    localStorage.clear();
    // The autosave was written before the last shaping choices, the snapshot (when there is one) after them.
    if (stored.autosaveAt) {
      localStorage.setItem('qv-autosave-v1', JSON.stringify({ version: 1, savedAt: stored.autosaveAt, project, harmonySettings: plain, scaleLockEnabled: false, keySource: 'auto' }));
      localStorage.setItem('qv-autosave-timestamp', stored.autosaveAt);
    }
    if (stored.snapshotAt) {
      localStorage.setItem('qv-session-v1', JSON.stringify({
        schemaVersion: 1, savedAt: stored.snapshotAt, project, harmonySettings: shaped, keySource: 'auto', lastDetectedFingerprint: '', scaleLockEnabled: false,
        projectName: 'Evening', currentProjectPath: '/songs/Evening.tsr',
      }));
    }
    vi.resetModules();
    const { settingsStore: settings } = await import('../src/stores/settingsStore');
    settings.setState({ restoreSessionOnLaunch: options.restoreSession });
    const { restoreAtLaunch } = await import('../src/project/restore');
    const { projectStore: store } = await import('../src/project/projectStore');
    const restored = restoreAtLaunch({ afterCrash: options.afterCrash });
    const s = store.getState();
    return { restored, duration: s.harmonySettings.durationMode, name: s.projectName, notes: s.project.tracks[0].notes.length };
  }
  const early = '2026-03-04T05:00:00.000Z';
  const late = '2026-03-04T05:00:04.000Z';

  it.each([
    ['a snapshot newer than the autosave keeps its shaping', { snapshotAt: late, autosaveAt: early }, { restoreSession: true }, { restored: true, duration: 'legato', name: 'Evening', notes: 1 }],
    ['an autosave newer than the snapshot replaces its content', { snapshotAt: early, autosaveAt: late }, { restoreSession: true }, { restored: true, duration: 'normal', name: 'Evening', notes: 1 }],
    ['without the preference a launch takes the autosave alone, untitled', { snapshotAt: late, autosaveAt: early }, { restoreSession: false }, { restored: true, duration: 'normal', name: 'Untitled Project', notes: 1 }],
    ['after a crash of the page the snapshot counts whatever the preference', { snapshotAt: late, autosaveAt: early }, { restoreSession: false, afterCrash: true }, { restored: true, duration: 'legato', name: 'Evening', notes: 1 }],
    ['nothing stored, nothing restored', {}, { restoreSession: true, afterCrash: true }, { restored: false, duration: 'normal', name: 'Untitled Project', notes: 0 }],
  ])('%s', async (_what, stored, options, expected) => {
    expect(await launch(stored, options)).toEqual(expected);
  });
});
