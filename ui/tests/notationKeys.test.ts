import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { FLAT_NAMES, SHARP_NAMES, detectedKeyName, moveKeyName } from '../src/harmony/keyDetection';
import { deriveNotationKey, type NotationKey, type PerformedNote } from '../src/notation/notationBridge';
import { signatureOf } from '../src/notation/spelling';
import { builtInPlan, keyFifths } from '../src/score/builtIn';
import { KEYS } from '../src/settings/catalogues';
import { MAJOR_RING, MINOR_RING, ringKeyName } from '../src/sidebar/keyTexts';

// The notation keys the front end sends, one for every key name it stores and
// each scale. The notation library's own tests engrave and write every one of
// them (the same file), so this table is the meeting point of both sides.
interface Entry { name: string; scale: 'major' | 'minor'; key: NotationKey; fifths: number }
const TABLE: Entry[] = JSON.parse(readFileSync(path.resolve(__dirname, '../../notation/tests/fixtures/front-end-keys.json'), 'utf8'));

/** Every key name the front end stores: the key wheel (either spelling), the default-key list, detection, moving, import. */
function storedNames(): string[] {
  const names = new Set<string>([...SHARP_NAMES, ...FLAT_NAMES, ...KEYS.map(([k]) => k)]);
  for (const flats of [false, true]) for (const k of [...MAJOR_RING, ...MINOR_RING]) names.add(ringKeyName(k, flats));
  for (let pc = 0; pc < 12; pc++) {
    names.add(detectedKeyName(pc, false));
    names.add(detectedKeyName(pc, true));
    names.add(moveKeyName('C', pc)!);
  }
  return [...names];
}

const MAJOR_STEPS = [0, 2, 4, 5, 7, 9, 11];
const MINOR_STEPS = [0, 2, 3, 5, 7, 8, 10];

describe('the notation key of every stored key name', () => {
  it('is the table the notation library is tested with', () => {
    const names = storedNames();
    for (const n of names) for (const scale of ['major', 'minor']) {
      expect(TABLE.some((e) => e.name === n && e.scale === scale), `${n} ${scale} in the table`).toBe(true);
    }
    for (const e of TABLE) expect(deriveNotationKey(e.name, e.scale), `${e.name} ${e.scale}`).toEqual(e.key);
  });

  it('names the tonic of the key whose signature is written', () => {
    for (const e of TABLE) {
      const minor = e.scale === 'minor';
      expect(keyFifths(e.key), `${e.name} ${e.scale}`).toBe(e.fifths);
      expect(signatureOf(e.key.tonicName, minor), `${e.name} ${e.scale}`).toBe(e.fifths);
    }
    // A# major is written as B flat major, G flat major as F sharp major, D# minor as E flat minor.
    expect(deriveNotationKey('A#', 'major')?.tonicName).toBe('Bb');
    expect(deriveNotationKey('Gb', 'major')?.tonicName).toBe('F#');
    expect(deriveNotationKey('D#', 'minor')?.tonicName).toBe('Eb');
    expect(deriveNotationKey('Ab', 'minor')?.tonicName).toBe('G#');
  });

  it('spells the key\'s own scale without an accidental in the built-in engraving', () => {
    for (const e of TABLE) {
      const steps = e.scale === 'minor' ? MINOR_STEPS : MAJOR_STEPS;
      const melody: PerformedNote[] = [...steps, 12].map((s, i) => ({ pitch: 60 + e.key.tonicPc + s, start: i, duration: 1 }));
      const plan = builtInPlan([melody], '4/4', deriveNotationKey(e.name, e.scale));
      const heads = plan.bars.flatMap((bar) => bar.flatMap((staff) => staff.parts.flatMap((p) => p.events.flatMap((ev) => ev.heads ?? []))));
      expect(heads.length, `${e.name} ${e.scale}`).toBe(8);
      expect(heads.filter((h) => h.accidental).map((h) => `${h.letter}${h.alter}`), `${e.name} ${e.scale}`).toEqual([]);
    }
  });
});
