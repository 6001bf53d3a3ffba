import { describe, expect, it } from 'vitest';
import { anchorHead, gestureZoom, wheelZoom } from '../src/score/zoomGestures';
import { zoomStep } from '../src/score/palette';

describe('zooming the score', () => {
  it.each([
    // the wheel: e^(-0.01 x delta), rounded to 0.05
    ['a wheel turn toward the user zooms in', wheelZoom(1, -50), 1.65],
    ['a small turn away zooms out', wheelZoom(1, 10), 0.9],
    ['the wheel stops at 250 %', wheelZoom(2.4, -100), 2.5],
    ['and at 50 %', wheelZoom(0.55, 100), 0.5],
    ['a pinch scales from where it began', gestureZoom(1.2 * 1.3), 1.55],
  ])('%s', (_, got, want) => {
    expect(got).toBeCloseTo(want, 9);
  });

  it('six steps from 100 % give 231 %, the seventh stops at 250 %', () => {
    let z = 1;
    for (let i = 0; i < 6; i++) z = zoomStep(z, 1);
    expect(Math.round(z * 100)).toBe(231);
    expect(zoomStep(z, 1)).toBe(2.5);
  });

  it('holds the focus note when on screen, else the note nearest the gesture, else the centre', () => {
    const head = (ref: string, y: number, x = 100) => ({ ref, top: y - 4, bottom: y + 4, cx: x, cy: y });
    const heads = [head('m 0', -50), head('m 1', 100, 40), head('m 2', 300, 400), head('m 3', 190, 200)];
    const view = { top: 0, bottom: 400, cx: 200, cy: 200 };
    expect(anchorHead(heads, view, 'm 1', { x: 400, y: 300 })?.ref).toBe('m 1');
    // the focus note scrolled out of view
    expect(anchorHead(heads, view, 'm 0', { x: 390, y: 290 })?.ref).toBe('m 2');
    expect(anchorHead(heads, view, 'm 0', null)?.ref).toBe('m 3');
    expect(anchorHead([], view, null, null)).toBeNull();
  });
});
