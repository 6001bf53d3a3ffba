import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectNote, Track } from '../src/project/model';

const calls: Record<string, unknown>[] = [];
let answer: (request: Record<string, unknown>) => Promise<unknown> = async () => ({});
vi.mock('../src/notation/notationBridge', () => ({
  callNotation: (r: Record<string, unknown>) => {
    calls.push(r);
    return answer(r);
  },
}));

const { projectStore } = await import('../src/project/projectStore');
const { noticeStore } = await import('../src/shell/notices');
const { scoreKey } = await import('../src/score/scoreKeys');
const { TransposeDialog } = await import('../src/score/TransposeDialog');
const { intervalReadout, keyDistance, moveSize, nearerIsUp, tonicNames } = await import('../src/score/transpose');
type Ui = import('../src/score/scoreKeys').ScoreUiState;

const n = (pitch: number, start: number): ProjectNote => ({ pitch, start, duration: 1, velocity: 0.8 });
const melody = (notes: ProjectNote[]): Track => ({ id: 'm', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' });
const t = (k: string, a: unknown[] = []) => k.replace(/\{(\d)\}/g, (_, i) => String(a[Number(i)]));

function harness(selection: number[]) {
  let st: Ui = { selection: selection.map((index) => ({ trackId: 'm', index })), focus: null, entry: null, paletteOpen: false };
  const said: string[] = [];
  const ui = { get: () => st, set: (p: Partial<Ui>) => { st = { ...st, ...p }; }, announce: (s: string) => said.push(s), grid: () => 0.25 };
  const press = (init: KeyboardEventInit) => scoreKey(new KeyboardEvent('keydown', init), ui);
  return { ui, said, press, state: () => st };
}
const pitches = () => projectStore.getState().project.tracks[0].notes.map((x) => [x.pitch, x.start]);

describe('score keys for duplicating and the engine commands', () => {
  beforeEach(() => {
    calls.length = 0;
    noticeStore.setState({ error: null });
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', timeSignature: [3, 4], tracks: [melody([n(60, 0), n(62, 1)])] });
  });

  it('Ctrl+D adds a copy a beat later that becomes the selection', () => {
    const h = harness([0]);
    expect(h.press({ key: 'd', ctrlKey: true })).toBe(true);
    expect(pitches()).toEqual([[60, 0], [62, 1], [60, 1]]);
    expect(h.state().selection).toEqual([{ trackId: 'm', index: 2 }]);
    expect(h.said.at(-1)).toBe('Duplicated C4 a beat later');
    harness([0, 1]).press({ key: 'D', metaKey: true });
    expect(pitches()).toHaveLength(5);
  });

  it('names a single copied or deleted note, and counts several', () => {
    const one = harness([1]);
    one.press({ key: 'c', ctrlKey: true });
    one.press({ key: 'Delete' });
    expect(one.said).toEqual(['Copied D4', 'Deleted D4']);
    projectStore.getState().setTracks([melody([n(60, 0), n(62, 1)])]);
    const both = harness([]);
    both.press({ key: 'a', ctrlKey: true });
    both.press({ key: 'Backspace' });
    expect(both.said).toEqual(['Selected all 2 notes', 'Deleted 2 notes']);
    expect(pitches()).toEqual([]);
  });

  it.each([
    [{ key: 'I', shiftKey: true }, 'insert-bar', 'Inserted a bar'],
    [{ key: 'Backspace', ctrlKey: true }, 'delete-time', 'Deleted the beats'],
    [{ key: 'Delete', metaKey: true }, 'delete-time', 'Deleted the beats'],
  ])('%j asks the engine for %s over the selection and keeps the notes', async (init, command, text) => {
    answer = async () => ({ tracks: [[{ from: 0, pitch: 60, start: 3, duration: 1 }, { from: 1, pitch: 62, start: 4, duration: 1 }]], selection: [[0, 0]] });
    const h = harness([0]);
    h.press(init);
    await vi.waitFor(() => expect(h.said).toContain(text));
    expect(calls[0]).toMatchObject({ op: 'edit', command, selection: [[0, 0]], beatsPerBar: 3, beat: 1, grid: 0.25 });
    expect(pitches()).toEqual([[60, 3], [62, 4]]);
  });

  it.each([
    ['one note', [0], 'Changed to 1/8'],
    ['two notes', [0, 1], 'Changed 2 notes to 1/8'],
  ])('a written length for %s is said as one or as a count', (_, selection, said) => {
    const h = harness(selection);
    h.press({ key: '4', code: 'Digit4' });
    expect(h.said.at(-1)).toBe(said);
  });

  it('Alt+Up and Alt+Down walk the chord at the focus note, Shift adding, and say when the chord ends', () => {
    const alto: Track = { ...melody([n(55, 0), n(57, 1)]), id: 'a', type: 'harmony', name: 'Alto' };
    projectStore.getState().setTracks([melody([n(60, 0), n(62, 1)]), alto]);
    const h = harness([0]);
    h.ui.set({ focus: { trackId: 'm', index: 0 } });
    h.press({ key: 'ArrowUp', altKey: true });
    expect(h.said.at(-1)).toBe('No note above');
    h.press({ key: 'ArrowDown', altKey: true, shiftKey: true });
    expect(h.state().selection).toEqual([{ trackId: 'm', index: 0 }, { trackId: 'a', index: 0 }]);
    h.press({ key: 'ArrowDown', altKey: true });
    expect(h.said.at(-1)).toBe('No note below');
    expect(h.state().focus).toEqual({ trackId: 'a', index: 0 });
  });

  it('drops an answer when the notes changed while the engine ran', async () => {
    let release!: () => void;
    answer = () => new Promise((r) => { release = () => r({ tracks: [[{ from: 0, pitch: 60, start: 3, duration: 1 }]], selection: [] }); });
    const h = harness([0]);
    h.press({ key: 'I', shiftKey: true });
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    h.press({ key: 'ArrowUp' });
    release();
    await vi.waitFor(() => expect(noticeStore.getState().error?.text).toBe('That edit was skipped because the notes changed while it ran. Try it again.'));
    expect(pitches()).toEqual([[62, 0], [62, 1]]);
  });

  it.each([
    ['an error reply', () => Promise.reject(new Error('no such note'))],
    ['no answer within 8 s', () => new Promise<never>(() => {})],
  ])('%s leaves the notes as they were and says the edit did not run', async (_, reply) => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      answer = reply;
      harness([0]).press({ key: 'I', shiftKey: true });
      await vi.advanceTimersByTimeAsync(8000);
      expect(noticeStore.getState().error?.text).toBe("That edit didn't run. Try it again.");
      expect(pitches()).toEqual([[60, 0], [62, 1]]);
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });

  it('does not send a song past the notation bound and says why, keeping the notes', async () => {
    const many = (count: number) => Array.from({ length: count }, (_, i) => n(60, i / 4));
    const harmony: Track = { ...melody(many(100_001)), id: 'h', type: 'harmony', name: 'Harmony' };
    projectStore.getState().setTracks([melody(many(100_000)), harmony]);
    harness([0]).press({ key: 'I', shiftKey: true });
    await vi.waitFor(() => expect(noticeStore.getState().error?.text).toMatch(
      /^This song has too many notes for that edit: it has 200,?001, and an edit takes up to 200,?000\.$/));
    expect(calls).toHaveLength(0);
    expect(projectStore.getState().project.tracks.map((x) => x.notes.length)).toEqual([100_000, 100_001]);
  });
});

describe('transposing', () => {
  afterEach(cleanup);

  it.each([
    [7, ['Up 7 semitones', 'Perfect 5th', 'C becomes G']],
    [-3, ['Down 3 semitones', 'Minor 3rd', 'C becomes A']],
    [1, ['Up 1 semitone', 'Minor 2nd', 'C becomes D♭']],
    [-12, ['Down 12 semitones, an octave', 'Octave', 'C becomes the C below']],
  ])('reads a move of %i semitones', (signed, parts) => {
    expect(intervalReadout(signed, t)).toEqual(parts);
  });

  it('moves to a key up or down, the same key a whole octave, and says how far', () => {
    expect([keyDistance(0, 7, true), keyDistance(0, 7, false), nearerIsUp(0, 7), nearerIsUp(0, 5)]).toEqual([7, -5, false, true]);
    expect([keyDistance(2, 2, true), keyDistance(2, 2, false)]).toEqual([12, -12]);
    expect([3, 4, 9, -8].map((x) => moveSize(x, t))).toEqual(['A little higher (+3)', 'Higher (+4)', 'Much higher (+9)', 'Lower (−8)']);
    expect([tonicNames(true)[1], tonicNames(false)[1], tonicNames(true)[8], tonicNames(false)[8]]).toEqual(['C♯', 'D♭', 'G♯', 'A♭']);
  });

  it('the dialog: arrows change the interval and the direction, a key move goes the nearer way', () => {
    const applied: number[] = [];
    render(<TransposeDialog count={2} tonic={2} minor={false} onApply={(x) => applied.push(x)} onClose={() => {}} />);
    expect(screen.getByTestId('score-transpose-count').textContent).toBe('2 notes');
    const readout = () => screen.getByTestId('score-transpose-readout').textContent;
    const apply = screen.getByTestId('score-transpose-apply');
    fireEvent.keyDown(apply, { key: 'ArrowRight' });
    fireEvent.keyDown(apply, { key: 'ArrowDown' });
    expect(readout()).toBe('Down 8 semitones. Minor 6th. C becomes E');
    fireEvent.click(apply);
    fireEvent.click(screen.getByTestId('score-transpose-key'));
    // D major: the default target A is 7 up or 5 down, so down.
    expect(readout()).toBe('D major to A major. Lower (−5)');
    fireEvent.keyDown(apply, { key: 'ArrowUp' });
    fireEvent.keyDown(apply, { key: 'ArrowLeft' });
    expect(readout()).toBe('D major to A♭ major. Higher (+6)');
    fireEvent.click(apply);
    expect(applied).toEqual([-8, 6]);
  });
});
