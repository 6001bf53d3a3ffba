import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { maxOf, minOf } from '../src/project/extremes';
import { selectionSpan, shiftTime } from '../src/roll/noteCommands';
import type { ProjectNote, Track } from '../src/project/model';

// Far more values than a call's argument list can hold.
const HUGE = 600_000;

describe('the smallest and largest of a list', () => {
  it.each([
    { values: [3, -2, 7, 0], min: -2, max: 7 },
    { values: [5], min: 5, max: 5 },
    { values: [], min: Infinity, max: -Infinity },
    { values: [1, NaN, 2], min: NaN, max: NaN },
    { values: [-0.5, -Infinity, 4], min: -Infinity, max: 4 },
  ])('$values like Math.min and Math.max', ({ values, min, max }) => {
    expect(minOf(values)).toBe(min);
    expect(maxOf(values)).toBe(max);
  });

  it('takes a list far longer than a spread can', () => {
    const values = Array.from({ length: HUGE }, (_, i) => (i * 7919) % HUGE - 1000);
    expect(() => Math.min(...values)).toThrow(RangeError);
    expect(minOf(values)).toBe(-1000);
    expect(maxOf(values)).toBe(HUGE - 1001);
    expect(minOf(new Set(values))).toBe(-1000);
  });

  it('lets the grid\'s commands work on a selection of every note of a huge track', () => {
    const notes: ProjectNote[] = Array.from({ length: HUGE }, (_, i) => ({ pitch: 60 + (i % 12), start: 1 + i / 4, duration: 0.25, velocity: 0.8 }));
    const track = { id: 'm', type: 'melody', name: 'Melody', notes, muted: false, solo: false, instrument: 'piano' } as Track;
    const refs = notes.map((_, index) => ({ trackId: 'm', index }));
    expect(selectionSpan([track], refs)).toEqual({ start: 1, end: 1 + HUGE / 4 });
    expect(shiftTime([track], refs, -1)![0].notes[0].start).toBe(0);
  });

  it('is what the front end uses instead of spreading a list into Math.min or Math.max', () => {
    const spread = /Math\.(min|max)\(\s*\.\.\./;
    const src = path.resolve(__dirname, '../src');
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, e.name);
        if (e.isDirectory()) walk(full);
        else if (/\.tsx?$/.test(e.name) && spread.test(fs.readFileSync(full, 'utf8'))) offenders.push(path.relative(src, full));
      }
    };
    walk(src);
    expect(offenders).toEqual([]);
  });
});
