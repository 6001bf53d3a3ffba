// The instrument catalogue: ids, names, menu categories, General MIDI
// programs, effect sends and the in-page sample sets.
import sampleSets from './sampleSets.json';
import type { Text } from '../i18n';

export interface Instrument {
  id: string;
  name: Text;
  category: string;
  program: number;
  reverb: number;
  icon: string;
}

export const CATEGORIES: readonly { id: string; name: Text }[] = [
  { id: 'keyboard', name: 'Keyboard' }, { id: 'organ', name: 'Organ' }, { id: 'guitar', name: 'Guitar' }, { id: 'bass', name: 'Bass' },
  { id: 'strings', name: 'Strings' }, { id: 'brass', name: 'Brass' }, { id: 'woodwinds', name: 'Woodwinds' }, { id: 'synth', name: 'Synth' },
];

const I = (id: string, name: Text, category: string, program: number, reverb: number, icon: string): Instrument => ({ id, name, category, program, reverb, icon });

export const INSTRUMENTS: readonly Instrument[] = [
  I('piano', 'Piano', 'keyboard', 0, 88, 'grand-piano'),
  I('bright-piano', 'Bright Piano', 'keyboard', 1, 88, 'grand-piano'),
  I('upright-piano', 'Upright Piano', 'keyboard', 2, 88, 'grand-piano'),
  I('electric-piano', 'Electric Piano', 'keyboard', 4, 88, 'grand-piano'),
  I('celesta', 'Celesta', 'keyboard', 8, 88, 'grand-piano'),
  I('vibraphone', 'Vibraphone', 'keyboard', 11, 88, 'grand-piano'),
  I('organ', 'Rock Organ', 'organ', 18, 88, 'organ'),
  I('drawbar-organ', 'Drawbar Organ', 'organ', 16, 88, 'organ'),
  I('pipe-organ', 'Pipe Organ', 'organ', 19, 88, 'organ'),
  I('acoustic-guitar', 'Classical Guitar', 'guitar', 24, 88, 'acoustic-guitar'),
  I('electric-guitar', 'Electric Guitar', 'guitar', 27, 55, 'electric-guitar'),
  I('overdriven-guitar', 'Punk Crunch', 'guitar', 29, 30, 'electric-guitar'),
  I('distorted-guitar', 'Alt-Rock Drive', 'guitar', 30, 24, 'electric-guitar'),
  I('electric-bass', 'Electric Bass', 'bass', 33, 88, 'electric-bass'),
  I('violin', 'Violin', 'strings', 40, 88, 'violin'),
  I('cello', 'Cello', 'strings', 42, 88, 'cello'),
  I('harp', 'Harp', 'strings', 46, 88, 'harp'),
  I('synth-strings', 'Synth Strings', 'strings', 50, 88, 'violin'),
  I('trumpet', 'Trumpet', 'brass', 56, 88, 'trumpet'),
  I('french-horn', 'French Horn', 'brass', 60, 88, 'french-horn'),
  I('flute', 'Flute', 'woodwinds', 73, 88, 'flute'),
  I('clarinet', 'Clarinet', 'woodwinds', 71, 88, 'clarinet'),
  I('saxophone', 'Saxophone', 'woodwinds', 65, 88, 'saxophone'),
  I('saw-lead', 'Saw Lead', 'synth', 81, 88, 'organ'),
  I('square-lead', 'Square Lead', 'synth', 80, 88, 'organ'),
];

export const CHORUS_SEND = 22;
export const DEFAULT_REVERB = 88;
export const DOUBLED_INSTRUMENTS = new Set(['overdriven-guitar', 'distorted-guitar']);

export function instrumentById(id: string): Instrument | undefined {
  return INSTRUMENTS.find((i) => i.id === id);
}

export function programOf(id: string): number {
  return instrumentById(id)?.program ?? 0;
}

export function reverbOf(id: string): number {
  return instrumentById(id)?.reverb ?? DEFAULT_REVERB;
}

/** The in-page sample set of each instrument: folder and file names (without ".mp3"). */
export const SAMPLE_SETS: Record<string, { folder: string; samples: string[] }> = sampleSets.sets;

/** "Cs4" → "C#4". */
export function sampleNoteName(file: string): string {
  return file.replace(/^([A-G])s/, '$1#');
}

/** The address map of an instrument's sample set. */
export function sampleUrls(id: string): Record<string, string> | null {
  const set = SAMPLE_SETS[id];
  if (!set) return null;
  return Object.fromEntries(set.samples.map((f) => [sampleNoteName(f), `/assets/samples/${set.folder}/${f}.mp3`]));
}
