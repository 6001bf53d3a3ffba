// The on-screen keyboard's geometry and its saved preferences: key widths by
// size, where each key sits, and the height, size and key-notes choices.

export const LOWEST_KEY = 21;
export const HIGHEST_KEY = 108;
export const WHITE_KEY_COUNT = 52;
export const HEIGHT_MIN = 64;
export const HEIGHT_MAX = 220;
export const HEIGHT_DEFAULT = 92;
export const OCTAVE_MIN = 24;
export const OCTAVE_MAX = 96;
export const OCTAVE_DEFAULT = 48;

export type KeySize = 'small' | 'medium' | 'large';

const BLACK = new Set([1, 3, 6, 8, 10]);
const NAMES = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];

export const isBlack = (pitch: number) => BLACK.has(((pitch % 12) + 12) % 12);

/** The plain name of a MIDI note: "C4" for 60. */
export function plainNoteName(pitch: number): string {
  return `${NAMES[((pitch % 12) + 12) % 12]}${Math.floor(pitch / 12) - 1}`;
}

/** The white-key width W: fixed for medium and large; small fits the range into the bar. */
export function whiteKeyWidth(size: KeySize, barWidth: number, keyCount: number, windowMode: boolean): number {
  if (size === 'medium') return 40;
  if (size === 'large') return 56;
  const fit = Math.floor(barWidth / Math.max(1, keyCount));
  return Math.min(windowMode ? 48 : 32, Math.max(18, fit));
}

export interface KeyBox {
  pitch: number;
  x: number;
  width: number;
  black: boolean;
  /** A key of an accidental shown as a full key (key notes only). */
  tinted: boolean;
}

/**
 * The keys from MIDI 21 to 108: white keys side by side, black keys 0.64 W wide
 * centred on the boundary before the next white key; with a scale only its
 * pitches, each a full key.
 */
export function layoutKeys(width: number, scale: readonly number[] | null): { keys: KeyBox[]; bedWidth: number } {
  const keys: KeyBox[] = [];
  if (scale) {
    const pcs = new Set(scale.map((p) => ((p % 12) + 12) % 12));
    let x = 0;
    for (let p = LOWEST_KEY; p <= HIGHEST_KEY; p++) {
      if (!pcs.has(p % 12)) continue;
      keys.push({ pitch: p, x, width, black: false, tinted: isBlack(p) });
      x += width;
    }
    return { keys, bedWidth: x };
  }
  const blackWidth = Math.round(0.64 * width);
  let whites = 0;
  for (let p = LOWEST_KEY; p <= HIGHEST_KEY; p++) {
    if (isBlack(p)) keys.push({ pitch: p, x: whites * width - blackWidth / 2, width: blackWidth, black: true, tinted: false });
    else keys.push({ pitch: p, x: whites++ * width, width, black: false, tinted: false });
  }
  return { keys, bedWidth: whites * width };
}

/** The number of keys the small size fits into the bar: 52 white keys, or the scale's pitches. */
export function shownKeyCount(scale: readonly number[] | null): number {
  return scale ? layoutKeys(1, scale).keys.length : WHITE_KEY_COUNT;
}

export interface KeyboardPrefs {
  height: number;
  size: KeySize;
  keyNotes: boolean;
}

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // kept for this session only
  }
}

export function readKeyboardPrefs(): KeyboardPrefs {
  const h = Number(read('ts-score-keyboard-height'));
  const size = read('ts-score-keyboard-size');
  return {
    height: Number.isFinite(h) && h >= HEIGHT_MIN && h <= HEIGHT_MAX && read('ts-score-keyboard-height') !== null ? h : HEIGHT_DEFAULT,
    size: size === 'medium' || size === 'large' || size === 'small' ? size : 'small',
    keyNotes: read('ts-score-keyboard-key-notes') === 'on',
  };
}

export function saveKeyboardPrefs(p: Partial<KeyboardPrefs>): void {
  if (p.height !== undefined) write('ts-score-keyboard-height', String(Math.round(Math.min(HEIGHT_MAX, Math.max(HEIGHT_MIN, p.height)))));
  if (p.size !== undefined) write('ts-score-keyboard-size', p.size);
  if (p.keyNotes !== undefined) write('ts-score-keyboard-key-notes', p.keyNotes ? 'on' : 'off');
}
