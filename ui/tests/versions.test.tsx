import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { deleteCurrent, stepVersion, switchToVersion, versionsOf, withRecordedVersion } from '../src/harmony/versions';
import { openVersionsList, VersionsMenu } from '../src/harmony/VersionsMenu';
import { HistoryButtons } from '../src/history/HistoryButtons';
import { projectHistorySource } from '../src/history/projectHistory';
import { attachHistory } from '../src/history/undo';
import { installShortcuts, provideCommandHandlers } from '../src/shell/commands';
import { harmonySettingsDefaults } from '../src/project/harmonySettings';
import type { Project, Track } from '../src/project/model';
import { projectStore } from '../src/project/projectStore';

const melody: Track = { id: 'melody', type: 'melody', name: 'Melody', notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }], muted: false, solo: false, visible: true, instrument: 'piano' };
const harmony = (pitch: number): Track => ({ ...melody, id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: [{ pitch, start: 0, duration: 1, velocity: 0.7 }] });
const made = (preset: string) => ({ settings: { ...harmonySettingsDefaults(), preset }, key: 'C', scale: 'major', keySource: 'auto' as const });

/** Generates in the store as the Generate action does: the version list, then the tracks. */
function generate(preset: string, pitch: number, mode: 'add' | 'replace-current' = 'add') {
  const s = projectStore.getState();
  const tracks = [s.project.tracks.find((t) => t.type === 'melody')!, harmony(pitch)];
  const versions = withRecordedVersion(s.project, made(preset), tracks, mode);
  s.setProject({ ...s.project, tracks, harmonyVersions: versions as unknown as Project['harmonyVersions'] });
}

beforeEach(() => {
  projectStore.getState().resetSession();
  projectStore.getState().setTracks([melody]);
});

describe('harmony versions', () => {
  it('keeps the last four, numbered on; the same settings and melody replace their version', () => {
    ['a', 'b', 'c', 'd', 'e'].forEach((p, i) => generate(p, 64 + i));
    let v = versionsOf(projectStore.getState().project);
    expect([v.list.map((x) => x.num), v.current, v.made]).toEqual([[2, 3, 4, 5], 5, 5]);
    generate('e', 70);
    v = versionsOf(projectStore.getState().project);
    expect([v.list.map((x) => x.num), v.list[3].tracks[0].notes[0].pitch, v.made]).toEqual([[2, 3, 4, 5], 70, 5]);
  });

  it('switching recalls the tracks and settings, keeps harmony edits, and steps through the list', () => {
    generate('basic-triads', 64);
    generate('close-harmony', 65);
    // An edit to the harmony heard now stays with its version.
    projectStore.getState().setNotes('harmony-1', [{ pitch: 67, start: 0, duration: 1, velocity: 0.7 }]);
    stepVersion(-1);
    let s = projectStore.getState();
    expect([versionsOf(s.project).current, s.harmonySettings.preset, s.project.tracks[1].notes[0].pitch]).toEqual([1, 'basic-triads', 64]);
    stepVersion(-1); // nothing before the first
    expect(versionsOf(projectStore.getState().project).current).toBe(1);
    switchToVersion(2);
    s = projectStore.getState();
    expect([s.harmonySettings.preset, s.project.tracks[1].notes[0].pitch]).toEqual(['close-harmony', 67]);
  });

  it('deleting the only version leaves the harmony and an empty list', () => {
    generate('a', 64);
    deleteCurrent();
    const s = projectStore.getState();
    expect(versionsOf(s.project)).toMatchObject({ list: [], current: 0 });
    expect(s.project.tracks[1].notes[0].pitch).toBe(64);
  });
});

describe('switching versions as one undo step', () => {
  let detach: () => void = () => {};
  beforeEach(() => {
    const stopHistory = attachHistory(projectHistorySource);
    const stopKeys = installShortcuts({ hasNotes: () => true, viewKeys: true });
    const stopHandlers = provideCommandHandlers({ stepVersion });
    detach = () => {
      stopHandlers();
      stopKeys();
      stopHistory();
    };
    for (const [preset, pitch] of [['basic-triads', 64], ['close-harmony', 65]] as const) {
      projectStore.getState().setHarmonySettings({ preset });
      generate(preset, pitch);
    }
  });
  afterEach(() => {
    cleanup();
    detach();
  });

  const heard = () => {
    const s = projectStore.getState();
    return { harmony: s.project.tracks[1].notes[0].pitch, preset: s.harmonySettings.preset, current: versionsOf(s.project).current };
  };
  const ctrl = (key: string) => () => fireEvent.keyDown(document.body, { key, ctrlKey: true });

  it.each([
    ['from the list', () => {}, () => {
      act(() => openVersionsList());
      fireEvent.click(screen.getByTestId('version-1'));
    }],
    ['with Ctrl+[', () => {}, ctrl('[')],
    ['with Ctrl+]', () => stepVersion(-1), ctrl(']')],
  ])('%s: one undo and one redo move the harmony, the preset and the version heard together', (_, before, act) => {
    before();
    render(<><HistoryButtons /><VersionsMenu /></>);
    const was = heard();
    act();
    const now = heard();
    expect(now.current).not.toBe(was.current);
    expect([now.harmony, now.preset]).toEqual(now.current === 1 ? [64, 'basic-triads'] : [65, 'close-harmony']);
    expect(screen.getByTestId('header-undo-button').getAttribute('aria-label')).toBe('Undo Switch Version (Ctrl+Z)');
    fireEvent.click(screen.getByTestId('header-undo-button'));
    expect(heard()).toEqual(was);
    expect(screen.getByTestId('header-redo-button').getAttribute('aria-label')).toBe('Redo Switch Version (Ctrl+Shift+Z)');
    fireEvent.click(screen.getByTestId('header-redo-button'));
    expect(heard()).toEqual(now);
  });
});
