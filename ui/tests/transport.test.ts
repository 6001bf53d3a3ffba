import { describe, expect, it } from 'vitest';
import { clockBars, clockChars, clockText, clockTime, dragTempo, excerptTracks, hearWindow, loopArmed, loopRegion, parseTypedTempo, soundingHarmonyKeys, tapTempo } from '../src/playback/transportLogic';
import { nowPlayingTitle } from '../src/playback/nowPlaying';

describe('transport arithmetic', () => {
  it('three taps 500 ms apart make 120; a long gap starts again', () => {
    let r = tapTempo([], 1000);
    expect(r.status).toBe('Tap tempo: again…');
    r = tapTempo(r.taps, 1500);
    expect(r).toMatchObject({ bpm: null, status: 'Tap tempo: once more…' });
    r = tapTempo(r.taps, 2000);
    expect(r.bpm).toBe(120);
    expect(tapTempo(r.taps, 4600).taps).toEqual([4600]);
    expect(tapTempo([0, 100, 200], 300).bpm).toBe(240);
  });

  it.each([['abc', null], ['0', 20], ['999', 300], [' 96 bpm', 96], ['-5', null]])('typed tempo %j gives %j', (text, bpm) => {
    expect(parseTypedTempo(text)).toBe(bpm);
  });

  it('counts bars with a pickup, and six beats of two sixteenths in 6/8', () => {
    expect(clockBars(0, [4, 4], 1).bar).toBe('–');
    expect(clockBars(16, [4, 4], 1).bar).toBe('1');
    expect(clockBars(17, [4, 4])).toEqual({ bar: '2', beat: 1, sixteenth: 2 });
    expect(clockBars(10, [6, 8])).toEqual({ bar: '1', beat: 6, sixteenth: 1 });
    expect(clockBars(11, [6, 8])).toEqual({ bar: '1', beat: 6, sixteenth: 2 });
    expect(clockTime(8 * 4, 120)).toBe('0:04.0');
    expect(dragTempo(120, -200)).toBe(20);
  });

  it.each([
    ['9 bars of 4/4 in bars and beats (bar 10 at the end)', 36, { display: 'bars', sixteenths: false, meter: [4, 4], pickupBeats: 0, tempo: 120 }, 4],
    ['10 bars after a pickup, with sixteenths', 40, { display: 'bars', sixteenths: true, meter: [4, 4], pickupBeats: 1, tempo: 120 }, 6],
    ['120 bars of 6/8', 360, { display: 'bars', sixteenths: true, meter: [6, 8], pickupBeats: 0, tempo: 90 }, 7],
    ['10 minutes in clock time', 1200, { display: 'time', sixteenths: false, meter: [4, 4], pickupBeats: 0, tempo: 120 }, 7],
    ['a bar in clock time', 4, { display: 'time', sixteenths: false, meter: [4, 4], pickupBeats: 0, tempo: 120 }, 6],
  ] as const)('the clock holds the width of its longest text over the song: %s', (_, beats, face, chars) => {
    expect(clockChars(beats, face)).toBe(chars);
    // No position from the start to the end shows more, so nothing beside the clock moves as it counts.
    let longest = 0;
    for (let sixteenth = 0; sixteenth <= beats * 4; sixteenth++) longest = Math.max(longest, clockText(sixteenth, face).length);
    expect(longest).toBe(chars);
  });

  it('loops the range, else the whole song; arms the loop only for starts before its end', () => {
    const range = { start: 4, end: 8 };
    expect(loopRegion(true, range, 16)).toEqual(range);
    expect(loopRegion(true, undefined, 16)).toEqual({ start: 0, end: 16 });
    expect(loopRegion(true, { start: 4, end: 4 }, 16)).toEqual({ start: 0, end: 16 });
    expect(loopRegion(false, range, 16)).toBeNull();
    expect(loopArmed(loopRegion(true, range, 16), 0)).toBe(true);
    expect(loopArmed(loopRegion(true, range, 16), 8)).toBe(false);
    expect(loopArmed(loopRegion(true, undefined, 16), 15)).toBe(true);
    expect(loopArmed(loopRegion(false, range, 16), 5)).toBe(false);
  });
});

describe('hear in place', () => {
  const note = (pitch: number, start: number, duration: number) => ({ pitch, start, duration, velocity: 0.8 });
  const melody = { id: 'melody', type: 'melody' as const, name: 'Melody', muted: false, solo: false, instrument: 'piano', notes: [note(72, 0, 8)] };
  const harmony = (notes: ReturnType<typeof note>[]) => ({ id: 'harmony-1', type: 'harmony' as const, name: 'Harmony 1', muted: false, solo: false, instrument: 'piano', notes });
  // Chords at 0, 2, 4 and 6, each two beats long.
  const chords = [melody, harmony([note(60, 0, 2), note(64, 0, 2), note(62, 2, 2), note(65, 4, 2), note(67, 6, 2)])];

  it('the window runs from the onset before to two onsets after, or to the end of what sounds', () => {
    const cases: [number, { from: number; to: number }][] = [
      [0.5, { from: 0, to: 4 }], // the first onset: from itself
      [2.5, { from: 0, to: 6 }],
      [4, { from: 2, to: 8 }], // one onset left: to the end of what sounds at it
      [7, { from: 4, to: 8 }], // the last onset: to the end of its notes
    ];
    for (const [beat, window] of cases) expect(hearWindow(chords, beat, 4), `beat ${beat}`).toEqual(window);
    // Before any harmony: the bar around the beat.
    expect(hearWindow([melody, harmony([note(60, 8, 2)])], 5, 4)).toEqual({ from: 4, to: 8 });
  });

  it('the excerpt keeps the notes starting in the window, moved to 0 and cut at its end', () => {
    const cut = excerptTracks(chords, 2, 6);
    expect(cut[0].notes).toEqual([]);
    expect(cut[1].notes).toEqual([note(62, 0, 2), note(65, 2, 2)]);
    expect(excerptTracks([melody], 0, 3)[0].notes).toEqual([note(72, 0, 3)]);
    expect([...soundingHarmonyKeys(chords, 1)]).toEqual(['harmony-1:0:60', 'harmony-1:0:64']);
  });

  it('the Now Playing title: the project name, else the first track, else Untitled', () => {
    expect(nowPlayingTitle('  Song  ', 'Lead')).toBe('Song');
    expect(nowPlayingTitle('Untitled Project', ' Lead ')).toBe('Lead');
    expect(nowPlayingTitle('', undefined)).toBe('Untitled');
  });
});
