import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { NOTE_GROUP, NoteLayer } from '../src/roll/PianoRollView';

type Fiber = { child: Fiber | null; sibling: Fiber | null; alternate: Fiber | null };
const children = (f: Fiber | null) => {
  const out: Fiber[] = [];
  for (let c = f?.child ?? null; c; c = c.sibling) out.push(c);
  return out;
};

describe('the notes layer', () => {
  it('places a batch of new notes in groups, so that 100,000 notes at one beat are not placed one by one among each other', async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const views = (counts: Record<string, number>) => Object.entries(counts).flatMap(([trackId, n]) =>
      Array.from({ length: n }, (_, index) => ({ trackId, index, view: <i key={`${trackId}#${index}`} data-note={`${trackId}#${index}`} /> })));
    await act(async () => root.render(<NoteLayer views={views({ melody: 1 })} />));
    await act(async () => root.render(<NoteLayer views={views({ melody: 100_000, 'harmony-1': 300 })} />));
    const layer = host.querySelector('.prv-notes')!;
    expect(layer.children.length).toBe(100_300);
    expect(layer.children[0].getAttribute('data-note')).toBe('melody#0');
    expect(layer.lastElementChild!.getAttribute('data-note')).toBe('harmony-1#299');
    // Below the layer's element: one group per track and block of note indices, none larger than a block.
    const fiber = (layer as unknown as Record<string, Fiber>)[Object.keys(layer).find((k) => k.startsWith('__reactFiber$'))!];
    // The element keeps the fiber it was made with; after the update the drawn one may be its alternate.
    const groups = [fiber, fiber.alternate].map(children).sort((a, b) => b.length - a.length)[0];
    expect(groups.length).toBe(Math.ceil(100_000 / NOTE_GROUP) + Math.ceil(300 / NOTE_GROUP));
    expect(Math.max(...groups.map((g) => children(g).length))).toBe(NOTE_GROUP);
    act(() => root.unmount());
  }, 120_000);
});
