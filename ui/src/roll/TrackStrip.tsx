// The strip above the grid: a chip per track with mute, solo and show, rename
// and Make Melody in its menu, the instrument picker, and the editing toolbar.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useStore } from 'zustand';
import { ContextMenu } from '../controls/ContextMenu';
import { useTooltip } from '../help/helpSwitches';
import { translate, type Text } from '../i18n';
import { CATEGORIES, INSTRUMENTS, instrumentById } from '../playback/instruments';
import type { Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import { snapStore, type Division } from './snap';
import { chipNames, displayName, isHarmonyNumberName, isPartLabel, mutedBySolo, paletteClass, toggleMute, toggleSolo, toggleVisible } from './trackRules';
import { chipLabelText, planChips, reportsFit, shortLabelsForced, type ChipLabel, type ChipMode } from './chipLayout';
import { prefersReducedMotion } from '../shell/motion';
import { ContextHelpMarker } from '../help/TooltipLayer';
import { flashMenuItem, useCloseOnOutsidePress, useClosingPopover } from '../controls/menuBehaviour';
import { InstrumentIcon } from '../playback/InstrumentIcon';
import { startTrackDrag } from '../import/MidiDrag';


const tr = (k: Text) => translate(k);
const EMPTY_FITS: ReadonlyMap<string, boolean> = new Map();

function ChipButtons({ track, tracks }: { track: Track; tracks: Track[] }) {
  const several = tracks.length > 1;
  const name = displayName(track, tr);
  const bySolo = mutedBySolo(track, tracks);
  const update = (fn: (t: Track) => Track) => projectStore.getState().updateTrack(track.id, fn);
  const muteTip = useTooltip(bySolo ? translate('Muted (another track soloed)') : track.muted ? translate('Unmute') : translate('Mute'));
  const soloTip = useTooltip(track.solo ? translate('Unsolo') : translate('Solo'));
  const showTip = useTooltip(track.visible === false ? translate('Show') : translate('Hide'));
  // One group, 2 px between its buttons, as the chips' widths are planned.
  return (
    <span className="chip-btns">
      <button type="button" className={`chip-btn${track.muted ? ' chip-btn--on' : ''}${bySolo ? ' chip-btn--by-solo' : ''}`} data-testid={`track-mute-${track.id}`}
        aria-label={track.muted ? translate('Unmute {0}', [name]) : translate('Mute {0}', [name])} aria-pressed={track.muted} onClick={() => update(toggleMute)} {...muteTip}>M</button>
      <button type="button" className={`chip-btn${track.solo ? ' chip-btn--on' : ''}`} data-testid={`track-solo-${track.id}`}
        aria-label={track.solo ? translate('Unsolo {0}', [name]) : translate('Solo {0}', [name])} aria-pressed={track.solo} onClick={() => update(toggleSolo)} {...soloTip}>S</button>
      {several && (
        <button type="button" className={`chip-btn${track.visible !== false ? ' chip-btn--on' : ''}`} data-testid={`track-visible-${track.id}`}
          aria-label={track.visible === false ? translate('Show {0}', [name]) : translate('Hide {0}', [name])} onClick={() => update(toggleVisible)} {...showTip}>V</button>
      )}
    </span>
  );
}

/** Clicking a chip: Shift selects a run of tracks, Cmd/Ctrl toggles one, a plain click selects one. */
function selectByClick(trackId: string, e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }) {
  const s = projectStore.getState();
  if (e.shiftKey && !e.ctrlKey && !e.metaKey) {
    const ids = s.project.tracks.map((t) => t.id);
    const a = ids.indexOf(s.selectedTrackId);
    const b = ids.indexOf(trackId);
    s.setAuxSelectedTracks(ids.slice(Math.min(a, b), Math.max(a, b) + 1));
  } else if (e.ctrlKey || e.metaKey) s.toggleAuxSelectedTrack(trackId);
  else s.setSelectedTrackId(trackId);
}

/** What a chip tells the strip: whether its name fits (for the chips that report it), and that it leaves. */
interface ChipReports {
  /** The layout the report belongs to: a report made for another strip width or set of tracks is stale. */
  context: string;
  fit: ((context: string, id: string, fits: boolean) => void) | null;
  gone: (id: string, el: HTMLElement | null) => void;
}

function Chip({ track, tracks, selected, aux, onMakeMelody, width, name, label, mode, contentSized, reports }: {
  track: Track; tracks: Track[]; selected: boolean; aux: boolean; onMakeMelody: (id: string) => void;
  width: number | null; name: string; label: string; mode: ChipMode; contentSized: boolean; reports: ChipReports;
}) {
  const root = useRef<HTMLDivElement>(null);
  const nameEl = useRef<HTMLSpanElement>(null);
  // The name measured against the room the label has: its own width and the free space up to the buttons.
  useLayoutEffect(() => {
    const el = nameEl.current;
    if (!reports.fit || !el || width === null) return;
    const next = el.nextElementSibling;
    const gap = parseFloat(getComputedStyle(root.current!).columnGap) || 0;
    const left = el.getBoundingClientRect().left;
    const room = (next ? next.getBoundingClientRect().left - gap : el.getBoundingClientRect().right) - left;
    reports.fit(reports.context, track.id, textWidth(name, mode, labelFont()) <= room + 0.5);
  });
  const gone = reports.gone;
  useLayoutEffect(() => () => gone(track.id, root.current), [gone, track.id]);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState(false);
  const press = useRef<{ x: number; y: number; dragging: boolean } | null>(null);
  const several = tracks.length > 1;
  const projectName = useStore(projectStore, (s) => s.projectName);
  const nameTip = useTooltip([track.type === 'melody' ? translate('Melody: {0}', [projectName && projectName !== 'Untitled Project' ? projectName : name]) : name, translate('right-click to rename')].join(' · '));
  const instrument = instrumentById(track.instrument);
  const short = label !== name && isHarmonyNumberName(track.name);
  return (
    <div
      ref={root}
      className={`track-chip track-chip--${mode} track-chip--${paletteClass(track, tracks)}${selected && several ? ' track-chip--selected' : ''}${aux ? ' track-chip--aux' : ''}${several ? '' : ' track-chip--only'}${short ? ' track-chip--short' : ''}${isPartLabel(track) ? ' track-chip--part' : ''}${contentSized ? ' track-chip--content' : ''}`}
      style={width !== null ? { width, minWidth: 0, flex: 'none' } : undefined}
      data-track={track.id}
      data-testid={`track-btn-${track.id}`}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
      onPointerDown={(e) => {
        if (e.button === 0) press.current = { x: e.clientX, y: e.clientY, dragging: false };
      }}
      onPointerMove={(e) => {
        const p = press.current;
        if (!p || p.dragging || Math.hypot(e.clientX - p.x, e.clientY - p.y) <= 6) return;
        p.dragging = true;
        if (track.notes.length > 0) void startTrackDrag(track.id);
      }}
      onPointerUp={() => (press.current = null)}
      onClick={(e) => {
        if (!several || renaming || (e.target as Element).closest('button')) return;
        selectByClick(track.id, e);
      }}
    >
      <span className="track-chip__icon" data-testid={`track-instrument-icon-${track.id}`} aria-label={instrument ? translate(instrument.name) : track.instrument} role="img">
        <InstrumentIcon icon={instrument?.icon ?? 'grand-piano'} size={16} />
      </span>
      {renaming ? (
        <input
          className="track-chip__rename"
          data-testid={`track-rename-${track.id}`}
          defaultValue={track.name}
          size={Math.max(3, track.name.length)}
          autoFocus
          onFocus={(e) => e.currentTarget.select()}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === 'Enter') e.currentTarget.blur();
            if (e.key === 'Escape') {
              e.currentTarget.value = track.name;
              setRenaming(false);
            }
          }}
          onBlur={(e) => {
            const v = e.currentTarget.value.trim();
            if (v && v !== track.name) projectStore.getState().setTrackName(track.id, v);
            setRenaming(false);
          }}
        />
      ) : (
        <span ref={nameEl} className="track-chip__name" data-testid={`track-name-${track.id}`} {...nameTip}>{label}</span>
      )}
      <ChipButtons track={track} tracks={tracks} />
      <ContextMenu
        open={menu !== null}
        x={menu?.x ?? 0}
        y={menu?.y ?? 0}
        label={translate('{0} actions', [name])}
        testId="track-menu"
        onClose={() => setMenu(null)}
        items={[
          { id: 'rename', testId: 'track-rename', label: translate('Rename'), onSelect: () => setRenaming(true) },
          ...(track.type !== 'melody' && track.notes.length > 0
            ? [{ id: 'make-melody', testId: 'track-make-melody', label: translate('Make Melody…'), onSelect: () => onMakeMelody(track.id) }]
            : []),
        ]}
      />
    </div>
  );
}

function InstrumentPicker({ onSelect, selected }: { onSelect: (id: string) => void; selected: string }) {
  const [open, setOpen] = useState(false);
  const [category, setCategory] = useState<{ id: string; top: number; left: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const sub = useRef<HTMLDivElement>(null);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const categoryOpen = useRef(false);
  categoryOpen.current = category !== null;
  const tip = useTooltip(translate('Select instrument ({0})', [selected]));
  const r = button.current?.getBoundingClientRect();
  const close = () => {
    if (pending.current) clearTimeout(pending.current);
    setOpen(false);
    setCategory(null);
  };
  useCloseOnOutsidePress(open, () => [button.current, menu.current, sub.current], close);
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      // Escape shuts the submenu first, then the menu.
      if (categoryOpen.current) setCategory(null);
      else setOpen(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);
  useEffect(() => () => {
    if (pending.current) clearTimeout(pending.current);
  }, []);
  const openCategory = (id: string, row: HTMLElement) => {
    const rr = row.getBoundingClientRect();
    setCategory({ id, top: rr.top, left: rr.right + 4 });
  };
  const icon = instrumentById(selected)?.icon ?? 'grand-piano';
  const shownCategory = CATEGORIES.find((c) => c.id === category?.id);
  const catName = shownCategory ? translate(shownCategory.name) : '';
  return (
    <>
      <button ref={button} type="button" className="strip-button instrument-button" data-testid="instrument-button" aria-label={translate('Select instrument')}
        aria-haspopup="menu" aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))} {...tip}>
        <InstrumentIcon icon={icon} size={18} className="instrument-button__icon" /> {translate(instrumentById(selected)?.name ?? 'Piano')}
      </button>
      {open && createPortal(
        <>
          <div ref={menu} className="context-menu instrument-menu" role="menu" aria-label={translate('Select instrument category')} data-testid="instrument-categories"
            data-portal-child="" style={{ left: Math.max(8, (r ? r.left + r.width / 2 : 0) - 80), top: (r?.bottom ?? 0) + 8, minWidth: 160 }}>
            {CATEGORIES.map((c) => (
              <button key={c.id} type="button" role="menuitem" aria-haspopup="menu" aria-expanded={category?.id === c.id}
                className={`context-menu__item${category?.id === c.id ? ' context-menu__item--active' : ''}`} data-testid={`instrument-category-${c.id}`}
                onPointerEnter={(e) => {
                  const row = e.currentTarget;
                  if (pending.current) clearTimeout(pending.current);
                  pending.current = setTimeout(() => openCategory(c.id, row), 150);
                }}
                onPointerLeave={() => {
                  if (pending.current) clearTimeout(pending.current);
                  pending.current = null;
                }}
                onClick={(e) => {
                  if (pending.current) clearTimeout(pending.current);
                  openCategory(c.id, e.currentTarget);
                }}>
                <span className="context-menu__label">{translate(c.name)}</span><span aria-hidden="true">›</span>
              </button>
            ))}
          </div>
          {category && (
            <div ref={sub} className="context-menu instrument-menu" role="menu" aria-label={translate('Select {0} instrument', [catName])} data-testid="instrument-menu"
              data-portal-child="" style={{ left: category.left, top: category.top, minWidth: 180 }}>
              {INSTRUMENTS.filter((i) => i.category === category.id).map((i) => (
                <button key={i.id} type="button" role="menuitemradio" aria-checked={i.id === selected}
                  className={`context-menu__item instrument-row${i.id === selected ? ' instrument-row--selected' : ''}`} data-testid={`instrument-${i.id}`}
                  onClick={(e) => flashMenuItem(e.currentTarget, () => {
                    onSelect(i.id);
                    close();
                  })}>
                  <span className="instrument-row__check" aria-hidden="true">{i.id === selected ? '✓' : ''}</span>
                  <InstrumentIcon icon={i.icon} />
                  <span className="context-menu__label">{translate(i.name)}</span>
                </button>
              ))}
            </div>
          )}
        </>,
        document.body,
      )}
    </>
  );
}

// Label widths, measured in a hidden element styled as a chip label, kept per
// UI scale, font and text once the fonts have loaded.
const widthCache = new Map<string, number>();
let measurer: HTMLSpanElement | null = null;

function labelFont(): string {
  const probe = document.querySelector('.track-chip__name');
  const style = probe ? getComputedStyle(probe) : null;
  return style ? `${style.fontWeight}|${style.fontSize}|${style.fontFamily}` : '';
}

function textWidth(text: string, mode: ChipMode, font: string): number {
  const scale = getComputedStyle(document.documentElement).getPropertyValue('--ui-scale') || '1';
  const key = `${scale}|${font}|${text}`;
  const cached = widthCache.get(key);
  if (cached !== undefined) return cached;
  if (!measurer) {
    measurer = document.createElement('span');
    measurer.className = 'track-chip__name track-chip__measure';
    measurer.setAttribute('aria-hidden', 'true');
    document.body.appendChild(measurer);
  }
  measurer.textContent = text;
  const width = measurer.getBoundingClientRect().width;
  if (!(width > 0)) return text.length * { comfortable: 7.8, compact: 6.7, compressed: 5.2 }[mode];
  if (document.fonts?.status === 'loaded') widthCache.set(key, width);
  return width;
}

function chipLabels(tracks: readonly Track[]): ChipLabel[] {
  const names = chipNames(tracks, tr);
  return tracks.map((t, i) => ({
    id: t.id, melody: t.type === 'melody', displayName: names[i].name, shortLabel: names[i].short,
    harmonyNumber: t.type !== 'melody' && isHarmonyNumberName(t.name), partLabel: isPartLabel(t),
  }));
}

/**
 * The chips' layout for the strip's width. Harmony chips switch to their
 * short labels when one of them reports that its name does not fit, and the
 * sizes are planned again with short labels.
 */
function useChipPlan(tracks: readonly Track[], selectedId: string, width: number, fits: ReadonlyMap<string, boolean>) {
  const font = labelFont();
  const measure = (text: string, mode: ChipMode) => textWidth(text, mode, font);
  const labels = chipLabels(tracks);
  const forced = width > 0 && shortLabelsForced(labels, fits);
  const plan = planChips(labels, width, selectedId, forced, measure);
  const shown = new Map(plan.visible.map((v) => [v.id, v.width]));
  const label = (t: Track) => {
    const c = labels.find((l) => l.id === t.id)!;
    return width > 0 ? chipLabelText(c, fits.get(t.id), shown.get(t.id), plan.mode, forced) : c.displayName;
  };
  const reporting = (t: Track) => width > 0 && reportsFit(labels.find((l) => l.id === t.id)!);
  const name = (t: Track) => labels.find((l) => l.id === t.id)!.displayName;
  return { plan, label, name, reporting, contentSized: (t: Track) => !labels.find((l) => l.id === t.id)!.harmonyNumber && (labels.find((l) => l.id === t.id)!.partLabel || t.name.length <= 10) };
}

/** A chip that left the strip fades out in 0.1 s where it stood (a copy, not reachable by tests or pointers). */
function fadeOutChip(el: HTMLElement | null, layer: HTMLElement | null): void {
  if (!el || !layer || !el.isConnected || prefersReducedMotion() || typeof el.animate !== 'function') return;
  const from = el.getBoundingClientRect();
  const base = layer.getBoundingClientRect();
  const copy = el.cloneNode(true) as HTMLElement;
  for (const n of [copy, ...copy.querySelectorAll<HTMLElement>('*')]) {
    n.removeAttribute('data-testid');
    n.removeAttribute('data-track');
    n.removeAttribute('id');
  }
  copy.setAttribute('aria-hidden', 'true');
  copy.classList.add('track-chip--leaving');
  Object.assign(copy.style, { position: 'absolute', left: `${from.left - base.left}px`, top: `${from.top - base.top}px`, width: `${from.width}px`, animation: 'none' });
  layer.appendChild(copy);
  const done = () => copy.remove();
  const anim = copy.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 100, easing: 'ease-out', fill: 'forwards' });
  anim.onfinish = done;
  anim.oncancel = done;
  setTimeout(done, 400);
}

/** Chips that moved since the last layout slide from their old places in 0.16 s. */
function useSlidingChips(box: React.RefObject<HTMLElement>): void {
  const places = useRef(new Map<string, number>());
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const next = new Map<string, number>();
    const still = prefersReducedMotion();
    for (const chip of el.querySelectorAll<HTMLElement>(':scope > [data-track]')) {
      const id = chip.dataset.track!;
      const left = chip.offsetLeft;
      next.set(id, left);
      const was = places.current.get(id);
      if (!still && was !== undefined && Math.abs(was - left) > 0.5 && typeof chip.animate === 'function') {
        chip.animate([{ transform: `translateX(${was - left}px)` }, { transform: 'none' }], { duration: 160, easing: 'cubic-bezier(0.2, 0, 0, 1)' });
      }
    }
    places.current = next;
  });
}

function OverflowMenu({ ids, tracks }: { ids: string[]; tracks: Track[] }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const tip = useTooltip(translate('More tracks'));
  useClosingPopover(open, () => [button.current, menu.current], () => setOpen(false));
  const hidden = ids.map((id) => tracks.find((t) => t.id === id)).filter((t): t is Track => !!t);
  const names = chipNames(tracks, tr);
  const nameOf = (t: Track) => names[tracks.indexOf(t)].name;
  return (
    <span className="track-overflow">
      <button ref={button} type="button" className="track-overflow__button" data-testid="track-overflow-btn" aria-haspopup="menu" aria-expanded={open}
        aria-label={translate('Show {0} more {1}', [hidden.length, hidden.length === 1 ? translate('track') : translate('tracks')])}
        onClick={() => setOpen((v) => !v)} {...tip}>
        +{hidden.length}
      </button>
      {open && (
        <div ref={menu} className="track-overflow__menu" role="menu" aria-label={translate('More tracks')} data-testid="track-overflow-menu">
          {hidden.map((t) => (
            <div key={t.id} className={`track-overflow__row track-chip--${paletteClass(t, tracks)}`} data-testid={`overflow-track-${t.id}`}>
              <button type="button" role="menuitem" className="track-overflow__name" onClick={(e) => {
                selectByClick(t.id, e);
                setOpen(false);
              }}>{nameOf(t)}</button>
              <ChipButtons track={t} tracks={tracks} />
            </div>
          ))}
        </div>
      )}
    </span>
  );
}

const SNAPS: [Division | null, string][] = [[null, 'Off'], [1, '1'], [2, '1/2'], [4, '1/4'], [8, '1/8'], [16, '1/16'], [32, '1/32']];
const LENGTHS: [number | null, string][] = [[null, 'Match last'], [4, '1'], [2, '1/2'], [1, '1/4'], [0.5, '1/8'], [0.25, '1/16'], [0.125, '1/32']];
/** Sizes read as written; the two words among them are translated. */
const sizeText = (l: string) => (l === 'Off' ? translate('Off') : l === 'Match last' ? translate('Match last') : l);

export function TrackStrip({ onMakeMelody, onFit, zoom, setZoom, onOpenHelpArticle }: {
  onMakeMelody: (id: string) => void; onFit: () => void; zoom: { h: number; v: number }; setZoom: (z: { h: number; v: number }) => void;
  /** Given only while contextual help is on: the help buttons open their articles through it. */
  onOpenHelpArticle?: (article: string) => void;
}) {
  const tracks = useStore(projectStore, (s) => s.project.tracks);
  const selectedId = useStore(projectStore, (s) => s.selectedTrackId);
  const aux = useStore(projectStore, (s) => s.auxSelectedTrackIds);
  const scaleLock = useStore(projectStore, (s) => s.scaleLockEnabled);
  const hasKey = useStore(projectStore, (s) => !!s.project.key && !!s.project.scale);
  const snap = useStore(snapStore);
  const velocityLane = useStore(settingsStore, (s) => s.showVelocityLane);
  const [snapOpen, setSnapOpen] = useState(false);
  const chipsBox = useRef<HTMLDivElement>(null);
  const [chipsWidth, setChipsWidth] = useState(0);
  useLayoutEffect(() => {
    const el = chipsBox.current;
    if (!el) return undefined;
    let frame = 0;
    const measure = () => setChipsWidth(Math.floor(el.clientWidth));
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    }) : null;
    ro?.observe(el);
    void document.fonts?.ready.then(() => measure());
    return () => {
      cancelAnimationFrame(frame);
      ro?.disconnect();
    };
  }, []);
  // Fit reports are kept per track for one strip width and set of names; a chip that unmounts takes its report along.
  const [fitReports, setFitReports] = useState<{ context: string; fits: Map<string, boolean> }>({ context: '', fits: new Map() });
  const context = `${chipsWidth}|${tracks.map((t) => `${t.id}:${t.name}`).join(',')}`;
  const fits = fitReports.context === context ? fitReports.fits : EMPTY_FITS;
  const { plan, label: chipLabel, name: chipName, contentSized, reporting } = useChipPlan(tracks, selectedId, chipsWidth, fits);
  const leavingLayer = useRef<HTMLDivElement>(null);
  const reportFit = useCallback((ctx: string, id: string, fit: boolean) => {
    setFitReports((r) => {
      const same = r.context === ctx;
      if (same && r.fits.get(id) === fit) return r;
      const next = new Map(same ? r.fits : []);
      next.set(id, fit);
      return { context: ctx, fits: next };
    });
  }, []);
  const chipGone = useCallback((id: string, el: HTMLElement | null) => {
    fadeOutChip(el, leavingLayer.current);
    setFitReports((r) => {
      if (!r.fits.has(id)) return r;
      const next = new Map(r.fits);
      next.delete(id);
      return { context: r.context, fits: next };
    });
  }, []);
  useSlidingChips(chipsBox);
  const alt = navigator.userAgent.includes('Mac') ? 'Option' : 'Alt';
  const fitTip = useTooltip(translate('Fit view to the selected notes, or to every note'));
  const zoomTips = [
    useTooltip(translate('Zoom out, time (-)')), useTooltip(translate('Zoom in, time (=)')),
    useTooltip(translate('Shorter rows ({0} -)', [alt])), useTooltip(translate('Taller rows ({0} =)', [alt])),
  ];
  const snapButton = useRef<HTMLButtonElement>(null);
  const triplets = snap.snapTriplet && snap.quantize !== null && snap.quantize >= 4;
  const label = sizeText(SNAPS.find(([d]) => d === snap.quantize)?.[1] ?? 'Off') + (triplets ? 'T' : '');
  const sr = snapButton.current?.getBoundingClientRect();
  const selectedTrack = tracks.find((t) => t.id === selectedId) ?? tracks[0];
  const blur = (e: React.MouseEvent<HTMLButtonElement>) => e.currentTarget.blur();
  const paintTip = useTooltip(translate('Paint (B). Click the grid to add a note, or drag to draw its length. Click a note to remove it.'));
  const laneTip = useTooltip(velocityLane ? translate('Hide the velocity lane.') : translate('Show the velocity lane: how hard each note is played, to change by dragging.'));
  const lockTip = useTooltip(hasKey ? translate('Scale Lock. Locks editing to the detected scale, so out-of-scale notes are blocked.') : translate('Scale Lock. Select a key first to enable it.'));
  return (
    <div className="track-strip" data-testid="track-strip">
      <InstrumentPicker selected={selectedTrack?.instrument ?? 'piano'} onSelect={(id) => projectStore.getState().setTrackInstrument(selectedTrack?.id ?? tracks[0].id, id)} />
      <ContextHelpMarker article="track-controls" label={translate('Learn about Track Controls')} onOpen={onOpenHelpArticle} />
      <div ref={chipsBox} className="track-chips" data-chip-size-mode={plan.mode}>
        {plan.visible.map((v) => {
          const t = tracks.find((x) => x.id === v.id)!;
          return <Chip key={t.id} track={t} tracks={tracks} selected={t.id === selectedId} aux={aux.includes(t.id)} onMakeMelody={onMakeMelody}
            width={chipsWidth > 0 ? Math.floor(v.width) : null} name={chipName(t)} label={chipLabel(t)} mode={plan.mode} contentSized={contentSized(t)}
            reports={{ context, fit: reporting(t) ? reportFit : null, gone: chipGone }} />;
        })}
        {plan.overflow.length > 0 && <OverflowMenu ids={plan.overflow} tracks={tracks} />}
        <div ref={leavingLayer} className="track-chips__leaving" aria-hidden="true" />
      </div>
      <div className="strip-tools">
        <button type="button" className={`strip-button${snap.paintMode ? ' strip-button--on' : ''}`} data-testid="paint-mode-toggle" aria-label={translate('Paint mode')} aria-pressed={snap.paintMode}
          onClick={(e) => { blur(e); snapStore.setState((s) => ({ paintMode: !s.paintMode })); }} {...paintTip}>✎</button>
        <button type="button" className={`strip-button${velocityLane ? ' strip-button--on' : ''}`} data-testid="velocity-lane-toggle" aria-label={translate('Velocity lane')} aria-pressed={velocityLane}
          onClick={(e) => { blur(e); settingsStore.setState({ showVelocityLane: !velocityLane }); }} {...laneTip}>▮</button>
        <ContextHelpMarker article="piano-roll-editing" label={translate('Learn about Paint mode')} onOpen={onOpenHelpArticle} />
        <button ref={snapButton} type="button" className={`strip-button snap-chip${snap.quantize === null ? ' snap-chip--off' : ''}`} data-testid="snap-chip" aria-label={translate('Select snap value')} onClick={() => setSnapOpen((v) => !v)}>
          {label}
        </button>
        <button type="button" className={`strip-button${triplets ? ' strip-button--on' : ''}`} data-testid="snap-triplet-toggle" aria-label={translate('Triplet grid')}
          onClick={(e) => { blur(e); snapStore.setState((s) => ({ snapTriplet: !s.snapTriplet })); }}>3</button>
        <ContextHelpMarker article="snap-grid-loop" label={translate('Learn about Snap, Grid, and Loop Range')} onOpen={onOpenHelpArticle} />
        <button type="button" className={`strip-button${scaleLock && hasKey ? ' strip-button--on' : ''}${hasKey ? '' : ' strip-button--unavailable'}`} data-testid="scale-lock-toggle"
          aria-label={translate('Scale-lock enabled')} aria-pressed={scaleLock && hasKey}
          onClick={(e) => {
            blur(e);
            if (hasKey) projectStore.getState().setScaleLockEnabled(!scaleLock);
            else {
              const melody = projectStore.getState().project.tracks.find((t) => t.type === 'melody');
              window.dispatchEvent(new CustomEvent('tsr:scale-lock-needs-key', { detail: { hasNotes: (melody?.notes.length ?? 0) > 0 } }));
            }
          }} {...lockTip}>
          {scaleLock && hasKey ? '🔒' : '🔓'} {translate('Scale')}
        </button>
        <ContextHelpMarker article="key-scale-lock" label={translate('Learn about Key, Scale, and Scale Lock')} onOpen={onOpenHelpArticle} />
        <button type="button" className="strip-button" data-testid="fit-view" aria-label={translate('Fit view to notes')} onClick={onFit} {...fitTip}>⤢</button>
        <button type="button" className="strip-button" aria-label={translate('Zoom out horizontally')} onClick={() => setZoom({ ...zoom, h: Math.max(0.5, Math.round((zoom.h - 0.1) * 10) / 10) })} {...zoomTips[0]}>−</button>
        <button type="button" className="strip-button" aria-label={translate('Zoom in horizontally')} onClick={() => setZoom({ ...zoom, h: Math.min(1.5, Math.round((zoom.h + 0.1) * 10) / 10) })} {...zoomTips[1]}>+</button>
        <button type="button" className="strip-button" aria-label={translate('Zoom out vertically')} onClick={() => setZoom({ ...zoom, v: Math.max(0.5, Math.round((zoom.v - 0.1) * 10) / 10) })} {...zoomTips[2]}>↕−</button>
        <button type="button" className="strip-button" aria-label={translate('Zoom in vertically')} onClick={() => setZoom({ ...zoom, v: Math.min(2, Math.round((zoom.v + 0.1) * 10) / 10) })} {...zoomTips[3]}>↕+</button>
      </div>
      <ContextMenu open={snapOpen} role="listbox" x={sr?.left ?? 0} y={(sr?.bottom ?? 0) + 4} label={translate('Select snap value')} testId="snap-menu" anchor={snapButton.current}
        onClose={() => setSnapOpen(false)}
        items={[
          ...SNAPS.map(([d, l]) => ({ id: `snap-${l}`, testId: `snap-${l.replace('/', '-')}`, label: sizeText(l), checked: snap.quantize === d, onSelect: () => snapStore.setState({ quantize: d }) })),
          ...LENGTHS.map(([v, l], i) => ({ id: `len-${l}`, testId: `length-${l.replace('/', '-').replace(' ', '-')}`, separatorBefore: i === 0, label: sizeText(l), checked: snap.noteLength === v, onSelect: () => snapStore.setState({ noteLength: v }) })),
        ]} />
    </div>
  );
}
