// Standard MIDI Files out of the arrangement: format 1 at 480 ticks per
// quarter, a conductor track with key, name mark, tempo and meter, one track
// per part (or one for everything), velocities shaped as playback shapes
// them. Events are the MIDI library's records; their bytes are written here.
import type { MidiEvent } from 'midi-file';
import { parseKeyName } from '../harmony/keyDetection';
import { relabelPartName, translate } from '../i18n';
import { performedTrack, type PerformedTrack } from '../notation/notationBridge';
import { melodyLeadConfig, melodyReference } from '../playback/arrangement';
import { programOf } from '../playback/instruments';
import { isValidMeter, type Project, type Track } from '../project/model';
import { TESSIRO_MARK } from './oneLine';
import { quotedInNotice } from '../shell/notices';

export const TICKS = 480;

export class MidiPitchError extends Error {
  constructor(readonly trackName: string, readonly pitch: number) {
    super(`Cannot export: the track "${trackName}" contains a note with a pitch of ${pitch}, which is outside the MIDI range 0-127. Exporting it would produce a file other music software cannot read.`);
  }
}

const MAJOR_SF = [0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5];

/** The key signature's sharps/flats count and mode, or null without a key. */
export function keySignature(key: string | null | undefined, scale: string | null | undefined): { sf: number; mi: 0 | 1 } | null {
  if (!key) return null;
  let name = key.trim();
  let minor = false;
  if (/m$/.test(name)) {
    minor = true;
    name = name.slice(0, -1);
  }
  if (scale === 'minor') minor = true;
  else if (scale === 'major') minor = false;
  const parsed = /^[A-G][#b]*$/.test(name) ? parseKeyName(name) : null;
  if (!parsed) return { sf: 0, mi: minor ? 1 : 0 };
  const pc = parsed.pitchClass;
  if (!minor) return { sf: MAJOR_SF[pc], mi: 0 };
  return { sf: pc === 3 ? -6 : MAJOR_SF[(pc + 3) % 12], mi: 1 };
}

function meterFor(project: Project, strict: boolean): [number, number] {
  const [n, d] = project.timeSignature ?? [4, 4];
  if (!strict) return [n || 4, d || 4];
  return isValidMeter([n, d]) ? [n, d] : [4, 4];
}

/** The file's text bytes: the name's UTF-8 bytes, one per character. */
function utf8Text(text: string): string {
  return String.fromCharCode(...new TextEncoder().encode(text));
}

function conductor(project: Project, strictMeter: boolean): MidiEvent[] {
  const tempo = project.tempo > 0 ? project.tempo : 120;
  const [n, d] = meterFor(project, strictMeter);
  const key = keySignature(project.key, project.scale);
  return [
    ...(key ? [{ deltaTime: 0, meta: true, type: 'keySignature', key: key.sf, scale: key.mi } as MidiEvent] : []),
    { deltaTime: 0, meta: true, type: 'trackName', text: TESSIRO_MARK } as MidiEvent,
    { deltaTime: 0, meta: true, type: 'setTempo', microsecondsPerBeat: Math.floor(60_000_000 / tempo) } as MidiEvent,
    { deltaTime: 0, meta: true, type: 'timeSignature', numerator: n, denominator: d, metronome: 24, thirtyseconds: 8 } as MidiEvent,
    { deltaTime: 0, meta: true, type: 'endOfTrack' } as MidiEvent,
  ];
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The velocity a written note gets: the melody keeps its own; other parts sit under the melody note sounding with them. */
function velocityShaper(tracks: readonly PerformedTrack[], tempo: number): (track: Track, note: { pitch: number; start: number; velocity?: number }) => number {
  const lead = melodyLeadConfig();
  const refAt = melodyReference(tracks, tempo, 0.85);
  return (track, n) => {
    if (!lead.coneEnabled || track.type === 'melody') return clamp(n.velocity ?? 0.9, 0, 1);
    let s = clamp(n.velocity ?? 0.7, 0, 0.7);
    const ref = refAt(n.start);
    if (ref) {
      s = Math.min(s, ref.v * lead.atten);
      const d = n.pitch - ref.pitch;
      if (d > 0) s *= 1 - Math.min(0.12, 0.01 * d);
    }
    return s;
  };
}

interface NoteEvent {
  tick: number;
  on: boolean;
  pitch: number;
  velocity: number;
}

function noteEvents(track: PerformedTrack, velocity: (t: Track, n: { pitch: number; start: number; velocity?: number }) => number): NoteEvent[] {
  const out: NoteEvent[] = [];
  track.notes.forEach((n, i) => {
    if (!Number.isFinite(n.pitch) || n.pitch < 0 || n.pitch > 127) throw new MidiPitchError(track.name, n.pitch);
    const start = Math.max(0, n.start);
    const duration = Math.max(0, n.start + n.duration - start);
    const gain = track.gains?.[i] ?? 1;
    let v = velocity(track, n);
    if (gain !== 1) v = clamp(v * gain, 0, 1);
    const tick = Math.round(start * TICKS);
    out.push({ tick, on: true, pitch: n.pitch, velocity: Math.floor(v * 127) });
    out.push({ tick: tick + Math.max(1, Math.round(duration * TICKS)), on: false, pitch: n.pitch, velocity: 0 });
  });
  // Stable: events of one tick keep the order they were written in.
  return out.map((e, order) => ({ e, order })).sort((a, b) => a.e.tick - b.e.tick || a.order - b.order).map(({ e }) => e);
}

function partTrack(name: string, channel: number, program: number | null, events: NoteEvent[]): MidiEvent[] {
  const out: MidiEvent[] = [{ deltaTime: 0, meta: true, type: 'trackName', text: utf8Text(name) } as MidiEvent];
  if (program !== null) out.push({ deltaTime: 0, type: 'programChange', channel, programNumber: program } as MidiEvent);
  let last = 0;
  for (const e of events) {
    out.push(e.on
      ? { deltaTime: e.tick - last, type: 'noteOn', channel, noteNumber: e.pitch, velocity: e.velocity } as MidiEvent
      : { deltaTime: e.tick - last, type: 'noteOff', channel, noteNumber: e.pitch, velocity: 0 } as MidiEvent);
    last = e.tick;
  }
  out.push({ deltaTime: 0, meta: true, type: 'endOfTrack' } as MidiEvent);
  return out;
}

/** Part i's channel: 0–8, then skipping the drum channel. */
export function partChannel(i: number): number {
  return (i < 9 ? i : i + 1) % 16;
}

/**
 * The bytes of a format-1 file of these tracks, each event with its own status byte (no running
 * status). Written into one growing buffer: the MIDI library's writer copies all it has written for
 * every delta time past 127 ticks and for every track, which took 9 s for 10,000 quarter notes.
 */
function write(tracks: MidiEvent[][]): Uint8Array {
  let bytes = new Uint8Array(1 << 16);
  let at = 0;
  const room = (n: number) => {
    if (at + n <= bytes.length) return;
    const grown = new Uint8Array(Math.max(bytes.length * 2, at + n));
    grown.set(bytes.subarray(0, at));
    bytes = grown;
  };
  const put = (...values: number[]) => {
    room(values.length);
    for (const v of values) bytes[at++] = v & 0xff;
  };
  const u16 = (v: number) => put(v >> 8, v);
  const u32At = (where: number, v: number) => {
    bytes[where] = v >>> 24;
    bytes[where + 1] = v >>> 16;
    bytes[where + 2] = v >>> 8;
    bytes[where + 3] = v;
  };
  const varInt = (v: number) => {
    if (!(v >= 0)) throw new Error(`a MIDI delta time of ${v}`);
    const groups = [v & 0x7f];
    for (let rest = Math.floor(v / 128); rest > 0; rest = Math.floor(rest / 128)) groups.unshift((rest & 0x7f) | 0x80);
    put(...groups);
  };
  const meta = (type: number, data: readonly number[]) => {
    put(0xff, type);
    varInt(data.length);
    room(data.length);
    for (const v of data) bytes[at++] = v & 0xff;
  };
  const text = (s: string) => Array.from({ length: s.length }, (_, i) => s.charCodeAt(i));
  put(0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6);
  u16(1);
  u16(tracks.length);
  u16(TICKS);
  for (const track of tracks) {
    put(0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 0);
    const begin = at;
    for (const e of track) {
      varInt(e.deltaTime);
      switch (e.type) {
        case 'noteOn': put(0x90 | e.channel, e.noteNumber, e.velocity); break;
        case 'noteOff': put(0x80 | e.channel, e.noteNumber, e.velocity); break;
        case 'programChange': put(0xc0 | e.channel, e.programNumber); break;
        case 'trackName': meta(0x03, text(e.text)); break;
        case 'setTempo': meta(0x51, [e.microsecondsPerBeat >> 16, e.microsecondsPerBeat >> 8, e.microsecondsPerBeat]); break;
        case 'timeSignature': meta(0x58, [e.numerator, Math.floor(Math.log(e.denominator) / Math.LN2), e.metronome, e.thirtyseconds || 8]); break;
        case 'keySignature': meta(0x59, [e.key, e.scale]); break;
        case 'endOfTrack': meta(0x2f, []); break;
        default: throw new Error(`no MIDI bytes for a ${e.type} event`);
      }
    }
    u32At(begin - 4, at - begin);
  }
  return bytes.slice(0, at);
}

export interface SeparateOptions {
  setInstruments?: boolean;
  trackNames?: 'english' | 'app';
  channel?: number;
}

function performed(project: Project): PerformedTrack[] {
  return project.tracks.map((t) => performedTrack(t) ?? t);
}

/** The separate-track file of the given parts (all the project's by default). */
export function separateTrackFile(project: Project, parts: readonly Track[] = project.tracks, options: SeparateOptions = {}): Uint8Array {
  const all = performed(project);
  const byId = new Map(all.map((t) => [t.id, t]));
  const written = parts.map((p) => byId.get(p.id) ?? p);
  const velocity = velocityShaper(written, project.tempo > 0 ? project.tempo : 120);
  const tracks = [conductor(project, true)];
  written.forEach((t, i) => {
    const channel = options.channel ?? partChannel(i);
    tracks.push(partTrack(relabelPartName(t.name, options.trackNames), channel, options.setInstruments ? programOf(t.instrument) : null, noteEvents(t, velocity)));
  });
  return write(tracks);
}

/** Every part's notes in one track named "Tessiro" on channel 0, without programs. */
export function oneTrackFile(project: Project): Uint8Array {
  const all = performed(project);
  const velocity = velocityShaper(all, project.tempo > 0 ? project.tempo : 120);
  const events = all.flatMap((t) => noteEvents(t, velocity)).map((e, order) => ({ e, order }))
    .sort((a, b) => a.e.tick - b.e.tick || a.order - b.order).map(({ e }) => e);
  return write([conductor(project, false), partTrack('Tessiro', 0, null, events)]);
}

/** One file per part, each on channel 0 of its own file. */
export function perPartFiles(project: Project, exportName: string, options: SeparateOptions = {}): { fileName: string; data: Uint8Array }[] {
  const seen = new Map<string, number>();
  return project.tracks.map((t) => {
    const base = partFileName(relabelPartName(t.name, options.trackNames) || (t.type === 'melody' ? 'Melody' : 'Harmony'));
    const count = (seen.get(base) ?? 0) + 1;
    seen.set(base, count);
    return { fileName: `${exportName}-${base}${count > 1 ? `-${count}` : ''}.mid`, data: separateTrackFile(project, [t], { ...options, channel: 0 }) };
  });
}

/** Letters, marks and numbers kept; every other run becomes "-"; at most 64 characters; "Track" when nothing is left. */
export function partFileName(name: string, max = 64, fallback = 'Track'): string {
  const cleaned = name.replace(/[^\p{L}\p{M}\p{N}]+/gu, '-').replace(/^-+|-+$/g, '');
  const cut = [...cleaned].slice(0, max).join('');
  return cut || fallback;
}

/** The name a drag of the whole arrangement gives its file (the shell adds ".mid"). */
export function dragFileName(projectName: string): string {
  const name = projectName.trim();
  if (!name || name === 'Untitled Project') return 'Tessiro-Arrangement';
  const cleaned = partFileName(name);
  return cleaned === 'Track' ? 'Tessiro-Arrangement' : cleaned;
}

/** What the user sees when a file could not be written. */
export function writeFailureMessage(error: unknown, mode: 'export' | 'drag'): string {
  if (error instanceof MidiPitchError) return translate('A note in {0} is too high or too low for a MIDI file. Move it, then export again.', [quotedInNotice(error.trackName)]);
  return mode === 'drag'
    ? translate("Tessiro couldn't make the MIDI file to drag. Try again, or use Export.")
    : translate("Tessiro couldn't make the MIDI file. Try again.");
}
