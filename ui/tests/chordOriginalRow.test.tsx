import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './fakeShell';
import { ChordAlternativesMenu } from '../src/chords/ChordAlternativesMenu';
import { changedChordCount, chordAtBeat, chordMenuCache, labelOptionsFor, resetAllChords } from '../src/chords/chords';
import { engine, generateHarmony } from '../src/harmony/generate';
import { attachHistory, historyStore, redo, undo } from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import type { Track } from '../src/project/model';
import { projectStore } from '../src/project/projectStore';
import { applyLoadedProject, startFresh } from '../src/project/projectFiles';
import { putImportedProject } from '../src/import/putImported';
import { APP_STATE_DEFAULTS } from '../src/project/projectFile';
import { settingsStore } from '../src/stores/settingsStore';

afterEach(cleanup);
beforeEach(() => chordMenuCache.clear());

const n = (pitch: number) => ({ pitch, start: 0, duration: 4, velocity: 0.8 });
/** A melody note over harmony notes, with the planned chord (root first) they were written for. */
function song(melody: number, harmony: number[], planned: number[]): Track[] {
  return [
    { id: 'm', type: 'melody', name: 'Melody', notes: [n(melody)], muted: false, solo: false, visible: true, instrument: 'piano' },
    { id: 'h', type: 'harmony', name: 'Harmony 1', notes: harmony.map(n), muted: false, solo: false, visible: true, instrument: 'piano',
      chordTimeline: [{ startBeat: 0, endBeat: 4, rootPitchClass: planned[0], quality: 'major', pitchClasses: planned }] },
  ];
}

const readout = () => chordAtBeat(projectStore.getState().project.tracks, 1, labelOptionsFor(projectStore.getState().project, settingsStore.getState()))?.text;
const originalRow = () => screen.getByTestId('chord-original').querySelector('.context-menu__label')?.textContent;

describe('the chord menu\'s "Original" row', () => {
  it.each([
    // The melody completes what the harmony notes leave out.
    ['C over E and G', 72, [64, 67], [0, 4, 7], 'C'],
    ['Am over A and C', 76, [57, 60], [9, 0, 4], 'Am'],
    ['C over C and G', 76, [48, 55], [0, 4, 7], 'C'],
    ['G7 over G, B and F', 74, [55, 59, 65], [7, 11, 2, 5], 'G7'],
    ['C over a whole triad', 76, [48, 55, 64], [0, 4, 7], 'C'],
  ])('names what the readout names when it first opens: %s', (_, melody, harmony, planned, name) => {
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', tracks: song(melody, harmony, planned) });
    expect(readout()).toBe(name);
    const view = render(<ChordAlternativesMenu beat={1} onClose={() => {}} />);
    expect(originalRow()).toBe(`${name} Original`);
    // After a change the row still names the chord that was there.
    fireEvent.click(screen.getByTestId('chord-alternative-0'));
    expect(readout()).not.toBe(name);
    view.unmount();
    render(<ChordAlternativesMenu beat={1} onClose={() => {}} />);
    expect(originalRow()).toBe(`${name} Original`);
  });
});

describe('the chord menus of another song', () => {
  // A song opened, imported or started afresh may have notes at the same times in tracks of
  // the same ids: the menus kept for the song before must not name (or bring back) its chords.
  const C = song(72, [64, 67], [0, 4, 7]);
  const Am = song(76, [57, 60], [9, 0, 4]);
  const put = (tracks: Track[]) => ({ ...projectStore.getState().project, key: 'C', scale: 'major', tracks });
  it.each([
    ['opened', () => applyLoadedProject({ name: 'Other', createdAt: '', project: put(Am), harmonySettings: { preset: 'simple-harmony-3rds' }, generationConfig: {},
      appState: { ...APP_STATE_DEFAULTS, keySource: 'manual' }, droppedNotes: 0 }, null)],
    ['imported', () => putImportedProject(put(Am), 'manual', 'Other')],
    ['started afresh, then the same notes drawn', async () => {
      await startFresh(false);
      projectStore.getState().setProject(put(Am));
    }],
  ])('are gone once a song is %s', async (_, open) => {
    projectStore.getState().setProject(put(C));
    const first = render(<ChordAlternativesMenu beat={1} onClose={() => {}} />);
    expect(originalRow()).toBe('C Original');
    first.unmount();
    await open();
    expect(readout()).toBe('Am');
    render(<ChordAlternativesMenu beat={1} onClose={() => {}} />);
    expect(originalRow()).toBe('Am Original');
  });
});

describe('the chord menus across undo and redo', () => {
  // Each Generate answers with other pitches at the same times: the menus of one harmony
  // find "their" notes in the other by track, start and length.
  const answers = [[-9, -16], [-5, -12]];
  let calls = 0;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    installFakeShell().failNext.set('plugin:fs|read_text_file', 'plugin:fs|read_text_file not allowed');
    projectStore.getState().resetSession();
    attachHistory(projectHistorySource);
    calls = 0;
    engine.generate = async (request) => {
      const melody = (request as { input: { melodyNotes: { pitch: number; start: number; duration: number }[] } }).input.melodyNotes;
      const shifts = answers[calls++ % answers.length];
      return {
        output: {
          voices: shifts.map((d, i) => ({ id: `v${i}`, notes: melody.map((m) => ({ ...m, pitch: m.pitch + d })) })),
          chordRoots: [0, 7, 5, 0], chordQualities: ['major', 'major', 'major', 'major'],
        },
        route: 'r',
      };
    };
    (globalThis as { __TESSIRO_ENGINE_PATH__?: boolean }).__TESSIRO_ENGINE_PATH__ = true;
    projectStore.getState().setNotes('melody', [72, 74, 76, 72].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })));
  });
  afterEach(() => vi.useRealTimers());

  async function generate(): Promise<void> {
    const p = generateHarmony();
    await vi.runAllTimersAsync();
    await p;
  }
  const harmonyPitches = () => projectStore.getState().project.tracks.filter((t) => t.type === 'harmony').map((t) => t.notes.map((x) => x.pitch));
  /** Opens the menu at a beat, chooses a row and closes the menu again. */
  function choose(beat: number, row: string) {
    const view = render(<ChordAlternativesMenu beat={beat} onClose={() => {}} />);
    fireEvent.click(screen.getByTestId(row));
    view.unmount();
  }

  it('"Original" after a Generate is undone, and redone, changes no note', async () => {
    await generate();
    const first = harmonyPitches();
    await generate();
    const second = harmonyPitches();
    expect(second).not.toEqual(first);
    // A menu of the second harmony, looked at and closed.
    render(<ChordAlternativesMenu beat={0.5} onClose={() => {}} />).unmount();
    undo();
    expect(harmonyPitches()).toEqual(first);
    choose(0.5, 'chord-original');
    expect(harmonyPitches()).toEqual(first);
    redo();
    expect(harmonyPitches()).toEqual(second);
    choose(0.5, 'chord-original');
    expect(harmonyPitches()).toEqual(second);
  });

  it('undoing a chord change keeps the menus: the first beat\'s "Original" and Reset still bring back the generated notes', async () => {
    await generate();
    const generated = harmonyPitches();
    choose(0.5, 'chord-alternative-0');
    choose(2.5, 'chord-alternative-0');
    expect(historyStore.getState().undoList.slice(0, 2)).toEqual(['Chord Change', 'Chord Change']);
    undo();
    const tracks = () => projectStore.getState().project.tracks;
    expect(harmonyPitches().map((p) => p[0])).not.toEqual(generated.map((p) => p[0]));
    expect(changedChordCount(tracks())).toBe(1);
    expect(resetAllChords(tracks()).filter((t) => t.type === 'harmony').map((t) => t.notes.map((x) => x.pitch))).toEqual(generated);
    choose(0.5, 'chord-original');
    expect(harmonyPitches()).toEqual(generated);
  });
});
