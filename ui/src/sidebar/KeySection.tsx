// The "KEY & SCALE" section of the controls sidebar: the detected key with its
// candidate menu and status line, the scale choice, the circle-of-fifths key
// picker and moving the whole song to another key.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { ContextMenu, type ContextMenuItem } from '../controls/ContextMenu';
import { useTooltip } from '../help/helpSwitches';
import { ContextHelpMarker } from '../help/TooltipLayer';
import { useHelpOpener } from '../help/openHelpArticle';
import { translate } from '../i18n';
import { detectKey, isMinorFamily, moveWays, parseKeyName, SCALE_TABLE, type DetectNote, type KeyDetection } from '../harmony/keyDetection';
import { moveSong } from '../harmony/moveSong';
import { melodyFingerprint } from '../project/model';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import {
  MAJOR_RING, MINOR_RING, candidateRows, keyDisplay, keyStatusLine, moveActionLabel, moveWayLabel, otherHint, primaryHint,
  ringKeyName, ringLabel,
} from './keyTexts';

function applyDetection(d: KeyDetection, melody: readonly DetectNote[]) {
  projectStore.setState((s) => ({
    project: { ...s.project, key: d.key, scale: d.scale },
    keySource: 'auto', keyConfidence: d.confidence, lastDetectedFingerprint: melodyFingerprint(melody),
  }));
}

function setManualKey(key: string, scale: string) {
  projectStore.setState((s) => ({ project: { ...s.project, key, scale }, keySource: 'manual', keyConfidence: null }));
}

function sameKey(a: string | null, b: string | null): boolean {
  const x = parseKeyName(a);
  const y = parseKeyName(b);
  return !!x && !!y && x.pitchClass === y.pitchClass;
}

function KeyWheel({ minorFamily, selected, flats, enabled, onPick, testId }: {
  minorFamily: boolean | null; selected: { key: string; minor: boolean } | null; flats: boolean;
  /** Which rings can be picked: both (null), or only the major or the minor one. */
  enabled: 'both' | 'major' | 'minor'; onPick: (key: string, minor: boolean) => void; testId: string;
}) {
  const ring = (keys: string[], minor: boolean, radius: number) => keys.map((k, i) => {
    const angle = (i / 12) * 2 * Math.PI - Math.PI / 2;
    const on = !!selected && selected.minor === minor && sameKey(selected.key, k);
    const disabled = enabled !== 'both' && (enabled === 'minor') !== minor;
    return (
      <button key={`${minor}-${k}`} type="button" disabled={disabled}
        className={`key-wheel__segment${minor ? ' key-wheel__segment--minor' : ''}${on ? ' key-wheel__segment--on' : ''}`}
        data-testid={`${testId}-${minor ? 'minor' : 'major'}-${k}`} aria-pressed={on}
        style={{ left: `${50 + radius * Math.cos(angle)}%`, top: `${50 + radius * Math.sin(angle)}%` }}
        onClick={() => onPick(ringKeyName(k, flats), minor)}>
        {ringLabel(k, minor, flats)}
      </button>
    );
  });
  return (
    <div className={`key-wheel${minorFamily === null ? '' : minorFamily ? ' key-wheel--minor' : ' key-wheel--major'}`} data-testid={testId}>
      {ring(MAJOR_RING, false, 42)}
      {ring(MINOR_RING, true, 25)}
    </div>
  );
}

function KeyPicker({ mode, onClose, melody, live }: { mode: 'pick' | 'move'; onClose: () => void; melody: readonly DetectNote[]; live: KeyDetection | null }) {
  const project = useStore(projectStore, (s) => s.project);
  const keySource = useStore(projectStore, (s) => s.keySource);
  const override = useStore(settingsStore, (s) => s.noteNamingOverride);
  const flats = override === 'flats';
  const minor = isMinorFamily(project.scale);
  const [target, setTarget] = useState<string | null>(null);
  const [way, setWay] = useState<number | null>(null);
  const ways = target ? moveWays(project, target) : null;
  const resetTip = useTooltip(translate('Reset to auto-detected key'));
  const pickTarget = (key: string) => {
    // Choosing the song's own key again clears the pick.
    if (sameKey(key, project.key)) {
      setTarget(null);
      setWay(null);
      return;
    }
    setTarget(key);
    setWay(moveWays(project, key).preselected);
  };
  const upBy = target && project.key ? (((parseKeyName(target)!.pitchClass - parseKeyName(project.key)!.pitchClass) % 12) + 12) % 12 : 0;
  const current = project.key ? { key: project.key, minor } : null;
  const box = useRef<HTMLDivElement>(null);
  // Open, the picker holds the keyboard: the focus goes to the song's key on the circle (else the first
  // key), the picker is brought into the sidebar's view (one taller than the sidebar's room shows its
  // buttons, and the circle scrolls), and when it closes the focus goes back to where it came from.
  useEffect(() => {
    const el = box.current;
    if (!el) return undefined;
    const from = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    let area = el.parentElement;
    while (area && !/(auto|scroll)/.test(getComputedStyle(area).overflowY)) area = area.parentElement;
    el.scrollIntoView?.({ block: area && el.offsetHeight > area.clientHeight ? 'end' : 'nearest' });
    (el.querySelector<HTMLElement>('.key-wheel__segment--on:not(:disabled)') ?? el.querySelector<HTMLElement>('button:not(:disabled)'))?.focus({ preventScroll: true });
    return () => {
      const a = document.activeElement;
      const lost = !a || a === document.body || el.contains(a);
      if (lost && from?.isConnected) from.focus({ preventScroll: true });
    };
  }, []);
  // Keys reach the picker and what is in it, not the window behind it: Escape closes it, Space and
  // Enter press its buttons, letters do nothing here.
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey) return;
    e.stopPropagation();
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  };
  return (
    <div ref={box} className="key-picker" role="dialog" data-testid="key-picker" data-owns-space="" onKeyDown={onKeyDown}
      aria-label={mode === 'move' ? translate('Move the song') : translate('Change Key')}>
      <div className="key-picker__head">
        <strong>{mode === 'move' ? translate('Move the song') : translate('Change Key')}</strong>
        <label className="key-picker__switch">
          <input type="checkbox" data-testid="key-picker-enharmonic" checked={flats}
            onChange={(e) => settingsStore.setState({ noteNamingOverride: e.target.checked ? 'flats' : null })} />
          {translate('Enharmonic')}
        </label>
      </div>
      {mode === 'move' && <p className="key-picker__line">{translate('Pick the new key on the circle of fifths. Melody and harmony move together, no need to Generate.')}</p>}
      <KeyWheel testId="key-wheel" flats={flats} minorFamily={project.key ? minor : null}
        selected={mode === 'move' ? (target ? { key: target, minor } : current) : current}
        enabled={mode === 'move' ? (minor ? 'minor' : 'major') : 'both'}
        onPick={(key, isMinor) => {
          if (mode === 'move') pickTarget(key);
          else {
            setManualKey(key, isMinor ? 'minor' : 'major');
            onClose();
          }
        }} />
      {mode === 'move' && target && ways && (
        ways.up === null && ways.down === null
          ? <p className="key-picker__line" data-testid="move-song-refused">{translate("The song can't move that far: a note would go out of range. Pick a nearer key.")}</p>
          : (
            <div className="key-picker__ways" role="radiogroup" aria-label={translate('Higher or lower')} data-testid="move-song-ways">
              <span className="key-picker__label">{translate('Higher or lower')}</span>
              {[ways.up, ways.down].map((d, i) => (
                <button key={i} type="button" role="radio" className={`seg-option${way === d && d !== null ? ' seg-option--on' : ''}`}
                  aria-checked={way === d && d !== null} disabled={d === null} data-testid={i === 0 ? 'move-song-up' : 'move-song-down'}
                  onClick={() => setWay(d)}>
                  {moveWayLabel(i === 0 ? upBy : upBy - 12)}
                </button>
              ))}
            </div>
          )
      )}
      <div className="key-picker__buttons">
        {mode === 'pick' && keySource === 'manual' && project.key && (
          <button type="button" className="header-button" data-testid="key-picker-reset" aria-label={translate('Reset to auto-detected key')} {...resetTip}
            onClick={() => {
              if (melody.length > 0) applyDetection(live ?? detectKey(melody), melody);
              else projectStore.setState((s) => ({ project: { ...s.project, key: null, scale: null }, keySource: 'auto', keyConfidence: null }));
              onClose();
            }}>
            {translate('Reset')}
          </button>
        )}
        {mode === 'move' && (
          <button type="button" className="header-button" data-testid="move-song-confirm" disabled={!target || way === null}
            onClick={() => {
              if (way !== null && moveSong(way)) onClose();
            }}>
            {moveActionLabel(target, project.scale)}
          </button>
        )}
        <button type="button" className="header-button" data-testid="key-picker-cancel" onClick={onClose}>{translate('Cancel')}</button>
      </div>
    </div>
  );
}

export function KeySection() {
  const helpOpener = useHelpOpener();
  const project = useStore(projectStore, (s) => s.project);
  const keySource = useStore(projectStore, (s) => s.keySource);
  const keyConfidence = useStore(projectStore, (s) => s.keyConfidence);
  const melodyNotes = useStore(projectStore, (s) => s.project.tracks.find((t) => t.type === 'melody')?.notes);
  const melody = useMemo(() => melodyNotes ?? [], [melodyNotes]);
  const live = useMemo(() => (melody.length >= 3 ? detectKey(melody) : null), [melody]);
  const detectTip = useTooltip(keySource === 'auto' && project.key ? translate('Switch to free mode') : translate('Auto-detect key from melody'));
  const scaleName = SCALE_TABLE.find((x) => x.id === project.scale)?.name;
  const detected = keySource === 'auto' && !!project.key && !!project.scale;
  const [menu, setMenu] = useState<'scale' | 'candidates' | null>(null);
  const [picker, setPicker] = useState<'pick' | 'move' | null>(null);
  const scaleButton = useRef<HTMLButtonElement>(null);
  const keyButton = useRef<HTMLButtonElement>(null);
  const scaleTip = useTooltip(translate('Select scale type for harmony generation'));
  const changeTip = useTooltip(translate('Open key and scale picker'));
  const anchor = menu === 'scale' ? scaleButton.current : keyButton.current;
  const r = anchor?.getBoundingClientRect();
  const hasNotes = project.tracks.some((t) => t.notes.length > 0);
  const rows = project.key && live ? candidateRows(live) : null;
  const status = keyStatusLine(project.key, keySource, keyConfidence, live);

  let items: ContextMenuItem[] = [];
  if (menu === 'scale') {
    items = SCALE_TABLE.map((sc) => ({ id: sc.id, testId: `scale-${sc.id}`, label: translate(sc.name), checked: sc.id === project.scale,
      onSelect: () => setManualKey(project.key!, sc.id) }));
  } else if (menu === 'candidates' && rows && live) {
    items = [
      { id: 'primary', testId: 'key-candidate-0', label: <span className="key-candidate">{keyDisplay(rows.primary.key, rows.primary.scale)} <em className="key-candidate__mark">{translate('Recommended')}</em></span>,
        detail: primaryHint(rows.primary), checked: sameKey(project.key, rows.primary.key) && project.scale === rows.primary.scale,
        onSelect: () => applyDetection(live, melody) },
      ...rows.others.map((c, i) => ({
        id: `other-${i}`, testId: `key-candidate-${i + 1}`, separatorBefore: i === 0,
        label: <span className="key-candidate">{i === 0 && <span className="key-candidate__group">{translate('Other keys that also fit')}</span>}{keyDisplay(c.key, c.scale)}</span>,
        detail: otherHint(c), checked: sameKey(project.key, c.key) && project.scale === c.scale,
        onSelect: () => setManualKey(c.key, c.scale),
      })),
      { id: 'manual', testId: 'key-candidate-manual', separatorBefore: true, label: translate('Pick another key manually…'), onSelect: () => setPicker('pick') },
    ];
  }

  return (
    <section className="key-section" data-testid="key-section">
      <div className="panel-heading">
        {translate('KEY & SCALE')}
        <ContextHelpMarker article="key-scale-lock" look="link" label={translate('Learn about Key, Scale, and Scale Lock')} onOpen={helpOpener} />
      </div>
      <div className="key-section__row">
        {project.key && rows ? (
          <button ref={keyButton} type="button" className="key-section__key key-section__key--menu" data-testid="key-candidates"
            aria-haspopup="listbox" aria-expanded={menu === 'candidates'} onClick={() => setMenu(menu === 'candidates' ? null : 'candidates')}>
            <span data-testid="key-label">{keyDisplay(project.key, project.scale)}</span>
            <span className="key-section__more" data-testid="key-more">{translate('{0} more', [live!.candidates.length - 1])}</span>
          </button>
        ) : (
          <span className="key-section__key" data-testid="key-label">{project.key ? keyDisplay(project.key, project.scale) : translate('No key yet')}</span>
        )}
        <button type="button" className="header-button" data-testid="key-detect" disabled={!detected && melody.length === 0}
          onClick={() => {
            if (detected) projectStore.getState().setKeySource('manual');
            else applyDetection(detectKey(melody), melody);
          }} {...detectTip}>
          {detected ? translate('Detected') : translate('Detect')}
        </button>
      </div>
      <div className="key-section__status" data-testid="key-status">{status}</div>
      <div className="key-section__row">
        <button ref={scaleButton} type="button" className="header-button" data-testid="scale-select" disabled={!project.key} onClick={() => setMenu(menu === 'scale' ? null : 'scale')} {...scaleTip}>
          {translate(scaleName ?? 'Major')} ▾
        </button>
        <button type="button" className="header-button" data-testid="change-key" aria-expanded={picker === 'pick'} onClick={() => setPicker(picker === 'pick' ? null : 'pick')} {...changeTip}>
          {translate('Change Key')}
        </button>
      </div>
      <div className="key-section__row">
        <button type="button" className="header-button" data-testid="move-song" disabled={!project.key || !hasNotes} aria-expanded={picker === 'move'}
          onClick={() => setPicker(picker === 'move' ? null : 'move')}>
          {translate('Move the song to a new key…')}
        </button>
      </div>
      {picker && <KeyPicker key={picker} mode={picker} melody={melody} live={live} onClose={() => setPicker(null)} />}
      <ContextMenu open={menu !== null && items.length > 0} role="listbox" x={r?.left ?? 0} y={(r?.bottom ?? 0) + 4} anchor={anchor} onClose={() => setMenu(null)}
        label={menu === 'scale' ? translate('Scale') : translate('Key')} testId={menu === 'scale' ? 'scale-menu' : 'key-candidate-menu'}
        items={items} />
    </section>
  );
}
