// The score's chord names as buttons over the drawn symbols: a click opens the
// chord's alternatives, and choosing one changes the chord as one undo step;
// the alternatives drawn above the names are buttons that change it at once.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { scoreChordStacksFor } from '../chords/chords';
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
import type { ScoreUi } from './scoreKeys';
import { positionText } from './scoreKeys';

/** The drawing's chord symbols with their boxes. */
export function chordEntries(svg: SVGSVGElement | null): ChordBox[] {
  if (!svg) return [];
  return [...svg.querySelectorAll('[data-ts-chord]')].map((g) => {
    const [x, y, w, h] = (g.getAttribute('data-ts-chord-box') ?? '0 0 0 0').split(' ').map(Number);
    return { beat: Number(g.getAttribute('data-ts-chord-beat')), text: g.getAttribute('data-ts-chord') ?? '', x, y, w, h };
  });
}

/** Every chord name of a drawing, the faint ones of repeated chords included, in beat order. */
export function chordNameEntries(result: DrawResult): ChordBox[] {
  const p = projectStore.getState().project;
  const repeats = scoreChordStacksFor(drawnTracks(p.tracks), p, settingsStore.getState()).filter((c) => c.repeat);
  return [...chordEntries(result.svg), ...ghostChords(repeats, result.layout, result.beatsPerBar)].sort((a, b) => a.beat - b.beat);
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

/** The alternatives drawn above the chord names, with their boxes. */
function drawnAlternatives(svg: SVGSVGElement | null): { beat: number; text: string; x: number; y: number; w: number; h: number }[] {
  if (!svg) return [];
  return [...svg.querySelectorAll('[data-ts-chord-alt]')].map((g) => {
    const [x, y, w, h] = (g.getAttribute('data-ts-chord-alt-box') ?? '0 0 0 0').split(' ').map(Number);
    return { beat: Number(g.getAttribute('data-ts-chord-alt-beat')), text: g.getAttribute('data-ts-chord-alt') ?? '', x, y, w, h };
  });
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
  const entries: ChordBox[] = useMemo(() => chordNameEntries(result), [result]);
  const alternativeBoxes = useMemo(() => drawnAlternatives(result.svg), [result]);
  const hits = useMemo(() => hitAreas(entries), [entries]);
  const layer = useRef<HTMLDivElement>(null);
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
  const available = Math.max(roomFromStage(layer.current), result.width * zoom);
  const place = opened ? pickerPlacement(opened, zoom, available) : null;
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
  return (
    <div ref={layer} className="score-chord-names" style={{ position: 'absolute', left: 0, top: 0, pointerEvents: 'none' }} onKeyDown={moveAmongNames}
      onKeyDownCapture={(ev) => { escaping.current = ev.key === 'Escape' && !!(ev.target as HTMLElement).closest?.('.score-chord-picker'); }}>
      {column && (
        <div className="score-chord-column" data-testid="score-chord-column" aria-hidden="true"
          style={{ position: 'absolute', left: column.x * zoom, top: column.y * zoom, width: column.w * zoom, height: column.h * zoom }} />
      )}
      {entries.map((e, i) => (
        <button type="button" key={e.beat} className={e.ghost ? 'score-chord-name score-chord-ghost' : 'score-chord-name'} data-testid={e.ghost ? 'score-chord-ghost' : 'score-chord-name'}
          data-beat={e.beat} title={translate('Click for alternatives')}
          aria-label={translate('Chord {0}, {1}. Opens alternatives', [e.text, positionText(e.beat)])} aria-expanded={open === e.beat}
          style={{ position: 'absolute', left: hits[i].x * zoom, top: hits[i].y * zoom, width: Math.max(12 * zoom, hits[i].w * zoom), height: hits[i].h * zoom, pointerEvents: 'auto',
            ...(e.ghost ? { paddingLeft: (e.x - hits[i].x) * zoom, paddingTop: (e.y - hits[i].y) * zoom, fontSize: GHOST_TEXT_PX * zoom } : {}) }}
          onClick={(ev) => {
            ev.stopPropagation();
            setOpen(open === e.beat ? null : e.beat);
          }}>{e.ghost ? e.text : null}</button>
      ))}
      {alternativeBoxes.map((a) => {
        const original = originalAt(a.beat, a.text);
        return (
          <button type="button" key={`${a.beat}|${a.text}`} className="score-chord-alt" data-testid="score-chord-alt" data-beat={a.beat}
            title={translate('Change to {0}', [a.text])}
            aria-label={translate('Change the chord at {0} to {1}{2}', [positionText(a.beat), a.text, original ? translate(', the original') : ''])}
            style={{ position: 'absolute', left: a.x * zoom, top: a.y * zoom, width: Math.max(12 * zoom, a.w * zoom), height: a.h * zoom, pointerEvents: 'auto' }}
            onClick={(ev) => {
              ev.stopPropagation();
              chooseDrawn(a.beat, a.text);
            }} />
        );
      })}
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
