import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { KeySection } from '../src/sidebar/KeySection';
import { candidateRows, keyStatusLine, moveActionLabel, moveWayLabel, primaryHint, ringLabel } from '../src/sidebar/keyTexts';
import { projectStore } from '../src/project/projectStore';
import { settingsStore } from '../src/stores/settingsStore';
import type { KeyCandidate, KeyDetection } from '../src/harmony/keyDetection';

const none = { first: false, last: false, topDuration: false };
const cand = (key: string, scale: string, fitWeight: number, more: Partial<KeyCandidate> = {}): KeyCandidate => ({
  key, scale, fitWeight, fitNotes: { matched: 12, total: 12 }, isPrimary: false, isRelativeOfPrimary: false, anchors: none, ...more,
});
const detection = (confidence: number, candidates: KeyCandidate[]): KeyDetection => ({ key: candidates[0]?.key ?? 'C', scale: 'major', confidence, source: 'auto', candidates });

describe('key texts', () => {
  it('the status line under the key', () => {
    const primary = cand('C', 'major', 1, { isPrimary: true, anchors: { first: true, last: false, topDuration: false } });
    const cases: [string, Parameters<typeof keyStatusLine>, string][] = [
      ['no key', [null, 'auto', null, null], 'Add notes or import'],
      ['manual', ['C', 'manual', 0.1, null], 'Manual'],
      ['sure', ['C', 'auto', 0.8, detection(0.2, [primary])], 'Auto-detected'],
      ['stored confidence wins over the live one', ['C', 'auto', 0.3, detection(0.9, [primary])], 'Loose fit'],
      ['loose, no candidates', ['C', 'auto', null, detection(0.3, [primary])], 'Loose fit'],
      ['the relative first', ['C', 'auto', 0.3, detection(0.3, [primary, cand('G', 'major', 0.97), cand('A', 'minor', 0.9, { isRelativeOfPrimary: true })])], 'Could also be A Minor'],
      ['a close fit', ['C', 'auto', 0.3, detection(0.3, [primary, cand('F', 'major', 0.9), cand('G', 'major', 0.96)])], 'Could also be G Major'],
      ['short melody', ['C', 'auto', 0.3, detection(0.3, [{ ...primary, fitNotes: { matched: 5, total: 5 } }, cand('G', 'major', 0.8)])], 'Short melodies fit several keys'],
      ['no anchor', ['C', 'auto', 0.3, detection(0.3, [{ ...primary, anchors: none }, cand('G', 'major', 0.8)])], 'Closest fit'],
      ['anchored but loose', ['C', 'auto', 0.3, detection(0.3, [primary, cand('G', 'major', 0.8)])], 'Loose fit'],
    ];
    for (const [name, args, text] of cases) expect(keyStatusLine(...args), name).toBe(text);
  });

  it('candidate rows put the relatives first, and the primary hint follows its anchors', () => {
    const d = detection(0.4, [cand('C', 'major', 1, { isPrimary: true }), cand('G', 'major', 0.9), cand('A', 'minor', 0.85, { isRelativeOfPrimary: true })]);
    expect(candidateRows(d)!.others.map((c) => c.key)).toEqual(['A', 'G']);
    expect(candidateRows(detection(0.4, [cand('C', 'major', 1, { isPrimary: true })]))).toBeNull();
    const hints: [KeyCandidate['anchors'], string][] = [
      [{ first: true, last: true, topDuration: true }, 'your melody starts and ends here'],
      [{ first: false, last: true, topDuration: true }, 'your melody ends here'],
      [{ first: true, last: false, topDuration: true }, 'your melody starts and rests here'],
      [{ first: true, last: false, topDuration: false }, 'your melody starts here'],
      [{ first: false, last: false, topDuration: true }, 'your melody rests here most'],
      [none, 'the closest fit to your melody'],
    ];
    for (const [anchors, hint] of hints) expect(primaryHint(cand('C', 'major', 1, { anchors }))).toBe(hint);
  });

  it('the words for moving the song and the ring labels', () => {
    expect([1, -3, 4, -8, 9, -11].map(moveWayLabel)).toEqual([
      'A little higher (1 semitone)', 'A little lower (3 semitones)', 'Higher (4 semitones)', 'Lower (8 semitones)',
      'Much higher (9 semitones)', 'Much lower (11 semitones)',
    ]);
    expect([moveActionLabel('F#', 'major'), moveActionLabel('Eb', 'minor'), moveActionLabel('D', 'dorian'), moveActionLabel(null, 'major')])
      .toEqual(['Move to F♯ major', 'Move to E♭ minor', 'Move to D Dorian', 'Move']);
    expect([ringLabel('C#', false, false), ringLabel('C#', false, true), ringLabel('G#', true, true), ringLabel('E', true, true)]).toEqual(['C♯', 'D♭', 'a♭', 'e']);
  });
});

function song(pitches: number[], key: string | null, scale: string | null, keySource: 'auto' | 'manual' = 'manual') {
  projectStore.setState((s) => ({
    project: {
      ...s.project, key, scale,
      tracks: s.project.tracks.map((t) => (t.type === 'melody' ? { ...t, notes: pitches.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })) } : t)),
    },
    keySource, keyConfidence: null,
  }));
}
const melody = () => projectStore.getState().project.tracks.find((t) => t.type === 'melody')!.notes.map((n) => n.pitch);

beforeEach(() => settingsStore.setState({ noteNamingOverride: null }));
afterEach(cleanup);

describe('key section', () => {
  it('moves the song: the nearer way unless a note would leave the range, and refuses when neither fits', () => {
    song([60, 125, 64], 'C', 'major');
    render(<KeySection />);
    fireEvent.click(screen.getByTestId('move-song'));
    // A minor-family ring cannot be picked for a major song.
    expect((screen.getByTestId('key-wheel-minor-A') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('key-wheel-major-D#'));
    expect((screen.getByTestId('move-song-up') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('move-song-down').getAttribute('aria-checked')).toBe('true');
    expect(screen.getByTestId('move-song-down').textContent).toBe('Much lower (9 semitones)');
    expect(screen.getByTestId('move-song-confirm').textContent).toBe('Move to D♯ major');
    // Picking the song's own key clears the pick.
    fireEvent.click(screen.getByTestId('key-wheel-major-C'));
    expect(screen.queryByTestId('move-song-ways')).toBeNull();
    expect((screen.getByTestId('move-song-confirm') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('key-wheel-major-D'));
    fireEvent.click(screen.getByTestId('move-song-confirm'));
    expect(melody()).toEqual([62, 127, 66]);
    expect(projectStore.getState().project.key).toBe('D');
    expect(screen.queryByTestId('key-picker')).toBeNull();

    cleanup();
    song([1, 126], 'C', 'major');
    render(<KeySection />);
    fireEvent.click(screen.getByTestId('move-song'));
    fireEvent.click(screen.getByTestId('key-wheel-major-F#'));
    expect(screen.getByTestId('move-song-refused').textContent).toMatch(/^The song can't move that far/);
  });

  it('the circle picker holds the keyboard while open: the focus on the song\'s key, keys kept from the window, Escape closes it and gives the focus back', () => {
    song([60, 64, 67, 72, 67, 64, 60], 'G', 'major', 'manual');
    render(<KeySection />);
    const opener = screen.getByTestId('change-key');
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByTestId('key-wheel-major-G'));
    const reached: string[] = [];
    const behind = (e: KeyboardEvent) => reached.push(e.key);
    document.addEventListener('keydown', behind);
    try {
      for (const key of ['g', ' ', 'n']) fireEvent.keyDown(document.activeElement!, { key });
      expect(reached).toEqual([]);
      expect(screen.getByTestId('key-picker').closest('[data-owns-space]')).not.toBeNull();
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    } finally {
      document.removeEventListener('keydown', behind);
    }
    expect(screen.queryByTestId('key-picker')).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(projectStore.getState().project.key).toBe('G');
  });

  it('the circle picker sets a manual key, reads flats with Enharmonic on, and Reset detects again', () => {
    song([60, 64, 67, 72, 67, 64, 60], 'C', 'major', 'auto');
    render(<KeySection />);
    fireEvent.click(screen.getByTestId('change-key'));
    expect(screen.queryByTestId('key-picker-reset')).toBeNull();
    fireEvent.click(screen.getByTestId('key-picker-enharmonic'));
    expect(screen.getByTestId('key-wheel-minor-D#').textContent).toBe('e♭');
    fireEvent.click(screen.getByTestId('key-wheel-minor-D#'));
    expect(projectStore.getState()).toMatchObject({ project: { key: 'Eb', scale: 'minor' }, keySource: 'manual', keyConfidence: null });
    expect(screen.getByTestId('key-status').textContent).toBe('Manual');
    fireEvent.click(screen.getByTestId('change-key'));
    fireEvent.click(screen.getByTestId('key-picker-reset'));
    expect(projectStore.getState()).toMatchObject({ project: { key: 'C', scale: 'major' }, keySource: 'auto' });

    cleanup();
    song([], 'G', 'major');
    render(<KeySection />);
    fireEvent.click(screen.getByTestId('change-key'));
    fireEvent.click(screen.getByTestId('key-picker-reset'));
    expect(projectStore.getState()).toMatchObject({ project: { key: null, scale: null }, keySource: 'auto' });
  });
});
