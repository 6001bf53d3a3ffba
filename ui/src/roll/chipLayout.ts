// How the track chips share the strip: three size modes, the natural,
// minimum and preferred width of each chip, the chips that go behind "+N",
// and the width each visible chip gets.

export type ChipMode = 'comfortable' | 'compact' | 'compressed';

interface ModeModel {
  base: number;
  perChar: number;
  max: number;
  min: number;
  padLeft: number;
  padRight: number;
  gap: number;
  /** The harmony number chip for 1–2, 3 and more tracks. */
  harmonyNumber: [number, number, number];
  harmonyFloor: number;
}

export const CHIP_MODES: Record<ChipMode, ModeModel> = {
  comfortable: { base: 96, perChar: 7.8, max: 240, min: 160, padLeft: 10, padRight: 10, gap: 8, harmonyNumber: [176, 176, 176], harmonyFloor: 176 },
  compact: { base: 90, perChar: 6.7, max: 200, min: 152, padLeft: 6, padRight: 4, gap: 4, harmonyNumber: [184, 156, 148], harmonyFloor: 166 },
  compressed: { base: 82, perChar: 5.2, max: 150, min: 132, padLeft: 6, padRight: 4, gap: 4, harmonyNumber: [144, 132, 120], harmonyFloor: 164 },
};

const CHIP_GAP = 6;
const OVERFLOW_BUTTON = 56;

export interface ChipLabel {
  id: string;
  melody: boolean;
  displayName: string;
  shortLabel: string;
  /** "Harmony" followed by a number. */
  harmonyNumber: boolean;
  /** One of the four voice names. */
  partLabel: boolean;
}

export type Measure = (text: string, mode: ChipMode) => number;

const isShortName = (c: ChipLabel) => c.harmonyNumber || c.partLabel || c.displayName.length <= 10;

function buttonsWidth(trackCount: number): number {
  const n = trackCount > 1 ? 3 : 2;
  return n * 22 + (n - 1) * 2;
}

/** Everything of a content-sized chip but its text. */
export function chipChrome(mode: ChipMode, trackCount: number, partLabel: boolean): number {
  const m = CHIP_MODES[mode];
  return m.padLeft + 16 + m.gap + (partLabel ? 4 : 0) + m.gap + buttonsWidth(trackCount) + m.padRight + 2 + 4;
}

function contentWidth(text: string, c: ChipLabel, mode: ChipMode, trackCount: number, measure: Measure): number {
  return Math.ceil(chipChrome(mode, trackCount, c.partLabel) + measure(text, mode));
}

function modelled(c: ChipLabel, mode: ChipMode): number {
  const m = CHIP_MODES[mode];
  const len = c.displayName.length;
  return m.base + len * m.perChar + (len > 12 && !c.harmonyNumber ? Math.min(36, (len - 12) * 1.4) : 0);
}

export function naturalWidth(c: ChipLabel, mode: ChipMode, trackCount: number, forceShort: boolean, measure: Measure): number {
  const m = CHIP_MODES[mode];
  if (c.harmonyNumber && forceShort) return contentWidth(c.shortLabel, c, mode, trackCount, measure);
  const p = modelled(c, mode);
  if (c.harmonyNumber) {
    const byCount = m.harmonyNumber[trackCount <= 2 ? 0 : trackCount === 3 ? 1 : 2];
    return Math.min(byCount, mode === 'comfortable' ? Math.max(p, 176) : p);
  }
  if (isShortName(c)) return contentWidth(c.displayName, c, mode, trackCount, measure);
  return Math.min(m.max, p);
}

export function minimumWidth(c: ChipLabel, mode: ChipMode, trackCount: number, forceShort: boolean, measure: Measure): number {
  return Math.min(CHIP_MODES[mode].min, naturalWidth(c, mode, trackCount, forceShort, measure));
}

export function preferredWidth(c: ChipLabel, mode: ChipMode, trackCount: number, forceShort: boolean, measure: Measure): number {
  const natural = naturalWidth(c, mode, trackCount, forceShort, measure);
  let w = natural;
  if (c.harmonyNumber && !forceShort) w = Math.max(natural, CHIP_MODES[mode].harmonyFloor);
  else if (c.melody) w = Math.max(natural, modelled(c, mode));
  return Math.max(w, minimumWidth(c, mode, trackCount, forceShort, measure));
}

export function chooseMode(chips: readonly ChipLabel[], width: number, forceShort: boolean, measure: Measure): ChipMode {
  if (width <= 0 || chips.length === 0) return 'comfortable';
  const gaps = CHIP_GAP * (chips.length - 1);
  for (const mode of ['comfortable', 'compact'] as const) {
    const sum = chips.reduce((a, c) => a + naturalWidth(c, mode, chips.length, forceShort, measure), 0);
    if (sum + gaps <= width) return mode;
  }
  return 'compressed';
}

export interface ChipPlan {
  mode: ChipMode;
  /** The chips shown, in order, with their widths. */
  visible: { id: string; width: number }[];
  /** The chips behind "+N". */
  overflow: string[];
}

/** Lays the chips out in `width` px; `selectedId` never goes behind "+N". */
export function planChips(chips: readonly ChipLabel[], width: number, selectedId: string, forceShort: boolean, measure: Measure): ChipPlan {
  const mode = chooseMode(chips, width, forceShort, measure);
  const n = chips.length;
  const min = (c: ChipLabel) => minimumWidth(c, mode, n, forceShort, measure);
  const pref = (c: ChipLabel) => preferredWidth(c, mode, n, forceShort, measure);
  if (width <= 0) return { mode, visible: chips.map((c) => ({ id: c.id, width: pref(c) })), overflow: [] };

  let shown = [...chips];
  let overflow: ChipLabel[] = [];
  const fits = (list: readonly ChipLabel[], room: number) => list.reduce((a, c) => a + min(c), 0) + CHIP_GAP * Math.max(0, list.length - 1) <= room;
  if (n > 1 && !fits(chips, width)) {
    const room = width - OVERFLOW_BUTTON - CHIP_GAP;
    let count = 0;
    while (count < n - 1 && fits(chips.slice(0, count + 1), room)) count++;
    count = Math.max(1, count);
    shown = chips.slice(0, count);
    overflow = chips.slice(count);
    const hidden = overflow.findIndex((c) => c.id === selectedId);
    if (hidden >= 0) {
      const last = shown[shown.length - 1];
      shown[shown.length - 1] = overflow[hidden];
      overflow[hidden] = last;
    }
  }

  const available = width - (overflow.length > 0 ? OVERFLOW_BUTTON + CHIP_GAP : 0) - CHIP_GAP * Math.max(0, shown.length - 1);
  const widths = shown.map(min);
  const prefs = shown.map(pref);
  let spare = available - widths.reduce((a, w) => a + w, 0);
  const melody = shown.findIndex((c) => c.melody);
  if (melody >= 0 && spare > 0) {
    const grow = Math.min(spare, prefs[melody] - widths[melody]);
    if (grow > 0) {
      widths[melody] += grow;
      spare -= grow;
    }
  }
  while (spare >= 0.5) {
    const hungry = shown.map((_c, i) => i).filter((i) => prefs[i] - widths[i] > 0.5);
    if (hungry.length === 0) break;
    const share = spare / hungry.length;
    let grown = 0;
    for (const i of hungry) {
      const g = Math.min(share, prefs[i] - widths[i]);
      widths[i] += g;
      grown += g;
    }
    spare -= grown;
    if (grown <= 0.5) break;
  }
  // Harmony number chips whose names are as long take the narrowest of their widths.
  const byLength = new Map<number, number>();
  shown.forEach((c, i) => {
    if (c.harmonyNumber) byLength.set(c.displayName.length, Math.min(byLength.get(c.displayName.length) ?? Infinity, widths[i]));
  });
  shown.forEach((c, i) => {
    if (c.harmonyNumber) widths[i] = byLength.get(c.displayName.length)!;
  });
  return { mode, visible: shown.map((c, i) => ({ id: c.id, width: widths[i] })), overflow: overflow.map((c) => c.id) };
}

/** Whether every harmony number chip is to show its short label: one of them reported that its name does not fit. */
export function shortLabelsForced(labels: readonly ChipLabel[], fits: ReadonlyMap<string, boolean>): boolean {
  return labels.some((c) => c.harmonyNumber && fits.get(c.id) === false);
}

/** Whether a chip reports its name's fit: the harmony number chips and the melody that shows "Mel" when short. */
export function reportsFit(c: ChipLabel): boolean {
  return c.harmonyNumber || (c.melody && c.shortLabel !== c.displayName);
}

/**
 * The label a chip shows. A harmony number chip not yet measured shows its
 * short label when it was given less than the mode's harmony width floor;
 * afterwards its report (or another harmony chip's, through `forced`) decides.
 * The melody shows its short label when its name did not fit.
 */
export function chipLabelText(c: ChipLabel, fit: boolean | undefined, width: number | undefined, mode: ChipMode, forced: boolean): string {
  if (c.harmonyNumber) {
    if (forced || fit === false) return c.shortLabel;
    if (fit === undefined && width !== undefined && width < CHIP_MODES[mode].harmonyFloor) return c.shortLabel;
    return c.displayName;
  }
  if (c.melody && fit === false) return c.shortLabel;
  return c.displayName;
}
