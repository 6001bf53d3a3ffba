// The arrangement record the desktop audio engine plays: every note in
// seconds from the play position, the channel plan, pans, effect sends,
// doubled guitars, the melody lead and the click track.
import type { Project, Track } from '../project/model';
import { CHORUS_SEND, DOUBLED_INSTRUMENTS, programOf, reverbOf } from './instruments';
import { performedTracks, type PerformedTrack } from '../notation/notationBridge';

export interface ArrangementNote {
  channel: number;
  key: number;
  velocity: number;
  start_seconds: number;
  duration_seconds: number;
  click?: boolean;
}

export interface ArrangementPayload {
  notes: ArrangementNote[];
  program_changes: { channel: number; program: number }[];
  control_changes: { channel: number; controller: number; value: number }[];
  click_muted?: boolean;
}

export interface PlayOptions {
  playheadBeats?: number;
  instrument?: string;
  metronome?: boolean;
  metronomeVolume?: number;
  loop?: boolean;
  loopRangeBeats?: { start: number; end: number };
}

export interface MelodyLead {
  coneEnabled: boolean;
  atten: number;
}

function devSwitch(name: string): unknown {
  const g = globalThis as Record<string, unknown>;
  return g[`__${name}__`];
}

export function melodyLeadConfig(): MelodyLead {
  const off = devSwitch('QV_NO_MELODY_LEAD') === '1';
  const raw = Number(devSwitch('QV_MELODY_LEAD_ATTEN'));
  const atten = devSwitch('QV_MELODY_LEAD_ATTEN') !== undefined && Number.isFinite(raw) ? Math.min(1, Math.max(0, raw)) : 0.85;
  return { coneEnabled: !off, atten };
}

export function barBeats(meter: readonly number[]): number {
  return meter[0] > 0 && meter[1] > 0 ? (meter[0] * 4) / meter[1] : 4;
}

export function songLengthBeats(project: Project): number {
  const bar = barBeats(project.timeSignature);
  let end = 0;
  for (const t of project.tracks) for (const n of t.notes) end = Math.max(end, n.start + n.duration);
  return end > 0 ? Math.ceil(end / bar - 1e-9) * bar : 4 * bar;
}

export function clickBeats(meter: readonly number[], from: number, to: number): { beat: number; downbeat: boolean }[] {
  const unit = meter[1] > 0 ? 4 / meter[1] : 1;
  const perBar = meter[0] > 0 ? meter[0] : 4;
  const out: { beat: number; downbeat: boolean }[] = [];
  for (let p = Math.max(0, Math.ceil(from / unit - 1e-6)); p * unit < to - 1e-6; p++) out.push({ beat: p * unit, downbeat: p % perBar === 0 });
  return out;
}

export function audibleTracks(tracks: readonly Track[]): Track[] {
  const soloed = tracks.filter((t) => t.solo);
  return soloed.length ? soloed : tracks.filter((t) => !t.muted);
}

const PANS = [44, 84, 30, 98, 50, 78];
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function channelPlan(tracks: readonly Track[]): { channels: Map<string, number>; order: number[]; pans: Map<number, number> } {
  const channels = new Map<string, number>();
  const order: number[] = [];
  const pans = new Map<number, number>();
  let next = 2;
  let harmonyIndex = 0;
  for (const t of tracks) {
    let ch: number;
    if (t.type === 'melody') ch = 0;
    else if (t.type === 'counter') ch = 1;
    else {
      ch = next;
      if (next < 15) {
        next++;
        if (next === 9) next++;
      }
    }
    channels.set(t.id, ch);
    if (!order.includes(ch)) {
      order.push(ch);
      pans.set(ch, ch <= 1 ? 64 : PANS[harmonyIndex++ % PANS.length]);
    }
  }
  return { channels, order, pans };
}

/**
 * The melody note a harmony note sits under at time t: the last melody note
 * sounding at t, else the first one starting within 25 ms after it. Its
 * velocity `v` is clamped to 0..`cap` (0.7 when it has none).
 */
export function melodyReference(tracks: readonly Track[], tempo: number, cap: number): (t: number) => { start: number; end: number; pitch: number; v: number } | null {
  const reference = tracks.filter((t) => t.type === 'melody')
    .flatMap((t) => t.notes.map((n) => ({ start: n.start, end: n.start + n.duration, pitch: n.pitch, v: clamp(n.velocity ?? 0.7, 0, cap) })))
    .sort((a, b) => a.start - b.start);
  const near = (25 / 60000) * tempo + 1e-6;
  // The latest end among the first k notes, so that a search back stops where nothing earlier still sounds.
  const reach: number[] = [];
  for (const r of reference) reach.push(Math.max(reach.at(-1) ?? -Infinity, r.end));
  return (t) => {
    // The notes that start by t (the first `started` of them), found by halving; the next is the one after.
    let started = 0;
    for (let hi = reference.length; started < hi;) {
      const mid = (started + hi) >> 1;
      if (reference[mid].start > t + 1e-6) hi = mid;
      else started = mid + 1;
    }
    for (let k = started - 1; k >= 0 && reach[k] > t + 1e-6; k--) if (reference[k].end > t + 1e-6) return reference[k];
    const next = reference[started];
    return next && next.start - t <= near ? next : null;
  };
}

export function buildArrangementPayload(project: Project, options: PlayOptions & { clickSwitchable?: boolean }): ArrangementPayload {
  const tempo = project.tempo > 0 ? project.tempo : 120;
  const spb = 60 / tempo;
  const playhead = options.playheadBeats ?? 0;
  const offset = playhead * spb;
  const lead = melodyLeadConfig();
  const tracks: PerformedTrack[] = performedTracks(project.tracks) ?? project.tracks;
  const audible = audibleTracks(tracks).filter((t) => t.notes.length > 0) as PerformedTrack[];
  const melodyCap = lead.coneEnabled ? 0.85 : 0.7;
  const refAt = melodyReference(audible, tempo, melodyCap);
  const plan = channelPlan(audible);
  const notes: ArrangementNote[] = [];
  const byChannel = new Map<number, ArrangementNote[]>();
  const firstTrack = new Map<number, Track>();
  for (const t of audible) {
    const ch = plan.channels.get(t.id)!;
    if (!firstTrack.has(ch)) firstTrack.set(ch, t);
    for (const [index, n] of t.notes.entries()) {
      if (n.start < playhead - 1e-6) continue;
      const gain = t.gains?.[index] ?? 1;
      const v = n.velocity ?? 0.7;
      let s: number;
      if (t.type === 'melody') s = clamp(v, 0, melodyCap);
      else {
        s = clamp(v, 0, 0.7);
        const ref = lead.coneEnabled ? refAt(n.start) : null;
        if (ref) {
          s = Math.min(s, ref.v * lead.atten);
          const d = n.pitch - ref.pitch;
          if (d > 0) s *= 1 - Math.min(0.12, 0.01 * d);
        }
      }
      if (gain !== 1) s = clamp(s * gain, 0, 1);
      const note: ArrangementNote = {
        channel: ch, key: Math.round(n.pitch), velocity: clamp(Math.round(s * 127), 1, 127),
        start_seconds: Math.max(0, n.start * spb - offset), duration_seconds: Math.max(0.01, n.duration * spb),
      };
      notes.push(note);
      byChannel.set(ch, [...(byChannel.get(ch) ?? []), note]);
    }
  }
  const used = new Set(plan.order);
  const doubles = new Map<number, { channel: number; pan: number }>();
  for (const ch of plan.order) {
    if (!DOUBLED_INSTRUMENTS.has(firstTrack.get(ch)!.instrument)) continue;
    let free = 2;
    while (free <= 15 && (used.has(free) || free === 9)) free++;
    if (free > 15) break;
    used.add(free);
    const pan = plan.pans.get(ch)!;
    doubles.set(ch, { channel: free, pan: clamp(pan + 34, 0, 127) });
    for (const n of byChannel.get(ch) ?? []) {
      notes.push({ ...n, channel: free, start_seconds: n.start_seconds + 0.018, velocity: Math.min(127, n.velocity + 6) });
    }
  }
  const clicks = options.metronome || options.clickSwitchable;
  if (clicks) {
    const c = clamp(options.metronomeVolume ?? 0.6, 0, 1);
    const velocity = clamp(Math.round(c * 127), 1, 127);
    const horizon = Math.max(songLengthBeats(project), options.loopRangeBeats?.end ?? 0);
    for (const k of clickBeats(project.timeSignature, playhead, horizon)) {
      notes.push({ channel: 9, key: k.downbeat ? 76 : 77, velocity, start_seconds: Math.max(0, k.beat * spb - offset), duration_seconds: 0.06, click: true });
    }
  }
  const program_changes: ArrangementPayload['program_changes'] = [];
  const control_changes: ArrangementPayload['control_changes'] = [];
  const settings = (channel: number, instrument: string, pan: number) => {
    program_changes.push({ channel, program: programOf(instrument) });
    control_changes.push({ channel, controller: 7, value: 127 }, { channel, controller: 10, value: pan },
      { channel, controller: 91, value: reverbOf(instrument) }, { channel, controller: 93, value: CHORUS_SEND });
  };
  for (const ch of plan.order) {
    const t = firstTrack.get(ch)!;
    const pan = plan.pans.get(ch)!;
    const d = doubles.get(ch);
    settings(ch, t.instrument, d ? clamp(pan - 34, 0, 127) : pan);
    if (d) settings(d.channel, t.instrument, d.pan);
  }
  const sorted = notes.map((n, i) => ({ n, i })).sort((a, b) => a.n.start_seconds - b.n.start_seconds || a.i - b.i).map((x) => x.n);
  const out: ArrangementPayload = { notes: sorted, program_changes, control_changes };
  if (clicks) out.click_muted = !options.metronome;
  return out;
}
