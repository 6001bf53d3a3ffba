// The style presets: their ids, display texts, menu groups, defaults and the
// complete style profile each one sends with a generation request.
import type { Text } from '../i18n';

export type PresetId =
  | 'simple-harmony-3rds' | 'simple-harmony-6ths' | 'simple-harmony-octaves-fifths' | 'open-harmony-3rds'
  | 'basic-triads' | 'four-part-satb' | 'smooth-pop-chords' | 'add-richness' | 'counterpoint'
  | 'quartal-voicings' | 'pedal-bass' | 'close-harmony' | 'gospel-voicings';

export type Json = number | string | boolean | null | Json[] | { [key: string]: Json };

export interface StyleProfile {
  id: string;
  name: string;
  voiceLeading: { [key: string]: Json };
  spacing: { minVoiceSpacing: number; maxVoiceSpacing: number; requireCloseVoicing: boolean; allowVoiceCrossing: boolean };
  tension: { minTension: number; maxTension: number; allowChromatic: boolean; useExtensions: boolean };
}

export interface PresetMeta {
  /** Shown as it stands in every language. */
  name: string;
  group: 'Interval' | 'Chord-Based' | 'Voice Leading' | 'More';
  shortLabel: Text;
  tagline: Text;
  defaultVoices: number;
  style: string;
  stage: 'launch' | 'post-launch';
  description: Text;
  userIntent: Text;
}

export const PRESET_IDS: readonly PresetId[] = [
  'simple-harmony-3rds', 'simple-harmony-6ths', 'simple-harmony-octaves-fifths', 'open-harmony-3rds', 'basic-triads',
  'four-part-satb', 'smooth-pop-chords', 'add-richness', 'counterpoint', 'quartal-voicings', 'pedal-bass',
  'close-harmony', 'gospel-voicings',
];

export const DEFAULT_PRESET: PresetId = 'simple-harmony-3rds';

/** Short labels shown untranslated in every language. */
export const UNTRANSLATED_SHORT_LABELS = new Set(['Full', 'Counter', 'Drone', 'Close']);

/** A preset's label in the preset menu, through `tr` (the untranslated short labels as they stand). */
export function presetMenuLabel(id: PresetId, tr: (key: Text) => string): string {
  const label = PRESET_META[id].shortLabel;
  return UNTRANSLATED_SHORT_LABELS.has(label) ? label : tr(label);
}

const M = (
  name: string, group: PresetMeta['group'], shortLabel: Text, tagline: Text, defaultVoices: number, style: string,
  stage: PresetMeta['stage'], description: Text, userIntent: Text,
): PresetMeta => ({ name, group, shortLabel, tagline, defaultVoices, style, stage, description, userIntent });

export const PRESET_META: Record<PresetId, PresetMeta> = {
  'simple-harmony-3rds': M('Classic Harmony (Thirds)', 'Interval', 'Thirds', 'Close parallel 3rds', 1, 'pop', 'launch',
    'A line a third above or below your melody that moves with it, as in most folk, pop and country singing. Add a second part and it fills out the chord.',
    'Give my melody a clean, classic harmony line.'),
  'simple-harmony-6ths': M('Wide Harmony (Sixths)', 'Interval', 'Sixths', 'Wide parallel 6ths', 1, 'pop', 'launch',
    'A line a sixth away from your melody, shaped like thirds but with more space between the parts.',
    'Give my melody a smoother, wider harmony.'),
  'simple-harmony-octaves-fifths': M('Fifths & Octaves', 'Interval', 'Fifths & Octaves', 'Bold power intervals', 1, 'pop', 'launch',
    'Fifths and octaves with your melody, the bare, strong sound of rock and power chords.',
    'Give my melody a powerful, bold harmony using fifths and octaves.'),
  'open-harmony-3rds': M('Open Thirds', 'Interval', 'Open 3rds', 'Split 3rd + octave', 2, 'pop', 'launch',
    'A third on one side of your melody and an octave on the other for a wide, full sound, and you can swap the sides.',
    'Give my melody a wide split harmony with a third on one side and octave reinforcement on the other.'),
  'basic-triads': M('Full Chords', 'Chord-Based', 'Full', 'Rich chord support', 2, 'classical', 'launch',
    'Big, steady chords around your melody, the parts moving the way classical harmony teaches.',
    'Give my melody big, stable chord support with classic-style voice leading.'),
  'four-part-satb': M('Four-Part (SATB)', 'Chord-Based', 'Four-Part (SATB)', 'Traditional 4-part harmony', 3, 'classical', 'launch',
    'Your melody becomes one voice of four, and the other three are written by the rules of four-part writing.',
    'Treat my melody as one part in a disciplined four-part texture.'),
  'smooth-pop-chords': M('Smooth Chords', 'Chord-Based', 'Smooth', 'Polished chord bed', 2, 'pop', 'launch',
    'Modern chord voicings in which each part moves as little as it can from one chord to the next.',
    'Give my melody smooth, professional-sounding chords.'),
  'add-richness': M('Add Color (Extensions)', 'More', '+Color', 'Adds 7ths and 9ths', 1, 'jazz', 'post-launch',
    'Your chords with sevenths, ninths and other added notes, for a fuller color.',
    'Make my harmony sound richer and more colorful.'),
  counterpoint: M('Counter Melody', 'Voice Leading', 'Counter', 'Second line, own shape', 1, 'counterpoint', 'launch',
    'A single second line with a shape of its own, often moving the other way from your melody or holding while it moves.',
    'Give my melody an interesting counter melody.'),
  'quartal-voicings': M('Jazz Voicings (Open)', 'Chord-Based', 'Jazz', 'Open jazz voicings', 1, 'jazz', 'launch',
    'Open jazz voicings that mix fourths, fifths and sixths in with the thirds, for an airy, modern color.',
    'Give my melody a modern, open, jazz-like sound.'),
  'pedal-bass': M('Drone Bass', 'More', 'Drone', 'Steady bass drone', 1, 'classical', 'launch',
    'One low note held under the music while the parts above it move.',
    'Give my melody a dramatic, grounded feel with a steady bass drone.'),
  'close-harmony': M('Close Harmony (Barbershop)', 'Voice Leading', 'Close', 'Tight vocal blend', 2, 'classical', 'launch',
    'Every part packed close to your melody, the ringing sound of barbershop and doo-wop groups.',
    'Give my melody that classic vocal group sound.'),
  'gospel-voicings': M('Soulful Chords', 'Voice Leading', 'Soulful', 'Warm expressive chords', 2, 'gospel', 'launch',
    'Warm chords with sevenths and other added notes, in the manner of gospel, R&B and soul.',
    'Give my melody that rich, soulful, gospel-inspired sound.'),
};

export const PRESET_GROUPS: readonly { group: PresetMeta['group']; presets: readonly PresetId[] }[] = [
  { group: 'Interval', presets: ['simple-harmony-3rds', 'simple-harmony-6ths', 'open-harmony-3rds', 'simple-harmony-octaves-fifths'] },
  { group: 'Chord-Based', presets: ['basic-triads', 'four-part-satb', 'smooth-pop-chords', 'quartal-voicings'] },
  { group: 'Voice Leading', presets: ['counterpoint', 'close-harmony', 'gospel-voicings'] },
  { group: 'More', presets: ['pedal-bass', 'add-richness'] },
];

// ---- Profiles ----

type Row = (Json | undefined)[];

/** Builds one object per column from a table of key → values per column; undefined leaves the key out. */
function columns(ids: readonly string[], rows: [string, ...Row][]): Record<string, { [key: string]: Json }> {
  const out: Record<string, { [key: string]: Json }> = {};
  ids.forEach((id, col) => {
    const obj: { [key: string]: Json } = {};
    for (const [key, ...values] of rows) {
      const v = values[col];
      if (v !== undefined) obj[key] = v;
    }
    out[id] = obj;
  });
  return out;
}

const _ = undefined;
const INTERVAL_IDS = ['simple-harmony-3rds', 'simple-harmony-6ths', 'simple-harmony-octaves-fifths', 'open-harmony-3rds', 'pedal-bass'] as const;
const intervalFamily = columns(INTERVAL_IDS, [
  ['allowParallelPerfects', true, true, true, true, true],
  ['parallelPerfectPenalty', 0, -8, 0, 0, 0],
  ['preferStepwise', true, true, true, true, false],
  ['stepwiseBonus', 5, 5, 5, 5, 0],
  ['largeLeapPenalty', 0, 0, 0, 0, 0],
  ['requireLeapRecovery', false, false, false, false, false],
  ['leapRecoveryBonus', 0, 0, 0, 0, 0],
  ['commonToneBonus', 2, 2, 2, 2, 200],
  ['contraryMotionBonus', 0, 0, 0, 0, 0],
  ['creativityLevel', 0, 0, 0, 0, 0.25],
  ['arcSensitivity', 0.5, 0.5, 0.5, 0.5, 0.5],
  ['trackDissonanceResolution', false, false, false, false, false],
  ['maxUnresolvedPerPhrase', 2, 2, 2, 2, 2],
  ['dissonanceTolerance', 0.4, 0.4, 0.4, 0.4, 0.4],
  ['maxVoices', 2, 2, 2, 2, _],
  ['skeletonMode', 'melody-aligned', 'melody-aligned', 'melody-aligned', 'melody-aligned', 'melody-aligned'],
  ['candidateStrategy', 'diatonic-interval', 'diatonic-interval', 'diatonic-interval', 'diatonic-interval', 'pedal-voice'],
  ['targetDiatonicInterval', 2, 5, 4, 2, _],
  ['intervalDirection', 'below', 'below', 'below', 'below', _],
  ['includeIntervalVariants', false, false, false, false, _],
  ['enforceStrictTargetIntervals', _, true, true, true, _],
  ['targetIntervalSemitones', [3, 4], [8, 9], [7, 0], [3, 4], _],
  ['targetIntervalBonus', 30, 30, 30, 30, _],
  ['compoundIntervalPenalty', -20, -20, -20, -20, _],
  ['thirdSixthBonus', 15, 15, _, 15, _],
  ['voiceIntervals', _, _, _, [2, 7], _],
  ['defaultPlacement', _, _, _, 'both', _],
  ['pedalOctave', _, _, _, _, 3],
  ['upperVoiceStrategy', _, _, _, _, 'diatonic-interval'],
  ['upperVoiceInterval', _, _, _, _, 2],
  ['neuralVoicingEnabled', false, false, false, false, false],
  ['neuralVoicingWeight', 100, 100, 100, 100, 100],
]);

const CHORD_IDS = ['basic-triads', 'four-part-satb', 'smooth-pop-chords', 'add-richness', 'counterpoint', 'quartal-voicings', 'close-harmony', 'gospel-voicings'] as const;
const MA = 'melody-aligned';
const MR = 'melody-relative';
const chordFamily = columns(CHORD_IDS, [
  ['skeletonMode', MA, MA, MA, _, _, MA, MA, MA],
  ['usePerVoiceViterbi', false, false, _, _, _, _, true, _],
  ['useSequentialMultiVoice', false, false, _, _, _, _, _, _],
  ['useShellFillAt3v', true, true, _, _, _, _, _, _],
  ['useHybridMultiVoice', _, _, true, _, _, _, _, true],
  ['useHybridAt3v', _, _, true, _, _, _, _, _],
  ['useSingleVoiceCounterpoint', _, _, _, _, true, _, _, _],
  ['candidateStrategy', 'chord-based', 'chord-based', _, _, 'melodic-line', _, 'melody-interval', _],
  ['preferredIntervals', _, _, _, _, _, _, [-3, -4, -8, -9], _],
  ['maxVoices', _, _, _, _, 2, _, _, _],
  ['beamWidth', _, _, _, _, 5, _, _, _],
  ['allowParallelPerfects', false, false, false, true, false, true, false, true],
  ['parallelPerfectPenalty', -20, -42, -15, -5, -50, 0, -200, -2],
  ['preferStepwise', true, true, false, true, true, false, true, true],
  ['stepwiseBonus', 12, 16, 6, 5, 28, 0, 10, 4],
  ['requireLeapRecovery', true, true, false, false, true, false, true, false],
  ['leapRecoveryBonus', 10, 12, 0, 3, 8, 0, 10, 2],
  ['largeLeapPenalty', _, _, _, _, -35, _, _, _],
  ['commonToneBonus', 4, 8, 8, 4, -6, 2, 0, 3],
  ['rootPreference', true, true, _, _, _, _, _, _],
  ['chordToneBonus', 15, 18, _, _, _, _, _, _],
  ['contraryMotionBonus', 35, 42, 8, 5, 55, 2, 45, 3],
  ['thirdSixthBonus', 15, 28, 10, 10, 40, _, 30, 12],
  ['parallelMotionPenalty', -12, -14, -3, _, -40, _, -15, _],
  ['antiLockstepPenalty', -50, -80, -20, _, _, _, _, _],
  ['interVoiceContextWeight', _, _, 0.15, _, _, _, _, 0.15],
  ['innerVoiceObliqueBonus', 8, 10, 10, _, _, _, _, _],
  ['registerSpreadBonus', 6, 8, 4, _, _, _, _, _],
  ['targetVoiceSpread', 7, 6, 6, _, _, _, _, _],
  ['unisonPenalty', -12, -18, -15, _, -15, _, -15, _],
  ['voicingDuplicatePenalty', -15, -18, -15, _, _, _, _, _],
  ['chordCompletenessBonus', 20, 26, 8, _, _, _, _, _],
  ['bassWeight', _, _, _, _, 0.05, _, _, _],
  ['voiceIndependenceWeight', _, _, _, _, 0.1, _, _, _],
  ['voiceRangeStrategy', MR, MR, MR, _, MR, MR, MR, MR],
  ['voiceOffsets', [-5, -12, -19], [-5, -12, -19], [-4, -10, -17], _, [-3, -7, -12], [-5, -14, -21], [-3, -8, -12], [-5, -12, -19]],
  ['voiceRangePadding', 6, 5, 7, _, 3, 6, 6, 6],
  ['maxVoiceSpacing', _, _, _, _, _, _, 12, _],
  ['enableOverlapRepair', true, true, true, _, _, _, _, _],
  ['voiceOverlapPenalty', -50, -105, -35, _, _, _, _, _],
  ['voiceCrossingPenalty', -35, -45, -25, _, _, _, _, _],
  ['voiceSpacingViolationPenalty', -50, -105, -30, _, _, _, _, _],
  ['tritoneLeapPenalty', -40, -45, -25, _, _, _, _, _],
  ['melodyCeilingPenalty', -40, -55, -30, _, _, _, _, _],
  ['creativityLevel', 0.15, 0.05, 0.35, 0.55, 0.1, 0.5, 0.2, 0.45],
  ['substitutionPenalty', 25, 35, 3, _, _, _, _, _],
  ['arcSensitivity', 0.9, 0.95, 0.6, 0.4, 0.8, 0.5, 0.85, 0.7],
  ['trackDissonanceResolution', true, true, true, false, true, false, true, false],
  ['maxUnresolvedPerPhrase', 1, 1, 2, 4, 1, 4, 1, 3],
  ['dissonanceTolerance', 0.2, 0.15, 0.5, 0.8, 0.15, 0.75, 0.3, 0.7],
  ['picardyThird', true, true, true, _, _, _, true, true],
  ['picardyThirdInclusionBonus', 50, 50, 50, _, _, _, 50, 50],
  ['allowMajorTriadBrightness', true, true, true, _, _, _, _, _],
  ['majorTriadBrightnessPenalty', -10, -12, -8, _, _, _, _, _],
  ['neuralVoicingEnabled', false, false, false, false, false, false, false, false],
  ['neuralVoicingWeight', 50, 50, 50, 50, 50, 100, 100, 60],
]);

const diversity: Record<PresetId, [boolean, boolean, number, number]> = {
  'simple-harmony-3rds': [false, false, 10, 2], 'simple-harmony-6ths': [false, false, 10, 2],
  'simple-harmony-octaves-fifths': [false, false, 10, 2], 'open-harmony-3rds': [false, false, 10, 2],
  'basic-triads': [true, true, 25, 1.8], 'four-part-satb': [true, true, 20, 1.6], 'smooth-pop-chords': [true, true, 20, 1.5],
  'add-richness': [true, true, 30, 1], counterpoint: [false, true, 15, 1], 'quartal-voicings': [true, false, 20, 1],
  'pedal-bass': [false, false, 10, 2], 'close-harmony': [true, true, 20, 1.5], 'gospel-voicings': [true, true, 25, 1.3],
};

const INNER_IDS = ['basic-triads', 'four-part-satb', 'smooth-pop-chords'] as const;
const innerOverrides = columns(INNER_IDS, [
  ['commonToneBonus', 12, 16, 15],
  ['stepwiseBonus', 25, 28, 20],
  ['innerVoiceObliqueBonus', 20, 24, 18],
  ['innerVoiceCommonToneDirectBonus', 50, 70, 65],
  ['largeLeapPenalty', -35, -40, -28],
  ['contraryMotionBonus', 10, 10, 4],
  ['chordCompletenessBonus', 25, 30, 15],
  ['registerSpreadBonus', _, 8, 6],
  ['targetVoiceSpread', _, 6, 5],
]);
const roleConfig = columns(INNER_IDS, [
  ['stepwiseMultipliers', [1, 1.5, 0.5], [1, 1.6, 0.55], [1, 2, 0.3]],
  ['commonToneMultipliers', [1, 2, 0.3], [1, 2.2, 0.35], [1, 3, 0.2]],
  ['leapPenaltyMultipliers', [1, 1.5, 0.4], [1, 1.7, 0.45], [1, 2.5, 0.3]],
  ['contraryMotionMultipliers', [1, 0.8, 1.3], [1, 0.9, 1.35], [1, 0.5, 1.5]],
]);

const RESOLUTION_IDS = ['basic-triads', 'four-part-satb', 'smooth-pop-chords', 'counterpoint', 'close-harmony'] as const;
const resolution = columns(RESOLUTION_IDS, [
  ['properResolutionBonus', 10, 12, 6, 12, 12],
  ['unresolvedTimeoutPenalty', -15, -18, -8, -18, -20],
  ['phraseEndUnresolvedPenalty', -25, -30, -12, -30, -32],
]);

const melodicLineConfig: { [key: string]: Json } = {
  checkpointBeats: [0, 2], beatsPerMeasure: 4, consonantIntervals: [-9, -8, -4, -3], placement: 'below', minMelodySpacing: 2,
  melodicWindow: 12, dissonantStepPenalty: -6, dissonantLeapPenalty: -12, dissonantResolutionBonus: 6, staticNotePenalty: -12,
  checkpointDissonancePenalty: -40,
};

const band = (min: number, base: number, step: number, reference: number, linear?: number): { [key: string]: Json } =>
  linear === undefined ? { min, base, step, reference } : { min, base, step, reference, linear };

const finalPass: Partial<Record<PresetId, { [key: string]: Json }>> = {
  'simple-harmony-3rds': {
    simpleHarmony3rds2vBoth: {
      largeLeapThreshold: 12, sequenceMinImprovement: 14,
      continuity: { bands: [band(12, 920, 72, 11, 0.5), band(10, 140, 18, 9, 0.5)], fallbackLinear: 0.5, octavePenalty: 240 },
    },
  },
  'quartal-voicings': {
    quartal3vBoth: {
      largeLeapThreshold: 12, sequenceMinImprovement: 18,
      continuity: { bands: [band(12, 920, 78, 11, 0.8), band(10, 170, 24, 9, 0.8)], fallbackLinear: 0.8 },
    },
  },
  'close-harmony': {
    closeHarmony3vBoth: {
      localMinImprovement: 18, largeLeapThreshold: 12, sequenceMinImprovement: 16,
      continuity: { bands: [band(12, 860, 56, 12), band(10, 142, 22, 10)], fallbackLinear: 0, octavePenalty: 80, octaveTarget: 12 },
    },
  },
  'gospel-voicings': {
    gospel3vAbove: {
      largeLeapThreshold: 12, riskSignalThreshold: 1200, sequenceMinImprovement: 24,
      continuity: { bands: [band(12, 430, 42, 11, 0.9), band(9, 90, 14, 8, 0.4)], fallbackLinear: 0.9 },
    },
  },
};

const spacingTable: Record<PresetId, [number, number, boolean]> = {
  'simple-harmony-3rds': [3, 12, false], 'simple-harmony-6ths': [3, 12, false], 'simple-harmony-octaves-fifths': [5, 19, false],
  'open-harmony-3rds': [5, 19, false], 'basic-triads': [3, 19, false], 'four-part-satb': [3, 19, false],
  'smooth-pop-chords': [3, 12, false], 'add-richness': [3, 12, false], counterpoint: [3, 12, false],
  'quartal-voicings': [5, 19, false], 'pedal-bass': [5, 19, false], 'close-harmony': [2, 12, true], 'gospel-voicings': [2, 12, true],
};

const tensionTable: Record<PresetId, [number, number, boolean, boolean]> = {
  'simple-harmony-3rds': [0, 0.3, false, false], 'simple-harmony-6ths': [0, 0.3, false, false],
  'simple-harmony-octaves-fifths': [0, 0.3, false, false], 'open-harmony-3rds': [0, 0.3, false, false],
  'basic-triads': [0, 0.4, false, false], 'four-part-satb': [0, 0.4, false, false], 'smooth-pop-chords': [0.1, 0.5, false, false],
  'add-richness': [0.3, 0.8, true, true], counterpoint: [0.1, 0.5, false, false], 'quartal-voicings': [0.3, 0.8, true, true],
  'pedal-bass': [0, 0.4, false, false], 'close-harmony': [0.3, 0.6, false, true], 'gospel-voicings': [0.4, 0.9, true, true],
};

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    Object.freeze(value);
    for (const v of Object.values(value as object)) deepFreeze(v);
  }
  return value;
}

function buildProfile(id: PresetId): StyleProfile {
  const base = intervalFamily[id] ?? chordFamily[id];
  const [diversifyInversions, diversifyDoubling, minPerInversion, rootPositionWeight] = diversity[id];
  const voiceLeading: { [key: string]: Json } = { ...base, diversityConfig: { diversifyInversions, diversifyDoubling, minPerInversion, rootPositionWeight } };
  if (innerOverrides[id]) {
    voiceLeading.innerVoiceProfileOverrides = innerOverrides[id];
    voiceLeading.voiceRoleConfig = roleConfig[id];
    voiceLeading.diverseVoicing = { enabled: true, intensity: 'moderate' };
  }
  if (resolution[id]) voiceLeading.dissonanceResolutionConfig = resolution[id];
  if (id === 'counterpoint') voiceLeading.melodicLineConfig = melodicLineConfig;
  if (finalPass[id]) voiceLeading.finalPass = finalPass[id]!;
  const [minVoiceSpacing, maxVoiceSpacing, requireCloseVoicing] = spacingTable[id];
  const [minTension, maxTension, allowChromatic, useExtensions] = tensionTable[id];
  return deepFreeze({
    id,
    name: PRESET_META[id].name,
    voiceLeading,
    spacing: { minVoiceSpacing, maxVoiceSpacing, requireCloseVoicing, allowVoiceCrossing: false },
    tension: { minTension, maxTension, allowChromatic, useExtensions },
  });
}

const PROFILES: Record<string, StyleProfile> = Object.fromEntries(PRESET_IDS.map((id) => [id, buildProfile(id)]));

export function isPresetId(id: unknown): id is PresetId {
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(PROFILES, id);
}

export function presetProfile(id: string): StyleProfile | undefined {
  return isPresetId(id) ? PROFILES[id] : undefined;
}

export function presetDisplayName(id: string): string {
  return isPresetId(id) ? PRESET_META[id].name : id;
}

export function presetDefaultVoices(id: string): number {
  return isPresetId(id) ? PRESET_META[id].defaultVoices : 1;
}

export function presetMaxVoices(id: string): number {
  if (id === 'counterpoint') return 1;
  const max = presetProfile(id)?.voiceLeading.maxVoices;
  return typeof max === 'number' ? max : 3;
}

export function voiceCountChoices(id: string): number[] {
  return Array.from({ length: presetMaxVoices(id) }, (_v, i) => i + 1);
}

export function presetStyle(id: string): string {
  return isPresetId(id) ? PRESET_META[id].style : 'pop';
}

export function isPresetOffered(id: string): boolean {
  return isPresetId(id) && PRESET_META[id].stage === 'launch';
}

export function presetMenu(): { group: PresetMeta['group']; presets: PresetId[] }[] {
  return PRESET_GROUPS.map((g) => ({ group: g.group, presets: g.presets.filter(isPresetOffered) }));
}

export function offeredPresets(): PresetId[] {
  return PRESET_IDS.filter(isPresetOffered);
}

const warnedUnknown = new Set<string>();

/** A preset id outside the registry falls back to the default preset, logged once per id. */
export function resolvePresetId(id: unknown): PresetId {
  if (isPresetId(id)) return id;
  const key = String(id);
  if (!warnedUnknown.has(key)) {
    warnedUnknown.add(key);
    console.warn(`[presets] unknown preset "${key}", using ${DEFAULT_PRESET}`);
  }
  return DEFAULT_PRESET;
}

/** The profile as a request sends it, with the orientation of the open-thirds preset applied. */
export function profileForRequest(id: string, placement: string | undefined): StyleProfile {
  const profile = PROFILES[resolvePresetId(id)];
  if (profile.id !== 'open-harmony-3rds' || placement !== 'above') return profile;
  return { ...profile, voiceLeading: { ...profile.voiceLeading, voiceIntervals: [7, 2] } };
}

/** The request's voice count capped to the profile's maximum when it names one. */
export function capVoicesToProfile(profile: StyleProfile, voices: number): number {
  const max = profile.voiceLeading.maxVoices;
  return typeof max === 'number' ? Math.min(voices, max) : voices;
}
