import { describe, expect, it } from 'vitest';
import { drawWithoutBrowser } from './drawingEnvironment';
import { beatToX, idealBarWidth, layoutSystems, pageBreaks, SYSTEM_CLEARANCE, systemDrops, xToBeat, type BarMapEntry } from '../src/score/layout';
import { drawScore, startScoreDrawing, valueText } from '../src/score/drawScore';
import { beatAt, scoreTitle } from '../src/score/ScoreView';

describe('score layout', () => {
  it('gives a bar its width from the gaps between its onsets', () => {
    expect(idealBarWidth([0, 1, 2, 3], 4)).toBeCloseTo(240);
    expect(idealBarWidth([0, 0, 2], 4)).toBeCloseTo(2 * 60 * Math.SQRT2);
    expect(idealBarWidth([], 3)).toBeCloseTo(60 * Math.sqrt(3));
  });

  it('fills systems, stretches all but a short last one, and flags a bar too dense for the line', () => {
    const eight = layoutSystems(Array(8).fill(100), Array(8).fill(50), 600, 60);
    expect(eight.map((s) => s.bars.length)).toEqual([5, 3]);
    expect(eight[0].widths.reduce((a, b) => a + b, 0)).toBeCloseTo(540);
    expect(eight[1].widths).toEqual([100, 100, 100]);
    const one = layoutSystems([240], [100], 1000, 60);
    expect(one[0].widths).toEqual([240]);
    const dense = layoutSystems([2000, 100], [1500, 50], 1000, 60);
    expect(dense[0]).toMatchObject({ bars: [0], widths: [1500], tooDense: 0 });
    const fits = layoutSystems([2000], [900], 1000, 60);
    expect(fits[0]).toMatchObject({ widths: [940] });
    expect(fits[0].tooDense).toBeUndefined();
  });

  it('maps beats to x through the anchors and back', () => {
    const entry: BarMapEntry = { bar: 0, x: 20, noteStartX: 60, endX: 300, staffTop: 40, staffBottom: 135, anchors: [{ beat: 0, x: 70 }, { beat: 2, x: 170 }], beatZeroX: 60, unitsPerBeat: 60, contentWidth: 240, inkBottom: 135 };
    expect(beatToX(entry, 1, 4)).toBeCloseTo(120);
    expect(beatToX(entry, 4, 4)).toBeCloseTo(292);
    expect(xToBeat(entry, 120, 4)).toBeCloseTo(1);
    expect(xToBeat(entry, 231, 4)).toBeCloseTo(3);
  });

  it('breaks pages below each system, taking the lowest ink into account', () => {
    const bar = (staffBottom: number, inkBottom: number) => ({ staffBottom, inkBottom } as BarMapEntry);
    expect(pageBreaks([bar(300, 300), bar(135, 160), bar(135, 140)])).toEqual([166, 314]);
  });

  it('names values and titles the score', () => {
    expect([valueText({ value: 'quarter', dots: 1 }), valueText({ value: 'eighth', dots: 0, tuplet: { actual: 3, normal: 2 } }), valueText({ value: 'half', dots: 2 })])
      .toEqual(['dotted quarter', 'triplet eighth', 'dotted dotted half']);
    expect(scoreTitle('/home/a/My Song.tsr', 'X')).toBe('My Song');
    expect(scoreTitle(null, 'Untitled Project')).toBe('');
    expect(scoreTitle(null, 'x'.repeat(70))).toHaveLength(64);
  });
});

describe('room above each system', () => {
  it.each([
    ['nothing reaches across', [[40, 180], [290, 430], [540, 680]], [0, 0, 0]],
    ['a tall chord row reaches into the system above', [[40, 180], [170, 430]], [0, 18]],
    ['each system only makes up its own shortfall', [[40, 225], [200, 430], [440, 700], [690, 900]], [0, 33, 0, 18]],
    ['a fraction rounds up', [[40, 180.2], [188, 300]], [0, 1]],
  ])('%s', (_, ink, drops) => {
    expect(systemDrops(ink.map(([top, bottom]) => ({ top, bottom })))).toEqual(drops);
  });

  describe('in the drawing', () => {
    drawWithoutBrowser();

    // One bar a system: eighths on A5 over a low E1 in every bar, chord names every half beat in the last two bars.
    function draw(name: string) {
      const high = Array.from({ length: 32 }, (_, i) => ({ pitch: 81, start: i / 2, duration: 0.5, velocity: 0.8, ref: `m:${i}` }));
      const low = Array.from({ length: 4 }, (_, i) => ({ pitch: 28, start: i * 4, duration: 4, velocity: 0.8, ref: `b:${i}` }));
      const chords = Array.from({ length: 16 }, (_, i) => ({ beat: 8 + i / 2, text: name }));
      const r = drawScore(document.createElement('div'), [high, low], { availableWidth: 700, chords });
      const tops = [0, 1, 2, 3].map((bar) => Math.min(...[...r.svg!.querySelectorAll('[data-ts-chord-box]')]
        .filter((g) => Math.floor(Number(g.getAttribute('data-ts-chord-beat')) / 4) === bar)
        .map((g) => Number(g.getAttribute('data-ts-chord-box')!.split(' ')[1]))));
      const rows = new Set([...r.svg!.querySelectorAll('[data-ts-chord-row]')].map((g) => g.getAttribute('data-ts-chord-row')));
      return { layout: r.layout, tops, rows: rows.size, height: r.height };
    }

    it('keeps the usual spacing when the chord names take one row', () => {
      const d = draw('C');
      expect(d.layout).toHaveLength(4);
      expect(d.rows).toBe(1);
      // a staff bottom to the next staff top: 88 plus the chord row's 24
      expect(d.layout.slice(1).map((b, i) => b.staffTop - d.layout[i].staffBottom)).toEqual([112, 112, 112]);
    });

    it('moves a later system down until its chord rows clear the low notes above', () => {
      const usual = draw('C');
      const d = draw('Cmaj7(♯11, add13)omit5');
      expect(d.rows).toBeGreaterThanOrEqual(3);
      for (const bar of [2, 3]) expect(d.tops[bar]).toBeGreaterThanOrEqual(d.layout[bar - 1].inkBottom + SYSTEM_CLEARANCE);
      // the systems above them stay where they were, and the drawing grows by the room taken
      expect(d.layout.slice(0, 2).map((b) => b.staffTop)).toEqual(usual.layout.slice(0, 2).map((b) => b.staffTop));
      const moved = d.layout[3].staffTop - usual.layout[3].staffTop;
      expect(moved).toBeGreaterThan(0);
      expect(d.height - usual.height).toBe(moved);
    });

    it('puts each system in a viewport of its own that holds its notes, chord rows and staves', () => {
      const high = Array.from({ length: 32 }, (_, i) => ({ pitch: 81 + (i % 3) * 7, start: i / 2, duration: 0.5, velocity: 0.8, ref: `m:${i}` }));
      const low = Array.from({ length: 4 }, (_, i) => ({ pitch: 28, start: i * 4, duration: 4, velocity: 0.8, ref: `b:${i}` }));
      const chords = Array.from({ length: 16 }, (_, i) => ({ beat: 8 + i / 2, text: 'Cmaj7(♯11, add13)omit5' }));
      const r = drawScore(document.createElement('div'), [high, low], { availableWidth: 700, chords, tempo: 96 });
      const bands = [...r.svg!.children];
      expect(bands.map((b) => b.getAttribute('class'))).toEqual(Array(4).fill('ts-system-band'));
      const span = (el: Element, [x, y, w, h]: number[] = ['x', 'y', 'width', 'height'].map((n) => Number(el.getAttribute(n)))) => ({ x, y, w, h });
      bands.forEach((band, k) => {
        const view = span(band);
        expect(band.getAttribute('viewBox')).toBe(`${view.x} ${view.y} ${view.w} ${view.h}`);
        const inside = ({ x, y, w, h }: { x: number; y: number; w: number; h: number }) => x >= view.x && x + w <= view.x + view.w && y >= view.y && y + h <= view.y + view.h;
        const hits = [...band.querySelectorAll('[data-ts-hit]')].map((el) => span(el));
        const boxes = [...band.querySelectorAll('[data-ts-chord-box]')].map((g) => span(g, g.getAttribute('data-ts-chord-box')!.split(' ').map(Number)));
        const bar = r.layout[k];
        expect(hits.length).toBeGreaterThan(0);
        expect([...hits, ...boxes, { x: bar.x, y: bar.staffTop, w: bar.endX - bar.x, h: bar.inkBottom - bar.staffTop }].filter((b) => !inside(b))).toEqual([]);
        // The first holds the drawing's top, where the tempo mark stands.
        if (k === 0) expect(view.y).toBeLessThanOrEqual(0);
      });
    });

    it('draws the same a bar at a time as at once, systems drawn again lower included', () => {
      const high = Array.from({ length: 32 }, (_, i) => ({ pitch: 81, start: i / 2, duration: 0.5, velocity: 0.8, ref: `m:${i}` }));
      const low = Array.from({ length: 4 }, (_, i) => ({ pitch: 28, start: i * 4, duration: 4, velocity: 0.8, ref: `b:${i}` }));
      const chords = Array.from({ length: 16 }, (_, i) => ({ beat: 8 + i / 2, text: 'Cmaj7(♯11, add13)omit5' }));
      const options = { availableWidth: 700, chords, tempo: 96, key: { tonicPc: 2, mode: 'major' as const, tonicName: 'D' } };
      // The renderer numbers its elements across drawings.
      const markup = (svg: SVGSVGElement) => svg.innerHTML.replace(/vf-auto\d+/g, 'vf');
      const whole = drawScore(document.createElement('div'), [high, low], options);
      const drawing = startScoreDrawing(document.createElement('div'), [high, low], options);
      const seen: number[] = [];
      while (!drawing.step(0)) {
        const so = drawing.result();
        expect(so.complete).toBe(false);
        seen.push(so.layout.length);
      }
      // A step measures, formats or draws a part of a bar, or settles its system; the bar map holds the
      // systems settled (one bar each), one after the other. The last two systems are drawn again lower
      // (their chord rows reach into the system above).
      expect(seen).toEqual([...seen].sort((a, b) => a - b));
      expect([...new Set(seen)]).toEqual([0, 1, 2, 3]);
      expect(seen.length).toBeGreaterThan(8);
      const sliced = drawing.result();
      expect(sliced.complete).toBe(true);
      expect(sliced.layout).toEqual(whole.layout);
      expect([sliced.width, sliced.height, sliced.noteCount, sliced.heads.length]).toEqual([whole.width, whole.height, whole.noteCount, whole.heads.length]);
      expect(sliced.headsByRef.get('m:3')?.[0].getAttribute('data-ts-ref')).toBe('m:3');
      // The same drawing, in a taller box (room kept for the systems to come).
      expect(markup(sliced.svg!)).toBe(markup(whole.svg!));
      expect(Number(sliced.svg!.getAttribute('height'))).toBeGreaterThanOrEqual(whole.height);
    });
  });
});

describe('the score summary', () => {
  it('says what the score holds, or that there is no music yet', async () => {
    const { scoreSummary } = await import('../src/score/ScoreView');
    const project = { key: 'Eb', scale: 'minor', timeSignature: [6, 8] as [number, number], tempo: 96.4 };
    expect(scoreSummary(3, project, 12, 2)).toBe('3 bars, E♭ minor, 6 8 time, 96 beats per minute. 12 notes in 2 voices.');
    expect(scoreSummary(1, { ...project, key: null }, 1, 1)).toBe('1 bar, no key signature, 6 8 time, 96 beats per minute. 1 note in 1 voice.');
    expect(scoreSummary(0, project, 0, 0)).toBe('No music yet.');
  });
});

describe('the beat under a point', () => {
  it('maps a point on a bar to its beat and gives none off the staves', () => {
    const bar = { bar: 1, x: 100, noteStartX: 110, endX: 318, mapEndX: 310, staffTop: 50, staffBottom: 150, anchors: [], beatZeroX: 110, unitsPerBeat: 50, contentWidth: 200, inkBottom: 160 };
    const result = { layout: [bar], beatsPerBar: 4 };
    expect(beatAt(result, 110, 100)).toBe(4);
    expect(beatAt(result, 210, 100)).toBe(6);
    expect([beatAt(result, 210, 300), beatAt(result, 50, 100)]).toEqual([null, null]);
  });
});
