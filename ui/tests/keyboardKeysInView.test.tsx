import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { KeyboardBar } from '../src/keyboard/KeyboardBar';

// The score's area, 117 px tall, scrolled by the page. The keys' box is placed by the area's scroll position as the
// browser would place it: in view at `inViewAt`, and anywhere else out of it.
function openUnderAnArea(inViewAt: number, above?: HTMLElement) {
  const area = document.createElement('div');
  area.style.overflowY = 'auto';
  document.body.append(area);
  const column = document.createElement('div');
  if (above) column.append(above);
  area.append(column);
  const box = (top: number, height: number) => ({ top, bottom: top + height, height, left: 0, right: 200, width: 200, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;
  vi.spyOn(area, 'getBoundingClientRect').mockImplementation(() => box(233, 117));
  const reveals: number[] = [];
  const reveal = vi.fn(function (this: HTMLElement) {
    reveals.push(area.scrollTop);
    area.scrollTop = inViewAt;
  });
  Element.prototype.scrollIntoView = reveal;
  const rect = Element.prototype.getBoundingClientRect;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this.classList.contains('nv-keys__bed')) return box(area.scrollTop === inViewAt ? 258 : 320, 92);
    return rect.call(this);
  });
  const holder = document.createElement('div');
  column.append(holder);
  const view = render(<KeyboardBar onPress={() => {}} status="" onClose={() => {}} scale={null} />, { container: holder });
  const scrollTo = (top: number) => act(() => {
    area.scrollTop = top;
    fireEvent.scroll(area);
  });
  return { area, reveal, scrollTo, unmount: view.unmount };
}

const ownScrollIntoView = Element.prototype.scrollIntoView;

describe('the keyboard under the score', () => {
  afterEach(() => {
    Element.prototype.scrollIntoView = ownScrollIntoView;
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('brings its keys into view as it opens, and back when the page moves the area before the musician does', () => {
    const { area, reveal, scrollTo } = openUnderAnArea(396);
    expect(reveal).toHaveBeenCalledTimes(1);
    expect(area.scrollTop).toBe(396);
    // The browser brings the focused note into view once more as the page settles: the keys come back.
    scrollTo(335);
    expect(reveal).toHaveBeenCalledTimes(2);
    expect(area.scrollTop).toBe(396);
    // A scroll that leaves the keys in view is left alone.
    scrollTo(396);
    expect(reveal).toHaveBeenCalledTimes(2);
  });

  it('brings its keys back when a box above them in the area grows, also after letters typed on a note and a click on the paper', () => {
    // The page's size observer, called by hand: what it watches, and a change of size of any of those.
    const watched = new Set<Element>();
    let resized = () => {};
    vi.stubGlobal('ResizeObserver', class {
      constructor(callback: () => void) {
        resized = callback;
      }
      observe(el: Element) {
        watched.add(el);
      }
      disconnect() {}
    });
    const above = document.createElement('div');
    const { area, reveal } = openUnderAnArea(396, above);
    expect(reveal).toHaveBeenCalledTimes(1);
    expect(watched.has(above)).toBe(true);
    const note = document.createElement('div');
    above.append(note);
    fireEvent.keyDown(note, { key: 'c' });
    fireEvent.pointerDown(above);
    // The chip's line wraps: the keys move down out of view, and no scroll of the area says so.
    area.scrollTop = 377;
    act(() => resized());
    expect(reveal).toHaveBeenCalledTimes(2);
    expect(area.scrollTop).toBe(396);
    vi.unstubAllGlobals();
  });

  it.each([
    ['the wheel', (area: HTMLElement) => fireEvent.wheel(area, { deltaY: -40 })],
    ['a press in the area', (area: HTMLElement) => fireEvent.pointerDown(area)],
    ['a key typed in the area', (area: HTMLElement) => fireEvent.keyDown(area, { key: 'c' })],
  ])('leaves the area where the musician scrolls it after %s', (_, act0) => {
    const { area, reveal, scrollTo } = openUnderAnArea(396);
    act0(area);
    scrollTo(51);
    expect(reveal).toHaveBeenCalledTimes(1);
    expect(area.scrollTop).toBe(51);
  });
});
