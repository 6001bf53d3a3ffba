// The transport bar's record controls: the Record button, the record
// options caret and popover, the mono badge and the "Snap to grid" chip.
import './recording.css';
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useClosingPopover } from '../controls/menuBehaviour';
import { useTooltip } from '../help/helpSwitches';
import { isPluginWebView } from '../bridge/juce';
import { translate } from '../i18n';
import { settingsStore } from '../stores/settingsStore';
import { onMidiDevicesChanged, readMidiInputs, type MidiInput } from './midiInput';
import { recordingActions, recordingStore } from './recordingStore';
import { watchPressesOn } from './recordLog';

export function RecordOptionsPopover({ onClose, anchor }: { onClose: () => void; anchor: () => Element | null }) {
  const s = useStore(settingsStore);
  const [inputs, setInputs] = useState<MidiInput[]>([]);
  const box = useRef<HTMLDivElement>(null);
  useClosingPopover(true, () => [box.current, anchor()], onClose);
  useEffect(() => {
    let alive = true;
    if (isPluginWebView()) return undefined;
    const read = () => void readMidiInputs().then((list) => alive && setInputs(list));
    read();
    const stop = onMidiDevicesChanged(read);
    return () => {
      alive = false;
      stop();
    };
  }, []);
  const counts: [0 | 1 | 2, string][] = [[0, translate('Off')], [1, translate('1 bar')], [2, translate('2 bars')]];
  return (
    <div ref={box} className="record-options" role="dialog" aria-label={translate('Record options')} data-testid="record-options">
      <div className="record-options__row">
        <span>{translate('Count-in')}</span>
        <div className="record-options__segments" data-testid="record-count-in">
          {counts.map(([value, label]) => (
            <button key={value} type="button" data-value={value} aria-pressed={s.countInBars === value}
              className={s.countInBars === value ? 'strip-button--on' : undefined} onClick={() => settingsStore.setState({ countInBars: value })}>
              {label}
            </button>
          ))}
        </div>
      </div>
      <label className="record-options__row">
        <span>{translate('Metronome')}</span>
        <input type="checkbox" role="switch" checked={s.recordMetronome} data-testid="record-metronome"
          onChange={(e) => settingsStore.setState({ recordMetronome: e.target.checked })} />
      </label>
      {/* Inside a plug-in the host sends the notes; there is no device to choose. */}
      {!isPluginWebView() && <div className="record-options__row">
        <span>{translate('MIDI input')}</span>
        <select className="record-options__select" value={s.midiInputDeviceId ?? ''} aria-label={translate('MIDI input device')} data-testid="record-midi-input-select"
          onChange={(e) => settingsStore.setState({ midiInputDeviceId: e.target.value || null })}>
          <option value="">{inputs.length === 0 ? translate('No devices found') : translate('Select a device…')}</option>
          {inputs.map((i) => <option key={i.id} value={i.id}>{i.name}</option>)}
        </select>
      </div>}
      {!isPluginWebView() && inputs.length === 0 && <p className="record-options__hint">{translate('MIDI keyboards appear here automatically when plugged in.')}</p>}
    </div>
  );
}

export function RecordControls() {
  const shown = useStore(recordingStore);
  const [open, setOpen] = useState(false);
  const caret = useRef<HTMLButtonElement>(null);
  const record = useRef<HTMLButtonElement>(null);
  // A press on Record whose click never reaches it is logged with where it went, and one that began off it
  // during a take or beside it with where it began.
  useEffect(() => watchPressesOn(() => record.current, 'Record', () => recordingStore.getState().phase !== 'idle'), []);
  const recording = shown.phase !== 'idle';
  const tip = useTooltip(recording ? translate('Stop recording (Space)') : shown.canRecord ? translate('Record MIDI input')
    : shown.disabledReason ?? translate('Connect a MIDI input device to record'));
  const caretTip = useTooltip(translate('Record options'));
  const monoTip = useTooltip(translate('Recording captures a single melody line. A chord keeps its top note'));
  const snapTip = useTooltip(translate('Quantize the recorded notes to the grid'));
  return (
    <>
      <span className="transport-record-group">
      <button ref={record} type="button" className={`transport-button transport-record${recording ? ' transport-record--on' : ''}`} data-testid="record-button"
        aria-label={recording ? translate('Stop recording') : translate('Record')} disabled={!recording && !shown.canRecord}
        onClick={(e) => { e.currentTarget.blur(); recordingActions.toggle(); }} {...tip}>
        ●
      </button>
      <button ref={caret} type="button" className="transport-button transport-record-caret" data-testid="record-options-caret" aria-label={translate('Record options')}
        disabled={recording} aria-expanded={open} onClick={() => setOpen((v) => !v)} {...caretTip}>
        ▾
      </button>
      </span>
      {open && <RecordOptionsPopover onClose={() => setOpen(false)} anchor={() => caret.current} />}
      {shown.monoBadge && <span className="transport-mono-badge" data-testid="mono-badge" {...monoTip}>{translate('Chord kept its top note')}</span>}
      {shown.showSnap && !recording && (
        <button type="button" className="transport-chip" data-testid="snap-recording-chip" onClick={() => recordingActions.snap()} {...snapTip}>
          {translate('Snap to grid')}
        </button>
      )}
    </>
  );
}
