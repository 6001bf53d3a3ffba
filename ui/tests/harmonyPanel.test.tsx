import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HarmonyPanel } from '../src/sidebar/HarmonyPanel';
import { projectStore } from '../src/project/projectStore';
import { harmonySettingsDefaults, type HarmonySettings } from '../src/project/harmonySettings';

function withMelody(pitches: number[], settings: Partial<HarmonySettings>) {
  projectStore.setState((s) => ({
    project: {
      ...s.project,
      tracks: s.project.tracks.map((t) => (t.type === 'melody' ? { ...t, notes: pitches.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })) } : t)),
    },
    harmonySettings: { ...harmonySettingsDefaults(), ...settings },
  }));
}

beforeEach(() => {
  document.documentElement.classList.add('no-animations');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.documentElement.classList.remove('no-animations');
});

describe('harmony panel', () => {
  it('four-part: the role card, why the chosen part was not used, and the only placement left', () => {
    withMelody([70, 72, 74, 76, 78, 80], { preset: 'four-part-satb', voices: 3, placement: 'below', fourPartRole: 'bass' });
    render(<HarmonyPanel />);
    fireEvent.click(screen.getByTestId('advanced-shaping-toggle'));
    expect(screen.getByTestId('melody-part-default').closest('.seg-cell')!.querySelector('button')!.dataset.value).toBe('auto');
    expect(screen.getByTestId('melody-role-mismatch').textContent)
      .toBe('Your melody is too high to be the Bass part, so it carries the Soprano part instead.');
    expect(screen.getByTestId('melody-role-note').textContent).toBe("Chosen from your melody's range; your Melody's Part pick didn't fit.");
    const placements = screen.getByTestId('placement').querySelectorAll('button');
    expect(placements).toHaveLength(1);
    expect(screen.getByTestId(`placement-${placements[0].dataset.value}-inner`).textContent).toMatch(/^With 3 voices, only .* gives a different result/);
  });

  it('an info toggle opens and shuts its row\'s helper paragraph', () => {
    withMelody([60, 62, 64, 65], { preset: 'basic-triads', voices: 2, placement: 'both' });
    render(<HarmonyPanel />);
    fireEvent.click(screen.getByTestId('advanced-shaping-toggle'));
    expect(screen.queryByTestId('row-closeness-help')).toBeNull();
    fireEvent.click(screen.getByTestId('row-closeness-info'));
    expect(screen.getByTestId('row-closeness-help').textContent).toContain('Hug: Harmony tucked right under the melody.');
    expect(screen.getByTestId('closeness-default').textContent).toBe('Default');
    fireEvent.click(screen.getByTestId('row-closeness-info'));
    expect(screen.queryByTestId('row-closeness-help')).toBeNull();
  });

  it('voice buttons that come or go animate, and the gone ones leave after the animation', () => {
    vi.useFakeTimers();
    document.documentElement.classList.remove('no-animations');
    withMelody([60, 62, 64, 65], { preset: 'basic-triads', voices: 2, placement: 'both' });
    render(<HarmonyPanel />);
    const buttons = () => [...screen.getByTestId('voices').querySelectorAll('button')].map((b) => `${b.dataset.value}${b.className.match(/--(enter|leave)/)?.[0] ?? ''}`);
    expect(buttons()).toEqual(['1', '2', '3']);
    act(() => projectStore.getState().setHarmonySettings({ preset: 'counterpoint', voices: 1, placement: 'below' }));
    expect(buttons()).toEqual(['1', '2--leave', '3--leave']);
    expect(screen.queryByTestId('voices-2')).toBeNull();
    act(() => { vi.advanceTimersByTime(250); });
    expect(buttons()).toEqual(['1']);
    act(() => projectStore.getState().setHarmonySettings({ preset: 'basic-triads', voices: 2, placement: 'both' }));
    expect(buttons()).toEqual(['1', '2--enter', '3--enter']);
  });
});
