// The player inside a plug-in: the arrangement plays as the plug-in's
// preview, through its SoundFont synthesiser (or its sine voice), with the
// plug-in's own click on the preview's beat grid. Each part gets its channel,
// program and mix as the desktop arrangement plans them.
import { callNative } from '../bridge/juce';
import type { Project, ProjectNote } from '../project/model';
import { barBeats, buildArrangementPayload, type PlayOptions } from './arrangement';
import { programOf } from './instruments';
import type { Player } from './players';
import { requestPerformance } from '../notation/notationBridge';

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** The preview's output gain at full volume (the plug-in's own default). */
const FULL_GAIN = 0.8;
/** A held note of the keyboard sounds until it is let go, at most this long. */
const HELD_NOTE_SECONDS = 30;

/** The preview request that plays `project` from `options.playheadBeats`, and the channel settings it needs. */
export function previewRequest(project: Project, options: PlayOptions, gain: number): {
  request: Record<string, unknown>;
  programs: { channel: number; program: number }[];
  mixes: { channel: number; values: [number, number, number, number] }[];
} {
  const tempo = project.tempo > 0 ? project.tempo : 120;
  const spb = 60 / tempo;
  const startBeat = options.playheadBeats ?? 0;
  const payload = buildArrangementPayload(project, { ...options, metronome: false, clickSwitchable: false });
  const notes = payload.notes.map((n) => ({
    pitch: n.key, startBeats: n.start_seconds / spb, durationBeats: n.duration_seconds / spb, velocity: n.velocity / 127, voice: n.channel,
  }));
  const mixes = new Map<number, [number, number, number, number]>();
  const slot: Record<number, number> = { 7: 0, 10: 1, 91: 2, 93: 3 };
  for (const c of payload.control_changes) {
    if (slot[c.controller] === undefined) continue;
    const values = mixes.get(c.channel) ?? [-1, -1, -1, -1];
    values[slot[c.controller]] = c.value;
    mixes.set(c.channel, values);
  }
  return {
    request: {
      tempoBpm: tempo, loop: false, masterGain: gain, perPartChannels: true, notes,
      clickOriginBeats: startBeat, clickBarBeats: barBeats(project.timeSignature),
    },
    programs: payload.program_changes,
    mixes: [...mixes.entries()].map(([channel, values]) => ({ channel, values })),
  };
}

export class PluginPlayer implements Player {
  private playing = false;
  private startedAtMs = 0;
  private startSeconds = 0;
  private masterVolume = 1;
  private clickOn = false;
  private heldPitch: number | null = null;

  private gain(): number {
    return FULL_GAIN * this.masterVolume * this.masterVolume;
  }

  async warmUp(): Promise<void> {}

  soundsReady(): Promise<void> {
    return Promise.resolve();
  }

  async play(project: Project, options: PlayOptions): Promise<void> {
    const tempo = project.tempo > 0 ? project.tempo : 120;
    await requestPerformance(project.tracks);
    const { request, programs, mixes } = previewRequest(project, options, this.gain());
    for (const p of programs) await callNative('qvProgramChange', p.channel, p.program);
    for (const m of mixes) await callNative('qvPartMix', m.channel, ...m.values);
    this.clickOn = options.metronome === true;
    await callNative('qvMetronome', this.clickOn ? 2 : 0, clamp(options.metronomeVolume ?? 0.6, 0, 1));
    await callNative('qvPreviewStart', JSON.stringify(request));
    this.heldPitch = null;
    this.startSeconds = ((options.playheadBeats ?? 0) * 60) / tempo;
    this.startedAtMs = performance.now();
    this.playing = true;
  }

  async stop(): Promise<void> {
    const was = this.playing || this.heldPitch !== null;
    this.playing = false;
    this.heldPitch = null;
    if (was) await callNative('qvPreviewStop');
  }

  pause(): Promise<void> {
    return this.stop();
  }

  getPositionSeconds(): number {
    if (!this.playing) return this.startSeconds;
    return this.startSeconds + (performance.now() - this.startedAtMs) / 1000;
  }

  /** One note alone, while nothing plays (a preview would replace the arrangement). */
  private async sound(pitch: number, instrument: string | undefined, seconds: number, velocity: number): Promise<void> {
    if (this.playing) return;
    await callNative('qvProgramChange', 0, programOf(instrument ?? 'piano'));
    await callNative('qvPreviewStart', JSON.stringify({
      tempoBpm: 60, masterGain: this.gain(), perPartChannels: true,
      notes: [{ pitch: Math.round(pitch), startBeats: 0, durationBeats: Math.max(0.05, seconds), velocity: clamp(velocity, 0, 1), voice: 0 }],
    }));
  }

  async previewNote(pitch: number, instrument?: string, durationSeconds = 0.4, velocity = 0.7): Promise<void> {
    await this.sound(pitch, instrument, durationSeconds, velocity);
  }

  async releasePreviewNote(): Promise<void> {}

  scheduleNoteLive(_note: ProjectNote): void {}

  async noteOnLive(pitch: number, velocity = 0.7): Promise<void> {
    if (this.playing) return;
    this.heldPitch = Math.round(pitch);
    await this.sound(pitch, undefined, HELD_NOTE_SECONDS, velocity);
  }

  async noteOffLive(pitch: number): Promise<void> {
    if (this.playing || this.heldPitch !== Math.round(pitch)) return;
    this.heldPitch = null;
    await callNative('qvPreviewStop');
  }

  // The plug-in's click sounds on the preview's own beat grid.
  async metronomeClick(): Promise<void> {}

  setPlaybackClick(on: boolean): void {
    if (on === this.clickOn) return;
    this.clickOn = on;
    void callNative('qvMetronome', on ? 2 : 0, 0.6).catch(() => {});
  }

  setMasterVolume(volume: number): void {
    this.masterVolume = clamp(Number.isFinite(volume) ? volume : 1, 0, 1);
    void callNative('qvPreviewSetMix', this.gain(), -1).catch(() => {});
  }

  async dispose(): Promise<void> {
    await this.stop();
  }
}
