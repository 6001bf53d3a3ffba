// The players: the desktop one hands whole arrangements to the desktop audio
// engine; inside a plug-in the plug-in's preview plays them (pluginPlayer);
// the in-page one schedules notes with Tone.js on sample sets fetched from the
// page's origin, falling back to a plain synthesiser.
import { invoke, isDesktopShell, listen, type UnlistenFn } from '../bridge/desktop';
import { isPluginWebView } from '../bridge/juce';
import { PluginPlayer } from './pluginPlayer';
import type { Project, ProjectNote } from '../project/model';
import { audibleTracks, buildArrangementPayload, type PlayOptions } from './arrangement';
import { programOf, sampleUrls } from './instruments';
import { performedTracks, requestPerformance } from '../notation/notationBridge';
import { maxOf } from '../project/extremes';

export interface Player {
  warmUp(instrument?: string): Promise<void>;
  soundsReady?(): Promise<void>;
  play(project: Project, options: PlayOptions): Promise<void>;
  pause(): Promise<void>;
  stop(): Promise<void>;
  getPositionSeconds(): number;
  previewNote(pitch: number, instrument?: string, durationSeconds?: number, velocity?: number): Promise<void>;
  releasePreviewNote(pitch: number): Promise<void>;
  scheduleNoteLive(note: ProjectNote): void;
  /** A held note: sounds until noteOffLive for the same pitch. */
  noteOnLive(pitch: number, velocity?: number): Promise<void>;
  noteOffLive(pitch: number): Promise<void>;
  metronomeClick(strong: boolean, velocity?: number): Promise<void>;
  setPlaybackClick(on: boolean): void;
  setMasterVolume(volume: number): void;
  setStoppedListener?(listener: ((reason: string) => void) | null): void;
  dispose(): Promise<void>;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const midiVelocity = (v: number) => clamp(Math.round(v * 127), 1, 127);

export class DesktopPlayer implements Player {
  private initialized = false;
  private initPromise: Promise<void> | null = null;
  sampleRate = 48000;
  private playStartPerfNow = 0;
  private playStartSeconds = 0;
  private playDurationSeconds = 0;
  private playing = false;
  private loadedGeneration: number | null = null;
  private playInFlight: Promise<number | null> | null = null;
  private clickOn = false;
  private stoppedListener: ((reason: string) => void) | null = null;
  private currentInstrument = 'piano';
  private rebuildUnlisten: UnlistenFn | null = null;
  private listening = false;
  private masterVolume = 1;

  private ensureInit(): Promise<void> {
    if (this.initialized) return Promise.resolve();
    this.initPromise ??= (async () => {
      const reply = await invoke<{ sample_rate?: number }>('audio_init');
      if (typeof reply?.sample_rate === 'number') this.sampleRate = reply.sample_rate;
      this.initialized = true;
      if (this.masterVolume !== 1) this.sendVolume();
      if (!this.listening) {
        this.listening = true;
        listen<{ generation?: number; sample_rate?: number; reason?: string }>('audio-engine-rebuilt', (e) => {
          if (typeof e.payload?.sample_rate === 'number') this.sampleRate = e.payload.sample_rate;
          if (this.playing) {
            this.playing = false;
            this.stoppedListener?.(e.payload?.reason ?? 'stream_error');
          }
        }).then((u) => (this.rebuildUnlisten = u)).catch(() => {});
      }
    })();
    return this.initPromise;
  }

  async warmUp(instrument = 'piano'): Promise<void> {
    this.currentInstrument = instrument;
    await this.ensureInit();
  }

  soundsReady(): Promise<void> {
    return this.ensureInit();
  }

  async play(project: Project, options: PlayOptions): Promise<void> {
    const spb = 60 / (project.tempo > 0 ? project.tempo : 120);
    const start = (options.playheadBeats ?? 0) * spb;
    if (options.instrument) this.currentInstrument = options.instrument;
    this.clickOn = options.metronome === true;
    const clickAtStart = this.clickOn;
    const run = (async () => {
      await this.ensureInit();
      await requestPerformance(project.tracks);
      const payload = buildArrangementPayload(project, { ...options, clickSwitchable: true });
      const reply = await invoke<{ duration_seconds?: number; generation?: number }>('audio_play_arrangement', { payload });
      this.playStartPerfNow = performance.now();
      this.playStartSeconds = start;
      this.playDurationSeconds = reply?.duration_seconds ?? 0;
      this.loadedGeneration = typeof reply?.generation === 'number' ? reply.generation : null;
      this.playing = true;
      if (this.clickOn !== clickAtStart) invoke('audio_set_playback_click', { enabled: this.clickOn }).catch(() => {});
      return this.loadedGeneration;
    })();
    this.playInFlight = run;
    try {
      await run;
    } finally {
      if (this.playInFlight === run) this.playInFlight = null;
    }
  }

  async stop(): Promise<void> {
    this.playing = false;
    let generation: number | null = this.loadedGeneration;
    if (this.playInFlight) {
      try {
        generation = await this.playInFlight;
      } catch {
        generation = null;
      }
      this.playing = false;
    }
    const args = generation === null ? {} : { generation };
    await invoke('audio_stop_arrangement', args).catch(() => {});
  }

  pause(): Promise<void> {
    return this.stop();
  }

  getPositionSeconds(): number {
    if (!this.playing) return this.playStartSeconds;
    const elapsed = (performance.now() - this.playStartPerfNow) / 1000;
    if (this.playDurationSeconds > 0 && elapsed > this.playDurationSeconds + 0.5) this.playing = false;
    return this.playStartSeconds + elapsed;
  }

  async previewNote(pitch: number, instrument?: string, durationSeconds = 0.4, velocity = 0.7): Promise<void> {
    await this.ensureInit();
    await invoke('audio_preview_note', {
      channel: 0, key: Math.round(pitch), velocity: midiVelocity(velocity), durationMs: Math.max(1, Math.round(durationSeconds * 1000)),
      program: programOf(instrument ?? this.currentInstrument),
    });
  }

  async releasePreviewNote(pitch: number): Promise<void> {
    await invoke('audio_note_off_live', { channel: 0, key: Math.round(pitch) }).catch(() => {});
  }

  scheduleNoteLive(): void {}

  async noteOnLive(pitch: number, velocity = 0.7): Promise<void> {
    await this.ensureInit();
    await invoke('audio_note_on_live', { channel: 0, key: Math.round(pitch), velocity: midiVelocity(velocity) });
  }

  async noteOffLive(pitch: number): Promise<void> {
    await invoke('audio_note_off_live', { channel: 0, key: Math.round(pitch) });
  }

  async metronomeClick(strong: boolean, velocity = 0.6): Promise<void> {
    await this.ensureInit();
    await invoke('audio_metronome_click', { strong, velocity: midiVelocity(velocity) });
  }

  setPlaybackClick(on: boolean): void {
    if (on === this.clickOn) return;
    this.clickOn = on;
    if (this.playing || this.playInFlight) invoke('audio_set_playback_click', { enabled: on }).catch(() => {});
  }

  private sendVolume(): void {
    invoke('audio_set_master_volume', { volume: this.masterVolume * this.masterVolume }).catch(() => {});
  }

  setMasterVolume(volume: number): void {
    this.masterVolume = clamp(Number.isFinite(volume) ? volume : 1, 0, 1);
    this.sendVolume();
  }

  setStoppedListener(listener: ((reason: string) => void) | null): void {
    this.stoppedListener = listener;
  }

  async dispose(): Promise<void> {
    await this.stop();
    this.rebuildUnlisten?.();
    this.rebuildUnlisten = null;
  }
}

// ---- In-page playback ----

type ToneModule = typeof import('tone');
let tonePromise: Promise<ToneModule> | null = null;
function loadTone(): Promise<ToneModule> {
  tonePromise ??= import('tone');
  return tonePromise;
}

export type LoadState = 'idle' | 'loading' | 'loaded' | 'error';

interface SoundSource {
  triggerAttackRelease(note: string | string[], duration: number, time?: number, velocity?: number): unknown;
  triggerAttack(note: string, time?: number, velocity?: number): unknown;
  triggerRelease(note: string, time?: number): unknown;
  releaseAll?(time?: number): unknown;
  dispose(): unknown;
  volume: { value: number };
}

/** Loads and caches the sample sets, one sampler per instrument. */
export class InstrumentLoader {
  private static instance: InstrumentLoader | null = null;
  static getInstance(): InstrumentLoader {
    if (!InstrumentLoader.instance) {
      InstrumentLoader.instance = new InstrumentLoader();
      // Diagnostics: the load states can be read from the console.
      (globalThis as { __tessiroInstrumentLoader?: InstrumentLoader }).__tessiroInstrumentLoader = InstrumentLoader.instance;
    }
    return InstrumentLoader.instance;
  }

  samplerCache = new Map<string, SoundSource>();
  loadStates = new Map<string, LoadState>();
  loadPromises = new Map<string, Promise<SoundSource>>();

  loadInstrument(id: string): Promise<SoundSource> {
    const cached = this.samplerCache.get(id);
    if (cached) return Promise.resolve(cached);
    const running = this.loadPromises.get(id);
    if (running) return running;
    this.loadStates.set(id, 'loading');
    const p = (async () => {
      const urls = sampleUrls(id);
      if (!urls) throw new Error(`unknown instrument "${id}"`);
      const Tone = await loadTone();
      return new Promise<SoundSource>((resolve, reject) => {
        const sampler = new Tone.Sampler({
          urls, release: 0.5,
          onload: () => resolve(sampler as unknown as SoundSource),
          onerror: (e: unknown) => {
            sampler.dispose();
            reject(new Error(`instrument "${id}" could not load: ${e instanceof Error ? e.message : String(e)}`));
          },
        }).toDestination();
      });
    })();
    this.loadPromises.set(id, p);
    p.then((s) => {
      this.samplerCache.set(id, s);
      this.loadStates.set(id, 'loaded');
    }, () => this.loadStates.set(id, 'error')).finally(() => this.loadPromises.delete(id));
    return p;
  }

  preloadInstrument(id: string): void {
    this.loadInstrument(id).catch(() => {});
  }

  getCachedInstrument(id: string): SoundSource | undefined {
    return this.samplerCache.get(id);
  }

  getLoadState(id: string): LoadState {
    return this.loadStates.get(id) ?? 'idle';
  }

  disposeInstrument(id: string): void {
    this.samplerCache.get(id)?.dispose();
    this.samplerCache.delete(id);
    this.loadStates.set(id, 'idle');
  }

  disposeAll(): void {
    for (const id of [...this.samplerCache.keys()]) this.disposeInstrument(id);
  }
}

const PC = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
export const toneName = (pitch: number) => `${PC[((Math.round(pitch) % 12) + 12) % 12]}${Math.floor(Math.round(pitch) / 12) - 1}`;

function warn(tag: string, error: unknown): void {
  console.warn(`[${tag}] ${error instanceof Error ? error.message : String(error)}`);
}

export class ToneEngine {
  private synth: SoundSource | null = null;
  private fallback = false;
  private metronome: SoundSource | null = null;
  private clickOn = false;
  ready = false;
  private currentInstrument = 'piano';
  private baseOffsetSeconds = 0;
  private startNowSeconds = 0;
  private isPlaying = false;
  private currentSecondsPerBeat = 0.5;
  private extraSynths = new Map<string, SoundSource>();

  private async timing(Tone: ToneModule): Promise<void> {
    const ctx = Tone.getContext() as unknown as { lookAhead: number; updateInterval: number };
    ctx.lookAhead = clamp(ctx.lookAhead, 0.01, 0.02);
    ctx.updateInterval = 0.01;
  }

  async ensureReady(instrument = 'piano'): Promise<ToneModule> {
    const Tone = await loadTone();
    await Tone.start();
    if (!this.synth || this.currentInstrument !== instrument) {
      if (this.synth && !this.fallback) InstrumentLoader.getInstance().disposeInstrument(this.currentInstrument);
      else this.synth?.dispose();
      this.currentInstrument = instrument;
      try {
        this.synth = await InstrumentLoader.getInstance().loadInstrument(instrument);
        this.fallback = false;
      } catch (error) {
        console.error(`instrument "${instrument}" failed to load (${error instanceof Error ? error.message : String(error)}); using the fallback synthesiser`);
        this.synth = new Tone.PolySynth(Tone.Synth).toDestination() as unknown as SoundSource;
        this.fallback = true;
      }
      this.synth.volume.value = -4;
    }
    if (!this.metronome) {
      const m = new Tone.MembraneSynth({ octaves: 2, pitchDecay: 0.01, envelope: { attack: 0.001, decay: 0.08, sustain: 0, release: 0.05 } }).toDestination();
      m.volume.value = -8;
      this.metronome = m as unknown as SoundSource;
    }
    return Tone;
  }

  async warmUp(instrument = 'piano'): Promise<void> {
    const Tone = await loadTone();
    try {
      await Tone.start();
    } catch {
      // started on the next gesture
    }
    if (this.ready && this.currentInstrument === instrument) return;
    await this.ensureReady(instrument);
    await this.timing(Tone);
    if (Tone.getContext().state === 'running' && this.synth) {
      await Tone.loaded();
      this.synth.triggerAttackRelease('A0', 0.001, undefined, 0);
    }
    this.ready = true;
  }

  usingFallback(): boolean {
    return this.fallback;
  }

  async play(project: Project, options: PlayOptions): Promise<number> {
    const instrument = options.instrument ?? 'piano';
    const Tone = await this.ensureReady(instrument);
    await this.timing(Tone);
    const transport = Tone.getTransport();
    transport.stop();
    transport.cancel();
    await requestPerformance(project.tracks);
    const performed = performedTracks(project.tracks);
    const tracks = audibleTracks(performed ?? project.tracks).map((t) => {
      const gains = (t as { gains?: number[] }).gains;
      return gains ? { ...t, notes: t.notes.map((n, i) => (gains[i] !== 1 ? { ...n, velocity: Math.min(1, Math.max(0, (n.velocity ?? 0.9) * gains[i])) } : n)) } : t;
    });
    const sources = new Map<string, SoundSource>();
    for (const id of new Set(tracks.map((t) => t.instrument))) {
      if (id === this.currentInstrument) continue;
      try {
        sources.set(id, await InstrumentLoader.getInstance().loadInstrument(id));
      } catch (error) {
        warn('ToneEngine.play.loadInstrument', error);
      }
    }
    const tempo = project.tempo > 0 ? project.tempo : 120;
    const [num, den] = project.timeSignature;
    transport.bpm.value = tempo;
    transport.timeSignature = den === 4 ? num : [num, den];
    const spb = 60 / tempo;
    this.currentSecondsPerBeat = spb;
    const notes = tracks.flatMap((t) => t.notes.map((n) => ({ n, src: sources.get(t.instrument) ?? this.synth! })));
    const songEnd = notes.length ? maxOf(notes.map(({ n }) => n.start + n.duration)) : num;
    const range = options.loop && options.loopRangeBeats && options.loopRangeBeats.end > options.loopRangeBeats.start && options.loopRangeBeats.start >= 0 ? options.loopRangeBeats : null;
    const pos = options.playheadBeats ?? 0;
    const startBeat = range && (pos < range.start || pos >= range.end) ? range.start : pos;
    const length = range ? range.end - startBeat : Math.max(songEnd, num) - startBeat;
    const duration = Math.max(length * spb, spb);
    transport.loop = options.loop === true;
    transport.loopStart = 0;
    transport.loopEnd = duration;
    this.baseOffsetSeconds = startBeat * spb;
    this.startNowSeconds = Tone.now() + 0.015;
    this.isPlaying = true;
    for (const { n, src } of notes) {
      if (n.start < startBeat - 1e-4 || (range && n.start >= range.end)) continue;
      const len = Math.max(spb / 8, n.duration * spb);
      const v = n.velocity ?? 0.9;
      if (Math.abs(n.start - startBeat) < 0.0001) src.triggerAttackRelease(toneName(n.pitch), len, this.startNowSeconds, v);
      else transport.schedule((time) => src.triggerAttackRelease(toneName(n.pitch), len, time, v), (n.start - startBeat) * spb);
    }
    this.clickOn = options.metronome === true;
    let count = 0;
    transport.scheduleRepeat((time) => {
      const strong = count % num === 0;
      count++;
      if (this.clickOn) this.metronome?.triggerAttackRelease('C6', '16n' as unknown as number, time, strong ? 0.9 : 0.6);
    }, spb, 0);
    transport.start('+0.015');
    return duration;
  }

  async pause(): Promise<void> {
    this.baseOffsetSeconds = this.getPositionSeconds();
    this.isPlaying = false;
    const Tone = await loadTone();
    Tone.getTransport().stop();
    Tone.getTransport().cancel();
  }

  async stop(): Promise<void> {
    this.baseOffsetSeconds = 0;
    this.startNowSeconds = 0;
    this.isPlaying = false;
    const Tone = await loadTone();
    try {
      Tone.getTransport().stop();
      Tone.getTransport().cancel();
    } catch (error) {
      warn('ToneEngine.stop', error);
    }
    try {
      Tone.getTransport().position = 0;
    } catch (error) {
      warn('ToneEngine.stop.resetPosition', error);
    }
  }

  getPositionSeconds(): number {
    if (!this.isPlaying || !tonePromise) return this.baseOffsetSeconds;
    const now = toneNow ? toneNow() : 0;
    return this.baseOffsetSeconds + Math.max(0, now - this.startNowSeconds);
  }

  async previewNote(pitch: number, instrument?: string, duration = 0.4, velocity = 0.8): Promise<void> {
    const Tone = await this.ensureReady(instrument ?? this.currentInstrument);
    try {
      if (Tone.getContext().state !== 'running') await Tone.getContext().resume();
    } catch {
      return;
    }
    try {
      this.synth?.triggerAttackRelease(toneName(pitch), duration, undefined, velocity);
    } catch (error) {
      warn('ToneEngine.previewNote', error);
    }
  }

  async releasePreviewNote(pitch: number): Promise<void> {
    this.release(pitch, 'ToneEngine.releasePreviewNote');
  }

  private release(pitch: number, what: string): void {
    try {
      this.synth?.triggerRelease(toneName(pitch));
    } catch (error) {
      warn(what, error);
    }
  }

  async noteOnLive(pitch: number, velocity = 0.8): Promise<void> {
    const Tone = await this.ensureReady(this.currentInstrument);
    try {
      if (Tone.getContext().state !== 'running') await Tone.getContext().resume();
      this.synth?.triggerAttack(toneName(pitch), undefined, velocity);
    } catch (error) {
      warn('ToneEngine.noteOnLive', error);
    }
  }

  async noteOffLive(pitch: number): Promise<void> {
    this.release(pitch, 'ToneEngine.noteOffLive');
  }

  scheduleNoteLive(note: ProjectNote): void {
    if (!this.isPlaying || !this.synth || !tonePromise) return;
    const spb = this.currentSecondsPerBeat;
    const b = this.getPositionSeconds() / spb;
    const end = note.start + note.duration;
    if (end <= b) return;
    const v = note.velocity ?? 0.9;
    if (note.start <= b) {
      const left = (end - b) * spb;
      if (left > 0.1) this.synth.triggerAttackRelease(toneName(note.pitch), left, undefined, v);
      return;
    }
    void loadTone().then((Tone) => {
      const at = Tone.getTransport().seconds + (note.start - b) * spb;
      Tone.getTransport().schedule((time) => this.synth?.triggerAttackRelease(toneName(note.pitch), note.duration * spb, time, v), at);
    });
  }

  async metronomeClick(strong: boolean, velocity = 0.6): Promise<void> {
    await this.ensureReady(this.currentInstrument);
    this.metronome?.triggerAttackRelease(strong ? 'C6' : 'G5', '16n' as unknown as number, undefined, velocity);
  }

  setPlaybackClick(on: boolean): void {
    this.clickOn = on;
  }

  async dispose(): Promise<void> {
    try {
      await this.stop();
    } catch (error) {
      warn('ToneEngine.dispose.stop', error);
    }
    try {
      if (this.synth && !this.fallback) InstrumentLoader.getInstance().disposeInstrument(this.currentInstrument);
      else this.synth?.dispose();
      this.metronome?.dispose();
      for (const s of this.extraSynths.values()) s.dispose();
    } catch (error) {
      warn('ToneEngine.dispose.synths', error);
    }
    this.synth = null;
    this.metronome = null;
  }
}

let toneNow: (() => number) | null = null;

export class InPagePlayer implements Player {
  readonly engine = new ToneEngine();

  async warmUp(instrument = 'piano'): Promise<void> {
    const Tone = await loadTone();
    toneNow = () => Tone.now();
    await this.engine.warmUp(instrument);
  }

  async play(project: Project, options: PlayOptions): Promise<void> {
    const Tone = await loadTone();
    toneNow = () => Tone.now();
    await this.engine.play(project, options);
  }

  pause = () => this.engine.pause();
  stop = () => this.engine.stop();
  getPositionSeconds = () => this.engine.getPositionSeconds();
  previewNote = (pitch: number, instrument?: string, d?: number, v?: number) => this.engine.previewNote(pitch, instrument, d, v);
  releasePreviewNote = (pitch: number) => this.engine.releasePreviewNote(pitch);
  scheduleNoteLive = (note: ProjectNote) => this.engine.scheduleNoteLive(note);
  noteOnLive = (pitch: number, velocity?: number) => this.engine.noteOnLive(pitch, velocity);
  noteOffLive = (pitch: number) => this.engine.noteOffLive(pitch);
  metronomeClick = (strong: boolean, v?: number) => this.engine.metronomeClick(strong, v);
  setPlaybackClick = (on: boolean) => this.engine.setPlaybackClick(on);

  setMasterVolume(volume: number): void {
    void loadTone().then((Tone) => {
      const n = clamp(Number.isFinite(volume) ? volume : 1, 0, 1);
      const out = Tone.getDestination();
      out.mute = n === 0;
      if (n > 0) out.volume.value = 20 * Math.log10(n * n);
    }).catch(() => {});
  }

  dispose = () => this.engine.dispose();
}

export function createPlayer(): Player {
  if (isPluginWebView()) return new PluginPlayer();
  return isDesktopShell() ? new DesktopPlayer() : new InPagePlayer();
}

/** The Help menu's sound check: a plain in-page synthesiser plays A5. */
export async function playTestSound(): Promise<void> {
  const Tone = await loadTone();
  await Tone.start();
  const synth = new Tone.Synth().toDestination();
  synth.triggerAttackRelease('A5', '8n', undefined, 0.5);
  setTimeout(() => synth.dispose(), 1000);
}

/** One second of silent 8-bit mono PCM at 8000 Hz as a WAV file. */
export function silentWav(): Uint8Array {
  const samples = 8000;
  const bytes = new Uint8Array(44 + samples);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + samples, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true);
  view.setUint32(28, 8000, true);
  view.setUint16(32, 1, true);
  view.setUint16(34, 8, true);
  text(36, 'data');
  view.setUint32(40, samples, true);
  bytes.fill(128, 44);
  return bytes;
}

/**
 * Keeps the page's audio going: resumes a suspended context when the page is
 * seen or focused, and outside the desktop shell loops a silent sound from the
 * first click or key press on.
 */
export function installAudioContextKeeper(): () => void {
  const resume = () => {
    if (!tonePromise) return;
    void tonePromise.then((Tone) => {
      if (Tone.getContext().state !== 'running') return Tone.getContext().resume();
      return undefined;
    }).catch(() => {});
  };
  const onVisible = () => document.visibilityState === 'visible' && resume();
  document.addEventListener('visibilitychange', onVisible);
  window.addEventListener('focus', resume);
  let audio: HTMLAudioElement | null = null;
  const first = () => {
    document.removeEventListener('pointerdown', first, true);
    document.removeEventListener('keydown', first, true);
    if (isDesktopShell() || isPluginWebView() || typeof Audio === 'undefined') return;
    const bytes = silentWav();
    audio = new Audio(URL.createObjectURL(new Blob([bytes.buffer as ArrayBuffer], { type: 'audio/wav' })));
    audio.loop = true;
    audio.volume = 0.001;
    audio.play().catch(() => {});
  };
  document.addEventListener('pointerdown', first, true);
  document.addEventListener('keydown', first, true);
  return () => {
    document.removeEventListener('visibilitychange', onVisible);
    window.removeEventListener('focus', resume);
    document.removeEventListener('pointerdown', first, true);
    document.removeEventListener('keydown', first, true);
    audio?.pause();
  };
}
