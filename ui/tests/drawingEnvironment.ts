import { afterAll, beforeAll, vi } from 'vitest';

/** Lets a describe block draw scores in jsdom, which neither escapes ids nor measures text: the drawing estimates widths. */
export function drawWithoutBrowser(): void {
  beforeAll(() => {
    vi.stubGlobal('CSS', { escape: (x: string) => x });
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  });
  afterAll(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
}
