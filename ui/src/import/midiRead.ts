// Reading a Standard MIDI File in one pass over its bytes, in time and memory
// linear in its size, giving what the MIDI library's own read gives for the
// parts the import looks at: the tracks split per (channel, current program)
// in the order the pairs first appear, each track's name, channel, instrument
// and notes, the note-on counts, the first tempo and time signature, and the
// name and texts of the first track.
//
// The library matches each note-on, in order, with the first note-off of its
// pitch in its track that lies at or after it, searching and splicing one
// list (n² steps for a track of n notes), and keeps every event of the file
// as an object. Here the note events of one tick are taken together: the
// tick's note-ons join a queue per pitch first, then each note-off of the tick
// ends the oldest note-on waiting in its queue. That is the same matching: a
// note-off is met by the earliest note-on before it, and within a tick every
// note-on may meet every note-off, whichever comes first in the file.
// Controllers, pitch bends and the other events are read past, never kept.
import { DrumKitByPatchID, instrumentByPatchID } from '@tonejs/midi/dist/InstrumentMaps';

/** One track as the library splits it, with its notes in the order of their note-ons. */
export interface ReadTrack {
  name: string;
  /** The channel of its notes (0 when it has none). */
  channel: number;
  instrument: { number: number; name: string };
  /** Note-on events in the track, ended or not. */
  noteOns: number;
  /** The notes as parallel lists: key number, start and length in ticks, note-on velocity 0–127. */
  pitch: number[];
  ticks: number[];
  durationTicks: number[];
  velocity: number[];
}

export interface MidiRead {
  format: number;
  /** Ticks per quarter note; 0 for a file timed in SMPTE frames. */
  ppq: number;
  /** The first tempo by time (the first in the file of equal times), beats per minute. */
  firstTempoBpm: number | undefined;
  /** The first time signature in the file. */
  firstTimeSignature: [number, number] | undefined;
  /** The last track name and the texts (text, marker, cue point, lyrics) of the file's first track. */
  name: string;
  texts: string[];
  tracks: ReadTrack[];
}

/** The data ends inside a chunk or an event. */
function endsEarly(): never {
  throw new RangeError('the data ends early');
}

class Part {
  listed = false;
  name: string | null = null;
  channel = 0;
  program: number | null = null;
  noteOns = 0;
  pitch: number[] = [];
  ticks: number[] = [];
  durationTicks: number[] = [];
  velocity: number[] = [];
  /**
   * Per key number, the indices of the note-ons waiting for their note-off, oldest first from `head`;
   * made at the key's first note event, so a track without notes costs no queues.
   */
  private waiting = new Map<number, { items: number[]; head: number }>();

  queue(key: number): { items: number[]; head: number } {
    let w = this.waiting.get(key);
    if (!w) this.waiting.set(key, (w = { items: [], head: 0 }));
    return w;
  }

  track(): ReadTrack {
    const keep: number[] = [];
    for (let i = 0; i < this.durationTicks.length; i++) if (this.durationTicks[i] >= 0) keep.push(i);
    const pick = (list: number[]) => keep.map((i) => list[i]);
    const number = this.program ?? 0;
    const name = this.channel === 9 ? (DrumKitByPatchID as Record<number, string>)[number] : instrumentByPatchID[number];
    return {
      name: this.name ?? '', channel: this.channel, instrument: { number, name }, noteOns: this.noteOns,
      pitch: pick(this.pitch), ticks: pick(this.ticks), durationTicks: pick(this.durationTicks), velocity: pick(this.velocity),
    };
  }
}

/** The note events of one tick, matched once the tick is over. */
interface TickEvent {
  part: Part;
  on: boolean;
  key: number;
  /** The note-on's index in its part. */
  index: number;
}

function endTick(events: TickEvent[], tick: number): void {
  for (const e of events) if (e.on) e.part.queue(e.key).items.push(e.index);
  for (const e of events) {
    if (e.on) continue;
    const w = e.part.queue(e.key);
    if (w.head >= w.items.length) continue;
    const on = w.items[w.head++];
    e.part.durationTicks[on] = tick - e.part.ticks[on];
    if (w.head === w.items.length) {
      w.items.length = 0;
      w.head = 0;
    }
  }
  events.length = 0;
}

/** Reads the bytes of a Standard MIDI File; fails on a file the library would refuse, or one whose data ends early. */
export function readMidiFile(bytes: Uint8Array): MidiRead {
  let at = 0;
  const chunk = (expected: 'MThd' | 'MTrk'): { from: number; to: number } => {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    if (id !== expected) throw new Error(`Bad MIDI file.  Expected '${expected === 'MThd' ? 'MHdr' : expected}', got: '${id}'`);
    if (at + 8 > bytes.length) endsEarly();
    const length = ((bytes[at + 4] << 24) >>> 0) + (bytes[at + 5] << 16) + (bytes[at + 6] << 8) + bytes[at + 7];
    const from = at + 8;
    const to = from + length;
    if (to > bytes.length) endsEarly();
    at = to;
    return { from, to };
  };
  const header = chunk('MThd');
  if (header.to - header.from < 6) endsEarly();
  const u16 = (p: number) => (bytes[p] << 8) + bytes[p + 1];
  const format = u16(header.from);
  const numTracks = u16(header.from + 2);
  const division = u16(header.from + 4);
  const read: MidiRead = {
    format, ppq: division & 0x8000 ? 0 : division, firstTempoBpm: undefined, firstTimeSignature: undefined, name: '', texts: [], tracks: [],
  };
  let firstTempo: { bpm: number; ticks: number } | null = null;
  const parts: Part[] = [];
  for (let t = 0; at < bytes.length && t < numTracks; t++) {
    const c = chunk('MTrk');
    const first = parts.length;
    const pairs = new Map<number, Part>();
    const program = new Array<number>(16).fill(0);
    const partOf = (channel: number | null): Part => {
      let part: Part | undefined;
      if (channel === null) part = parts[first];
      else {
        const key = program[channel] * 16 + channel;
        part = pairs.get(key);
        if (!part) {
          // A new pair's track: the first one of this file track is also where its channel-less events go.
          part = parts[first + pairs.size] ?? new Part();
          pairs.set(key, part);
        }
      }
      part ??= new Part();
      if (!part.listed) {
        part.listed = true;
        parts.push(part);
      }
      return part;
    };
    let p = c.from;
    const byte = () => (p < c.to ? bytes[p++] : endsEarly());
    const varInt = () => {
      let value = 0;
      for (;;) {
        const b = byte();
        value = value * 128 + (b & 0x7f);
        if (!(b & 0x80)) return value;
      }
    };
    const text = (length: number) => {
      if (p + length > c.to) endsEarly();
      let s = '';
      for (let i = 0; i < length; i++) s += String.fromCharCode(bytes[p + i]);
      p += length;
      return s;
    };
    const skip = (length: number) => {
      if (p + length > c.to) endsEarly();
      p += length;
    };
    let ticks = 0;
    let status: number | null = null;
    const tickEvents: TickEvent[] = [];
    while (p < c.to) {
      const delta = varInt();
      if (delta > 0 && tickEvents.length) endTick(tickEvents, ticks);
      ticks += delta;
      let type = byte();
      if ((type & 0xf0) === 0xf0) {
        if (type === 0xff) {
          const meta = byte();
          const length = varInt();
          const fixed: Record<number, number> = { 0x00: 2, 0x20: 1, 0x21: 1, 0x2f: 0, 0x51: 3, 0x54: 5, 0x59: 2 };
          if (meta in fixed && length !== fixed[meta]) throw new Error(`Unexpected length ${length} of a meta event`);
          if (meta === 0x58 && length !== 2 && length !== 4) throw new Error(`Unexpected length ${length} of a time signature`);
          // The file's name and texts are those of the first track (the first file track that has events).
          if (meta === 0x03) {
            const name = text(length);
            const part = partOf(null);
            part.name ??= name;
            if (part === parts[0]) read.name = name;
          } else if (meta === 0x01 || meta === 0x05 || meta === 0x06 || meta === 0x07) {
            const said = text(length);
            if (partOf(null) === parts[0]) read.texts.push(said);
          } else if (meta === 0x20) {
            // A channel prefix carries a channel: the library puts it with that channel's track.
            partOf(byte() & 0x0f);
          } else if (meta === 0x51) {
            const bpm = 60_000_000 / ((byte() << 16) + (byte() << 8) + byte());
            if (!firstTempo || ticks < firstTempo.ticks) firstTempo = { bpm, ticks };
            partOf(null);
          } else if (meta === 0x58) {
            const numerator = byte();
            const denominator = 2 ** byte();
            skip(length - 2);
            read.firstTimeSignature ??= [numerator, denominator];
            partOf(null);
          } else {
            skip(length);
            partOf(null);
          }
        } else if (type === 0xf0 || type === 0xf7) {
          skip(varInt());
          partOf(null);
        } else {
          throw new Error(`Unrecognised MIDI event type byte: ${type}`);
        }
        continue;
      }
      let first1: number;
      if (!(type & 0x80)) {
        if (status === null) throw new Error('Running status byte encountered before status byte');
        first1 = type;
        type = status;
      } else {
        first1 = byte();
        status = type;
      }
      const kind = type >> 4;
      const channel = type & 0x0f;
      if (kind === 0xc) program[channel] = first1;
      const part = partOf(channel);
      if (kind === 0xc) part.program ??= first1;
      if (kind === 0x8 || kind === 0x9) {
        const velocity = byte();
        if (kind === 0x9 && velocity > 0) {
          part.channel = channel;
          part.noteOns++;
          part.pitch.push(first1);
          part.ticks.push(ticks);
          part.durationTicks.push(-1);
          part.velocity.push(velocity);
          tickEvents.push({ part, on: true, key: first1, index: part.pitch.length - 1 });
        } else {
          tickEvents.push({ part, on: false, key: first1, index: -1 });
        }
      } else if (kind === 0xa || kind === 0xb || kind === 0xe) {
        byte();
      }
    }
    if (tickEvents.length) endTick(tickEvents, ticks);
  }
  read.firstTempoBpm = firstTempo?.bpm;
  read.tracks = parts.map((part) => part.track());
  // A format-1 file's first track without notes that end after its start is its conductor track.
  if (format === 1 && read.tracks.length > 0) {
    const t0 = read.tracks[0];
    if (t0.ticks.every((start, i) => start + t0.durationTicks[i] === 0)) read.tracks.shift();
  }
  return read;
}
