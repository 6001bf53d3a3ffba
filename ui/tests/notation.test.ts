import { describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './fakeShell';
import {
  NotationError, buildEngraveRequest, buildMusicXmlRequest, bytesToBase64, callNotation, deriveNotationKey, noteTuple, performedTracks,
  keepPerformanceCurrent, performedTrack, plannedHarmony, registerPerformanceService, requestPerformance,
} from '../src/notation/notationBridge';
import { separateTrackFile } from '../src/import/midiWrite';
import { parseMidi } from 'midi-file';
import type { Track } from '../src/project/model';

const seg = (root: number) => ({ startBeat: 0, endBeat: 4, rootPitchClass: root, quality: 'major', pitchClasses: [root, root + 4, root + 7] });
const tr = (id: string, extra: Partial<Track> = {}): Track => ({ id, type: 'harmony', name: id, notes: [], muted: false, solo: false, instrument: 'piano', ...extra });

describe('the notation bridge', () => {
  it('reads replies as text or objects and turns error texts into failures', async () => {
    const shell = installFakeShell();
    shell.answers.set('notation_dispatch', '{"ok":1}');
    expect(await callNotation({ op: 'ping' })).toEqual({ ok: 1 });
    shell.answers.set('notation_dispatch', { error: 'unknown op' });
    await expect(callNotation({ op: 'x' })).rejects.toEqual(new NotationError('unknown op'));
    shell.answers.set('notation_dispatch', { error: 3 });
    expect(await callNotation({ op: 'x' })).toEqual({ error: 3 });
    expect(JSON.parse(shell.calls.at(-1)!.args.request as string)).toEqual({ op: 'x' });
  });

  it('builds engrave and MusicXML requests with only the given options', () => {
    const r = buildEngraveRequest([[{ pitch: 60, start: 0, duration: 1 }, { pitch: 61, start: 1, duration: 1, spelling: 'flat' }]], { pickup: 0, minBars: 0, harmony: [], melody: -1, meter: '3/4' });
    expect(r).toEqual({ op: 'engrave', voices: [[[60, 0, 1], [61, 1, 1, { spell: 'flat' }]]], meter: '3/4', melody: -1, rules: '1.1' });
    expect(buildMusicXmlRequest([], { title: 'T', chords: [] })).toEqual({ op: 'musicxml', voices: [], rules: '1.1', title: 'T' });
    expect(noteTuple({ pitch: 1, start: 0, duration: 1, articulation: 'staccato', dynamic: 'p' })).toEqual([1, 0, 1, { articulation: 'staccato', dynamic: 'p' }]);
  });

  it.each([
    ['F#', 'minor', { tonicPc: 6, mode: 'minor', tonicName: 'F#' }],
    ['Eb', 'major', { tonicPc: 3, mode: 'major', tonicName: 'Eb' }],
    ['Cb', 'dorian', { tonicPc: 11, mode: 'major', tonicName: 'B' }],
    ['F#b', 'major', undefined],
    ['', 'major', undefined],
  ])('key %s %s', (key, scale, expected) => {
    expect(deriveNotationKey(key, scale)).toEqual(expected);
  });

  it('plans harmony only from identical timelines; encodes bytes in slices', () => {
    expect(plannedHarmony([tr('a', { chordTimeline: [seg(0)] }), tr('b', { chordTimeline: [seg(0)] })])).toEqual([{ start: 0, end: 4, root: 0, tones: [0, 4, 7] }]);
    expect(plannedHarmony([tr('a', { chordTimeline: [seg(0)] }), tr('b', { chordTimeline: [seg(2)] })])).toEqual([]);
    const bytes = Uint8Array.from({ length: 70000 }, (_v, i) => i % 256);
    expect(atob(bytesToBase64(bytes)).length).toBe(70000);
  });

  it('asks for the performance only when marks exist, and caches it per track list', async () => {
    const plain = [tr('m', { type: 'melody', notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }] })];
    let asked = 0;
    await requestPerformance(plain, async () => { asked++; return {}; });
    expect(asked).toBe(0);
    const marked = [tr('m', { type: 'melody', notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8, articulation: 'staccato' }] })];
    await requestPerformance(marked, async () => { asked++; return { parts: [[[0.5, -1, 1.2]]] }; });
    expect(asked).toBe(1);
    expect(performedTracks(marked)?.[0]).toMatchObject({ notes: [{ duration: 0.5, velocity: 0.8 }], gains: [1.2] });
  });

  it('follows the tracks as they change, forgets the answers of a service registered again, and serves a part of the list', async () => {
    const asked: number[] = [];
    const service = async (r: { parts?: unknown[] }) => {
      asked.push((r as { parts: unknown[] }).parts.length);
      return { parts: [[[0.25, -1, 1]], [[0.5, -1, 1]]] };
    };
    registerPerformanceService(service as never);
    const note = { pitch: 60, start: 0, duration: 1, velocity: 0.8, articulation: 'staccato' as const };
    let tracks: Track[] = [tr('m', { type: 'melody', notes: [note] }), tr('h', { notes: [{ ...note, pitch: 55 }] })];
    const listeners = new Set<() => void>();
    const stop = keepPerformanceCurrent(() => tracks, (l) => (listeners.add(l), () => listeners.delete(l)));
    await vi.waitFor(() => expect(performedTracks(tracks)).not.toBeNull());
    // The MIDI export writes the audible parts, a list of its own: each part still plays its marks.
    const file = parseMidi(separateTrackFile({ tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks }, [tracks[1]]));
    const on = file.tracks[1].find((e) => e.type === 'noteOn')!;
    const off = file.tracks[1].find((e) => e.type === 'noteOff')!;
    expect([on.deltaTime, off.deltaTime]).toEqual([0, 240]);
    expect(performedTrack(tracks[1])?.notes[0].duration).toBe(0.5);
    tracks = [...tracks];
    for (const l of listeners) l();
    await vi.waitFor(() => expect(asked).toHaveLength(2));
    registerPerformanceService(service as never);
    expect(performedTracks(tracks)).toBeNull();
    stop();
    registerPerformanceService(callNotation);
  });
});
