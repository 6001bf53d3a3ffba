import { afterEach, describe, expect, it } from 'vitest';
import { keepInWindow } from '../src/controls/menuBehaviour';

const rect = (left: number, top: number, width: number, height: number) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;

/** A popover of the given whole size drawn at its style's left and top (or right), in a window of 800 x 600. */
function popover(width: number, height: number, style: Partial<CSSStyleDeclaration>): HTMLElement {
  const el = document.createElement('div');
  Object.assign(el.style, style);
  el.getBoundingClientRect = () => {
    const left = el.style.left ? parseFloat(el.style.left) : 800 - parseFloat(el.style.right || '0') - width;
    const shown = el.style.maxHeight ? Math.min(height, parseFloat(el.style.maxHeight)) : height;
    return rect(left, parseFloat(el.style.top || '0'), width, shown);
  };
  Object.defineProperty(el, 'scrollHeight', { get: () => height });
  Object.defineProperty(el, 'offsetHeight', { get: () => el.getBoundingClientRect().height });
  Object.defineProperty(el, 'clientHeight', { get: () => el.getBoundingClientRect().height });
  document.body.append(el);
  return el;
}

const placed = (el: HTMLElement) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, height: r.height, scrolls: el.style.overflowY === 'auto' };
};

describe('a popover kept inside the window', () => {
  const width = innerWidth;
  const height = innerHeight;
  afterEach(() => {
    document.body.replaceChildren();
    Object.assign(window, { innerWidth: width, innerHeight: height });
  });

  it.each([
    // hung from the right edge of a control near the window's left: moved in past the left edge
    ['past the left edge', { right: '700px', top: '40px' }, 240, 200, {}, { left: 8, top: 40, height: 200, scrolls: false }],
    ['past the right edge', { left: '700px', top: '40px' }, 240, 200, {}, { left: 552, top: 40, height: 200, scrolls: false }],
    // a list under a control low in the window, with more room above: opens above it
    ['under a control with more room above', { left: '100px', top: '506px' }, 200, 320, { anchor: rect(100, 470, 120, 30) }, { left: 100, top: 146, height: 320, scrolls: false }],
    // no room for it on either side: cut to the larger room, and it scrolls
    ['taller than both rooms', { left: '100px', top: '366px' }, 200, 500, { anchor: rect(100, 330, 120, 30) }, { left: 100, top: 8, height: 318, scrolls: true }],
    // a submenu with no room on the right of its row opens on its left
    ['a submenu at the right edge', { left: '704px', top: '100px' }, 200, 100, { beside: rect(500, 100, 200, 30) }, { left: 296, top: 100, height: 100, scrolls: false }],
  ] as const)('%s', (_, style, w, h, place, expected) => {
    Object.assign(window, { innerWidth: 800, innerHeight: 600 });
    const el = popover(w, h, style);
    keepInWindow(el, place);
    expect(placed(el)).toEqual(expected);
    // Kept again, it stays where it is.
    keepInWindow(el, place);
    expect(placed(el)).toEqual(expected);
  });

  it('gives back its whole height once the window has room for it again', () => {
    Object.assign(window, { innerWidth: 800, innerHeight: 300 });
    const el = popover(200, 400, { left: '10px', top: '10px' });
    keepInWindow(el);
    expect(placed(el)).toEqual({ left: 10, top: 8, height: 284, scrolls: true });
    Object.assign(window, { innerHeight: 600 });
    keepInWindow(el);
    expect(placed(el)).toEqual({ left: 10, top: 8, height: 400, scrolls: false });
  });
});
