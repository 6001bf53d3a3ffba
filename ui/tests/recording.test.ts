import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEVICE_RETRY_MS, RecordingController, type RecordingOptions } from '../src/recording/controller';
import { mergeTake, snapGridBeats, snapStarts, TakeAccumulator, type MidiNoteEvent } from '../src/recording/take';
import { installFakeShell, type FakeShell } from './fakeShell';

// At 120 BPM a beat is 500 ms = 500,000 µs.
const on = (note: number, beat: number, velocity = 100): MidiNoteEvent => ({ kind: 'noteOn', note, velocity, deviceId: 'k', tsUs: beat * 500_000 });
const off = (note: number, beat: number): MidiNoteEvent => ({ kind: 'noteOff', note, velocity: 0, deviceId: 'k', tsUs: beat * 500_000 });
const line = (events: MidiNoteEvent[], end?: number) => {
  const take = new TakeAccumulator({ ts0Us: 0, beat0: 0, tempoBpm: 120, useKeyVelocity: false });
  for (const e of events) take.push(e);
  return { take, notes: take.finish(end === undefined ? undefined : end * 500_000).map((n) => [n.pitch, +n.start.toFixed(4), +n.duration.toFixed(4)]) };
};

// The tempos every take shape is played at.
const TEMPOS = [40, 90, 140, 200, 240];

describe('a take reduced to one line', () => {
  it.each([
    // A three-note chord struck together keeps its top key for the chord's whole length.
    ['chord', [on(60, 0), on(64, 0.05), on(67, 0.1), off(60, 2), off(64, 2), off(67, 1.9)], [[67, 0, 2]]],
    // Legato notes overlapping by under 60 % of the shorter stay apart, each from its press.
    ['legato', [on(60, 0), on(62, 0.9), off(60, 1.1), off(62, 2)], [[60, 0, 0.9], [62, 0.9, 1.1]]],
    // Retriggering a held key ends the first press there.
    ['retrigger', [on(60, 0), on(60, 1), off(60, 1.5)], [[60, 0, 1], [60, 1, 0.5]]],
    // A press and release at the same instant still leaves the shortest note.
    ['no length', [on(60, 1), off(60, 1)], [[60, 1, 0.0625]]],
    // Taps of no length at one instant just before a held note join it, the highest key winning.
    ['taps together before a held note', [on(60, 1), off(60, 1), on(62, 1), off(62, 1), on(64, 1), off(64, 1), on(67, 1.03), off(67, 2)],
      [[67, 1, 1]]],
    // Two notes before the take's first beat would both start at it: the later one stays.
    ['both before the first beat', [on(60, -0.2), off(60, -0.1), on(62, -0.05), off(62, 1)], [[62, 0, 1]]],
  ])('%s', (_name, events, expected) => {
    const { notes } = line(events as MidiNoteEvent[]);
    expect(notes).toEqual(expected);
    notes.slice(1).forEach(([, start], i) => expect(start).toBeGreaterThanOrEqual(notes[i][1] + notes[i][2] - 1e-9));
  });

  it('a key struck at the instant the one before came up shows while it is held, and is its own note once let go', () => {
    const take = new TakeAccumulator({ ts0Us: 0, beat0: 0, tempoBpm: 120, useKeyVelocity: false });
    [on(60, 0), off(60, 0.5), on(62, 0.5)].forEach((e) => take.push(e));
    expect(take.snapshot(0.5 * 500_000).map((n) => n.pitch)).toEqual([60, 62]);
    expect(take.snapshot(0.6 * 500_000).map((n) => n.pitch)).toEqual([60, 62]);
    take.push(off(62, 1.5));
    expect(take.finish().map((n) => [n.pitch, n.start, n.duration])).toEqual([[60, 0, 0.5], [62, 0.5, 1]]);
  });

  // Presses as played, [pitch, down ms, up ms], at a tempo; the line as [pitch, start ms, length ms].
  type Key = [number, number, number];
  const played = (bpm: number, keys: Key[]) => {
    const events = keys.flatMap(([pitch, down, up]) => [
      { kind: 'noteOn' as const, note: pitch, velocity: 100, deviceId: 'k', tsUs: down * 1000 },
      { kind: 'noteOff' as const, note: pitch, velocity: 0, deviceId: 'k', tsUs: up * 1000 },
    ]);
    // In time order; at one instant, as listed (a key of no length goes down before it comes up).
    events.sort((a, b) => a.tsUs - b.tsUs);
    const take = new TakeAccumulator({ ts0Us: 0, beat0: 0, tempoBpm: bpm, useKeyVelocity: false });
    events.forEach((e) => take.push(e));
    const ms = 60000 / bpm;
    return { notes: take.finish().map((n) => [n.pitch, n.start * ms, n.duration * ms]), reduced: take.reductions() };
  };
  // A line of keys `step` ms apart, each held `overlap` ms into the next: each note lasts to the next press.
  const legato = (pitches: number[], step: number, overlap: number) => ({
    keys: pitches.map((p, i): Key => [p, 100 + i * step, 100 + (i + 1) * step + overlap]),
    line: pitches.map((p, i): Key => [p, 100 + i * step, i + 1 < pitches.length ? step : step + overlap]),
  });
  const falling = [72, 71, 69, 67, 65, 64, 62, 60];
  const rising = [...falling].reverse();
  const turning = [60, 64, 67, 72, 69, 65, 62, 60];
  const run = [60, 62, 64, 65, 67, 69, 71, 72, 74, 70, 67, 65];
  // Keys a step apart, each held into the next: the lines of eighths, sixteenths and 32nds at 120 and 200 BPM,
  // played at each tempo. The last note lasts at least the shortest note.
  const lines: [string, { keys: Key[]; line: Key[] }][] = [
    ['falling, 250 ms a key, 50 ms over', legato(falling, 250, 50)],
    ['falling, 250 ms a key, 175 ms over', legato(falling, 250, 175)],
    ['falling, 125 ms a key, 100 ms over', legato(falling, 125, 100)],
    ['falling, 167 ms a key, 67 ms over', legato(falling, 500 / 3, 67)],
    ['falling, 37.5 ms a key, 21 ms over', legato(falling, 37.5, 21)],
    ['falling, 150 ms a key, 175 ms over (three keys down at once)', legato(falling, 150, 175)],
    ['falling, 75 ms a key, 20 ms over', legato(falling, 75, 20)],
    ['rising, 250 ms a key, 20 ms over', legato(rising, 250, 20)],
    ['rising, 75 ms a key, 175 ms over', legato(rising, 75, 175)],
    ['turning, 225 ms a key, 60 ms over', legato(turning, 225, 60)],
    ['a run, 37.5 ms a key, held 2.5 keys', legato(run, 37.5, 56.25)],
  ];
  it.each(lines.flatMap(([name, shape]) => TEMPOS.map((bpm): [string, number, { keys: Key[]; line: Key[] }] => [name, bpm, shape])))(
    'a legato line keeps every note from its press: %s at %i BPM', (_name, bpm, { keys, line }) => {
      const shortest = 60000 / bpm / 16;
      const expected = line.map(([p, start, length], i): Key => [p, start, i + 1 < line.length ? length : Math.max(length, shortest)]);
      const { notes, reduced } = played(bpm, keys);
      expect(notes.map((n) => n[0])).toEqual(expected.map((n) => n[0]));
      notes.forEach(([, start, length], i) => {
        expect(Math.abs(start - expected[i][1])).toBeLessThan(1);
        expect(Math.abs(length - expected[i][2])).toBeLessThan(1);
      });
      expect(reduced).toBe(0);
    });

  it.each([
    // Struck together, let go a little unevenly (and the lowest key first).
    ['a chord struck together', [[60, 0, 980], [64, 8, 1000], [67, 15, 990]], [[67, 0, 1000]], 2],
    // Rolled upwards within the chord window, let go together.
    ['a rolled chord', [[55, 0, 1000], [60, 35, 1004], [64, 70, 1008], [67, 105, 1002]], [[67, 0, 1008]], 3],
    // The top key outlasts a quicker lower one; the line goes on after it.
    ['a top note held over a quick lower note', [[72, 0, 1000], [67, 300, 500], [74, 1000, 1500]], [[72, 0, 1000], [74, 1000, 500]], 1],
    // The same, the lower key let go only a few ms after the top one: no sliver of it after the top note.
    ['a lower note let go just after the top one', [[72, 0, 1000], [67, 300, 1010]], [[72, 0, 1000]], 1],
    // A key brushed 0-1 ms before each note joins it, below or above, even while the note before still
    // sounds: the note keeps its pitch, and no key was held with another.
    ['brushed keys before notes', [[59, 0, 1], [60, 1, 500], [61, 499, 500], [62, 500, 1000], [65, 999, 1000], [64, 1000, 1500],
      [64, 1500, 1500], [65, 1500, 2000]], [[60, 0, 499], [62, 499, 500], [64, 999, 501], [65, 1500, 500]], 0],
  ])('%s keeps the top note', (_name, keys, expected, reductions) => {
    const { notes, reduced } = played(120, keys as Key[]);
    expect(notes.map(([p, s, d]) => [p, Math.round(s), Math.round(d)])).toEqual(expected);
    expect(reduced).toBe(reductions);
  });

  // Ornaments, chords and figures as played at a tempo (the beat `b` ms long), all placed 1 s into the take:
  // the keys, the line they give ([pitch, start ms, length ms], within 3 ms) and how many presses went into
  // another note while held with it (the badge).
  const at = (keys: Key[]): Key[] => keys.map(([p, down, up]) => [p, 1000 + down, 1000 + up]);
  const shapes: [string, (b: number) => { keys: Key[]; line: Key[]; reduced: number }][] = [
    ...[30, 50, 80].flatMap((g): [string, (b: number) => { keys: Key[]; line: Key[]; reduced: number }][] => [
      [`a grace note ${g} ms from above, let go as the note is struck`, (b) => ({ keys: [[62, -g, 0], [60, 0, b]], line: [[62, -g, g], [60, 0, b]], reduced: 0 })],
      [`a grace note ${g} ms from below, let go 8 ms after the note`, (b) => ({ keys: [[59, -g, 8], [60, 0, b]], line: [[59, -g, g], [60, 0, b]], reduced: 0 })],
    ]),
    ['a trill C-D, a key every 70 ms, ending on a held C', (b) => {
      const keys: Key[] = [60, 62, 60, 62, 60, 62].map((p, i) => [p, i * 70, (i + 1) * 70 + 5]);
      return { keys: [...keys, [60, 420, 420 + b]], line: [...keys.map(([p, down]): Key => [p, down, 70]), [60, 420, b]], reduced: 0 };
    }],
    ['a turn D E D C into a held D', (b) => {
      const keys: Key[] = [62, 64, 62, 60].map((p, i) => [p, i * 70, (i + 1) * 70 + 5]);
      return { keys: [...keys, [62, 280, 280 + b]], line: [...keys.map(([p, down]): Key => [p, down, 70]), [62, 280, b]], reduced: 0 };
    }],
    ['keys a tone above touched 0-3 ms, 2 ms before each note of C E G C', (b) => {
      const notes = [60, 64, 67, 72];
      return {
        keys: notes.flatMap((p, i): Key[] => [[p + 2, i * b - 2, i * b - 2 + i], [p, i * b, (i + 1) * b - 50]]),
        line: notes.map((p, i): Key => [p, i * b - 2, b - 48]),
        reduced: 0,
      };
    }],
    ['a chord C E G rolled 45 and 55 ms apart, let go from the bottom up', (b) => {
      const held = Math.max(b, 500);
      return { keys: [[60, 0, held], [64, 45, held + 45], [67, 100, held + 100]], line: [[67, 0, held + 100]], reduced: 2 };
    }],
    ['a chord C E G rolled 60 ms apart, let go from the bottom up', (b) => {
      const held = Math.max(b, 500);
      return { keys: [[60, 0, held], [64, 60, held + 60], [67, 120, held + 120]], line: [[67, 0, held + 120]], reduced: 2 };
    }],
    ['a falling figure G E C G an eighth apart, every key held to its end', (b) => {
      const e = b / 2;
      return {
        keys: [[67, 0, 4 * e + 3], [64, e, 4 * e], [60, 2 * e, 4 * e + 2], [55, 3 * e, 4 * e + 1]],
        line: [[67, 0, e], [64, e, e], [60, 2 * e, e], [55, 3 * e, e + 1]],
        reduced: 0,
      };
    }],
    // C E G rolled upwards, a key every `roll` ms, held a beat after the last: let go together, from the top
    // (E and C 40 ms and 80 ms after G) or from the bottom. One G for the chord's length, the badge for two keys.
    ...[20, 45, 70, 80, 110].flatMap((roll): [string, (b: number) => { keys: Key[]; line: Key[]; reduced: number }][] =>
      ([['together', [0, 0, 0]], ['top key first', [80, 40, 0]], ['bottom key first', [0, 40, 80]]] as const).map(([order, after]) => [
        `C E G rolled ${roll} ms a key, held a beat, let go ${order}`,
        (b) => {
          const up = 2 * roll + b;
          return { keys: [60, 64, 67].map((p, i): Key => [p, i * roll, up + after[i]]), line: [[67, 0, up + Math.max(...after)]], reduced: 2 };
        },
      ])),
    // B♭ held 250 ms and let go `late` ms after F is struck under it; F let go `held` ms after its strike, then
    // F again and G: the quick F is a note of its own (no chord was held), at least the shortest note long.
    ...[[20, 45], [30, 45], [30, 55], [20, 55]].map(([late, held]): [string, (b: number) => { keys: Key[]; line: Key[]; reduced: number }] => [
      `B♭ held 250 ms, let go ${late} ms into a quick F below it that is let go after ${held} ms, then F and G`,
      (b) => ({
        keys: [[70, 0, 250 + late], [65, 250, 250 + held], [65, 360, 540], [67, 560, 810]],
        line: [[70, 0, 250], [65, 250, Math.min(110, Math.max(held, b / 16))], [65, 360, 180], [67, 560, 250]],
        reduced: 0,
      }),
    ]),
    // G held 800 ms, E struck under its last 100-190 ms (or 250 ms) and let go with it, at once or a few ms either
    // side: the held G stays whole, E going into it.
    ...[100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 250].flatMap((under): [string, (b: number) => { keys: Key[]; line: Key[]; reduced: number }][] =>
      ([['together', 0, 0], ['E 8 ms after G', 0, 8], ['G 8 ms after E', 8, 0]] as const).map(([order, g, e]) => [
        `G held 800 ms, E struck ${under} ms before its end, let go ${order}`,
        () => ({ keys: [[67, 0, 800 + g], [64, 800 - under, 800 + e]], line: [[67, 0, 800 + g]], reduced: 1 }),
      ])),
  ];
  it.each(shapes.flatMap(([name, shape]) => TEMPOS.map((bpm): [string, number, (b: number) => { keys: Key[]; line: Key[]; reduced: number }] => [name, bpm, shape])))(
    'an ornament, a chord or a figure played at its own speed: %s at %i BPM', (_name, bpm, shape) => {
      const { keys, line: expected, reduced } = shape(60000 / bpm);
      const got = played(bpm, at(keys));
      expect(got.notes.map((n) => n[0])).toEqual(expected.map((n) => n[0]));
      got.notes.forEach(([, start, length], i) => {
        expect(Math.abs(start - 1000 - expected[i][1])).toBeLessThan(3);
        expect(Math.abs(length - expected[i][2])).toBeLessThan(3);
      });
      expect(got.reduced).toBe(reduced);
    });

  it.each([
    // Struck 75 ms after the held note and let go 60 or 100 ms later: a sixteenth of its own, not a chord.
    ['for 60 ms', [[60, 0, 500], [62, 75, 135]], [[60, 0, 75], [62, 75, 60], [60, 135, 365]]],
    ['for 100 ms', [[60, 0, 500], [62, 75, 175]], [[60, 0, 75], [62, 75, 100], [60, 175, 325]]],
  ])('at 240 BPM an upper neighbour struck 75 ms after a held note is a note of its own: held %s', (_name, keys, expected) => {
    const got = played(240, at(keys as Key[]));
    expect(got.notes.map(([p, s, d]) => [p, Math.round(s) - 1000, Math.round(d)])).toEqual(expected);
  });

  it('shows a key still held from its press once the key before it is let go, live and at the stop', () => {
    const { take } = line([on(64, 0), on(62, 0.9), off(64, 1.1)]);
    const beats = (notes: { pitch: number; start: number; duration: number }[]) => notes.map((n) => [n.pitch, +n.start.toFixed(4), +n.duration.toFixed(4)]);
    expect(beats(take.snapshot(1.1 * 500_000))).toEqual([[64, 0, 0.9], [62, 0.9, 0.2]]);
    expect(beats(take.finish(2 * 500_000))).toEqual([[64, 0, 0.9], [62, 0.9, 1.1]]);
  });

  it('ends a note still held where the take stops, and marks a chord', () => {
    const { take, notes } = line([on(60, 0), on(67, 0.02)], 3);
    expect(notes).toEqual([[67, 0, 3]]);
    expect(take.sawChord).toBe(true);
  });

  it('uses the key velocity only when asked, and never starts before 0', () => {
    const take = new TakeAccumulator({ ts0Us: 0, beat0: 0, tempoBpm: 120, useKeyVelocity: true });
    take.push(on(60, -0.1, 127));
    take.push(off(60, 1));
    expect(take.finish()).toEqual([{ pitch: 60, start: 0, duration: 1, velocity: 1 }]);
    expect(line([on(60, 0), off(60, 1)]).take.finish()[0].velocity).toBe(0.9);
  });
});

describe('merging a take into the melody', () => {
  const n = (start: number, duration: number, pitch = 50) => ({ pitch, start, duration, velocity: 0.5 });
  it('replaces only the notes inside the take and keeps long enough heads', () => {
    const before = [n(0, 1), n(3, 1.5), n(4.9, 1), n(6, 1), n(9, 1)];
    const merged = mergeTake(before, [n(4, 2, 70)], 4);
    expect(merged.map((x) => [x.start, x.duration, x.pitch])).toEqual([[0, 1, 50], [3, 1, 50], [4, 2, 70], [6, 1, 50], [9, 1, 50]]);
    // Less than an eighth of a beat left of a crossing note: it goes.
    expect(mergeTake([n(3.9, 1)], [n(4, 1, 70)], 4).map((x) => x.start)).toEqual([4]);
  });

  it.each([['1/4', 1], ['1/8', 0.5], ['1/16', 0.25], ['off', 0.5]])('snap grid for %s is %f beats', (setting, grid) => {
    expect(snapGridBeats(setting)).toBe(grid);
  });

  it('snaps starts and leaves lengths', () => {
    expect(snapStarts([n(1.3, 0.7), n(2.26, 0.2)], 0.5)).toEqual([n(1.5, 0.7), n(2.5, 0.2)]);
  });
});

describe('the recording controller', () => {
  let shell: FakeShell;
  let now = 0;
  const frames: (() => void)[] = [];
  const clock = { now: () => now, frame: (fn: () => void) => frames.push(fn), cancelFrame: () => {} };
  const advance = (ms: number) => {
    for (let i = 0; i < ms; i++) {
      now += 1;
      vi.advanceTimersByTime(1);
    }
  };
  const runFrames = () => frames.splice(0).forEach((f) => f());

  beforeEach(() => {
    vi.useFakeTimers();
    shell = installFakeShell();
    now = 0;
    frames.length = 0;
  });
  afterEach(() => vi.useRealTimers());

  function make(over: Partial<RecordingOptions> = {}) {
    const clicks: { at: number; strong: boolean }[] = [];
    const playhead: number[] = [];
    const commits: { notes: unknown[]; range: unknown }[] = [];
    const options: RecordingOptions = {
      deviceId: 'k', tempoBpm: 120, beatsPerBar: 4, quartersPerBeat: 1, countInBars: 1, metronomeEnabled: true, metronomeVolume: 0.6,
      metronomeClick: (strong) => clicks.push({ at: now, strong }), onLiveNotes: () => {}, onCommitTake: (notes, range) => commits.push({ notes, range }),
      getStartBeat: () => 0, onPlayheadBeats: (b) => playhead.push(b), recordVelocityFromKeyboard: false, onDeviceLost: vi.fn(), onMonoOverlap: vi.fn(),
      ...over,
    };
    const views: string[] = [];
    const c = new RecordingController(() => options, (v) => views.push(v.phase), clock);
    return { c, clicks, playhead, commits, options, views };
  }

  it.each([
    // 4/4 at 120: four clicks 500 ms apart; 6/8: six eighth-note clicks 250 ms apart (three quarters).
    ['4/4', 4, 1, 2000, [0, 500, 1000, 1500]],
    ['6/8', 6, 0.5, 1500, [0, 250, 500, 750, 1000, 1250]],
  ])('a one-bar count-in in %s', (_m, beatsPerBar, quartersPerBeat, takeAtMs, times) => {
    const { c, clicks, views } = make({ beatsPerBar: beatsPerBar as number, quartersPerBeat: quartersPerBeat as number, metronomeEnabled: true });
    c.startRecording();
    advance((takeAtMs as number) - 1);
    expect(clicks.map((k) => k.at)).toEqual(times);
    expect(clicks.map((k) => k.strong)).toEqual((times as number[]).map((_, i) => i === 0));
    expect(c.state.phase).toBe('count-in');
    advance(1);
    expect(c.state.phase).toBe('recording');
    expect(views).toContain('count-in');
  });

  it('accepts notes from 90 ms before the take; the playhead runs from beat 0 once the take begins', async () => {
    const { subscribeLiveMidi } = await import('../src/recording/midiInput');
    const live: number[] = [];
    const stop = subscribeLiveMidi((e) => live.push(e.note));
    const { c, playhead, commits } = make();
    c.startRecording();
    advance(1909);
    c.handle({ ...on(59, 0), tsUs: 3_000_000 });
    runFrames();
    expect(playhead).toEqual([]);
    advance(1);
    c.handle({ ...on(60, 0), tsUs: 3_010_000 });
    expect(live).toEqual([59]);
    advance(90);
    runFrames();
    expect(playhead[0]).toBeCloseTo(0, 6);
    advance(500);
    c.stopRecording();
    stop();
    // Played 90 ms early, the note starts at 0 and lasts to the stop (beat 1).
    expect(commits[0].notes).toEqual([{ pitch: 60, start: 0, duration: 1, velocity: 0.9 }]);
  });

  it('starting at beat 8 runs the playhead from beat 4 through the count-in', () => {
    const { c, playhead } = make({ getStartBeat: () => 8 });
    c.startRecording();
    runFrames();
    advance(1000);
    runFrames();
    expect(playhead[0]).toBe(4);
    expect(playhead[1]).toBeCloseTo(6, 6);
    c.stopRecording();
  });

  it('commits what was played on stop, in device time, and turns monitoring on and off', () => {
    const { c, commits, options } = make({ countInBars: 0 });
    c.startRecording();
    runFrames();
    c.handle({ ...on(60, 0), tsUs: 7_000_000 });
    advance(100);
    c.handle({ ...on(64, 0), tsUs: 7_050_000 });
    advance(900);
    expect(options.onMonoOverlap).not.toHaveBeenCalled();
    c.stopRecording();
    // Both keys still down at the stop: the chord is known as one only then.
    expect(options.onMonoOverlap).toHaveBeenCalledTimes(1);
    expect(commits).toHaveLength(1);
    // The device clock says the second key came 50 ms after the first: one chord, its top note, to the stop at beat 2.
    expect(commits[0].notes).toEqual([{ pitch: 64, start: 0, duration: 2, velocity: 0.9 }]);
    expect(commits[0].range).toEqual({ startBeat: 0, endBeat: 2 });
    const monitoring = shell.calls.filter((x) => x.name === 'midi_set_monitoring').map((x) => x.args.enabled);
    expect(monitoring).toEqual([true, false]);
    expect(c.state.phase).toBe('idle');
  });

  it('shows the badge only where a chord, a held top note or a brushed key lost a press, once it is let go', () => {
    const { c, options } = make({ countInBars: 0 });
    c.startRecording();
    const play = (keys: number[][]) =>
      keys
        .flatMap(([note, down, up]) => [{ ...on(note, 0), tsUs: down * 1000 }, { ...off(note, 0), tsUs: up * 1000 }])
        .sort((a, b) => a.tsUs - b.tsUs)
        .forEach((e) => c.handle(e));
    // A falling legato line: every key goes down while the one before still sounds.
    play([[67, 1000, 1300], [65, 1250, 1550], [64, 1500, 1800]]);
    expect(options.onMonoOverlap).not.toHaveBeenCalled();
    // A key brushed just before a note and let go before it joins the note, but no keys were held together.
    play([[61, 1900, 1901], [62, 1902, 1950]]);
    expect(options.onMonoOverlap).not.toHaveBeenCalled();
    // A top note held over a quicker lower one: known once the lower key comes up under it.
    play([[72, 2000, 2500], [60, 2200, 2400]]);
    expect(options.onMonoOverlap).toHaveBeenCalledTimes(1);
    // A chord, let go together.
    play([[64, 3500, 4000], [67, 3510, 4000], [71, 3520, 4000]]);
    const calls = vi.mocked(options.onMonoOverlap).mock.calls.length;
    expect(calls).toBeGreaterThan(1);
    c.stopRecording();
    expect(options.onMonoOverlap).toHaveBeenCalledTimes(calls);
  });

  it('a take stopped in the count-in commits nothing; a start that begins no take says why', () => {
    const { c, commits } = make();
    expect(c.startRecording()).toBeNull();
    expect(c.startRecording()).toBe('a take is counting in');
    advance(600);
    c.stopRecording();
    expect(commits).toEqual([]);
    expect(c.startRecording()).toBeNull();
    advance(2000);
    expect(c.startRecording()).toBe('a take is running');
    c.stopRecording();
    const none = make({ deviceId: null });
    expect(none.c.startRecording()).toBe('no MIDI input is chosen');
    expect(none.c.state.phase).toBe('idle');
  });

  it('a device gone mid-take ends and commits the take; a device back reconnects', async () => {
    const handlers: ((e: never) => void)[] = [];
    window.__TESSIRO__!.listen = async (event: string, h: (e: never) => void) => {
      if (event === 'midi-devices-changed') handlers.push(h);
      return () => {};
    };
    const { c, commits, options } = make({ countInBars: 0 });
    c.follow('k');
    await Promise.resolve();
    c.startRecording();
    c.handle({ ...on(60, 0), tsUs: 1_000_000 });
    c.handle({ ...off(60, 0), tsUs: 1_100_000 });
    c.handle({ ...on(62, 0), tsUs: 1_200_000 });
    // A list that cannot be read (a stalled sound system) is no device gone: the take goes on.
    shell.failNext.set('midi_list_inputs', 'MIDI devices unavailable: the sound system did not answer within 5 s');
    handlers.forEach((h) => h(undefined as never));
    advance(150);
    await vi.waitFor(() => expect(shell.failNext.size).toBe(0));
    await Promise.resolve();
    expect(c.state.phase).toBe('recording');
    advance(500);
    shell.answers.set('midi_list_inputs', []);
    handlers.forEach((h) => h(undefined as never));
    advance(149);
    expect(commits).toHaveLength(0);
    advance(1);
    await vi.waitFor(() => expect(commits).toHaveLength(1));
    expect(options.onDeviceLost).toHaveBeenCalledTimes(1);
    // The key still held when the keyboard went ends where its last message was (its press), not where the page noticed.
    expect(commits[0].notes).toEqual([{ pitch: 60, start: 0, duration: 0.2, velocity: 0.9 }, { pitch: 62, start: 0.4, duration: 0.0625, velocity: 0.9 }]);
    expect(c.state.phase).toBe('idle');
    const starts = () => shell.calls.filter((x) => x.name === 'midi_start').length;
    const before = starts();
    shell.answers.set('midi_list_inputs', [{ id: 'k', name: 'Keys' }]);
    handlers.forEach((h) => h(undefined as never));
    advance(150);
    await vi.waitFor(() => expect(starts()).toBe(before + 1));
  });

  it('a connection or a list the sound system did not answer in time is looked at again until the input is connected', async () => {
    window.__TESSIRO__!.listen = async () => () => {};
    const unavailable = 'MIDI devices unavailable: the sound system did not answer within 5 s';
    const settle = async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    };
    const count = (name: string) => shell.calls.filter((x) => x.name === name).length;
    shell.answers.set('midi_list_inputs', [{ id: 'k', name: 'Keys' }]);
    const { c, options } = make({ countInBars: 0 });
    shell.failNext.set('midi_start', unavailable);
    c.follow('k');
    await settle();
    c.startRecording();
    expect(count('midi_start')).toBe(1);
    // A second later the devices are looked at again; that list cannot be read either, and is read again.
    shell.failNext.set('midi_list_inputs', unavailable);
    advance(DEVICE_RETRY_MS);
    await settle();
    expect(count('midi_list_inputs')).toBe(1);
    expect(count('midi_start')).toBe(1);
    advance(DEVICE_RETRY_MS);
    await settle();
    expect(count('midi_list_inputs')).toBe(2);
    expect(count('midi_start')).toBe(2);
    // Connected: nothing more is asked, and the take went on throughout.
    advance(5 * DEVICE_RETRY_MS);
    await settle();
    expect([count('midi_list_inputs'), count('midi_start')]).toEqual([2, 2]);
    expect(c.state.phase).toBe('recording');
    expect(options.onDeviceLost).not.toHaveBeenCalled();
    // A failed connection to a device the user has since left is not made again.
    shell.failNext.set('midi_start', unavailable);
    c.follow('other');
    c.follow('k');
    await settle();
    advance(5 * DEVICE_RETRY_MS);
    await settle();
    expect(count('midi_start')).toBe(4);
  });

  it('notes outside a take go to the live listeners', async () => {
    const { subscribeLiveMidi } = await import('../src/recording/midiInput');
    const got: number[] = [];
    const stop = subscribeLiveMidi((e) => got.push(e.note));
    const { c } = make();
    c.handle(on(61, 0));
    stop();
    c.handle(on(62, 0));
    expect(got).toEqual([61]);
  });
});
