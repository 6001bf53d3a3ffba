import { describe, expect, it } from 'vitest';
import { dragTagText, edgeScrollSpeed, positionText, scaleDegree, timelineWheelDelta } from '../src/roll/rollText';
import { thumbGeometry } from '../src/roll/RollScrollbars';

describe('piano roll reckonings', () => {
  it('positions read bar.beat.sixteenth in quarter-note beats', () => {
    const cases: [number, number, string][] = [
      [0, 4, '1.1.1'], [4, 4, '2.1.1'], [5.25, 4, '2.2.2'], [2.999, 4, '1.4.1'], [3.74, 4, '1.4.3'], [3.75, 4, '1.4.4'], [3.5, 3, '2.1.3'], [7.1, 3, '3.2.1'],
    ];
    for (const [start, bar, text] of cases) expect(positionText(start, bar), `${start} in bars of ${bar}`).toBe(text);
  });

  it('the drag tag says what the gesture changes', () => {
    const note = { pitch: 61, start: 4.5, duration: 0.75 };
    expect(dragTagText(null, note, 'C#4', 4)).toBe('C#4 · 2.1.3');
    expect(dragTagText('right', note, 'C#4', 4)).toBe('1/8 dotted');
    expect(dragTagText('left', { ...note, duration: 5 }, 'C#4', 4)).toBe('2.1.3 · 5 beats');
  });

  it('scale degrees: the tonic is 1, small rows keep only the tonic', () => {
    const d = [2, 4, 6, 7, 9, 11, 1];
    expect([62, 66, 61, 60].map((p) => scaleDegree(p, d, 16))).toEqual([1, 3, 7, null]);
    expect([62, 66].map((p) => scaleDegree(p, d, 10))).toEqual([1, null]);
    expect(scaleDegree(62, null, 16)).toBeNull();
  });

  it('edge scrolling grows with the depth into the 24 px zone, capped at 2400 px/s', () => {
    expect(edgeScrollSpeed(200, 0, 400)).toBe(0);
    expect(edgeScrollSpeed(24, 0, 400)).toBe(0);
    expect(edgeScrollSpeed(12, 0, 400)).toBeCloseTo(-75);
    expect(edgeScrollSpeed(0, 0, 400)).toBeCloseTo(-300);
    expect(edgeScrollSpeed(400, 0, 400)).toBeCloseTo(300);
    expect(edgeScrollSpeed(470, 0, 400)).toBe(2400);
  });

  it('wheel turns move the timeline sideways only when mostly sideways or with Shift', () => {
    const w = (deltaX: number, deltaY: number, more: Partial<{ deltaMode: number; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }> = {}) =>
      timelineWheelDelta({ deltaX, deltaY, deltaMode: 0, shiftKey: false, ctrlKey: false, metaKey: false, ...more }, 900);
    expect(w(0, 40)).toBeNull(); // a plain turn scrolls the pitches
    expect(w(30, 10)).toBe(30);
    expect(w(-30, 30)).toBeNull(); // a tie is not mostly sideways
    expect(w(0, 40, { shiftKey: true })).toBe(40); // Shift: the vertical delta when there is no horizontal one
    expect(w(0.4, 40, { shiftKey: true })).toBe(40);
    expect(w(-3, 1, { deltaMode: 1 })).toBe(-48); // lines count 16 px
    expect(w(1, 0, { deltaMode: 2 })).toBe(900); // pages count the viewport
    expect(w(30, 0, { ctrlKey: true })).toBeNull(); // Ctrl and Cmd belong to zooming
    expect(w(30, 0, { metaKey: true })).toBeNull();
  });
});

describe('the roll scrollbars', () => {
  it('thumbs follow the view, never shorter than 44 px', () => {
    const cases: [number, number, number, number, { size: number; start: number }][] = [
      [400, 400, 400, 0, { size: 400, start: 0 }], // everything in view
      [400, 200, 800, 0, { size: 100, start: 0 }],
      [400, 200, 800, 600, { size: 100, start: 300 }], // at the end
      [400, 100, 10000, 4950, { size: 44, start: 178 }], // a long song: the thumb keeps its 44 px
    ];
    for (const [track, view, content, offset, want] of cases) expect(thumbGeometry(track, view, content, offset)).toEqual(want);
  });
});
