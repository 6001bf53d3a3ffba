// The Settings dialog: six categories of titled sections, each a card of rows
// with segmented groups, drop-downs, sliders and folder choosers. Changes apply
// at once; there is no apply or cancel step.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { invoke, isDesktopShell, listen } from '../bridge/desktop';
import { pickFolder } from '../bridge/fileAccess';
import { ThemedSelect } from '../controls/ThemedSelect';
import {
  currentLanguage, LANGUAGES, languageName, readLanguagePreference, translate, translateInContext,
  writeLanguagePreference, type LanguagePreference, type Text,
} from '../i18n';
import { hostCapabilities, type SettingsCategory } from '../shell/hostCapabilities';
import { ModalDialog } from '../shell/ModalDialog';
import { updateCheckStore } from '../stores/otherStores';
import { settingsStore, UI_SCALES, type SettingsRecord, type SettingsState } from '../stores/settingsStore';
import { instrumentCatalogue, KEYS, releasedPresets, SCALES, TIME_SIGNATURES } from './catalogues';

export interface SettingsDialogProps {
  open: boolean;
  onClose: () => void;
  tooltipsEnabled?: boolean;
  onToggleTooltips?: () => void;
  contextualHelpEnabled?: boolean;
  onToggleContextualHelp?: () => void;
  onShowTourAgain?: () => void;
  onResetAll?: () => void;
}

const CATEGORY_LABELS: Record<SettingsCategory, Text> = {
  general: 'General',
  'new-projects': 'New Projects',
  harmony: 'Harmony',
  playback: 'Playback & Recording',
  files: 'Files',
  appearance: 'Appearance',
};

const CATEGORY_ICONS: Record<SettingsCategory, ReactNode> = {
  general: <path d="M8 1l1.2 2 2.3-.5.5 2.3 2 1.2-1.2 2 1.2 2-2 1.2-.5 2.3-2.3-.5L8 15l-1.2-2-2.3.5-.5-2.3-2-1.2 1.2-2-1.2-2 2-1.2.5-2.3 2.3.5zM8 5.5a2.5 2.5 0 100 5 2.5 2.5 0 000-5z" />,
  'new-projects': <path d="M3 1h6l4 4v10H3zM9 1v4h4M8 8v5M5.5 10.5h5" />,
  harmony: <path d="M5 12V3l8-2v9M5 12a2 2 0 11-4 0 2 2 0 014 0zM13 10a2 2 0 11-4 0 2 2 0 014 0z" />,
  playback: <path d="M8 1a7 7 0 110 14A7 7 0 018 1zM6.5 5v6l5-3z" />,
  files: <path d="M1 3h5l2 2h7v9H1z" />,
  appearance: <path d="M8 1a7 7 0 000 14c1 0 1.5-.7 1.5-1.5S9 12 9 11.3c0-.8.6-1.3 1.4-1.3H12a3 3 0 003-3C15 3.7 11.9 1 8 1zM4.5 8a1 1 0 110-2 1 1 0 010 2zM6.5 5a1 1 0 110-2 1 1 0 010 2zM10 5a1 1 0 110-2 1 1 0 010 2z" />,
};

// The dialog opens on General the first time and keeps the last category while the page lives.
let lastCategory: SettingsCategory = 'general';

interface Choice<T> {
  value: T;
  label: string;
}

function Segmented<T extends string | number | boolean>(props: {
  label: string;
  value: T;
  options: Choice<T>[];
  onChange: (value: T) => void;
  testId?: string;
}) {
  const off = translate('Off');
  return (
    <div className="seg-group" role="group" aria-label={props.label} data-testid={props.testId}>
      {props.options.map((o) => {
        const pressed = o.value === props.value;
        const look = pressed ? (o.label === off ? 'off' : 'selected') : undefined;
        return (
          <button
            key={String(o.value)}
            type="button"
            className="seg-option"
            aria-pressed={pressed}
            data-look={look}
            data-value={String(o.value)}
            data-testid={props.testId && `${props.testId}-${String(o.value)}`}
            onClick={() => props.onChange(o.value)}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

function onOff(label: string, value: boolean, onChange: (v: boolean) => void, testId?: string) {
  return (
    <Segmented
      label={label}
      testId={testId}
      value={value}
      options={[
        { value: true, label: translate('On') },
        { value: false, label: translate('Off') },
      ]}
      onChange={onChange}
    />
  );
}

interface RowSpec {
  label: string;
  control: ReactNode;
  description?: ReactNode;
  hidden?: boolean;
  testId?: string;
}

function Section({ title, rows }: { title: string; rows: RowSpec[] }) {
  const visible = rows.filter((r) => !r.hidden);
  if (visible.length === 0) return null;
  return (
    <section className="settings-section">
      <h3 className="settings-section__title">{title}</h3>
      <div className="settings-card">
        {visible.map((r, i) => (
          <div key={r.label} className="settings-row" data-testid={r.testId} data-divider={i > 0 ? 'true' : undefined}>
            <div className="settings-row__main">
              <span className="settings-row__label">{r.label}</span>
              <div className="settings-row__control">{r.control}</div>
            </div>
            {r.description && <p className="settings-row__description">{r.description}</p>}
          </div>
        ))}
      </div>
    </section>
  );
}

function FolderControl(props: { value: string | null; onChange: (v: string | null) => void; testId: string }) {
  const ask = translate('Ask each time');
  return (
    <div className="folder-row" data-testid={props.testId}>
      <span className={`folder-row__path${props.value ? '' : ' folder-row__path--dim'}`} title={props.value ?? ask}>
        {props.value ?? ask}
      </span>
      <button
        type="button"
        data-testid={`${props.testId}-choose`}
        onClick={async () => {
          const chosen = await pickFolder(props.value);
          if (chosen) props.onChange(chosen);
        }}
      >
        {translate('Choose…')}
      </button>
      {props.value && (
        <button type="button" data-testid={`${props.testId}-clear`} onClick={() => props.onChange(null)}>
          {translate('Clear')}
        </button>
      )}
    </div>
  );
}

function TempoField({ value, set }: { value: number; set: (v: number) => void }) {
  const [text, setText] = useState(String(value));
  const focused = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(String(value));
  }, [value]);
  return (
    <span className="tempo-field">
      <input
        type="number"
        min={20}
        max={300}
        step={1}
        aria-label={translate('Default tempo in beats per minute')}
        data-testid="settings-default-tempo"
        value={text}
        onFocus={() => (focused.current = true)}
        onChange={(e) => {
          setText(e.target.value);
          const typed = e.target.value === '' ? 0 : Number(e.target.value);
          if (Number.isFinite(typed)) set(typed);
        }}
        onBlur={(e) => {
          focused.current = false;
          const n = e.target.value.trim() === '' ? 0 : Number(e.target.value);
          const next = Number.isFinite(n) ? Math.min(300, Math.max(20, Math.round(n))) : 120;
          set(next);
          setText(String(next));
        }}
      />
      <span>{translate('BPM')}</span>
    </span>
  );
}

function MidiDevices({ s }: { s: SettingsState }) {
  const [devices, setDevices] = useState<{ id: string; name: string }[]>([]);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let alive = true;
    const ask = () =>
      invoke<{ id: string; name: string }[]>('midi_list_inputs')
        .then((list) => alive && setDevices(Array.isArray(list) ? list : []))
        .catch(() => alive && setDevices([]));
    ask();
    let unlisten: (() => void) | undefined;
    listen('midi-devices-changed', ask).then((fn) => (alive ? (unlisten = fn) : fn()));
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);
  return (
    <ThemedSelect
      value={s.midiInputDeviceId ?? ''}
      aria-label={translate('MIDI input device')}
      onChange={(e) => s.setMidiInputDeviceId(e.target.value || null)}
    >
      <option value="">{devices.length === 0 ? translate('No devices found') : translate('Select a device…')}</option>
      {devices.map((d) => (
        <option key={d.id} value={d.id}>
          {d.name}
        </option>
      ))}
    </ThemedSelect>
  );
}

function LanguageControl() {
  const [pref, setPref] = useState<LanguagePreference>(readLanguagePreference());
  const choose = (v: LanguagePreference) => {
    setPref(v);
    writeLanguagePreference(v);
  };
  if (LANGUAGES.length > 3) {
    return (
      <ThemedSelect value={pref} aria-label={translate('Language')} data-testid="settings-language" onChange={(e) => choose(e.target.value as LanguagePreference)}>
        <option value="system">{translate('System')}</option>
        {LANGUAGES.map((l) => (
          <option key={l.code} value={l.code} lang={l.code}>
            {l.name}
          </option>
        ))}
      </ThemedSelect>
    );
  }
  return (
    <Segmented
      label={translate('Language')}
      value={pref}
      options={[{ value: 'system' as LanguagePreference, label: translate('System') }, ...LANGUAGES.map((l) => ({ value: l.code as LanguagePreference, label: l.name }))]}
      onChange={choose}
    />
  );
}

function categoryContent(category: SettingsCategory, s: SettingsState, props: SettingsDialogProps, consent: string): ReactNode {
  const t = translate;
  const set = <K extends keyof SettingsRecord>(key: K) => (value: SettingsRecord[K]) => s.setSetting(key, value);
  switch (category) {
    case 'general':
      return (
        <>
          <Section
            title={t('Language')}
            rows={[
              {
                label: t('Language'),
                hidden: LANGUAGES.length <= 1,
                control: <LanguageControl />,
                description: t('Takes effect the next time Tessiro opens. System follows your computer\'s language.'),
              },
            ]}
          />
          <Section
            title={t('Startup & updates')}
            rows={[
              {
                label: t('On launch'),
                control: <Segmented label={t('On launch behavior')} value={s.restoreSessionOnLaunch} options={[{ value: false, label: t('Start fresh') }, { value: true, label: t('Restore last session') }]} onChange={set('restoreSessionOnLaunch')} />,
              },
              {
                label: t('Ask before quitting'),
                control: <Segmented label={t('Ask before quitting with unsaved changes')} testId="settings-confirm-quit" value={s.confirmQuitWithUnsavedChanges} options={[{ value: true, label: t('On') }, { value: false, label: t('Off') }]} onChange={set('confirmQuitWithUnsavedChanges')} />,
                description: t('A reminder to save a file first. Your work comes back either way.'),
              },
              {
                label: t('Check for updates'),
                control: (
                  <Segmented
                    label={t('Check for updates automatically')}
                    value={consent === 'granted'}
                    options={[{ value: true, label: t('Automatically') }, { value: false, label: t('Never') }]}
                    onChange={(v) => updateCheckStore.setState({ consent: v ? 'granted' : 'declined' })}
                  />
                ),
                description: t('Checks once a day. Nothing installs unless you choose to.'),
              },
            ]}
          />
          <Section
            title={t('Help')}
            rows={[
              {
                label: t('Tooltips'),
                hidden: !props.onToggleTooltips,
                control: onOff(t('Tooltips'), Boolean(props.tooltipsEnabled), (v) => v !== props.tooltipsEnabled && props.onToggleTooltips?.()),
                description: t('Short explanations when you hover a control. Also in the Help menu.'),
                testId: 'settings-tooltips',
              },
              {
                label: t('Contextual help'),
                hidden: !props.onToggleContextualHelp,
                control: onOff(t('Contextual help'), Boolean(props.contextualHelpEnabled), (v) => v !== props.contextualHelpEnabled && props.onToggleContextualHelp?.()),
                description: t('Markers next to controls that open the matching Help Center article.'),
              },
              {
                label: t('Guided tour'),
                hidden: !props.onShowTourAgain,
                control: (
                  <button type="button" onClick={() => props.onShowTourAgain?.()}>
                    {t('Show it again')}
                  </button>
                ),
                description: t('Starts the tour from the beginning. Also in the Help menu.'),
              },
            ]}
          />
        </>
      );
    case 'new-projects':
      return (
        <>
          <Section
            title={t('Tempo & meter')}
            rows={[
              { label: t('Tempo'), control: <TempoField value={s.defaultTempo} set={set('defaultTempo')} /> },
              {
                label: t('Time signature'),
                control: (
                  <ThemedSelect value={s.defaultTimeSignature.join('/')} aria-label={t('Default time signature')} onChange={(e) => s.setDefaultTimeSignature(e.target.value.split('/').map(Number) as [number, number])}>
                    {TIME_SIGNATURES.map((m) => (
                      <option key={m.join('/')} value={m.join('/')}>
                        {m.join('/')}
                      </option>
                    ))}
                  </ThemedSelect>
                ),
              },
              {
                label: t('Snap grid'),
                control: <Segmented label={t('Default snap grid')} value={s.defaultSnapGrid} options={[{ value: '1/4', label: '1/4' }, { value: '1/8', label: '1/8' }, { value: '1/16', label: '1/16' }, { value: 'off', label: t('Off') }]} onChange={set('defaultSnapGrid')} />,
                description: t('Where notes snap when you draw or move them in the piano roll.'),
              },
            ]}
          />
          <Section
            title={t('Key')}
            rows={[
              {
                label: t('Key'),
                control: (
                  <div className="key-row">
                    <Segmented
                      label={t('Key for new projects')}
                      value={s.defaultKey === null ? 'detect' : 'choose'}
                      options={[{ value: 'detect', label: t('Detect') }, { value: 'choose', label: t('Choose') }]}
                      onChange={(v) => s.setDefaultKeyAndScale(v === 'detect' ? null : s.defaultKey ?? 'C')}
                    />
                    {s.defaultKey !== null && (
                      <>
                        <ThemedSelect value={s.defaultKey} aria-label={t('Default key')} onChange={(e) => s.setDefaultKeyAndScale(e.target.value)}>
                          {KEYS.map(([id, label]) => (
                            <option key={id} value={id}>
                              {label}
                            </option>
                          ))}
                        </ThemedSelect>
                        <ThemedSelect value={s.defaultScale} aria-label={t('Default scale')} onChange={(e) => s.setDefaultKeyAndScale(s.defaultKey, e.target.value)}>
                          {SCALES.map(([id, label]) => (
                            <option key={id} value={id}>
                              {t(label)}
                            </option>
                          ))}
                        </ThemedSelect>
                      </>
                    )}
                  </div>
                ),
                description:
                  s.defaultKey !== null
                    ? t('New projects start in this key, and detection leaves it alone.')
                    : t('Detect reads it from the melody. Choose starts every project in one key.'),
              },
            ]}
          />
        </>
      );
    case 'harmony':
      return (
        <>
          <Section
            title={t('Starting harmony')}
            rows={[
              {
                label: t('Preset'),
                control: (
                  <ThemedSelect value={s.defaultPreset} aria-label={t('Default harmony preset')} onChange={(e) => s.setDefaultPreset(e.target.value)}>
                    {releasedPresets().map((p) => (
                      <option key={p.id} value={p.id}>
                        {p.name}
                      </option>
                    ))}
                  </ThemedSelect>
                ),
              },
              {
                label: t('Voice count'),
                control: (
                  <Segmented
                    label={t('Default voice count')}
                    value={s.defaultVoiceCount}
                    options={[1, 2, 3].map((n) => ({ value: n as 1 | 2 | 3, label: String(n) }))}
                    onChange={(n) => s.setMany(n === 1 && s.defaultPlacement === 'both' ? { defaultVoiceCount: n, defaultPlacement: 'below' } : { defaultVoiceCount: n })}
                    testId="settings-voice-count"
                  />
                ),
              },
              {
                label: t('Placement'),
                control: (
                  <Segmented
                    label={t('Default placement')}
                    value={s.defaultPlacement}
                    options={[
                      { value: 'above' as const, label: t('Above') },
                      { value: 'below' as const, label: t('Below') },
                      ...(s.defaultVoiceCount >= 2 ? [{ value: 'both' as const, label: t('Both') }] : []),
                    ]}
                    onChange={set('defaultPlacement')}
                    testId="settings-placement"
                  />
                ),
                description: t('Where harmony voices sit relative to the melody.'),
              },
              {
                label: t('Instrument'),
                control: (
                  <ThemedSelect value={s.defaultInstrument} aria-label={t('Default instrument')} onChange={(e) => s.setDefaultInstrument(e.target.value)}>
                    {instrumentCatalogue().map((i) => (
                      <option key={i.id} value={i.id}>
                        {i.name}
                      </option>
                    ))}
                  </ThemedSelect>
                ),
                description: t('The melody\'s starting sound. Change any track\'s sound from its button.'),
              },
            ]}
          />
          <Section
            title={t('Dice')}
            rows={[
              {
                label: t('Include Advanced Shaping'),
                control: onOff(t('Include Advanced Shaping in the dice'), s.randomizeIncludesAdvancedShaping, set('randomizeIncludesAdvancedShaping')),
                description: t('When it\'s off, the dice changes only preset, voices and placement.'),
              },
            ]}
          />
          <Section
            title={t('Chord names')}
            rows={[
              {
                label: t('Chord labels'),
                control: <Segmented label={t('Chord label style')} value={s.chordLabelStyle} options={[{ value: 'names' as const, label: t('Friendly') }, { value: 'numerals' as const, label: t('Roman') }, { value: 'both' as const, label: translateInContext('chord labels', 'Both') }]} onChange={set('chordLabelStyle')} />,
                description: t('How the chord readout names chords: C, I, or C (I).'),
              },
              {
                label: t('Bass note'),
                control: onOff(t('Bass note in chord names'), s.chordShowBassNote, set('chordShowBassNote')),
                description: t('Shows the lowest note when it isn\'t the root, like "C/E".'),
              },
              {
                label: t('In the score'),
                control: onOff(t('Chord names in the score'), s.scoreChordNames, set('scoreChordNames'), 'settings-score-chord-names'),
                description: t('Shows Tessiro\'s chord names above the music. A score you open keeps its own chord symbols either way.'),
              },
              {
                label: t('Alternatives'),
                control: onOff(t('Alternative chords in the score'), s.scoreChordAlternatives, set('scoreChordAlternatives')),
                description: t('Shows one or two other chords above each chord name in the score, a click away. Also on the row above the score.'),
              },
            ]}
          />
        </>
      );
    case 'playback':
      return (
        <>
          <Section
            title={t('Transport')}
            rows={[
              {
                label: t('Transport clock'),
                control: <Segmented label={t('Transport clock format')} value={s.transportTimeDisplay} options={[{ value: 'bars' as const, label: t('Bars') }, { value: 'time' as const, label: t('Time') }]} onChange={set('transportTimeDisplay')} />,
                description: t('Bars and beats (2.1.3) or clock time (0:04.5).'),
              },
              {
                label: t('Follow the playhead'),
                control: <Segmented label={t('Follow the playhead')} value={s.playheadFollowMode} options={[{ value: 'continuous' as const, label: t('Smoothly') }, { value: 'page' as const, label: t('By page') }]} onChange={set('playheadFollowMode')} />,
                description: t('Smoothly keeps the playhead in view as it moves. By page leaves the grid still and turns a page at the right edge.'),
              },
              {
                label: t('Light up the keys as notes play'),
                control: onOff(t('Light up the keys as notes play'), s.lightKeysDuringPlayback, set('lightKeysDuringPlayback')),
                description: t('The piano keys show the color of each note while it sounds.'),
              },
            ]}
          />
          <Section
            title={t('Editing')}
            rows={[
              {
                label: t('Hear notes as you edit'),
                control: onOff(t('Hear notes as you edit'), s.hearNotesWhileEditing, set('hearNotesWhileEditing')),
                description: t('Notes sound as you add, move or paint them. The piano keys always sound.'),
              },
            ]}
          />
          <Section
            title={t('Metronome')}
            rows={[
              { label: t('During playback'), control: onOff(t('Metronome during playback'), s.playbackMetronome, set('playbackMetronome')) },
              {
                label: t('While recording'),
                control: onOff(t('Metronome while recording'), s.recordMetronome, set('recordMetronome')),
                description: t('A click on each beat through the count-in and the take.'),
              },
              {
                label: t('Volume'),
                control: (
                  <span className="slider-row">
                    <input type="range" min={0} max={100} step={1} aria-label={t('Metronome volume')} value={s.metronomeVolume} onChange={(e) => s.setMetronomeVolume(Number(e.target.value))} />
                    <span>{s.metronomeVolume}%</span>
                  </span>
                ),
              },
              {
                label: t('Count-in'),
                control: <Segmented label={t('Count-in bars')} value={s.countInBars} options={[{ value: 0 as const, label: t('Off') }, { value: 1 as const, label: t('1 bar') }, { value: 2 as const, label: t('2 bars') }]} onChange={set('countInBars')} />,
                description: t('Bars of clicks before recording starts, so you can find the tempo.'),
              },
            ]}
          />
          <Section
            title={t('MIDI input')}
            rows={[
              { label: t('Device'), control: <MidiDevices s={s} />, description: t('The keyboard or controller Tessiro records from.') },
              {
                label: t('Use velocity from your keyboard'),
                control: onOff(t('Use velocity from your keyboard'), s.recordVelocityFromKeyboard, set('recordVelocityFromKeyboard')),
                description: t('On keeps how hard you played. Off records every note at one strength.'),
              },
            ]}
          />
        </>
      );
    case 'files': {
      const lang = currentLanguage();
      return (
        <>
          <Section
            title={t('Importing')}
            rows={[
              {
                label: t('Dropping a file onto notes'),
                control: <Segmented label={t('Dropping a file onto notes')} value={s.askBeforeReplacingNotes} options={[{ value: true, label: t('Ask first') }, { value: false, label: t('Just replace') }]} onChange={set('askBeforeReplacingNotes')} />,
                description: t('Ask before a dropped or opened MIDI file replaces what\'s on the grid.'),
              },
              {
                label: t('Importing two notes at once'),
                control: <Segmented label={t('Which note to keep when two start together')} value={s.pairNoteToKeep} options={[{ value: 'highest' as const, label: t('Highest') }, { value: 'loudest' as const, label: t('Loudest') }, { value: 'first' as const, label: t('First') }]} onChange={set('pairNoteToKeep')} />,
                description: t('When a melody you import has two notes that start together, Tessiro keeps one. Loudest keeps the one you played hardest, or the higher one if they\'re equally loud. Highest keeps the top note, the one a listener tends to follow. First keeps whichever sounded first.'),
              },
            ]}
          />
          <Section
            title={t('Exporting')}
            rows={[
              {
                label: t('Drag to DAW'),
                control: <Segmented label={t('What a Drag to DAW drop lands as')} value={s.dragDropSeparateTracks} options={[{ value: true, label: t('Separate tracks') }, { value: false, label: t('One track') }]} onChange={set('dragDropSeparateTracks')} />,
                description: t('Each voice on its own named track, or all on one. One file either way.'),
              },
              {
                label: t('Track names in exported files'),
                hidden: lang === 'en',
                control: <Segmented label={t('Track names in exported files')} value={s.exportTrackNameLanguage} options={[{ value: 'english' as const, label: t('English') }, { value: 'app' as const, label: languageName(lang) }]} onChange={set('exportTrackNameLanguage')} />,
                description: t('The parts\' names in MIDI and MusicXML files, and in what you drag to your DAW. A name you typed stays as you typed it. English is the default because some DAWs, Cubase among them, can\'t show accented or non-Latin names; Logic and REAPER can.'),
              },
              {
                label: t('Export folder'),
                hidden: !isDesktopShell(),
                control: <FolderControl value={s.defaultExportLocation} onChange={set('defaultExportLocation')} testId="settings-export-folder" />,
                description: t('Where MIDI, PDF and MusicXML exports go by default.'),
              },
            ]}
          />
          <Section
            title={t('Saving')}
            rows={[
              {
                label: t('Auto-save'),
                control: onOff(t('Enable auto-save'), s.autoSave, set('autoSave')),
                description: t('Keeps a working copy as you go, in case the app closes unexpectedly.'),
              },
              {
                label: t('Save interval'),
                hidden: !s.autoSave,
                control: <Segmented label={t('Auto-save interval')} value={s.autoSaveInterval} options={([1, 2, 5, 10] as const).map((n) => ({ value: n, label: t('{0}m', [n]) }))} onChange={set('autoSaveInterval')} />,
              },
              {
                label: t('Project folder'),
                hidden: !isDesktopShell(),
                control: <FolderControl value={s.projectFilesLocation} onChange={set('projectFilesLocation')} testId="settings-project-folder" />,
                description: t('Where projects are saved. Leave it empty to use Documents/Tessiro.'),
              },
            ]}
          />
        </>
      );
    }
    case 'appearance':
      return (
        <>
          <Section
            title={t('Look')}
            rows={[
              {
                label: t('Theme'),
                control: <Segmented label={t('Color theme')} value={s.theme} options={[{ value: 'dark' as const, label: t('Dark') }, { value: 'light' as const, label: t('Light') }, { value: 'system' as const, label: t('System') }]} onChange={set('theme')} testId="settings-theme" />,
                description: t('System follows your computer\'s setting.'),
              },
              {
                label: t('Text and control size'),
                control: <Segmented label={t('Text and control size')} value={s.uiScale} options={UI_SCALES.map((n) => ({ value: n, label: `${n}%` }))} onChange={set('uiScale')} testId="settings-ui-scale" />,
                description: t('Scales the whole window, like zooming a web page.'),
              },
              { label: t('Animations'), control: onOff(t('Enable animations'), s.animations, set('animations')) },
            ]}
          />
          <Section
            title={t('Labels')}
            rows={[
              {
                label: t('Note naming'),
                control: <Segmented label={t('Note naming')} value={s.noteNaming} options={[{ value: 'follow-key' as const, label: t('Follow key') }, { value: 'sharps' as const, label: t('Sharps') }, { value: 'flats' as const, label: t('Flats') }]} onChange={set('noteNaming')} />,
                description: t('Follow key spells notes the way the song\'s key does, like B♭ in F major.'),
              },
              {
                label: t('Note labels'),
                control: <Segmented label={t('Note label display')} value={s.noteLabels} options={[{ value: 'on' as const, label: t('On') }, { value: 'hover' as const, label: t('Hover only') }]} onChange={set('noteLabels')} />,
                description: t('Pitch names on the notes in the piano roll.'),
              },
              { label: t('Scale numbers'), control: onOff(t('Scale numbers'), s.scaleNumbers, set('scaleNumbers')), description: t('Each key note\'s number in the scale, beside the piano keys.') },
              {
                label: t('Show the selected notes\' values'),
                control: onOff(t('Show the selected notes\' values'), s.showNoteValues, set('showNoteValues')),
                description: t('A strip on the grid with their pitch, start, length and loudness, to drag or type exact values.'),
              },
              {
                label: t('Sixteenths in the clock'),
                control: onOff(t('Sixteenths in the clock'), s.transportShowSixteenths, set('transportShowSixteenths')),
                description: t('Bar, beat and sixteenth (2.1.3), or just bar and beat (2.1).'),
              },
            ]}
          />
          <Section
            title={t('Sheet music')}
            rows={[
              {
                label: t('Notes in the score'),
                control: <Segmented label={t('Notes in the score')} value={s.scoreColorVoices} options={[{ value: true, label: t('Color') }, { value: false, label: t('Black') }]} onChange={set('scoreColorVoices')} />,
                description: t('Color shows each part in its own color, as on the grid. Black looks like printed music. The PDF and printing are always black.'),
              },
              {
                label: t('Write rhythm to the nearest'),
                control: <Segmented label={t('Write the score\'s rhythm to the nearest')} value={s.scoreRhythmGrid} options={[{ value: 0.5 as const, label: t('Eighth') }, { value: 0.25 as const, label: t('Sixteenth') }, { value: 0.125 as const, label: t('Thirty-second') }]} onChange={set('scoreRhythmGrid')} />,
                description: t('Simpler or more exact rhythm on the page. What plays doesn\'t change.'),
              },
              { label: t('Write triplets'), control: onOff(t('Write triplets in the score'), s.scoreTriplets, set('scoreTriplets')), description: t('Notes played in threes show as triplets.') },
              {
                label: t('Check voice leading'),
                control: onOff(t('Check the voice leading in the score'), s.scoreVoiceLeadingMarks, set('scoreVoiceLeadingMarks')),
                description: t('Marks parallel fifths, crossings and more on notes you write or edit. On screen only, never printed.'),
              },
              {
                label: t('Paper size'),
                control: <Segmented label={t('Paper size for the score\'s PDF')} value={s.scorePaperSize} options={[{ value: 'letter' as const, label: t('Letter') }, { value: 'a4' as const, label: t('A4') }]} onChange={set('scorePaperSize')} />,
                description: t('The page the PDF and printing use.'),
              },
            ]}
          />
        </>
      );
  }
}

export function SettingsDialog(props: SettingsDialogProps) {
  const s = useStore(settingsStore);
  const consent = useStore(updateCheckStore, (u) => u.consent);
  const [category, setCategory] = useState<SettingsCategory>(lastCategory);
  const [confirming, setConfirming] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!props.open) setConfirming(false);
  }, [props.open]);

  const choose = (c: SettingsCategory) => {
    lastCategory = c;
    setCategory(c);
  };

  return (
    <ModalDialog open={props.open} onClose={props.onClose} ariaLabelledBy="settings-title" maxWidth={720} maxHeight="85vh" className="settings-dialog" testId="settings-dialog">
      <h2 id="settings-title" className="settings-title">
        {translate('Settings')}
      </h2>
      <div className="settings-body">
        <nav className="settings-categories" aria-label={translate('Settings categories')}>
          {hostCapabilities.categories.map((c) => (
            <button key={c} type="button" className="settings-category" aria-current={c === category ? 'page' : undefined} data-testid={`settings-category-${c}`} onClick={() => choose(c)}>
              <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" className="settings-category__icon">
                {CATEGORY_ICONS[c]}
              </svg>
              {translate(CATEGORY_LABELS[c])}
            </button>
          ))}
        </nav>
        <div className="settings-content" data-testid={`settings-pane-${category}`}>
          {categoryContent(category, s, props, consent)}
        </div>
      </div>
      <footer className="settings-footer">
        <button type="button" data-testid="settings-reset" onClick={() => setConfirming(true)}>
          {translate('Reset to Defaults')}
        </button>
      </footer>
      <ModalDialog open={props.open && confirming} onClose={() => setConfirming(false)} ariaLabelledBy="settings-reset-title" initialFocus={cancelRef} zIndex="calc(var(--z-modal) + 10)" showClose={false} testId="settings-reset-confirm" overlayTestId="settings-reset-overlay">
        <h2 id="settings-reset-title">{translate('Reset all settings?')}</h2>
        <p>{translate('Every setting goes back to its default, except Check for updates. Volume, looping and the guided tour reset too. Your projects aren\'t touched.')}</p>
        <div className="dialog-buttons">
          <button ref={cancelRef} type="button" onClick={() => setConfirming(false)}>
            {translate('Cancel')}
          </button>
          <button
            type="button"
            data-testid="settings-reset-confirm-button"
            onClick={() => {
              setConfirming(false);
              props.onResetAll?.();
            }}
          >
            {translate('Reset')}
          </button>
        </div>
      </ModalDialog>
    </ModalDialog>
  );
}
