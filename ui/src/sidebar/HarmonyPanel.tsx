// The controls sidebar: the key section and the harmony panel with its preset
// menu, result, voices and placement rows and the advanced shaping accordion.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { ContextMenu } from '../controls/ContextMenu';
import { useTooltip } from '../help/helpSwitches';
import { useHelpOpener } from '../help/openHelpArticle';
import { ContextHelpMarker } from '../help/TooltipLayer';
import { translate, translateInContext, type Text } from '../i18n';
import {
  PRESET_META, UNTRANSLATED_SHORT_LABELS, isPresetId, presetDisplayName, presetMenu, presetMenuLabel, voiceCountChoices,
} from '../harmony/presets';
import {
  CLOSENESS_LEVELS, SATB, advancedShapingChanged, chooseVoiceLeading, choosePreset, chooseVoices, classifyCloseness,
  currentVoiceLeading, defaultPlacementFor, intervalEndingApplies, normaliseSettings, presetControls, resolveFourPart,
  restoredShaping, shownRows, voiceLeadingDefaults, voiceLeadingOffer, withShaping, type HarmonySettings, type Placement,
} from '../project/harmonySettings';
import { projectStore } from '../project/projectStore';
import { emitAppEvent } from '../shell/appEvents';
import { showStatus } from '../shell/notices';
import { generateStore } from '../harmony/generate';
import { settingsStore } from '../stores/settingsStore';
import { KeySection } from './KeySection';
import { motionLevel } from '../shell/motion';
import { fourPartRow, fourPartTexts, panelVoices, partLabel, placementLabel } from './fourPartTexts';

const set = (partial: Partial<HarmonySettings>) => projectStore.getState().setHarmonySettings(partial);

type SegOption<T> = { value: T; label: string; tooltip?: string; disabled?: boolean; inner?: string | null; motion?: 'enter' | 'leave' };

function Segmented<T extends string | number>({ testId, options, value, onChoose, label, defaultValue }: {
  testId: string; label: string; value: T | undefined;
  options: SegOption<T>[]; onChoose: (v: T) => void;
  /** Marks the default option with "Default" under it. */
  defaultValue?: T;
}) {
  return (
    <div className={`seg-group${defaultValue !== undefined ? ' seg-group--marked' : ''}`} role="radiogroup" aria-label={label} data-testid={testId}>
      {options.map((o) => {
        const button = <SegButton key={String(o.value)} testId={`${testId}-${o.value}`} option={o} checked={o.value === value} onChoose={() => onChoose(o.value)} />;
        if (defaultValue === undefined) return button;
        return (
          <span key={String(o.value)} className="seg-cell">
            {button}
            <span className="seg-default" data-testid={o.value === defaultValue ? `${testId}-default` : undefined} aria-hidden="true">
              {o.value === defaultValue ? translate('Default') : ''}
            </span>
          </span>
        );
      })}
    </div>
  );
}

function SegButton<T>({ option, checked, onChoose, testId }: { option: SegOption<T>; checked: boolean; onChoose: () => void; testId: string }) {
  const tip = useTooltip(option.tooltip ?? '');
  const motion = option.motion ? ` seg-option--${option.motion}` : '';
  return (
    <button
      type="button"
      role="radio"
      aria-checked={checked}
      aria-disabled={option.disabled || option.motion === 'leave' || undefined}
      className={`seg-option${checked ? ' seg-option--on' : ''}${option.disabled ? ' seg-option--unavailable' : ''}${motion}`}
      data-testid={option.motion === 'leave' ? undefined : testId}
      data-value={String(option.value)}
      onClick={() => !option.disabled && option.motion !== 'leave' && onChoose()}
      {...(option.tooltip ? tip : {})}
    >
      {option.label}
      {option.inner && <span className="seg-option__inner" data-testid={`${testId}-inner`}>{option.inner}</span>}
    </button>
  );
}

/** The values shown now, with those new since the last change marked entering
 *  and those just gone kept for a moment, marked leaving. The first showing
 *  does not animate. */
function useEnteringAndLeaving<T extends string | number>(values: readonly T[]): { value: T; motion?: 'enter' | 'leave' }[] {
  const key = values.join(',');
  const previous = useRef<readonly T[] | null>(null);
  const [leaving, setLeaving] = useState<{ key: string; values: T[] }>({ key: '', values: [] });
  const [entering, setEntering] = useState<{ key: string; values: T[] }>({ key: '', values: [] });
  useEffect(() => {
    const before = previous.current;
    previous.current = values;
    if (!before || motionLevel() === 'none') return undefined;
    const gone = before.filter((v) => !values.includes(v));
    const added = values.filter((v) => !before.includes(v));
    setLeaving({ key, values: gone });
    setEntering({ key, values: added });
    const timer = setTimeout(() => {
      setLeaving({ key: '', values: [] });
      setEntering({ key: '', values: [] });
    }, 200);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const out: { value: T; motion?: 'enter' | 'leave' }[] = values.map((v) => ({ value: v, motion: entering.key === key && entering.values.includes(v) ? 'enter' : undefined }));
  if (leaving.key === key) {
    for (const v of leaving.values) {
      const at = out.findIndex((o) => (typeof v === 'number' && typeof o.value === 'number' ? o.value > v : false));
      out.splice(at < 0 ? out.length : at, 0, { value: v, motion: 'leave' });
    }
  }
  return out;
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

function PresetButton({ preset }: { preset: string }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const tip = useTooltip(translate('Pick the primary harmony style.'));
  const help = useHelpOpener();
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
        <span className="preset-row__label" lang={UNTRANSLATED_SHORT_LABELS.has(PRESET_META[id].shortLabel) ? 'en' : undefined}>{presetMenuLabel(id, translate)}</span>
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
    <div className="preset-picker" data-tutorial="preset-selector">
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
        <span className="preset-button__name" lang="en">{presetDisplayName(preset)}</span>
        {meta && <span className="preset-button__tagline">{translate(meta.tagline)}</span>}
      </button>
      <ContextHelpMarker article="preset-overview" label={translate('Learn about Harmony Presets')} onOpen={help} />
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
  rules: { name: 'Voice-leading rules', line: 'How strictly the harmony follows classical voice-leading', options: [
    ['relaxed', 'Relaxed', 'freer movement; the core rules still hold'],
    ['standard', 'Standard', 'the textbook balance'],
    ['strict', 'Strict', 'follows the rules as closely as it can; on very dense songs it uses Standard to stay quick'],
  ] },
  leaps: { name: 'Leaps', line: 'How far the harmony parts may jump between notes', options: [
    ['natural', 'Natural', 'the textbook balance'],
    ['expressive', 'Expressive', 'lets the parts make bigger jumps'],
  ] },
  parallelMotion: { name: 'Parallel motion', line: 'Whether harmony parts may move together in fifths and octaves', options: [
    ['avoid', 'Avoid', 'keeps each part independent, as classical rules ask'],
    ['allow', 'Allow', 'parts slide together, as in pop and jazz'],
  ] },
} as const;

const DURATION_TIP = 'Duration controls note length: Staccato (short), Normal (matches melody), Legato (sustained).';
const HUMANIZE_TIP = 'Adds subtle, human timing and loudness. Off for tight/machine, Loose for the most natural feel.';
const MELODY_PART_HELP = 'Auto detects your melody\'s SATB role from tessitura. Choose a role manually only if you want to force a specific structural part.';

/** A helper paragraph: either one text or one line per option ("Label: what it does"). */
type Helper = Text | readonly (readonly [Text, Text])[];

function Row({ title, line, helper, tooltip, children, testId, marker }: {
  title: Text; line?: Text; helper: Helper; tooltip?: Text; children: React.ReactNode; testId: string;
  /** A help marker beside the title: its article and label. */
  marker?: { article: string; label: Text };
}) {
  const [info, setInfo] = useState(false);
  const help = useHelpOpener();
  const tip = useTooltip(tooltip ? translate(tooltip) : '');
  return (
    <div className="shaping-row" data-testid={testId}>
      <div className="shaping-row__head">
        <span className="shaping-row__title" {...(tooltip ? tip : {})}>{translate(title)}</span>
        <button type="button" className="shaping-row__info" data-testid={`${testId}-info`} aria-expanded={info}
          aria-label={translate(title)} onClick={() => setInfo((v) => !v)}>i</button>
        {marker && <ContextHelpMarker article={marker.article} label={translate(marker.label)} onOpen={help} />}
      </div>
      {line && <div className="shaping-row__line">{translate(line)}</div>}
      {info && (
        <div className="shaping-row__help" data-testid={`${testId}-help`}>
          {typeof helper === 'string'
            ? <p>{translate(helper)}</p>
            : helper.map(([label, help]) => <p key={label}><strong>{translate(label)}</strong>: {translate(help)}</p>)}
        </div>
      )}
      {children}
    </div>
  );
}

function MelodyPartNotice({ s, voices, placement, melody }: { s: HarmonySettings; voices: number; placement: Placement; melody: number[] }) {
  const role = normaliseSettings(s).fourPartRole;
  const r = resolveFourPart(melody, placement, voices, role);
  const t = fourPartTexts(r, role, melody.length, voices);
  if (t.noMelody) return <p className="shaping-row__note" data-testid="melody-part-notice">{t.noMelody}</p>;
  return (
    <div className="melody-role" data-testid="melody-part-notice">
      <div className="melody-role__card" data-testid="melody-role-card">
        <span className="melody-role__title">{translate('Your Melody Role')}</span>
        <strong data-testid="melody-role-part">{partLabel(t.card)}</strong>
      </div>
      <p className="shaping-row__note" data-testid="melody-role-note">{t.note}</p>
      {t.mismatch && <p className="shaping-row__note" data-testid="melody-role-mismatch">{t.mismatch}</p>}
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
  const vlDefaults = voiceLeadingDefaults(offer);
  const changed = advancedShapingChanged(s, voices, placement);
  const randomize = useStore(settingsStore, (st) => st.randomizeIncludesAdvancedShaping);
  const restoreTip = useTooltip(translate('Put every Advanced Shaping control back to its default'));
  const sixths = s.preset === 'simple-harmony-6ths';
  return (
    <section className={`shaping${open ? ' shaping--open' : ''}`}>
      <button type="button" className="shaping__header" data-testid="advanced-shaping-toggle" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <span className="shaping__chevron" aria-hidden="true">▸</span>
        {translate('ADVANCED SHAPING')}
        {changed && <span className="shaping__dot" data-testid="advanced-shaping-changed" aria-label={translate('Changed from the defaults')} />}
      </button>
      {open && (
        <div className={`shaping__body${motionLevel() === 'full' ? ' shaping__body--slide' : motionLevel() === 'fade' ? ' shaping__body--fade' : ''}`} data-testid="advanced-shaping">
          {controls.live.includes('melodyPart') && (
            <Row title="Melody's Part" line="Which of the four parts carries your melody" helper={MELODY_PART_HELP} testId="row-melody-part"
              marker={{ article: 'why-did-tessiro-do-that', label: "Learn about Melody's Part" }}>
              <Segmented testId="melody-part" label={translate("Melody's Part")} value={n.fourPartRole} defaultValue="auto"
                options={(['auto', ...SATB] as const).map((r) => ({ value: r, label: partLabel(r) }))}
                onChoose={(v) => set({ fourPartRole: v, ...withShaping(s, {}, { fourPartRole: v }) })} />
              <MelodyPartNotice s={s} voices={voices} placement={placement} melody={melody} />
            </Row>
          )}
          <Row title="Duration" line="The length of each harmony note" helper={DURATION_TIP} tooltip={DURATION_TIP} testId="row-duration">
            <Segmented testId="duration" label={translate('Duration')} value={n.articulation} defaultValue="normal"
              options={[{ value: 'staccato', label: translate('Staccato') }, { value: 'normal', label: translate('Normal') }, { value: 'legato', label: translate('Legato') }]}
              onChoose={(v) => set({ durationMode: v, ...withShaping(s, { articulation: v }) })} />
          </Row>
          <Row title="Harmonic Pace" line="How often the chords change under your melody" helper={PACE.map((p) => [p.label, p.tooltip] as const)} testId="row-pace">
            <Segmented testId="pace" label={translate('Harmonic Pace')} value={n.pace} defaultValue="busy"
              options={PACE.map((p) => ({ value: p.value, label: translate(p.label), tooltip: translate(p.tooltip) }))}
              onChoose={(v) => set({ harmonicPace: v })} />
          </Row>
          {(Object.keys(ROWS) as (keyof typeof ROWS)[]).filter((r) => shown[r]).map((r) => (
            <Row key={r} title={ROWS[r].name} line={ROWS[r].line} helper={ROWS[r].options.map(([, label, help]) => [label, help] as const)} testId={`row-${r}`}>
              <Segmented testId={`vl-${r}`} label={translate(ROWS[r].name)} value={values[r]} defaultValue={vlDefaults[r]}
                options={ROWS[r].options.map(([id, label, help]) => ({ value: id, label: translate(label), tooltip: translate(help), disabled: !(offer[r] as string[]).includes(id) }))}
                onChoose={(v) => set({ voiceLeading: chooseVoiceLeading(s.voiceLeading, offer, r, v) })} />
            </Row>
          ))}
          {controls.live.includes('closeness') && (
            <Row title="Closeness" line="How near the harmony sits to your melody" helper={CLOSENESS_LEVELS.map((c) => [c.label, c.help] as const)} testId="row-closeness">
              <Segmented testId="closeness" label={translate('Closeness')} value={classifyCloseness(n.closeness)} defaultValue="normal"
                options={CLOSENESS_LEVELS.map((c) => ({ value: c.id, label: translate(c.label), tooltip: translate(c.help) }))}
                onChoose={(v) => set(withShaping(s, { closeness: CLOSENESS_LEVELS.find((c) => c.id === v)!.value }))} />
            </Row>
          )}
          {controls.live.includes('humanize') && (
            <Row title="Humanize" line="Small timing and loudness differences, like real players" helper={HUMANIZE_TIP} tooltip={HUMANIZE_TIP} testId="row-humanize">
              <Segmented testId="humanize" label={translate('Humanize')} value={n.humanize} defaultValue="off"
                options={[{ value: 'off', label: translate('Off') }, { value: 'natural', label: translate('Natural') }, { value: 'loose', label: translate('Loose') }]}
                onChoose={(v) => set(withShaping(s, { humanize: v }))} />
            </Row>
          )}
          {intervalEndingApplies(s) && (
            <Row title="Last harmony note" testId="row-last-note" helper={[
              ['Keep the interval', sixths ? 'the harmony stays a sixth above the melody right to the end' : 'the harmony stays a third below the melody right to the end'],
              ['Land on the home chord', 'when the melody ends on a note of the key\'s main chord (in C major: C, E or G), the last harmony note moves onto that chord too. Nothing else changes'],
            ]}>
              <Segmented testId="last-note" label={translate('Last harmony note')} value={s.intervalEndingHome ? 'home' : 'keep'} defaultValue="keep"
                options={[{ value: 'keep', label: translate('Keep the interval') }, { value: 'home', label: translate('Land on the home chord') }]}
                onChoose={(v) => set({ intervalEndingHome: v === 'home' })} />
            </Row>
          )}
          <label className="shaping__switch">
            <input type="checkbox" data-testid="randomize-advanced" checked={randomize} onChange={(e) => settingsStore.setState({ randomizeIncludesAdvancedShaping: e.target.checked })} />
            {translate('Randomize advanced shaping')}
          </label>
          <p className="shaping-row__line">{translate('On: the dice also shuffles these controls (not just preset, voices, placement).')}</p>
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
  let single: string | null = null;
  let distinct: string | null = null;
  const fourPart = fourPartRow(s, melody);
  if (fourPart) {
    const { r, texts } = fourPart;
    options = r.options.map((o) => o.placement);
    active = r.active.placement;
    single = texts.singleOption;
    distinct = texts.distinct;
  }
  return (
    <div className="panel-row" data-tutorial="placement-controls">
      <div className="panel-row__title">{translate('Placement')}</div>
      <Segmented testId="placement" label={translate('Placement')} value={active}
        options={options.map((p) => ({ value: p, label: placementLabel(p), tooltip: tips[p], inner: single }))}
        onChoose={(v) => {
          set({ placement: v });
          emitAppEvent({ type: 'settings.placement.changed', placement: v });
        }} />
      {distinct && <p className="shaping-row__note" data-testid="placement-distinct">{distinct}</p>}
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

export function HarmonyPanel() {
  const s = useStore(projectStore, (st) => st.harmonySettings);
  const melodyNotes = useStore(projectStore, (st) => st.project.tracks.find((t) => t.type === 'melody')?.notes);
  const melody = useMemo(() => (melodyNotes ?? []).map((n) => n.pitch), [melodyNotes]);
  const controls = presetControls(s.preset);
  const counts = voiceCountChoices(s.preset);
  const animatedCounts = useEnteringAndLeaving(counts);
  const voices = panelVoices(s);
  const placement = s.placement ?? defaultPlacementFor(s.preset, voices);
  const help = useHelpOpener();
  return (
    <div className="harmony-panel" data-testid="harmony-panel">
      <KeySection />
      <div className="panel-heading">{translate('HARMONY CONTROLS')}</div>
      <PresetButton preset={s.preset} />
      <div className="panel-row">
        <div className="panel-row__title">
          {translate('Result')}
          <ContextHelpMarker article="replace-add-layer" label={translate('Learn about Replace Vs Add Layer')} onOpen={help} />
        </div>
        <Segmented testId="result" label={translate('Result')} value={s.resultHandling ?? 'replace'}
          options={[
            { value: 'replace', label: translate('Replace'), tooltip: translate('Clear the current harmony before generating a new one') },
            { value: 'layer', label: translate('Add layer'), tooltip: translate('Keep the current harmony and add another') },
          ]}
          onChoose={(v) => set({ resultHandling: v })} />
      </div>
      {controls.voicesRow && (
        <div className="panel-row" data-tutorial="voice-count">
          <div className="panel-row__title">
            {translate('Voices')}
            <ContextHelpMarker article="voices-control" label={translate('Learn about Voices')} onOpen={help} />
          </div>
          <Segmented testId="voices" label={translate('Voices')} value={voices}
            options={animatedCounts.map(({ value: c, motion }) => ({ value: c, motion, label: String(c), tooltip: c === 1 ? translate('{0} harmony line', [c]) : translate('{0} harmony lines', [c]) }))}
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
