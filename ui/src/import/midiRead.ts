// Reading a parsed Standard MIDI File with the MIDI library in linear time.
//
// The library's track reader matches every note-on with its note-off by
// searching and splicing one array, so a track of n notes costs n² steps: a
// file at the size limit would never finish. Here the file is parsed once,
// split into tracks per channel and program exactly as the library splits it,
// and each track's notes are handed to the library's reader in pieces cut
// between ticks. A note-on still waiting for its note-off at a cut goes on to
// the next piece, so every note-on meets the same note-offs it meets in the
// whole track, and the notes come out exactly as a whole-file read gives them.
// Controller and pitch-bend data, which the import never reads, is left out.
import { Header, Midi, Track } from '@tonejs/midi';
import type { MidiData, MidiEvent } from 'midi-file';

/** The note events of a piece: below this many a track is not cut. */
export const PIECE_EVENTS = 4096;

/**
 * The most note events one piece may hold. Only a track where thousands of
 * notes sound at once all along can need more; its read is refused rather
 * than left to run for minutes.
 */
export const MAX_PIECE_EVENTS = 32768;

type Timed = MidiEvent & { absoluteTime: number; channel?: number; noteNumber?: number; programNumber?: number };

/** Ticks from the start of its track on every event, as the library adds them. */
function addAbsoluteTimes(raw: MidiData): void {
  for (const track of raw.tracks) {
    let ticks = 0;
    for (const e of track as Timed[]) {
      ticks += e.deltaTime;
      e.absoluteTime = ticks;
    }
  }
}

/**
 * The tracks as the library reads them: each file track split into one track
 * per (program, channel) pair in the order the pairs first appear, the events
 * without a channel staying with the first.
 */
export function splitPerChannelAndProgram(tracks: readonly (readonly MidiEvent[])[]): Timed[][] {
  const out: Timed[][] = [];
  for (const events of tracks) {
    const first = out.length;
    const pairs = new Map<string, number>();
    const program = new Array<number>(16).fill(0);
    for (const e of events as Timed[]) {
      let target = first;
      if (e.channel !== undefined) {
        if (e.type === 'programChange') program[e.channel] = e.programNumber ?? 0;
        const key = `${program[e.channel]} ${e.channel}`;
        let at = pairs.get(key);
        if (at === undefined) {
          at = first + pairs.size;
          pairs.set(key, at);
        }
        target = at;
      }
      if (!out[target]) out.push([]);
      out[target].push(e);
    }
  }
  return out;
}

interface Piece {
  /** The note events the library reads, note-ons carried over from the last piece first. */
  events: Timed[];
  /** The position in the track of each note-on of `events`, in their order. */
  onOrder: number[];
}

/**
 * Cuts a track's note events into pieces at tick boundaries. A note-on that
 * has not met a note-off of its pitch at a cut is carried into the next piece
 * when some note-off of that pitch still follows; the library would leave it
 * without a note anyway otherwise. A cut is only taken when the carried
 * note-ons are fewer than the piece's own events, which keeps the total work
 * linear.
 */
function cutIntoPieces(events: readonly Timed[], pieceEvents: number): Piece[] {
  const notes: { e: Timed; at: number }[] = [];
  const offsLeft = new Array<number>(256).fill(0);
  events.forEach((e, at) => {
    if (e.type === 'noteOn' || e.type === 'noteOff') {
      notes.push({ e, at });
      if (e.type === 'noteOff') offsLeft[e.noteNumber!]++;
    }
  });
  // The note-ons of each pitch still waiting for a note-off, oldest first (the library's order of matching).
  const waiting = Array.from({ length: 256 }, () => ({ items: [] as { e: Timed; at: number }[], first: 0 }));
  const pieces: Piece[] = [];
  let current: Piece = { events: [], onOrder: [] };
  let own = 0;
  let i = 0;
  while (i < notes.length) {
    const tick = notes[i].e.absoluteTime;
    let end = i;
    while (end < notes.length && notes[end].e.absoluteTime === tick) end++;
    // Within one tick every note-on can meet every note-off, whichever comes first in the file.
    for (let k = i; k < end; k++) {
      const { e, at } = notes[k];
      current.events.push(e);
      own++;
      if (e.type === 'noteOn') {
        current.onOrder.push(at);
        waiting[e.noteNumber!].items.push(notes[k]);
      }
    }
    for (let k = i; k < end; k++) {
      const { e } = notes[k];
      if (e.type !== 'noteOff') continue;
      const pitch = e.noteNumber!;
      offsLeft[pitch]--;
      const w = waiting[pitch];
      if (w.first < w.items.length) w.first++;
    }
    i = end;
    if (own < pieceEvents || i === notes.length) continue;
    let carried = 0;
    for (let p = 0; p < 256; p++) carried += Math.min(waiting[p].items.length - waiting[p].first, offsLeft[p]);
    if (carried >= own) continue;
    pieces.push(current);
    current = { events: [], onOrder: [] };
    own = 0;
    const carry: { e: Timed; at: number }[] = [];
    for (let p = 0; p < 256; p++) {
      const w = waiting[p];
      w.items = w.items.slice(w.first, w.first + Math.min(w.items.length - w.first, offsLeft[p]));
      w.first = 0;
      for (const c of w.items) carry.push(c);
    }
    carry.sort((a, b) => a.at - b.at);
    for (const c of carry) {
      current.events.push(c.e);
      current.onOrder.push(c.at);
    }
  }
  if (current.events.length > 0) pieces.push(current);
  return pieces;
}

/** One of the library's tracks, its notes read piece by piece. */
function readTrack(events: readonly Timed[], header: Header, pieceEvents: number): Track {
  // Name, instrument and end come from the first event of each kind, as in a whole read.
  const head = ['trackName', 'programChange', 'endOfTrack']
    .map((type) => events.find((e) => e.type === type))
    .filter((e): e is Timed => e !== undefined);
  const track = new Track(head as never, header);
  const ordered: { note: Track['notes'][number]; at: number }[] = [];
  for (const piece of cutIntoPieces(events, pieceEvents)) {
    if (piece.events.length > MAX_PIECE_EVENTS) throw new Error('could not read: too many notes sound at once in one track');
    const read = new Track(piece.events as never, header);
    if (piece.onOrder.length > 0) track.channel = read.channel;
    // The library keeps the notes in the order of their note-ons; an unmatched note-on leaves a gap.
    let at = 0;
    let ons = 0;
    for (const note of read.notes) {
      for (;;) {
        const e = piece.events[at++];
        if (e.type !== 'noteOn') continue;
        ons++;
        if (e.absoluteTime === note.ticks && e.noteNumber === note.midi) break;
      }
      ordered.push({ note, at: piece.onOrder[ons - 1] });
    }
  }
  // A carried note-on's note comes from a later piece than notes of later note-ons: put them back in order.
  if (ordered.some((o, k) => k > 0 && ordered[k - 1].at > o.at)) ordered.sort((a, b) => a.at - b.at);
  track.notes = ordered.map(({ note }) => note);
  return track;
}

/**
 * What `new Midi(bytes)` gives for the parsed bytes — header, tracks with
 * their names, instruments, channels and notes — without its quadratic note
 * matching. `raw` gains the library's absolute times.
 */
export function readParsedMidi(raw: MidiData, pieceEvents = PIECE_EVENTS): Midi {
  addAbsoluteTimes(raw);
  const tracks = splitPerChannelAndProgram(raw.tracks);
  const midi = new Midi();
  midi.header = new Header({ header: raw.header, tracks } as never);
  midi.tracks = tracks.map((events) => readTrack(events, midi.header, pieceEvents));
  if (raw.header.format === 1 && midi.tracks[0].duration === 0) midi.tracks.shift();
  return midi;
}
