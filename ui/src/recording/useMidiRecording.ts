// The recording controller as a hook: one controller for the component's
// life, given the newest options on every render.
import { useCallback, useEffect, useRef, useState } from 'react';
import { RecordingController, type RecordingOptions, type RecordingRefusal, type RecordingView } from './controller';

export interface MidiRecording extends RecordingView {
  isRecording: boolean;
  /** Starts a take; answers why none began, or null when one did. */
  startRecording(): RecordingRefusal | null;
  stopRecording(): void;
}

export function useMidiRecording(options: RecordingOptions): MidiRecording {
  const latest = useRef(options);
  latest.current = options;
  const [view, setView] = useState<RecordingView>({ phase: 'idle', countInBeat: null });
  const controller = useRef<RecordingController | null>(null);
  if (!controller.current) controller.current = new RecordingController(() => latest.current, setView);
  useEffect(() => {
    controller.current?.follow(options.deviceId);
  }, [options.deviceId]);
  useEffect(() => () => controller.current?.dispose(), []);
  const startRecording = useCallback(() => controller.current?.startRecording() ?? null, []);
  const stopRecording = useCallback(() => controller.current?.stopRecording(), []);
  return { ...view, isRecording: view.phase !== 'idle', startRecording, stopRecording };
}
