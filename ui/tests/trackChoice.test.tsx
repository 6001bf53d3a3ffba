import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ImportDialogs, importStore } from '../src/import/ImportControls';

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
  document.documentElement.classList.add('no-animations');
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  importStore.setState({ track: null });
});

/** Asks for a track of `count`, every tenth refused; resolves with the answer. */
function ask(count: number, recommendedIndex: number): Promise<number | null> {
  return new Promise((resolve) => act(() => importStore.setState({
    track: {
      fileName: 'Band.mid', recommendedIndex,
      tracks: Array.from({ length: count }, (_v, index) => ({
        index, name: `Track ${index + 1}`, summary: '4 notes · C4 to D#4 · 1 bar', warning: index % 10 === 9 ? 'like a chord' : null, choosable: index % 10 !== 9,
      })),
      answer: (index) => {
        importStore.setState({ track: null });
        resolve(index);
      },
    },
  })));
}

const rows = () => document.querySelectorAll('.midi-track-row').length;
const importButton = () => screen.getByTestId('midi-track-import');

describe('the track choice', () => {
  it('lays out a long list a slice at a time, keeping the recommended track and the pick', async () => {
    render(<ImportDialogs />);
    const first = ask(450, 420);
    // The recommended track is picked before its row is laid out.
    expect(rows()).toBeLessThanOrEqual(100);
    expect(importButton().textContent).toBe('Import "Track 421"');
    await waitFor(() => expect(rows()).toBe(450), { timeout: 5000 });
    fireEvent.click(screen.getByTestId('midi-track-5'));
    expect(importButton().textContent).toBe('Import "Track 6"');
    expect((screen.getByTestId('midi-track-9') as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(importButton());
    expect(await first).toBe(5);
    // A new question starts again at its own recommended track, with its first slice.
    const second = ask(300, 2);
    expect([rows() <= 100, importButton().textContent]).toEqual([true, 'Import "Track 3"']);
    fireEvent.click(screen.getByTestId('midi-track-cancel'));
    expect(await second).toBeNull();
  });
});
