import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { NOTE_GROUP, NoteLayer } from '../src/roll/PianoRollView';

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
