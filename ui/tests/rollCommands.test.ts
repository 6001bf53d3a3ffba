import { describe, expect, it } from 'vitest';
import type { Project, ProjectNote, Track } from '../src/project/model';
import {
  barRangeAt, barNumbers, closeGaps, deleteBars, duplicateByKey, duplicateFromMenu, duplicateShift, insertBars, joinNotes, loopFromDrag,
  gridBeat, magnetBeat, moveIntoKey, octaveFromMenu, rollKeyCommand, shiftPitch, shiftTime, splitAt, stepSnap, wholeBars,
} from '../src/roll/noteCommands';

const n = (pitch: number, start: number, duration: number): ProjectNote => ({ pitch, start, duration, velocity: 0.8 });
const track = (id: string, notes: ProjectNote[], extra: Partial<Track> = {}): Track => ({
  id, type: id === 'm' ? 'melody' : 'harmony', name: id, notes, muted: false, solo: false, instrument: 'piano', ...extra,
} as Track);
const project = (tracks: Track[], extra: Partial<Project> = {}): Project => ({ tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks, ...extra });
const spans = (t: Track) => t.notes.map((x) => [x.pitch, x.start, x.duration]);

describe('bar insert and delete', () => {
  const chords = [{ startBeat: 4, endBeat: 8, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7] }, { startBeat: 8, endBeat: 12, rootPitchClass: 7, quality: 'major', pitchClasses: [7, 11, 2] }];
  const base = () => project(
    [track('m', [n(60, 2, 1), n(62, 3, 2), n(64, 5, 1), n(65, 7, 2), n(67, 8, 1), n(69, 9, 1)]), track('h', [n(48, 4, 4)], { chordTimeline: chords } as Partial<Track>)],
    { loopRangeBeats: { start: 5, end: 11 }, chordSymbols: [{ beat: 4, text: 'C' }, { beat: 6, text: 'Am' }, { beat: 8, text: 'G' }] },
  );

  it('inserting 2 bars before bar 3 moves what starts there and leaves notes reaching across it', () => {
    const out = insertBars(base(), 8, 8);
    expect(spans(out.tracks[0])).toEqual([[60, 2, 1], [62, 3, 2], [64, 5, 1], [65, 7, 2], [67, 16, 1], [69, 17, 1]]);
    expect(out.tracks[1].chordTimeline!.map((c) => [c.startBeat, c.endBeat])).toEqual([[4, 8], [16, 20]]);
    expect(out.loopRangeBeats).toEqual({ start: 5, end: 19 });
    expect(out.chordSymbols!.map((c) => c.beat)).toEqual([4, 6, 16]);
  });

  it('deleting bar 2 drops what lies inside, cuts what reaches in and pulls the rest earlier', () => {
    const out = deleteBars(base(), 4, 4);
    expect(spans(out.tracks[0])).toEqual([[60, 2, 1], [62, 3, 1], [65, 4, 1], [67, 4, 1], [69, 5, 1]]);
    expect(out.tracks[1].notes).toEqual([]);
    expect(out.tracks[1].chordTimeline!.map((c) => [c.startBeat, c.endBeat])).toEqual([[4, 8]]);
    expect(out.loopRangeBeats).toEqual({ start: 4, end: 7 });
    expect(out.chordSymbols).toEqual([{ beat: 4, text: 'C' }, { beat: 4, text: 'G' }]);
    // A loop wholly inside the deleted bars goes.
    expect(deleteBars(project([], { loopRangeBeats: { start: 4.5, end: 7 } }), 4, 4).loopRangeBeats).toBeUndefined();
  });

  it.each([
    // beat, loop, pickup → bar range and its numbers
    [6, { start: 5, end: 11 }, 0, { start: 4, end: 12 }, [2, 3]],
    [1, { start: 5, end: 11 }, 0, { start: 0, end: 4 }, [1, 1]],
    [11, { start: 5, end: 11 }, 0, { start: 8, end: 12 }, [3, 3]],
    [9, undefined, 1, { start: 8, end: 12 }, [2, 2]],
  ])('the bars of beat %s', (beat, loop, pickup, range, numbers) => {
    const p = project([], { loopRangeBeats: loop, pickupBeats: pickup });
    expect(barRangeAt(beat, p)).toEqual(range);
    expect(barNumbers(range, p)).toEqual(numbers);
  });
});

describe('selection edits', () => {
  const sel = (count: number, id = 'm') => Array.from({ length: count }, (_v, index) => ({ trackId: id, index }));

  it.each([
    [1.2, 0.25, 1.25], [1.2, 1, 2], [1, 1, 1], [0.1, 1, 1], [1.2, null, 1.2], [2.0000000001, 1, 2],
  ])('Cmd+D shift of a %s-beat span with step %s is %s', (span, g, shift) => {
    expect(duplicateShift(span, g)).toBeCloseTo(shift, 9);
  });

  it('Cmd+D copies every field after the span; the menu copy starts at the selection end', () => {
    const tracks = [track('m', [{ ...n(60, 1, 0.6), articulation: 'staccato' } as ProjectNote, n(62, 1.6, 0.6)])];
    const byKey = duplicateByKey(tracks, sel(2), 1)!;
    expect(spans(byKey.tracks[0]).slice(2)).toEqual([[60, 3, 0.6], [62, 3.6, 0.6]]);
    expect(byKey.tracks[0].notes[2].articulation).toBe('staccato');
    expect(byKey.selection).toEqual([{ trackId: 'm', index: 2 }, { trackId: 'm', index: 3 }]);
    const byMenu = duplicateFromMenu(tracks, sel(2), 'm')!;
    expect(spans(byMenu.tracks[0])).toEqual([[60, 1, 0.6], [62, 1.6, 0.6], [60, 2.2, 0.6], [62, 2.8, 0.6]]);
    expect(byMenu.tracks[0].notes[2].articulation).toBeUndefined();
    expect(byMenu.selection).toEqual([{ trackId: 'm', index: 2 }, { trackId: 'm', index: 3 }]);
    expect(duplicateFromMenu(tracks, [], 'm')).toBeNull();
  });

  it('arrow moves stop at beat 0 and refuse pitches outside the grid as a whole', () => {
    const tracks = [track('m', [n(60, 0.5, 1), n(107, 2, 1)])];
    expect(shiftTime(tracks, sel(2), -1)!.at(0)!.notes.map((x) => x.start)).toEqual([0, 1.5]);
    expect(shiftTime([track('m', [n(60, 0, 1)])], sel(1), -1)).toBeNull();
    expect(shiftPitch(tracks, sel(2), 1, false, null)!.at(0)!.notes.map((x) => x.pitch)).toEqual([61, 108]);
    expect(shiftPitch(tracks, sel(2), 1, true, null)).toBeNull();
    // Under Scale Lock (C major) E steps up to F and B to C.
    const cMajor = [0, 2, 4, 5, 7, 9, 11];
    expect(shiftPitch([track('m', [n(64, 0, 1), n(71, 1, 1)])], sel(2), 1, false, cMajor)!.at(0)!.notes.map((x) => x.pitch)).toEqual([65, 72]);
  });

  it('the menu octave shrinks near 127; Shift+Up refuses above 96', () => {
    const tracks = [track('m', [n(120, 0, 1)])];
    expect(octaveFromMenu(tracks, sel(1), 1)!.at(0)!.notes[0].pitch).toBe(127);
    expect(shiftPitch([track('m', [n(97, 0, 1)])], sel(1), 1, true, null)).toBeNull();
  });

  it('split keeps both halves selected and refuses where nothing sounds', () => {
    const tracks = [track('m', [n(60, 0, 2), n(62, 2, 1)])];
    const out = splitAt(tracks, sel(2), 0.5)!;
    expect(spans(out.tracks[0])).toEqual([[60, 0, 0.5], [60, 0.5, 1.5], [62, 2, 1]]);
    expect(out.selection).toEqual([{ trackId: 'm', index: 0 }, { trackId: 'm', index: 1 }, { trackId: 'm', index: 2 }]);
    expect(splitAt(tracks, sel(2), 2)).toBeNull();
  });

  it('tidy: into key, close gaps, and join broken by an unselected note', () => {
    expect(moveIntoKey([track('m', [n(61, 0, 1), n(66, 1, 1)])], sel(2), [0, 2, 4, 5, 7, 9, 11])!.at(0)!.notes.map((x) => x.pitch)).toEqual([60, 65]);
    const gaps = [track('m', [n(60, 0, 0.5), n(64, 0, 0.5), n(62, 2, 1), n(65, 3, 1)])];
    expect(spans(closeGaps(gaps, sel(4))![0])).toEqual([[60, 0, 2], [64, 0, 2], [62, 2, 1], [65, 3, 1]]);
    expect(closeGaps([track('m', [n(60, 0, 1), n(62, 1, 1)])], sel(2))).toBeNull();
    const joins = [track('m', [n(60, 0, 1), n(60, 1, 1), n(60, 3, 1), n(60, 2, 0.5)])];
    const joined = joinNotes(joins, sel(3))!;
    expect(spans(joined.tracks[0])).toEqual([[60, 0, 2], [60, 3, 1], [60, 2, 0.5]]);
    expect(joined.selection).toEqual([{ trackId: 'm', index: 0 }, { trackId: 'm', index: 1 }]);
    expect(joinNotes([track('m', [n(60, 0, 1), n(62, 1, 1)])], sel(2))).toBeNull();
  });
});

describe('loop and snap', () => {
  it.each([
    // from, to, grid step → loop range (both ends snapped to the grid first)
    [3.4, 6.8, 1, { start: 3, end: 7 }],
    [3.4, 6.8, 0.25, { start: 3.5, end: 6.75 }],
    [2, 2.1, null, { start: 2, end: 2.25 }],
    [2, 1.9, null, { start: 1.75, end: 2 }],
    [0.1, 0, null, { start: 0, end: 0.25 }],
  ])('a loop drag from %s to %s with step %s', (from, to, g, range) => {
    expect(loopFromDrag(gridBeat(from, g), gridBeat(to, g))).toEqual(range);
  });

  it('Loop Selection widens to whole bars', () => {
    expect(wholeBars({ start: 5, end: 6.5 }, 4)).toEqual({ start: 4, end: 8 });
    expect(wholeBars({ start: 4, end: 4 }, 4)).toEqual({ start: 4, end: 8 });
    expect(wholeBars({ start: 3.9999999, end: 8.0000001 }, 4)).toEqual({ start: 4, end: 8 });
  });

  it('the seek magnet prefers a bar line, then a whole beat', () => {
    expect(magnetBeat(8.25, 40, 4)).toBe(8);
    expect(magnetBeat(5.02, 40, 4)).toBe(5);
    expect(magnetBeat(5.4, 40, 4)).toBe(5.4);
  });

  it('snap finer and coarser stop at the ends; Off gives 1/4', () => {
    expect([stepSnap(4, 1), stepSnap(4, -1), stepSnap(32, 1), stepSnap(1, -1), stepSnap(null, 1), stepSnap(null, -1)]).toEqual([8, 2, 32, 1, 4, 4]);
  });
});

describe('roll keys', () => {
  const k = (key: string, mods: Partial<{ ctrl: boolean; meta: boolean; alt: boolean; shift: boolean; repeat: boolean; code: string }> = {}) => ({
    key, code: mods.code, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, altKey: !!mods.alt, shiftKey: !!mods.shift, repeat: mods.repeat,
  });
  it.each([
    [k('e', { ctrl: true }), false, 'split'], [k('l', { ctrl: true }), false, 'loop'], [k('l', { meta: true }), true, 'loop'], [k('l', { meta: true }), false, null],
    [k('a', { ctrl: true }), false, 'select-all'], [k('c', { ctrl: true }), false, 'copy'], [k('x', { ctrl: true }), false, 'cut'],
    [k('v', { ctrl: true }), false, 'paste'], [k('d', { ctrl: true }), false, 'duplicate'], [k('Escape'), false, 'escape'],
    [k('Delete'), false, 'delete'], [k('Backspace'), false, 'delete'], [k(','), false, 'snap-finer'], [k('.'), false, 'snap-coarser'],
    [k('='), false, 'zoom-in'], [k('+', { shift: true }), false, 'zoom-in'], [k('=', { shift: true }), false, null], [k('-'), false, 'zoom-out'],
    [k('≠', { alt: true, code: 'Equal' }), true, 'zoom-in-v'], [k('b'), false, 'paint'], [k('b', { repeat: true }), false, null], [k('q'), false, 'quantize'],
    [k('ArrowLeft', { alt: true }), false, 'nav-left'], [k('End', { alt: true }), false, 'nav-end'], [k('ArrowRight'), false, 'move-right'],
    [k('ArrowUp'), false, 'pitch-up'], [k('ArrowDown', { shift: true }), false, 'octave-down'], [k('ArrowLeft', { shift: true }), false, 'shorter'],
    [k('ArrowRight', { shift: true }), false, 'longer'], [k(' '), false, null], [k('g'), false, null],
  ])('%j on macOS %s → %s', (e, mac, command) => expect(rollKeyCommand(e, mac)).toBe(command));
});
