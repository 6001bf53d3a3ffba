// The main view's wiring of the recording controller: the project's tempo
// and meter, the settings, the shared playhead, the live melody while a take
// runs, the commit as one undo step, and the count-in overlay.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { isDesktopShell } from '../bridge/desktop';
import { isPluginWebView } from '../bridge/juce';
import { labelNextChange, resumeHistory, suspendHistory } from '../history/undo';
import { translate } from '../i18n';
import { clearChordAlternativesCache } from '../project/documentCommands';
import { isValidMeter, type ProjectNote, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { playheadPosition, transportControls } from '../playback/transportState';
import { provideCommandHandlers } from '../shell/commands';
import { viewStateStore } from '../shell/menuSync';
import { showHint, showStatus, showTakeNotice } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { recordingActions, recordingStore } from './recordingStore';
import { mergeTake, snapGridBeats, snapStarts, type TakeNote } from './take';
import { useMidiRecording } from './useMidiRecording';
import { usePluginCapture } from './usePluginCapture';
import { logRecording } from './recordLog';

// Inside a plug-in the plug-in captures what its host plays into it.
const useRecording = isPluginWebView() ? usePluginCapture : useMidiRecording;

export const MONO_BADGE_MS = 4000;

function melodyTrack(tracks: readonly Track[]): Track | undefined {
  return tracks.find((t) => t.type === 'melody') ?? tracks[0];
}

function asNotes(notes: (ProjectNote | TakeNote)[]): ProjectNote[] {
  return notes.map((n) => ({ ...n }));
}

export function RecordingHost() {
  const settings = useStore(settingsStore);
  const tempo = useStore(projectStore, (s) => s.project.tempo);
  const meter = useStore(projectStore, (s) => s.project.timeSignature);
  const before = useRef<ProjectNote[]>([]);
  const suspended = useRef(false);
  const monoTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hintShown = useRef(false);
  const valid = isValidMeter(meter);
  const tempoBpm = tempo > 0 ? tempo : 120;

  const setMelody = (notes: ProjectNote[]) => {
    const s = projectStore.getState();
    const melody = melodyTrack(s.project.tracks);
    if (melody) s.setNotes(melody.id, notes);
  };

  const recording = useRecording({
    deviceId: settings.midiInputDeviceId,
    tempoBpm,
    beatsPerBar: valid ? meter[0] : 4,
    quartersPerBeat: valid ? 4 / meter[1] : 1,
    countInBars: settings.countInBars,
    metronomeEnabled: settings.recordMetronome,
    metronomeVolume: settings.metronomeVolume / 100,
    metronomeClick: (strong, velocity) => transportControls.metronomeClick(strong, velocity),
    getStartBeat: () => (playheadPosition.get() * tempoBpm) / 60,
    onPlayheadBeats: (b) => playheadPosition.set((b * 60) / tempoBpm),
    recordVelocityFromKeyboard: settings.recordVelocityFromKeyboard,
    onLiveNotes: (notes, range) => {
      if (!suspended.current) {
        suspendHistory();
        suspended.current = true;
      }
      setMelody(asNotes(mergeTake(before.current, notes, range.startBeat)));
    },
    onCommitTake: (notes, range) => {
      if (notes.length > 0) {
        clearChordAlternativesCache();
        labelNextChange('Recording');
        const s = projectStore.getState();
        const melody = melodyTrack(s.project.tracks);
        if (melody) {
          const merged = asNotes(mergeTake(before.current, notes, range.startBeat));
          const { chordTimeline: _dropped, ...rest } = melody;
          s.setTracks([{ ...rest, notes: merged }]);
        }
        s.setKeyConfidence(null);
      }
      if (suspended.current) {
        suspended.current = false;
        resumeHistory();
      }
      playheadPosition.set((range.endBeat * 60) / tempoBpm);
      if (notes.length > 0) {
        recordingStore.setState({ showSnap: true });
        projectStore.getState().requestViewportReset();
      }
    },
    onDeviceLost: () => showTakeNotice(translate('MIDI device disconnected. The take was stopped, and what you played was kept'), true),
    onMonoOverlap: () => {
      recordingStore.setState({ monoBadge: true });
      if (monoTimer.current !== null) clearTimeout(monoTimer.current);
      monoTimer.current = setTimeout(() => recordingStore.setState({ monoBadge: false }), MONO_BADGE_MS);
      if (!hintShown.current) {
        hintShown.current = true;
        showHint(translate('Chords become one melody note. Tessiro keeps the top note.'));
      }
    },
  });

  const { isRecording, startRecording, stopRecording } = recording;
  const canRecord = isPluginWebView() || (isDesktopShell() && !!settings.midiInputDeviceId);
  const disabledReason = isDesktopShell() ? translate('Choose a MIDI input device in record options or Settings') : translate('MIDI recording is available in the desktop app');

  useEffect(() => {
    // `from` names what asked (the Record button, the menu command, Space during a take) in the log.
    const toggle = (from: string) => {
      const phase = recordingStore.getState().phase;
      if (phase !== 'idle') {
        logRecording(`${from} during the take's ${phase}: the take ends`);
        stopRecording();
        return;
      }
      if (!canRecord) {
        logRecording(`${from}: no take begins, no MIDI input is chosen`);
        showStatus(disabledReason);
        return;
      }
      const melody = melodyTrack(projectStore.getState().project.tracks);
      before.current = melody ? melody.notes.map((n) => ({ ...n })) : [];
      recordingStore.setState({ showSnap: false });
      if (settingsStore.getState().loopPlayback) {
        settingsStore.setState({ loopPlayback: false });
        showStatus(translate('Loop turned off. Recording does not follow the loop'));
      }
      const refused = startRecording();
      logRecording(refused ? `${from}: no take begins, ${refused}` : `${from}: a take begins`);
    };
    recordingActions.toggle = () => toggle('the Record button');
    recordingActions.snap = () => {
      const s = projectStore.getState();
      const melody = melodyTrack(s.project.tracks);
      recordingStore.setState({ showSnap: false });
      if (!melody) return;
      labelNextChange('Snap to grid');
      s.setNotes(melody.id, snapStarts(melody.notes, snapGridBeats(settingsStore.getState().defaultSnapGrid)));
    };
    const back = provideCommandHandlers({ toggleRecording: () => toggle('the Record command'), isRecording: () => recordingStore.getState().phase !== 'idle' });
    return () => {
      back();
      recordingActions.toggle = () => {};
      recordingActions.snap = () => {};
    };
  }, [canRecord, disabledReason, startRecording, stopRecording]);

  useEffect(() => {
    recordingStore.setState({
      phase: recording.phase,
      canRecord,
      disabledReason,
    });
    viewStateStore.setState({ recording: isRecording });
  }, [recording.phase, canRecord, disabledReason, isRecording]);

  // The snap chip shows only while the melody has notes.
  const melodyHasNotes = useStore(projectStore, (s) => (melodyTrack(s.project.tracks)?.notes.length ?? 0) > 0);
  useEffect(() => {
    if (!melodyHasNotes) recordingStore.setState({ showSnap: false });
  }, [melodyHasNotes]);

  useEffect(() => () => {
    if (monoTimer.current !== null) clearTimeout(monoTimer.current);
    if (suspended.current) resumeHistory();
  }, []);

  if (recording.phase !== 'count-in' || !recording.countInBeat) return null;
  const n = recording.countInBeat.beatInBar + 1;
  return (
    <div className="midi-countin-overlay" role="status" aria-live="assertive" aria-label={translate('Count-in beat {0}', [n])} data-testid="count-in-overlay">
      <span className="midi-countin-overlay__label">{translate('Get ready…')}</span>
      <span className="midi-countin-overlay__number">{n}</span>
    </div>
  );
}
