import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hiddenGroups, MarkTools, overflowStep, rowWraps, ZoomChip, type OverflowState } from '../src/score/ScoreToolGroups';
import type { ScoreUiState } from '../src/score/scoreKeys';

afterEach(cleanup);

describe('the tool row giving way', () => {
  it('hides the optional groups step by step while the row overflows, and brings each back once wider than when it went', () => {
    let s: OverflowState = { takenAt: [] };
    s = overflowStep(s, 1000, true);
    s = overflowStep(s, 1000, true);
    expect(hiddenGroups(s, 1000)).toEqual(['alternatives', 'check']);
    // narrower still but no longer overflowing: nothing changes
    s = overflowStep(s, 950, false);
    expect(s.takenAt).toEqual([1000, 1000]);
    // as wide as when the steps were taken: they stay
    expect(overflowStep(s, 1000, false)).toBe(s);
    s = overflowStep(s, 1001, false);
    expect(hiddenGroups(s, 1001)).toEqual([]);
  });

  it('wraps once every optional group is hidden and the row still overflows, and goes back to one line once wider', () => {
    let s: OverflowState = { takenAt: [] };
    for (let i = 0; i < 3; i++) s = overflowStep(s, 700, true);
    expect([hiddenGroups(s, 700), rowWraps(s)]).toEqual([['alternatives', 'check', 'loop'], false]);
    s = overflowStep(s, 600, true);
    expect(rowWraps(s)).toBe(true);
    // wrapped: no step beyond it, and narrower changes nothing
    expect(overflowStep(s, 600, true)).toBe(s);
    expect(overflowStep(s, 500, false)).toBe(s);
    // wider than when it wrapped: one line again, the groups still hidden
    s = overflowStep(s, 650, false);
    expect([s.takenAt, rowWraps(s)]).toEqual([[700, 700, 700], false]);
  });

  it.each([
    [1200, []],
    [899, ['alternatives']],
    [809, ['alternatives', 'check']],
    [689, ['alternatives', 'check', 'loop']],
  ])('at %i px without overflow hides %o', (width, hidden) => {
    expect(hiddenGroups({ takenAt: [] }, width)).toEqual(hidden);
  });
});

describe('the marks and dynamics buttons', () => {
  const ui = (selected: number, entry = false): ScoreUiState => ({
    selection: Array.from({ length: selected }, (_, index) => ({ trackId: 'm', index })), focus: null, paletteOpen: false,
    entry: entry ? { caret: 0, length: 'quarter', modifier: 'plain', on: true } : null,
  });
  const enabled = () => screen.getAllByRole('button').filter((b) => !(b as HTMLButtonElement).disabled).map((b) => b.dataset.testid);
  const control = { get: () => ui(0), set: () => {}, announce: () => {}, grid: () => 0.25 };

  it.each([
    ['nothing selected', ui(0), []],
    ['one note: the marks and dynamics but no slur or hairpin', ui(1), ['score-tool-staccato', 'score-tool-accent', 'score-tool-tenuto', 'score-tool-soft', 'score-tool-medium', 'score-tool-loud']],
    ['note input: only the tie', ui(2, true), ['score-tool-tie']],
  ])('%s', (_, state, want) => {
    render(<MarkTools ui={state} control={control} mac={false} />);
    expect(enabled()).toEqual(want);
  });

  it('reads its shortcuts for the platform and draws the dynamics from the music font', () => {
    render(<MarkTools ui={ui(2)} control={control} mac />);
    expect(screen.getByTestId('score-tool-staccato').title).toBe('Staccato (⇧S)');
    expect(screen.getByTestId('score-tool-soft').textContent).toBe('\uE520');
    expect((screen.getByTestId('score-tool-slur') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('the zoom chip', () => {
  it('shows the percentage for 1.2 s after a change, not when the view first shows', () => {
    vi.useFakeTimers();
    const { rerender } = render(<ZoomChip zoom={1} />);
    expect(screen.queryByTestId('score-zoom-chip')).toBeNull();
    rerender(<ZoomChip zoom={1.15} />);
    expect(screen.getByTestId('score-zoom-chip').textContent).toBe('115%');
    act(() => vi.advanceTimersByTime(1100));
    rerender(<ZoomChip zoom={1.3225} />);
    act(() => vi.advanceTimersByTime(1100));
    expect(screen.getByTestId('score-zoom-chip').textContent).toBe('132%');
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByTestId('score-zoom-chip')).toBeNull();
    vi.useRealTimers();
  });
});

