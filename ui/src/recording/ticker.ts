// Beats at a steady tempo for the count-in and the recording click: each
// beat is scheduled from the start time, so timer lateness never adds up.

export interface CountInBeat {
  beatInBar: number;
  strong: boolean;
  index: number;
  remaining: number;
}

export class BeatTicker {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private startMs = 0;
  readonly intervalMs: number;

  constructor(bpm: number, private readonly onBeat: (index: number) => void, private readonly now: () => number = () => performance.now()) {
    this.intervalMs = 60000 / Math.max(1, bpm);
  }

  start(): void {
    this.stop();
    this.running = true;
    this.startMs = this.now();
    this.fire(0);
  }

  stop(): void {
    this.running = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private fire(index: number): void {
    this.onBeat(index);
    if (!this.running) return;
    const next = index + 1;
    const wait = Math.max(0, this.startMs + next * this.intervalMs - this.now());
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.running) this.fire(next);
    }, wait);
  }
}

/** Counts `bars` bars in; `onComplete` falls exactly where the take's first beat is. Returns the stop function. */
export function runCountIn(
  bars: number, beatsPerBar: number, tempo: number,
  onBeat: (beat: CountInBeat) => void, onComplete: () => void, now?: () => number,
): () => void {
  const perBar = Math.max(1, beatsPerBar);
  const total = Math.max(0, bars) * perBar;
  if (total === 0) {
    onComplete();
    return () => {};
  }
  const ticker = new BeatTicker(tempo, (n) => {
    if (n >= total) {
      ticker.stop();
      onComplete();
      return;
    }
    const beatInBar = n % perBar;
    onBeat({ beatInBar, strong: beatInBar === 0, index: n, remaining: total - n });
  }, now);
  ticker.start();
  return () => ticker.stop();
}
