import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../src/playback/players', async (original) => ({
  ...(await original<object>()),
  createPlayer: () => ({ warmUp: async () => {}, play: async () => {}, pause: async () => {}, stop: async () => {}, getPositionSeconds: () => 0,
    previewNote: async () => {}, releasePreviewNote: async () => {}, scheduleNoteLive: () => {}, noteOnLive: async () => {}, noteOffLive: async () => {},
    metronomeClick: async () => {}, setPlaybackClick: () => {}, setMasterVolume: () => {}, dispose: async () => {} }),
}));

const { TransportBar } = await import('../src/transport/TransportBar');

// The drawn width of each segment, full and folded (tight, the readouts as a
// pill, Clear as an icon), at the width of the page's fonts (`scale`).
const drawn: Record<string, [number, number]> = {
  main: [140, 108], loop: [36, 30], readouts: [420, 364], divider: [1, 1], volume: [130, 106], 'overflow-btn': [40, 40],
  clear: [120, 36], dice: [40, 40], 'generate-cluster': [120, 120],
};
const folded: Record<string, string> = { main: 'tighten', loop: 'tighten', volume: 'tighten', readouts: 'compact', clear: 'clear-icon' };
let scale = 1;
const ROOM = 900;

const barOf = (el: Element) => el.closest<HTMLElement>('[data-testid="transport-controls"]');
function segmentWidth(seg: HTMLElement): number {
  const name = seg.dataset.fitSegment!;
  const fold = folded[name];
  const tokens = (barOf(seg)?.dataset.fit ?? '').split(' ');
  return drawn[name][fold && tokens.includes(fold) ? 1 : 0] * scale;
}
// The bar's content: its segments side by side, 8 px apart, within 24 px of padding.
function contentWidth(bar: HTMLElement): number {
  const segments = Array.from(bar.querySelectorAll<HTMLElement>('[data-fit-segment]'));
  return 24 + segments.reduce((sum, seg) => sum + segmentWidth(seg), 0) + 8 * (segments.length - 1);
}

// The frames the page draws, run when the test says so: until none is asked for.
let frames: FrameRequestCallback[] = [];
let clock = 0;
async function drawFrames() {
  for (let i = 0; i < 100 && frames.length > 0; i++) {
    clock += 16;
    await act(() => {
      for (const frame of frames.splice(0)) frame(clock);
    });
  }
}
const fonts = new EventTarget();

beforeEach(() => {
  scale = 1;
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const width = this.dataset.fitSegment ? segmentWidth(this) : 0;
    return { left: 0, right: width, width, top: 0, bottom: 20, height: 20, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
  });
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.dataset.testid === 'transport-controls' || this.contains(document.querySelector('[data-testid="transport-controls"]')) ? ROOM : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.dataset.testid === 'transport-controls' ? Math.max(ROOM, contentWidth(this)) : 0;
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function renderBar() {
  render(
    <TransportBar renderRight={(fit) => (
      <>
        {!fit.clearFold && <span className="fit-item" data-fit-segment="clear">Clear Harmony</span>}
        {!fit.diceFold && <span className="fit-item" data-fit-segment="dice">🎲</span>}
        <span className="fit-item" data-fit-segment="generate-cluster"><button type="button">Generate</button></span>
      </>
    )} />,
  );
  return document.querySelector<HTMLElement>('[data-testid="transport-controls"]')!;
}

describe('fitting the transport bar into its width', () => {
  it('is done in the layout pass, before the first frame is drawn', () => {
    const bar = renderBar();
    expect(frames.length).toBeGreaterThan(0);
    // Folded from the start: no frame shows the bar wider than its room.
    expect(bar.dataset.fit).not.toBe('');
    expect(contentWidth(bar)).toBeLessThanOrEqual(ROOM);
  });

  it('is done again when fonts finish loading', async () => {
    const bar = renderBar();
    await drawFrames();
    expect(frames).toEqual([]);
    const before = bar.dataset.fit!.split(' ').length;
    // The page's fonts arrive and draw every segment wider.
    scale = 1.15;
    await act(() => {
      fonts.dispatchEvent(new Event('loadingdone'));
    });
    await drawFrames();
    expect(bar.dataset.fit!.split(' ').length).toBeGreaterThan(before);
    expect(contentWidth(bar)).toBeLessThanOrEqual(ROOM);
  });
});
