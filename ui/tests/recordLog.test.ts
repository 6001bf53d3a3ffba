import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordingLog, watchPressesOn } from '../src/recording/recordLog';

// A press of the pointer: down on one element, up and (unless `click` is null) clicked on others.
function press(down: Element, up: Element, click: Element | null, [x, y] = [10, 20]) {
  down.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, clientX: x, clientY: y }));
  up.dispatchEvent(new MouseEvent('pointerup', { bubbles: true }));
  click?.dispatchEvent(new MouseEvent('click', { bubbles: true }));
}

describe('the presses on Record in the log', () => {
  let button: HTMLButtonElement;
  let other: HTMLButtonElement;
  let stop: () => void;
  let taking = false;
  const added = () => recordingLog().slice(before);
  let before = 0;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'info').mockImplementation(() => {});
    document.body.innerHTML = '<button data-testid="record-button"><span>●</span></button><button data-testid="transport-home">⏮</button>';
    [button, other] = Array.from(document.querySelectorAll('button'));
    // Record 30 px square with its centre at 15,20.
    button.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 5, width: 30, height: 30 });
    taking = false;
    stop = watchPressesOn(() => button, 'Record', () => taking);
    before = recordingLog().length;
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('names where a press on Record ended when its click went elsewhere or never came, and nothing for a click on it', () => {
    press(button.firstElementChild!, button, button);
    vi.runAllTimers();
    expect(added()).toEqual([]);
    press(button, other, other);
    vi.runAllTimers();
    expect(added()).toHaveLength(1);
    expect(added()[0]).toMatch(/the press on Record at 10,20 ended as a click on "transport-home", not on Record$/);
    press(button, button, null);
    vi.runAllTimers();
    expect(added()[1]).toMatch(/the press on Record at 10,20 made no click \(let go \d+ ms later over "record-button"\)$/);
    // A press that began elsewhere is none of Record's.
    press(other, button, button, [300, 20]);
    vi.runAllTimers();
    expect(added()).toHaveLength(2);
  });

  it('names a press that began off Record beside it, or anywhere during a take, with where Record is', () => {
    press(other, other, other, [60, 20]);
    expect(added()).toEqual([expect.stringMatching(/a press at 60,20 began off Record, on "transport-home"; Record is at 15,20, 30 px away$/)]);
    press(other, other, other, [300, 80]);
    expect(added()).toHaveLength(1);
    taking = true;
    press(other, other, other, [300, 80]);
    expect(added()[1]).toMatch(/a press at 300,80 began off Record, on "transport-home"; Record is at 15,20, 270 px away$/);
  });
});
