// Pitch spelling in a key: the letter, accidental and octave of a MIDI pitch
// as the key's signature names it.
import { parseKeyName } from '../harmony/keyDetection';

export interface Spelling {
  letter: string;
  accidental: '' | '#' | '##' | 'b' | 'bb';
  alter: number;
  octave: number;
  name: string;
  isDoubleAccidental: boolean;
}

const FIFTHS = ['F', 'C', 'G', 'D', 'A', 'E', 'B'];
const LETTER_PC: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const MAJOR_FIFTHS_BY_TONIC = [0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5];

/** The signature in fifths of a key name ("F#", "Bb") and mode. */
export function signatureOf(tonicName: string | null | undefined, minor: boolean): number {
  const m = typeof tonicName === 'string' ? /^\s*([A-Ga-g])([#b]*)\s*$/.exec(tonicName) : null;
  if (m) {
    const base = FIFTHS.indexOf(m[1].toUpperCase()) - 1;
    const acc = [...m[2]].reduce((a, c) => a + (c === '#' ? 7 : -7), 0);
    return base + acc - (minor ? 3 : 0);
  }
  return 0;
}

export function signatureForTonic(tonic: number, minor: boolean): number {
  const majorTonic = minor ? (tonic + 3) % 12 : tonic;
  return MAJOR_FIFTHS_BY_TONIC[((majorTonic % 12) + 12) % 12];
}

/** The signature the notation engine writes for a tonic pitch class and mode: E flat minor takes six flats. */
export function engineSignature(tonic: number, minor: boolean): number {
  const pc = ((tonic % 12) + 12) % 12;
  return minor && pc === 3 ? -6 : signatureForTonic(pc, minor);
}

/** The name of a position on the line of fifths: 0 "C", 6 "F#", -2 "Bb", -7 "Cb". */
export function fifthsName(fifths: number): string {
  const { letter, alter } = nameOfFifth(fifths);
  return letter + (alter >= 0 ? '#'.repeat(alter) : 'b'.repeat(-alter));
}

interface Named {
  letter: string;
  alter: number;
}

function nameOfFifth(f: number): Named {
  const letter = FIFTHS[(((f + 1) % 7) + 7) % 7];
  return { letter, alter: Math.floor((f + 1) / 7) };
}

const pcOfFifth = (f: number) => (((f * 7) % 12) + 12) % 12;
const awkward = (n: Named) => Math.abs(n.alter) >= 2 || (n.alter === -1 && (n.letter === 'C' || n.letter === 'F')) || (n.alter === 1 && (n.letter === 'E' || n.letter === 'B'));

function accidentalText(alter: number): Spelling['accidental'] {
  return (['bb', 'b', '', '#', '##'] as const)[alter + 2] ?? '';
}

/** Spells a pitch in a key; the key is a tonic name (or pitch class) with its mode. */
export function spellPitch(pitch: number, key: { tonicName?: string | null; tonic?: number; minor: boolean }): Spelling {
  const p = Math.round(pitch);
  const pc = ((p % 12) + 12) % 12;
  const parsed = parseKeyName(key.tonicName ?? null);
  const tonic = parsed ? parsed.pitchClass : ((key.tonic ?? 0) % 12 + 12) % 12;
  const sig = key.tonicName && parsed ? signatureOf(key.tonicName, key.minor) : signatureForTonic(tonic, key.minor);
  let named: Named | null = null;
  for (let f = sig - 1; f <= sig + 5; f++) if (pcOfFifth(f) === pc) named = nameOfFifth(f);
  if (!named) {
    let sharpF = sig + 6;
    while (pcOfFifth(sharpF) !== pc) sharpF++;
    const sharp = nameOfFifth(sharpF);
    const flat = nameOfFifth(sharpF - 12);
    const above = (pc - tonic + 12) % 12;
    const preferFlat = key.minor ? above === 1 : above === 3 || above === 8 || above === 10;
    let chosen = preferFlat ? flat : sharp;
    const other = preferFlat ? sharp : flat;
    const raisedMinor = key.minor && (above === 9 || above === 11);
    const needsSwap = raisedMinor ? Math.abs(chosen.alter) >= 2 : awkward(chosen);
    if (needsSwap) {
      if (!awkward(other) && Math.abs(other.alter) < Math.abs(chosen.alter)) chosen = other;
      else if (awkward(other)) {
        const flats = sig < 0;
        const natural = Object.entries(LETTER_PC).find(([, v]) => v === pc);
        chosen = natural ? { letter: natural[0], alter: 0 } : flats
          ? { letter: Object.entries(LETTER_PC).find(([, v]) => v === (pc + 1) % 12)![0], alter: -1 }
          : { letter: Object.entries(LETTER_PC).find(([, v]) => v === (pc + 11) % 12)![0], alter: 1 };
      }
    }
    named = chosen;
  }
  const octave = (p - LETTER_PC[named.letter] - named.alter) / 12 - 1;
  const accidental = accidentalText(named.alter);
  return { letter: named.letter, accidental, alter: named.alter, octave, name: `${named.letter}${accidental}${octave}`, isDoubleAccidental: Math.abs(named.alter) === 2 };
}
