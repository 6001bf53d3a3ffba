import { describe, expect, it } from 'vitest';
import { HairpinTracker, fitToStaveEnd, hairpinLines, octaveLineLevel, octaveLineText, octaveRuns, type HairpinNote } from '../src/score/scoreLines';

const at = (x: number, extra: Partial<HairpinNote> = {}): HairpinNote => ({ part: '0:0', x, y: 100, ...extra });

describe('hairpins', () => {
  it('opens at a mark, closes at the stop, and is at least 16 px long', () => {
    const t = new HairpinTracker();
    t.note(at(50, { hairpin: 'cresc' }));
    t.note(at(90));
    t.note(at(130, { hairpin: 'stop' }));
    t.note(at(200, { hairpin: 'dim', hasDynamic: true }));
    t.note(at(205, { hairpin: 'stop' }));
    expect(t.endSystem(400)).toEqual([
      { kind: 'cresc', fromX: 50, toX: 142, y: 100, spread: 4.5 },
      // A dynamic on the first note moves the start 20 px right.
      { kind: 'dim', fromX: 220, toX: 236, y: 100, spread: 4.5 },
    ]);
  });

  it('ignores a start on a tied-from note and a stop on a note tied onward; the tie end closes it', () => {
    const t = new HairpinTracker();
    t.note(at(50, { hairpin: 'cresc', tiedTo: true }));
    t.note(at(80, { hairpin: 'cresc', tiedFrom: true }));
    t.note(at(120, { hairpin: 'stop', tiedTo: true }));
    t.note(at(160, { hairpin: 'stop', tiedFrom: true }));
    expect(t.endSystem(400)).toEqual([{ kind: 'cresc', fromX: 50, toX: 172, y: 100, spread: 4.5 }]);
  });

  it('runs an open hairpin to the stave end and on from the part first note of the next system', () => {
    const t = new HairpinTracker();
    t.note(at(300, { hairpin: 'dim' }));
    t.note(at(40, { part: '1:0', y: 200 }));
    expect(t.endSystem(500)).toEqual([{ kind: 'dim', fromX: 300, toX: 496, y: 100, spread: 4.5 }]);
    t.note(at(30, { part: '1:0', y: 210 }));
    t.note(at(60, { y: 150 }));
    t.note(at(100));
    t.note(at(140, { hairpin: 'stop' }));
    expect(t.endSystem(500)).toEqual([{ kind: 'dim', fromX: 60, toX: 152, y: 150, spread: 4.5 }]);
    // A stop with nothing open draws nothing; parts keep their own hairpins.
    t.note(at(10, { hairpin: 'stop' }));
    expect(t.endSystem(500)).toEqual([]);
  });

  it('opens a crescendo to the right and closes a diminuendo', () => {
    expect(hairpinLines({ kind: 'cresc', fromX: 0, toX: 50, y: 100, spread: 4.5 })).toEqual([[0, 100, 50, 95.5], [0, 100, 50, 104.5]]);
    expect(hairpinLines({ kind: 'dim', fromX: 0, toX: 50, y: 100, spread: 4.5 })).toEqual([[0, 95.5, 50, 100], [0, 104.5, 50, 100]]);
  });
});

describe('octave lines', () => {
  it.each([
    [1, '8', 'va', true], [-1, '8', 'vb', false], [2, '15', 'ma', true], [-2, '15', 'mb', false],
  ] as const)('shift %i reads %s%s', (ottava, text, superscript, above) => {
    expect(octaveLineText(ottava)).toEqual({ text, superscript, above });
  });

  it('joins consecutive notes with the same shift into one line', () => {
    expect(octaveRuns([0, 1, 1, undefined, 1, 2, 2, -1])).toEqual([
      { from: 1, to: 2, ottava: 1 }, { from: 4, to: 4, ottava: 1 }, { from: 5, to: 6, ottava: 2 }, { from: 7, to: 7, ottava: -1 },
    ]);
    expect(octaveRuns([undefined, 0])).toEqual([]);
  });

  it('moves out one text line at a time until it clears the notes, at most to line 11', () => {
    const above = (line: number) => 40 - 10 * line;
    expect(octaveLineLevel(above, true, 50, 0)).toBe(1);
    expect(octaveLineLevel(above, true, 8, 0)).toBe(4); // 0 is not 4 px clear of 8; -10 is
    expect(octaveLineLevel(above, true, -500, 0)).toBe(11);
    const below = (line: number) => 100 + 10 * line;
    expect(octaveLineLevel(below, false, 0, 100)).toBe(2); // needs 14 px below the ink
    expect(octaveLineLevel(below, false, 0, 1000)).toBe(11);
  });
});

describe('fitting notes inside the bar line', () => {
  it('formats narrower by the shortfall plus 1 px, at most three times', () => {
    const widths: number[] = [];
    // Each px of width moves the edge by half a px.
    const w = fitToStaveEnd((width) => {
      widths.push(width);
      return 100 + width / 2;
    }, 200, 196);
    expect(widths).toEqual([200, 189, 183.5, 180.75]);
    expect(w).toBe(180.75);
  });

  it('leaves a bar alone when its notes end 6 px or more before the bar line', () => {
    const widths: number[] = [];
    expect(fitToStaveEnd((width) => (widths.push(width), 190), 200, 196)).toBe(200);
    expect(widths).toEqual([200]);
  });
});
