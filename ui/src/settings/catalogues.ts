// The lists Settings offers that other parts of the front end own: the
// released style presets and the instrument catalogue.
import { translate, type Text } from '../i18n';
import { PRESET_IDS, isPresetOffered, presetDisplayName } from '../harmony/presets';
import { INSTRUMENTS } from '../playback/instruments';

export interface CatalogueEntry {
  id: string;
  name: string;
}

/** Presets released for use, by display name. */
export function releasedPresets(): CatalogueEntry[] {
  return PRESET_IDS.filter(isPresetOffered).map((id) => ({ id, name: presetDisplayName(id) }));
}

/** The instrument catalogue in its order, with translated names. */
export function instrumentCatalogue(): CatalogueEntry[] {
  return INSTRUMENTS.map((i) => ({ id: i.id, name: translate(i.name) }));
}

export const TIME_SIGNATURES: [number, number][] = [[4, 4], [3, 4], [6, 8], [2, 4], [5, 4], [12, 8]];

export const KEYS: [string, string][] = [
  ['C', 'C'], ['G', 'G'], ['D', 'D'], ['A', 'A'], ['E', 'E'], ['B', 'B'], ['F#', 'F# / Gb'],
  ['C#', 'C# / Db'], ['G#', 'G# / Ab'], ['D#', 'D# / Eb'], ['A#', 'A# / Bb'], ['F', 'F'],
];

export const SCALES: [string, Text][] = [
  ['major', 'Major'], ['minor', 'Minor'], ['minor-pentatonic', 'Minor Pentatonic'],
  ['major-pentatonic', 'Major Pentatonic'], ['blues', 'Blues'], ['dorian', 'Dorian'],
  ['mixolydian', 'Mixolydian'], ['lydian', 'Lydian'],
];
