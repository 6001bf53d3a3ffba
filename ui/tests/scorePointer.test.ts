import { describe, expect, it } from 'vitest';
import { drawWithoutBrowser } from './drawingEnvironment';
import { drawScore } from '../src/score/drawScore';
import { band, bandSelection, clearDragging, dragMove, headsInBand, selectionSaid, showDragging } from '../src/score/scorePointer';
import type { BarMapEntry } from '../src/score/layout';

const ref = (index: number) => ({ trackId: 'm', index });
// Two 4/4 bars side by side, 100 units each, beats evenly spread.
const bar = (n: number): BarMapEntry => ({ bar: n, x: n * 100, endX: n * 100 + 100, noteStartX: n * 100, mapEndX: n * 100 + 100, staffTop: 40, staffBottom: 80,
  anchors: [0, 1, 2, 3].map((b) => ({ beat: b, x: n * 100 + b * 25 })) } as BarMapEntry);
const result = { layout: [bar(0), bar(1)], beatsPerBar: 4 };

describe('dragging in the score', () => {
  it.each([
    ['up two steps', { x: 10, y: 60 }, { x: 10, y: 50 }, { steps: 2, beats: 0 }],
    ['down one step, rounding 7 units', { x: 10, y: 60 }, { x: 10, y: 67 }, { steps: -1, beats: 0 }],
    ['a beat later', { x: 25, y: 60 }, { x: 50, y: 60 }, { steps: 0, beats: 1 }],
    // the beat under the pointer is read in the grabbed row, so leaving the staff upward still moves in time
    ['into the next bar while moving up', { x: 75, y: 60 }, { x: 125, y: 10 }, { steps: 10, beats: 2 }],
    ['a little across, rounded to an eighth', { x: 25, y: 60 }, { x: 28.5, y: 60 }, { steps: 0, beats: 0.125 }],
    ['past the last bar', { x: 25, y: 60 }, { x: 400, y: 60 }, { steps: 0, beats: null }],
  ])('%s', (_, from, to, want) => {
    expect(dragMove(result, from, to)).toEqual(want);
  });

  it('a band selects the heads whose centre lies inside, however it was drawn, and adds with a modifier', () => {
    const heads = [
      { ref: ref(0), box: { left: 0, top: 0, right: 10, bottom: 10 } },
      // only its corner is inside: its centre is not
      { ref: ref(1), box: { left: 18, top: 18, right: 40, bottom: 40 } },
      { ref: ref(2), box: { left: 10, top: 10, right: 20, bottom: 20 } },
    ];
    const b = band({ x: 25, y: 25 }, { x: 2, y: 2 });
    expect(b).toEqual({ left: 2, top: 2, right: 25, bottom: 25 });
    expect(headsInBand(heads, b)).toEqual([ref(0), ref(2)]);
    expect(bandSelection([ref(2), ref(5)], [ref(0), ref(2)], true)).toEqual([ref(2), ref(5), ref(0)]);
    expect(bandSelection([ref(5)], [], false)).toEqual([]);
  });

  it('says what the pointer selected', () => {
    const one = () => 'C4, bar 1 beat 1';
    expect([[], [ref(0)], [ref(0), ref(1)]].map((s) => selectionSaid(s, one))).toEqual(['Selection cleared', 'Selected C4, bar 1 beat 1', 'Selected 2 notes']);
  });
});

describe('the look of dragged notes', () => {
  drawWithoutBrowser();

  // Four eighths from beat 0: the drawing beams them in pairs.
  function paper() {
    const host = document.createElement('div');
    const notes = [0, 0.5, 1, 1.5].map((start, i) => ({ pitch: 60 + i, start, duration: 0.5, velocity: 0.8, ref: `m:${i}` }));
    const svg = drawScore(host, [notes]).svg!;
    const heads = [0, 1, 2, 3].map((i) => svg.querySelector<SVGElement>(`[data-ts-ref="m:${i}"]`)!);
    const beams = [...svg.querySelectorAll('.vf-beam')];
    return { svg, heads, beams };
  }
  const hidden = (els: Element[]) => els.map((e) => e.classList.contains('ts-dragging'));

  it.each([
    ['one note of a pair hides its pair\'s beam only', [1], [false, true, false, false], [true, false]],
    ['notes of both pairs hide both beams', [0, 3], [true, false, false, true], [true, true]],
  ])('%s', (_, dragged, notes, beams) => {
    const p = paper();
    expect(p.beams).toHaveLength(2);
    showDragging(p.svg, dragged.map((i) => p.heads[i]));
    expect(hidden(p.heads.map((h) => h.closest('.vf-stavenote')!))).toEqual(notes);
    expect(hidden(p.beams)).toEqual(beams);
    expect(p.heads.map((h) => h.classList.contains('ts-drag-head'))).toEqual(notes);
  });

  it('the drop puts back heads, notes and beams', () => {
    const p = paper();
    showDragging(p.svg, p.heads);
    p.heads[0].style.transform = 'translate(4px, -5px)';
    clearDragging(p.svg);
    expect(p.svg.querySelectorAll('.ts-dragging, .ts-drag-head')).toHaveLength(0);
    expect(p.heads[0].style.transform).toBe('');
  });
});
