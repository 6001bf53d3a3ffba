import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RecordingController, type RecordingOptions } from '../src/recording/controller';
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

describe('a take reduced to one line', () => {
  it.each([
    // A three-note chord struck together keeps its top key for the chord's whole length.
    ['chord', [on(60, 0), on(64, 0.05), on(67, 0.1), off(60, 2), off(64, 2), off(67, 1.9)], [[67, 0, 2]]],
    // Legato notes overlapping by under 60 % of the shorter stay apart; the higher wins the overlap.
    ['legato', [on(60, 0), on(62, 0.9), off(60, 1.1), off(62, 2)], [[60, 0, 0.9], [62, 0.9, 1.1]]],
    // Falling legato: the lower note only sounds once the higher one has let go.
    ['falling legato', [on(64, 0), on(62, 0.9), off(64, 1.1), off(62, 2)], [[64, 0, 1.1], [62, 1.1, 0.9]]],
    // Retriggering a held key ends the first press there.
    ['retrigger', [on(60, 0), on(60, 1), off(60, 1.5)], [[60, 0, 1], [60, 1, 0.5]]],
    // A press and release at the same instant still leaves the shortest note.
    ['no length', [on(60, 1), off(60, 1)], [[60, 1, 0.0625]]],
    // Taps of no length at one instant leave one note, the highest, and it stops where the held note starts.
    ['taps together before a held note', [on(60, 1), off(60, 1), on(62, 1), off(62, 1), on(64, 1), off(64, 1), on(67, 1.03), off(67, 2)],
      [[64, 1, 0.03], [67, 1.03, 0.97]]],
    // A tap shorter than the shortest note is not lengthened into the next one.
    ['a tap shorter than the shortest note', [on(60, 0), off(60, 0.02), on(62, 0.04), off(62, 1)], [[60, 0, 0.04], [62, 0.04, 0.96]]],
    // Two notes before the take's first beat would both start at it: the later one stays.
    ['both before the first beat', [on(60, -0.2), off(60, -0.1), on(62, -0.05), off(62, 1)], [[62, 0, 1]]],
  ])('%s', (_name, events, expected) => {
    const { notes } = line(events as MidiNoteEvent[]);
    expect(notes).toEqual(expected);
    notes.slice(1).forEach(([, start], i) => expect(start).toBeGreaterThanOrEqual(notes[i][1] + notes[i][2] - 1e-9));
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
    expect(options.onMonoOverlap).toHaveBeenCalledTimes(1);
    advance(900);
    c.stopRecording();
    expect(commits).toHaveLength(1);
    // The device clock says the second key came 50 ms after the first: one chord, its top note, to the stop at beat 2.
    expect(commits[0].notes).toEqual([{ pitch: 64, start: 0, duration: 2, velocity: 0.9 }]);
    expect(commits[0].range).toEqual({ startBeat: 0, endBeat: 2 });
    const monitoring = shell.calls.filter((x) => x.name === 'midi_set_monitoring').map((x) => x.args.enabled);
    expect(monitoring).toEqual([true, false]);
    expect(c.state.phase).toBe('idle');
  });

  it('a take stopped in the count-in commits nothing; no device, no take', () => {
    const { c, commits } = make();
    c.startRecording();
    advance(600);
    c.stopRecording();
    expect(commits).toEqual([]);
    const none = make({ deviceId: null });
    none.c.startRecording();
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
    advance(500);
    shell.answers.set('midi_list_inputs', []);
    handlers.forEach((h) => h(undefined as never));
    advance(149);
    expect(commits).toHaveLength(0);
    advance(1);
    await vi.waitFor(() => expect(commits).toHaveLength(1));
    expect(options.onDeviceLost).toHaveBeenCalledTimes(1);
    expect(c.state.phase).toBe('idle');
    const starts = () => shell.calls.filter((x) => x.name === 'midi_start').length;
    const before = starts();
    shell.answers.set('midi_list_inputs', [{ id: 'k', name: 'Keys' }]);
    handlers.forEach((h) => h(undefined as never));
    advance(150);
    await vi.waitFor(() => expect(starts()).toBe(before + 1));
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
