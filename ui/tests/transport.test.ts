import { describe, expect, it } from 'vitest';
import { clockBars, clockTime, dragTempo, loopArmed, parseTypedTempo, tapTempo } from '../src/playback/transportLogic';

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

  it('arms the loop only for starts before its end', () => {
    const range = { start: 4, end: 8 };
    expect(loopArmed(true, range, 0)).toBe(true);
    expect(loopArmed(true, range, 8)).toBe(false);
    expect(loopArmed(false, range, 5)).toBe(false);
    expect(loopArmed(true, { start: 4, end: 4 }, 0)).toBe(false);
  });
});
