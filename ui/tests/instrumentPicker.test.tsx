import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TrackStrip } from '../src/roll/TrackStrip';
import { projectStore } from '../src/project/projectStore';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the instrument picker', () => {
  it('a hovered category opens after 150 ms, leaving first cancels it; Escape shuts the submenu, then the menu', () => {
    vi.useFakeTimers();
    render(<TrackStrip onMakeMelody={() => {}} onFit={() => {}} zoom={{ h: 1, v: 1.25 }} setZoom={() => {}} />);
    fireEvent.click(screen.getByTestId('instrument-button'));
    const strings = screen.getByTestId('instrument-category-strings');
    fireEvent.pointerEnter(strings);
    act(() => { vi.advanceTimersByTime(100); });
    fireEvent.pointerLeave(strings);
    act(() => { vi.advanceTimersByTime(200); });
    expect(screen.queryByTestId('instrument-menu')).toBeNull();
    fireEvent.pointerEnter(strings);
    act(() => { vi.advanceTimersByTime(150); });
    expect(screen.getByRole('menu', { name: 'Select Strings instrument' })).toBeTruthy();
    const piano = projectStore.getState().project.tracks[0].instrument;
    expect(screen.getByTestId('instrument-violin').getAttribute('aria-checked')).toBe(String(piano === 'violin'));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByTestId('instrument-menu')).toBeNull();
    expect(screen.getByTestId('instrument-categories')).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByTestId('instrument-categories')).toBeNull();
  });
});
