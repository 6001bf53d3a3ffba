// The harmony panel's record: every choice that shapes a generation, its
// normalised reading, the per-preset availability of the controls, the
// voice-leading option cells and the four-part role resolution.
import {
  DEFAULT_PRESET, isPresetId, presetDefaultVoices, presetMaxVoices, resolvePresetId, type PresetId,
} from '../harmony/presets';

export type Placement = 'above' | 'below' | 'both';
export type Pace = 'busy' | 'moderate' | 'held';
export type Articulation = 'staccato' | 'normal' | 'legato';
export type Humanize = 'off' | 'natural' | 'loose';
export type FourPartRole = 'auto' | 'soprano' | 'alto' | 'tenor' | 'bass';
export type Rules = 'relaxed' | 'standard' | 'strict';
export type Leaps = 'careful' | 'natural' | 'expressive';
export type ParallelMotion = 'avoid' | 'allow';

export interface SharedShaping {
  articulation?: Articulation;
  activity?: { coverageDensity?: number; refreshRate?: number };
  spread?: number;
  closeness?: number;
  color?: number;
  groove?: number;
  humanize?: Humanize;
}

export interface AdvancedShaping {
  shared?: SharedShaping;
  presetSpecific?: { fourPartRole?: FourPartRole; smoothTextureRole?: unknown; [key: string]: unknown };
}

export interface VoiceLeadingChoice {
  rules?: Rules;
  leaps?: Leaps;
  parallelMotion?: ParallelMotion;
}

export interface HarmonySettings {
  preset: string;
  resultHandling?: 'replace' | 'layer';
  voices?: number;
  placement?: Placement;
  fullness?: number;
  movement?: number;
  range?: number;
  swing?: number;
  drama?: number;
  durationMode?: Articulation;
  harmonicPace?: Pace;
  advancedShaping?: AdvancedShaping;
  fourPartRole?: FourPartRole;
  smoothPopRole?: unknown;
  voiceLeading?: VoiceLeadingChoice;
  picardyThirdOverride?: boolean | null;
  intervalEndingHome?: boolean;
  [field: string]: unknown;
}

export function harmonySettingsDefaults(): HarmonySettings {
  return {
    preset: DEFAULT_PRESET, resultHandling: 'replace', voices: 1, placement: 'below', fullness: 1, movement: 1, range: 0.5,
    swing: 0, durationMode: 'normal',
  };
}

/** Where a preset's harmony goes by default for a voice count. */
export function defaultPlacementFor(preset: string, voices: number): Placement {
  if (voices <= 1) return 'below';
  if (preset === 'simple-harmony-octaves-fifths' && voices === 2) return 'below';
  return 'both';
}

// ---- Normalised view ----

export interface NormalisedSettings {
  articulation: Articulation;
  activity?: { coverageDensity?: number; refreshRate?: number };
  spread?: number;
  closeness?: number;
  color?: number;
  groove?: number;
  humanize: Humanize;
  fourPartRole: FourPartRole;
  smoothTextureRole?: unknown;
  pace: Pace;
}

export function normaliseSettings(s: HarmonySettings): NormalisedSettings {
  const shared = s.advancedShaping?.shared ?? {};
  const specific = s.advancedShaping?.presetSpecific ?? {};
  const out: NormalisedSettings = {
    articulation: shared.articulation ?? s.durationMode ?? 'normal',
    humanize: shared.humanize ?? 'off',
    fourPartRole: specific.fourPartRole ?? s.fourPartRole ?? 'auto',
    pace: s.harmonicPace ?? 'busy',
  };
  if (shared.activity) out.activity = shared.activity;
  else if (s.fullness !== undefined || s.movement !== undefined) out.activity = { coverageDensity: s.fullness, refreshRate: s.movement };
  const spread = shared.spread ?? s.range;
  if (spread !== undefined) out.spread = spread;
  if (shared.closeness !== undefined) out.closeness = shared.closeness;
  const color = shared.color ?? s.drama;
  if (color !== undefined) out.color = color;
  const groove = shared.groove ?? s.swing;
  if (groove !== undefined) out.groove = groove;
  const smooth = specific.smoothTextureRole ?? s.smoothPopRole;
  if (smooth !== undefined) out.smoothTextureRole = smooth;
  return out;
}

/** A partial record writing shaping values, merged into what is stored. */
export function withShaping(s: HarmonySettings, shared: SharedShaping, specific: Record<string, unknown> = {}): Partial<HarmonySettings> {
  return {
    advancedShaping: {
      shared: { ...(s.advancedShaping?.shared ?? {}), ...shared },
      presetSpecific: { ...(s.advancedShaping?.presetSpecific ?? {}), ...specific },
    },
  };
}

// ---- Control levels ----

export const CLOSENESS_LEVELS = [
  { id: 'hug', label: 'Hug', value: 0.2, help: 'Harmony tucked right under the melody.' },
  { id: 'normal', label: 'Normal', value: 0.5, help: 'Balanced distance from the melody.' },
  { id: 'roomy', label: 'Roomy', value: 0.8, help: 'Air between the melody and the harmony.' },
] as const;

export const SPREAD_LEVELS = [
  { id: 'compact', label: 'Compact', value: 0.2 },
  { id: 'normal', label: 'Balanced', value: 0.5 },
  { id: 'open', label: 'Open', value: 0.8 },
] as const;

export const ACTIVITY_LEVELS = [
  { id: 'held', label: 'Held', value: { coverageDensity: 0.45, refreshRate: 0.25 } },
  { id: 'normal', label: 'Balanced', value: { coverageDensity: 0.75, refreshRate: 0.7 } },
  { id: 'active', label: 'Responsive', value: { coverageDensity: 1, refreshRate: 1 } },
] as const;

export function classifyCloseness(v: number | undefined): 'hug' | 'normal' | 'roomy' {
  if (v === undefined) return 'normal';
  return v <= 0.35 ? 'hug' : v >= 0.65 ? 'roomy' : 'normal';
}

export function classifySpread(v: number | undefined): 'compact' | 'normal' | 'open' {
  const x = v ?? 0.5;
  return x <= 0.35 ? 'compact' : x >= 0.65 ? 'open' : 'normal';
}

export function classifyActivity(a: { coverageDensity?: number; refreshRate?: number } | undefined): 'held' | 'normal' | 'active' {
  const c = a?.coverageDensity ?? 0.75;
  const r = a?.refreshRate ?? 0.7;
  if (c >= 0.95 && r >= 0.95) return 'active';
  if (c <= 0.55 || r <= 0.55) return 'held';
  return 'normal';
}

// ---- Availability ----

export type LiveControl = 'duration' | 'spread' | 'closeness' | 'humanize' | 'melodyPart';

export interface PresetControls {
  voicesRow: boolean;
  placementRow: 'placement' | 'orientation' | 'none';
  live: LiveControl[];
}

export function presetControls(preset: string): PresetControls {
  switch (preset) {
    case 'open-harmony-3rds':
      return { voicesRow: false, placementRow: 'orientation', live: ['duration'] };
    case 'add-richness':
    case 'pedal-bass':
      return { voicesRow: false, placementRow: 'none', live: ['duration'] };
    case 'basic-triads':
    case 'smooth-pop-chords':
      return { voicesRow: true, placementRow: 'placement', live: ['duration', 'spread', 'closeness', 'humanize'] };
    case 'four-part-satb':
      return { voicesRow: true, placementRow: 'placement', live: ['duration', 'melodyPart'] };
    default:
      return { voicesRow: true, placementRow: 'placement', live: ['duration'] };
  }
}

/** Whether the "Last harmony note" row applies to these settings. */
export function intervalEndingApplies(s: HarmonySettings): boolean {
  if (s.preset === 'simple-harmony-3rds') return (s.placement ?? 'below') === 'below';
  if (s.preset === 'simple-harmony-6ths') return s.placement === 'above';
  return false;
}

// ---- Voice-leading option cells ----

export interface VoiceLeadingOffer {
  rules: Rules[];
  leaps: Leaps[];
  parallelMotion: ParallelMotion[];
}

const NONE: VoiceLeadingOffer = { rules: [], leaps: [], parallelMotion: [] };
const RS: Rules[] = ['relaxed', 'standard'];
const RSS: Rules[] = ['relaxed', 'standard', 'strict'];
const NE: Leaps[] = ['natural', 'expressive'];
const AA: ParallelMotion[] = ['allow', 'avoid'];

/** The offered ids of the three rows for one cell (preset, voices, placement, pace). */
export function voiceLeadingOffer(preset: string, voices: number, placement: Placement, pace: Pace = 'busy'): VoiceLeadingOffer {
  const v = Math.min(3, Math.max(1, Math.round(voices)));
  const oneVoiceNothing = ['basic-triads', 'four-part-satb', 'gospel-voicings', 'smooth-pop-chords', 'close-harmony', 'quartal-voicings'];
  if (v === 1 && oneVoiceNothing.includes(preset)) return NONE;
  if (preset === 'counterpoint' && v === 1 && placement !== 'both') return NONE;
  switch (preset) {
    case 'basic-triads':
    case 'four-part-satb':
    case 'counterpoint':
      return { ...NONE, rules: v === 1 ? RS : RSS };
    case 'gospel-voicings':
      return { ...NONE, rules: RS };
    case 'smooth-pop-chords':
      if (v === 2 && placement === 'both') return pace === 'moderate' ? NONE : { rules: RS, leaps: NE, parallelMotion: [] };
      return { ...NONE, rules: RS };
    case 'close-harmony':
      if (v === 1) return { ...NONE, rules: RS };
      if (v === 2) return placement === 'both' ? { rules: RS, leaps: NE, parallelMotion: AA } : { ...NONE, parallelMotion: AA };
      return { rules: RS, leaps: [], parallelMotion: AA };
    case 'quartal-voicings':
      if (v === 1) return { ...NONE, rules: RS };
      if (v === 2) {
        if (placement === 'above' && pace === 'moderate') return { rules: RS, leaps: NE, parallelMotion: AA };
        return { ...NONE, parallelMotion: AA };
      }
      return { rules: RS, leaps: [], parallelMotion: AA };
    default:
      return NONE;
  }
}

export interface VoiceLeadingValues {
  rules: Rules;
  leaps: Leaps;
  parallelMotion: ParallelMotion;
}

export function voiceLeadingDefaults(offer: VoiceLeadingOffer): VoiceLeadingValues {
  return { rules: 'standard', leaps: 'natural', parallelMotion: offer.parallelMotion.includes('allow') ? 'allow' : 'avoid' };
}

function fitOffer(values: VoiceLeadingValues, offer: VoiceLeadingOffer): VoiceLeadingValues {
  const d = voiceLeadingDefaults(offer);
  return {
    rules: offer.rules.includes(values.rules) ? values.rules : d.rules,
    leaps: offer.leaps.includes(values.leaps) ? values.leaps : d.leaps,
    parallelMotion: offer.parallelMotion.includes(values.parallelMotion) ? values.parallelMotion : d.parallelMotion,
  };
}

export function currentVoiceLeading(stored: VoiceLeadingChoice | undefined, offer: VoiceLeadingOffer): VoiceLeadingValues {
  return fitOffer({ ...voiceLeadingDefaults(offer), ...(stored ?? {}) } as VoiceLeadingValues, offer);
}

/** The values stored when a row option is chosen; a rules choice also moves the other two rows. */
export function chooseVoiceLeading(
  stored: VoiceLeadingChoice | undefined, offer: VoiceLeadingOffer, row: keyof VoiceLeadingValues, value: string,
): VoiceLeadingValues {
  const current = currentVoiceLeading(stored, offer);
  if (row !== 'rules') return fitOffer({ ...current, [row]: value } as VoiceLeadingValues, offer);
  const d = voiceLeadingDefaults(offer);
  const rules = value as Rules;
  const next: VoiceLeadingValues =
    rules === 'relaxed' ? { rules, leaps: 'expressive', parallelMotion: 'allow' }
      : rules === 'strict' ? { rules, leaps: 'careful', parallelMotion: 'avoid' }
        : { rules, leaps: d.leaps, parallelMotion: d.parallelMotion };
  return fitOffer(next, offer);
}

/** A row is shown when its cell offers at least two ids. */
export function shownRows(offer: VoiceLeadingOffer): { rules: boolean; leaps: boolean; parallelMotion: boolean } {
  return { rules: offer.rules.length >= 2, leaps: offer.leaps.length >= 2, parallelMotion: offer.parallelMotion.length >= 2 };
}

export interface VoiceLeadingRequestFields {
  leapPolicy?: number;
  parallelPolicy?: number;
  rulesLevel?: number;
  tuneCrossingAllowed?: boolean;
  intervalEndingHome?: boolean;
}

export function voiceLeadingRequestFields(s: HarmonySettings, voices: number, placement: Placement): VoiceLeadingRequestFields {
  const offer = voiceLeadingOffer(s.preset, voices, placement, s.harmonicPace ?? 'busy');
  const shown = shownRows(offer);
  const values = currentVoiceLeading(s.voiceLeading, offer);
  const out: VoiceLeadingRequestFields = {};
  if (shown.leaps && values.leaps !== 'natural') out.leapPolicy = values.leaps === 'careful' ? 1 : 2;
  if (shown.parallelMotion && values.parallelMotion === 'avoid') out.parallelPolicy = 1;
  if (shown.rules && values.rules !== 'standard') out.rulesLevel = values.rules === 'relaxed' ? 1 : 2;
  if (s.placement === 'both') out.tuneCrossingAllowed = true;
  if (s.intervalEndingHome === true && intervalEndingApplies(s)) out.intervalEndingHome = true;
  return out;
}

// ---- Advanced shaping defaults ----

/** Whether any control shown for these settings differs from its default. */
export function advancedShapingChanged(s: HarmonySettings, voices: number, placement: Placement): boolean {
  const n = normaliseSettings(s);
  const live = presetControls(s.preset).live;
  if (n.articulation !== 'normal' || n.pace !== 'busy') return true;
  if (live.includes('closeness') && classifyCloseness(n.closeness) !== 'normal') return true;
  if (live.includes('humanize') && n.humanize !== 'off') return true;
  if (live.includes('melodyPart') && n.fourPartRole !== 'auto') return true;
  if (intervalEndingApplies(s) && s.intervalEndingHome === true) return true;
  const offer = voiceLeadingOffer(s.preset, voices, placement, n.pace);
  const shown = shownRows(offer);
  const values = currentVoiceLeading(s.voiceLeading, offer);
  const d = voiceLeadingDefaults(offer);
  return (shown.rules && values.rules !== d.rules) || (shown.leaps && values.leaps !== d.leaps)
    || (shown.parallelMotion && values.parallelMotion !== d.parallelMotion);
}

/** The partial record "Restore defaults" writes. */
export function restoredShaping(s: HarmonySettings, voices: number, placement: Placement): Partial<HarmonySettings> {
  const offer = voiceLeadingOffer(s.preset, voices, placement, 'busy');
  return {
    durationMode: 'normal',
    harmonicPace: 'busy',
    fourPartRole: 'auto',
    picardyThirdOverride: null,
    intervalEndingHome: false,
    voiceLeading: voiceLeadingDefaults(offer),
    ...withShaping(s, {
      articulation: 'normal', activity: { coverageDensity: 1, refreshRate: 1 }, spread: 0.5, closeness: 0.5, humanize: 'off',
    }, { fourPartRole: 'auto' }),
  };
}

// ---- Choosing preset and voices ----

export function choosePreset(preset: PresetId): Partial<HarmonySettings> {
  const voices = presetDefaultVoices(preset);
  return { preset, voices, placement: defaultPlacementFor(preset, voices) };
}

export function chooseVoices(preset: string, voices: number): Partial<HarmonySettings> {
  const v = Math.min(presetMaxVoices(preset), Math.max(1, voices));
  return { voices: v, placement: defaultPlacementFor(preset, v) };
}

/** Settings from outside (project, autosave, the default-preset setting) with a known preset. */
export function sanitiseHarmonySettings(s: Partial<HarmonySettings> | undefined): HarmonySettings {
  const base = harmonySettingsDefaults();
  const merged = { ...base, ...(s ?? {}) } as HarmonySettings;
  if (!isPresetId(merged.preset)) merged.preset = resolvePresetId(merged.preset);
  return merged;
}

// ---- Four-part resolution ----

export const SATB = ['soprano', 'alto', 'tenor', 'bass'] as const;
export type Part = (typeof SATB)[number];

const RANGES: Record<Part, { prefMin: number; prefMax: number; absMin: number; absMax: number; centre: number }> = {
  soprano: { prefMin: 60, prefMax: 81, absMin: 55, absMax: 86, centre: 71 },
  alto: { prefMin: 55, prefMax: 74, absMin: 50, absMax: 79, centre: 64 },
  tenor: { prefMin: 48, prefMax: 67, absMin: 43, absMax: 72, centre: 57 },
  bass: { prefMin: 40, prefMax: 60, absMin: 36, absMax: 67, centre: 50 },
};

export function quantile(sorted: readonly number[], q: number): number {
  if (sorted.length === 0) return 60;
  if (sorted.length === 1) return sorted[0];
  const pos = (sorted.length - 1) * q;
  const lo = Math.floor(pos);
  const hi = Math.min(sorted.length - 1, lo + 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - lo);
}

export function partCost(sorted: readonly number[], part: Part): number {
  const r = RANGES[part];
  const min = sorted.length ? sorted[0] : 60;
  const max = sorted.length ? sorted[sorted.length - 1] : 60;
  const median = quantile(sorted, 0.5);
  return 12 * Math.max(0, r.absMin - min) + 12 * Math.max(0, max - r.absMax) + 4 * Math.max(0, r.prefMin - quantile(sorted, 0.2))
    + 4 * Math.max(0, quantile(sorted, 0.8) - r.prefMax) + 1.25 * Math.abs(median - r.centre) + 0.2 * Math.max(0, max - min - 24);
}

function argminPart(cost: (part: Part, index: number) => number): Part {
  let best: Part = 'soprano';
  let bestCost = Infinity;
  SATB.forEach((p, i) => {
    const c = cost(p, i) + 0.05 * i;
    if (c < bestCost) {
      bestCost = c;
      best = p;
    }
  });
  return best;
}

export function partFromRange(sorted: readonly number[], role: FourPartRole): Part {
  if (role !== 'auto') return role;
  if (sorted.length === 0) return 'alto';
  return argminPart((p) => partCost(sorted, p));
}

export interface Split {
  placement: Placement;
  above: number;
}

export function placementSplit(placement: Placement, voices: number, part: Part): Split {
  const v = Math.min(3, Math.max(1, Math.round(voices)));
  const n = SATB.indexOf(part);
  const roomAbove = n;
  const roomBelow = 3 - n;
  let above: number;
  if (placement === 'above') above = Math.min(v, roomAbove);
  else if (placement === 'below') above = Math.max(0, v - roomBelow);
  else {
    const lo = Math.max(0, v - roomBelow);
    const hi = Math.min(v, roomAbove);
    above = lo;
    let best = Infinity;
    for (let m = lo; m <= hi; m++) {
      const c = 2 * Math.abs(m - (v - m)) + Math.abs(m - v / 2) + (m > v - m ? 0.25 : 0);
      if (c < best) {
        best = c;
        above = m;
      }
    }
  }
  const actual: Placement = above === v ? 'above' : above === 0 ? 'below' : 'both';
  return { placement: actual, above };
}

export function automaticPart(sorted: readonly number[], placement: Placement, voices: number): Part {
  if (placement !== 'both' || sorted.length === 0) return partFromRange(sorted, 'auto');
  return argminPart((p) => partCost(sorted, p) + (placementSplit('both', voices, p).placement === 'both' ? 0 : 40));
}

function usedPart(sorted: readonly number[], placement: Placement, voices: number, role: FourPartRole): Part {
  if (role !== 'auto' && sorted.length > 0) {
    const r = RANGES[role];
    const median = quantile(sorted, 0.5);
    if (median >= r.absMin && median <= r.absMax) return role;
  } else if (role !== 'auto') {
    return role;
  }
  return automaticPart(sorted, placement, voices);
}

export interface PlacementOption {
  placement: Placement;
  above: number;
  requested: Placement[];
}

export interface FourPartResolution {
  part: Part;
  pickDidNotFit: boolean;
  optionPart: Part;
  options: PlacementOption[];
  active: PlacementOption;
  split: Split;
  storeInstead: Placement | null;
}

export function resolveFourPart(pitches: readonly number[], placement: Placement, voices: number, role: FourPartRole): FourPartResolution {
  const sorted = [...pitches].filter(Number.isFinite).sort((a, b) => a - b);
  const optionPart = partFromRange(sorted, role);
  const options: PlacementOption[] = [];
  for (const requested of ['above', 'below', 'both'] as const) {
    const split = placementSplit(requested, voices, optionPart);
    const same = options.find((o) => o.placement === split.placement && o.above === split.above);
    if (same) same.requested.push(requested);
    else options.push({ placement: split.placement, above: split.above, requested: [requested] });
  }
  const order = { above: 0, below: 1, both: 2 };
  options.sort((a, b) => order[a.placement] - order[b.placement]);
  let part = usedPart(sorted, placement, voices, role);
  let split = placementSplit(placement, voices, part);
  let active = options.find((o) => o.placement === split.placement && o.above === split.above);
  let storeInstead: Placement | null = null;
  if (active) {
    if (active.placement !== placement) storeInstead = active.placement;
  } else {
    active = options.find((o) => o.requested.includes(placement)) ?? options[0];
    storeInstead = active.placement !== placement ? active.placement : null;
    part = usedPart(sorted, active.placement, voices, role);
    split = placementSplit(active.placement, voices, part);
  }
  return { part, pickDidNotFit: role !== 'auto' && part !== role, optionPart, options, active, split, storeInstead };
}

// ---- Randomizer ----

export interface Randomness {
  /** A uniform number in [0, 1). */
  next(): number;
}

export const mathRandom: Randomness = { next: () => Math.random() };

export class PresetBag {
  private bag: PresetId[] = [];
  private last: PresetId | null = null;

  constructor(private readonly offered: () => PresetId[], private readonly random: Randomness = mathRandom) {}

  draw(): PresetId {
    if (this.bag.length === 0) {
      const fresh = this.offered().filter((p) => p !== 'pedal-bass');
      for (let i = fresh.length - 1; i > 0; i--) {
        const j = Math.floor(this.random.next() * (i + 1));
        [fresh[i], fresh[j]] = [fresh[j], fresh[i]];
      }
      this.bag = fresh;
    }
    if (this.bag.length >= 2 && this.bag[this.bag.length - 1] === this.last) {
      [this.bag[0], this.bag[this.bag.length - 1]] = [this.bag[this.bag.length - 1], this.bag[0]];
    }
    const next = this.bag.pop()!;
    this.last = next;
    return next;
  }
}

function pick<T>(items: readonly T[], random: Randomness): T {
  return items[Math.min(items.length - 1, Math.floor(random.next() * items.length))];
}

/** A new partial settings record drawn by the dice. */
export function randomizeSettings(bag: PresetBag, includeAdvanced: boolean, current: HarmonySettings, random: Randomness = mathRandom): Partial<HarmonySettings> {
  const preset = bag.draw();
  const controls = presetControls(preset);
  const out: Partial<HarmonySettings> = { preset, resultHandling: 'replace' };
  let voices: number | undefined;
  if (controls.voicesRow) {
    const counts = Array.from({ length: presetMaxVoices(preset) }, (_v, i) => i + 1);
    const weights = counts.map((c) => (c === 1 ? 2 : c === 2 ? 4 : 5));
    let r = random.next() * weights.reduce((a, b) => a + b, 0);
    voices = counts[counts.length - 1];
    for (let i = 0; i < counts.length; i++) {
      if (r < weights[i]) {
        voices = counts[i];
        break;
      }
      r -= weights[i];
    }
    out.voices = voices;
  }
  // A preset without a voices or placement row keeps what the settings hold there.
  if (controls.placementRow === 'placement') {
    out.placement = pick((voices ?? 1) <= 1 ? ['above', 'below'] as const : ['above', 'below', 'both'] as const, random);
  }
  if (includeAdvanced) {
    const shared: SharedShaping = {};
    const specific: Record<string, unknown> = {};
    for (const c of controls.live) {
      if (c === 'duration') {
        const a = pick(['staccato', 'normal', 'legato'] as const, random);
        out.durationMode = a;
        shared.articulation = a;
      } else if (c === 'spread') shared.spread = pick(SPREAD_LEVELS, random).value;
      else if (c === 'closeness') shared.closeness = pick(CLOSENESS_LEVELS, random).value;
      else if (c === 'humanize') shared.humanize = pick(['off', 'natural', 'loose'] as const, random);
      else if (c === 'melodyPart') {
        const role = pick(['auto', ...SATB] as const, random);
        out.fourPartRole = role;
        specific.fourPartRole = role;
      }
    }
    Object.assign(out, withShaping(current, shared, specific));
  }
  return out;
}
