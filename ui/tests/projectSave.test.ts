import { readFileSync } from 'node:fs';
import { beforeEach, describe, expect, it } from 'vitest';
import { attachHistory, historyStore, undo } from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import { clearHarmony } from '../src/project/documentCommands';
import { harmonySettingsDefaults } from '../src/project/harmonySettings';
import { normalizeProject, type Project } from '../src/project/model';
import { openProject, saveDocument } from '../src/project/projectFiles';
import { projectStore } from '../src/project/projectStore';
import { hasUnsavedWork, markCleanNow } from '../src/project/savedWork';
import { noticeStore } from '../src/shell/notices';
import { resetStorageState } from '../src/stores/storage';
import { installFakeShell, text, type FakeShell } from './fakeShell';

const PATH = '/home/walker/Documents/Tessiro/Song.tsr';

/** A project that uses every saved field, its notes out of order and one velocity above 1. */
const song: Project = {
  tempo: 97, timeSignature: [6, 8], key: 'Eb', scale: 'dorian', pickupBeats: 1.5,
  loopRangeBeats: { start: 3, end: 7 },
  chordSymbols: [{ beat: 0, text: 'E♭m7' }],
  harmonyVersions: { list: [], current: 0, made: 0 },
  tracks: [
    { id: 'melody', type: 'melody', name: 'Lead', muted: false, solo: false, visible: true, instrument: 'flute', notes: [
      { pitch: 67, start: 1, duration: 0.5, velocity: 0.7, articulation: 'staccato', spelling: 'flat' },
      { pitch: 63, start: 0, duration: 1, velocity: 1.2, dynamic: 'mf' },
    ] },
    { id: 'harmony-1', type: 'harmony', name: 'Alto', muted: true, solo: false, visible: false, instrument: 'strings', generatedBy: 'basic-triads',
      chordTimeline: [{ startBeat: 0, endBeat: 3, rootPitchClass: 3, quality: 'minor', pitchClasses: [3, 6, 10] }],
      notes: [{ pitch: 58, start: 0, duration: 3, velocity: 0.6 }] },
  ],
};

let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  resetStorageState();
  shell = installFakeShell();
  const s = projectStore.getState();
  s.resetSession();
  s.setProject(structuredClone(song));
  s.setProjectName('Song');
  s.replaceHarmonySettings({ ...harmonySettingsDefaults(), preset: 'basic-triads', voices: 3 });
  s.setCurrentProjectPath(PATH);
  noticeStore.setState({ error: null });
});

describe('saving and opening a project', () => {
  it('a saved project opens again deep-equal to the normalised document', async () => {
    expect(await saveDocument()).toBe(true);
    expect(hasUnsavedWork()).toBe(false);
    const settings = projectStore.getState().harmonySettings;
    projectStore.getState().resetSession();
    expect(await openProject({ path: PATH })).toBe(true);
    const s = projectStore.getState();
    expect(s.project).toEqual(normalizeProject(structuredClone(song)).project);
    expect([s.projectName, s.currentProjectPath, s.harmonySettings]).toEqual(['Song', PATH, settings]);
  });

  it('the first change after opening is an undo step back to the opened song, and nothing before it is', async () => {
    expect(await saveDocument()).toBe(true);
    const detach = attachHistory(projectHistorySource);
    projectStore.getState().setTempo(80);
    expect(await saveDocument()).toBe(true);
    expect(await openProject({ path: PATH })).toBe(true);
    expect(historyStore.getState().canUndo).toBe(false);
    clearHarmony();
    expect(projectStore.getState().project.tracks.map((t) => t.id)).toEqual(['melody']);
    expect(historyStore.getState()).toMatchObject({ canUndo: true, undoList: ['Clear Harmony'] });
    undo();
    expect(projectStore.getState().project.tracks.map((t) => [t.id, t.notes.length])).toEqual([['melody', 2], ['harmony-1', 1]]);
    expect(historyStore.getState().canUndo).toBe(false);
    detach();
  });

  it('a project whose meter is outside the bound is refused with its own text and changes nothing', async () => {
    const before = projectStore.getState().project;
    const bytes = new Uint8Array(readFileSync(`${__dirname}/fixtures/huge-meter.tsr`));
    expect(await openProject({ read: { bytes, name: 'huge-meter.tsr' } })).toBe(false);
    expect(noticeStore.getState().error?.text).toBe("Tessiro couldn't open that project: its time signature, 1000000/4, isn't one Tessiro can hold. "
      + 'A time signature has 1 to 64 beats to the bar, each a whole, half, quarter, eighth, 16th, 32nd or 64th note.');
    expect(projectStore.getState().project).toBe(before);
  });

  it.each([
    ['the disk is full', 'plugin:fs|write_file', 'No space left on device (os error 28)',
      'Tessiro couldn\'t save "Song.tsr": the disk is full. Free some space, or use Save Project As… to save somewhere else.'],
    ['the folder is refused', 'plugin:fs|write_file', 'Permission denied (os error 13)',
      "Tessiro doesn't have permission to save into that folder. Use Save Project As… to pick another one."],
  ])('when %s the error is shown, the old file stays and the work stays unsaved', async (_what, command, failure, message) => {
    shell.files.set(PATH, new TextEncoder().encode('the saved copy'));
    markCleanNow('clean');
    projectStore.getState().setTempo(120);
    expect(hasUnsavedWork()).toBe(true);
    shell.failNext.set(command, failure);
    expect(await saveDocument()).toBe(false);
    expect(noticeStore.getState().error?.text).toBe(message);
    expect(hasUnsavedWork()).toBe(true);
    expect(text(shell.files.get(PATH))).toBe('the saved copy');
    expect([...shell.files.keys()]).toEqual([PATH]);
  });
});
