import { describe, expect, it } from 'vitest';
import { assignStaves, builtInPlan, detectGrid, keyFifths, transcribe, type SourceNote } from '../src/score/builtIn';
import { deriveNotationKey, type PerformedNote } from '../src/notation/notationBridge';

const n = (pitch: number, start: number, duration: number, extra: Partial<PerformedNote> = {}): PerformedNote => ({ pitch, start, duration, ...extra });
const src = (notes: PerformedNote[]): SourceNote[] => notes.map((x, i) => ({ ...x, src: [0, i] }));
const shape = (events: ReturnType<typeof transcribe>['events']) => events.map((e) => [e.kind, e.start, e.value, e.dots, e.tuplet ? 't' : '', e.tiedFrom ? '<' : '', e.tiedTo ? '>' : ''].filter((x) => x !== '').join(' '));

describe('built-in engraving: written values', () => {
  it('splits a note at the bar line into tied values (2.5 beats at beat 3 in 4/4)', () => {
    const t = transcribe(src([n(60, 3, 2.5)]), 0.25, 4);
    expect(shape(t.events)).toEqual(['note 3 quarter 0 >', 'note 4 quarter 1 <']);
    expect(t.warnings).toEqual([]);
  });

  it('finds an eighth-note triplet on a quarter-beat grid and leaves straight eighths alone', () => {
    const triplet = transcribe(src([n(60, 0, 1 / 3), n(62, 1 / 3, 1 / 3), n(64, 2 / 3, 1 / 3), n(65, 1, 1)]), 0.25, 4);
    expect(shape(triplet.events).slice(0, 4)).toEqual(['note 0 eighth 0 t', 'note 0.3333333333333333 eighth 0 t', 'note 0.6666666666666666 eighth 0 t', 'note 1 quarter 0']);
    expect(new Set(triplet.events.slice(0, 3).map((e) => e.tupletGroup)).size).toBe(1);
    const straight = transcribe(src([n(60, 0, 0.5), n(62, 0.5, 0.5), n(64, 1, 1)]), 0.25, 4);
    expect(straight.events.every((e) => !e.tuplet)).toBe(true);
  });

  it('warns on notes it has to change, and drops what cannot be written', () => {
    const cases: [PerformedNote[], string][] = [
      [[n(60, 0, 0.01)], 'note shorter than the grid; written one grid unit long'],
      [[n(60, 0.1, 1)], 'rhythm does not fit the grid; written to the nearest grid step'],
      [[n(60, -1, 1)], 'note starts before the first bar; not written'],
      [[n(Number.NaN, 0, 1)], 'note has a value that is not a number; not written'],
    ];
    for (const [notes, reason] of cases) expect(transcribe(src(notes), 0.25, 4).warnings.map((w) => w.reason)).toContain(reason);
    expect(shape(transcribe(src([n(60, 0, 0.01)]), 0.25, 4).events)[0]).toBe('note 0 16th 0');
  });

  it('keeps a short note with a rest after it when the gap is over a quarter beat, else lengthens it', () => {
    expect(shape(transcribe(src([n(60, 0, 0.5), n(62, 2, 1)]), 0.25, 4).events)).toEqual(['note 0 eighth 0', 'rest 0.5 quarter 1', 'note 2 quarter 0']);
    expect(shape(transcribe(src([n(60, 0, 0.75), n(62, 1, 1)]), 0.25, 4).events)).toEqual(['note 0 quarter 0', 'note 1 quarter 0']);
  });

  it('halves the grid while a voice has two onsets in one slot', () => {
    expect(detectGrid([[n(60, 0, 1), n(62, 1, 1)]])).toBe(0.25);
    expect(detectGrid([[n(60, 0, 0.125), n(62, 0.125, 0.125)]])).toBe(0.125);
    expect(detectGrid([[n(60, 0, 0.01), n(62, 0.01, 0.01), n(64, 0.02, 0.01)]])).toBe(0.25);
  });
});

describe('built-in engraving: staves and bars', () => {
  it('puts a low harmony voice on the bass staff and keeps a middle voice on one staff', () => {
    expect(assignStaves([[n(72, 0, 1)], [n(48, 0, 1)]])).toEqual([[0], [1]]);
    const wandering = [55, 65, 57, 63, 55].map((p, i) => n(p, i, 1));
    const staves = assignStaves([wandering])[0];
    expect(new Set(staves).size).toBe(1);
  });

  it('draws two voices of one rhythm as chords and different rhythms as split parts', () => {
    const chord = builtInPlan([[n(72, 0, 1), n(74, 1, 1)], [n(67, 0, 1), n(69, 1, 1)]], '2/4', undefined);
    const treble = chord.bars[0][0];
    expect(treble.parts).toHaveLength(1);
    expect(treble.parts[0].events[0].heads!.map((h) => h.pitch)).toEqual([67, 72]);
    const split = builtInPlan([[n(72, 0, 2)], [n(67, 0, 1), n(69, 1, 1)]], '2/4', undefined).bars[0][0];
    expect(split.parts.map((p) => p.stem)).toEqual(['up', 'down']);
    expect(split.parts[0].events[0].heads![0].pitch).toBe(72);
  });

  it('spells in the key and shows accidentals against the signature and the bar', () => {
    const g = deriveNotationKey('G', 'major');
    const bar = builtInPlan([[n(66, 0, 1), n(65, 1, 1), n(65, 2, 1), n(66, 3, 1)]], '4/4', g).bars[0][0];
    expect(bar.parts[0].events.map((e) => [e.heads![0].letter, e.heads![0].alter, e.heads![0].accidental ?? ''])).toEqual([
      ['F', 1, ''], ['F', 0, 'n'], ['F', 0, ''], ['F', 1, '#'],
    ]);
  });

  it('gives key signatures in fifths (E flat minor six flats, F sharp major six sharps)', () => {
    const cases: [string, string, number][] = [['Eb', 'minor', -6], ['F#', 'major', 6], ['A', 'minor', 0], ['Bb', 'major', -2], ['E', 'minor', 1]];
    for (const [k, s, f] of cases) expect(keyFifths(deriveNotationKey(k, s))).toBe(f);
  });

  it('fills empty bars with a whole-bar rest and honours the minimum bar count', () => {
    const plan = builtInPlan([[n(60, 0, 1)]], '3/4', undefined, 4);
    expect(plan.barCount).toBe(4);
    expect(plan.bars[3][0].parts[0].events[0].kind).toBe('measureRest');
    expect(plan.bars[0][0].parts[0].events.map((e) => e.kind)).toEqual(['note', 'rest']);
  });
});
