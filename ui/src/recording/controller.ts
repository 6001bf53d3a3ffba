// The recording controller: the device connection that survives hot-plug,
// the count-in, the click, the playhead while a take runs, and the take
// itself, from the first accepted note to the commit.
import { handToLiveListeners, listMidiInputs, onMidiDevicesChanged, setMidiMonitoring, startMidi, stopMidi } from './midiInput';
import { TakeAccumulator, type MidiNoteEvent, type TakeNote } from './take';
import { BeatTicker, runCountIn, type CountInBeat } from './ticker';

export const EARLY_ACCEPT_MS = 90;
export const DEVICE_REFRESH_MS = 150;
/** How soon a device look that the sound system did not answer (a list, a connection) is made again. */
export const DEVICE_RETRY_MS = 1000;

export interface TakeRange {
  startBeat: number;
  endBeat: number;
}

export interface RecordingOptions {
  deviceId: string | null;
  tempoBpm: number;
  beatsPerBar: number;
  quartersPerBeat: number;
  countInBars: number;
  metronomeEnabled: boolean;
  metronomeVolume: number;
  metronomeClick(strong: boolean, velocity: number): void;
  onLiveNotes(notes: TakeNote[], range: TakeRange): void;
  onCommitTake(notes: TakeNote[], range: TakeRange): void;
  getStartBeat(): number;
  onPlayheadBeats(beats: number): void;
  recordVelocityFromKeyboard: boolean;
  onDeviceLost(): void;
  onMonoOverlap(): void;
}

export type RecordingPhase = 'idle' | 'count-in' | 'recording';

/** Why a request to start a take began none. */
export type RecordingRefusal = 'no MIDI input is chosen' | 'a take is counting in' | 'a take is running';

export interface RecordingView {
  phase: RecordingPhase;
  countInBeat: CountInBeat | null;
}

export interface ControllerClock {
  now(): number;
  frame(fn: () => void): number;
  cancelFrame(id: number): void;
}

const pageClock: ControllerClock = {
  now: () => performance.now(),
  frame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
};

export class RecordingController {
  private view: RecordingView = { phase: 'idle', countInBeat: null };
  private startBeat = 0;
  private monitoring = false;
  private accepting = false;
  private origin: number | null = null;
  private clockMap: { deviceUs: number; pageMs: number } | null = null;
  private take: TakeAccumulator | null = null;
  /** Presses of the take that the badge has already shown went into another note. */
  private reported = 0;
  private stopCountIn: (() => void) | null = null;
  private ticker: BeatTicker | null = null;
  private playhead: { pageMs: number; beat: number; frame: number | null } | null = null;
  private earlyTimer: ReturnType<typeof setTimeout> | null = null;
  private deviceTimer: ReturnType<typeof setTimeout> | null = null;
  private stopListening: (() => void) | null = null;
  private connectedTo: string | null | undefined = undefined;
  /** Connections asked for so far: only the last one's failure is looked at again. */
  private connects = 0;

  constructor(
    private readonly options: () => RecordingOptions,
    private readonly publish: (view: RecordingView) => void,
    private readonly clock: ControllerClock = pageClock,
  ) {}

  get state(): RecordingView {
    return this.view;
  }

  private setView(next: Partial<RecordingView>): void {
    this.view = { ...this.view, ...next };
    this.publish(this.view);
  }

  // ---- The device connection ----

  /** Follows the chosen device; called on mount and whenever it changes. */
  follow(deviceId: string | null): void {
    if (deviceId === this.connectedTo) return;
    this.connectedTo = deviceId;
    this.unfollow();
    if (!deviceId) {
      stopMidi();
      return;
    }
    this.connect(deviceId);
    this.stopListening = onMidiDevicesChanged(() => this.recheckIn(deviceId, DEVICE_REFRESH_MS));
  }

  private connect(deviceId: string): void {
    const attempt = ++this.connects;
    void startMidi(deviceId, (e) => this.handle(e), this.monitoring).then((connected) => {
      // A connection the program could not make (a sound system that did not answer in time) is
      // looked at again, unless a later one was asked for: the input comes back without a device change.
      if (!connected && attempt === this.connects && this.connectedTo === deviceId) this.recheckIn(deviceId, DEVICE_RETRY_MS);
    });
  }

  private recheckIn(deviceId: string, ms: number): void {
    if (this.deviceTimer !== null) clearTimeout(this.deviceTimer);
    this.deviceTimer = setTimeout(() => {
      this.deviceTimer = null;
      void this.recheck(deviceId);
    }, ms);
  }

  private async recheck(deviceId: string): Promise<void> {
    let inputs;
    try {
      inputs = await listMidiInputs();
    } catch {
      // A list that cannot be read (a sound system that does not answer now) is no device gone; it
      // is read again, since the connection may have gone with what changed.
      if (this.connectedTo === deviceId && this.deviceTimer === null) this.recheckIn(deviceId, DEVICE_RETRY_MS);
      return;
    }
    if (this.connectedTo !== deviceId) return;
    if (inputs.some((i) => i.id === deviceId)) {
      this.connect(deviceId);
    } else if (this.view.phase !== 'idle') {
      this.stopRecording(true);
      this.options().onDeviceLost();
    }
  }

  private unfollow(): void {
    if (this.deviceTimer !== null) clearTimeout(this.deviceTimer);
    this.deviceTimer = null;
    this.stopListening?.();
    this.stopListening = null;
  }

  dispose(): void {
    this.unfollow();
    this.reset();
    this.setView({ phase: 'idle', countInBeat: null });
    this.connectedTo = undefined;
    stopMidi();
  }

  // ---- Takes ----

  /** Starts a take; answers why none began, or null when one did. */
  startRecording(): RecordingRefusal | null {
    const o = this.options();
    if (!o.deviceId) return 'no MIDI input is chosen';
    if (this.view.phase !== 'idle') return `a take is ${this.view.phase === 'count-in' ? 'counting in' : 'running'}`;
    this.startBeat = o.getStartBeat();
    this.monitoring = true;
    this.take = null;
    this.reported = 0;
    this.clockMap = null;
    this.origin = null;
    setMidiMonitoring(true);
    if (o.countInBars <= 0) {
      this.beginTake();
      return null;
    }
    const length = o.countInBars * Math.max(1, o.beatsPerBar) * o.quartersPerBeat;
    if (this.startBeat - length >= 0) this.startPlayhead(this.startBeat - length);
    const countInMs = (length * 60000) / Math.max(1, o.tempoBpm);
    this.origin = this.clock.now() + countInMs;
    this.earlyTimer = setTimeout(() => {
      this.earlyTimer = null;
      this.accepting = true;
    }, Math.max(0, countInMs - EARLY_ACCEPT_MS));
    this.setView({ phase: 'count-in' });
    this.stopCountIn = runCountIn(o.countInBars, o.beatsPerBar, o.tempoBpm / o.quartersPerBeat, (beat) => {
      this.setView({ countInBeat: beat });
      const now = this.options();
      if (now.metronomeEnabled) now.metronomeClick(beat.strong, now.metronomeVolume);
    }, () => {
      this.stopCountIn = null;
      this.beginTake();
    }, () => this.clock.now());
    return null;
  }

  private beginTake(): void {
    const o = this.options();
    this.setView({ phase: 'recording', countInBeat: null });
    if (this.origin === null) this.origin = this.clock.now();
    this.accepting = true;
    if (!this.playhead) this.startPlayhead(this.startBeat);
    if (o.metronomeEnabled) {
      const perBar = Math.max(1, o.beatsPerBar);
      this.ticker = new BeatTicker(o.tempoBpm / o.quartersPerBeat, (i) => {
        const now = this.options();
        now.metronomeClick(i % perBar === 0, now.metronomeVolume);
      }, () => this.clock.now());
      this.ticker.start();
    }
  }

  private startPlayhead(beat: number): void {
    this.playhead = { pageMs: this.clock.now(), beat, frame: null };
    const step = () => {
      if (!this.playhead) return;
      this.options().onPlayheadBeats(this.playheadBeat());
      this.playhead.frame = this.clock.frame(step);
    };
    this.playhead.frame = this.clock.frame(step);
  }

  private playheadBeat(): number {
    if (!this.playhead) return this.startBeat;
    return this.playhead.beat + ((this.clock.now() - this.playhead.pageMs) / 1000) * (this.options().tempoBpm / 60);
  }

  private takeEnd(): number {
    return Math.max(this.startBeat, this.playhead ? this.playheadBeat() : this.startBeat);
  }

  handle(e: MidiNoteEvent): void {
    if (!this.accepting) {
      handToLiveListeners(e);
      return;
    }
    const o = this.options();
    if (!this.take) {
      const origin = this.origin ?? this.clock.now();
      const elapsed = this.clock.now() - origin;
      const deviceUs = e.tsUs - elapsed * 1000;
      this.take = new TakeAccumulator({ ts0Us: deviceUs, beat0: this.startBeat, tempoBpm: o.tempoBpm, useKeyVelocity: o.recordVelocityFromKeyboard });
      this.clockMap = { deviceUs, pageMs: origin };
    }
    // The badge shows where the line lost a press to a chord or a held top note: known only once keys are let go.
    if (this.take.push(e)) this.noteReductions(this.take.reductions());
    o.onLiveNotes(this.take.snapshot(e.tsUs), { startBeat: this.startBeat, endBeat: this.takeEnd() });
  }

  /**
   * Ends the take. With `deviceGone` a key still held ends where the device's last message was: nothing
   * after it was heard from the keyboard.
   */
  stopRecording(deviceGone = false): void {
    if (this.view.phase === 'idle') return;
    this.monitoring = false;
    this.accepting = false;
    setMidiMonitoring(false);
    const range = { startBeat: this.startBeat, endBeat: this.takeEnd() };
    if (this.take && this.clockMap) {
      const deviceNow = this.clockMap.deviceUs + (this.clock.now() - this.clockMap.pageMs) * 1000;
      const end = deviceGone ? Math.min(deviceNow, this.take.lastUs) : deviceNow;
      this.noteReductions(this.take.reductions(end));
      this.options().onCommitTake(this.take.finish(end), range);
    }
    this.reset();
    this.setView({ phase: 'idle', countInBeat: null });
  }

  private noteReductions(count: number): void {
    if (count <= this.reported) return;
    this.reported = count;
    this.options().onMonoOverlap();
  }

  private reset(): void {
    if (this.earlyTimer !== null) clearTimeout(this.earlyTimer);
    this.earlyTimer = null;
    this.stopCountIn?.();
    this.stopCountIn = null;
    this.ticker?.stop();
    this.ticker = null;
    if (this.playhead?.frame != null) this.clock.cancelFrame(this.playhead.frame);
    this.playhead = null;
    this.take = null;
    this.reported = 0;
    this.clockMap = null;
    this.accepting = false;
    this.monitoring = false;
  }
}
