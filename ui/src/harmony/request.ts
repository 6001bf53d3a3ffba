// The generation request built from the melody, the harmony settings and the
// preset's profile, and the pure half of taking the engine's answer in: the
// harmony tracks, the chord timeline, the placement analysis and its notice.
import { detectPhrases, type PhraseBoundary } from './phrases';
import { scalePitchClasses } from './keyDetection';
import {
  capVoicesToProfile, presetDefaultVoices, presetDisplayName, presetStyle, profileForRequest, type StyleProfile,
} from './presets';
import {
  defaultPlacementFor, normaliseSettings, resolveFourPart, voiceLeadingRequestFields, type HarmonySettings, type Placement,
} from '../project/harmonySettings';
import { compareNotes, type ChordSegment, type Project, type ProjectNote, type Track } from '../project/model';
import { listInSentence, type Text } from '../i18n';
import { SATB, type Part } from '../project/harmonySettings';
import { partLabel } from '../sidebar/fourPartTexts';

export type NoteToKeep = 'highest' | 'first' | 'loudest';

export interface CleanupReport {
  shortened: number;
  leftOut: number;
  merged: number;
}

/**
 * The melody as one line for the request: notes starting within 0.03 s of a
 * group's first note form one group, equal pitches in a group merge, one of
 * the rest is kept, and a note cut by the next start is shortened.
 */
export function reduceMelodyForRequest(notes: readonly ProjectNote[], tempo: number, keep: NoteToKeep): { notes: ProjectNote[]; report: CleanupReport } {
  const report: CleanupReport = { shortened: 0, leftOut: 0, merged: 0 };
  const window = (0.03 * (tempo > 0 ? tempo : 120)) / 60;
  const sorted = [...notes].sort((a, b) => a.start - b.start || a.pitch - b.pitch);
  const kept: ProjectNote[] = [];
  let i = 0;
  while (i < sorted.length) {
    const first = sorted[i];
    const group: ProjectNote[] = [];
    while (i < sorted.length && sorted[i].start - first.start <= window + 1e-9) group.push(sorted[i++]);
    const byPitch = new Map<number, ProjectNote>();
    for (const n of group) {
      const same = byPitch.get(n.pitch);
      if (!same) {
        byPitch.set(n.pitch, { ...n });
        continue;
      }
      report.merged++;
      const end = Math.max(same.start + same.duration, n.start + n.duration);
      same.velocity = Math.max(same.velocity, n.velocity);
      same.duration = end - same.start;
    }
    const distinct = [...byPitch.values()];
    let choice = distinct[0];
    for (const n of distinct.slice(1)) {
      const better =
        keep === 'highest' ? n.pitch > choice.pitch
          : keep === 'first' ? n.start < choice.start || (n.start === choice.start && n.pitch > choice.pitch)
            : n.velocity > choice.velocity || (n.velocity === choice.velocity && n.pitch > choice.pitch);
      if (better) choice = n;
    }
    report.leftOut += distinct.length - 1;
    const prev = kept[kept.length - 1];
    if (prev && choice.start < prev.start + prev.duration - 1e-6) {
      prev.duration = choice.start - prev.start;
      report.shortened++;
    }
    kept.push(choice);
  }
  return { notes: kept.filter((n) => n.duration > 0).sort(compareNotes), report };
}

export interface GenerationInput {
  [key: string]: unknown;
  melodyNotes: ProjectNote[];
  melodyPitches: number[];
  voiceCount: number;
  scalePitchClasses: number[];
  tonic: number;
  isMinor: boolean;
  style: string;
  styleProfile: StyleProfile;
  preset: string;
  scaleLock: boolean;
  placement: Placement;
}

export interface PlanPipelineRequest {
  input: GenerationInput;
  phrases: PhraseBoundary[];
  phraseDetection: { method: string; confidence: number; modelLoaded: false };
  seed: number;
}

export interface InputContext {
  melody: ProjectNote[];
  key: string | null;
  scale: string | null;
  tempo: number;
  meter: readonly [number, number] | readonly number[];
  settings: HarmonySettings;
}

/** The request's placement and, for four-part writing, the resolved part. */
export function requestPlacement(s: HarmonySettings, melody: readonly ProjectNote[], voices: number): { placement: Placement; aboveVoiceCount?: number; role?: string } {
  if (s.preset === 'open-harmony-3rds') return { placement: 'both' };
  const stored = s.placement ?? defaultPlacementFor(s.preset, voices);
  if (s.preset !== 'four-part-satb') return { placement: stored };
  const r = resolveFourPart(melody.map((n) => n.pitch), stored, voices, normaliseSettings(s).fourPartRole);
  const out: { placement: Placement; aboveVoiceCount?: number; role?: string } = { placement: r.split.placement, role: r.part };
  if (r.split.placement === 'both') out.aboveVoiceCount = r.split.above;
  return out;
}

/**
 * The settings a four-part generation stores: the placement its resolution makes active for this melody where it
 * differs from the stored one (the preset's "both" where the melody's part leaves room only below, say). The same
 * record otherwise.
 */
export function withFourPartPlacement(s: HarmonySettings, melody: readonly ProjectNote[]): HarmonySettings {
  if (s.preset !== 'four-part-satb' || melody.length === 0) return s;
  const voices = requestVoices(s);
  const r = resolveFourPart(melody.map((n) => n.pitch), s.placement ?? defaultPlacementFor(s.preset, voices), voices, normaliseSettings(s).fourPartRole);
  return r.storeInstead ? { ...s, placement: r.storeInstead } : s;
}

/** The voices a request asks for: the settings' count within 1 to 6, else the preset's own. */
function requestVoices(s: HarmonySettings): number {
  return typeof s.voices === 'number' && Number.isFinite(s.voices) ? Math.min(6, Math.max(1, Math.round(s.voices))) : presetDefaultVoices(s.preset);
}

/** The generated-with signature: the request fields that do not depend on the melody, with key and scale. */
export function generationSignature(input: Record<string, unknown>, key: string | null, scale: string | null): string {
  const rest: Record<string, unknown> = { ...input };
  delete rest.melodyNotes;
  delete rest.melodyPitches;
  return JSON.stringify([rest, key, scale]);
}

/** The signature a document's settings generate with, as the next generation would send them. */
export function documentGenerationSignature(d: { project: Pick<Project, 'tracks' | 'key' | 'scale' | 'tempo' | 'timeSignature'>; harmonySettings: HarmonySettings }): string {
  const p = d.project;
  const melody = p.tracks.find((t) => t.type === 'melody')?.notes ?? [];
  const input = buildGenerationInput({ melody, key: p.key, scale: p.scale, tempo: p.tempo, meter: p.timeSignature, settings: d.harmonySettings });
  return generationSignature(input, p.key, p.scale);
}

export function buildGenerationInput(ctx: InputContext): GenerationInput {
  const s = ctx.settings;
  const n = normaliseSettings(s);
  const fromKey = scalePitchClasses(ctx.key, ctx.scale);
  const pcs = fromKey ?? [0, 2, 4, 5, 7, 9, 11];
  const rawVoices = requestVoices(s);
  const placementInfo = requestPlacement(s, ctx.melody, rawVoices);
  const profile = profileForRequest(s.preset, s.placement);
  const voiceCount = capVoicesToProfile(profile, rawVoices);
  const pace = n.pace;
  const profileSkeleton = profile.voiceLeading.skeletonMode;
  const shared: Record<string, unknown> = { articulation: n.articulation };
  if (n.activity) shared.activity = { coverageDensity: n.activity.coverageDensity, refreshRate: n.activity.refreshRate };
  shared.spread = 0.5;
  if (n.closeness !== undefined) shared.closeness = n.closeness;
  if (n.color !== undefined) shared.color = n.color;
  if (n.groove !== undefined) shared.groove = n.groove;
  shared.humanize = n.humanize;
  const stored = s.advancedShaping?.presetSpecific ?? {};
  const presetSpecific: Record<string, unknown> = { fourPartRole: n.fourPartRole };
  for (const key of ['smoothTextureRole', 'counterpointIndependence', 'counterpointConsonanceStrictness', 'quartalPlaning', 'gospelWarmth',
    'closeHarmonyBlendTightness', 'pedalBassAnchorFunction', 'pedalBassHoldStrength', 'addRichnessExtensionLevel']) {
    // A value of the settings' kinds only: nothing else of a file goes on to the engine.
    const value = stored[key];
    if (typeof value === 'number' || typeof value === 'string' || typeof value === 'boolean') presetSpecific[key] = value;
  }
  const input: GenerationInput = {
    // What the engine reads of a note, and nothing else a file may have put in it.
    melodyNotes: ctx.melody.map((x) => ({ pitch: x.pitch, start: x.start, duration: x.duration, velocity: x.velocity })),
    melodyPitches: ctx.melody.map((x) => x.pitch),
    voiceCount,
    scalePitchClasses: pcs,
    tonic: pcs[0],
    isMinor: (pcs[2] - pcs[0] + 12) % 12 === 3,
    style: presetStyle(s.preset),
    styleProfile: profile,
    preset: s.preset,
    scaleLock: fromKey !== null,
    durationMode: n.articulation,
    humanizeLevel: n.humanize,
    tempo: ctx.tempo > 0 ? ctx.tempo : 120,
    skeletonMode: pace === 'held' || pace === 'moderate' ? 'melody-aligned' : typeof profileSkeleton === 'string' ? profileSkeleton : 'rhythmic',
    harmonicPace: pace,
    comeHome: true,
    meter: `${ctx.meter[0]}/${ctx.meter[1]}`,
    placement: placementInfo.placement,
  };
  if (pace === 'held') input.heldChordRhythm = true;
  if (placementInfo.aboveVoiceCount !== undefined) input.aboveVoiceCount = placementInfo.aboveVoiceCount;
  if ('picardyThirdOverride' in s && s.picardyThirdOverride !== undefined) input.picardyThirdOverride = s.picardyThirdOverride;
  input.fourPartRole = n.fourPartRole;
  if (placementInfo.role) input.resolvedFourPartRole = placementInfo.role;
  input.advancedShaping = { shared, presetSpecific };
  Object.assign(input, voiceLeadingRequestFields(s, rawVoices, s.placement ?? placementInfo.placement));
  return input;
}

/** A fresh unsigned 32-bit seed from the platform's cryptographic source when there is one. */
export function drawSeed(): number {
  const c = globalThis.crypto;
  if (c && typeof c.getRandomValues === 'function') return c.getRandomValues(new Uint32Array(1))[0];
  return Math.floor(Math.random() * 2147483648);
}

export function buildRequest(input: GenerationInput, seed: number): PlanPipelineRequest {
  const d = detectPhrases(input.melodyNotes);
  return { input, phrases: d.boundaries, phraseDetection: { method: d.method, confidence: d.confidence, modelLoaded: false }, seed };
}

// ---- Result intake ----

export interface GenerationResult {
  voices: { id: string; notes: ProjectNote[] }[];
  chordRoots?: number[];
  chordQualities?: string[];
  chordPitchClassesByPosition?: number[][];
  qualityScore?: number;
  resolvedRoute?: unknown;
}

function normaliseResultNote(raw: unknown): ProjectNote | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const n = raw as Record<string, unknown>;
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : NaN);
  const pitch = num(n.pitch);
  let start = num(n.start);
  let duration = num(n.duration);
  const velocity = Number.isFinite(num(n.velocity)) ? Math.min(1, Math.max(0, num(n.velocity))) : 0.8;
  if (!Number.isFinite(pitch) || pitch < 0 || pitch > 127 || !Number.isFinite(start) || !Number.isFinite(duration)) return null;
  if (start < 0) {
    duration = Math.max(0, start + duration);
    start = 0;
  }
  if (!(duration > 0)) return null;
  const out: ProjectNote = { pitch: Math.round(pitch), start, duration, velocity };
  return out;
}

/** The kept part of the engine's answer; null when it holds no output at all. */
export function readResult(response: unknown): GenerationResult | null {
  if (typeof response !== 'object' || response === null) return null;
  const r = response as Record<string, unknown>;
  const output = r.output as Record<string, unknown> | undefined | null;
  if (!output || typeof output !== 'object' || !Array.isArray(output.voices)) return null;
  const voices: GenerationResult['voices'] = [];
  output.voices.forEach((v: unknown, index: number) => {
    const voice = (v ?? {}) as Record<string, unknown>;
    const notes = (Array.isArray(voice.notes) ? voice.notes : []).map(normaliseResultNote).filter((x): x is ProjectNote => x !== null);
    if (notes.length > 0) voices.push({ id: typeof voice.id === 'string' ? voice.id : `voice-${index}`, notes: notes.sort(compareNotes) });
  });
  const out: GenerationResult = { voices, resolvedRoute: r.route };
  const src = { ...(r as object), ...(output as object) } as Record<string, unknown>;
  if (Array.isArray(src.chordRoots)) out.chordRoots = src.chordRoots.filter((x) => typeof x === 'number' && Number.isFinite(x)) as number[];
  if (Array.isArray(src.chordQualities)) out.chordQualities = src.chordQualities.map((q) => (typeof q === 'string' ? q : 'major'));
  if (Array.isArray(src.chordPitchClassesByPosition)) {
    out.chordPitchClassesByPosition = src.chordPitchClassesByPosition.map((l) => (Array.isArray(l) ? l.filter((x) => typeof x === 'number' && Number.isFinite(x)) as number[] : []));
  }
  if (typeof src.qualityScore === 'number') out.qualityScore = src.qualityScore;
  return out;
}

const TRIADS: Record<string, number[]> = { major: [0, 4, 7], minor: [0, 3, 7], diminished: [0, 3, 6], augmented: [0, 4, 8] };
const mod12 = (x: number) => ((Math.round(x) % 12) + 12) % 12;

export function chordTimeline(melody: readonly ProjectNote[], result: GenerationResult): ChordSegment[] | undefined {
  const roots = result.chordRoots ?? [];
  if (roots.length === 0) return undefined;
  const starts = [...new Set(melody.map((n) => n.start))].sort((a, b) => a - b);
  const end = melody.reduce((a, n) => Math.max(a, n.start + n.duration), 0);
  const out: ChordSegment[] = [];
  starts.forEach((s, m) => {
    const stop = m + 1 < starts.length ? starts[m + 1] : end;
    if (!(stop > s)) return;
    const pos = Math.min(m, roots.length - 1);
    const root = mod12(roots[pos]);
    const quality = result.chordQualities?.[pos] ?? 'major';
    const listed = result.chordPitchClassesByPosition?.[pos];
    const pitchClasses = listed && listed.length > 0 ? listed.map(mod12) : (TRIADS[quality] ?? TRIADS.major).map((i) => (root + i) % 12);
    const prev = out[out.length - 1];
    if (prev && Math.abs(prev.endBeat - s) < 1e-6 && prev.rootPitchClass === root && prev.quality === quality
      && prev.pitchClasses.length === pitchClasses.length && prev.pitchClasses.every((p, i) => p === pitchClasses[i])) {
      prev.endBeat = stop;
      return;
    }
    out.push({ startBeat: s, endBeat: stop, rootPitchClass: root, quality, pitchClasses });
  });
  return out;
}

export interface PlacementAnalysis {
  above: number;
  below: number;
  fullyAbove: number;
  fullyBelow: number;
  mixed: number;
  counted: number;
  placement: Placement | null;
  aboveVoices: number | null;
}

/** The melody pitch at t: the first note in list order sounding then (at least 1e-4 beats long), else the first nearest start. */
export function melodyPitchAt(melody: readonly ProjectNote[], t: number): number | null {
  let nearest: ProjectNote | null = null;
  for (const m of melody) {
    if (m.duration >= 1e-4 && m.start <= t && t < m.start + m.duration) return m.pitch;
    if (!nearest || Math.abs(m.start - t) < Math.abs(nearest.start - t)) nearest = m;
  }
  return nearest ? nearest.pitch : null;
}

/**
 * melodyPitchAt asked many times of one melody. When the starts are numbers that never fall, the notes
 * begun by t form a prefix, found by binary search: a max tree over their ends (a note under 1e-4 beats
 * sounds never) finds the first still sounding, however many overlap, and the nearest start lies at the
 * edge of the prefix. Otherwise each question walks the melody.
 */
export function melodyPitchLookup(melody: readonly ProjectNote[]): (t: number) => number | null {
  const n = melody.length;
  let ordered = true;
  for (let i = 0; i < n && ordered; i++) ordered = Number.isFinite(melody[i].start) && (i === 0 || melody[i - 1].start <= melody[i].start);
  if (!ordered || n === 0) return (t) => melodyPitchAt(melody, t);
  const starts = Float64Array.from(melody, (m) => m.start);
  let leaves = 1;
  while (leaves < n) leaves *= 2;
  const ends = new Float64Array(2 * leaves).fill(-Infinity);
  for (let i = 0; i < n; i++) {
    const m = melody[i];
    const end = m.start + m.duration;
    if (m.duration >= 1e-4 && !Number.isNaN(end)) ends[leaves + i] = end;
  }
  for (let k = leaves - 1; k >= 1; k--) ends[k] = Math.max(ends[2 * k], ends[2 * k + 1]);
  // The first index of [0, n) from which `pass` holds, where it holds for a tail.
  const firstFrom = (pass: (i: number) => boolean, hi = n) => {
    let lo = 0;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (pass(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  // The first index below `below` whose end lies past t.
  const firstSounding = (below: number, t: number): number | null => {
    const left: number[] = [];
    const right: number[] = [];
    for (let lo = leaves, hi = leaves + below; lo < hi; lo >>>= 1, hi >>>= 1) {
      if (lo & 1) left.push(lo++);
      if (hi & 1) right.push(--hi);
    }
    for (let k = right.length - 1; k >= 0; k--) left.push(right[k]);
    for (let node of left) {
      if (!(t < ends[node])) continue;
      while (node < leaves) node = t < ends[2 * node] ? 2 * node : 2 * node + 1;
      return node - leaves;
    }
    return null;
  };
  return (t) => {
    if (Number.isNaN(t)) return melodyPitchAt(melody, t);
    const begun = firstFrom((i) => starts[i] > t);
    const sounding = firstSounding(begun, t);
    if (sounding !== null) return melody[sounding].pitch;
    // Distances fall towards t from the left and rise after it: the nearest start is the last before t or
    // the first from t on; on the left the first note at the smallest distance is found by a second search,
    // since different starts may round to the same distance.
    const j = firstFrom((i) => starts[i] >= t);
    if (j === 0) return melody[0].pitch;
    const leftDistance = Math.abs(starts[j - 1] - t);
    if (j < n && Math.abs(starts[j] - t) < leftDistance) return melody[j].pitch;
    return melody[firstFrom((i) => !(Math.abs(starts[i] - t) > leftDistance), j)].pitch;
  };
}

export function analysePlacement(melody: readonly ProjectNote[], voices: GenerationResult['voices']): PlacementAnalysis {
  const a: PlacementAnalysis = { above: 0, below: 0, fullyAbove: 0, fullyBelow: 0, mixed: 0, counted: 0, placement: null, aboveVoices: null };
  const pitchAt = melodyPitchLookup(melody);
  for (const v of voices) {
    let up = 0;
    let down = 0;
    for (const n of v.notes) {
      const m = pitchAt(n.start);
      if (m === null) continue;
      if (n.pitch > m) up++;
      else if (n.pitch < m) down++;
    }
    if (up + down === 0) continue;
    a.counted++;
    a.above += up;
    a.below += down;
    if (down === 0) a.fullyAbove++;
    else if (up === 0) a.fullyBelow++;
    else a.mixed++;
  }
  if (a.above > 0 && a.below === 0) a.placement = 'above';
  else if (a.below > 0 && a.above === 0) a.placement = 'below';
  else if (a.above > 0 && a.below > 0) a.placement = 'both';
  if (a.placement === 'above') a.aboveVoices = a.counted;
  else if (a.placement === 'below') a.aboveVoices = 0;
  else if (a.placement === 'both' && a.mixed === 0) a.aboveVoices = a.fullyAbove;
  return a;
}

export interface PlacementNotice {
  title: string;
  body: string;
  requestedSummary?: string;
  actualSummary?: string;
  requestedPlacement: Placement;
  requestedVoices: number;
  preset: string;
}

type Tr = (text: Text, ...args: (string | number)[]) => string;

/** The notice shown when the harmony did not land where it was asked to. */
export function placementNotice(
  t: Tr, preset: string, requested: Placement, voices: number, a: PlacementAnalysis, melodyEmpty: boolean, resultEmpty: boolean, role?: string,
): PlacementNotice | null {
  if (preset === 'open-harmony-3rds' || melodyEmpty || resultEmpty || a.counted === 0) return null;
  const total = a.above + a.below;
  if (requested === 'above' && (a.below === 0 || (a.fullyBelow === 0 && a.below < 0.2 * total))) return null;
  if (requested === 'below' && (a.above === 0 || (a.fullyAbove === 0 && a.above < 0.2 * total))) return null;
  if (requested === 'both' && a.above > 0 && a.below > 0) return null;
  const out: PlacementNotice = { title: '', body: '', requestedPlacement: requested, requestedVoices: voices, preset };
  if (voices >= 2) {
    out.requestedSummary = requested === 'both' ? t('Both') : requested === 'above' ? t('{0} above', voices) : t('{0} below', voices);
    if (requested === 'above' && a.above === 0) out.actualSummary = t('{0} below', voices);
    else if (requested === 'below' && a.below === 0) out.actualSummary = t('{0} above', voices);
    else if (a.mixed === 0) {
      const parts: string[] = [];
      if (a.fullyAbove) parts.push(t('{0} above', a.fullyAbove));
      if (a.fullyBelow) parts.push(t('{0} below', a.fullyBelow));
      out.actualSummary = parts.join(t(', '));
    } else out.actualSummary = t('Some above, some below');
  }
  out.title = requested === 'both' ? t('Both placement was adjusted') : requested === 'above' ? t('Above placement was adjusted') : t('Below placement was adjusted');
  if (preset === 'four-part-satb') {
    const part = partLabel(SATB.includes(role as Part) ? (role as Part) : 'alto');
    const actual = a.placement ?? requested;
    if (actual === requested) out.body = t('Your melody is the {0} part here, and the other parts are placed around it.', part);
    else if (actual === 'both' && requested === 'above') out.body = t("Your melody is the {0} part here. There isn't room for all {1} parts above it, so they were placed above and below.", part, voices);
    else if (actual === 'both' && requested === 'below') out.body = t("Your melody is the {0} part here. There isn't room for all {1} parts below it, so they were placed above and below.", part, voices);
    else if (requested === 'both') out.body = actual === 'above'
      ? t("Your melody is the {0} part here. There isn't room for parts on both sides of it, so they were placed above.", part)
      : t("Your melody is the {0} part here. There isn't room for parts on both sides of it, so they were placed below.", part);
    else if (requested === 'above') out.body = t("Your melody is the {0} part here. There isn't room for those parts above it, so they were placed below.", part);
    else out.body = t("Your melody is the {0} part here. There isn't room for those parts below it, so they were placed above.", part);
    return out;
  }
  if (requested === 'both') {
    if (a.above === 0) out.body = voices === 2 ? t('Not enough room to keep one harmony above and one below, so both were placed below.') : t('Not enough room to keep harmonies above and below, so all were placed below.');
    else out.body = voices === 2 ? t('Not enough room to keep one harmony above and one below, so both were placed above.') : t('Not enough room to keep harmonies above and below, so all were placed above.');
    return out;
  }
  const up = requested === 'above';
  const near = up ? a.above : a.below;
  const fullyAway = up ? a.fullyBelow : a.fullyAbove;
  const fullyNear = up ? a.fullyAbove : a.fullyBelow;
  if (up && preset === 'simple-harmony-octaves-fifths' && voices === 2) {
    const name = presetDisplayName(preset);
    if (a.above === 0) out.body = t('{0} keeps both voices on every note. When there is no room above, both voices move below instead of dropping notes.', name);
    else if (a.fullyBelow === 1 && a.fullyAbove >= 1) out.body = t('{0} keeps both voices on every note. When there is not room for both voices above, one stays above and one moves below.', name);
    else out.body = t('{0} keeps both voices on every note. When there is not room for both voices above, it keeps as many above as fit and moves the rest below.', name);
    return out;
  }
  if (voices === 1) {
    out.body = up
      ? near === 0 ? t('Not enough room to keep the harmony above, so it was placed below.')
        : t('Not enough room to keep the harmony above throughout the melody, so some notes were placed below.')
      : near === 0 ? t('Not enough room to keep the harmony below, so it was placed above.')
        : t('Not enough room to keep the harmony below throughout the melody, so some notes were placed above.');
  } else if (fullyAway === 1 && fullyNear >= 1) {
    out.body = up
      ? voices === 2 ? t('Not enough room to keep both harmonies above, so one was placed below.') : t('Not enough room to keep all harmonies above, so one was placed below.')
      : voices === 2 ? t('Not enough room to keep both harmonies below, so one was placed above.') : t('Not enough room to keep all harmonies below, so one was placed above.');
  } else {
    out.body = up
      ? voices === 2 ? t('Not enough room to keep both harmonies above throughout the melody, so some notes were placed below.')
        : t('Not enough room to keep all harmonies above throughout the melody, so some notes were placed below.')
      : voices === 2 ? t('Not enough room to keep both harmonies below throughout the melody, so some notes were placed above.')
        : t('Not enough room to keep all harmonies below throughout the melody, so some notes were placed above.');
  }
  return out;
}

const SATB_ORDER = ['soprano', 'alto', 'tenor', 'bass'];

/** Names of the new harmony tracks: the four-part voices around the melody's part, else "Harmony {n}". */
export function harmonyTrackNames(t: Tr, preset: string, voices: number, firstNumber: number, role?: string, aboveCount?: number): string[] {
  if (preset === 'four-part-satb' && role) {
    const i = SATB_ORDER.indexOf(role);
    const above = SATB_ORDER.slice(0, i).reverse().slice(0, aboveCount ?? 0);
    const below = SATB_ORDER.slice(i + 1);
    const names = [...above, ...below].slice(0, voices);
    if (names.length === voices) return names.map((n) => n[0].toUpperCase() + n.slice(1));
  }
  return Array.from({ length: voices }, (_v, k) => t('Harmony {0}', firstNumber + k));
}

/** The first track number of a layer: after the highest "Harmony n" name and after the count of harmony tracks. */
export function firstLayerNumber(harmony: readonly Track[]): number {
  let highest = 0;
  for (const tr of harmony) {
    const m = /^harmony\s+(\d+)$/i.exec(tr.name.trim());
    if (m) highest = Math.max(highest, Number(m[1]));
  }
  return 1 + Math.max(highest, harmony.length);
}

export function sameNotes(a: readonly ProjectNote[], b: readonly ProjectNote[]): boolean {
  return a.length === b.length && a.every((n, i) => n.pitch === b[i].pitch && n.start === b[i].start && n.duration === b[i].duration);
}

export function cleanupSentence(t: Tr, r: CleanupReport): string {
  const parts: string[] = [];
  if (r.shortened) parts.push(r.shortened === 1 ? t('shortened 1 overlapping note') : t('shortened {0} overlapping notes', r.shortened));
  if (r.leftOut) parts.push(r.leftOut === 1 ? t('left out 1 note where notes start together') : t('left out {0} notes where notes start together', r.leftOut));
  if (r.merged) parts.push(r.merged === 1 ? t('merged 1 repeated note') : t('merged {0} repeated notes', r.merged));
  if (parts.length === 0) return '';
  return t('. To read your melody as one line, Tessiro {0} for the harmony; your notes stay as you placed them.', listInSentence(parts));
}
