// Recording inside a plug-in: the notes the host sends the plug-in are
// captured by the plug-in while it is armed, in beats of the host's timeline
// while the host plays, else of the plug-in's own clock started at the
// playhead (with a count-in from the song's start). The page drains the
// capture a few times a second and shows the take as it grows; stopping
// commits it as the desktop recording does.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callNative, jsonAnswer } from '../bridge/juce';
import { hostTransportStore } from '../playback/pluginHost';
import type { RecordingOptions, RecordingRefusal, RecordingView } from './controller';
import { FIXED_VELOCITY, SHORTEST_NOTE_BEATS, type TakeNote } from './take';
import type { MidiRecording } from './useMidiRecording';

export const DRAIN_EVERY_MS = 150;
/** A note played this early before the take starts (the count-in's last moment) counts as on its first beat. */
export const EARLY_BEATS = 0.25;

interface Phrase {
  originBeat?: unknown;
  notes?: unknown;
}

/** The completed notes of a drained phrase, placed in beats of the timeline they were played on. */
export function phraseNotes(answer: unknown, useKeyVelocity: boolean): TakeNote[] {
  const phrase = jsonAnswer(answer) as Phrase | undefined;
  if (!phrase || !Array.isArray(phrase.notes)) return [];
  const origin = typeof phrase.originBeat === 'number' && Number.isFinite(phrase.originBeat) ? phrase.originBeat : 0;
  const out: TakeNote[] = [];
  for (const n of phrase.notes as Record<string, unknown>[]) {
    const pitch = n?.pitch, start = n?.startBeats, duration = n?.durationBeats, velocity = n?.velocity;
    if (typeof pitch !== 'number' || typeof start !== 'number' || !Number.isFinite(start)) continue;
    out.push({
      pitch: Math.round(pitch),
      start: origin + start,
      duration: Math.max(SHORTEST_NOTE_BEATS, typeof duration === 'number' && Number.isFinite(duration) ? duration : 0),
      velocity: useKeyVelocity && typeof velocity === 'number' ? Math.min(1, Math.max(0, velocity)) : FIXED_VELOCITY,
    });
  }
  return out;
}

export function usePluginCapture(options: RecordingOptions): MidiRecording {
  const latest = useRef(options);
  latest.current = options;
  const [view, setView] = useState<RecordingView>({ phase: 'idle', countInBeat: null });
  const take = useRef<{ notes: TakeNote[]; startBeat: number; clock: boolean; timer: ReturnType<typeof setInterval> | null; stopping: boolean } | null>(null);

  const range = (t: NonNullable<typeof take.current>) => ({
    startBeat: Math.min(t.startBeat, ...t.notes.map((n) => n.start)),
    endBeat: Math.max(t.startBeat, ...t.notes.map((n) => n.start + n.duration)),
  });

  const drain = useCallback(async () => {
    const t = take.current;
    if (!t) return;
    const drained = phraseNotes(await callNative('qvGetCapturedPhrase').catch(() => ''), latest.current.recordVelocityFromKeyboard);
    // Notes of the count-in are not part of the take.
    const added = drained.filter((n) => n.start >= t.startBeat - EARLY_BEATS).map((n) => (n.start < t.startBeat ? { ...n, start: t.startBeat } : n));
    if (take.current !== t || added.length === 0) return;
    t.notes = [...t.notes, ...added].sort((a, b) => a.start - b.start);
    latest.current.onLiveNotes(t.notes, range(t));
  }, []);

  const startRecording = useCallback((): RecordingRefusal | null => {
    if (take.current) return 'a take is running';
    const o = latest.current;
    const startBeat = Math.max(0, o.getStartBeat());
    const clock = !hostTransportStore.getState().playing;
    const t = { notes: [] as TakeNote[], startBeat, clock, timer: null as ReturnType<typeof setInterval> | null, stopping: false };
    take.current = t;
    setView({ phase: 'recording', countInBeat: null });
    void (async () => {
      await callNative('qvSetArmed', true);
      if (clock) {
        // The count-in clicks the beats before 0, so it is heard only from the song's start.
        const countIn = startBeat === 0 ? o.countInBars * Math.max(1, o.beatsPerBar) * o.quartersPerBeat : 0;
        const mode = o.metronomeEnabled ? 2 : countIn > 0 ? 1 : 0;
        await callNative('qvMetronome', mode, Math.min(1, Math.max(0, o.metronomeVolume)));
        await callNative('qvClockStart', o.tempoBpm, startBeat - countIn, o.beatsPerBar, Math.round(4 / o.quartersPerBeat));
      }
    })().catch(() => {});
    t.timer = setInterval(() => void drain(), DRAIN_EVERY_MS);
    return null;
  }, [drain]);

  const stopRecording = useCallback(() => {
    const t = take.current;
    if (!t || t.stopping) return;
    t.stopping = true;
    if (t.timer !== null) clearInterval(t.timer);
    void (async () => {
      await drain();
      take.current = null;
      await callNative('qvSetArmed', false).catch(() => {});
      if (t.clock) {
        await callNative('qvClockStop').catch(() => {});
        await callNative('qvMetronome', 0, 0.55).catch(() => {});
      }
      setView({ phase: 'idle', countInBeat: null });
      latest.current.onCommitTake(t.notes, range(t));
    })();
  }, [drain]);

  useEffect(() => () => {
    const t = take.current;
    if (t?.timer) clearInterval(t.timer);
    take.current = null;
    if (t) void callNative('qvSetArmed', false).catch(() => {});
  }, []);

  return { ...view, isRecording: view.phase !== 'idle', startRecording, stopRecording };
}
