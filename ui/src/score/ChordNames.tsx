// The score's chord names as buttons over the drawn symbols: a click opens the
// chord's alternatives, and choosing one changes the chord as one undo step;
// the alternatives drawn above the names are buttons that change it at once.
import { memo, useCallback, useEffect, useMemo, useRef } from 'react';
import { scoreChordStacksFor, type ChordStack } from '../chords/chords';
import type { Track } from '../project/model';
import { drawnTracks } from './voices';
import { chordColumn, ghostChords, hitAreas, pickerPlacement, GHOST_TEXT_PX, type ChordBox } from './chordButtons';
import { chordAlternativeChoices } from './chordAlternativeNames';
import { applyChordAt, chordMenuAt, isIntervalMode, restoreOriginal, scoreLabelOptionsFor, segmentAt, stackAt } from '../chords/chords';
import { ChordAlternativesMenu } from '../chords/ChordAlternativesMenu';
import { labelNextChange } from '../history/undo';
import { translate } from '../i18n';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import type { DrawResult } from './drawScore';
import type { BarMapEntry } from './layout';
import type { ScoreUi } from './scoreKeys';
import { positionText } from './scoreKeys';

/** A chord name's button: its box and its hit area. */
type Placed = ChordBox & { hit: { x: number; y: number; w: number; h: number } };

/** What one system shows: its chord names (the faint ones of repeated chords among them, in beat order) and the alternatives over them. */
interface SystemChords {
  names: Placed[];
  alternatives: ChordBox[];
}

/** The boxes of the elements in `roots` (themselves included) that carry the attribute `name`, read from its text, beat and box attributes. */
function boxesIn(roots: readonly Element[], name: string): ChordBox[] {
  return roots.flatMap((root) => [...(root.matches(`[${name}]`) ? [root] : []), ...root.querySelectorAll(`[${name}]`)]).map((g) => {
    const [x, y, w, h] = (g.getAttribute(`${name}-box`) ?? '0 0 0 0').split(' ').map(Number);
    return { beat: Number(g.getAttribute(`${name}-beat`)), text: g.getAttribute(name) ?? '', x, y, w, h };
  });
}

/** The bar map's systems: runs of bars on one staff line. */
function systemBars(layout: readonly BarMapEntry[]): BarMapEntry[][] {
  const out: BarMapEntry[][] = [];
  for (const b of layout) {
    const last = out[out.length - 1];
    if (last && last[0].staffTop === b.staffTop) last.push(b);
    else out.push([b]);
  }
  return out;
}

/** What `roots` show over these bars, with the faint names of the repeated chords in them. */
function chordsOver(roots: readonly Element[], bars: readonly BarMapEntry[], repeats: readonly ChordStack[], beatsPerBar: number): SystemChords {
  const ours = new Set(bars.map((b) => b.bar));
  const ghosts = ghostChords(repeats.filter((c) => ours.has(Math.floor((c.beat + 1e-6) / beatsPerBar))), bars, beatsPerBar);
  const names = [...boxesIn(roots, 'data-ts-chord'), ...ghosts].sort((a, b) => a.beat - b.beat);
  const hits = hitAreas(names);
  return { names: names.map((e, i) => ({ ...e, hit: hits[i] })), alternatives: boxesIn(roots, 'data-ts-chord-alt') };
}

// What each system drawn whole shows, for the repeated chords it was made with: it stays as it is while its drawing lasts.
const systemsSeen = new WeakMap<Element, { repeats: readonly ChordStack[]; bars: number; chords: SystemChords }>();

/**
 * The drawing's chord names and alternatives, system by system. A long drawing shows itself again and again
 * while it grows: each system drawn whole (each stands apart in the drawing, in order) is read once, not the
 * whole drawing each time.
 */
function drawnChords(result: DrawResult, repeats: readonly ChordStack[]): SystemChords[] {
  const systems = systemBars(result.layout);
  const out: SystemChords[] = [];
  const loose: Element[] = [];
  let k = 0;
  for (const part of result.svg?.children ?? []) {
    if (!part.classList.contains('ts-system-band')) {
      loose.push(part);
      continue;
    }
    const bars = systems[k++] ?? [];
    let seen = systemsSeen.get(part);
    if (!seen || seen.repeats !== repeats || seen.bars !== bars.length) {
      seen = { repeats, bars: bars.length, chords: chordsOver([part], bars, repeats, result.beatsPerBar) };
      systemsSeen.set(part, seen);
    }
    out.push(seen.chords);
  }
  // What stands outside the systems' own viewports, over the bars left.
  if (loose.length) {
    const rest = chordsOver(loose, systems.slice(k).flat(), repeats, result.beatsPerBar);
    if (rest.names.length || rest.alternatives.length) out.push(rest);
  }
  return out;
}

/** The repeated chords the names leave out, the same list for the same chord stacks. */
const repeatsOf = new WeakMap<readonly ChordStack[], ChordStack[]>();
function repeatedChords(): ChordStack[] {
  const p = projectStore.getState().project;
  const stacks = scoreChordStacksFor(drawnTracks(p.tracks), p, settingsStore.getState());
  let repeats = repeatsOf.get(stacks);
  if (!repeats) {
    repeats = stacks.filter((c) => c.repeat);
    repeatsOf.set(stacks, repeats);
  }
  return repeats;
}

/** Every chord name of a drawing, the faint ones of repeated chords included, in beat order. */
export function chordNameEntries(result: DrawResult): ChordBox[] {
  return drawnChords(result, repeatedChords()).flatMap((g) => g.names);
}

/** The chord name in force at a beat: the last one at or before it. */
export function chordEntryFor(entries: readonly ChordBox[], beat: number): ChordBox | null {
  let out: ChordBox | null = null;
  for (const e of entries) if (e.beat <= beat + 1e-6) out = e;
  return out;
}

/**
 * Whether the score offers to change chords (its chord names are shown and the
 * harmony is more than one counter-melody or pedal-bass line), and the beat of
 * the chord name a chord change at `beat` opens: null where no planned chord lies.
 */
export function chordTarget(result: DrawResult | null, beat: number | null): { enabled: boolean; at: number | null } {
  const p = projectStore.getState().project;
  const enabled = !!result && settingsStore.getState().scoreChordNames && !p.chordSymbols?.length && !isIntervalMode(p.tracks);
  if (!enabled || beat === null || !segmentAt(p.tracks, beat) || stackAt(p.tracks, beat).length === 0) return { enabled, at: null };
  return { enabled, at: chordEntryFor(chordNameEntries(result), beat)?.beat ?? null };
}

/** What choosing a chord does: put the original notes back, or apply these pitch classes (root first). */
type Choice = { original: true } | { original: false; pitchClasses: readonly number[] };

/**
 * Changes the chord at a beat as one undo step "Chord Change" and settles the
 * notes that moved; false when nothing could change.
 */
function changeChord(beat: number, choice: Choice): boolean {
  const s = projectStore.getState();
  const menu = choice.original ? chordMenuAt(s.project.tracks, beat) : null;
  const applied = choice.original
    ? (menu ? restoreOriginal(s.project.tracks, beat, menu) : null)
    : applyChordAt(s.project.tracks, beat, choice.pitchClasses);
  if (!applied) return false;
  labelNextChange('Chord Change');
  s.setTracks(applied.tracks);
  s.requestNoteSettle(applied.changed);
  return true;
}

export function ChordNames({ result, zoom, control, open }: { result: DrawResult; zoom: number; control: ScoreUi; open: number | null }) {
  // The buttons by system: a drawing that grows makes those of its new systems only.
  const systems = useMemo(() => drawnChords(result, repeatedChords()), [result]);
  const entries: ChordBox[] = useMemo(() => systems.flatMap((g) => g.names), [systems]);
  const layer = useRef<HTMLDivElement>(null);
  const actions = useRef<Actions>(null as unknown as Actions);
  const act = useMemo<Actions>(() => ({
    toggle: (beat) => actions.current.toggle(beat),
    chooseDrawn: (beat, text) => actions.current.chooseDrawn(beat, text),
    originalAt: (beat, text) => actions.current.originalAt(beat, text),
  }), []);
  // The chord whose name takes the focus back once the change is drawn.
  const refocus = useRef<number | null>(null);
  const setOpen = (beat: number | null) => control.set({ chordPicker: beat });
  // Escape in the picker hands the focus back to its chord's name.
  const escaping = useRef(false);
  const closePicker = useCallback(() => {
    const beat = control.get().chordPicker;
    control.set({ chordPicker: null });
    if (escaping.current && beat != null) focusName(beat);
    escaping.current = false;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [control]);
  // The picker closes when the zoom changes.
  const zoomSeen = useRef(zoom);
  useEffect(() => {
    if (zoomSeen.current === zoom) return;
    zoomSeen.current = zoom;
    if (control.get().chordPicker != null) setOpen(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [zoom]);
  const focusName = (beat: number) => layer.current?.querySelector<HTMLButtonElement>(`:scope > .score-chord-name[data-beat="${beat}"]`)?.focus();
  useEffect(() => {
    if (refocus.current === null) return;
    focusName(refocus.current);
    refocus.current = null;
  }, [entries]);
  if (entries.length === 0) return null;
  const project = projectStore.getState().project;
  const o = scoreLabelOptionsFor(project, settingsStore.getState());
  const opened = open === null ? null : entries.find((e) => e.beat === open) ?? null;
  const noAlternatives = <div className="context-menu__empty" data-testid="score-chord-none">{translate('No alternatives for this chord')}</div>;
  const column = opened ? chordColumn(opened.beat, result.layout, result.beatsPerBar) : null;
  // The room beside the chord is measured only for an open picker: measuring lays the page out, all of a
  // long drawing with it.
  const place = opened ? pickerPlacement(opened, zoom, Math.max(roomFromStage(layer.current), result.width * zoom)) : null;
  // The chord changed (from the picker or a drawn alternative): say so, and its name takes the focus back.
  const changed = (beat: number, name: string, original: boolean) => {
    control.announce(translate('Chord changed to {0}{1}', [name, original ? translate(', the original') : '']));
    refocus.current = beat;
    focusName(beat);
  };
  const choose = (beat: number, choice: Choice, name: string) => {
    setOpen(null);
    if (changeChord(beat, choice)) changed(beat, name, choice.original);
  };
  // A drawn alternative names one of the chord's choices; it is looked up afresh when pressed.
  const chooseDrawn = (beat: number, text: string) => {
    const p = projectStore.getState().project;
    const chord = entries.find((e) => e.beat === beat);
    const choice = chord && chordAlternativeChoices(p.tracks, chord, p.key, p.scale, scoreLabelOptionsFor(p, settingsStore.getState())).find((c) => c.name === text);
    if (!choice) return;
    choose(beat, choice.original ? { original: true } : { original: false, pitchClasses: choice.pitchClasses }, choice.name);
  };
  const originalAt = (beat: number, text: string) => {
    const chord = entries.find((e) => e.beat === beat);
    return !!chord && chordAlternativeChoices(project.tracks, chord, project.key, project.scale, o).some((c) => c.original && c.name === text);
  };
  // What the buttons do, the same object from one showing to the next, so that the groups drawn before stay.
  actions.current = { toggle: (beat) => setOpen(control.get().chordPicker === beat ? null : beat), chooseDrawn, originalAt };
  return (
    <div ref={layer} className="score-chord-names" style={{ position: 'absolute', left: 0, top: 0, pointerEvents: 'none' }} onKeyDown={moveAmongNames}
      onKeyDownCapture={(ev) => { escaping.current = ev.key === 'Escape' && !!(ev.target as HTMLElement).closest?.('.score-chord-picker'); }}>
      {column && (
        <div className="score-chord-column" data-testid="score-chord-column" aria-hidden="true"
          style={{ position: 'absolute', left: column.x * zoom, top: column.y * zoom, width: column.w * zoom, height: column.h * zoom }} />
      )}
      {systems.map((g, i) => g.names.length > 0 && (
        <NameButtons key={i} names={g.names} zoom={zoom} open={open !== null && g.names.some((e) => e.beat === open) ? open : null} act={act} />
      ))}
      {systems.map((g, i) => g.alternatives.length > 0 && <AlternativeButtons key={i} alternatives={g.alternatives} zoom={zoom} tracks={project.tracks} act={act} />)}
      {opened && place && (
        // A click in the picker stays out of the paper's own handling.
        <div style={{ display: 'contents' }} onClick={(ev) => ev.stopPropagation()}>
        <ChordAlternativesMenu
          beat={opened.beat}
          placement={{ left: place.left, top: opened.y * zoom, side: place.side, className: 'score-chord-picker', attributes: { 'data-score-own-keys': '' } }}
          anchor={layer.current?.querySelector<HTMLElement>(`:scope > .score-chord-name[data-beat="${opened.beat}"]`) ?? null}
          onClose={closePicker}
          onChanged={(name, original) => changed(opened.beat, name, original)}
          testIds={{ menu: 'score-chord-picker', original: 'score-chord-original', alternative: 'score-chord-alternative-' }}
          labelOptions={scoreLabelOptionsFor}
          noAlternatives={noAlternatives}
        />
        </div>
      )}
    </div>
  );
}

/** What the chord buttons do. */
interface Actions {
  toggle: (beat: number) => void;
  chooseDrawn: (beat: number, text: string) => void;
  originalAt: (beat: number, text: string) => boolean;
}

/** The chord-name buttons of one system; made again only when its names, the zoom or its open chord change. */
const NameButtons = memo(function NameButtons({ names, zoom, open, act }: { names: readonly Placed[]; zoom: number; open: number | null; act: Actions }) {
  return (
    <>
      {names.map((e) => (
        <button type="button" key={e.beat} className={e.ghost ? 'score-chord-name score-chord-ghost' : 'score-chord-name'} data-testid={e.ghost ? 'score-chord-ghost' : 'score-chord-name'}
          data-beat={e.beat} title={translate('Click for alternatives')}
          aria-label={translate('Chord {0}, {1}. Opens alternatives', [e.text, positionText(e.beat)])} aria-expanded={open === e.beat}
          style={{ position: 'absolute', left: e.hit.x * zoom, top: e.hit.y * zoom, width: Math.max(12 * zoom, e.hit.w * zoom), height: e.hit.h * zoom, pointerEvents: 'auto',
            ...(e.ghost ? { paddingLeft: (e.x - e.hit.x) * zoom, paddingTop: (e.y - e.hit.y) * zoom, fontSize: GHOST_TEXT_PX * zoom } : {}) }}
          onClick={(ev) => {
            ev.stopPropagation();
            act.toggle(e.beat);
          }}>{e.ghost ? e.text : null}</button>
      ))}
    </>
  );
});

/** The buttons of the alternatives drawn over one system's chord names; made again with the tracks too, which tell the original among them. */
const AlternativeButtons = memo(function AlternativeButtons({ alternatives, zoom, act }: { alternatives: readonly ChordBox[]; zoom: number; tracks: readonly Track[]; act: Actions }) {
  return (
    <>
      {alternatives.map((a) => {
        const original = act.originalAt(a.beat, a.text);
        return (
          <button type="button" key={`${a.beat}|${a.text}`} className="score-chord-alt" data-testid="score-chord-alt" data-beat={a.beat}
            title={translate('Change to {0}', [a.text])}
            aria-label={translate('Change the chord at {0} to {1}{2}', [positionText(a.beat), a.text, original ? translate(', the original') : ''])}
            style={{ position: 'absolute', left: a.x * zoom, top: a.y * zoom, width: Math.max(12 * zoom, a.w * zoom), height: a.h * zoom, pointerEvents: 'auto' }}
            onClick={(ev) => {
              ev.stopPropagation();
              act.chooseDrawn(a.beat, a.text);
            }} />
        );
      })}
    </>
  );
});

/**
 * How far the paper reaches right of the drawing's left edge, in pixels: the
 * drawing sits centred on the paper and may be narrower than it.
 */
function roomFromStage(layer: HTMLElement | null): number {
  const stage = layer?.parentElement;
  const paper = stage?.closest('.score-paper');
  if (!stage || !paper) return 0;
  return paper.getBoundingClientRect().right - stage.getBoundingClientRect().left;
}

/** Arrows, Home and End move the focus among the chord names. */
function moveAmongNames(e: React.KeyboardEvent<HTMLDivElement>): void {
  moveFocus(e, ':scope > .score-chord-name');
}

function moveFocus(e: React.KeyboardEvent<HTMLDivElement>, among: string): void {
  if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'].includes(e.key) || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  const names = [...e.currentTarget.querySelectorAll<HTMLButtonElement>(among)];
  const at = names.indexOf(document.activeElement as HTMLButtonElement);
  if (at < 0) return;
  const back = e.key === 'ArrowLeft' || e.key === 'ArrowUp';
  const next = e.key === 'Home' ? 0 : e.key === 'End' ? names.length - 1 : Math.min(names.length - 1, Math.max(0, at + (back ? -1 : 1)));
  names[next].focus();
  e.preventDefault();
  e.stopPropagation();
}
