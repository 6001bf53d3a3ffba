import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { NOTE_GROUP, NoteLayer, notesCovered } from '../src/roll/PianoRollView';
import type { ProjectNote } from '../src/project/model';

describe('the notes layer', () => {
  it('puts 100,000 notes at one beat in and takes them out in groups, never one by one among each other', async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const views = (counts: Record<string, number>) => Object.entries(counts).flatMap(([trackId, n]) =>
      Array.from({ length: n }, (_, index) => ({ trackId, index, view: <i key={`${trackId}#${index}`} data-note={`${trackId}#${index}`} /> })));
    await act(async () => root.render(<NoteLayer views={views({ melody: 1 })} />));
    await act(async () => root.render(<NoteLayer views={views({ melody: 100_000, 'harmony-1': 300 })} />));
    const layer = host.querySelector('.prv-notes')!;
    const notes = layer.querySelectorAll('[data-note]');
    expect([notes.length, notes[0].getAttribute('data-note'), notes[notes.length - 1].getAttribute('data-note')]).toEqual([100_300, 'melody#0', 'harmony-1#299']);
    // One group per track and block of note indices, none larger than a block.
    const groups = [...layer.children];
    expect(groups.length).toBe(Math.ceil(100_000 / NOTE_GROUP) + Math.ceil(300 / NOTE_GROUP));
    expect(groups.every((g) => g.classList.contains('prv-note-group') && g.children.length <= NOTE_GROUP)).toBe(true);
    // Taking the song away removes whole groups.
    const removed: Node[] = [];
    const remove = layer.removeChild.bind(layer);
    layer.removeChild = <T extends Node>(child: T): T => (removed.push(child), remove(child));
    await act(async () => root.render(<NoteLayer views={views({ melody: 1 })} />));
    expect([layer.querySelectorAll('[data-note]').length, removed.length]).toEqual([1, groups.length - 1]);
    act(() => root.unmount());
  }, 120_000);
});

describe('notes drawn under others', () => {
  const n = (pitch: number, start: number, duration: number): ProjectNote => ({ pitch, start, duration, velocity: 0.8 });
  it.each([
    ['copies: all but the last', [n(60, 0, 1), n(60, 0, 1), n(60, 0, 1)], [0, 1]],
    ['a longer later note covers, a shorter one does not', [n(60, 0, 1), n(60, 0, 2), n(60, 0, 0.5)], [0]],
    ['an earlier note covers nothing', [n(60, 0, 2), n(60, 0, 1)], []],
    ['another pitch or start is another place', [n(60, 0, 1), n(61, 0, 1), n(60, 0.5, 1), n(60, 1e-9, 1)], []],
    ['places apart among each other', [n(60, 0, 1), n(62, 0, 1), n(60, 0, 1), n(62, 0, 0.5), n(60, 0, 0.25)], [0]],
    ['a start of several notes among starts of one', [n(60, 0, 1), n(60, 0.5, 1), n(62, 0.5, 1), n(60, 0.5, 1), n(60, 1, 1)], [1]],
    ['a list out of start order', [n(60, 1, 1), n(60, 0, 1), n(60, 1, 1), n(60, 0, 2)], [0, 1]],
  ])('%s', (_what, notes, covered) => {
    expect([...notesCovered(notes)].sort((a, b) => a - b)).toEqual(covered);
  });

  it('leaves one note per pitch of 100,000 at one beat, the last of each', () => {
    const notes = Array.from({ length: 100_000 }, (_, i) => n(24 + (i % 85), 0, 1));
    const covered = notesCovered(notes);
    const shown = notes.map((_n, i) => i).filter((i) => !covered.has(i));
    expect([shown.length, shown[0], shown.at(-1)]).toEqual([85, 100_000 - 85, 99_999]);
  });
});
