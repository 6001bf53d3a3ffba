import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectNote, Track } from '../src/project/model';
import { projectStore } from '../src/project/projectStore';
import { viewStateStore } from '../src/shell/menuSync';
import { installKeyboardWindowHost, keyboardFloatStore } from '../src/keyboard/keyboardWindowHost';
import { handToLiveListeners } from '../src/recording/midiInput';
import { ChordCollector, addToChord, repitchNext, staffPitch, staffSpot, writeChord } from '../src/score/entryInput';
import { chipPosition, entryChipText, pressPitch, runEntryCommand } from '../src/score/entryActions';
import { scoreKey, type ScoreUi, type ScoreUiState } from '../src/score/scoreKeys';
import { ScoreKeyboard } from '../src/score/ScoreKeyboard';
import { useCaretGlide } from '../src/score/ScoreView';
import { runKeyboardBarCommand } from '../src/keyboard/keyboardPalette';
import type { BarMapEntry } from '../src/score/layout';
import { installFakeShell } from './fakeShell';

const n = (pitch: number, start: number, duration = 1): ProjectNote => ({ pitch, start, duration, velocity: 0.8 });
const melody = (notes: ProjectNote[]): Track => ({ id: 'm', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' });
const notes = () => projectStore.getState().project.tracks[0].notes.map((x) => [x.pitch, x.start, x.duration]);

function harness(entry: ScoreUiState['entry'] = { on: true, caret: 0, length: 'quarter', modifier: 'plain' }) {
  let st: ScoreUiState = { selection: [], focus: null, entry, paletteOpen: false };
  const said: string[] = [];
  const ui: ScoreUi = { get: () => st, set: (p) => { st = { ...st, ...p }; }, announce: (s) => said.push(s), grid: () => 0.25 };
  const press = (init: KeyboardEventInit) => scoreKey(new KeyboardEvent('keydown', init), ui);
  return { ui, said, press, state: () => st };
}

function song(key: string | null, trackNotes: ProjectNote[]) {
  projectStore.getState().setProject({ ...projectStore.getState().project, key, scale: 'major', timeSignature: [4, 4], pickupBeats: 0, tracks: [melody(trackNotes)] });
}

describe('chords, re-pitching and the staff', () => {
  it('adds to the chord that ends at the caret, once per pitch, and only when one does', () => {
    const held = [n(60, 0), n(64, 0), n(67, 1)];
    const r = addToChord(held, 2, 71)!;
    expect(r.notes.map((x) => [x.pitch, x.start, x.duration])).toEqual([[60, 0, 1], [64, 0, 1], [67, 1, 1], [71, 1, 1]]);
    expect(addToChord(held, 2, 67)!.added).toBe(false);
    expect(addToChord(held, 1.5, 71)).toBeNull();
  });

  it('writes a chord over what starts at the caret and cuts what sounds into it', () => {
    const r = writeChord([n(50, 0, 2), n(52, 1)], 1, 1, [67, 60, 64, 60]);
    expect(r.notes.map((x) => [x.pitch, x.start, x.duration])).toEqual([[50, 0, 1], [60, 1, 1], [64, 1, 1], [67, 1, 1]]);
    expect(r.caret).toBe(2);
  });

  it('re-pitches the next note near the note before it and moves the caret on', () => {
    const line = [n(59, 0), n(50, 1), n(52, 3, 0.5)];
    const first = repitchNext(line, 1, 'c', 0)!;
    expect([first.note.pitch, first.caret]).toEqual([60, 3]); // C nearest B3, caret to the next start
    const last = repitchNext(line, 3, 'f', 1)!;
    expect([last.note.pitch, last.caret]).toEqual([54, 3.5]); // F♯ in G major near D3; caret to its end
    expect(repitchNext(line, 3.1, 'c', 0)).toBeNull();
  });

  it.each([
    // y against a staff from 100 (F5) to 230 (G2), signature → pitch
    [100, 0, 77], [95, 0, 79], [140, 0, 64], [164, 0, 55], [166, 0, 65], [230, 0, 43], [235, 0, 41],
    [100, 1, 78], // G major: F → F♯
    [125, -3, 68], // E♭ major: A → A♭
    [-200, 0, 108], [600, 0, 21],
  ])('a click at y %i with signature %i is pitch %i', (y, signature, pitch) => {
    expect(staffPitch(y, 100, 230, signature)).toBe(pitch);
  });

  it('snaps a click to an eighth of a beat on the nearest line or space, and not off the staves', () => {
    const bar: BarMapEntry = {
      bar: 1, x: 100, noteStartX: 110, endX: 300, staffTop: 100, staffBottom: 230, anchors: [{ beat: 0, x: 110 }, { beat: 4, x: 290 }],
      beatZeroX: 110, unitsPerBeat: 45, contentWidth: 180, inkBottom: 240,
    };
    const s = staffSpot([bar], 4, 110 + 45 * 1.3, 102)!;
    expect([s.beat, s.y]).toEqual([5.25, 100]);
    expect(staffSpot([bar], 4, 110, 400)).toBeNull();
  });
});

describe('the note-input chip', () => {
  it.each([
    [0, [4, 4], 0, 'bar 1, beat 1'], [5.5, [4, 4], 0, 'bar 2, beat 2½'], [1.25, [4, 4], 0, '1.2.2'], [3, [6, 8], 0, 'bar 2, beat 1'],
    [0.5, [4, 4], 1, 'pickup, beat 1½'], [1, [4, 4], 1, 'bar 1, beat 1'], [6, [3, 4], 1, 'bar 2, beat 3'],
    // Off the sixteenths (after a triplet, or a note placed by a click): the beat to three decimals.
    [380 / 48, [4, 4], 0, 'bar 2, beat 4.917'], [1 / 3, [4, 4], 0, 'bar 1, beat 1.333'], [1.125, [4, 4], 0, 'bar 1, beat 2.125'], [2 / 3, [4, 4], 1, 'pickup, beat 1.667'],
  ] as const)('caret %d in %j with a pickup of %d → %s', (caret, meter, pickup, text) => {
    expect(chipPosition(caret, meter, pickup)).toBe(text);
  });

  it('names the track written in, or tells how re-pitching works', () => {
    song(null, []);
    const entry = { on: true, caret: 2, length: 'eighth', modifier: 'plain' } as const;
    expect(entryChipText({ entry }, '1/8 note')).toBe('Writing in Melody. Next note: bar 1, beat 3, 1/8 note. Type A to G or click the staff; Esc to stop.');
    expect(entryChipText({ entry, repitch: true }, '1/8 note')).toBe('Re-pitch from bar 1, beat 3: type A to G to give the notes new pitches. Command+Shift+I to stop.');
  });
});

describe('the MIDI chord collector', () => {
  afterEach(() => vi.useRealTimers());

  it('gathers notes within 30 ms into one chord, drops quick releases and soft touches, and cancels', () => {
    vi.useFakeTimers();
    const chords: number[][] = [];
    const c = new ChordCollector((p) => chords.push(p));
    c.note('noteOn', 67, 90, 0);
    c.note('noteOn', 60, 90, 20);
    c.note('noteOn', 62, 90, 22);
    c.note('noteOff', 62, 0, 30); // released 8 ms after it was pressed
    c.note('noteOn', 64, 5, 24); // too soft to count
    vi.advanceTimersByTime(30);
    expect(chords).toEqual([[60, 67]]);
    c.note('noteOn', 72, 90, 100);
    c.note('noteOn', 74, 0, 110); // a note-on of velocity 0 is a release
    c.cancel();
    vi.advanceTimersByTime(100);
    expect(chords).toHaveLength(1);
  });
});

describe('note input from keys, buttons and the keyboard', () => {
  beforeEach(() => song('G', [n(60, 0)]));

  it('a key writes at the caret, with Shift joins the chord, and outside note input only sounds', () => {
    const h = harness({ on: true, caret: 1, length: 'eighth', modifier: 'plain' });
    pressPitch(h.ui, 67, false);
    pressPitch(h.ui, 71, true);
    expect(notes()).toEqual([[60, 0, 1], [67, 1, 0.5], [71, 1, 0.5]]);
    expect(h.state().entry!.caret).toBe(1.5);
    expect(h.said).toEqual(['Wrote G4 at bar 1 beat 2', 'Added B4 to the chord at bar 1 beat 2']);
    pressPitch(harness(null).ui, 50, false);
    expect(notes()).toHaveLength(3);
  });

  it('runs the keyboard window\'s commands as the keys', () => {
    const h = harness({ on: false, caret: 0, length: 'quarter', modifier: 'plain' });
    for (const c of [{ kind: 'note-input' }, { kind: 'length', length: 'half' }, { kind: 'dot' }, { kind: 'letter', letter: 'F' }, { kind: 'rest' }, { kind: 'caret', direction: -1 }]) {
      runEntryCommand(h.ui, c);
    }
    // Note input starts at the track's end (1); a dotted half F♯ (G major), a rest, then one length back.
    expect(notes()).toEqual([[60, 0, 1], [66, 1, 3]]);
    expect(h.state().entry).toMatchObject({ on: true, length: 'half', modifier: 'dotted', caret: 4 });
    expect(h.said.slice(1, 3)).toEqual(['1/2 note', 'dotted 1/2 note']);
    runEntryCommand(h.ui, { kind: 'repitch', semitones: 12 });
    expect(notes()).toEqual([[60, 0, 1], [78, 1, 3]]);
  });

  it('re-pitch mode: Ctrl+Shift+I, letters over the notes, Escape ends it; Up moves the note ending at the caret', () => {
    song('C', [n(60, 0), n(62, 1), n(64, 2)]);
    const h = harness({ on: true, caret: 1, length: 'quarter', modifier: 'plain' });
    expect(h.press({ key: 'I', ctrlKey: true, shiftKey: true })).toBe(true);
    h.press({ key: 'a' });
    h.press({ key: 'b' });
    h.press({ key: 'c' });
    expect(notes().map((x) => x[0])).toEqual([60, 57, 59]);
    expect(h.said.slice(-2)).toEqual(['Re-pitched to B3 at bar 1 beat 3', 'No note after the caret to re-pitch']);
    h.press({ key: 'Escape' });
    expect(h.state().repitch).toBe(false);
    const w = harness({ on: true, caret: 3, length: 'quarter', modifier: 'plain' });
    w.press({ key: 'ArrowUp', ctrlKey: true });
    w.press({ key: 'ArrowDown' });
    expect(notes().map((x) => x[0])).toEqual([60, 57, 70]);
  });

  it('K and P show and hide the keyboard', () => {
    viewStateStore.setState({ keyboardOpen: false });
    const h = harness(null);
    h.press({ key: 'k' });
    expect(viewStateStore.getState().keyboardOpen).toBe(true);
    h.press({ key: 'P' });
    expect(viewStateStore.getState().keyboardOpen).toBe(false);
    expect(h.said).toEqual(['Keyboard shown', 'Keyboard hidden']);
  });
});

describe('the keyboard under the score', () => {
  const fire = new Map<string, (payload: unknown) => void>();
  beforeEach(() => {
    installFakeShell();
    window.__TESSIRO__!.listen = async (event: string, h: (e: never) => void) => {
      fire.set(event, (payload) => h({ event, payload } as never));
      return () => {};
    };
    song(null, []);
    viewStateStore.setState({ score: true, keyboardOpen: true });
    keyboardFloatStore.setState({ floating: false });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('writes presses from the keyboard window, MIDI chords and its own keys at the caret', async () => {
    const stop = installKeyboardWindowHost();
    const h = harness();
    const view = render(<ScoreKeyboard ui={h.state()} control={h.ui} />);
    await vi.waitFor(() => expect(fire.has('tsr:score-keyboard-press')).toBe(true));
    act(() => fire.get('tsr:score-keyboard-press')!({ pitch: 64, add: false }));
    expect(notes()).toEqual([[64, 0, 1]]);
    vi.useFakeTimers();
    handToLiveListeners({ kind: 'noteOn', note: 67, velocity: 100, deviceId: 'd', tsUs: 0 });
    handToLiveListeners({ kind: 'noteOn', note: 60, velocity: 100, deviceId: 'd', tsUs: 20_000 });
    vi.advanceTimersByTime(30);
    expect(notes()).toEqual([[64, 0, 1], [60, 1, 1], [67, 1, 1]]);
    expect(h.said.at(-1)).toBe('Wrote C4, G4 at bar 1 beat 2');
    vi.useRealTimers();
    // A key activated without a pointer (Enter or Space on it).
    fireEvent.click(view.container.querySelector('[data-pitch="72"]')!, { detail: 0 });
    expect(notes().at(-1)).toEqual([72, 2, 1]);
    expect(screen.getByTestId('keyboard-status').textContent).toBe('Writes at the caret. Shift-click adds to the chord');
    // The palette reaches the shown bar's size and octave.
    act(() => void runKeyboardBarCommand('keyboard-size-medium'));
    expect(localStorage.getItem('ts-score-keyboard-size')).toBe('medium');
    act(() => void runKeyboardBarCommand('keyboard-octave-up'));
    expect(screen.getByTitle('Back to C3').textContent).toBe('C4');
    // Floating, the bar leaves the score.
    act(() => keyboardFloatStore.setState({ floating: true }));
    expect(screen.queryByTestId('keyboard-bar')).toBeNull();
    expect(runKeyboardBarCommand('keyboard-octave-up')).toBe(false);
    localStorage.clear();
    stop();
  });
});

describe('the caret on its way', () => {
  it('glides along a system and jumps to another one, and after hiding', () => {
    // top is the system's: 46 the first, 176 the second
    const moves: [{ x: number; top: number } | null, boolean][] = [
      [{ x: 100, top: 46 }, false], // appears
      [{ x: 160, top: 46 }, true],
      [{ x: 220, top: 46 }, true],
      [{ x: 100, top: 176 }, false], // down to the next system
      [{ x: 140, top: 176 }, true],
      [{ x: 300, top: 46 }, false], // back up
      [null, false],
      [{ x: 320, top: 46 }, false], // shown again on the same system
    ];
    const { result, rerender } = renderHook(({ at }) => useCaretGlide(at), { initialProps: { at: moves[0][0] } });
    const seen = [result.current];
    for (const [at] of moves.slice(1)) {
      rerender({ at });
      seen.push(result.current);
    }
    expect(seen).toEqual(moves.map(([, glide]) => glide));
  });

  it('keeps its last move\'s way while it stands still', () => {
    const { result, rerender } = renderHook(({ at }) => useCaretGlide(at), { initialProps: { at: { x: 100, top: 46 } } });
    rerender({ at: { x: 100, top: 176 } });
    rerender({ at: { x: 100, top: 176 } });
    expect(result.current).toBe(false);
    rerender({ at: { x: 130, top: 176 } });
    rerender({ at: { x: 130, top: 176 } });
    expect(result.current).toBe(true);
  });
});
