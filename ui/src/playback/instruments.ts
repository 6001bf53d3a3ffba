// The instrument catalogue: ids, names, menu categories, General MIDI
// programs, effect sends and the in-page sample sets.

export interface Instrument {
  id: string;
  name: string;
  category: string;
  program: number;
  reverb: number;
  icon: string;
}

export const CATEGORIES: readonly { id: string; name: string }[] = [
  { id: 'keyboard', name: 'Keyboard' }, { id: 'organ', name: 'Organ' }, { id: 'guitar', name: 'Guitar' }, { id: 'bass', name: 'Bass' },
  { id: 'strings', name: 'Strings' }, { id: 'brass', name: 'Brass' }, { id: 'woodwinds', name: 'Woodwinds' }, { id: 'synth', name: 'Synth' },
];

const I = (id: string, name: string, category: string, program: number, reverb: number, icon: string): Instrument => ({ id, name, category, program, reverb, icon });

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

const split = (s: string) => s.split(' ');
const PIANO_MID = split('C2 A2 C3 A3 C4 A4 C5 A5 C6');
const ORGAN = split('C3 A3 C4 A4 C5 A5 C6');

/** The in-page sample set of each instrument: folder and file names (without ".mp3"). */
export const SAMPLE_SETS: Record<string, { folder: string; samples: string[] }> = {
  piano: { folder: 'piano', samples: split('C1 A1 C2 A2 C3 A3 C4 A4 C5 A5 C6 A6 C7 A7 C8') },
  'bright-piano': { folder: 'piano', samples: PIANO_MID },
  'upright-piano': { folder: 'piano', samples: PIANO_MID },
  'electric-piano': { folder: 'piano', samples: PIANO_MID },
  celesta: { folder: 'piano', samples: split('C4 A4 C5 A5 C6 A6 C7') },
  vibraphone: { folder: 'piano', samples: split('C3 A3 C4 A4 C5 A5 C6') },
  organ: { folder: 'organ', samples: ORGAN },
  'drawbar-organ': { folder: 'organ', samples: ORGAN },
  'pipe-organ': { folder: 'organ', samples: ORGAN },
  'saw-lead': { folder: 'organ', samples: ORGAN },
  'square-lead': { folder: 'organ', samples: ORGAN },
  'synth-strings': { folder: 'violin', samples: split('C4 A4 C5 A5 C6') },
  violin: { folder: 'violin', samples: split('A3 C4 E4 G4 A4 C5 E5 G5 A5 C6 E6 G6 A6') },
  cello: { folder: 'cello', samples: split('C2 A2 C3 A3 C4 A4') },
  'acoustic-guitar': { folder: 'guitar-acoustic', samples: split('F3 A3 C4 E4 A4 C5') },
  'electric-guitar': { folder: 'guitar-electric', samples: split('Cs2 E2 Fs2 A2 C3 Ds3 Fs3 A3 C4 Ds4 Fs4 A4 C5 Ds5 Fs5 A5 C6') },
  'overdriven-guitar': { folder: 'guitar-electric', samples: split('C3 A3 C4 A4 C5') },
  'distorted-guitar': { folder: 'guitar-electric', samples: split('C3 A3 C4 A4 C5') },
  'electric-bass': { folder: 'bass-electric', samples: split('Cs1 E1 G1 As2 Cs2 E2 G2 As3 Cs3 E3 G3 As4 Cs4 E4 G4') },
  trumpet: { folder: 'trumpet', samples: split('C4 F4 G4') },
  'french-horn': { folder: 'french-horn', samples: split('D3 F3 A3 C4') },
  flute: { folder: 'flute', samples: split('A4 C5 E5 A5 C6 E6 A6') },
  clarinet: { folder: 'clarinet', samples: split('D3 F3 D5 F5') },
  saxophone: {
    folder: 'saxophone',
    samples: split('Cs3 D3 Ds3 E3 F3 Fs3 G3 Gs3 As3 B3 C4 Cs4 D4 Ds4 E4 F4 Fs4 G4 Gs4 A4 As4 B4 C5 Cs5 D5 Ds5 E5 F5 Fs5 G5 Gs5 A5'),
  },
  harp: { folder: 'harp', samples: split('B1 D2 E1 F2 G1 A2 B3 C3 E3 G3 A4 C5 D4 E5 F4 G5 A6 B5 B6 D6 D7 F6 F7') },
};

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
