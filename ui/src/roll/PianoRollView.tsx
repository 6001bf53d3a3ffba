// The piano roll: notes of every track on a pitch-by-time grid with a key
// column, a bar ruler, an optional velocity lane, pointer editing and the
// playhead; during playback it re-renders only when the bar or the set of
// sounding notes changes.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { translate } from '../i18n';
import { resumeHistory, suspendHistory } from '../history/undo';
import { scalePitchClasses } from '../harmony/keyDetection';
import type { ProjectNote, Track } from '../project/model';
import { barLength, compareNotes } from '../project/model';
import { projectStore } from '../project/projectStore';
import { hearingStore, playheadPosition, transportStore } from '../playback/transportState';
import { audibleTracks, melodyLeadConfig } from '../playback/arrangement';
import { settingsStore } from '../stores/settingsStore';
import { spellPitch } from '../notation/spelling';
import { FLAT_NAMES, SHARP_NAMES, isMinorFamily } from '../harmony/keyDetection';
import {
  carve, defaultLength, paintLength, scaleAllows, scaleLockedDelta, snapMoveDelta, snapResize, snapStart, snapStore,
} from './snap';
import { paletteClass } from './trackRules';
import { dragTagText, edgeScrollSpeed, noteLabel, scaleDegree, timelineWheelDelta } from './rollText';
import { isMac } from '../bridge/platform';
import { motionLevel, prefersReducedMotion } from '../shell/motion';
import { useTooltip } from '../help/helpSwitches';
import { TrackStrip } from './TrackStrip';
import { viewStateStore } from '../shell/menuSync';
import { RollHorizontalScrollbar, RollVerticalScrollbar, useFollowTimeline, useTimelineWheel } from './RollScrollbars';
import { RollRuler } from './RollRuler';
import { useRollCommands } from './useRollCommands';
import { NoteValueStrip } from './NoteValueStrip';
import { selectionSpan } from './noteCommands';
import { chooseCorner, type Corner, type Rect } from './valueStrip';
import { clampH, clampV, fitView, followScroll, keepPitchOffset, keyZoom, resetScrollTop, seekScroll, wheelZoomFactor } from './viewZoom';
import { gridStep } from './snap';
import { labelNextChange } from '../history/undo';
import { transportControls } from '../playback/transportState';
import { viewStateStore as viewState } from '../shell/menuSync';
import { maxOf, minOf } from '../project/extremes';
import { useRowGrowth } from '../shell/rowGrowth';

export const NOTE_GLIDE_MS = 320;
const TOP = 108;
const BOTTOM = 24;
const ROWS = TOP - BOTTOM + 1;
const KEY_W = 72;
const RULER_H = 32;
const LANE_H = 64;
const DRAG_PX = navigator.userAgent.includes('Mac') ? 3 : 4;

/** Counts the view's renders (read by the walk-throughs). */
const counters = ((globalThis as { __tsrRoll?: { renders: number } }).__tsrRoll ??= { renders: 0 });

export interface PianoRollProps {
  onTryExample: () => void;
  /** The empty state's "Import…" button shows only when this is given. */
  onImportMidi?: () => void;
  onMakeMelody: (trackId: string) => void;
  onPreviewNote: (pitch: number, instrument: string, seconds?: number) => void;
  /** Stops a held audition; without it the piano keys play plain auditions. */
  onReleasePreviewNote?: (pitch: number) => void;
  onStatus: (text: string) => void;
  /** Given only while contextual help is on. */
  onOpenHelpArticle?: (article: string) => void;
}

interface NoteRef {
  trackId: string;
  index: number;
}

const keyOf = (r: NoteRef) => `${r.trackId}#${r.index}`;


function capture(el: Element | null, pointerId: number): void {
  try {
    el?.setPointerCapture?.(pointerId);
  } catch {
    // a pointer the browser no longer tracks
  }
}

function pitchNamer(project: { key: string | null; scale: string | null }, naming: string, override: unknown): (p: number) => string {
  const octave = (p: number) => Math.floor(p / 12) - 1;
  if (override === true || override === 'flats') return (p) => FLAT_NAMES[p % 12] + octave(p);
  if (override === false || override === 'sharps') return (p) => SHARP_NAMES[p % 12] + octave(p);
  if (naming === 'sharps') return (p) => SHARP_NAMES[p % 12] + octave(p);
  if (naming === 'flats') return (p) => FLAT_NAMES[p % 12] + octave(p);
  if (project.key) return (p) => spellPitch(p, { tonicName: project.key, minor: isMinorFamily(project.scale) }).name;
  return (p) => SHARP_NAMES[p % 12] + octave(p);
}

/** The playback snapshot the view renders from: the bar index and the keys of the sounding notes. */
function useSoundingSignature(tracks: readonly Track[], tempo: number, meter: readonly number[]): { bar: number; sounding: Set<string> } {
  const playbackStart = useStore(transportStore, (s) => s.startBeats);
  const hearingStart = useStore(transportStore, (s) => s.hearingStartBeats);
  const playing = useStore(transportStore, (s) => s.playing) || hearingStart !== null;
  const startBeats = hearingStart ?? playbackStart;
  const cache = useRef<{ sig: string; value: { bar: number; sounding: Set<string> } }>({ sig: '', value: { bar: 0, sounding: new Set() } });
  const compute = useCallback(() => {
    const beat = (playheadPosition.get() * (tempo > 0 ? tempo : 120)) / 60;
    const bar = Math.floor(beat / barLength(meter));
    const sounding: string[] = [];
    if (playing) {
      for (const t of audibleTracks(tracks)) {
        if (t.visible === false) continue;
        t.notes.forEach((n, i) => {
          if (beat >= n.start && beat < n.start + n.duration && (startBeats === null || n.start >= startBeats - 1e-6)) sounding.push(`${t.id}#${i}`);
        });
      }
    }
    const sig = `${bar}|${sounding.join(',')}`;
    if (sig !== cache.current.sig) cache.current = { sig, value: { bar, sounding: new Set(sounding) } };
    return cache.current.value;
  }, [tracks, tempo, meter, playing, startBeats]);
  return useSyncExternalStore(playheadPosition.subscribe, compute, compute);
}

/** Per note list: its indices by start, and the latest end among the first k of them. */
const noteOrders = new WeakMap<readonly ProjectNote[], { order: number[]; reach: number[] }>();

/** The indices, in list order, of the notes that sound somewhere in [from, to) beats. */
export function notesWithin(notes: readonly ProjectNote[], from: number, to: number): number[] {
  let index = noteOrders.get(notes);
  if (!index) {
    const order = notes.map((_n, i) => i).sort((a, b) => notes[a].start - notes[b].start);
    const reach: number[] = [];
    let latest = -Infinity;
    for (const i of order) reach.push((latest = Math.max(latest, notes[i].start + notes[i].duration)));
    index = { order, reach };
    noteOrders.set(notes, index);
  }
  const { order, reach } = index;
  // The first position whose notes so far reach past `from`: none before it sounds in the window.
  let lo = 0;
  let hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (reach[mid] > from) hi = mid;
    else lo = mid + 1;
  }
  const out: number[] = [];
  for (let k = lo; k < order.length && notes[order[k]].start < to; k++) {
    const n = notes[order[k]];
    if (n.start + n.duration > from) out.push(order[k]);
  }
  return out.sort((a, b) => a - b);
}

/** Per note list: the notes that a later note of the same pitch and start, at least as long, is drawn over. */
const coveredNotes = new WeakMap<readonly ProjectNote[], Set<number>>();

/**
 * The indices of the notes wholly hidden under a later note of their list
 * (the same pitch and start, at least as long: drawn after them over all of
 * their box), so never reached by the pointer, lit only while that note is
 * lit too, and seen only as a deeper colour under a translucent passive
 * note. A song of many notes at one beat is mostly such notes, and the web
 * view lays out and paints every box it is given.
 */
export function notesCovered(notes: readonly ProjectNote[]): Set<number> {
  let covered = coveredNotes.get(notes);
  if (!covered) {
    covered = inStartOrder(notes) ? coveredInStartOrder(notes) : coveredAnyOrder(notes);
    coveredNotes.set(notes, covered);
  }
  return covered;
}

function inStartOrder(notes: readonly ProjectNote[]): boolean {
  for (let i = 1; i < notes.length; i++) if (notes[i].start < notes[i - 1].start) return false;
  return true;
}

/** notesCovered of a list in any order: the longest later note at each pitch and start. */
function coveredAnyOrder(notes: readonly ProjectNote[]): Set<number> {
  const covered = new Set<number>();
  const longest = new Map<string, number>();
  for (let i = notes.length - 1; i >= 0; i--) {
    const n = notes[i];
    const place = `${n.pitch}|${n.start}`;
    const above = longest.get(place);
    if (above !== undefined && above >= n.duration) covered.add(i);
    else longest.set(place, n.duration);
  }
  return covered;
}

/**
 * notesCovered of a list in order of start (as a song is kept): the notes of
 * one start lie together, and only a start of several notes is looked into.
 */
function coveredInStartOrder(notes: readonly ProjectNote[]): Set<number> {
  const covered = new Set<number>();
  for (let end = notes.length; end > 0;) {
    let begin = end - 1;
    while (begin > 0 && notes[begin - 1].start === notes[end - 1].start) begin--;
    if (end - begin > 1) {
      const longest = new Map<number, number>();
      for (let i = end - 1; i >= begin; i--) {
        const above = longest.get(notes[i].pitch);
        if (above !== undefined && above >= notes[i].duration) covered.add(i);
        else longest.set(notes[i].pitch, notes[i].duration);
      }
    }
    end = begin;
  }
  return covered;
}

/** Note views per group of the notes layer. */
export const NOTE_GROUP = 256;

/**
 * The notes layer: each track's note views in groups of `NOTE_GROUP` by note
 * index, each group a block of its own (of no height: the notes are placed on
 * the grid). React places every new child of a standing element by walking
 * the new children after it, and the web view takes longer to remove a box
 * the more boxes its parent holds, so a batch of notes (an opened project, a
 * generated part, a cleared song) put in or taken out one by one costs the
 * square of its size; a group goes in and comes out whole. A group without a
 * box (`display: contents`) would leave every note's box a child of the
 * layer's and its removal as slow as one by one.
 */
export function NoteLayer({ views }: { views: readonly { trackId: string; index: number; view: JSX.Element }[] }) {
  const groups: { key: string; views: JSX.Element[] }[] = [];
  for (const v of views) {
    const key = `${v.trackId}/${Math.floor(v.index / NOTE_GROUP)}`;
    if (groups.at(-1)?.key !== key) groups.push({ key, views: [] });
    groups.at(-1)!.views.push(v.view);
  }
  return <div className="prv-notes" data-testid="timeline-scroll-container">{groups.map((g) => <div key={g.key} className="prv-note-group">{g.views}</div>)}</div>;
}

interface NoteViewProps {
  note: ProjectNote;
  index: number;
  trackId: string;
  palette: string;
  x: number;
  y: number;
  width: number;
  height: number;
  selected: boolean;
  playing: boolean;
  passive: boolean;
  label: string;
  appear: string | null;
  text: string;
  settle: boolean;
  /** A heard chord note that changed: it bounces while it sounds. */
  bounce: boolean;
  /** Hovered (outside paint mode): the resize grips show, with their tooltip text if any. */
  grips: { tip: string } | null;
}

/** A note's drawn width at x = its start × X: at least an eighth of a beat and 1 px, never past the content. */
const noteWidth = (n: ProjectNote, X: number, contentWidth: number) => Math.max(1, Math.min(Math.max(0.125 * X, n.duration * X), contentWidth - n.start * X));

/** A note's brightness class by its velocity. */
const velocityClassOf = (velocity: number) => (velocity >= 0.78 ? 'high' : velocity < 0.47 ? 'low' : 'mid');

/**
 * The most note boxes the drawn part of the timeline holds as they are: past
 * it, the notes of the tracks not being edited are painted instead (below). A
 * web view lays out and paints every box it is given, and a hundred tracks of
 * sixteenths put some 40,000 boxes in the drawn bars: opening such a song held
 * the page for four seconds, and its web process took 1.7 GB.
 */
export const MAX_NOTE_BOXES = 8_000;

interface PaintedNote {
  x: number;
  y: number;
  width: number;
  height: number;
  /** The classes whose colours a note box of it would have. */
  look: string;
}

/**
 * The notes of the tracks not being edited, painted in one canvas over the
 * drawn part of the timeline, in the colours their boxes would have (read
 * once per look from a box made for it) and as translucent. They are not
 * reached by the pointer, as their boxes are not.
 */
function PaintedNotes({ notes, left, width, height }: { notes: readonly PaintedNote[]; left: number; width: number; height: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  // Painted again in the colours of another theme.
  const [theme, setTheme] = useState(() => document.documentElement.getAttribute('data-theme'));
  useEffect(() => {
    const watch = new MutationObserver(() => setTheme(document.documentElement.getAttribute('data-theme')));
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => watch.disconnect();
  }, []);
  useLayoutEffect(() => {
    const el = canvas.current;
    const g = el?.getContext('2d');
    if (!el || !g) return;
    const ratio = window.devicePixelRatio || 1;
    el.width = Math.ceil(width * ratio);
    el.height = Math.ceil(height * ratio);
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.globalAlpha = 0.8;
    const probe = document.createElement('div');
    el.parentElement?.appendChild(probe);
    const colours = new Map<string, { fill: string; edge: string }>();
    // Each run of notes of one look is filled at once, their left edges over them.
    for (let from = 0; from < notes.length;) {
      const look = notes[from].look;
      let to = from;
      while (to < notes.length && notes[to].look === look) to++;
      let c = colours.get(look);
      if (!c) {
        probe.className = `prv-note ${look}`;
        const style = getComputedStyle(probe);
        c = { fill: style.backgroundColor, edge: style.borderLeftColor };
        colours.set(look, c);
      }
      for (const [colour, edge] of [[c.fill, false], [c.edge, true]] as const) {
        g.fillStyle = colour;
        g.beginPath();
        for (let i = from; i < to; i++) g.rect(notes[i].x - left, notes[i].y, edge ? Math.min(2, notes[i].width) : notes[i].width, notes[i].height);
        g.fill();
      }
      from = to;
    }
    probe.remove();
  }, [notes, left, width, height, theme]);
  return <canvas ref={canvas} className="prv-painted-notes" data-testid="painted-notes" aria-hidden="true" style={{ left, width, height }} />;
}

const NoteView = memo(function NoteView(p: NoteViewProps) {
  const velocityClass = velocityClassOf(p.note.velocity);
  return (
    <div
      role="option"
      aria-selected={p.selected}
      aria-label={p.label}
      tabIndex={p.selected ? 0 : -1}
      className={`prv-note prv-note--${p.palette} prv-note--v-${velocityClass}${p.selected ? ' prv-note--selected' : ''}${p.playing ? ' prv-note--playing' : ''}${p.passive ? ' prv-note--passive' : ''}${p.appear ? ' prv-note--appear' : ''}${p.settle ? ' prv-note--settle' : ''}${p.bounce ? ' ts-chord-bounce' : ''}${p.grips ? ' prv-note--hover' : ''}`}
      style={{ left: p.x, top: p.y, width: p.width, height: p.height, animationDelay: p.appear ?? undefined }}
      data-note-index={p.index}
      data-track-id={p.trackId}
      data-selected={p.selected ? 'true' : 'false'}
      data-playing={p.playing ? 'true' : 'false'}
      data-note-key={`${p.trackId}#${p.index}`}
    >
      {p.text && <span className={`prv-note__label${p.width < 24 ? ' prv-note__label--small' : ''}`}>{p.text}</span>}
      {p.grips && (
        <>
          <span className="prv-grip prv-grip--right" data-grip="right" style={{ right: -(5 - Math.min(5, Math.floor(p.width * 0.4))) }}
            {...(p.grips.tip ? { 'data-tooltip': p.grips.tip } : {})} />
          {p.width >= 14 && (
            <span className="prv-grip prv-grip--left" data-grip="left" style={{ width: p.note.duration < 1 ? 2 : 5 }}
              {...(p.grips.tip ? { 'data-tooltip': p.grips.tip } : {})} />
          )}
        </>
      )}
    </div>
  );
});

/** The pitch label a note shows inside itself for its drawn size. */
function labelFor(name: string, pitch: number, width: number, height: number): string {
  if (height < 10) return '';
  if (width >= 38) return name;
  const black = [1, 3, 6, 8, 10].includes(((pitch % 12) + 12) % 12);
  if (width >= (black ? 18 : 11)) return name.replace(/-?\d+$/, '');
  return '';
}

/** The parts of a pointer event the gestures read (also replayed after an automatic scroll). */
interface PointerLike {
  clientX: number;
  clientY: number;
  altKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  buttons: number;
}

type Gesture =
  | { kind: 'pending-create'; x: number; y: number; pitch: number; start: number; refused: boolean }
  | { kind: 'marquee'; x0: number; y0: number; startX: number; startY: number; base: NoteRef[]; active: boolean }
  | { kind: 'pending-note'; x: number; y: number; ref: NoteRef; edge: 'left' | 'right' | null; copy: boolean; startBeat: number; startPitch: number; snapshot: Map<string, ProjectNote[]>; selection: NoteRef[]; deselect: boolean; active: boolean }
  | { kind: 'paint'; x: number; trackId: string; start: number; pitch: number; before: ProjectNote[] }
  | { kind: 'velocity'; refs: NoteRef[]; startV: number; base: Map<string, number> }
  | { kind: 'velocity-draw'; lastX: number; lastV: number }
  | { kind: 'pan'; x: number; y: number; left: number; top: number };

export default function PianoRollView(props: PianoRollProps) {
  counters.renders++;
  const project = useStore(projectStore, (s) => s.project);
  const selectedTrackId = useStore(projectStore, (s) => s.selectedTrackId);
  const aux = useStore(projectStore, (s) => s.auxSelectedTrackIds);
  const scaleLock = useStore(projectStore, (s) => s.scaleLockEnabled);
  const appear = useStore(projectStore, (s) => s.noteAppear);
  const settleRequest = useStore(projectStore, (s) => s.noteSettle);
  const glideRequest = useStore(projectStore, (s) => s.noteGlide);
  const scaleNumbers = useStore(settingsStore, (s) => s.scaleNumbers);
  const fitRequest = useStore(projectStore, (s) => s.triggerFitToNotes);
  const showLane = useStore(settingsStore, (s) => s.showVelocityLane);
  const noteLabels = useStore(settingsStore, (s) => s.noteLabels);
  const lightKeys = useStore(settingsStore, (s) => s.lightKeysDuringPlayback);
  const naming = useStore(settingsStore, (s) => s.noteNaming);
  const override = useStore(settingsStore, (s) => s.noteNamingOverride);
  const paintMode = useStore(snapStore, (s) => s.paintMode);
  const [zoom, setZoom] = useState({ h: 1, v: 1.25 });
  /** Set by every zoom the user makes; the view then no longer fits or resets itself on track changes. */
  const zoomedByHand = useRef(false);
  /** Offsets to apply once a new zoom has been laid out. */
  const pendingView = useRef<{ h?: { beat: number; offset: number }; v?: { offset: number; oldRow: number }; top?: number; left?: number } | null>(null);
  const [braceSelected, setBraceSelected] = useState(false);
  const [valuePreview, setValuePreview] = useState<{ tracks: Track[]; key?: string } | null>(null);
  const follow = useRef({ prevBeat: 0, engaged: false, userScrolled: false });
  const armedByClick = useRef(false);
  const [viewport, setViewport] = useState(958);
  const [selection, setSelection] = useState<NoteRef[]>([]);
  const [badge, setBadge] = useState<{ x: number; y: number } | null>(null);
  const [marquee, setMarquee] = useState<{ left: number; right: number; top: number; bottom: number } | null>(null);
  const [appearing, setAppearing] = useState<{ ids: Set<string>; until: number } | null>(null);
  const [settling, setSettling] = useState<Set<string> | null>(null);
  /** What the pointer is over outside a gesture: a note, or a grid cell. */
  const [hover, setHover] = useState<{ kind: 'note'; key: string } | { kind: 'grid'; pitch: number; start: number } | null>(null);
  /** The note being moved or resized, for the drag tag. */
  const [dragging, setDragging] = useState<{ ref: NoteRef; edge: 'left' | 'right' | null } | null>(null);
  const [heldKey, setHeldKey] = useState<number | null>(null);
  const [plateDim, setPlateDim] = useState(false);
  const plate = useRef<HTMLDivElement>(null);
  const lastPointer = useRef<{ clientX: number; clientY: number; altKey: boolean; metaKey: boolean; ctrlKey: boolean; shiftKey: boolean; buttons: number } | null>(null);
  const gripTip = useTooltip(translate('Drag to resize'))['data-tooltip'] ?? '';
  const scroll = useRef<HTMLDivElement>(null);
  // A track strip that wraps onto more rows in a narrow window shortens the scroll area by as much.
  const rollRoot = useRef<HTMLDivElement>(null);
  const stripGrowth = useRowGrowth(() => rollRoot.current?.querySelector('.track-strip') ?? null);
  /** The timeline: its horizontal offset is set by code only; the ruler and the lane follow it. */
  const timeline = useRef<HTMLDivElement>(null);
  const rulerContent = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const playheadLine = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const lastCreated = useRef<{ pitch: number; start: number; at: number } | null>(null);

  // While a hear-in-place excerpt runs the roll draws the tracks it was cut from.
  const hearing = useSyncExternalStore(hearingStore.subscribe, hearingStore.get, hearingStore.get);
  const tracks = hearing?.tracks ?? project.tracks;
  const meter = project.timeSignature;
  const bar = barLength(meter);
  const row = 16 * zoom.v;
  const X = (Math.max(1, viewport) / (6 * bar)) * zoom.h;
  const visibleTracks = useMemo(() => tracks.filter((t) => t.visible !== false), [tracks]);
  const selectedTrack = tracks.find((t) => t.id === selectedTrackId) ?? tracks[0];
  const activeIds = useMemo(() => {
    const ids: string[] = [];
    if (selectedTrack && selectedTrack.visible !== false) ids.push(selectedTrack.id);
    for (const id of aux) if (tracks.find((t) => t.id === id && t.visible !== false) && !ids.includes(id)) ids.push(id);
    return ids;
  }, [selectedTrack, aux, tracks]);
  const scale = scaleLock ? scalePitchClasses(project.key, project.scale) : null;
  const { sounding } = useSoundingSignature(tracks, project.tempo, meter);
  const playing = useStore(transportStore, (s) => s.playing);
  const keyName = project.key;
  const scaleName = project.scale;
  const nameOf = useMemo(() => {
    const name = pitchNamer({ key: keyName, scale: scaleName }, naming, override);
    const cache: string[] = [];
    return (p: number) => (cache[p] ??= name(p));
  }, [keyName, scaleName, naming, override]);

  const lastEnd = useMemo(() => visibleTracks.reduce((m, t) => t.notes.reduce((a, n) => Math.max(a, n.start + n.duration), m), 0), [visibleTracks]);
  const span = (6 * bar) / zoom.h;
  const contentBeats = Math.ceil(Math.max(2 * bar, lastEnd > 0 ? lastEnd + bar : 0, span) / bar) * bar;
  const contentWidth = contentBeats * X;
  const contentHeight = ROWS * row;
  // Only what lies near the shown part of the timeline is drawn: from a
  // viewport's width before it to two after, moved in steps of a viewport, so
  // that a long song costs what its shown bars cost. Scrolling draws again.
  const shownWidth = Math.max(1, timeline.current?.clientWidth || viewport);
  const shownLeft = timeline.current?.scrollLeft ?? 0;
  const drawnLeft = Math.max(0, Math.floor(shownLeft / shownWidth) * shownWidth - shownWidth);
  const drawn = { from: drawnLeft / X, to: (drawnLeft + 4 * shownWidth) / X };

  useLayoutEffect(() => {
    const el = scroll.current;
    if (!el) return;
    const measure = () => setViewport(Math.max(0, el.clientWidth - KEY_W) || 958);
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    el.scrollTop = (TOP - 58) * row - el.clientHeight / 2;
    return () => ro?.disconnect();
    // The first view centres pitch 58.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The menus enable their selection commands from this.
  useEffect(() => viewStateStore.setState({ rollSelection: selection.length > 0 }), [selection.length]);
  useEffect(() => () => viewStateStore.setState({ rollSelection: false }), []);

  // The selection only holds notes of active tracks that still exist.
  useEffect(() => {
    setSelection((sel) => sel.filter((r) => activeIds.includes(r.trackId) && !!tracks.find((t) => t.id === r.trackId)?.notes[r.index]));
  }, [activeIds, tracks]);

  useEffect(() => {
    if (appear.nonce === 0) return;
    setAppearing({ ids: new Set(appear.trackIds), until: Date.now() + 1310 });
    const t = setTimeout(() => setAppearing(null), 1310);
    return () => clearTimeout(t);
  }, [appear]);

  useEffect(() => {
    if (settleRequest.nonce === 0 || motionLevel() === 'none') return undefined;
    setSettling(new Set(settleRequest.keys));
    const t = setTimeout(() => setSettling(null), 320);
    return () => clearTimeout(t);
  }, [settleRequest]);

  // After undo and redo the moved notes glide from their old places to the new ones.
  const glideDone = useRef(0);
  useLayoutEffect(() => {
    if (glideRequest.nonce === 0 || glideRequest.nonce === glideDone.current) return;
    glideDone.current = glideRequest.nonce;
    if (prefersReducedMotion() || !grid.current) return;
    type Pair = { trackId: string; from: ProjectNote; to: ProjectNote };
    for (const pair of glideRequest.pairs as Pair[]) {
      const track = tracks.find((t) => t.id === pair.trackId);
      const index = track?.notes.findIndex((n) => n.pitch === pair.to.pitch && Math.abs(n.start - pair.to.start) < 1e-6 && Math.abs(n.duration - pair.to.duration) < 1e-6) ?? -1;
      if (index < 0) continue;
      const el = grid.current.querySelector<HTMLElement>(`[data-note-key="${pair.trackId}#${index}"]`);
      const dx = (pair.from.start - pair.to.start) * X;
      const dy = (pair.to.pitch - pair.from.pitch) * row;
      el?.animate?.([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: 'none' }], { duration: NOTE_GLIDE_MS, easing: 'cubic-bezier(0.2, 0.9, 0.25, 1)' });
    }
  }, [glideRequest, tracks, X, row]);

  /** The scroll area's height above the window's bottom edge; after the retries, at least 160 px. */
  const usableHeight = (final: boolean) => {
    const el = scroll.current;
    if (!el) return 0;
    const r = el.getBoundingClientRect();
    const h = Math.min(el.clientHeight, Math.max(0, window.innerHeight - r.top));
    return h > 40 || !final ? h : Math.max(h, el.clientHeight, 160);
  };
  const resetView = useCallback(() => {
    zoomedByHand.current = false;
    const h = scroll.current?.clientHeight ?? 0;
    pendingView.current = { top: resetScrollTop(16 * 1.25, h), left: 0 };
    setZoom({ h: 1, v: 1.25 });
    setViewTick((t) => t + 1);
  }, []);
  /** The view before a gliding fit: its scale and offsets. */
  const glideFrom = useRef<{ X: number; row: number; left: number; top: number } | null>(null);
  const glides = useRef<Animation[]>([]);
  const fit = useCallback((options: { toSelection?: boolean; glide?: boolean; attempt?: number } = {}) => {
    // A grid not laid out yet is measured again on the next two frames.
    const attempt = options.attempt ?? 0;
    if (usableHeight(false) <= 40 && attempt < 2 && typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(() => fitRef.current({ ...options, attempt: attempt + 1 }));
      return;
    }
    const s = projectStore.getState().project;
    const shown = s.tracks.filter((t) => t.visible !== false);
    const chosen = options.toSelection ? selectionRef.current.map((r) => shown.find((t) => t.id === r.trackId)?.notes[r.index]).filter((n): n is ProjectNote => !!n) : [];
    const notes = chosen.length ? chosen : shown.flatMap((t) => t.notes);
    const melody = s.tracks.find((t) => t.type === 'melody')?.notes ?? [];
    const r = fitView({
      notes, toSelection: chosen.length > 0, usableHeight: usableHeight(true), bar, viewportWidth: viewport,
      melodyRange: melody.length ? [minOf(melody.map((n) => n.pitch)), maxOf(melody.map((n) => n.pitch))] : null,
    });
    if (!r) return resetView();
    if (options.glide && !prefersReducedMotion() && !transportStore.getState().playing && timeline.current && scroll.current) {
      glideFrom.current = { X: XRef.current, row: 16 * zoomRef.current.zoom.v, left: timeline.current.scrollLeft, top: scroll.current.scrollTop };
    }
    pendingView.current = { top: r.scrollTop, left: r.scrollLeft };
    setZoom({ h: r.h, v: r.v });
    setViewTick((t) => t + 1);
  }, [bar, viewport, resetView]);
  const fitRef = useRef(fit);
  fitRef.current = fit;
  const fitToSelection = useCallback(() => fit({ toSelection: true, glide: true }), [fit]);

  /** Horizontal zoom keeping a beat in place: the pointer's, the selection's middle, the playhead or the view's centre. */
  const zoomH = (value: number, clientX?: number) => {
    const tl = timeline.current;
    if (!tl) return;
    const w = tl.clientWidth || viewport;
    const onScreen = (b: number) => b * X >= tl.scrollLeft && b * X <= tl.scrollLeft + w;
    let offset = w / 2;
    let beat = (tl.scrollLeft + offset) / X;
    const span = selectionSpan(project.tracks, selectionRef.current);
    const head = (playheadPosition.get() * (project.tempo || 120)) / 60;
    if (clientX !== undefined) {
      offset = clientX - tl.getBoundingClientRect().left;
      beat = (tl.scrollLeft + offset) / X;
    } else if (span && onScreen((span.start + span.end) / 2)) {
      beat = (span.start + span.end) / 2;
      offset = beat * X - tl.scrollLeft;
    } else if (onScreen(head)) {
      beat = head;
      offset = head * X - tl.scrollLeft;
    }
    zoomedByHand.current = true;
    pendingView.current = { ...pendingView.current, h: { beat, offset } };
    setZoom((z) => ({ ...z, h: clampH(value) }));
  };
  /** Vertical zoom keeping the pitch under the pointer (or the view's middle) in place. */
  const zoomV = (value: number, clientY?: number) => {
    const el = scroll.current;
    if (!el) return;
    const offset = clientY !== undefined ? clientY - el.getBoundingClientRect().top - RULER_H : (el.clientHeight - RULER_H) / 2;
    zoomedByHand.current = true;
    pendingView.current = { ...pendingView.current, v: { offset, oldRow: row } };
    setZoom((z) => ({ ...z, v: clampV(value) }));
  };
  const XRef = useRef(X);
  XRef.current = X;
  const zoomRef = useRef({ zoomH, zoomV, zoom });
  zoomRef.current = { zoomH, zoomV, zoom };
  const [viewTick, setViewTick] = useState(0);
  useLayoutEffect(() => {
    const pv = pendingView.current;
    pendingView.current = null;
    const el = scroll.current;
    const tl = timeline.current;
    if (!pv || !el || !tl) return;
    if (pv.h) tl.scrollLeft = Math.max(0, pv.h.beat * X - pv.h.offset);
    if (pv.v) el.scrollTop = Math.max(0, keepPitchOffset(el.scrollTop, pv.v.offset, pv.v.oldRow, row));
    if (pv.top !== undefined) el.scrollTop = pv.top;
    if (pv.left !== undefined) tl.scrollLeft = pv.left;
    const from = glideFrom.current;
    glideFrom.current = null;
    if (!from) return;
    // The glide draws the old view first and eases into the new one; a glide that shows no change is skipped.
    const sx = from.X / X;
    const sy = from.row / row;
    const dx = tl.scrollLeft - from.left;
    const dy = el.scrollTop - from.top;
    if (Math.abs(sx - 1) < 0.001 && Math.abs(sy - 1) < 0.001 && Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) return;
    const timing = { duration: 220, easing: 'cubic-bezier(0.33, 1, 0.68, 1)' };
    const keys = el.querySelector<HTMLElement>('.prv-keys');
    const ruler = rulerContent.current;
    const run = (node: HTMLElement | null | undefined, frames: Keyframe[]) => {
      const a = node?.animate?.(frames, timing);
      if (a) glides.current.push(a);
    };
    for (const node of [grid.current, keys, ruler]) if (node) node.style.transformOrigin = '0 0';
    run(grid.current, [{ transform: `translate(${dx}px, ${dy}px) scale(${sx}, ${sy})` }, { transform: 'none' }]);
    run(keys, [{ transform: `translateY(${dy}px) scaleY(${sy})` }, { transform: 'none' }]);
    run(ruler, [{ transform: `translateX(${-from.left}px) scaleX(${sx})` }, { transform: `translateX(${-tl.scrollLeft}px)` }]);
  }, [X, row, viewTick]);
  // A press, a wheel turn or a key during a glide ends it at the new view.
  useEffect(() => {
    const end = () => {
      for (const a of glides.current) a.finish();
      glides.current = [];
    };
    window.addEventListener('pointerdown', end, true);
    window.addEventListener('wheel', end, { capture: true, passive: true });
    window.addEventListener('keydown', end, true);
    return () => {
      window.removeEventListener('pointerdown', end, true);
      window.removeEventListener('wheel', end, true);
      window.removeEventListener('keydown', end, true);
    };
  }, []);

  // Ctrl or Cmd with the wheel zooms around the pointer (vertically with Alt).
  useEffect(() => {
    const el = grid.current;
    if (!el) return undefined;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      const f = wheelZoomFactor(e.deltaY, e.deltaMode);
      const { zoomH: h, zoomV: v, zoom: z } = zoomRef.current;
      if (e.altKey) v(z.v * f, e.clientY);
      else h(z.h * f, e.clientX);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);
  // A sideways scroll of the timeline by the user during playback pauses following the playhead.
  useEffect(() => {
    const el = scroll.current;
    if (!el) return undefined;
    const onWheel = (e: WheelEvent) => {
      if (transportStore.getState().playing && timelineWheelDelta(e, el.clientWidth) !== null) follow.current.userScrolled = true;
    };
    el.addEventListener('wheel', onWheel, { passive: true });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  // A new document, an example or an import asks for a fresh view.
  const resetNonce = useStore(projectStore, (s) => s.viewportResetNonce);
  const firstNonce = useRef(resetNonce);
  useEffect(() => {
    if (resetNonce === firstNonce.current) return;
    firstNonce.current = resetNonce;
    zoomedByHand.current = false;
    if (projectStore.getState().project.tracks.some((t) => t.notes.length > 0)) fit();
    else resetView();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resetNonce]);
  // A project without any notes goes back to the starting height and pitch, unless zoomed by hand.
  const anyNotes = project.tracks.some((t) => t.notes.length > 0);
  useEffect(() => {
    if (anyNotes || zoomedByHand.current) return;
    pendingView.current = { top: resetScrollTop(16 * 1.25, scroll.current?.clientHeight ?? 0) };
    setZoom((z) => ({ ...z, v: 1.25 }));
    setViewTick((t) => t + 1);
  }, [anyNotes]);
  // Another track chosen (not by a note click): fit to it, or reset for an empty one, unless zoomed by hand.
  const firstTrack = useRef(selectedTrackId);
  useEffect(() => {
    if (selectedTrackId === firstTrack.current) return;
    firstTrack.current = selectedTrackId;
    if (armedByClick.current) {
      armedByClick.current = false;
      return;
    }
    if (zoomedByHand.current) return;
    const t = projectStore.getState().project.tracks.find((x) => x.id === selectedTrackId);
    if (!t || t.notes.length === 0) resetView();
    else fit();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedTrackId]);

  useEffect(() => {
    if (!fitRequest) return;
    fitToSelection();
    projectStore.getState().setTriggerFitToNotes(false);
  }, [fitRequest, fitToSelection]);

  // The ruler follows the timeline; sideways wheel turns move it.
  useFollowTimeline(timeline, rulerContent);
  useTimelineWheel(scroll, timeline);

  // The playhead line moves by a style translation on every position update, and the view follows it while playing.
  const playheadFixed = false;
  useEffect(() => {
    const move = (sec: number) => {
      const st = projectStore.getState().project;
      const beat = (sec * (st.tempo || 120)) / 60;
      const line = playheadLine.current;
      if (line) {
        line.style.transform = `translateX(${Math.max(0, beat * X - 0.5)}px)`;
        line.style.opacity = beat < 0.01 ? '0.28' : '0.72';
        line.dataset.atStart = beat < 0.01 ? 'true' : 'false';
      }
      const f = follow.current;
      const tl = timeline.current;
      if (!transportStore.getState().playing || !tl) {
        f.prevBeat = beat;
        f.engaged = false;
        f.userScrolled = false;
        return;
      }
      if (beat === f.prevBeat || f.userScrolled) return;
      const prefs = settingsStore.getState();
      const loopRange = st.loopRangeBeats && st.loopRangeBeats.end > st.loopRangeBeats.start ? st.loopRangeBeats : null;
      const looped = prefs.loopPlayback ? loopRange ?? { start: 0, end: Math.max(contentBeatsRef.current, 0) } : null;
      const r = followScroll({
        x: beat * X, prevX: f.prevBeat * X, scrollLeft: tl.scrollLeft, width: tl.clientWidth || viewport, contentWidth: contentBeatsRef.current * X,
        mode: prefs.playheadFollowMode, engaged: f.engaged, loop: looped ? { x0: looped.start * X, x1: looped.end * X } : null,
      });
      f.prevBeat = beat;
      f.engaged = r.engaged;
      if (Math.abs(r.scrollLeft - tl.scrollLeft) >= 0.5) tl.scrollLeft = r.scrollLeft;
    };
    move(playheadPosition.get());
    const stopPlaying = transportStore.subscribe((st, prev) => {
      if (st.playing !== prev.playing) move(playheadPosition.get());
    });
    const un = playheadPosition.subscribe(move);
    return () => {
      un();
      stopPlaying();
    };
  }, [X, viewport, playheadFixed]);

  const seekBeat = (beat: number) => {
    follow.current.userScrolled = false;
    transportControls.seek((beat * 60) / (project.tempo || 120));
    const tl = timeline.current;
    if (tl && !transportStore.getState().playing) tl.scrollLeft = seekScroll(beat * X, tl.scrollLeft, tl.clientWidth || viewport, contentWidth);
  };

  const setTrackNotes = (id: string, notes: ProjectNote[]) => projectStore.getState().setNotes(id, notes);

  const point = (e: { clientX: number; clientY: number }) => {
    const r = grid.current!.getBoundingClientRect();
    const x = Math.min(Math.max(0, e.clientX - r.left), contentWidth);
    const y = Math.min(Math.max(0, e.clientY - r.top), contentHeight - 1);
    return { x, y, beat: Math.max(0, x / X), rowPitch: Math.min(TOP, Math.max(BOTTOM, TOP - Math.floor(y / row))), dragPitch: Math.min(TOP, Math.max(BOTTOM, TOP - Math.round(y / row))) };
  };

  const refuse = (x: number, y: number) => {
    setBadge({ x, y });
    setTimeout(() => setBadge(null), 2000);
  };

  const hear = (pitch: number, instrument: string) => {
    if (settingsStore.getState().hearNotesWhileEditing && !transportStore.getState().playing) props.onPreviewNote(pitch, instrument);
  };

  const rememberPointer = (e: PointerLike) => {
    lastPointer.current = { clientX: e.clientX, clientY: e.clientY, altKey: e.altKey, metaKey: e.metaKey, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, buttons: e.buttons };
  };

  // What a click would do here: the note under the pointer, or the cell of the note it would create.
  const trackHover = (e: React.PointerEvent) => {
    if (empty && plate.current) {
      const r = plate.current.getBoundingClientRect();
      const over = e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom;
      if (over !== plateDim) setPlateDim(over);
    }
    const el = (e.target as Element).closest?.<HTMLElement>('.prv-note');
    if (el && !el.classList.contains('prv-note--passive')) {
      const key = el.dataset.noteKey!;
      if (hover?.kind !== 'note' || hover.key !== key) setHover({ kind: 'note', key });
      return;
    }
    const p = point(e);
    const start = snapStart(p.beat, snapStore.getState(), { alt: e.altKey });
    if (hover?.kind !== 'grid' || hover.pitch !== p.rowPitch || hover.start !== start) setHover({ kind: 'grid', pitch: p.rowPitch, start });
  };

  // Near the viewport's edges a drag scrolls the view; the drag then follows the last pointer position.
  const onMoveRef = useRef<(e: PointerLike) => void>(() => {});
  const autoScroll = useRef<{ since: number | null; last: number } | null>(null);
  const startAutoScroll = () => {
    if (autoScroll.current || typeof requestAnimationFrame !== 'function') return;
    const state = { since: null as number | null, last: performance.now() };
    autoScroll.current = state;
    const frame = (now: number) => {
      if (autoScroll.current !== state) return;
      const g = gesture.current;
      if (!g) {
        autoScroll.current = null;
        return;
      }
      const dt = Math.min(0.05, Math.max(0, now - state.last) / 1000);
      state.last = now;
      const el = scroll.current;
      const tl = timeline.current;
      const lp = lastPointer.current;
      const live = (g.kind === 'pending-note' && g.active) || (g.kind === 'marquee' && g.active) || g.kind === 'paint';
      if (el && tl && lp && live) {
        const r = el.getBoundingClientRect();
        const vx = edgeScrollSpeed(lp.clientX, r.left + KEY_W, r.left + el.clientWidth);
        const vy = edgeScrollSpeed(lp.clientY, r.top + RULER_H, r.top + el.clientHeight);
        if (vx === 0 && vy === 0) state.since = null;
        else {
          state.since ??= now;
          if (now - state.since >= 50) {
            const left = tl.scrollLeft;
            const top = el.scrollTop;
            if (Math.abs(vx * dt) >= 0.5) tl.scrollLeft = left + vx * dt;
            if (Math.abs(vy * dt) >= 0.5) el.scrollTop = top + vy * dt;
            if (tl.scrollLeft !== left || el.scrollTop !== top) onMoveRef.current(lp);
          }
        }
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  useEffect(() => () => { autoScroll.current = null; }, []);

  const onGridDown = (e: React.PointerEvent) => {
    // Panning: the middle button, or the left one with Alt and Cmd (macOS) or Alt and Ctrl; mouse pointers only.
    const panPress = e.pointerType === 'mouse' && (e.button === 1 || (e.button === 0 && e.altKey && (isMac() ? e.metaKey : e.ctrlKey)));
    if (panPress && grid.current && scroll.current && timeline.current) {
      e.preventDefault();
      capture(grid.current, e.pointerId);
      setHover(null);
      document.documentElement.classList.add('prv-panning');
      if (transportStore.getState().playing) follow.current.userScrolled = true;
      gesture.current = { kind: 'pan', x: e.clientX, y: e.clientY, left: timeline.current.scrollLeft, top: scroll.current.scrollTop };
      return;
    }
    if (e.button !== 0 || !grid.current) return;
    // On macOS a Ctrl-click is a context-menu click.
    if (isMac() && e.ctrlKey) return;
    const p = point(e);
    const target = (e.target as Element).closest<HTMLElement>('.prv-note');
    const snap = snapStore.getState();
    setHover(null);
    rememberPointer(e);
    startAutoScroll();
    if (target && !target.classList.contains('prv-note--passive')) {
      const grip = (e.target as HTMLElement).dataset?.grip as 'left' | 'right' | undefined;
      onNoteDown(e, { trackId: target.dataset.trackId!, index: Number(target.dataset.noteIndex) }, target, grip ?? null);
      return;
    }
    capture(grid.current, e.pointerId);
    const cmd = isMac() ? e.metaKey : e.ctrlKey;
    if (cmd) {
      // Cmd-click on a note of another visible track makes that track the selected one.
      const other = visibleTracks.find((t) => t.id !== selectedTrack?.id
        && t.notes.some((n) => n.pitch === p.rowPitch && p.beat >= n.start - 1e-6 && p.beat < n.start + Math.max(0.125, n.duration)));
      if (other) {
        projectStore.getState().setSelectedTrackId(other.id);
        gesture.current = null;
        return;
      }
    }
    const armed = selectedTrack;
    if (!armed) return;
    if (paintMode) {
      if (!scaleAllows(p.rowPitch, scale)) return refuse(p.x, p.y);
      const start = snapStart(p.beat, snap, { alt: e.altKey });
      const note: ProjectNote = { pitch: p.rowPitch, start, duration: defaultLength(snap), velocity: 0.9 };
      suspendHistory();
      const before = armed.notes;
      setTrackNotes(armed.id, [...carve(before, note), note].sort(compareNotes));
      gesture.current = { kind: 'paint', x: e.clientX, trackId: armed.id, start, pitch: p.rowPitch, before };
      hear(p.rowPitch, armed.instrument);
      return;
    }
    if (selection.length > 0 || cmd) {
      const keep = e.shiftKey || cmd;
      if (!keep) setSelection([]);
      gesture.current = { kind: 'marquee', x0: p.x, y0: p.y, startX: e.clientX, startY: e.clientY, base: keep ? selection : [], active: false };
      return;
    }
    const start = snapStart(p.beat, snap, { alt: e.altKey });
    gesture.current = { kind: 'pending-create', x: e.clientX, y: e.clientY, pitch: p.rowPitch, start, refused: !scaleAllows(p.rowPitch, scale) };
  };

  const onNoteDown = (e: React.PointerEvent, ref: NoteRef, el: HTMLElement, grip: 'left' | 'right' | null) => {
    capture(grid.current, e.pointerId);
    const track = tracks.find((t) => t.id === ref.trackId);
    const note = track?.notes[ref.index];
    if (!track || !note) return;
    if (isMac() ? e.metaKey : e.ctrlKey) {
      gesture.current = null;
      setSelection((s) => (s.some((r) => keyOf(r) === keyOf(ref)) ? s.filter((r) => keyOf(r) !== keyOf(ref)) : [...s, ref]));
      return;
    }
    if (paintMode) {
      setTrackNotes(track.id, track.notes.filter((_n, i) => i !== ref.index));
      return;
    }
    const rect = el.getBoundingClientRect();
    const zone = rect.width < 14 ? 0 : Math.min(10, Math.floor((rect.width - 10) / 2));
    const edge = grip ?? (zone > 0 && e.clientX >= rect.right - zone ? 'right' : zone > 0 && e.clientX <= rect.left + zone ? 'left' : null);
    if (track.id !== selectedTrackId) armedByClick.current = true;
    projectStore.getState().armTrack(track.id);
    const isSelected = selection.some((r) => keyOf(r) === keyOf(ref));
    const nextSel = e.shiftKey ? (isSelected ? selection : [...selection, ref]) : isSelected ? selection : [ref];
    setSelection(nextSel);
    const snapshot = new Map<string, ProjectNote[]>();
    for (const t of tracks) snapshot.set(t.id, t.notes);
    const p = point(e);
    gesture.current = {
      kind: 'pending-note', x: e.clientX, y: e.clientY, ref, edge, copy: e.altKey && !edge, startBeat: p.beat, startPitch: p.dragPitch,
      snapshot, selection: nextSel, deselect: e.shiftKey && isSelected, active: false,
    };
  };

  const onMove = (e: PointerLike) => {
    const g = gesture.current;
    if (!g) {
      if ('target' in e) trackHover(e as React.PointerEvent);
      return;
    }
    rememberPointer(e);
    if (e.buttons === 0) return onUp(e);
    if (g.kind === 'pan') {
      if (timeline.current) timeline.current.scrollLeft = Math.max(0, g.left - (e.clientX - g.x));
      if (scroll.current) scroll.current.scrollTop = Math.max(0, g.top - (e.clientY - g.y));
      return;
    }
    const p = point(e);
    const snap = snapStore.getState();
    if (g.kind === 'paint') {
      if (Math.abs(e.clientX - g.x) < DRAG_PX) return;
      const note: ProjectNote = { pitch: g.pitch, start: g.start, duration: paintLength(g.start, p.beat, snap, { alt: e.altKey, meta: e.metaKey }), velocity: 0.9 };
      setTrackNotes(g.trackId, [...carve(g.before, note), note].sort(compareNotes));
      return;
    }
    if (g.kind === 'pending-create') {
      if (Math.hypot(e.clientX - g.x, e.clientY - g.y) >= DRAG_PX) {
        const r = grid.current!.getBoundingClientRect();
        gesture.current = { kind: 'marquee', x0: g.x - r.left, y0: g.y - r.top, startX: g.x, startY: g.y, base: [], active: false };
        onMove(e);
      }
      return;
    }
    if (g.kind === 'marquee') {
      if (!g.active && Math.hypot(e.clientX - g.startX, e.clientY - g.startY) < DRAG_PX) return;
      g.active = true;
      const box = { left: Math.min(g.x0, p.x), right: Math.max(g.x0, p.x), top: Math.min(g.y0, p.y), bottom: Math.max(g.y0, p.y) };
      setMarquee(box);
      const found: NoteRef[] = [];
      for (const id of activeIds) {
        tracks.find((t) => t.id === id)?.notes.forEach((n, index) => {
          const nx = n.start * X;
          const nw = Math.max(0.125, n.duration) * X;
          const ny = (TOP - n.pitch) * row;
          if (nx < box.right && nx + nw > box.left && ny < box.bottom && ny + row - 2 > box.top) found.push({ trackId: id, index });
        });
      }
      const seen = new Set(g.base.map(keyOf));
      setSelection([...g.base, ...found.filter((r) => !seen.has(keyOf(r)))]);
      return;
    }
    if (g.kind !== 'pending-note') return;
    if (!g.active) {
      if (Math.hypot(e.clientX - g.x, e.clientY - g.y) < DRAG_PX) return;
      g.active = true;
      setDragging({ ref: g.ref, edge: g.edge });
      suspendHistory();
      if (g.copy) {
        const byTrack = new Map<string, ProjectNote[]>();
        for (const r of g.selection) byTrack.set(r.trackId, [...(byTrack.get(r.trackId) ?? g.snapshot.get(r.trackId)!), g.snapshot.get(r.trackId)![r.index]]);
        projectStore.getState().setNotesForTracks([...byTrack].map(([trackId, notes]) => ({ trackId, notes })));
      }
    }
    const delta = p.beat - g.startBeat;
    const updates = new Map<string, ProjectNote[]>();
    const get = (id: string) => updates.get(id) ?? [...(projectStore.getState().project.tracks.find((t) => t.id === id)?.notes ?? [])];
    if (g.edge) {
      for (const r of g.selection) {
        const orig = g.snapshot.get(r.trackId)?.[r.index];
        if (!orig) continue;
        const list = get(r.trackId);
        if (g.edge === 'right') list[r.index] = { ...orig, duration: snapResize(orig.duration + delta, snap, { alt: e.altKey, meta: e.metaKey }) };
        else {
          const end = orig.start + orig.duration;
          const len = snapResize(orig.duration - delta, snap, { alt: e.altKey, meta: e.metaKey });
          const start = Math.max(0, end - len);
          list[r.index] = { ...orig, start, duration: end - start };
        }
        updates.set(r.trackId, list);
      }
    } else {
      const origs = g.selection.map((r) => g.snapshot.get(r.trackId)?.[r.index]).filter((n): n is ProjectNote => !!n);
      let dt = snapMoveDelta(delta, snap, { alt: e.altKey, meta: e.metaKey, copy: g.copy });
      const earliest = minOf(origs.map((n) => n.start));
      if (earliest + dt < 0) dt = -earliest;
      let dp = p.dragPitch - g.startPitch;
      if (scale) dp = scaleLockedDelta(dp, origs.map((n) => n.pitch), scale);
      if (e.shiftKey) {
        if (Math.abs(dt * X) >= Math.abs(dp * row)) dp = 0;
        else dt = 0;
      }
      for (const r of g.selection) {
        const orig = g.snapshot.get(r.trackId)?.[r.index];
        if (!orig) continue;
        const list = get(r.trackId);
        list[r.index] = { ...orig, start: Math.max(0, Math.round((orig.start + dt) * 1e6) / 1e6), pitch: Math.min(TOP, Math.max(BOTTOM, orig.pitch + dp)) };
        updates.set(r.trackId, list);
      }
    }
    projectStore.getState().setNotesForTracks([...updates].map(([trackId, notes]) => ({ trackId, notes })));
  };

  const onUp = (e: PointerLike) => {
    const g = gesture.current;
    gesture.current = null;
    if (!g) return;
    setDragging(null);
    if (g.kind === 'pan') {
      document.documentElement.classList.remove('prv-panning');
      return;
    }
    if (g.kind === 'paint') {
      resumeHistory();
      return;
    }
    if (g.kind === 'marquee') {
      setMarquee(null);
      return;
    }
    if (g.kind === 'pending-create') {
      if (g.refused) return refuse(point(e).x, point(e).y);
      const armed = selectedTrack;
      if (!armed) return;
      const note: ProjectNote = { pitch: g.pitch, start: g.start, duration: defaultLength(snapStore.getState()), velocity: 0.9 };
      setTrackNotes(armed.id, [...armed.notes, note]);
      lastCreated.current = { pitch: note.pitch, start: note.start, at: Date.now() };
      setSelection([]);
      hear(note.pitch, armed.instrument);
      return;
    }
    if (g.kind === 'pending-note') {
      if (g.active) {
        if (g.edge) {
          const n = projectStore.getState().project.tracks.find((t) => t.id === g.ref.trackId)?.notes[g.ref.index];
          if (n) snapStore.setState({ lastLength: n.duration });
        }
        resumeHistory();
      } else if (g.deselect) setSelection((s) => s.filter((r) => keyOf(r) !== keyOf(g.ref)));
      return;
    }
    if (g.kind === 'velocity' || g.kind === 'velocity-draw') resumeHistory();
  };

  onMoveRef.current = onMove;

  // A double click on a note deletes it, except the double click that created it.
  const onDoubleClick = (e: React.MouseEvent) => {
    if (paintMode) return;
    const el = (e.target as Element).closest<HTMLElement>('.prv-note');
    if (!el || el.classList.contains('prv-note--passive')) return;
    const ref = { trackId: el.dataset.trackId!, index: Number(el.dataset.noteIndex) };
    const track = projectStore.getState().project.tracks.find((t) => t.id === ref.trackId);
    const note = track?.notes[ref.index];
    if (!track || !note) return;
    const lc = lastCreated.current;
    if (lc && lc.pitch === note.pitch && lc.start === note.start && Date.now() - lc.at < 600) return;
    setTrackNotes(track.id, track.notes.filter((_n, i) => i !== ref.index));
    setSelection([]);
  };

  const selectedKeys = useMemo(() => new Set(selection.map(keyOf)), [selection]);
  const firstAppearStart = useMemo(() => {
    if (!appearing) return 0;
    const starts = tracks.filter((t) => appearing.ids.has(t.id)).flatMap((t) => t.notes.map((n) => n.start));
    return starts.length ? minOf(starts) : 0;
  }, [appearing, tracks]);

  const noteViews: { trackId: string; index: number; view: JSX.Element }[] = [];
  const ordered = useMemo(() => [...visibleTracks.filter((t) => !activeIds.includes(t.id)), ...activeIds.map((id) => visibleTracks.find((t) => t.id === id)).filter((t): t is Track => !!t)],
    [visibleTracks, activeIds]);
  const within = useMemo(() => ordered.map((t) => notesWithin(t.notes, drawn.from, drawn.to)), [ordered, drawn.from, drawn.to]);
  const paintPassive = within.reduce((count, w) => count + w.length, 0) > MAX_NOTE_BOXES;
  // Made again only when what it paints changes, not at every hover or played note.
  const painted = useMemo(() => {
    const out: PaintedNote[] = [];
    if (!paintPassive) return out;
    ordered.forEach((t, k) => {
      if (activeIds.includes(t.id)) return;
      const look = `prv-note--${paletteClass(t, tracks)} prv-note--passive`;
      const covered = notesCovered(t.notes);
      for (const i of within[k]) {
        const n = t.notes[i];
        const x = n.start * X;
        if (covered.has(i) || x >= contentWidth) continue;
        const width = noteWidth(n, X, contentWidth);
        out.push({ x, y: (TOP - n.pitch) * row, width, height: row - 2, look: `${look} prv-note--v-${velocityClassOf(n.velocity)}` });
      }
    });
    return out;
  }, [paintPassive, ordered, within, activeIds, tracks, X, row, contentWidth]);
  ordered.forEach((t, k) => {
    const passive = !activeIds.includes(t.id);
    if (passive && paintPassive) return;
    const palette = paletteClass(t, tracks);
    const covered = notesCovered(t.notes);
    for (const i of within[k]) {
      if (covered.has(i)) continue;
      const n = t.notes[i];
      const x = n.start * X;
      if (x >= contentWidth) continue;
      const width = noteWidth(n, X, contentWidth);
      const key = `${t.id}#${i}`;
      const isPlaying = sounding.has(key);
      const selected = !passive && selectedKeys.has(key);
      const delay = appearing?.ids.has(t.id) ? `${Math.round(Math.min(1, Math.max(0, (n.start - firstAppearStart) / Math.max(1, span))) * 500) + 120}ms` : null;
      noteViews.push({ trackId: t.id, index: i, view: (
        <NoteView key={delay ? `${key}@${appear.nonce}` : key} note={n} index={i} trackId={t.id} palette={palette} x={x} y={(TOP - n.pitch) * row} width={width} height={row - 2}
          selected={selected} playing={isPlaying} passive={passive} appear={delay}
          settle={!!settling?.has(`${t.id}|${n.pitch}|${n.start}|${n.duration}`)}
          bounce={isPlaying && !!hearing?.changed.has(`${t.id}:${n.start}:${n.pitch}`)}
          grips={!passive && !paintMode && !dragging && hover?.kind === 'note' && hover.key === key ? { tip: gripTip } : null}
          text={noteLabels === 'on' ? labelFor(nameOf(n.pitch), n.pitch, width, row - 2) : ''}
          label={noteLabel(nameOf(n.pitch), n.start, n.duration, selected, isPlaying)} />
      ) });
    }
  });
  const paintedLeft = drawn.from * X;
  const paintedWidth = Math.max(0, Math.min(contentWidth, drawn.to * X) - paintedLeft);

  const background = useMemo(() => {
    const lines: JSX.Element[] = [];
    const step = beatLen(meter);
    for (let b = Math.floor(drawn.from / step) * step; b <= Math.min(contentBeats, drawn.to); b += step) {
      const isBar = Math.abs(b / bar - Math.round(b / bar)) < 1e-6;
      lines.push(<div key={`l${b}`} className={isBar ? 'prv-bar-line' : 'prv-beat-line'} style={{ left: b * X }} />);
    }
    const rows: JSX.Element[] = [];
    for (let p = TOP; p >= BOTTOM; p--) {
      const black = [1, 3, 6, 8, 10].includes(p % 12);
      rows.push(<div key={p} className={`prv-row${black ? ' prv-row--black' : ''}`} style={{ top: (TOP - p) * row, height: row }} />);
    }
    return { lines, rows };
  }, [contentBeats, meter, bar, X, row, drawn.from, drawn.to]);

  // Keys lit by the notes that sound on them: the melody first, then the others in track order.
  const lit = useMemo(() => {
    const out = new Map<number, string>();
    if (!lightKeys || sounding.size === 0) return out;
    const order = [...tracks.filter((t) => t.type === 'melody'), ...tracks.filter((t) => t.type !== 'melody')];
    for (const t of order) t.notes.forEach((n, i) => {
      if (sounding.has(`${t.id}#${i}`) && !out.has(n.pitch)) out.set(n.pitch, paletteClass(t, tracks));
    });
    return out;
  }, [sounding, tracks, lightKeys]);

  // The piano keys sound whatever the editing setting says; sliding over them with a button held plays each in turn.
  const heldRef = useRef<number | null>(null);
  const releaseKey = useCallback(() => {
    const held = heldRef.current;
    if (held === null) return;
    heldRef.current = null;
    setHeldKey(null);
    props.onReleasePreviewNote?.(held);
  }, [props.onReleasePreviewNote]);
  const soundKey = (p: number) => {
    const instrument = selectedTrack?.instrument ?? 'piano';
    if (!props.onReleasePreviewNote) {
      props.onPreviewNote(p, instrument);
      return;
    }
    releaseKey();
    heldRef.current = p;
    setHeldKey(p);
    props.onPreviewNote(p, instrument, 6);
  };
  useEffect(() => {
    window.addEventListener('blur', releaseKey);
    return () => window.removeEventListener('blur', releaseKey);
  }, [releaseKey]);
  const selectPitch = (p: number, e: React.PointerEvent) => {
    const found = activeIds.flatMap((id) => (tracks.find((t) => t.id === id)?.notes ?? []).map((n, i) => (n.pitch === p ? { trackId: id, index: i } : null)).filter((r): r is NoteRef => !!r));
    const cmd = isMac() ? e.metaKey : e.ctrlKey;
    setSelection((sel) => {
      const have = new Set(sel.map(keyOf));
      if (cmd) {
        if (found.length > 0 && found.every((r) => have.has(keyOf(r)))) {
          const drop = new Set(found.map(keyOf));
          return sel.filter((r) => !drop.has(keyOf(r)));
        }
        return [...sel, ...found.filter((r) => !have.has(keyOf(r)))];
      }
      if (e.shiftKey) return [...sel, ...found.filter((r) => !have.has(keyOf(r)))];
      return found;
    });
  };

  const hoverPitch = hover?.kind === 'grid' ? hover.pitch : hover?.kind === 'note' ? noteAtPitch(hover.key) : null;
  function noteAtPitch(key: string): number | null {
    const [trackId, index] = key.split('#');
    return tracks.find((t) => t.id === trackId)?.notes[Number(index)]?.pitch ?? null;
  }
  const selectedPitches = useMemo(() => {
    const out = new Set<number>();
    for (const r of selection) {
      const n = tracks.find((t) => t.id === r.trackId)?.notes[r.index];
      if (n) out.add(n.pitch);
    }
    return out;
  }, [selection, tracks]);
  const degrees = scaleNumbers ? scalePitchClasses(project.key, project.scale) : null;
  const rootPc = scale && project.key ? scalePitchClasses(project.key, project.scale)?.[0] ?? null : null;

  const keys = useMemo(() => {
    const out: JSX.Element[] = [];
    for (let p = TOP; p >= BOTTOM; p--) {
      const black = [1, 3, 6, 8, 10].includes(p % 12);
      const inScale = scale ? scale.includes(p % 12) : null;
      const root = rootPc !== null && p % 12 === rootPc;
      const degree = scaleDegree(p, degrees, row);
      const state = `${inScale === false ? ' prv-key--out' : ''}${inScale && !root ? ' prv-key--in' : ''}${root ? ' prv-key--root' : ''}${hoverPitch === p ? ' prv-key--hover' : ''}${selectedPitches.has(p) ? ' prv-key--selected' : ''}${heldKey === p ? ' prv-key--held' : ''}${lit.has(p) ? ` prv-key--lit prv-key--${lit.get(p)}` : ''}`;
      out.push(
        <div key={p} className={`prv-key${black ? ' prv-key--black' : ''}${state}`} style={{ height: row }}
          data-testid={lit.has(p) ? `key-sounding-${p}` : undefined}
          data-pitch={p}
          aria-label={translate('Piano key {0} (pitch {1}){2}{3}', [nameOf(p), p, inScale === false ? translate(' (out of scale)') : '', root ? translate(' (root)') : ''])}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            soundKey(p);
            selectPitch(p, e);
          }}
          onPointerEnter={(e) => {
            if (heldRef.current !== null && heldRef.current !== p && (e.buttons & 1) === 1) soundKey(p);
          }}>
          {degree !== null && <span className={`prv-degree${degree === 1 ? ' prv-degree--tonic' : ''}`} data-testid="scale-degree">{degree}</span>}
          {p % 12 === 0 ? nameOf(p) : ''}
        </div>,
      );
    }
    return out;
    // Keys change with the row height, scale, naming and their states only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [row, scale?.join(','), degrees?.join(','), rootPc, nameOf, activeIds, tracks, lit, hoverPitch, selectedPitches, heldKey]);

  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const contentBeatsRef = useRef(contentBeats);
  contentBeatsRef.current = contentBeats;
  const rollCommands = useRollCommands({
    selection, setSelection, activeIds, selectedTrackId: selectedTrack?.id, scale, nameOf, braceSelected, setBraceSelected, onStatus: props.onStatus,
    zoomKey: (axis, direction) => (axis === 'h' ? zoomH(keyZoom(zoom.h, direction, false)) : zoomV(keyZoom(zoom.v, direction, true))),
    fit: fitToSelection,
    userScrolled: () => {
      follow.current.userScrolled = true;
    },
    reveal: (ref) => {
      const n = projectStore.getState().project.tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
      const tl = timeline.current;
      const el = scroll.current;
      if (!n || !tl || !el) return;
      follow.current.userScrolled = true;
      const x = n.start * X - tl.scrollLeft;
      const w = tl.clientWidth || viewport;
      if (x < 24 || x > w - 48) tl.scrollLeft = Math.max(0, n.start * X - w / 3);
      const y = (TOP - n.pitch) * row - el.scrollTop;
      const h = el.clientHeight - RULER_H;
      if (y < 32 || y > h - 2 * row) el.scrollTop = Math.max(0, (TOP - n.pitch) * row - h / 2);
    },
    keepEndInView: (beat) => {
      const tl = timeline.current;
      if (!tl) return;
      const w = tl.clientWidth || viewport;
      if (beat * X > tl.scrollLeft + w - 50) tl.scrollLeft = Math.max(0, beat * X - (w - 100));
    },
    isRecording: () => viewState.getState().recording,
  });

  // The note value strip takes the first grid corner that leaves the selected notes visible.
  const showValues = useStore(settingsStore, (s) => s.showNoteValues);
  const stripRef = useRef<HTMLDivElement>(null);
  const [corner, setCorner] = useState<Corner>('bottom-left');
  const [, setScrollTick] = useState(0);
  useEffect(() => {
    const el = scroll.current;
    const tl = timeline.current;
    let frame = 0;
    const tick = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setScrollTick((t) => t + 1));
    };
    el?.addEventListener('scroll', tick, { passive: true });
    tl?.addEventListener('scroll', tick, { passive: true });
    return () => {
      cancelAnimationFrame(frame);
      el?.removeEventListener('scroll', tick);
      tl?.removeEventListener('scroll', tick);
    };
  }, []);
  const stripShown = showValues && selection.length > 0 && !dragging && !hearing;
  let strip: JSX.Element | null = null;
  let valueGhosts: JSX.Element[] | null = null;
  if (stripShown && scroll.current) {
    const el = scroll.current;
    const sw = stripRef.current?.offsetWidth ?? 300;
    const sh = stripRef.current?.offsetHeight ?? 40;
    const left = KEY_W + 8;
    const top = RULER_H + 8;
    const right = el.clientWidth - 14 - 8;
    const bottom = el.clientHeight - 8;
    const rects: Record<Corner, Rect> = {
      'bottom-left': { left, top: bottom - sh, right: left + sw, bottom },
      'top-left': { left, top, right: left + sw, bottom: top + sh },
      'bottom-right': { left: right - sw, top: bottom - sh, right, bottom },
      'top-right': { left: right - sw, top, right, bottom: top + sh },
    };
    const scrollLeft = timeline.current?.scrollLeft ?? 0;
    const noteRects = selection.map((r) => tracks.find((t) => t.id === r.trackId)?.notes[r.index]).filter((n): n is ProjectNote => !!n).map((n) => ({
      left: KEY_W + n.start * X - scrollLeft, right: KEY_W + (n.start + n.duration) * X - scrollLeft, top: RULER_H + (TOP - n.pitch) * row - el.scrollTop, bottom: RULER_H + (TOP - n.pitch + 1) * row - el.scrollTop,
    }));
    const chosen = chooseCorner(corner, rects, noteRects);
    if (chosen !== corner) queueMicrotask(() => setCorner(chosen));
    const at = rects[chosen];
    strip = (
      <div ref={stripRef} className="note-value-strip-host" style={{ position: 'absolute', left: at.left, top: at.top }}>
        <NoteValueStrip style={{ position: 'relative' }}
          context={{ tracks: project.tracks, selection, meter, scale, g: gridStep(snapStore.getState()), nameOf }}
          onApply={(next, label) => {
            labelNextChange(label);
            const s = projectStore.getState();
            s.setNotesForTracks(next.filter((t) => t !== s.project.tracks.find((o) => o.id === t.id)).map((t) => ({ trackId: t.id, notes: t.notes })));
          }}
          onRefuse={props.onStatus} onPreview={(t, key) => setValuePreview(t ? { tracks: t, key } : null)} />
      </div>
    );
    if (valuePreview) {
      valueGhosts = selection.map((r) => {
        const n = valuePreview.tracks.find((t) => t.id === r.trackId)?.notes[r.index];
        const t = tracks.find((x) => x.id === r.trackId);
        if (!n || !t) return null;
        // Loudness ghosts are filled by their would-be velocity; the others are dashed outlines.
        const fill = valuePreview.key === 'velocity' ? `color-mix(in srgb, var(--track-color-${paletteClass(t, tracks)}) ${Math.round(8 + 72 * n.velocity)}%, transparent)` : 'transparent';
        return <div key={`${r.trackId}#${r.index}`} className={`prv-value-ghost prv-note--${paletteClass(t, tracks)}`} data-testid="value-ghost"
          style={{ left: n.start * X, top: (TOP - n.pitch) * row, width: Math.max(1, n.duration * X), height: row - 2, background: fill }} />;
      }).filter((x): x is JSX.Element => !!x);
    }
  }

  const empty = !selectedTrack || selectedTrack.notes.length === 0;
  const [closing, setClosing] = useState(false);
  const wasEmpty = useRef(empty);
  useEffect(() => {
    const was = wasEmpty.current;
    wasEmpty.current = empty;
    if (empty || !was || motionLevel() === 'none') {
      setClosing(false);
      return undefined;
    }
    setClosing(true);
    const t = setTimeout(() => setClosing(false), 200);
    return () => clearTimeout(t);
  }, [empty]);

  const noteAt = (key: string) => {
    const [trackId, index] = key.split('#');
    const note = tracks.find((t) => t.id === trackId)?.notes[Number(index)];
    return note ? { note, x: note.start * X, y: (TOP - note.pitch) * row, width: Math.max(1, Math.min(Math.max(0.125 * X, note.duration * X), contentWidth - note.start * X)) } : null;
  };
  let ghost: JSX.Element | null = null;
  let hoverName: JSX.Element | null = null;
  let dragTag: JSX.Element | null = null;
  if (hover?.kind === 'grid' && !dragging && selectedTrack && (paintMode || selection.length === 0) && scaleAllows(hover.pitch, scale) && hover.start < contentBeats) {
    const length = defaultLength(snapStore.getState());
    ghost = (
      <div className={`prv-ghost prv-ghost--${paletteClass(selectedTrack, tracks)}`} data-testid="note-ghost"
        style={{ left: hover.start * X, top: (TOP - hover.pitch) * row, width: Math.max(1, Math.min(length * X, contentWidth - hover.start * X)), height: row - 2 }} />
    );
  }
  if (hover?.kind === 'note' && !dragging) {
    const at = noteAt(hover.key);
    if (at) {
      const full = nameOf(at.note.pitch);
      const inside = noteLabels === 'on' ? labelFor(full, at.note.pitch, at.width, row - 2) : '';
      if (noteLabels === 'hover' || inside !== full) {
        hoverName = <div className="prv-float-tag" data-testid="note-hover-name" style={{ left: at.x, top: at.y - 22 }}>{full}</div>;
      }
    }
  }
  if (dragging) {
    const at = noteAt(keyOf(dragging.ref));
    if (at) {
      const visibleTop = scroll.current?.scrollTop ?? 0;
      const top = at.y - 22 < visibleTop ? at.y + row - 2 + 4 : at.y - 22;
      dragTag = (
        <div className="prv-float-tag prv-float-tag--drag" data-testid="note-drag-tag" style={{ left: dragging.edge === 'right' ? at.x + at.width : at.x, top }}>
          {dragTagText(dragging.edge, at.note, nameOf(at.note.pitch), bar)}
        </div>
      );
    }
  }
  const lead = melodyLeadConfig();
  const ceiling = selectedTrack?.type === 'melody' && lead.coneEnabled ? 0.85 : 0.7;

  return (
    <div ref={rollRoot} className="piano-roll" data-tutorial="piano-roll" data-testid="piano-roll"
      onPointerDownCapture={(e) => {
        // A press on the grid or a scrollbar during playback means the user takes the view: following pauses.
        if (transportStore.getState().playing && (e.target as Element).closest?.('[data-testid="grid"], .prv-scrollbar')) follow.current.userScrolled = true;
      }}>
      <TrackStrip onMakeMelody={props.onMakeMelody} onFit={fitToSelection} zoom={zoom}
        setZoom={(z) => {
          if (z.h !== zoom.h) zoomH(z.h);
          if (z.v !== zoom.v) zoomV(z.v);
        }} onOpenHelpArticle={props.onOpenHelpArticle} />
      <div className="prv-scroll-frame">
      <div className="prv-scroll" ref={scroll} data-testid="pianoroll-scroll-container" data-tutorial="piano-roll-workspace"
        style={{ height: `calc(100vh - 195px - var(--app-chrome-extra, 0px) - ${stripGrowth}px - 14px - ${showLane ? LANE_H : 0}px)` }}
        onScroll={(e) => {
          // The area scrolls vertically only; the timeline's horizontal offset is the code's.
          if (e.currentTarget.scrollLeft !== 0) e.currentTarget.scrollLeft = 0;
        }}>
        <div className="prv-inner" style={{ gridTemplateColumns: `${KEY_W}px minmax(0, 1fr)`, gridTemplateRows: `${RULER_H}px ${contentHeight}px` }}>
          <div className="prv-corner" style={{ height: RULER_H }} />
          <div className="prv-ruler" data-testid="ruler" style={{ height: RULER_H }}>
            <RollRuler X={X} contentWidth={contentWidth} contentBeats={contentBeats} drawnBeats={drawn} rowHeight={row} tracks={tracks} braceSelected={braceSelected}
              setBraceSelected={setBraceSelected} onSeekBeat={seekBeat} onPreviewNote={(pitch, instrument) => props.onPreviewNote(pitch, instrument)}
              barItems={rollCommands.barItems} contentRef={rulerContent} />
          </div>
          <div className="prv-keys" data-testid="gutter"
            onPointerUp={releaseKey} onPointerCancel={releaseKey} onPointerLeave={releaseKey}>{keys}</div>
          <div ref={timeline} className="prv-timeline" style={{ height: contentHeight }}>
          <div
            ref={grid}
            className={`prv-grid${paintMode ? ' prv-grid--paint' : ''}`}
            data-testid="grid"
            role="listbox"
            aria-multiselectable="true"
            aria-label={paintMode ? translate('Piano Roll Grid - Paint mode: click or drag to paint a note, click a note to delete it') : translate('Piano Roll Grid - Click to add notes, drag to move or resize')}
            style={{ width: contentWidth, height: contentHeight }}
            onPointerDown={onGridDown}
            onMouseDown={(e) => {
              // The middle button pans the grid instead of starting the browser's own scrolling.
              if (e.button === 1) e.preventDefault();
            }}
            onPointerMove={onMove}
            onPointerUp={onUp}
            onPointerCancel={onUp}
            onPointerLeave={() => {
              if (!gesture.current) setHover(null);
              setPlateDim(false);
            }}
            onDoubleClick={onDoubleClick}
            onContextMenu={(e) => {
              const el = (e.target as Element).closest<HTMLElement>('.prv-note');
              const ref = el && !el.classList.contains('prv-note--passive') ? { trackId: el.dataset.trackId!, index: Number(el.dataset.noteIndex) } : null;
              rollCommands.onContextMenu(e, point(e).beat, ref);
            }}
          >
            <div className="prv-rows">{background.rows}</div>
            <div className="prv-lines">{background.lines}</div>
            {scale && <div className="prv-scale-lock" data-testid="scale-lock-overlay" />}
            {painted.length > 0 && <PaintedNotes notes={painted} left={paintedLeft} width={paintedWidth} height={contentHeight} />}
            <NoteLayer views={noteViews} />
            <div ref={playheadLine} className="prv-playhead" data-testid="playhead" style={{ height: contentHeight }} />
            {hearing && (
              <div className="prv-hearing-shield" data-testid="hearing-shield"
                onPointerDown={(e) => { e.stopPropagation(); e.preventDefault(); }} onDoubleClick={(e) => e.stopPropagation()} />
            )}
            {ghost}
            {hoverName}
            {dragTag}
            {marquee && <div className="prv-marquee" data-testid="marquee" style={{ left: marquee.left, top: marquee.top, width: marquee.right - marquee.left, height: marquee.bottom - marquee.top }} />}
            {valueGhosts}
            {badge && <div className="prv-badge" data-testid="scale-lock-badge" style={{ left: badge.x, top: badge.y - 32 }}>🔒 {translate('Scale Lock')}</div>}
          </div>
          </div>
          {(empty || closing) && (
            <div className={`prv-empty${empty ? '' : ' prv-empty--closing'}`} style={{ left: KEY_W, top: RULER_H }} data-testid={empty ? 'empty-layout' : undefined}>
              <div ref={plate} className={`prv-empty__plate${plateDim ? ' prv-empty__plate--dim' : ''}`}>
                <svg className="prv-empty__mark" viewBox="0 0 48 32" width="48" height="32" aria-hidden="true">
                  <rect x="4" y="6" width="18" height="6" rx="3" className="preset-icon--deep" />
                  <rect x="14" y="14" width="22" height="6" rx="3" className="preset-icon--base" />
                  <rect x="26" y="22" width="18" height="6" rx="3" className="preset-icon--soft" />
                </svg>
                <p>{translate('Click to add notes')}</p>
                <p>{translate('Or drag and drop a MIDI file')}</p>
                <div className="prv-empty__buttons">
                  {props.onImportMidi && (
                    <button type="button" className="header-button" data-testid={empty ? 'empty-import' : undefined} onClick={props.onImportMidi}>{translate('Import…')}</button>
                  )}
                  <button type="button" className="header-button" data-testid={empty ? 'empty-try-example' : undefined} onClick={props.onTryExample}>{translate('Try the example melody')}</button>
                </div>
              </div>
            </div>
          )}
        </div>
      </div>
      <RollVerticalScrollbar target={scroll} rulerHeight={RULER_H} />
      {strip}
      </div>
      {showLane && (
        <VelocityLane tracks={tracks} activeIds={activeIds} X={X} selection={selection} setSelection={setSelection} ceiling={ceiling} timelineRef={timeline} />
      )}
      <RollHorizontalScrollbar target={timeline} keyWidth={KEY_W} />
      {playing && <span hidden data-testid="roll-playing" />}
      {rollCommands.menus}
    </div>
  );
}

function beatLen(meter: readonly number[]): number {
  return meter[1] > 0 ? 4 / meter[1] : 1;
}

function VelocityLane({ tracks, activeIds, X, selection, setSelection, ceiling, timelineRef }: {
  tracks: Track[]; activeIds: string[]; X: number; selection: NoteRef[]; setSelection: (s: NoteRef[]) => void; ceiling: number; timelineRef: React.RefObject<HTMLDivElement>;
}) {
  const h = LANE_H;
  const view = useRef<HTMLDivElement>(null);
  const drag = useRef<{ kind: 'stem'; pressed: NoteRef; refs: NoteRef[]; startV: number; base: Map<string, number> } | { kind: 'draw'; lastX: number; lastV: number } | null>(null);
  /** The 1–127 value beside the dragged stem or the drawing pointer. */
  const [readout, setReadout] = useState<{ x: number; y: number; v: number } | null>(null);
  const shown = (v: number) => Math.min(127, Math.max(1, Math.round(v * 127)));
  // The lane follows the timeline; sideways wheel turns over it move the timeline.
  const content = useRef<HTMLDivElement>(null);
  useFollowTimeline(timelineRef, content);
  useTimelineWheel(view, timelineRef);
  const toY = (v: number) => 4 + (1 - v) * (h - 8);
  const toV = (y: number) => Math.min(1, Math.max(1 / 127, 1 - (y - 4) / Math.max(1, h - 8)));
  const stems = activeIds.flatMap((id) => (tracks.find((t) => t.id === id)?.notes ?? []).map((n, index) => ({ ref: { trackId: id, index }, n, palette: paletteClass(tracks.find((t) => t.id === id)!, tracks) })));
  const selected = new Set(selection.map(keyOf));
  const local = (e: React.PointerEvent) => {
    const r = view.current!.getBoundingClientRect();
    return { x: e.clientX - r.left + (timelineRef.current?.scrollLeft ?? 0), y: e.clientY - r.top };
  };
  const write = (values: Map<string, number>) => {
    const s = projectStore.getState();
    const byTrack = new Map<string, ProjectNote[]>();
    for (const [k, v] of values) {
      const [trackId, idx] = k.split('#');
      const list = byTrack.get(trackId) ?? [...(s.project.tracks.find((t) => t.id === trackId)?.notes ?? [])];
      list[Number(idx)] = { ...list[Number(idx)], velocity: v };
      byTrack.set(trackId, list);
    }
    s.setNotesForTracks([...byTrack].map(([trackId, notes]) => ({ trackId, notes })));
  };
  return (
    <div className="velocity-lane" data-testid="velocity-lane" aria-label={translate('Velocity lane: drag a stem to change how hard its note plays, or drag across to draw')}>
      <div className="velocity-lane__label" style={{ width: KEY_W }}>{translate('Velocity')}</div>
      <div
        ref={view}
        className="velocity-lane__view"
        data-testid="velocity-lane-view"
        style={{ height: h }}
        onPointerDown={(e) => {
          capture(view.current, e.pointerId);
          const p = local(e);
          let best: (typeof stems)[number] | null = null;
          let score = Infinity;
          for (const s of stems) {
            const dx = Math.abs(s.n.start * X - p.x);
            if (dx > 5) continue;
            const sc = dx + Math.abs(s.n.velocity - toV(p.y)) * 100;
            if (sc < score) {
              score = sc;
              best = s;
            }
          }
          suspendHistory();
          if (best) {
            const k = keyOf(best.ref);
            const plain = !e.shiftKey && !e.ctrlKey && !e.metaKey;
            const refs = plain && selected.has(k) ? selection : [best.ref];
            if (plain && !selected.has(k)) setSelection([best.ref]);
            const base = new Map(refs.map((r) => [keyOf(r), tracks.find((t) => t.id === r.trackId)!.notes[r.index].velocity]));
            drag.current = { kind: 'stem', pressed: best.ref, refs, startV: toV(p.y), base };
            setReadout({ x: best.n.start * X, y: toY(best.n.velocity), v: best.n.velocity });
          } else {
            drag.current = { kind: 'draw', lastX: p.x, lastV: toV(p.y) };
            setReadout({ x: p.x, y: p.y, v: toV(p.y) });
          }
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          const p = local(e);
          const v = toV(p.y);
          if (d.kind === 'stem') {
            const off = v - d.startV;
            const values = new Map([...d.base].map(([k, b]) => [k, Math.min(1, Math.max(1 / 127, b + off))]));
            write(values);
            const pressed = values.get(keyOf(d.pressed));
            const note = tracks.find((t) => t.id === d.pressed.trackId)?.notes[d.pressed.index];
            if (pressed !== undefined && note) setReadout({ x: note.start * X, y: toY(pressed), v: pressed });
          } else {
            const lo = Math.min(d.lastX, p.x) - 0.5;
            const hi = Math.max(d.lastX, p.x) + 0.5;
            const values = new Map<string, number>();
            for (const s of stems) {
              const sx = s.n.start * X;
              if (sx < lo || sx > hi) continue;
              const t = p.x === d.lastX ? 1 : (sx - d.lastX) / (p.x - d.lastX);
              values.set(keyOf(s.ref), Math.min(1, Math.max(1 / 127, d.lastV + (v - d.lastV) * t)));
            }
            if (values.size) write(values);
            d.lastX = p.x;
            d.lastV = v;
            setReadout({ x: p.x, y: p.y, v });
          }
        }}
        onPointerUp={() => {
          if (drag.current) resumeHistory();
          drag.current = null;
          setReadout(null);
        }}
        onPointerCancel={() => {
          if (drag.current) resumeHistory();
          drag.current = null;
          setReadout(null);
        }}
      >
        <div ref={content} className="velocity-lane__content">
          <div className="velocity-ceiling" data-testid="velocity-ceiling" style={{ top: toY(ceiling) }} />
          {readout && <div className="velocity-readout" data-testid="velocity-readout" style={{ left: readout.x + 8, top: Math.max(0, readout.y - 10) }}>{shown(readout.v)}</div>}
          {stems.map((s) => (
            <div key={keyOf(s.ref)} className={`velocity-stem velocity-stem--${s.palette}${selected.has(keyOf(s.ref)) ? ' velocity-stem--selected' : ''}`}
              data-velocity-key={keyOf(s.ref)} style={{ left: s.n.start * X, top: toY(s.n.velocity), height: h - toY(s.n.velocity) }} />
          ))}
        </div>
      </div>
    </div>
  );
}
