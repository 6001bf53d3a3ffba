// The controls sidebar: the key section and the harmony panel with its preset
// menu, result, voices and placement rows and the advanced shaping accordion.
import { useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { ContextMenu } from '../controls/ContextMenu';
import { useTooltip } from '../help/helpSwitches';
import { translate, translateInContext } from '../i18n';
import {
  PRESET_META, UNTRANSLATED_SHORT_LABELS, isPresetId, presetDisplayName, presetMenu, voiceCountChoices, type PresetId,
} from '../harmony/presets';
import {
  CLOSENESS_LEVELS, SATB, advancedShapingChanged, chooseVoiceLeading, choosePreset, chooseVoices, classifyCloseness,
  currentVoiceLeading, defaultPlacementFor, intervalEndingApplies, normaliseSettings, presetControls, resolveFourPart,
  restoredShaping, shownRows, voiceLeadingOffer, withShaping, type HarmonySettings, type Placement,
} from '../project/harmonySettings';
import { projectStore } from '../project/projectStore';
import { emitAppEvent } from '../shell/appEvents';
import { showStatus } from '../shell/notices';
import { generateStore } from '../harmony/generate';
import { detectKey, isMinorFamily, moveWays, SCALE_TABLE, SHARP_NAMES } from '../harmony/keyDetection';
import { moveSong } from '../harmony/moveSong';
import { settingsStore } from '../stores/settingsStore';

const set = (partial: Partial<HarmonySettings>) => projectStore.getState().setHarmonySettings(partial);

function Segmented<T extends string | number>({ testId, options, value, onChoose, label }: {
  testId: string; label: string; value: T | undefined;
  options: { value: T; label: string; tooltip?: string; disabled?: boolean }[]; onChoose: (v: T) => void;
}) {
  return (
    <div className="seg-group" role="radiogroup" aria-label={label} data-testid={testId}>
      {options.map((o) => (
        <SegButton key={String(o.value)} testId={`${testId}-${o.value}`} option={o} checked={o.value === value} onChoose={() => onChoose(o.value)} />
      ))}
    </div>
  );
}

function SegButton<T>({ option, checked, onChoose, testId }: { option: { value: T; label: string; tooltip?: string; disabled?: boolean }; checked: boolean; onChoose: () => void; testId: string }) {
  const tip = useTooltip(option.tooltip ?? '');
  return (
    <button
      type="button"
      role="radio"
      aria-checked={checked}
      aria-disabled={option.disabled || undefined}
      className={`seg-option${checked ? ' seg-option--on' : ''}${option.disabled ? ' seg-option--unavailable' : ''}`}
      data-testid={testId}
      data-value={String(option.value)}
      onClick={() => !option.disabled && onChoose()}
      {...(option.tooltip ? tip : {})}
    >
      {option.label}
    </button>
  );
}

function PresetIcon({ id }: { id: string }) {
  const chord = isPresetId(id) && PRESET_META[id].group === 'Chord-Based';
  return (
    <svg className="preset-icon" data-testid={`preset-icon-${id}`} viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
      {id === 'pedal-bass' ? (
        <>
          <rect x="3" y="5" width="6" height="3" rx="1.5" className="preset-icon--soft" />
          <rect x="12" y="9" width="6" height="3" rx="1.5" className="preset-icon--base" />
          <rect x="3" y="17" width="18" height="3" rx="1.5" className="preset-icon--deep" />
        </>
      ) : chord ? (
        [4, 10, 16].map((y, i) => <rect key={y} x="3" y={y} width="18" height="4" rx="2" className={['preset-icon--light', 'preset-icon--base', 'preset-icon--deep'][i]} />)
      ) : (
        [3, 13].map((x) => (
          <g key={x}>
            <rect x={x} y="6" width="7" height="3" rx="1.5" className="preset-icon--soft" />
            <rect x={x} y="14" width="7" height="3" rx="1.5" className="preset-icon--deep" />
          </g>
        ))
      )}
    </svg>
  );
}

function shortLabel(id: PresetId): string {
  const s = PRESET_META[id].shortLabel;
  return UNTRANSLATED_SHORT_LABELS.has(s) ? s : translate(s);
}

function PresetButton({ preset }: { preset: string }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const tip = useTooltip(translate('Pick the primary harmony style.'));
  const rect = button.current?.getBoundingClientRect();
  const menu = presetMenu();
  const items = menu.flatMap((g) => g.presets.map((id, i) => ({
    id,
    testId: `preset-option-${id}`,
    separatorBefore: i === 0,
    checked: id === preset,
    label: (
      <span className="preset-row">
        {i === 0 && <span className="preset-row__group">{translateInContext('style group', g.group)}</span>}
        <PresetIcon id={id} />
        <span className="preset-row__label">{shortLabel(id)}</span>
        <span className="preset-row__tagline" title={translate(PRESET_META[id].description)}>{translate(PRESET_META[id].tagline)}</span>
      </span>
    ),
    onSelect: () => {
      set(choosePreset(id));
      emitAppEvent({ type: 'preset.selected', preset: id });
    },
  })));
  const meta = isPresetId(preset) ? PRESET_META[preset] : null;
  const below = rect ? window.innerHeight - rect.bottom >= rect.top : true;
  return (
    <div className="preset-picker">
      <button
        ref={button}
        type="button"
        className="preset-button"
        data-testid="preset-button"
        aria-label={translate('Harmony Preset')}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => {
          setOpen((v) => !v);
          if (!open) emitAppEvent({ type: 'preset.opened', preset });
        }}
        {...tip}
      >
        <PresetIcon id={preset} />
        <span className="preset-button__name">{presetDisplayName(preset)}</span>
        {meta && <span className="preset-button__tagline">{translate(meta.tagline)}</span>}
      </button>
      {meta && <p className="preset-intent" data-testid="preset-intent">{translate(meta.userIntent)}</p>}
      <ContextMenu
        open={open}
        role="listbox"
        x={rect?.left ?? 0}
        y={below ? (rect?.bottom ?? 0) + 4 : Math.max(8, (rect?.top ?? 0) - 420)}
        label={translate('Select harmony preset')}
        testId="preset-menu"
        anchor={button.current}
        items={items}
        onClose={() => setOpen(false)}
      />
    </div>
  );
}

const PACE = [
  { value: 'busy', label: 'Busy', tooltip: 'Today\'s sound. The chords change with the melody.' },
  { value: 'moderate', label: 'Moderate', tooltip: 'Fewer chord changes than Busy, coming home to the key.' },
  { value: 'held', label: 'Held', tooltip: 'Hold ~1 chord per bar. Slow, sustained chords.' },
] as const;

const ROWS = {
  rules: { name: 'Voice-leading rules', line: 'How strictly the harmony follows classical voice-leading', options: [['relaxed', 'Relaxed'], ['standard', 'Standard'], ['strict', 'Strict']] },
  leaps: { name: 'Leaps', line: 'How far the harmony parts may jump between notes', options: [['natural', 'Natural'], ['expressive', 'Expressive']] },
  parallelMotion: { name: 'Parallel motion', line: 'Whether harmony parts may move together in fifths and octaves', options: [['avoid', 'Avoid'], ['allow', 'Allow']] },
} as const;

function Row({ title, line, children, testId }: { title: string; line: string; children: React.ReactNode; testId: string }) {
  return (
    <div className="shaping-row" data-testid={testId}>
      <div className="shaping-row__title">{translate(title)}</div>
      <div className="shaping-row__line">{translate(line)}</div>
      {children}
    </div>
  );
}

function AdvancedShaping({ s, voices, placement, melody }: { s: HarmonySettings; voices: number; placement: Placement; melody: number[] }) {
  const [open, setOpen] = useState(false);
  const n = normaliseSettings(s);
  const controls = presetControls(s.preset);
  const offer = voiceLeadingOffer(s.preset, voices, placement, n.pace);
  const shown = shownRows(offer);
  const values = currentVoiceLeading(s.voiceLeading, offer);
  const changed = advancedShapingChanged(s, voices, placement);
  const randomize = useStore(settingsStore, (st) => st.randomizeIncludesAdvancedShaping);
  const restoreTip = useTooltip(translate('Put every Advanced Shaping control back to its default'));
  const role = s.preset === 'four-part-satb' ? resolveFourPart(melody, placement, voices, n.fourPartRole) : null;
  return (
    <section className="shaping">
      <button type="button" className="shaping__header" data-testid="advanced-shaping-toggle" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        {translate('ADVANCED SHAPING')}
        {changed && <span className="shaping__dot" data-testid="advanced-shaping-changed" aria-label={translate('Changed from the defaults')} />}
      </button>
      {open && (
        <div className="shaping__body" data-testid="advanced-shaping">
          {controls.live.includes('melodyPart') && (
            <Row title="Melody's Part" line="Which of the four parts carries your melody" testId="row-melody-part">
              <Segmented testId="melody-part" label={translate("Melody's Part")} value={n.fourPartRole}
                options={(['auto', ...SATB] as const).map((r) => ({ value: r, label: r === 'bass' ? translateInContext('SATB role', 'Bass') : translate(r[0].toUpperCase() + r.slice(1)) }))}
                onChoose={(v) => set({ fourPartRole: v, ...withShaping(s, {}, { fourPartRole: v }) })} />
              {role && <p className="shaping-row__note" data-testid="melody-part-notice">{translate('Your Melody Role')}: {translate(role.part[0].toUpperCase() + role.part.slice(1))}</p>}
            </Row>
          )}
          <Row title="Duration" line="The length of each harmony note" testId="row-duration">
            <Segmented testId="duration" label={translate('Duration')} value={n.articulation}
              options={[{ value: 'staccato', label: translate('Staccato') }, { value: 'normal', label: translate('Normal') }, { value: 'legato', label: translate('Legato') }]}
              onChoose={(v) => set({ durationMode: v, ...withShaping(s, { articulation: v }) })} />
          </Row>
          <Row title="Harmonic Pace" line="How often the chords change under your melody" testId="row-pace">
            <Segmented testId="pace" label={translate('Harmonic Pace')} value={n.pace}
              options={PACE.map((p) => ({ value: p.value, label: translate(p.label), tooltip: translate(p.tooltip) }))}
              onChoose={(v) => set({ harmonicPace: v })} />
          </Row>
          {(Object.keys(ROWS) as (keyof typeof ROWS)[]).filter((r) => shown[r]).map((r) => (
            <Row key={r} title={ROWS[r].name} line={ROWS[r].line} testId={`row-${r}`}>
              <Segmented testId={`vl-${r}`} label={translate(ROWS[r].name)} value={values[r]}
                options={ROWS[r].options.map(([id, label]) => ({ value: id, label: translate(label), disabled: !(offer[r] as string[]).includes(id) }))}
                onChoose={(v) => set({ voiceLeading: chooseVoiceLeading(s.voiceLeading, offer, r, v) })} />
            </Row>
          ))}
          {controls.live.includes('closeness') && (
            <Row title="Closeness" line="How near the harmony sits to your melody" testId="row-closeness">
              <Segmented testId="closeness" label={translate('Closeness')} value={classifyCloseness(n.closeness)}
                options={CLOSENESS_LEVELS.map((c) => ({ value: c.id, label: translate(c.label), tooltip: translate(c.help) }))}
                onChoose={(v) => set(withShaping(s, { closeness: CLOSENESS_LEVELS.find((c) => c.id === v)!.value }))} />
            </Row>
          )}
          {controls.live.includes('humanize') && (
            <Row title="Humanize" line="Small timing and loudness differences, like real players" testId="row-humanize">
              <Segmented testId="humanize" label={translate('Humanize')} value={n.humanize}
                options={[{ value: 'off', label: translate('Off') }, { value: 'natural', label: translate('Natural') }, { value: 'loose', label: translate('Loose') }]}
                onChoose={(v) => set(withShaping(s, { humanize: v }))} />
            </Row>
          )}
          {intervalEndingApplies(s) && (
            <Row title="Last harmony note" line="" testId="row-last-note">
              <Segmented testId="last-note" label={translate('Last harmony note')} value={s.intervalEndingHome ? 'home' : 'keep'}
                options={[{ value: 'keep', label: translate('Keep the interval') }, { value: 'home', label: translate('Land on the home chord') }]}
                onChoose={(v) => set({ intervalEndingHome: v === 'home' })} />
            </Row>
          )}
          <label className="shaping__switch">
            <input type="checkbox" data-testid="randomize-advanced" checked={randomize} onChange={(e) => settingsStore.setState({ randomizeIncludesAdvancedShaping: e.target.checked })} />
            {translate('Randomize advanced shaping')}
          </label>
          <button type="button" className="header-button" data-testid="restore-defaults" disabled={!changed}
            onClick={() => {
              set(restoredShaping(s, voices, placement));
              showStatus(translate('Advanced Shaping is back to its defaults'));
            }} {...restoreTip}>
            {translate('Restore defaults')}
          </button>
        </div>
      )}
    </section>
  );
}

function PlacementRow({ s, voices, melody }: { s: HarmonySettings; voices: number; melody: number[] }) {
  const controls = presetControls(s.preset);
  const notice = useStore(generateStore, (g) => g.notice);
  const tips = {
    above: translate('Place harmony above the melody. Usually brighter'),
    below: translate('Place harmony below the melody. Usually warmer'),
    both: translate('Place harmony above and below for a wider arrangement'),
  };
  if (controls.placementRow === 'none') return null;
  if (controls.placementRow === 'orientation') {
    return (
      <div className="panel-row">
        <div className="panel-row__title">{translate('Orientation')}</div>
        <Segmented testId="placement" label={translate('Orientation')} value={s.placement === 'above' ? 'above' : 'below'}
          options={[{ value: 'below', label: `${translate('3rd Above +')} ${translate('Octave Below')}` }, { value: 'above', label: `${translate('3rd Below +')} ${translate('Octave Above')}` }]}
          onChoose={(v) => {
            set({ placement: v });
            emitAppEvent({ type: 'settings.placement.changed', placement: v });
          }} />
      </div>
    );
  }
  let options: Placement[] = voices <= 1 ? ['above', 'below'] : ['above', 'below', 'both'];
  let active: Placement = s.placement ?? defaultPlacementFor(s.preset, voices);
  if (s.preset === 'four-part-satb' && (melody.length > 0 || normaliseSettings(s).fourPartRole !== 'auto')) {
    const r = resolveFourPart(melody, active, voices, normaliseSettings(s).fourPartRole);
    options = r.options.map((o) => o.placement);
    active = r.active.placement;
  }
  return (
    <div className="panel-row">
      <div className="panel-row__title">{translate('Placement')}</div>
      <Segmented testId="placement" label={translate('Placement')} value={active}
        options={options.map((p) => ({ value: p, label: translate(p[0].toUpperCase() + p.slice(1)), tooltip: tips[p] }))}
        onChoose={(v) => {
          set({ placement: v });
          emitAppEvent({ type: 'settings.placement.changed', placement: v });
        }} />
      {notice && (
        <div className="placement-notice" data-testid="placement-notice">
          <strong>{notice.title}</strong>
          <p>{notice.body}</p>
          {notice.requestedSummary && notice.actualSummary && (
            <dl>
              <dt>{translate('Requested')}</dt><dd>{notice.requestedSummary}</dd>
              <dt>{translate('Used')}</dt><dd>{notice.actualSummary}</dd>
            </dl>
          )}
        </div>
      )}
    </div>
  );
}

function KeySection() {
  const project = useStore(projectStore, (s) => s.project);
  const keySource = useStore(projectStore, (s) => s.keySource);
  const melody = project.tracks.find((t) => t.type === 'melody')?.notes ?? [];
  const detectTip = useTooltip(keySource === 'auto' && project.key ? translate('Switch to free mode') : translate('Auto-detect key from melody'));
  const scaleName = SCALE_TABLE.find((x) => x.id === project.scale)?.name;
  const detected = keySource === 'auto' && !!project.key && !!project.scale;
  const [menu, setMenu] = useState<'scale' | 'move' | null>(null);
  const scaleButton = useRef<HTMLButtonElement>(null);
  const moveButton = useRef<HTMLButtonElement>(null);
  const scaleTip = useTooltip(translate('Select scale type for harmony generation'));
  const anchor = menu === 'scale' ? scaleButton.current : moveButton.current;
  const r = anchor?.getBoundingClientRect();
  const minor = isMinorFamily(project.scale);
  const hasNotes = project.tracks.some((t) => t.notes.length > 0);
  return (
    <section className="key-section" data-testid="key-section">
      <div className="panel-heading">{translate('KEY & SCALE')}</div>
      <div className="key-section__row">
        <span className="key-section__key" data-testid="key-label">
          {project.key ? `${project.key.replace('#', '♯').replace(/^([A-G])b/, '$1♭')} ${translate(scaleName ?? 'Major')}` : translate('No key yet')}
        </span>
        <button type="button" className="header-button" data-testid="key-detect" disabled={!detected && melody.length === 0}
          onClick={() => {
            if (detected) projectStore.getState().setKeySource('manual');
            else {
              const d = detectKey(melody);
              projectStore.setState((s) => ({ project: { ...s.project, key: d.key, scale: d.scale }, keySource: 'auto', keyConfidence: d.confidence }));
            }
          }} {...detectTip}>
          {detected ? translate('Detected') : translate('Detect')}
        </button>
      </div>
      <div className="key-section__status">{project.key ? (keySource === 'manual' ? translate('Manual') : translate('Auto-detected')) : translate('Add notes or import')}</div>
      <div className="key-section__row">
        <button ref={scaleButton} type="button" className="header-button" data-testid="scale-select" disabled={!project.key} onClick={() => setMenu(menu === 'scale' ? null : 'scale')} {...scaleTip}>
          {translate(scaleName ?? 'Major')} ▾
        </button>
        <button ref={moveButton} type="button" className="header-button" data-testid="move-song" disabled={!project.key || !hasNotes} onClick={() => setMenu(menu === 'move' ? null : 'move')}>
          {translate('Move the song to a new key…')}
        </button>
      </div>
      <ContextMenu open={menu !== null} role="listbox" x={r?.left ?? 0} y={(r?.bottom ?? 0) + 4} anchor={anchor} onClose={() => setMenu(null)}
        label={menu === 'scale' ? translate('Scale') : translate('Move the song')} testId={menu === 'scale' ? 'scale-menu' : 'move-song-menu'}
        items={menu === 'scale'
          ? SCALE_TABLE.map((sc) => ({ id: sc.id, testId: `scale-${sc.id}`, label: translate(sc.name), checked: sc.id === project.scale,
            onSelect: () => projectStore.setState((st) => ({ project: { ...st.project, scale: sc.id }, keySource: 'manual', keyConfidence: null })) }))
          : SHARP_NAMES.map((k) => {
            const ways = moveWays(project, k);
            return { id: k, testId: `move-to-${k}`, disabled: ways.preselected === null, label: minor ? translate('Move to {0} minor', [k]) : translate('Move to {0} major', [k]),
              detail: ways.preselected === null ? '' : ways.preselected > 0 ? translate('Higher') : translate('Lower'),
              onSelect: () => {
                if (ways.preselected !== null) moveSong(ways.preselected);
              } };
          })} />
    </section>
  );
}

export function HarmonyPanel() {
  const s = useStore(projectStore, (st) => st.harmonySettings);
  const melodyNotes = useStore(projectStore, (st) => st.project.tracks.find((t) => t.type === 'melody')?.notes);
  const melody = useMemo(() => (melodyNotes ?? []).map((n) => n.pitch), [melodyNotes]);
  const controls = presetControls(s.preset);
  const counts = voiceCountChoices(s.preset);
  const voices = Math.min(counts[counts.length - 1], s.voices ?? 1);
  const placement = s.placement ?? defaultPlacementFor(s.preset, voices);
  return (
    <div className="harmony-panel" data-testid="harmony-panel">
      <KeySection />
      <div className="panel-heading">{translate('HARMONY CONTROLS')}</div>
      <PresetButton preset={s.preset} />
      <div className="panel-row">
        <div className="panel-row__title">{translate('Result')}</div>
        <Segmented testId="result" label={translate('Result')} value={s.resultHandling ?? 'replace'}
          options={[
            { value: 'replace', label: translate('Replace'), tooltip: translate('Clear the current harmony before generating a new one') },
            { value: 'layer', label: translate('Add layer'), tooltip: translate('Keep the current harmony and add another') },
          ]}
          onChoose={(v) => set({ resultHandling: v })} />
      </div>
      {controls.voicesRow && (
        <div className="panel-row">
          <div className="panel-row__title">{translate('Voices')}</div>
          <Segmented testId="voices" label={translate('Voices')} value={voices}
            options={counts.map((c) => ({ value: c, label: String(c), tooltip: c === 1 ? translate('{0} harmony line', [c]) : translate('{0} harmony lines', [c]) }))}
            onChoose={(v) => {
              set(chooseVoices(s.preset, v));
              emitAppEvent({ type: 'settings.voices.changed', voices: v });
            }} />
        </div>
      )}
      <PlacementRow s={s} voices={voices} melody={melody} />
      <AdvancedShaping s={s} voices={voices} placement={placement} melody={melody} />
    </div>
  );
}
