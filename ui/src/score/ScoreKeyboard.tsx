// The keyboard under the score and everything that writes pitches into note
// input from outside the score's own keys: the keyboard window's presses and
// commands, notes from a MIDI keyboard, and the state the window shows.
import { useEffect, useMemo, useRef } from 'react';
import { useStore } from 'zustand';
import { KeyboardBar, type KeyboardEntry } from '../keyboard/KeyboardBar';
import { LOWEST_KEY } from '../keyboard/keyboardLayout';
import { canFloatKeyboard, keyboardFloatStore, onFloatKeyboard, onKeyboardState, subscribeKeyCommands, subscribeKeyPresses } from '../keyboard/keyboardWindowHost';
import { scalePitchClasses } from '../harmony/keyDetection';
import { spellPitch } from '../notation/spelling';
import { projectStore } from '../project/projectStore';
import { subscribeLiveMidi } from '../recording/midiInput';
import { transportControls } from '../playback/transportState';
import { provideCommandHandlers } from '../shell/commands';
import { viewStateStore } from '../shell/menuSync';
import { useNoticePart } from '../shell/noticePlace';
import { translate } from '../i18n';
import { spokenPitch } from './NotesListbox';
import { pressPitch, runEntryCommand, toggleScoreKeyboard, writeMidiChord } from './entryActions';
import { ChordCollector } from './entryInput';
import { targetTrack, type ScoreUi, type ScoreUiState } from './scoreKeys';

const ACCIDENTAL_LABEL: Record<string, string> = { '': '', '#': '♯', '##': '𝄪', b: '♭', bb: '𝄫' };

const ALTERS: Record<string, number> = { '': 0, '#': 1, '##': 2, b: -1, bb: -2 };

/** The 88 key labels ("F♯4") and spoken names ("F sharp 4") from MIDI 21, spelled in the key. */
export function keyNames(key: string | null | undefined, scale: string | null | undefined): { labels: string[]; names: string[] } {
  const tonic = key ? { tonicName: key, minor: scale === 'minor' } : { minor: false };
  const labels: string[] = [];
  const names: string[] = [];
  for (let p = LOWEST_KEY; p <= 108; p++) {
    const s = spellPitch(p, tonic);
    labels.push(`${s.letter}${ACCIDENTAL_LABEL[s.accidental]}${s.octave}`);
    names.push(spokenPitch(s.letter, ALTERS[s.accidental] ?? 0, s.octave, translate));
  }
  return { labels, names };
}

export function ScoreKeyboard({ ui, control }: { ui: ScoreUiState; control: ScoreUi }) {
  const open = useStore(viewStateStore, (s) => s.keyboardOpen);
  const floating = useStore(keyboardFloatStore, (s) => s.floating);
  const key = useStore(projectStore, (s) => s.project.key);
  const mode = useStore(projectStore, (s) => s.project.scale);
  // The view's handle changes with its engraving; the subscriptions below stay put and use the newest one.
  const controlRef = useRef(control);
  controlRef.current = control;
  const on = !!ui.entry?.on;
  const length = ui.entry?.length ?? 'quarter';
  const modifier = ui.entry?.modifier ?? 'plain';
  const entry: KeyboardEntry = useMemo(() => ({ on, length, modifier }), [on, length, modifier]);
  const scale = useMemo(() => scalePitchClasses(key, mode), [key, mode]);
  const { labels, names } = useMemo(() => keyNames(key, mode), [key, mode]);
  const status = on ? translate('Writes at the caret. Shift-click adds to the chord') : translate('Plays the note. Press N to write notes');

  useEffect(() => {
    const presses = subscribeKeyPresses((p) => pressPitch(controlRef.current, p.pitch, p.add));
    const commands = subscribeKeyCommands((c) => runEntryCommand(controlRef.current, c));
    const menu = provideCommandHandlers({ toggleKeyboard: () => toggleScoreKeyboard(controlRef.current) });
    return () => {
      presses();
      commands();
      menu();
    };
  }, []);

  useEffect(() => {
    if (canFloatKeyboard()) onKeyboardState({ status, names, labels, scale, entry });
  }, [status, names, labels, scale, entry]);

  // A MIDI keyboard: chords at the caret in note input, else the note only sounds.
  useEffect(() => {
    if (!on) {
      return subscribeLiveMidi((e) => {
        if (e.kind !== 'noteOn' || e.velocity === 0) return;
        const track = targetTrack(projectStore.getState().project.tracks, projectStore.getState().selectedTrackId);
        transportControls.previewNote(e.note, track?.instrument ?? 'piano', 0.4);
      });
    }
    const collector = new ChordCollector((pitches) => writeMidiChord(controlRef.current, pitches));
    const stop = subscribeLiveMidi((e) => collector.note(e.kind, e.note, e.velocity, e.tsUs / 1000));
    return () => {
      stop();
      collector.cancel();
    };
  }, [on]);

  // The notices floating over the foot of the editor stand above the keyboard, never over its keys.
  const bar = useNoticePart('keyboard');
  const shown = open && !floating;

  if (!shown) return null;
  return (
    <div className="score-keyboard" data-testid="score-keyboard" ref={bar}>
      <KeyboardBar onPress={(pitch, add) => pressPitch(control, pitch, add)} status={status} onClose={() => toggleScoreKeyboard(control)}
        onFloat={canFloatKeyboard() ? () => onFloatKeyboard(true) : undefined}
        nameOf={(p) => names[p - LOWEST_KEY]} labelOf={(p) => labels[p - LOWEST_KEY]} scale={scale} entry={entry}
        onCommand={(c) => runEntryCommand(control, c)} />
    </div>
  );
}

/** The corner button that shows or hides the keyboard. */
export function KeyboardToggle({ control }: { control: ScoreUi }) {
  const open = useStore(viewStateStore, (s) => s.keyboardOpen);
  return (
    <button type="button" className="score-keyboard-toggle" aria-pressed={open} data-testid="score-keyboard-toggle"
      aria-label={open ? translate('Hide the keyboard (K)') : translate('Show the keyboard (K)')}
      title={open ? translate('Hide the keyboard (K)') : translate('Show the keyboard (K)')} onClick={() => toggleScoreKeyboard(control)}>
      ⌨
    </button>
  );
}
