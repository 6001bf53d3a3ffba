// The ruler above the piano roll grid: ticks and bar numbers, a press to move
// the playhead (scrubbing while the button is held), a drag along its top to
// set the loop range, and the loop brace with its handles and its menu.
import { useRef, useState } from 'react';
import { useStore } from 'zustand';
import { translate } from '../i18n';
import { useTooltip } from '../help/helpSwitches';
import { barLength, beatLength, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { transportStore } from '../playback/transportState';
import { audibleTracks } from '../playback/arrangement';
import { ContextMenu, type ContextMenuItem } from '../controls/ContextMenu';
import { gridStep, snapStore } from './snap';
import { gridBeat, loopFromDrag, magnetBeat, presentLoop, type Span } from './noteCommands';

/** Captures the pointer; a pointer the browser no longer tracks is left alone. */
export function holdPointer(el: Element, pointerId: number): void {
  try {
    el.setPointerCapture?.(pointerId);
  } catch {
    // not a live pointer
  }
}

export const RULER_H = 32;
const LOOP_BAND = 16;
const DRAG_PX = 3;

type LoopDrag = {
  mode: 'create' | 'move' | 'resize-start' | 'resize-end';
  anchor: number;
  pressBeat: number;
  pressX: number;
  range: Span | null;
  dragged: boolean;
};

export interface RollRulerProps {
  X: number;
  contentWidth: number;
  contentBeats: number;
  /** The beats drawn (the piano roll draws only near what is shown): ticks and bar numbers outside are left out. */
  drawnBeats?: { from: number; to: number };
  rowHeight: number;
  tracks: readonly Track[];
  braceSelected: boolean;
  setBraceSelected: (v: boolean) => void;
  onSeekBeat: (beat: number) => void;
  onPreviewNote: (pitch: number, instrument: string) => void;
  /** The ruler menu's items for a beat (Insert Bars…, Delete Bar…). */
  barItems: (beat: number) => ContextMenuItem[];
  contentRef: React.RefObject<HTMLDivElement>;
}

/** The pitch and instrument pairs sounding at a beat in the audible tracks, by pitch; the first track gives a pitch's instrument. */
export function soundingAt(tracks: readonly Track[], beat: number): { pitch: number; instrument: string }[] {
  const found = new Map<number, string>();
  for (const t of audibleTracks(tracks)) {
    for (const n of t.notes) if (n.start <= beat && beat < n.start + n.duration && !found.has(n.pitch)) found.set(n.pitch, t.instrument);
  }
  return [...found].sort((a, b) => a[0] - b[0]).map(([pitch, instrument]) => ({ pitch, instrument }));
}

export function RollRuler(p: RollRulerProps) {
  const project = useStore(projectStore, (s) => s.project);
  const loop = presentLoop(project.loopRangeBeats) ? project.loopRangeBeats : null;
  const bar = barLength(project.timeSignature);
  const beat = beatLength(project.timeSignature);
  const drag = useRef<LoopDrag | null>(null);
  const scrub = useRef<{ active: boolean; lastBeat: number; heard: string } | null>(null);
  const swallowClick = useRef(false);
  const [menu, setMenu] = useState<{ x: number; y: number; items: ContextMenuItem[]; label: string; testId: string } | null>(null);
  const rulerTip = useTooltip(translate('Click to move the playhead. Drag along the top to loop a section'));
  const braceTip = useTooltip(translate('Loop section. Drag to move, drag the ends to resize, right-click to clear'));

  const beatAt = (clientX: number) => {
    const r = p.contentRef.current!.getBoundingClientRect();
    return Math.max(0, (clientX - r.left) / p.X);
  };
  const g = () => gridStep(snapStore.getState());
  const playing = () => transportStore.getState().playing;

  const audition = (b: number) => {
    const sounding = soundingAt(p.tracks, b);
    const heard = sounding.map((s) => `${s.pitch}:${s.instrument}`).join(',');
    if (scrub.current && heard === scrub.current.heard) return;
    if (scrub.current) scrub.current.heard = heard;
    for (const s of sounding) p.onPreviewNote(s.pitch, s.instrument);
  };

  const seekPress = (e: React.PointerEvent) => {
    const exact = beatAt(e.clientX);
    const b = e.altKey ? exact : magnetBeat(exact, p.X, bar);
    p.onSeekBeat(b);
    if (!playing()) {
      scrub.current = { active: true, lastBeat: b, heard: '' };
      audition(b);
    }
  };

  const onDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    holdPointer(e.currentTarget as Element, e.pointerId);
    swallowClick.current = true;
    setMenu(null);
    const top = e.clientY - e.currentTarget.getBoundingClientRect().top;
    if (e.currentTarget.dataset.band === 'ruler' && top < LOOP_BAND) {
      const anchor = gridBeat(beatAt(e.clientX), g());
      p.setBraceSelected(false);
      drag.current = { mode: 'create', anchor, pressBeat: anchor, pressX: e.clientX, range: null, dragged: false };
      return;
    }
    seekPress(e);
  };

  const startBraceDrag = (e: React.PointerEvent, mode: LoopDrag['mode']) => {
    if (e.button !== 0 || !loop) return;
    e.stopPropagation();
    holdPointer(e.currentTarget as Element, e.pointerId);
    swallowClick.current = true;
    setMenu(null);
    p.setBraceSelected(true);
    const anchor = mode === 'resize-start' ? loop.end : loop.start;
    drag.current = { mode, anchor, pressBeat: gridBeat(beatAt(e.clientX), g()), pressX: e.clientX, range: { ...loop }, dragged: false };
  };

  const onMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (d) {
      if (e.buttons === 0) return onUp();
      if (!d.dragged && Math.abs(e.clientX - d.pressX) < DRAG_PX) return;
      d.dragged = true;
      const at = gridBeat(beatAt(e.clientX), g());
      const set = projectStore.getState().setLoopRangeBeats;
      if (d.mode === 'create') set(loopFromDrag(d.anchor, at));
      else if (d.mode === 'move' && d.range) {
        const start = Math.max(0, d.range.start + (at - d.pressBeat));
        set({ start, end: start + (d.range.end - d.range.start) });
      } else if (d.mode === 'resize-start' || d.mode === 'resize-end') {
        const anchor = d.mode === 'resize-start' ? d.range!.end : d.range!.start;
        set(loopFromDrag(anchor, at));
      }
      return;
    }
    const s = scrub.current;
    if (!s?.active || playing()) return;
    if (e.buttons === 0) {
      scrub.current = null;
      return;
    }
    const b = beatAt(e.clientX);
    if (b === s.lastBeat) return;
    s.lastBeat = b;
    p.onSeekBeat(b);
    if (soundingAt(p.tracks, b).length === 0) s.heard = '';
    else audition(b);
  };

  const onUp = () => {
    const d = drag.current;
    drag.current = null;
    scrub.current = null;
    if (!d) return;
    if (d.dragged) p.setBraceSelected(true);
    else if (d.mode === 'create') p.onSeekBeat(magnetBeat(d.anchor, p.X, bar));
  };

  const openBarMenu = (e: React.MouseEvent, b: number) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, items: p.barItems(b), label: translate('Ruler actions'), testId: 'ruler-actions-menu' });
  };

  const openLoopMenu = (e: React.MouseEvent) => {
    if (!loop) return;
    e.preventDefault();
    e.stopPropagation();
    p.setBraceSelected(true);
    const clear: ContextMenuItem = {
      id: 'clear-loop', label: <span className="context-menu__danger">{translate('Clear loop selection')}</span>, testId: 'loop-clear',
      onSelect: () => {
        projectStore.getState().setLoopRangeBeats(undefined);
        p.setBraceSelected(false);
      },
    };
    setMenu({ x: e.clientX, y: e.clientY, items: [clear, ...p.barItems(loop.start)], label: translate('Loop range actions'), testId: 'loop-range-menu' });
  };

  const ticks: JSX.Element[] = [];
  const numbers: JSX.Element[] = [];
  const pickup = (project.pickupBeats ?? 0) > 0;
  const sub = beat >= 1 ? beat / 2 : beat;
  const end = Math.min(p.contentBeats, p.drawnBeats?.to ?? Infinity);
  for (let i = Math.max(1, Math.floor((p.drawnBeats?.from ?? 0) / sub)), b = i * sub; b < end + 1e-9; i++, b = i * sub) {
    const atBar = Math.abs(b / bar - Math.round(b / bar)) < 1e-6;
    const atBeat = Math.abs(b / beat - Math.round(b / beat)) < 1e-6;
    ticks.push(<span key={i} className={`prv-tick ${atBar ? 'prv-tick--bar' : atBeat ? 'prv-tick--beat' : 'prv-tick--minor'}`} style={{ left: b * p.X }} />);
  }
  for (let n = Math.max(0, Math.floor((p.drawnBeats?.from ?? 0) / bar)), b = n * bar; b < end - 1e-9; n++, b = n * bar) {
    numbers.push(<span key={n} className="prv-ruler-mark" data-testid="ruler-bar-number" style={{ left: b * p.X }}>{pickup ? (n === 0 ? '' : n) : n + 1}</span>);
  }
  const seekBand = Math.min(p.rowHeight, Math.max(6, Math.min(10, Math.round(p.rowHeight / 2))));
  // The seek band sits inside the ruler content: its events stop where they are handled.
  const own = <E extends React.SyntheticEvent>(fn: (e: E) => void) => (e: E) => {
    e.stopPropagation();
    fn(e);
  };
  const handlers = {
    onPointerDown: own(onDown),
    onPointerMove: own(onMove),
    onPointerUp: own(() => onUp()),
    onPointerCancel: own(() => onUp()),
    onClickCapture: (e: React.MouseEvent) => {
      if (swallowClick.current) e.stopPropagation();
      swallowClick.current = false;
    },
    onContextMenu: (e: React.MouseEvent) => openBarMenu(e, beatAt(e.clientX)),
  };

  return (
    <>
      <div ref={p.contentRef} className="prv-ruler__content" data-testid="ruler-content" data-band="ruler" style={{ width: p.contentWidth }} {...rulerTip} {...handlers}>
        {numbers}
        {ticks}
        {loop && (
          <div className={`prv-loop-brace${p.braceSelected ? ' prv-loop-brace--selected' : ''}`} data-testid="loop-range-brace" data-selected={p.braceSelected ? 'true' : 'false'}
            role="button" tabIndex={-1}
            aria-label={translate('Loop range from beat {0} to {1}', [loop.start.toFixed(2), loop.end.toFixed(2)])}
            style={{ left: loop.start * p.X, width: Math.max(2, (loop.end - loop.start) * p.X) }} {...braceTip}
            onPointerDown={(e) => startBraceDrag(e, 'move')} onContextMenu={openLoopMenu}>
            <span className="prv-loop-handle prv-loop-handle--start" role="button" aria-label={translate('Resize loop start')} data-testid="loop-resize-start"
              onPointerDown={(e) => startBraceDrag(e, 'resize-start')} onContextMenu={openLoopMenu} />
            <span className="prv-loop-handle prv-loop-handle--end" role="button" aria-label={translate('Resize loop end')} data-testid="loop-resize-end"
              onPointerDown={(e) => startBraceDrag(e, 'resize-end')} onContextMenu={openLoopMenu} />
          </div>
        )}
        <div className="prv-seek-band" data-testid="ruler-seek-extension" data-band="seek" style={{ height: seekBand }} {...handlers} />
      </div>
      <ContextMenu open={menu !== null} x={menu?.x ?? 0} y={menu?.y ?? 0} label={menu?.label ?? ''} items={menu?.items ?? []} testId={menu?.testId} onClose={() => setMenu(null)} />
    </>
  );
}
