import { describe, expect, it } from 'vitest';
import { Midi } from '@tonejs/midi';
import { writeMidi, type MidiEvent } from 'midi-file';
import { readMidiFile, type MidiRead } from '../src/import/midiRead';
import { readMidiMelody } from '../src/import/midiImport';

// One event as [ticks since the previous event, kind, ...]: note-on/off [channel, pitch, velocity].
type Ev =
  | [number, 'on' | 'off', number, number, number?]
  | [number, 'program', number, number]
  | [number, 'cc', number, number]
  | [number, 'bend', number]
  | [number, 'name' | 'text', string]
  | [number, 'tempo', number]
  | [number, 'meter', number, number]
  | [number, 'key', number, number];

function event([delta, kind, a, b, c]: Ev): MidiEvent {
  const e = (fields: object) => ({ deltaTime: delta, ...fields }) as MidiEvent;
  switch (kind) {
    case 'on': return e({ type: 'noteOn', channel: a, noteNumber: b, velocity: c ?? 100 });
    case 'off': return e({ type: 'noteOff', channel: a, noteNumber: b, velocity: c ?? 64 });
    case 'program': return e({ type: 'programChange', channel: a, programNumber: b });
    case 'cc': return e({ type: 'controller', channel: a, controllerType: 1, value: b });
    case 'bend': return e({ type: 'pitchBend', channel: a, value: 100 });
    case 'name': return e({ meta: true, type: 'trackName', text: a });
    case 'text': return e({ meta: true, type: 'text', text: a });
    case 'tempo': return e({ meta: true, type: 'setTempo', microsecondsPerBeat: Math.round(60_000_000 / (a as number)) });
    case 'meter': return e({ meta: true, type: 'timeSignature', numerator: a, denominator: b, metronome: 24, thirtyseconds: 8 });
    case 'key': return e({ meta: true, type: 'keySignature', key: a, scale: b });
  }
}

function file(tracks: Ev[][], options: { format?: 0 | 1; running?: boolean; tpq?: number } = {}): Uint8Array {
  const events = tracks.map((t) => [...t.map(event), { deltaTime: 0, meta: true, type: 'endOfTrack' } as MidiEvent]);
  const data = { header: { format: options.format ?? 1, numTracks: tracks.length, ticksPerBeat: options.tpq ?? 480 }, tracks: events };
  return new Uint8Array(writeMidi(data as never, { running: options.running ?? false, useByte9ForNoteOff: options.running ?? false }));
}

/** Everything of a read the import looks at, from the library's own read. */
function seen(midi: Midi) {
  const firstTempo = [...midi.header.tempos].sort((a, b) => a.ticks - b.ticks)[0];
  return {
    name: midi.header.name, ppq: midi.header.ppq, tempo: firstTempo?.bpm, meter: midi.header.timeSignatures[0]?.timeSignature,
    texts: midi.header.meta.map((m) => m.text),
    tracks: midi.tracks.map((t) => ({
      name: t.name, channel: t.channel, instrument: [t.instrument.number, t.instrument.name],
      notes: t.notes.map((n) => [n.midi, n.ticks, n.durationTicks, n.velocity]),
    })),
  };
}

/** The same from this reader. */
function ours(read: MidiRead) {
  return {
    name: read.name, ppq: read.ppq, tempo: read.firstTempoBpm, meter: read.firstTimeSignature, texts: read.texts,
    tracks: read.tracks.map((t) => ({
      name: t.name, channel: t.channel, instrument: [t.instrument.number, t.instrument.name],
      notes: t.pitch.map((p, i) => [p, t.ticks[i], t.durationTicks[i], t.velocity[i] / 127]),
    })),
  };
}

const melody = (from: number, count: number, channel = 0): Ev[] =>
  Array.from({ length: count }, (_v, i): Ev[] => [[i === 0 ? from : 0, 'on', channel, 60 + (i % 7), 90 + (i % 30)], [240, 'off', channel, 60 + (i % 7)]]).flat();

describe('reading a file in one pass', () => {
  const cases: [string, Ev[][], Parameters<typeof file>[1]?][] = [
    ['a plain melody', [melody(0, 12)]],
    ['overlapping notes of one pitch', [[[0, 'on', 0, 60], [120, 'on', 0, 60], [120, 'off', 0, 60], [120, 'off', 0, 60], [0, 'on', 0, 62], [240, 'off', 0, 62]]]],
    ['a long note across many short ones', [[[0, 'on', 0, 48], ...melody(0, 10), [0, 'off', 0, 48], ...melody(0, 4)]]],
    ['a note-on that never ends, then its pitch again',
      [[[0, 'on', 0, 60], [240, 'on', 0, 62], [240, 'off', 0, 62], ...melody(0, 6), [0, 'on', 0, 60], [240, 'off', 0, 60], ...melody(0, 6), [0, 'on', 0, 60], [240, 'off', 0, 60], [0, 'on', 0, 64]]]],
    ['a note-off before the note-on of the same tick', [[[0, 'on', 0, 60], [240, 'off', 0, 60], [240, 'off', 0, 60], [0, 'on', 0, 60], [240, 'off', 0, 60], [0, 'on', 0, 62], [0, 'off', 0, 62], [240, 'on', 0, 64], [240, 'off', 0, 64]]]],
    ['stray note-offs and more note-ons than offs', [[[0, 'off', 0, 60], [0, 'on', 0, 60], [0, 'on', 0, 60], [240, 'off', 0, 60], ...melody(0, 5), [0, 'on', 0, 60], [10, 'on', 0, 60], [240, 'off', 0, 60], [240, 'off', 0, 60], [240, 'off', 0, 60]]]],
    ['tempo changes, meter, key and text in a conductor track',
      [[[0, 'name', 'Song'], [0, 'text', 'Exported from Tessiro'], [0, 'tempo', 100], [0, 'meter', 3, 4], [0, 'key', 3, 1], [960, 'tempo', 140], [960, 'meter', 6, 8]],
        [[0, 'name', 'Lead'], ...melody(0, 10)]]],
    ['controllers and pitch bends among the notes', [[[0, 'cc', 0, 5], [0, 'on', 0, 60], [10, 'cc', 0, 6], [10, 'bend', 0], [220, 'off', 0, 60], [0, 'cc', 3, 1], ...melody(0, 6)]]],
    ['several tracks, channel 9 and program changes splitting a track',
      [[[0, 'name', 'Band'], [0, 'program', 0, 40], ...melody(0, 5), [0, 'program', 0, 41], ...melody(0, 5), [0, 'on', 9, 36], [120, 'off', 9, 36], ...melody(0, 3, 1)],
        [[0, 'name', 'Drums'], [0, 'on', 9, 38], [0, 'on', 9, 42], [120, 'off', 9, 38], [0, 'off', 9, 42], ...melody(0, 4, 9)],
        [[0, 'cc', 5, 7]]]],
    ['running status and note-offs written as silent note-ons', [melody(0, 9), [[0, 'name', 'Second'], ...melody(480, 9, 2)]], { running: true }],
    ['a format-0 file at one tick per quarter', [[[0, 'tempo', 128], [0, 'on', 0, 60], [1, 'off', 0, 60], [0, 'on', 0, 62], [1, 'off', 0, 62], [1, 'on', 0, 64], [0, 'on', 0, 64], [2, 'off', 0, 64]]], { format: 0, tpq: 1 }],
  ];

  it.each(cases)('gives what the library gives: %s', (_name, tracks, options) => {
    const bytes = file(tracks, options);
    expect(ours(readMidiFile(bytes))).toEqual(seen(new Midi(bytes)));
  });

  it('imports a long melody with dense controller data the same as its notes alone', () => {
    const notes = melody(0, 3000);
    const withControllers = notes.flatMap((e): Ev[] => (e[1] === 'on' ? [e, [0, 'cc', 0, 3], [0, 'cc', 0, 4]] : [e]));
    const read = (tracks: Ev[][]) => readMidiMelody(file(tracks), 'loudest').project;
    const plain = read([notes]);
    expect(plain.tracks[0].notes).toHaveLength(3000);
    expect(read([withControllers])).toEqual(plain);
  });
});

describe('a track where everything sounds at once', () => {
  it('reads 40,000 held notes, matched to their note-offs in order, and counts the note-ons', () => {
    const ons: Ev[] = Array.from({ length: 40000 }, (_v, i): Ev => [1, 'on', 0, i % 128]);
    const offs: Ev[] = Array.from({ length: 40000 }, (_v, i): Ev => [1, 'off', 0, i % 128]);
    const [track] = readMidiFile(file([[...ons, ...offs]])).tracks;
    expect([track.noteOns, track.pitch.length]).toEqual([40000, 40000]);
    // Note-on i (at tick i + 1) ends at note-off i (at tick 40,001 + i): every note lasts 40,000 ticks.
    expect(track.durationTicks.every((d) => d === 40000)).toBe(true);
  });
});

describe('files the reader refuses', () => {
  it.each([
    ['a text file', new TextEncoder().encode('just some words, not a file'), /Bad MIDI file/],
    ['a header chunk that runs past the end', Uint8Array.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 99, 0, 1]), /ends early/],
    ['a track cut inside a note', file([melody(0, 2)]).subarray(0, 30), /ends early/],
    ['running status before any status byte', Uint8Array.from([...file([[]]).subarray(0, 18), 0, 0, 0, 3, 0, 60, 100]), /Running status/],
  ])('%s', (_what, bytes, reason) => {
    expect(() => readMidiFile(bytes)).toThrow(reason);
  });
});
