// A chord's "Original" and "Reset all chords to original" take back what chord menus changed:
// a hand edit stays, made before or after the chord's menu was first looked at, before or
// after an alternative there, and Reset counts only chords a menu changed; undo and redo
// bring back the menus of the state they return to. The menus driven as the transport bar
// opens them, the hand edits made as the piano roll's note value strip makes them.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ChordAlternativesMenu } from '../src/chords/ChordAlternativesMenu';
import { changedChordCount, emptyChordMenus, resetAllChords } from '../src/chords/chords';
import { attachHistory, labelNextChange, redo, undo } from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import type { Track } from '../src/project/model';
import { projectStore } from '../src/project/projectStore';
import { stepChange } from '../src/roll/NoteValueStrip';

afterEach(cleanup);

const half = (pitch: number, start: number) => ({ pitch, start, duration: 2, velocity: 0.8 });
const segment = (startBeat: number, rootPitchClass: number) => ({ startBeat, endBeat: startBeat + 2, rootPitchClass, quality: 'major', pitchClasses: [0, 4, 7].map((x) => (rootPitchClass + x) % 12) });

/** C5 E5 C5 in half notes over two voices, G4 G4 G4 and E4 C4 E4, all on C. */
const SONG: Track[] = [
  { id: 'melody', type: 'melody', name: 'Melody', notes: [half(72, 0), half(76, 2), half(72, 4)], muted: false, solo: false, visible: true, instrument: 'piano' },
  ...([['h', [67, 67, 67]], ['h2', [64, 60, 64]]] as const).map(([id, pitches], i): Track => ({
    id, type: 'harmony', name: `Harmony ${i + 1}`, notes: pitches.map((p, k) => half(p, 2 * k)), muted: false, solo: false, visible: true, instrument: 'piano',
    chordTimeline: [segment(0, 0), segment(2, 0), segment(4, 0)],
  })),
];

const tracks = () => projectStore.getState().project.tracks;
const harmony = () => tracks().filter((t) => t.type === 'harmony').map((t) => t.notes.map((n) => n.pitch));

/** Opens the chord menu at a beat as the transport bar does, chooses a row when given one, and closes it. */
function menuAt(beat: number, row?: () => HTMLElement): void {
  const view = render(<ChordAlternativesMenu beat={beat} onClose={() => {}} />);
  if (row) fireEvent.click(row());
  view.unmount();
}
const look = (beat: number) => () => menuAt(beat);
const choose = (beat: number, name: string) => () => menuAt(beat, () => {
  const rows = screen.getAllByRole('option').filter((o) => o.getAttribute('data-testid')?.startsWith('chord-alternative-'));
  const row = rows.find((o) => o.querySelector('.context-menu__label')?.textContent === name);
  if (!row) throw new Error(`no row ${name} among ${rows.map((o) => o.textContent).join(', ')}`);
  return row;
});
const original = (beat: number) => () => menuAt(beat, () => screen.getByTestId('chord-original'));
/** A harmony note moved by semitones, as the note value strip moves a selected note. */
const byHand = (trackId: string, index: number, semitones: number) => () => {
  const change = stepChange({ tracks: tracks(), selection: [{ trackId, index }], meter: [4, 4], scale: null, g: 0.25, nameOf: String }, 'pitch', semitones, false);
  if (!change || !('tracks' in change)) throw new Error('the strip refused the change');
  projectStore.getState().setTracks(change.tracks);
};
const resetAll = () => {
  labelNextChange('Reset Chords');
  projectStore.getState().setTracks(resetAllChords(tracks()));
};

describe('"Original" and "Reset all chords" take back what chord menus changed and keep hand edits', () => {
  let detach = () => {};
  beforeEach(() => {
    detach();
    projectStore.getState().resetSession();
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', tracks: SONG });
    emptyChordMenus();
    detach = attachHistory(projectHistorySource);
  });
  afterEach(() => detach());

  const song = SONG.slice(1).map((t) => t.notes.map((n) => n.pitch));
  // The G4 of beat 2 moved to B4 by hand; A minor moves the notes of beat 2.
  const edited = [[67, 71, 67], [64, 60, 64]];
  it.each([
    ['a menu looked at, a hand edit at another chord, an alternative, Original',
      [look(1), byHand('h', 1, 4), choose(3, 'Am'), original(3)], edited, 1],
    ['a menu looked at, a hand edit, its own menu looked at: nothing to reset',
      [look(1), byHand('h', 1, 4), look(3), resetAll], edited, 0],
    ['a menu looked at, a hand edit, an alternative, Reset all chords',
      [look(1), byHand('h', 1, 4), choose(3, 'Am'), resetAll], edited, 1],
    ['no menu looked at first', [byHand('h', 1, 4), choose(3, 'Am'), original(3)], edited, 1],
    // The chord's own menu looked at before the hand edit: the edit stays all the same, and a
    // chord no menu changed is not counted.
    ['its own menu looked at, a hand edit there, an alternative elsewhere, Reset all chords',
      [look(3), byHand('h', 1, 4), choose(1, 'Am'), resetAll], edited, 1],
    ['its own menu looked at, a hand edit there, an alternative there, Original',
      [look(3), byHand('h', 1, 4), choose(3, 'Am'), original(3)], edited, 1],
    ['its own menu looked at, a hand edit there, an alternative there, Reset all chords',
      [look(3), byHand('h', 1, 4), choose(3, 'Am'), resetAll], edited, 1],
    // C5, which the alternative gave G4, moved up to D5 by hand: D5 is the musician's; the lower note the alternative moved goes back.
    ['a hand edit after the alternative, Original', [look(1), choose(3, 'Am'), byHand('h', 1, 2), original(3)], [[67, 74, 67], [64, 60, 64]], 1],
    ['a hand edit after the alternative, Reset all chords', [look(1), choose(3, 'Am'), byHand('h', 1, 2), resetAll], [[67, 74, 67], [64, 60, 64]], 1],
    ['the alternative undone, Original', [look(1), byHand('h', 1, 4), choose(3, 'Am'), undo, original(3)], edited, 0],
    ['the hand edit undone too, Original', [look(1), byHand('h', 1, 4), choose(3, 'Am'), undo, undo, original(3)], song, 0],
    ['the hand edit undone, the chord looked at there, both redone, Original',
      [look(1), byHand('h', 1, 4), choose(3, 'Am'), undo, undo, look(3), redo, redo, original(3)], edited, 1],
    ['the hand edit undone, another made instead, Original',
      [look(1), byHand('h', 1, 4), choose(3, 'Am'), undo, undo, byHand('h', 1, -2), original(3)], [[67, 65, 67], [64, 60, 64]], 0],
    ['both chords changed, Reset all chords', [byHand('h', 1, 4), choose(3, 'Am'), choose(1, 'Am'), resetAll], edited, 2],
  ])('%s', (_, steps, after, changedBefore) => {
    steps.slice(0, -1).forEach((step) => step());
    expect(changedChordCount(tracks())).toBe(changedBefore);
    steps[steps.length - 1]();
    expect(harmony()).toEqual(after);
    expect(changedChordCount(tracks())).toBe(0);
  });

  it('keeps a note held over two chords as it was before the first chord changed, beside a hand edit of the second', () => {
    // G4 held over C and G, E4 then D4 under it; the C chord changed, then D4 moved to B3 by hand.
    projectStore.getState().setTracks([
      SONG[0],
      { ...SONG[1], notes: [{ pitch: 67, start: 0, duration: 4, velocity: 0.8 }], chordTimeline: [segment(0, 0), segment(2, 7)] },
      { ...SONG[1], id: 'h2', name: 'Harmony 2', notes: [half(64, 0), half(62, 2)], chordTimeline: [segment(0, 0), segment(2, 7)] },
    ]);
    emptyChordMenus();
    choose(1, 'Am')();
    const held = tracks().find((t) => t.id === 'h')!.notes[0].pitch;
    expect(held).not.toBe(67);
    const change = stepChange({ tracks: tracks(), selection: [{ trackId: 'h2', index: 1 }], meter: [4, 4], scale: null, g: 0.25, nameOf: String }, 'pitch', -3, false);
    projectStore.getState().setTracks((change as { tracks: Track[] }).tracks);
    original(3)();
    expect(tracks().filter((t) => t.type === 'harmony').map((t) => t.notes.map((n) => n.pitch))).toEqual([[67], [tracks().find((t) => t.id === 'h2')!.notes[0].pitch, 59]]);
  });
});
