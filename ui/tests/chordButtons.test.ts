import { describe, expect, it } from 'vitest';
import { ghostChords, hitAreas, type ChordBox } from '../src/score/chordButtons';
import type { BarMapEntry } from '../src/score/layout';

const bar = (n: number, staffTop: number): BarMapEntry => ({ bar: n, x: n * 100, endX: n * 100 + 100, noteStartX: n * 100 + 10, mapEndX: n * 100 + 100, staffTop, staffBottom: staffTop + 40,
  anchors: [{ beat: 0, x: n * 100 + 10 }, { beat: 2, x: n * 100 + 60 }], beatZeroX: n * 100 + 10, unitsPerBeat: 25, contentWidth: 90, inkBottom: staffTop + 40 });

describe('chord-name buttons', () => {
  it('places a repeated chord 6 units left of its beat in the chord row of its own system', () => {
    const layout = [bar(0, 100), bar(1, 300)];
    const ghosts = ghostChords([{ beat: 2, text: 'C' }, { beat: 4, text: 'Am7' }, { beat: 40, text: 'G' }], layout, 4);
    expect(ghosts.map((g) => [g.beat, g.x, g.y, g.ghost])).toEqual([[2, 54, 68, true], [4, 104, 268, true]]);
    // 0.58 x 17 units per character
    expect(ghosts[1].w).toBeCloseTo(3 * 0.58 * 17, 9);
  });

  it('widens hit areas towards 44 units, taking at most half the gap to a neighbour in the same row', () => {
    const box = (x: number, y: number, w: number): ChordBox => ({ beat: x, text: 'C', x, y, w, h: 20 });
    const areas = hitAreas([box(100, 10, 20), box(130, 10, 10), box(300, 10, 50), box(131, 200, 10)]);
    expect(areas).toEqual([
      // open to the left: 12 more there; to the right half the 10-unit gap
      { x: 88, y: -2, w: 37, h: 44 },
      // 5 to the left (half the gap), 17 to the right
      { x: 125, y: -2, w: 32, h: 44 },
      // already wide enough
      { x: 300, y: -2, w: 50, h: 44 },
      // another row: its neighbours above do not count
      { x: 114, y: 188, w: 44, h: 44 },
    ]);
  });

  it.each([
    // A pickup's chord name in the bottom row and the next chord's close by in the row above.
    ['names in two rows, one above the other', [[100, 30, 12, 21], [108, 10, 12, 21]]],
    ['three names in two rows, close together', [[100, 30, 12, 21], [110, 10, 20, 21], [118, 30, 12, 21]]],
    ['a wide name beside a narrow one a row up', [[60, 30, 60, 21], [118, 10, 12, 21]]],
  ])('keeps every hit area off the others, each holding its own name: %s', (_, list) => {
    const boxes = list.map(([x, y, w, h]) => ({ beat: x, text: 'C', x, y, w, h }));
    const areas = hitAreas(boxes);
    const inside = (a: { x: number; y: number; w: number; h: number }, px: number, py: number) => px > a.x && px < a.x + a.w && py > a.y && py < a.y + a.h;
    areas.forEach((a, i) => {
      const b = boxes[i];
      expect(inside(a, b.x + b.w / 2, b.y + b.h / 2)).toBe(true);
      areas.forEach((other, j) => {
        if (j === i) return;
        const crossing = Math.min(a.x + a.w, other.x + other.w) - Math.max(a.x, other.x) > 1e-9 && Math.min(a.y + a.h, other.y + other.h) - Math.max(a.y, other.y) > 1e-9;
        expect(crossing, `areas ${i} and ${j}: ${JSON.stringify([a, other])}`).toBe(false);
      });
    });
  });
});
