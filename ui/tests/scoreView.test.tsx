import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { ProjectNote, Track } from '../src/project/model';
import { installFakeShell } from './fakeShell';
import { drawWithoutBrowser } from './drawingEnvironment';

const { default: ScoreView } = await import('../src/score/ScoreView');
const { projectStore } = await import('../src/project/projectStore');
const { settingsStore } = await import('../src/stores/settingsStore');
const { MAX_SCORE_NOTES } = await import('../src/score/voices');
const { attachHistory, redo, undo } = await import('../src/history/undo');
const { projectHistorySource } = await import('../src/history/projectHistory');

afterEach(cleanup);
drawWithoutBrowser();

const note = (pitch: number, start: number, duration = 1): ProjectNote => ({ pitch, start, duration, velocity: 0.8 });
const track = (id: string, type: Track['type'], notes: ProjectNote[], extra: Partial<Track> = {}): Track =>
  ({ id, type, name: id, notes, muted: false, solo: false, visible: true, instrument: 'piano', ...extra });

/** Shows the score of these tracks; answers what the view then says and whether it asked for an engraving. */
async function shown(tracks: Track[], pickupBeats = 0) {
  cleanup();
  const shell = installFakeShell();
  const s = projectStore.getState();
  s.resetSession();
  s.setProject({ ...projectStore.getState().project, tracks, pickupBeats });
  render(<ScoreView />);
  const seen = () => ({
    summary: screen.getByTestId('score-summary').textContent,
    refused: screen.queryByTestId('score-too-dense')?.textContent ?? screen.queryByTestId('score-too-long')?.textContent ?? null,
    engraved: shell.calls.some((c) => c.name === 'notation_dispatch'),
  });
  // Until the song is refused or its engraving asked for (a long song's chord names are named first), for
  // at most 10 s: each wait lets the view's work of that time run and show.
  for (const end = Date.now() + 10_000; !seen().refused && !seen().engraved;) {
    if (Date.now() > end) throw new Error(`the view neither refused the song nor engraved it within 10 s: ${JSON.stringify(seen())}`);
    await act(() => new Promise((r) => setTimeout(r, 20)));
  }
  return seen();
}

/** `count` sixteenths from beat 0. */
const sixteenths = (count: number, pitch = 72) => Array.from({ length: count }, (_, i) => note(pitch + (i % 5), i / 4, 0.25));

describe('the score view', () => {
  it('names the song\'s bars in its summary while the drawing is made, when the song is too long, and with a pickup', async () => {
    // jsdom lays nothing out: the paper has no width, so the drawing never starts.
    expect((await shown([track('m', 'melody', sixteenths(160))])).summary).toMatch(/^10 bars, /);
    const long = await shown([track('m', 'melody', [note(60, 0), note(64, 2000)])]);
    expect([long.summary?.slice(0, 10), long.engraved]).toEqual(['501 bars, ', false]);
    expect(long.refused).toMatch(/^This song is too long to show as sheet music: it has 501 bars/);
    cleanup();
    // A pickup of one beat: notes at 3 and 9 lie in bars 0 and 2.
    expect((await shown([track('m', 'melody', [note(60, 3), note(62, 9)])], 1)).summary).toMatch(/^3 bars, /);
  }, 30_000);

  it.each([
    ['sixteenths in nine parts', (n: number) => Array.from({ length: 9 }, (_, p) => track(p ? `h${p}` : 'm', p ? 'harmony' : 'melody', sixteenths(Math.floor(n / 9) + (p < n % 9 ? 1 : 0), 40 + 5 * p)))],
    ['a chord of a hundred notes on every beat', (n: number) => [track('m', 'melody', Array.from({ length: n }, (_, i) => note(12 + (i % 100), Math.floor(i / 100))))]],
    ['a chord of fifty notes held, written in every bar', (n: number) => [track('m', 'melody', Array.from({ length: 50 }, (_, i) => note(30 + i, 0, 4 * Math.ceil(n / 50) - (i < n % 50 || n % 50 === 0 ? 0 : 4))))]],
  ])('draws %s up to the bound and refuses one note more, hidden tracks left out', async (_, song) => {
    const at = await shown([...song(MAX_SCORE_NOTES), track('x', 'harmony', sixteenths(5000), { visible: false })]);
    expect([at.refused, at.engraved]).toEqual([null, true]);
    cleanup();
    const past = await shown(song(MAX_SCORE_NOTES + 1));
    expect(past.refused).toMatch(new RegExp(`^This song is too dense to show as sheet music: it has ${MAX_SCORE_NOTES + 1} notes and chord names, and sheet music holds up to ${MAX_SCORE_NOTES}\\.$`));
    expect(past.engraved).toBe(false);
    expect(past.summary).toMatch(/ \d+ notes in \d+ voices?\.$/);
  }, 30_000);

  it('counts the chord names it draws as notes, only while they are shown', async () => {
    // Four voices of sixteenths over a chord that changes with each (C, F, G, Am): four notes and a chord name each.
    const steps = Math.floor(MAX_SCORE_NOTES / 5) + 1;
    const chords = [[60, 64, 67], [60, 65, 69], [59, 62, 67], [60, 64, 69]];
    const song = () => [track('m', 'melody', Array.from({ length: steps }, (_, i) => note(76, i / 4, 0.25))),
      ...[0, 1, 2].map((v) => track(`h${v}`, 'harmony', Array.from({ length: steps }, (_, i) => note(chords[i % 4][v] - 12, i / 4, 0.25))))];
    settingsStore.setState({ scoreChordNames: false });
    expect((await shown(song())).refused).toBeNull();
    cleanup();
    settingsStore.setState({ scoreChordNames: true });
    try {
      const named = await shown(song());
      expect(named.refused).toMatch(new RegExp(`it has ${steps * 5} notes and chord names`));
      expect(named.engraved).toBe(false);
    } finally {
      settingsStore.setState({ scoreChordNames: false });
    }
  }, 30_000);
});

describe('the chord-name buttons over a drawing that grows', () => {
  it('stand over each system\'s chord names and repeated chords as it is drawn, the systems drawn before kept', async () => {
    const { ChordNames } = await import('../src/score/ChordNames');
    const { startScoreDrawing } = await import('../src/score/drawScore');
    const { scoreChordStacksFor, scoreChordSymbolsFor } = await import('../src/chords/chords');
    const { performedVoices } = await import('../src/score/voices');
    // Eight bars of C, C, F, G under a melody of quarters: a C struck again is a repeat, a faint name.
    const roots = [[48, 52, 55], [48, 52, 55], [53, 57, 60], [55, 59, 62]];
    const tracks = [track('m', 'melody', Array.from({ length: 32 }, (_, i) => note(72 + (i % 3), i))),
      ...[0, 1, 2].map((v) => track(`h${v}`, 'harmony', Array.from({ length: 8 }, (_, b) => note(roots[b % 4][v], 4 * b, 4))))];
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', tracks, pickupBeats: 0, chordSymbols: undefined });
    settingsStore.setState({ scoreChordNames: true });
    try {
      const chords = scoreChordSymbolsFor(tracks, { key: 'C', scale: 'major' }, settingsStore.getState());
      const repeats = scoreChordStacksFor(tracks, { key: 'C', scale: 'major' }, settingsStore.getState()).filter((c) => c.repeat).map((c) => c.beat);
      expect([chords.length > 2, repeats.length > 0]).toEqual([true, true]);
      const host = document.createElement('div');
      const drawing = startScoreDrawing(host, performedVoices(tracks), { chords, availableWidth: 500 });
      const control = { get: () => ({ selection: [], focus: null, entry: null, paletteOpen: false }), set: () => {}, announce: () => {}, grid: () => 0.25 };
      const view = render(<ChordNames result={drawing.result()} zoom={1} control={control} open={null} />);
      const buttons = () => new Map(screen.queryAllByRole('button').map((b) => [Number(b.dataset.beat), b]));
      let before = buttons();
      let systems = 0;
      for (let done = false; !done;) {
        done = drawing.step(0);
        const drawn = drawing.result();
        view.rerender(<ChordNames result={drawn} zoom={1} control={control} open={null} />);
        const now = buttons();
        // Every name and repeated chord of the bars drawn, and the buttons drawn before still there.
        const bars = new Set(drawn.layout.map((b) => b.bar));
        const expected = [...chords.map((c) => c.beat), ...repeats].filter((beat) => bars.has(Math.floor(beat / 4))).sort((a, b) => a - b);
        expect([...now.keys()].sort((a, b) => a - b)).toEqual(expected);
        for (const [beat, b] of before) expect(now.get(beat)).toBe(b);
        systems = new Set(drawn.layout.map((b) => b.staffTop)).size;
        before = now;
      }
      expect(systems).toBeGreaterThan(2);
      expect(repeats.map((beat) => before.get(beat)?.dataset.testid)).toEqual(repeats.map(() => 'score-chord-ghost'));
      // Each name's button lies over its drawn box.
      for (const g of host.querySelectorAll('[data-ts-chord]')) {
        const [x] = g.getAttribute('data-ts-chord-box')!.split(' ').map(Number);
        const b = before.get(Number(g.getAttribute('data-ts-chord-beat')))!;
        expect(parseFloat(b.style.left)).toBeLessThanOrEqual(x);
        expect(parseFloat(b.style.left) + parseFloat(b.style.width)).toBeGreaterThan(x);
      }
    } finally {
      settingsStore.setState({ scoreChordNames: false });
    }
  }, 30_000);
});

describe('the command palette', () => {
  it('opens with Ctrl+Shift+P, stays open for a press inside it, and closes at a press outside it as at Escape', () => {
    cleanup();
    installFakeShell();
    projectStore.getState().resetSession();
    projectStore.getState().setProject({ ...projectStore.getState().project, tracks: [track('m', 'melody', [note(60, 0)])] });
    render(<ScoreView />);
    const paper = screen.getByTestId('score-paper');
    const open = () => fireEvent.keyDown(paper, { key: 'P', ctrlKey: true, shiftKey: true });
    open();
    fireEvent.pointerDown(screen.getByTestId('score-palette-input'));
    expect(screen.queryByTestId('score-palette')).not.toBeNull();
    fireEvent.pointerDown(paper);
    expect(screen.queryByTestId('score-palette')).toBeNull();
    open();
    fireEvent.keyDown(screen.getByTestId('score-palette-input'), { key: 'Escape' });
    expect(screen.queryByTestId('score-palette')).toBeNull();
  });
});

describe('note input in the view', () => {
  it('after Clear All, from its button, the emptied score has the focus: N turns note input on and a letter writes at the start', async () => {
    cleanup();
    installFakeShell();
    const { clearAll } = await import('../src/project/documentCommands');
    projectStore.getState().resetSession();
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', timeSignature: [4, 4], tracks: [track('melody', 'melody', [note(60, 0), note(62, 1)])] });
    render(<ScoreView />);
    const button = document.createElement('button');
    document.body.append(button);
    button.focus();
    act(() => clearAll());
    expect(document.activeElement).toBe(screen.getByTestId('score-paper'));
    fireEvent.keyDown(document.activeElement!, { key: 'n' });
    fireEvent.keyDown(document.activeElement!, { key: 'c' });
    expect(projectStore.getState().project.tracks[0].notes.map((x) => [x.pitch, x.start])).toEqual([[60, 0]]);
    button.remove();
  });

  it('takes the caret back with a note undone (and on again with it redone), and names the caret\'s place after a triplet', () => {
    cleanup();
    installFakeShell();
    projectStore.getState().resetSession();
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', timeSignature: [4, 4], tracks: [track('m', 'melody', [])] });
    const detach = attachHistory(projectHistorySource);
    try {
      render(<ScoreView />);
      fireEvent.click(screen.getByTestId('score-note-input'));
      const paper = screen.getByTestId('score-paper');
      const type = (...keys: (string | KeyboardEventInit)[]) => {
        for (const k of keys) fireEvent.keyDown(paper, typeof k === 'string' ? { key: k } : k);
      };
      const written = () => projectStore.getState().project.tracks[0].notes.map((x) => [x.pitch, x.start, x.duration]);
      const next = () => /Next note: ([^.]*\d[^,]*, [^,]*),/.exec(screen.getByTestId('score-entry-chip').textContent ?? '')?.[1];
      type('c', 'd');
      expect(next()).toBe('bar 1, beat 3');
      act(() => undo());
      expect([written(), next()]).toEqual([[[60, 0, 1]], 'bar 1, beat 2']);
      act(() => redo());
      expect([written(), next()]).toEqual([[[60, 0, 1], [62, 1, 1]], 'bar 1, beat 3']);
      act(() => undo());
      // The next letter goes where the undone note stood, leaving no gap.
      type('e');
      expect(written()).toEqual([[60, 0, 1], [64, 1, 1]]);
      // Triplet quarters: the caret a third of a beat off the sixteenths, the chip names it as it is.
      type({ key: '3', ctrlKey: true }, 'f');
      expect(written().at(-1)).toEqual([65, 2, 2 / 3]);
      expect(next()).toBe('bar 1, beat 3.667');
      type('g');
      expect(next()).toBe('bar 1, beat 4.333');
      act(() => undo());
      expect(next()).toBe('bar 1, beat 3.667');
    } finally {
      detach();
    }
  });
});
