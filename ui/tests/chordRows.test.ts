import { describe, expect, it } from 'vitest';
import { estimatedWidth, placeAlternatives, placeChordRows, rowBaseline } from '../src/score/chordRows';
import { chordAlternativeNames } from '../src/score/chordAlternativeNames';
import { applyChordAt, chordMenuAt, chordMenuCache, labelOptionsFor } from '../src/chords/chords';
import type { Track } from '../src/project/model';

const items = (...xs: [number, number][]) => xs.map(([x, width]) => ({ x, width }));

describe('chord rows', () => {
  it('keeps symbols that fit in one row at full size, pushed apart and pulled back inside the system', () => {
    const r = placeChordRows(items([0, 40], [20, 40], [290, 40]), 0, 300);
    expect(r).toMatchObject({ rows: 1, scale: 1 });
    // The second is pushed right of the first; the last ends at the system's end.
    expect(r.placed.map((p) => p.x)).toEqual([0, 46, 260]);
  });

  it('pulls symbols back left in turn when the last would pass the system end', () => {
    const r = placeChordRows(items([0, 50], [70, 50], [150, 50]), 0, 170);
    expect(r.rows).toBe(1);
    expect(r.placed.map((p) => p.x)).toEqual([0, 64, 120]);
  });

  it('moves to two rows when one row would shrink below 0.75, and alternates symbols between rows', () => {
    const six = items(...Array.from({ length: 6 }, (_, k) => [k * 40, 70] as [number, number]));
    const r = placeChordRows(six, 0, 300);
    // One row would need 6 x 70 px in the 270 px its gaps leave: a scale of 0.64. Two rows of three fit at full size.
    expect(r).toMatchObject({ rows: 2, scale: 1 });
    expect(r.placed.map((p) => p.row)).toEqual([0, 1, 0, 1, 0, 1]);
  });

  it('shrinks at four rows when even those are too wide', () => {
    const many = items(...Array.from({ length: 12 }, (_, k) => [k * 10, 100] as [number, number]));
    const r = placeChordRows(many, 0, 200);
    // Four rows of three: (200 - 12) / 300.
    expect(r.rows).toBe(4);
    expect(r.scale).toBeCloseTo(188 / 300);
    expect(r.placed[0].width).toBeCloseTo(100 * (188 / 300));
  });

  it('stacks rows upward by 17 x scale + 3 px', () => {
    expect(rowBaseline(100, 0, 1)).toBe(100);
    expect(rowBaseline(100, 2, 0.8)).toBeCloseTo(100 - 2 * (17 * 0.8 + 3));
  });

  it('lays alternatives from their chord and drops one that would reach past the next chord', () => {
    const chords = [{ x: 0, width: 30, row: 0 }, { x: 100, width: 30, row: 0 }, { x: 160, width: 30, row: 1 }];
    const names = [[{ text: 'Am', width: 40 }, { text: 'Em', width: 40 }], [{ text: 'Dm7', width: 60 }], [{ text: 'G', width: 20 }]];
    const placed = placeAlternatives(chords, names, 200);
    expect(placed.map((a) => [a.chord, a.index, a.text, a.x])).toEqual([
      [0, 0, 'Am', 0], [0, 1, 'Em', 46], // ends at 86, within 100 - 6
      // Dm7 from 100 would end at 160, past 160 - 6: dropped.
      [2, 0, 'G', 160],
    ]);
  });

  it('estimates widths per character, music glyphs narrower with 1 px after each', () => {
    const glyph = (ch: string) => ch === '\uED62';
    expect(estimatedWidth('C', 17, glyph)).toBeCloseTo(0.58 * 17);
    expect(estimatedWidth('F\uED62', 17, glyph)).toBeCloseTo(0.58 * 17 + 0.45 * 17 + 1);
  });
});

describe('the alternatives over the score chords', () => {
  const n = (pitch: number, start: number, duration = 4) => ({ pitch, start, duration, velocity: 0.8 });
  // An F chord under a melody C: the picker would offer C before F.
  const seg = { startBeat: 0, endBeat: 4, rootPitchClass: 5, quality: 'major', pitchClasses: [5, 9, 0] };
  const tracks = (): Track[] => [
    { id: 'm', type: 'melody', name: 'm', notes: [n(72, 0)], muted: false, solo: false, visible: true, instrument: 'piano' } as Track,
    { id: 'h', type: 'harmony', name: 'h', notes: [n(65, 0), n(69, 0), n(60, 0)], muted: false, solo: false, visible: true, instrument: 'piano', chordTimeline: [seg] } as Track,
  ];
  const o = labelOptionsFor({ key: 'C', scale: 'major' }, {});

  it('gives each chord at most two names, none the chord itself, none twice', () => {
    chordMenuCache.clear();
    const [row] = chordAlternativeNames(tracks(), [{ beat: 0, text: 'F' }], 'C', 'major', o);
    expect(row.names.length).toBe(2);
    expect(new Set(row.names).size).toBe(2);
    expect(row.names).not.toContain('F');
  });

  it('puts the original chord first once the chord was changed', () => {
    chordMenuCache.clear();
    const before = tracks();
    chordMenuAt(before, 0);
    const after = applyChordAt(before, 0, [9, 0, 4]).tracks;
    const [row] = chordAlternativeNames(after, [{ beat: 0, text: 'Am' }], 'C', 'major', o);
    expect(row.names).toEqual(['F', 'C']);
  });
});
