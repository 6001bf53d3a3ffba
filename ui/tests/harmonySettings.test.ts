import { describe, expect, it } from 'vitest';
import {
  PresetBag, advancedShapingChanged, chooseVoiceLeading, choosePreset, chooseVoices, classifyActivity, classifyCloseness,
  harmonySettingsDefaults, normaliseSettings, randomizeSettings, resolveFourPart, restoredShaping, voiceLeadingOffer,
  voiceLeadingRequestFields, type HarmonySettings,
} from '../src/project/harmonySettings';
import {
  PRESET_IDS, capVoicesToProfile, isPresetOffered, offeredPresets, presetDisplayName, presetMenu, presetProfile,
  profileForRequest, resolvePresetId, voiceCountChoices,
} from '../src/harmony/presets';
import { fourPartTexts } from '../src/sidebar/fourPartTexts';

describe('preset registry', () => {
  it('holds thirteen presets; the menu offers every launched one in group order, never add-richness', () => {
    expect(PRESET_IDS).toHaveLength(13);
    const menu = presetMenu();
    expect(menu.map((g) => g.group)).toEqual(['Interval', 'Chord-Based', 'Voice Leading', 'More']);
    expect(menu.flatMap((g) => g.presets)).not.toContain('add-richness');
    expect(menu.flatMap((g) => g.presets)).toHaveLength(12);
    expect(isPresetOffered('add-richness')).toBe(false);
    expect(offeredPresets()).toHaveLength(12);
    expect(presetDisplayName('add-richness')).toBe('Add Color (Extensions)');
    expect(presetDisplayName('nope')).toBe('nope');
  });

  it.each([
    ['simple-harmony-3rds', [1, 2]],
    ['open-harmony-3rds', [1, 2]],
    ['counterpoint', [1]],
    ['basic-triads', [1, 2, 3]],
    ['pedal-bass', [1, 2, 3]],
  ])('%s offers voices %j', (id, counts) => {
    expect(voiceCountChoices(id)).toEqual(counts);
  });

  it('sends profile values as written', () => {
    const triads = presetProfile('basic-triads')!;
    expect(triads.voiceLeading.picardyThird).toBe(true);
    expect('maxVoices' in triads.voiceLeading).toBe(false);
    expect(triads.voiceLeading.voiceRoleConfig).toEqual({
      stepwiseMultipliers: [1, 1.5, 0.5], commonToneMultipliers: [1, 2, 0.3], leapPenaltyMultipliers: [1, 1.5, 0.4],
      contraryMotionMultipliers: [1, 0.8, 1.3],
    });
    expect(presetProfile('simple-harmony-6ths')!.voiceLeading.targetIntervalSemitones).toEqual([8, 9]);
    expect(presetProfile('smooth-pop-chords')!.voiceLeading.interVoiceContextWeight).toBe(0.15);
    expect(presetProfile('close-harmony')!.spacing).toEqual({ minVoiceSpacing: 2, maxVoiceSpacing: 12, requireCloseVoicing: true, allowVoiceCrossing: false });
    expect(presetProfile('gospel-voicings')!.voiceLeading.finalPass).toEqual({
      gospel3vAbove: {
        largeLeapThreshold: 12, riskSignalThreshold: 1200, sequenceMinImprovement: 24,
        continuity: {
          bands: [{ min: 12, base: 430, step: 42, reference: 11, linear: 0.9 }, { min: 9, base: 90, step: 14, reference: 8, linear: 0.4 }],
          fallbackLinear: 0.9,
        },
      },
    });
    expect(presetProfile('pedal-bass')!.voiceLeading.targetDiatonicInterval).toBeUndefined();
    expect(presetProfile('counterpoint')!.voiceLeading.melodicLineConfig).toMatchObject({ consonantIntervals: [-9, -8, -4, -3] });
  });

  it('turns open thirds round for "above" on a copy, and caps voices to the profile', () => {
    expect(profileForRequest('open-harmony-3rds', 'above').voiceLeading.voiceIntervals).toEqual([7, 2]);
    expect(profileForRequest('open-harmony-3rds', 'below').voiceLeading.voiceIntervals).toEqual([2, 7]);
    expect(presetProfile('open-harmony-3rds')!.voiceLeading.voiceIntervals).toEqual([2, 7]);
    expect(capVoicesToProfile(presetProfile('simple-harmony-3rds')!, 3)).toBe(2);
    expect(capVoicesToProfile(presetProfile('basic-triads')!, 3)).toBe(3);
  });

  it('falls back to the default preset for an unknown id', () => {
    expect(resolvePresetId('gone')).toBe('simple-harmony-3rds');
    expect(resolvePresetId('counterpoint')).toBe('counterpoint');
  });
});

describe('harmony settings', () => {
  it('chooses voices and placement by the preset', () => {
    expect(choosePreset('simple-harmony-octaves-fifths')).toEqual({ preset: 'simple-harmony-octaves-fifths', voices: 1, placement: 'below' });
    expect(chooseVoices('simple-harmony-octaves-fifths', 2)).toEqual({ voices: 2, placement: 'below' });
    expect(choosePreset('basic-triads')).toEqual({ preset: 'basic-triads', voices: 2, placement: 'both' });
    expect(chooseVoices('counterpoint', 2)).toEqual({ voices: 1, placement: 'below' });
  });

  it('reads the flat and the shaping forms', () => {
    const n = normaliseSettings({ ...harmonySettingsDefaults(), advancedShaping: { shared: { humanize: 'loose' }, presetSpecific: { fourPartRole: 'tenor' } } });
    expect(n).toMatchObject({ articulation: 'normal', humanize: 'loose', fourPartRole: 'tenor', pace: 'busy', spread: 0.5, groove: 0, activity: { coverageDensity: 1, refreshRate: 1 } });
    expect(classifyCloseness(undefined)).toBe('normal');
    expect(classifyCloseness(0.35)).toBe('hug');
    expect(classifyCloseness(0.65)).toBe('roomy');
    expect(classifyActivity({ coverageDensity: 1, refreshRate: 1 })).toBe('active');
    expect(classifyActivity({ coverageDensity: 0.9 })).toBe('normal');
    expect(classifyActivity({ refreshRate: 0.5 })).toBe('held');
  });

  it.each([
    ['close-harmony', 2, 'both', 'busy', { rules: ['relaxed', 'standard'], leaps: ['natural', 'expressive'], parallelMotion: ['allow', 'avoid'] }],
    ['close-harmony', 1, 'below', 'busy', { rules: [], leaps: [], parallelMotion: [] }],
    ['close-harmony', 2, 'above', 'busy', { rules: [], leaps: [], parallelMotion: ['allow', 'avoid'] }],
    ['basic-triads', 2, 'both', 'busy', { rules: ['relaxed', 'standard', 'strict'], leaps: [], parallelMotion: [] }],
    ['counterpoint', 1, 'above', 'busy', { rules: [], leaps: [], parallelMotion: [] }],
    ['counterpoint', 1, 'both', 'busy', { rules: ['relaxed', 'standard'], leaps: [], parallelMotion: [] }],
    ['smooth-pop-chords', 2, 'both', 'moderate', { rules: [], leaps: [], parallelMotion: [] }],
    ['smooth-pop-chords', 2, 'both', 'held', { rules: ['relaxed', 'standard'], leaps: ['natural', 'expressive'], parallelMotion: [] }],
    ['quartal-voicings', 2, 'above', 'moderate', { rules: ['relaxed', 'standard'], leaps: ['natural', 'expressive'], parallelMotion: ['allow', 'avoid'] }],
    ['quartal-voicings', 2, 'above', 'busy', { rules: [], leaps: [], parallelMotion: ['allow', 'avoid'] }],
    ['simple-harmony-3rds', 2, 'both', 'busy', { rules: [], leaps: [], parallelMotion: [] }],
  ] as const)('%s %i voice(s) %s, pace %s offers %j', (preset, voices, placement, pace, offer) => {
    expect(voiceLeadingOffer(preset, voices, placement, pace)).toEqual(offer);
  });

  it('strict rules on two-voice Full Chords send rulesLevel 2 and no leap policy', () => {
    const s: HarmonySettings = { ...harmonySettingsDefaults(), preset: 'basic-triads', voices: 2, placement: 'both' };
    const offer = voiceLeadingOffer('basic-triads', 2, 'both');
    const vl = chooseVoiceLeading(undefined, offer, 'rules', 'strict');
    expect(vl).toEqual({ rules: 'strict', leaps: 'natural', parallelMotion: 'avoid' });
    expect(voiceLeadingRequestFields({ ...s, voiceLeading: vl }, 2, 'both')).toEqual({ rulesLevel: 2, tuneCrossingAllowed: true });
    const close = voiceLeadingOffer('close-harmony', 2, 'both');
    expect(chooseVoiceLeading(undefined, close, 'rules', 'relaxed')).toEqual({ rules: 'relaxed', leaps: 'expressive', parallelMotion: 'allow' });
    expect(voiceLeadingRequestFields({ ...s, preset: 'close-harmony', voiceLeading: { rules: 'strict', leaps: 'careful', parallelMotion: 'avoid' } }, 2, 'both'))
      .toEqual({ parallelPolicy: 1, tuneCrossingAllowed: true });
  });

  it('restore defaults clears the changed mark', () => {
    const s: HarmonySettings = { ...harmonySettingsDefaults(), preset: 'basic-triads', voices: 2, placement: 'both' };
    expect(advancedShapingChanged(s, 2, 'both')).toBe(false);
    const paced = { ...s, harmonicPace: 'held' as const };
    expect(advancedShapingChanged(paced, 2, 'both')).toBe(true);
    expect(advancedShapingChanged({ ...paced, ...restoredShaping(paced, 2, 'both') }, 2, 'both')).toBe(false);
  });

  it('resolves four-part roles from the melody range', () => {
    const high = [70, 72, 74, 76, 78, 80];
    const r = resolveFourPart(high, 'above', 3, 'auto');
    expect(r.part).toBe('soprano');
    expect(r.options.map((o) => o.placement)).toEqual(['below']);
    expect(r.active.placement).toBe('below');
    expect(r.storeInstead).toBe('below');
    const forced = resolveFourPart(high, 'below', 3, 'bass');
    expect(forced.part).toBe('soprano');
    expect(forced.pickDidNotFit).toBe(true);
    expect(resolveFourPart([], 'both', 3, 'auto').optionPart).toBe('alto');
    const alto = resolveFourPart([60, 62, 64, 65, 67], 'both', 3, 'auto');
    expect(alto.split).toEqual({ placement: 'both', above: 1 });
  });

  it('explains the four-part role and the placements left out', () => {
    const high = [70, 72, 74, 76, 78, 80];
    const tenor = [52, 55, 57, 59, 62];
    const cases: { melody: number[]; placement: 'above' | 'below' | 'both'; voices: number; role: 'auto' | 'bass' | 'soprano'; expect: Partial<ReturnType<typeof fourPartTexts>> }[] = [
      { melody: high, placement: 'below', voices: 3, role: 'bass', expect: {
        card: 'bass',
        note: "Chosen from your melody's range; your Melody's Part pick didn't fit.",
        mismatch: 'Your melody is too high to be the Bass part, so it carries the Soprano part instead.',
        singleOption: "With 3 voices, only Above gives a different result, so it's the only choice shown.",
        distinct: null, noMelody: null } },
      { melody: [40, 42, 44, 45], placement: 'below', voices: 2, role: 'soprano', expect: {
        mismatch: 'Your melody is too low to be the Soprano part, so it carries the Bass part instead.' } },
      { melody: high, placement: 'below', voices: 3, role: 'soprano', expect: {
        note: "Locked from your Melody's Part setting.", mismatch: null } },
      { melody: tenor, placement: 'both', voices: 2, role: 'auto', expect: {
        card: 'tenor', note: "Auto-detected from your melody's range.", singleOption: null,
        distinct: 'Below matches Both here. Only distinct choices are shown.' } },
      // One voice: "both" is no choice of its own, so nothing is said about it.
      { melody: [60, 62, 64, 65, 67], placement: 'below', voices: 1, role: 'auto', expect: { distinct: null, singleOption: null } },
      { melody: [], placement: 'below', voices: 2, role: 'auto', expect: {
        noMelody: 'Load a melody to detect your SATB role. Until then, all placements stay available.' } },
    ];
    for (const c of cases) {
      const texts = fourPartTexts(resolveFourPart(c.melody, c.placement, c.voices, c.role), c.role, c.melody.length, c.voices);
      expect(texts).toMatchObject(c.expect);
    }
  });

  it('the dice never draws pedal bass or add-richness, nor the same preset twice running', () => {
    let seed = 7;
    const random = { next: () => ((seed = (seed * 16807) % 2147483647) / 2147483647) };
    const bag = new PresetBag(offeredPresets, random);
    let last = '';
    for (let i = 0; i < 200; i++) {
      const drawn = randomizeSettings(bag, true, harmonySettingsDefaults(), random);
      expect(['pedal-bass', 'add-richness']).not.toContain(drawn.preset);
      expect(drawn.preset).not.toBe(last);
      last = drawn.preset!;
      if (drawn.preset === 'open-harmony-3rds') {
        // No voices row and an orientation instead of placement: the dice leaves both alone.
        expect([drawn.voices, drawn.placement]).toEqual([undefined, undefined]);
        continue;
      }
      expect(voiceCountChoices(drawn.preset!)).toContain(drawn.voices);
      if (drawn.voices === 1) expect(drawn.placement).not.toBe('both');
    }
  });
});
