import { describe, expect, it } from 'vitest';
import { buildArrangementPayload, channelPlan, clickBeats, melodyReference, songLengthBeats } from '../src/playback/arrangement';
import { INSTRUMENTS, SAMPLE_SETS, instrumentById, sampleUrls } from '../src/playback/instruments';
import type { Project, Track } from '../src/project/model';

const n = (pitch: number, start: number, duration = 1, velocity = 0.8) => ({ pitch, start, duration, velocity });
const tr = (id: string, type: Track['type'], notes: ReturnType<typeof n>[], extra: Partial<Track> = {}): Track =>
  ({ id, type, name: id, notes, muted: false, solo: false, visible: true, instrument: 'piano', ...extra });
const project = (tracks: Track[], extra: Partial<Project> = {}): Project => ({ tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks, ...extra });

describe('the arrangement', () => {
  it('leads with the melody and tucks harmony under it', () => {
    const p = buildArrangementPayload(project([tr('melody', 'melody', [n(60, 0, 1, 1), n(62, 1)]), tr('h1', 'harmony', [n(55, 0, 1, 1), n(67, 1, 1, 1)])]), {});
    const byKey = Object.fromEntries(p.notes.map((x) => [x.key, x]));
    expect(byKey[60].velocity).toBe(108);
    expect(byKey[55].velocity).toBe(89);
    expect(byKey[67].velocity).toBe(82);
    expect(byKey[67]).toMatchObject({ channel: 2, start_seconds: 0.5, duration_seconds: 0.5 });
    expect(p.program_changes).toEqual([{ channel: 0, program: 0 }, { channel: 2, program: 0 }]);
    expect(p.control_changes.filter((c) => c.controller === 10)).toEqual([{ channel: 0, controller: 10, value: 64 }, { channel: 2, controller: 10, value: 44 }]);
    expect('click_muted' in p).toBe(false);
  });

  it('skips channel 9, shares 15 past thirteen harmony tracks and pans in turn', () => {
    const harmony = Array.from({ length: 15 }, (_v, i) => tr(`h${i}`, 'harmony', [n(50, 0)]));
    const plan = channelPlan([tr('melody', 'melody', [n(60, 0)]), ...harmony]);
    expect(harmony.map((h) => plan.channels.get(h.id))).toEqual([2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 15, 15]);
    expect([2, 3, 4, 5, 6, 7, 8].map((c) => plan.pans.get(c))).toEqual([44, 84, 30, 98, 50, 78, 44]);
  });

  it('an empty project gives four bars of muted clicks; 6/8 clicks half a beat apart', () => {
    const p = buildArrangementPayload(project([]), { clickSwitchable: true });
    expect(p.notes).toHaveLength(16);
    expect(p.click_muted).toBe(true);
    expect(p.notes[0]).toEqual({ channel: 9, key: 76, velocity: 76, start_seconds: 0, duration_seconds: 0.06, click: true });
    expect(clickBeats([6, 8], 0, 3).map((c) => [c.beat, c.downbeat])).toEqual([[0, true], [0.5, false], [1, false], [1.5, false], [2, false], [2.5, false]]);
    expect(songLengthBeats(project([tr('m', 'melody', [n(60, 0, 5)])]))).toBe(8);
  });

  it('skips notes begun before the playhead, obeys solo, and doubles crunch guitars', () => {
    const p = buildArrangementPayload(project([
      tr('melody', 'melody', [n(60, 0, 4), n(62, 2)], { muted: true, solo: true }),
      tr('h1', 'harmony', [n(50, 2)], { instrument: 'overdriven-guitar', solo: true }),
      tr('h2', 'harmony', [n(52, 2)]),
    ]), { playheadBeats: 2 });
    expect(p.notes.map((x) => [x.channel, x.key, x.start_seconds])).toEqual([[0, 62, 0], [2, 50, 0], [3, 50, 0.018]]);
    expect(p.program_changes).toEqual([{ channel: 0, program: 0 }, { channel: 2, program: 29 }, { channel: 3, program: 29 }]);
    expect(p.control_changes.filter((c) => c.controller === 10).map((c) => c.value)).toEqual([64, 10, 78]);
  });
});

describe('the melody note under a time', () => {
  it('is the last melody note sounding then, else one starting within 25 ms, else none', () => {
    // At 120 BPM 25 ms is 0.05 beats. Unsorted: a long note under two short ones, a rest, a note after it.
    const refAt = melodyReference([tr('h1', 'harmony', [n(40, 5, 1)]), tr('melody', 'melody', [n(72, 6, 1), n(64, 1, 0.5), n(60, 0, 4), n(67, 2, 0.5)])], 120, 0.85);
    const cases: [number, number | null][] = [
      [0, 60], [1, 64], [1.49, 64], [1.5, 60], [2.2, 67], [3, 60], [3.99, 60], [4, null], [5.96, 72], [5.9, null], [6.5, 72], [7, null], [-1, null],
    ];
    for (const [t, pitch] of cases) expect(refAt(t)?.pitch ?? null, `at beat ${t}`).toBe(pitch);
    expect(melodyReference([], 120, 0.85)(1)).toBe(null);
  });
});

describe('instrument catalogue', () => {
  it('every instrument has a program, a sample set and an icon', () => {
    for (const i of INSTRUMENTS) {
      expect(SAMPLE_SETS[i.id], i.id).toBeDefined();
      expect(i.icon).not.toBe('');
    }
    expect(instrumentById('organ')?.name).toBe('Rock Organ');
    expect(SAMPLE_SETS.saxophone.samples).toHaveLength(32);
    expect(sampleUrls('electric-guitar')?.['C#2']).toBe('/assets/samples/guitar-electric/Cs2.mp3');
  });
});
