// The transport bar: owns the player, starts, pauses and stops it, publishes
// the playhead, restarts after edits, and carries tempo, tap, meter, the
// chord readout, the clock and the master volume.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useStore } from 'zustand';
import { ContextMenu } from '../controls/ContextMenu';
import { useTooltip } from '../help/helpSwitches';
import { translate } from '../i18n';
import { isHistorySuspended, labelNextChange, onSuspensionChange } from '../history/undo';
import { songLengthBeats } from '../playback/arrangement';
import { createPlayer, type Player } from '../playback/players';
import {
  clockChars, clockText, dragTempo, excerptTracks, hearWindow, loopArmed, loopRegion, parseTypedTempo, soundingHarmonyKeys, tapTempo, tracksFingerprint,
} from '../playback/transportLogic';
import { hearingStore, installTransportControls, playheadPosition, transportStore } from '../playback/transportState';
import { nowPlayingBridge, nowPlayingTitle } from '../playback/nowPlaying';
import { barLength, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { emitAppEvent } from '../shell/appEvents';
import { isModalOpen } from '../shell/ModalDialog';
import { useClosingPopover, useKeptInWindow } from '../controls/menuBehaviour';
import { chooseStep, defaultSpacing, FIT_STEPS, fitToken, neededWidths } from './barFitting';
import { motionLevel } from '../shell/motion';
import { setSoundsLoading, showError, showStatus } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { changedChordCount, chordAtBeat, resetAllChords, isIntervalMode, labelOptionsFor, readoutSize } from '../chords/chords';
import { ChordAlternativesMenu } from '../chords/ChordAlternativesMenu';

export const METERS: [number, number][] = [[4, 4], [3, 4], [2, 4], [6, 8], [2, 2]];
const START_FAILED = "Playback couldn't start. Check your computer's sound output, then press play again.";

/** Where the page keeps its one player; the views preview notes through it. */
export const playerRef: { current: Player | null } = { current: null };

function ChordReadout({ beat }: { beat: number }) {
  const project = useStore(projectStore, (s) => s.project);
  const settings = useStore(settingsStore);
  const playing = useStore(transportStore, (s) => s.playing);
  const [menu, setMenu] = useState<{ x: number; y: number; beat: number } | null>(null);
  const [options, setOptions] = useState<{ x: number; y: number } | null>(null);
  const changedCount = options ? changedChordCount(project.tracks) : 0;
  const button = useRef<HTMLButtonElement>(null);
  const o = labelOptionsFor(project, settings);
  const found = chordAtBeat(project.tracks, beat, o, playing);
  const text = found?.text ?? '–';
  const interval = isIntervalMode(project.tracks);
  const hasHarmony = project.tracks.some((t) => t.type !== 'melody' && t.notes.length > 0);
  const tipText = interval ? translate('The interval between the melody and the harmony at the playhead')
    : found ? translate('Chord at the playhead. Click for alternatives, right-click to reset all')
      : hasHarmony ? translate('No chord at the playhead') : translate('No chord yet. Click Generate, and the chord at the playhead shows here');
  const tip = useTooltip(tipText);
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`chord-readout chord-readout--${readoutSize(text)}`}
        data-testid="chord-segment"
        aria-label={interval ? translate('Interval between the melody and the harmony at the playhead') : translate('Chord at playhead, opens alternatives picker')}
        onContextMenu={(e) => {
          e.preventDefault();
          if (!interval) setOptions({ x: e.clientX, y: e.clientY });
        }}
        onClick={() => {
          if (interval) return;
          const r = button.current?.getBoundingClientRect();
          setMenu((m) => (m ? null : { x: r?.left ?? 0, y: (r?.bottom ?? 0) + 4, beat }));
        }}
        {...tip}
      >
        <span className="chord-readout__caption">{interval ? translate('Interval') : translate('Chord')}</span>
        <span className="chord-readout__text" data-testid="chord-readout-text">{text}</span>
      </button>
      <ContextMenu
        open={options !== null}
        x={options?.x ?? 0}
        y={options?.y ?? 0}
        label={translate('Chord display options')}
        testId="chord-display-options"
        onClose={() => setOptions(null)}
        items={[{
          id: 'reset', testId: 'chord-reset-all', label: translate('Reset all chords to original'), disabled: changedCount === 0,
          detail: changedCount === 0 ? translate('nothing changed yet') : changedCount === 1 ? translate('1 chord changed · one undo step') : translate('{0} chords changed · one undo step', [changedCount]),
          onSelect: () => {
            const s = projectStore.getState();
            labelNextChange('Reset Chords');
            s.setTracks(resetAllChords(s.project.tracks));
          },
        }]}
      />
      <ChordAlternativesMenu
        beat={menu?.beat ?? null}
        x={menu?.x ?? 0}
        y={menu?.y ?? 0}
        anchor={button.current}
        onClose={() => setMenu(null)}
        empty={translate('No alternatives here')}
      />
    </>
  );
}

function TempoControl() {
  const tempo = useStore(projectStore, (s) => s.project.tempo);
  const [editing, setEditing] = useState(false);
  const drag = useRef<{ y: number; tempo: number; moved: boolean } | null>(null);
  const tip = useTooltip(translate('Click to edit, drag up/down to adjust'));
  const commit = (text: string) => {
    setEditing(false);
    const bpm = parseTypedTempo(text);
    if (bpm === null) return;
    transportStopToStart();
    projectStore.getState().setTempo(bpm);
  };
  if (editing) {
    return (
      <input
        className="tempo-input"
        data-testid="tempo-input"
        aria-label={translate('Tempo in BPM')}
        defaultValue={String(tempo)}
        autoFocus
        onFocus={(e) => e.currentTarget.select()}
        onBlur={(e) => commit(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit(e.currentTarget.value);
          else if (e.key === 'Escape') setEditing(false);
          e.stopPropagation();
        }}
      />
    );
  }
  return (
    <button
      type="button"
      className="tempo-value"
      data-testid="tempo-value"
      aria-label={translate('Tempo: {0} BPM. Click to edit or drag to adjust', [tempo])}
      onPointerDown={(e) => {
        drag.current = { y: e.clientY, tempo, moved: false };
        e.currentTarget.setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        if (!d.moved && Math.abs(e.clientY - d.y) <= 3) return;
        d.moved = true;
        const next = dragTempo(d.tempo, d.y - e.clientY);
        const old = projectStore.getState().project.tempo;
        if (next === old) return;
        const pos = playheadPosition.get();
        if (transportStore.getState().playing) stopPlayback(false);
        projectStore.getState().setTempo(next);
        playheadPosition.set((pos * old) / next);
      }}
      onPointerUp={() => {
        const d = drag.current;
        drag.current = null;
        if (d && !d.moved) setEditing(true);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') setEditing(true);
      }}
      {...tip}
    >
      {tempo} <span className="tempo-unit">BPM</span>
    </button>
  );
}

let stopPlayback: (toStart: boolean) => void = () => {};
let transportStopToStart: () => void = () => {};

function MeterControl() {
  const meter = useStore(projectStore, (s) => s.project.timeSignature);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const tip = useTooltip(translate('Click to change time signature'));
  const r = button.current?.getBoundingClientRect();
  return (
    <>
      <button ref={button} type="button" className="meter-button" data-testid="meter-button" onClick={() => setOpen((v) => !v)} {...tip}>
        <span className="transport-caption">{translate('Meter')}</span> {meter[0]}/{meter[1]}
      </button>
      <ContextMenu open={open} role="listbox" x={r?.left ?? 0} y={(r?.bottom ?? 0) + 4} label={translate('Select time signature')} testId="meter-menu"
        anchor={button.current} onClose={() => setOpen(false)}
        items={METERS.map(([a, b]) => ({
          id: `${a}/${b}`, testId: `meter-${a}-${b}`, label: `${a}/${b}`, checked: a === meter[0] && b === meter[1],
          onSelect: () => {
            transportStopToStart();
            projectStore.getState().setTimeSignature([a, b]);
          },
        }))} />
    </>
  );
}

function LoopButton({ labelled = false }: { labelled?: boolean }) {
  const loop = useStore(settingsStore, (s) => s.loopPlayback);
  const range = useStore(projectStore, (s) => s.project.loopRangeBeats);
  const tip = useTooltip(range && range.end > range.start ? translate('Loop selected range. Drag the top of the ruler to adjust it')
    : translate('Loop playback repeats when reaching the end. Drag the top of the ruler to loop a section'));
  return (
    <button type="button" className={`transport-button${loop ? ' strip-button--on' : ''}`} data-testid="loop-toggle" data-fit-segment={labelled ? undefined : 'loop'}
      aria-label={loop ? translate('Disable loop playback') : translate('Enable loop playback')} aria-pressed={loop}
      onClick={(e) => { e.currentTarget.blur(); settingsStore.setState({ loopPlayback: !loop }); }} {...tip}>
      ⟲{labelled && <> {translate('Loop')}</>}
    </button>
  );
}

function VolumeControl({ folded = false }: { folded?: boolean }) {
  const volume = useStore(settingsStore, (s) => s.masterVolume);
  const [held, setHeld] = useState(false);
  const tip = useTooltip(translate('Master volume. Double-click to reset'));
  const value = Math.round(volume * 100);
  return (
    <div className="volume" data-fit-segment={folded ? undefined : 'volume'}>
      <span aria-hidden="true">{value === 0 ? '🔇' : '🔊'}</span>
      <input type="range" min={0} max={100} value={value} data-testid="master-volume" aria-label={translate('Master volume')}
        onPointerDown={() => setHeld(true)} onPointerUp={() => setHeld(false)}
        onChange={(e) => settingsStore.setState({ masterVolume: Number(e.target.value) / 100 })}
        onDoubleClick={() => settingsStore.setState({ masterVolume: 1 })} {...tip} />
      {held && <span className="volume__readout">{value}%</span>}
    </div>
  );
}

/** What the bar's fitting asks of the main view's controls at its right end. */
export interface BarFit {
  clearIcon: boolean;
  clearFold: boolean;
  diceFold: boolean;
}

/** A segment's width plus what its in-flow children reach past its right edge. */
function segmentWidth(el: HTMLElement): number {
  const r = el.getBoundingClientRect();
  let right = r.right;
  for (const child of Array.from(el.children)) {
    const pos = getComputedStyle(child).position;
    if (pos === 'absolute' || pos === 'fixed') continue;
    right = Math.max(right, child.getBoundingClientRect().right);
  }
  return right - r.left;
}

function OverflowPopover({ open, setOpen, children }: { open: boolean; setOpen: (open: boolean | ((was: boolean) => boolean)) => void; children: ReactNode }) {
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const tip = useTooltip(translate('More controls'));
  useClosingPopover(open, () => [button.current, pop.current], () => setOpen(false));
  useKeptInWindow(pop, open, () => ({ anchor: button.current?.getBoundingClientRect() }));
  return (
    <span className="transport-overflow" data-fit-segment="overflow-btn">
      <button ref={button} type="button" className="transport-button" data-testid="transport-overflow-button" aria-label={translate('More controls')}
        aria-expanded={open} onClick={() => setOpen((v) => !v)} {...tip}>⋯</button>
      {open && createPortal(
        <div ref={pop} className="transport-overflow__popover" role="dialog" aria-label={translate('More transport controls')} data-testid="transport-overflow-popover"
          data-portal-child="" style={{ top: (button.current?.getBoundingClientRect().bottom ?? 0) + 6, right: Math.max(8, window.innerWidth - (button.current?.getBoundingClientRect().right ?? 0)) }}>
          {children}
        </div>,
        document.body,
      )}
    </span>
  );
}

/**
 * Folds the bar step by step into its width; measured at most three times a
 * frame. Before its first frame is drawn the bar is fitted at once, in the
 * layout pass, so that it is in place from the first frame on, however long
 * the page's first tasks keep the next frames from coming. When fonts finish
 * loading the bar is measured afresh. When even the last step is wider than
 * the room the bar has (a narrow window at a large interface scale), the bar
 * takes a second row (`wrap`).
 */
function useBarFitting(bar: React.RefObject<HTMLDivElement>, showLoop: boolean, held: boolean): { step: number; minWidth: number; wrap: boolean } {
  const [step, setStep] = useState(0);
  const [minWidth, setMinWidth] = useState(0);
  const [wrap, setWrap] = useState(false);
  const widths = useRef(new Map<string, number>());
  const learned = useRef<number[]>([]);
  const stepRef = useRef(0);
  stepRef.current = step;
  const heldRef = useRef(held);
  heldRef.current = held;
  const budget = useRef({ frame: 0, count: 0, queued: false });
  /** Where the segments were before the last step change, so moved ones can slide from there. */
  const places = useRef(new Map<string, number>());
  /** Fits made in the layout pass before the first frame (each step at most once). */
  const beforeFirstFrame = useRef(0);
  const fit = useCallback(() => {
    const el = bar.current;
    if (!el) return;
    const finite = (a: Animation) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity;
    if (beforeFirstFrame.current > 0) {
      // Nothing has been drawn yet: no segment appears, none has a place to slide from.
      for (const a of el.getAnimations?.({ subtree: true }) ?? []) if (finite(a)) a.finish();
    } else if (el.getAnimations?.({ subtree: true }).some(finite)) {
      // Sliding or appearing segments would be measured where they are drawn
      // for the moment: measure once they have settled.
      setTimeout(() => scheduleRef.current(), 200);
      return;
    }
    const now = stepRef.current;
    for (const seg of Array.from(el.querySelectorAll<HTMLElement>('[data-fit-segment]'))) {
      const name = seg.dataset.fitSegment!;
      const variant = name === 'readouts' ? (now >= 3 ? 'pill' : 'full') : name === 'clear' ? (now >= 2 ? 'icon' : 'full')
        : (name === 'main' || name === 'loop' || name === 'volume') && now >= 1 ? 'tight' : 'full';
      const w = segmentWidth(seg);
      if (w > 0) widths.current.set(`${name}:${variant}`, w);
    }
    const style = getComputedStyle(el);
    const spacing = defaultSpacing(window.innerWidth);
    const gap = now === 0 ? parseFloat(style.columnGap) || spacing.gap : spacing.gap;
    const padding = now === 0 ? (parseFloat(style.paddingLeft) + parseFloat(style.paddingRight)) || spacing.padding : spacing.padding;
    const needs = neededWidths({ widths: widths.current, showLoop, hasClear: true, gap, padding });
    const width = el.clientWidth;
    const overflowing = el.scrollWidth > width + 1;
    if (overflowing) learned.current[now] = Math.max(learned.current[now] ?? 0, el.scrollWidth);
    else for (let l = now; l <= 6; l++) if ((learned.current[l] ?? 0) > width + 1) learned.current[l] = 0;
    const next = chooseStep(needs, learned.current, width, now, overflowing, heldRef.current);
    setMinWidth(Math.ceil(needs[6]));
    const room = el.parentElement?.clientWidth ?? width;
    setWrap(next === 6 && needs[6] > room + 1);
    if (next !== now) {
      if (beforeFirstFrame.current === 0) {
        places.current = new Map(Array.from(el.querySelectorAll<HTMLElement>('[data-fit-segment]')).map((seg) => [seg.dataset.fitSegment!, seg.getBoundingClientRect().left]));
      }
      setStep(next);
    }
  }, [bar, showLoop]);
  const scheduleRef = useRef<() => void>(() => {});
  const schedule = useCallback(() => {
    const b = budget.current;
    if (b.queued) return;
    b.queued = true;
    requestAnimationFrame((t) => {
      b.queued = false;
      if (t !== b.frame) {
        b.frame = t;
        b.count = 0;
      }
      if (b.count >= 3) return;
      b.count++;
      fit();
    });
  }, [fit]);
  scheduleRef.current = schedule;
  // Until the first frame: fitted in this layout pass, step after step.
  useLayoutEffect(() => {
    beforeFirstFrame.current = 1;
    const frame = requestAnimationFrame(() => {
      beforeFirstFrame.current = 0;
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  useLayoutEffect(() => {
    const el = bar.current;
    const before = places.current;
    places.current = new Map();
    if (el && before.size > 0 && motionLevel() === 'full') {
      for (const seg of Array.from(el.querySelectorAll<HTMLElement>('[data-fit-segment]'))) {
        const from = before.get(seg.dataset.fitSegment!);
        if (from === undefined) continue;
        const dx = from - seg.getBoundingClientRect().left;
        if (Math.abs(dx) > 2) seg.animate?.([{ transform: `translateX(${dx}px)` }, { transform: 'none' }], { duration: 180, easing: 'cubic-bezier(0.2, 0, 0, 1)' });
      }
    }
    if (beforeFirstFrame.current > 0 && beforeFirstFrame.current <= FIT_STEPS.length + 1) {
      beforeFirstFrame.current++;
      fit();
    } else schedule();
  }, [step, schedule, fit, bar]);
  // Let go, the bar fits its width again.
  useEffect(() => {
    if (!held) schedule();
  }, [held, schedule]);
  useEffect(() => {
    const el = bar.current;
    if (!el || typeof ResizeObserver !== 'function') return undefined;
    const ro = new ResizeObserver(schedule);
    ro.observe(el);
    for (const seg of Array.from(el.querySelectorAll('[data-fit-segment]'))) ro.observe(seg);
    return () => ro.disconnect();
  }, [bar, schedule, step]);
  // Fonts that finish loading draw the segments anew: the bar is measured
  // again, and what overflowed before says nothing of the new widths.
  useEffect(() => {
    const fonts = document.fonts;
    if (typeof fonts?.addEventListener !== 'function') return undefined;
    const measureAgain = () => {
      learned.current = [];
      schedule();
    };
    fonts.addEventListener('loadingdone', measureAgain);
    return () => fonts.removeEventListener('loadingdone', measureAgain);
  }, [schedule]);
  return { step, minWidth, wrap };
}

export function TransportBar({ renderRight, renderOverflow, showLoop = true, recordSlot, recording = false }: {
  renderRight?: (fit: BarFit) => ReactNode; renderOverflow?: (fit: BarFit) => ReactNode; showLoop?: boolean;
  /** The record button and its chips, after Return to Start. */
  recordSlot?: ReactNode; recording?: boolean;
}) {
  const barRef = useRef<HTMLDivElement>(null);
  // "More controls" stays open over refolds: the bar does not unfold while it is open.
  const [moreOpen, setMoreOpen] = useState(false);
  const { step: fitStep, minWidth, wrap } = useBarFitting(barRef, showLoop, moreOpen);
  const barFit: BarFit = { clearIcon: fitStep >= 2, clearFold: fitStep >= 4, diceFold: fitStep >= 6 };
  const utilFold = fitStep >= 5;
  const playing = useStore(transportStore, (s) => s.playing);
  const hasNotes = useStore(projectStore, (s) => s.project.tracks.some((t) => t.notes.length > 0));
  const meter = useStore(projectStore, (s) => s.project.timeSignature);
  const pickup = useStore(projectStore, (s) => s.project.pickupBeats ?? 0);
  const tempo = useStore(projectStore, (s) => s.project.tempo);
  const tracks = useStore(projectStore, (s) => s.project.tracks);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const songBeats = useMemo(() => songLengthBeats(projectStore.getState().project), [tracks, meter]);
  const instrument = useStore(projectStore, (s) => s.selectedInstrument);
  const display = useStore(settingsStore, (s) => s.transportTimeDisplay);
  const sixteenths = useStore(settingsStore, (s) => s.transportShowSixteenths);
  const [sixteenth, setSixteenth] = useState(0);
  const [beat, setBeat] = useState(0);
  const player = useRef<Player | null>(null);
  const frame = useRef(0);
  const restarting = useRef(false);
  const armed = useRef(false);
  const fingerprint = useRef('');
  const restartDue = useRef(false);
  const taps = useRef<number[]>([]);
  const lastMediaMs = useRef(0);
  /** The running hear-in-place excerpt: its frame loop and the position to go back to. */
  const excerpt = useRef<{ frame: number; restore: number } | null>(null);
  /**
   * Each start and each stop takes the next number; `stopped` holds the last stop's. A start whose
   * number is no longer the last when its instrument or its player is ready was overtaken meanwhile:
   * by a stop, which wins, or by a newer start, which plays instead.
   */
  const calls = useRef({ last: 0, stopped: 0 });

  const spb = () => 60 / (projectStore.getState().project.tempo > 0 ? projectStore.getState().project.tempo : 120);

  const publish = useCallback((seconds: number) => {
    playheadPosition.set(seconds);
    const beats = seconds / spb();
    setSixteenth(Math.floor(beats * 4 + 0.001));
    setBeat(beats);
  }, []);

  const endFrames = () => cancelAnimationFrame(frame.current);

  const stop = useCallback((toStart: boolean) => {
    calls.current.stopped = ++calls.current.last;
    endFrames();
    const p = player.current;
    const pos = p?.getPositionSeconds() ?? 0;
    void p?.stop();
    transportStore.setState({ playing: false, startBeats: null });
    publish(toStart ? 0 : pos);
    nowPlayingBridge.setPlaybackState(toStart ? { state: 'stopped', positionSeconds: 0 } : { state: 'paused', positionSeconds: pos });
  }, [publish]);

  const endHearing = useCallback((restore: boolean) => {
    const x = excerpt.current;
    if (!x) return;
    excerpt.current = null;
    cancelAnimationFrame(x.frame);
    hearingStore.set(null);
    transportStore.setState({ hearingStartBeats: null });
    if (restore) publish(x.restore);
  }, [publish]);

  const start = useCallback(async (seconds: number): Promise<void> => {
    const p = player.current;
    const s = projectStore.getState();
    if (!p || s.project.tracks.length === 0) return;
    const st = settingsStore.getState();
    endHearing(false);
    const beats = seconds / spb();
    const region = loopRegion(st.loopPlayback, s.project.loopRangeBeats, songLengthBeats(s.project));
    armed.current = loopArmed(region, beats);
    const mine = ++calls.current.last;
    const overtaken = () => calls.current.last !== mine;
    try {
      await p.warmUp(s.selectedInstrument).catch(() => {});
      if (overtaken()) return;
      await p.play(s.project, {
        loop: st.loopPlayback, metronome: st.playbackMetronome, metronomeVolume: st.metronomeVolume / 100, playheadBeats: beats,
        loopRangeBeats: region ?? undefined, instrument: s.selectedInstrument,
      });
      if (overtaken()) {
        // A stop that came while the player started: the sound it started ends too.
        if (calls.current.stopped === calls.current.last) void p.stop();
        return;
      }
      fingerprint.current = tracksFingerprint(s.project.tracks);
      transportStore.setState({ playing: true, startBeats: beats });
      const first = s.project.tracks[0];
      nowPlayingBridge.setNowPlaying({
        title: nowPlayingTitle(s.projectName, first?.name),
        durationSeconds: armed.current && region ? region.end * spb() : songLengthBeats(s.project) * spb(),
      });
      nowPlayingBridge.setPlaybackState({ state: 'playing', positionSeconds: seconds });
      lastMediaMs.current = 0;
      emitAppEvent({ type: 'transport.play.started' });
      const loop = () => {
        frame.current = requestAnimationFrame(loop);
        if (restarting.current) return;
        const proj = projectStore.getState().project;
        const pos = p.getPositionSeconds();
        const sp = spb();
        // With looping on and no loop range, the whole song repeats.
        const looped = armed.current ? loopRegion(true, proj.loopRangeBeats, songLengthBeats(proj)) : null;
        const end = looped ? looped.end * sp : songLengthBeats(proj) * sp;
        if (pos >= end) {
          if (looped) void restart(looped.start * sp);
          else {
            stop(true);
            emitAppEvent({ type: 'transport.play.ended' });
          }
          return;
        }
        publish(pos);
        if (pos * 1000 - lastMediaMs.current >= 1000) {
          lastMediaMs.current = pos * 1000;
          nowPlayingBridge.setPlaybackState({ state: 'playing', positionSeconds: pos });
        }
      };
      endFrames();
      frame.current = requestAnimationFrame(loop);
    } catch (error) {
      console.warn('Playback failed', error);
      void p.stop();
      transportStore.setState({ playing: false, startBeats: null });
      const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
      showError(translate(START_FAILED) + (message ? ` (${message})` : ''));
      emitAppEvent({ type: 'transport.play.failed', message });
    }
    // restart is defined below and stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [publish, stop, endHearing]);

  const restart = useCallback(async (seconds: number) => {
    restarting.current = true;
    publish(seconds);
    try {
      await start(seconds);
    } finally {
      restarting.current = false;
    }
  }, [publish, start]);

  // The player follows the selected instrument.
  useEffect(() => {
    const p = createPlayer();
    player.current = p;
    playerRef.current = p;
    p.setMasterVolume(settingsStore.getState().masterVolume);
    p.setStoppedListener?.((reason) => {
      endFrames();
      transportStore.setState({ playing: false, startBeats: null });
      nowPlayingBridge.setPlaybackState({ state: 'paused', positionSeconds: playheadPosition.get() });
      showError(reason === 'default_device_changed'
        ? translate('Playback stopped because the sound output changed. Press play to carry on.')
        : translate('Playback stopped because the sound output was interrupted. Press play to carry on.'));
    });
    let current = true;
    if (p.soundsReady) {
      setSoundsLoading(true);
      p.soundsReady().catch(() => {}).finally(() => current && setSoundsLoading(false));
    }
    return () => {
      current = false;
      setSoundsLoading(false);
      endFrames();
      transportStore.setState({ playing: false, startBeats: null });
      void p.dispose();
      if (playerRef.current === p) playerRef.current = null;
    };
  }, [instrument]);

  useEffect(() => () => nowPlayingBridge.clearNowPlaying(), []);

  // A short excerpt around a beat, played from a copy of the tracks while the transport stands.
  const hearInPlace = useCallback(async (tracks: Track[], beat: number) => {
    const p = player.current;
    if (!p || transportStore.getState().playing) return;
    const s = projectStore.getState();
    const sp = spb();
    const { from, to } = hearWindow(tracks, beat, barLength(s.project.timeSignature));
    const restore = excerpt.current?.restore ?? playheadPosition.get();
    endHearing(true);
    const x = { frame: 0, restore };
    excerpt.current = x;
    hearingStore.set({ tracks, changed: soundingHarmonyKeys(tracks, beat) });
    transportStore.setState({ hearingStartBeats: from });
    playheadPosition.set(from * sp);
    try {
      await p.play({ ...s.project, tracks: excerptTracks(tracks, from, to), loopRangeBeats: undefined }, {
        loop: false, metronome: false, playheadBeats: 0, instrument: s.selectedInstrument,
      });
    } catch {
      if (excerpt.current === x) endHearing(true);
      return;
    }
    const length = (to - from) * sp;
    const step = () => {
      if (excerpt.current !== x) return;
      const pos = p.getPositionSeconds();
      if (pos >= length) {
        void p.stop();
        endHearing(true);
        return;
      }
      playheadPosition.set(from * sp + pos);
      x.frame = requestAnimationFrame(step);
    };
    x.frame = requestAnimationFrame(step);
  }, [endHearing]);

  useEffect(() => {
    const warm = () => {
      void player.current?.warmUp(projectStore.getState().selectedInstrument).catch(() => {});
    };
    document.addEventListener('pointerdown', warm, true);
    document.addEventListener('keydown', warm, true);
    const a = settingsStore.subscribe((s, prev) => {
      if (s.masterVolume !== prev.masterVolume) player.current?.setMasterVolume(s.masterVolume);
      if (s.playbackMetronome !== prev.playbackMetronome) player.current?.setPlaybackClick(s.playbackMetronome);
    });
    return () => {
      document.removeEventListener('pointerdown', warm, true);
      document.removeEventListener('keydown', warm, true);
      a();
    };
  }, []);

  // Edits while playing restart from where the music is; a gesture restarts once, when it ends.
  useEffect(() => {
    const check = () => {
      if (!transportStore.getState().playing) return;
      const fp = tracksFingerprint(projectStore.getState().project.tracks);
      if (fp === fingerprint.current) return;
      fingerprint.current = fp;
      queueMicrotask(() => {
        if (isHistorySuspended()) restartDue.current = true;
        else if (player.current) void restart(player.current.getPositionSeconds());
      });
    };
    const a = projectStore.subscribe((s, prev) => {
      if (s.project.tracks !== prev.project.tracks) check();
    });
    const b = onSuspensionChange((suspended) => {
      if (!suspended && restartDue.current && transportStore.getState().playing && player.current) {
        restartDue.current = false;
        void restart(player.current.getPositionSeconds());
      }
    });
    return () => {
      a();
      b();
    };
  }, [restart]);

  useEffect(() => {
    stopPlayback = stop;
    transportStopToStart = () => {
      if (transportStore.getState().playing) stop(true);
      else publish(0);
    };
    const seekListener = playheadPosition.subscribe((sec) => {
      if (!transportStore.getState().playing) {
        setSixteenth(Math.floor((sec / spb()) * 4 + 0.001));
        setBeat(sec / spb());
      }
    });
    const uninstall = installTransportControls({
      play: () => void start(playheadPosition.get()),
      stop: () => stop(true),
      toggle: () => (transportStore.getState().playing ? stop(false) : void start(playheadPosition.get())),
      restart: () => {
        stop(true);
        setTimeout(() => void start(0), 0);
      },
      playFrom: (seconds) => void start(Math.max(0, seconds)),
      seek: (seconds) => {
        if (transportStore.getState().playing && player.current && Math.abs(player.current.getPositionSeconds() - seconds) > 0.05) void restart(seconds);
        else publish(Math.max(0, seconds));
      },
      scheduleNoteLive: (note) => player.current?.scheduleNoteLive(note),
      previewNote: (pitch, instrument, durationSeconds) => void player.current?.previewNote(pitch, instrument, durationSeconds).catch(() => {}),
      releasePreviewNote: (pitch) => void player.current?.releasePreviewNote(pitch).catch(() => {}),
      metronomeClick: (strong, velocity) => void player.current?.metronomeClick(strong, velocity).catch(() => {}),
      hearInPlace: (tracks, beat) => void hearInPlace(tracks, beat),
      stopHearing: () => {
        if (!excerpt.current || transportStore.getState().playing) return;
        void player.current?.stop();
        endHearing(true);
      },
    });
    return () => {
      uninstall();
      seekListener();
    };
  }, [start, stop, restart, publish, hearInPlace, endHearing]);

  const onTap = useCallback(() => {
    const r = tapTempo(taps.current, performance.now());
    taps.current = r.taps;
    if (r.bpm === null) {
      showStatus(translate(r.status));
      return;
    }
    if (r.bpm !== projectStore.getState().project.tempo) {
      transportStopToStart();
      projectStore.getState().setTempo(r.bpm);
    }
    showStatus(translate(r.status, [r.bpm]));
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.repeat || e.ctrlKey || e.metaKey || e.altKey) return;
      const el = e.target instanceof Element ? e.target : null;
      if (el?.closest('input, textarea, select, [contenteditable="true"]') || isModalOpen()) return;
      if (e.key === 't' || e.key === 'T') onTap();
      else if (e.key === 'Home' || e.key === '[') transportStopToStart();
      else if (e.key === 'Enter' && !e.shiftKey && !el?.closest('button, a, [role="option"], [role="menuitem"]')) {
        e.preventDefault();
        stop(true);
        setTimeout(() => void start(0), 0);
      } else if (e.key === ']') {
        const p = projectStore.getState().project;
        const next = playheadPosition.get() + barLength(p.timeSignature) * spb();
        if (transportStore.getState().playing) void restart(next);
        else publish(next);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onTap, start, stop, restart, publish]);

  const playTip = useTooltip(playing ? translate('Pause (Space)') : translate('Play (Space)'));
  const stopTip = useTooltip(translate('Stop playback'));
  const homeTip = useTooltip(translate('Return to start (Home)'));
  const tapTip = useTooltip(translate('Tap in time to set the tempo (T)'));
  const face = { display, sixteenths, meter, pickupBeats: pickup, tempo };
  const clockWidth = clockChars(songBeats, face);
  return (
    <div ref={barRef} className={`transport-controls${recording ? ' is-recording' : ''}`} data-testid="transport-controls" data-tutorial="transport-controls" data-fit={fitToken(fitStep)}
      style={minWidth > 0 && !wrap ? { minWidth } : undefined} data-wrap={wrap ? '' : undefined}
      onClick={(e) => {
        // At the tour's Generate steps a click on the bar's own background generates.
        const step = document.documentElement.getAttribute('data-qv-tutorial-step');
        if (e.target === e.currentTarget && (step === '4' || step === '9')) document.querySelector<HTMLButtonElement>('[data-testid="generate-button"]')?.click();
      }}>
      <div className="transport-segment" data-fit-segment="main">
        <button type="button" className={`transport-play${hasNotes ? ' transport-ready' : ''}`} data-testid="transport-play" data-tutorial="playback-play-button"
          aria-label={playing ? translate('Pause') : translate('Play')} data-playing={playing ? '' : undefined}
          onClick={(e) => {
            e.currentTarget.blur();
            if (playing) stop(false);
            else void start(playheadPosition.get());
          }} {...playTip}>
          {/* Both faces hold the button's box, the one not shown hidden: Play and Pause take one width, so
              nothing beside the button moves when playing starts or stops. */}
          <span className="transport-play__faces" aria-hidden="true">
            <span data-face="play" data-shown={playing ? undefined : ''}>▶</span>
            <span data-face="pause" data-shown={playing ? '' : undefined}>❚❚</span>
          </span>
        </button>
        <button type="button" className="transport-button" data-testid="transport-stop" aria-label={translate('Stop')} disabled={!playing} onClick={() => stop(true)} {...stopTip}>■</button>
        <button type="button" className="transport-button" data-testid="transport-home" aria-label={translate('Return to Start')} onClick={() => transportStopToStart()} {...homeTip}>⏮</button>
        {recordSlot}
      </div>
      {showLoop && !utilFold && <LoopButton />}
      <div className={`transport-segment${fitStep >= 3 ? ' transport-readouts--pill' : ''}`} data-fit-segment="readouts">
        <button type="button" className="position-segment" data-testid="position-segment"
          aria-label={display === 'bars' ? translate('Position in bars and beats. Click to show clock time') : translate('Position in clock time. Click to show bars and beats')}
          onClick={() => settingsStore.setState({ transportTimeDisplay: display === 'bars' ? 'time' : 'bars' })}>
          <span className="transport-caption">{display === 'bars' ? translate('Pos') : translate('Time')}</span>
          <span className="position-text" data-testid="position-text" style={{ minWidth: `${clockWidth}ch` }}>{clockText(sixteenth, face)}</span>
        </button>
        <TempoControl />
        <button type="button" className="transport-button" data-testid="tap-tempo" aria-label={translate('Tap tempo')} onClick={onTap} {...tapTip}>{translate('Tap')}</button>
        <MeterControl />
        <ChordReadout beat={beat} />
      </div>
      {!utilFold && <div className="transport-divider" data-fit-segment="divider" />}
      {!utilFold && <VolumeControl />}
      {(fitStep >= 4) && (
        <OverflowPopover open={moreOpen} setOpen={setMoreOpen}>
          {utilFold && <VolumeControl folded />}
          {utilFold && showLoop && <LoopButton labelled />}
          {renderOverflow?.(barFit)}
        </OverflowPopover>
      )}
      <div className="transport-right">{renderRight?.(barFit)}</div>
    </div>
  );
}

