import { afterEach, describe, expect, it, vi } from 'vitest';
import { arrowPath, cardLeaves, firstCardSpot, notesToMark, scrollAboveCard, scrollToMiddle, type Box } from '../src/tour/tourAids';

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height });
const onEdge = (b: Box, p: { x: number; y: number }) =>
  (Math.abs(p.x - b.left) < 1e-6 || Math.abs(p.x - (b.left + b.width)) < 1e-6 || Math.abs(p.y - b.top) < 1e-6 || Math.abs(p.y - (b.top + b.height)) < 1e-6) &&
  p.x >= b.left - 1e-6 && p.x <= b.left + b.width + 1e-6 && p.y >= b.top - 1e-6 && p.y <= b.top + b.height + 1e-6;

describe('the first card and the melody scrolls', () => {
  const view = { width: 1280, height: 800 };
  it.each([
    ['inside the workspace, 18 px from its right and 16 px from its bottom', box(100, 100, 1000, 600), { x: 1100 - 18 - 300, y: 700 - 16 - 200 }],
    ['kept on screen when the workspace runs past the window', box(0, 0, 1400, 900), { x: 1280 - 300 - 8, y: 800 - 200 - 8 }],
    ['kept on screen when the workspace is narrower than the card', box(0, 0, 200, 150), { x: 8, y: 8 }],
  ])('places the card %s', (_, area, spot) => {
    expect(firstCardSpot(area, { width: 300, height: 200 }, view)).toEqual(spot);
  });

  it.each([
    [400, 500, 0],
    [470, 500, 16],
    [900, 500, 128],
  ])('a lowest note at %d above a card at %d scrolls %d px', (bottom, cardTop, scroll) => {
    expect(scrollAboveCard(bottom, cardTop)).toBe(scroll);
  });

  it('centres the melody at 48 % of the workspace, leaving it within 8 px alone', () => {
    const area = box(0, 100, 500, 500); // 48 % lies at y = 340
    expect(scrollToMiddle(330, 358, area)).toBe(0);
    expect(scrollToMiddle(500, 560, area)).toBe(190);
    expect(scrollToMiddle(100, 120, area)).toBe(-230);
  });
});

describe('the marked notes and the arrows', () => {
  it('marks up to three visible notes nearest the middle, left to right', () => {
    const area = box(0, 0, 400, 400);
    const notes = [
      box(190, 195, 20, 10), // middle
      box(250, 195, 20, 10), // near
      box(120, 195, 20, 10), // near
      box(10, 10, 20, 10), // far corner
      box(600, 195, 20, 10), // right of the workspace: not visible
      box(195, 198, 0, 0), // not laid out
    ];
    expect(notesToMark(notes, area)).toEqual([2, 0, 1]);
    expect(notesToMark(notes.slice(3), area)).toEqual([0]);
  });

  it('draws a curve from the card edge to the target edge, bowed off the straight line', () => {
    const card = box(600, 500, 300, 200);
    const target = box(100, 100, 40, 20);
    const { start, end, d } = arrowPath(card, target);
    expect(onEdge(card, start)).toBe(true);
    expect(onEdge(target, end)).toBe(true);
    const [, , , cx, cy] = d.split(' ').filter((t) => t !== 'M' && t !== 'Q').map(Number);
    // The control point lies off the line through start and end.
    const cross = (end.x - start.x) * (cy - start.y) - (end.y - start.y) * (cx - start.x);
    expect(Math.abs(cross)).toBeGreaterThan(1000);
    expect(d).toMatch(/^M [\d.]+ [\d.]+ Q [\d.-]+ [\d.-]+ [\d.]+ [\d.]+$/);
  });
});

describe('the card leaving between steps', () => {
  afterEach(() => {
    vi.useRealTimers();
    document.documentElement.classList.remove('no-animations');
  });

  it('plays the leaving class and gives up waiting after 400 ms', async () => {
    vi.useFakeTimers();
    const card = document.createElement('div');
    let done = false;
    void cardLeaves(card).then(() => void (done = true));
    expect(card.classList.contains('qv-tutorial-card-leaving')).toBe(true);
    await vi.advanceTimersByTimeAsync(399);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it('ends with the animation, and at once without motion', async () => {
    const card = document.createElement('div');
    const leaving = cardLeaves(card);
    card.dispatchEvent(new Event('animationend'));
    await leaving;
    document.documentElement.classList.add('no-animations');
    const still = document.createElement('div');
    await cardLeaves(still);
    expect(still.classList.contains('qv-tutorial-card-leaving')).toBe(false);
  });
});
