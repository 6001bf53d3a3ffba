import { describe, expect, it } from 'vitest';
import { followScroll, playheadGeometry, playingRefs } from '../src/score/ScorePlayback';
import type { BarMapEntry } from '../src/score/layout';
import type { Track } from '../src/project/model';

const bar = (index: number, x: number, staffTop: number): BarMapEntry => ({
  bar: index, x, noteStartX: x + 10, endX: x + 200, staffTop, staffBottom: staffTop + 135, anchors: [{ beat: 0, x: x + 20 }, { beat: 2, x: x + 110 }],
  beatZeroX: x + 10, unitsPerBeat: 45, contentWidth: 180, inkBottom: staffTop + 135,
});

describe('the score playhead', () => {
  const layout = [bar(0, 20, 60), bar(1, 220, 60), bar(2, 20, 320)];

  it('stands at the beat through the bar map, 8 px beyond both staves, on the system of its bar', () => {
    expect(playheadGeometry(layout, 4, 1)).toEqual({ x: 85, top: 52, height: 151, system: 60 });
    expect(playheadGeometry(layout, 4, 6)).toMatchObject({ x: 330, system: 60 });
    expect(playheadGeometry(layout, 4, 8)).toMatchObject({ x: 40, top: 312, system: 320 });
  });

  it('is not shown where no bar is drawn', () => {
    expect(playheadGeometry(layout, 4, 12)).toBeNull();
    expect(playheadGeometry(layout, 4, -1)).toBeNull();
    expect(playheadGeometry([], 4, 0)).toBeNull();
  });

  it('scrolls the paper only to a system not fully in view, its top 24 px below the paper top', () => {
    expect(followScroll(100, 300, 0, 600)).toBeNull();
    expect(followScroll(500, 700, 0, 600)).toBe(476);
    expect(followScroll(10, 200, 300, 600)).toBe(0);
  });
});

describe('the playing highlight', () => {
  const track = (id: string, type: Track['type'], extra: Partial<Track> = {}): Track => ({
    id, type, name: id, muted: false, solo: false, visible: true, instrument: 'piano',
    notes: [{ pitch: 60, start: 0, duration: 2, velocity: 0.8 }, { pitch: 62, start: 2, duration: 1, velocity: 0.8 }], ...extra,
  } as Track);

  it('lights the notes sounding at the beat on audible tracks', () => {
    const tracks = [track('m', 'melody'), track('h', 'harmony'), track('x', 'harmony', { muted: true })];
    expect([...playingRefs(tracks, 1, 0)].sort()).toEqual(['h 0', 'm 0']);
    // A note ends where the next begins.
    expect([...playingRefs(tracks, 2, 0)].sort()).toEqual(['h 1', 'm 1']);
    expect(playingRefs(tracks, 5, 0).size).toBe(0);
  });

  it('follows solo, and leaves out notes that began before playback started', () => {
    const tracks = [track('m', 'melody'), track('h', 'harmony', { solo: true })];
    expect([...playingRefs(tracks, 1, null)]).toEqual(['h 0']);
    expect(playingRefs(tracks, 1.5, 1).size).toBe(0);
    expect([...playingRefs(tracks, 2.5, 1)]).toEqual(['h 1']);
  });
});
