// The score tool row's groups around note input and zoom: tie, marks,
// dynamics, loop, alternatives and colours; hiding the optional groups when
// the row runs out of room, then wrapping what still does not fit; and the
// zoom percentage chip.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { translate } from '../i18n';
import { hasTransportControls } from '../playback/transportState';
import { settingsStore } from '../stores/settingsStore';
import { scoreKey, type ScoreUi, type ScoreUiState } from './scoreKeys';
import { useScoreLooping } from './ScoreLoop';

/** The optional groups, in the order they give way. */
export const OPTIONAL_GROUPS = ['alternatives', 'check', 'loop'] as const;
export type OptionalGroup = (typeof OPTIONAL_GROUPS)[number];
/** Below these row widths a group hides whatever room is left. */
const HIDE_BELOW: Record<OptionalGroup, number> = { alternatives: 900, check: 810, loop: 690 };

/** The steps the row takes while it overflows: one per optional group, then a last one that lets it wrap. */
const OVERFLOW_STEPS = OPTIONAL_GROUPS.length + 1;

/** How many overflow steps were taken, and the row width at which each was taken. */
export interface OverflowState {
  takenAt: number[];
}

/**
 * One measuring of the row: a step is taken while its content overflows,
 * and undone once the row is wider than when that step was taken.
 */
export function overflowStep(state: OverflowState, width: number, overflowing: boolean): OverflowState {
  const takenAt = [...state.takenAt];
  while (takenAt.length && width > takenAt[takenAt.length - 1]) takenAt.pop();
  if (overflowing && takenAt.length < OVERFLOW_STEPS && !(takenAt.length < state.takenAt.length)) takenAt.push(width);
  return takenAt.length === state.takenAt.length && takenAt.every((w, i) => w === state.takenAt[i]) ? state : { takenAt };
}

/** The optional groups hidden at a row width after the overflow steps. */
export function hiddenGroups(state: OverflowState, width: number): OptionalGroup[] {
  return OPTIONAL_GROUPS.filter((g, i) => i < state.takenAt.length || width < HIDE_BELOW[g]);
}

/** Whether what still does not fit once every optional group is hidden goes on to a second line. */
export function rowWraps(state: OverflowState): boolean {
  return state.takenAt.length > OPTIONAL_GROUPS.length;
}

/** Keeps the row's `data-hidden-groups` and `data-wrapped` in step with its width. */
export function useToolRowOverflow(row: RefObject<HTMLElement | null>): void {
  const state = useRef<OverflowState>({ takenAt: [] });
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    const measure = () => {
      const width = el.clientWidth;
      if (width <= 0) return;
      // Measured with every group shown and on one line as far as the width allows, so a step can be undone.
      for (let i = 0; i < OVERFLOW_STEPS + 1; i++) {
        const next = overflowStep(state.current, width, el.scrollWidth > width + 1);
        const changed = next !== state.current;
        state.current = next;
        el.setAttribute('data-hidden-groups', hiddenGroups(next, width).join(' '));
        el.toggleAttribute('data-wrapped', rowWraps(next));
        if (!changed) break;
      }
    };
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  });
}

const press = (control: ScoreUi, init: KeyboardEventInit) => scoreKey(new KeyboardEvent('keydown', init), control);

/** A dynamic glyph as the music font draws it. */
const glyph = (code: string) => <span className="score-tool-glyph" aria-hidden="true">{code}</span>;

/** Tie (in note input), the marks, the dynamics and the loop. */
export function MarkTools({ ui, control, mac }: { ui: ScoreUiState; control: ScoreUi; mac: boolean }) {
  const looping = useScoreLooping();
  const entry = !!ui.entry?.on;
  const shift = mac ? '⇧' : 'Shift+';
  const one = entry || ui.selection.length < 1;
  const two = entry || ui.selection.length < 2;
  const button = (id: string, title: string, disabled: boolean, init: KeyboardEventInit, face: React.ReactNode) => (
    <button type="button" key={id} title={title} aria-label={title} disabled={disabled} data-testid={`score-tool-${id}`} onClick={() => press(control, init)}>{face}</button>
  );
  return (
    <>
      {entry && (
        <span className="score-tool-group" role="group" aria-label={translate('Tie')}>
          {button('tie', translate('Tie the last note on (T)'), false, { key: 't' }, '‿')}
        </span>
      )}
      <span className="score-tool-group" role="group" aria-label={translate('Marks')}>
        {button('slur', translate('Slur the selection (S)'), two, { key: 's' }, '⌒')}
        {button('staccato', translate('Staccato ({0})', [`${shift}S`]), one, { key: 'S', shiftKey: true }, '•')}
        {button('accent', translate('Accent ({0})', [`${shift}V`]), one, { key: 'V', shiftKey: true }, '>')}
        {button('tenuto', translate('Tenuto ({0})', [`${shift}N`]), one, { key: 'N', shiftKey: true }, '–')}
      </span>
      <span className="score-tool-group" role="group" aria-label={translate('Dynamics')}>
        {button('soft', translate('Soft: p, then pp ({0})', [`${shift}P`]), one, { key: 'P', shiftKey: true }, glyph('\uE520'))}
        {button('medium', translate('Medium: mp, then mf ({0})', [`${shift}M`]), one, { key: 'M', shiftKey: true }, glyph('\uE52C'))}
        {button('loud', translate('Loud: f, then ff ({0})', [`${shift}F`]), one, { key: 'F', shiftKey: true }, glyph('\uE522'))}
        {button('cresc', translate('Crescendo hairpin (<)'), two, { key: '<' }, '<')}
        {button('dim', translate('Diminuendo hairpin (>)'), two, { key: '>' }, '>')}
      </span>
      {hasTransportControls() && (
        <span className="score-tool-group" role="group" aria-label={translate('Loop')} data-tool-group="loop">
          <button type="button" aria-pressed={looping} disabled={!looping && ui.selection.length === 0} data-testid="score-tool-loop"
            title={looping ? translate('Stop looping (L)') : translate('Loop the selection (L)')} onClick={() => press(control, { key: 'l' })}>{translate('Loop')}</button>
        </span>
      )}
    </>
  );
}

/** "Alternatives": one or two other chords above each chord name. */
export function AlternativesTool({ on, shown }: { on: boolean; shown: boolean }) {
  if (!shown) return null;
  return (
    <button type="button" aria-pressed={on} data-tool-group="alternatives" data-testid="score-tool-alternatives" title={translate('Show one or two other chords above each chord name')}
      onClick={() => settingsStore.getState().setSetting('scoreChordAlternatives', !on)}>{translate('Alternatives')}</button>
  );
}

/** "Colors": each part's notes in its colour. */
export function ColorsTool({ on }: { on: boolean }) {
  return (
    <button type="button" aria-pressed={on} data-testid="score-tool-colors" title={translate("Color each part's notes")}
      onClick={() => settingsStore.getState().setSetting('scoreColorVoices', !on)}>{translate('Colors')}</button>
  );
}

/** How long the percentage stays after a zoom change. */
export const ZOOM_CHIP_MS = 1200;

/** The current zoom for a moment after each change (not when the view first shows). */
export function ZoomChip({ zoom }: { zoom: number }) {
  const first = useRef(zoom);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (first.current === zoom && !shown) return;
    first.current = NaN;
    setShown(true);
    const t = setTimeout(() => setShown(false), ZOOM_CHIP_MS);
    return () => clearTimeout(t);
    // Only a change of the zoom shows the chip.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [zoom]);
  if (!shown) return null;
  return <div className="score-zoom-chip" data-testid="score-zoom-chip" aria-hidden="true">{`${Math.round(zoom * 100)}%`}</div>;
}
