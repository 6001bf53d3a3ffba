// The tour's cards name the presets they ask for as the preset menu shows them, in every language: a
// card naming a preset the menu shows under another name (its English display name, a shortened
// label) points at a row the musician cannot find.
import { describe, expect, it } from 'vitest';
import { LANGUAGES, translateIn, type LanguageCode, type Text } from '../src/i18n';
import { PRESET_META, offeredPresets, presetMenu, presetMenuLabel, type PresetId } from '../src/harmony/presets';
import { TOUR_STEPS, type TourStep } from '../src/tour/tourSteps';

const FIELDS = ['title', 'description', 'waitingMicrocopy', 'successMicrocopy', 'failureMicrocopy', 'stalledMicrocopy', 'declinedMicrocopy'] as const;

const label = (code: LanguageCode, id: PresetId) => presetMenuLabel(id, (key) => translateIn(code, key));
const word = (name: string) => new RegExp(`(^|[^\\p{L}])${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}($|[^\\p{L}])`, 'u');

// Every text of the tour that names a preset in English, by its menu label or its display name, with the presets it names.
const named = TOUR_STEPS.flatMap((step: TourStep) => FIELDS.flatMap((field) => {
  const text = step[field] as Text | undefined;
  if (!text) return [];
  const presets = offeredPresets().filter((id) => word(label('en', id)).test(text) || word(PRESET_META[id].name).test(text));
  return presets.length ? [{ where: `${step.id} ${field}`, text, presets }] : [];
}));

describe('the tour names the presets it asks for as the preset menu shows them', () => {
  it('finds them in the texts of both steps that ask for a preset, and only there', () => {
    const asking = TOUR_STEPS.filter((s) => s.expectedAction.type === 'event' && s.expectedAction.allowedPresets);
    expect(asking.map((s) => s.id)).toEqual(['choose-simple-preset', 'make-it-fuller']);
    for (const step of asking) {
      const allowed = step.expectedAction.type === 'event' ? step.expectedAction.allowedPresets : [];
      expect(named.filter((n) => n.where.startsWith(`${step.id} `)).map((n) => [n.where, n.presets]), step.id).toEqual(
        ['description', 'waitingMicrocopy', 'declinedMicrocopy'].map((f) => [`${step.id} ${f}`, allowed]));
    }
    expect(named.every((n) => asking.some((s) => n.where.startsWith(`${s.id} `)))).toBe(true);
    // Every preset a step asks for is on the menu.
    const listed = presetMenu().flatMap((g) => g.presets);
    expect(named.flatMap((n) => n.presets).every((id) => listed.includes(id))).toBe(true);
  });

  it.each(LANGUAGES.map((l) => l.code))('in %s', (code) => {
    const wrong: string[] = [];
    for (const { where, text, presets } of named) {
      const shown = translateIn(code, text);
      for (const id of presets) {
        const menu = label(code, id);
        if (!shown.includes(menu)) wrong.push(`${where}: "${shown}" does not name "${menu}"`);
        // The display name shows on the preset button, not in the menu the card sends the musician to.
        const display = PRESET_META[id].name;
        if (display !== menu && shown.includes(display)) wrong.push(`${where}: "${shown}" names "${display}", which the menu shows as "${menu}"`);
      }
    }
    expect(wrong).toEqual([]);
  });
});
