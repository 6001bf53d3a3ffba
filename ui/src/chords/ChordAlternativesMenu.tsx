// The chord alternatives menu for a beat: the "Original" row, the "Show as"
// switch and the alternatives, each heard with a held press or Space and
// applied as one "Chord Change" step. The transport bar hangs it from its
// chord readout; the score opens it beside a chord name.
import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { ContextMenu, type ContextMenuPlacement } from '../controls/ContextMenu';
import { translate, translateInContext } from '../i18n';
import { labelNextChange } from '../history/undo';
import { transportControls, transportStore } from '../playback/transportState';
import type { Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import { applyChordAt, chordAlternatives, chordMenuAt, formatChord, labelOptionsFor, namePitchClassSet, originalLabel as originalLabelOf, restoreOriginal } from './chords';

export interface ChordAlternativesMenuProps {
  /** The beat the menu is for; null keeps it closed. */
  beat: number | null;
  x?: number;
  y?: number;
  /** Shown in place of the window point, inside the element that renders it. */
  placement?: ContextMenuPlacement;
  anchor?: HTMLElement | null;
  onClose: () => void;
  /** After a row was chosen and applied: the chord's shown name, and whether it was the original. */
  onChanged?: (name: string, original: boolean) => void;
  /** Test ids of the menu, the "Original" row and the alternatives (numbered from 0). */
  testIds?: { menu: string; original: string; alternative: string };
  empty?: ReactNode;
  /** Shown under the switch when the chord has no alternatives. */
  noAlternatives?: ReactNode;
  /** How the menu's chords are named: the score spells them in the key it is written in. */
  labelOptions?: typeof labelOptionsFor;
}

const TRANSPORT_IDS = { menu: 'chord-alternatives', original: 'chord-original', alternative: 'chord-alternative-' };

/** The pitch classes the non-melody tracks sound at a beat. */
function soundingAt(tracks: readonly Track[], beat: number): Set<number> {
  return new Set(tracks.filter((t) => t.type !== 'melody').flatMap((t) => t.notes)
    .filter((n) => n.start <= beat + 1e-6 && beat < n.start + n.duration - 1e-6).map((n) => ((n.pitch % 12) + 12) % 12));
}

export function ChordAlternativesMenu({ beat, x = 0, y = 0, placement, anchor, onClose, onChanged, testIds = TRANSPORT_IDS, empty, noAlternatives, labelOptions = labelOptionsFor }: ChordAlternativesMenuProps) {
  const project = useStore(projectStore, (s) => s.project);
  const settings = useStore(settingsStore);
  const o = labelOptions(project, settings);
  const alternatives = beat !== null ? chordAlternatives(project.tracks, beat, project.key, project.scale) : [];
  const soundingPcs = beat !== null ? soundingAt(project.tracks, beat) : new Set<number>();
  const originalMenu = beat !== null ? chordMenuAt(project.tracks, beat) : null;
  const originalNow = !!originalMenu && originalMenu.originalStack.every((o) => project.tracks.find((t) => t.id === o.trackId)?.notes.some((n) => n.start === o.start && n.duration === o.duration && n.pitch === o.pitch));
  const originalLabel = originalMenu ? (originalLabelOf(originalMenu, o) || translate('Original')) : '';
  const shared = (count: number) => (count === 1 ? translate('· 1 shared tone') : translate('· {0} shared tones', [count]));
  // Hearing a row: the song as it would be after choosing it, played in place; or, while
  // the transport plays (or with Shift+Space), only the notes it would sound at the beat.
  const audition = (after: Track[], beatAt: number, how: 'in-place' | 'notes') => {
    if (how === 'in-place' && !transportStore.getState().playing) {
      transportControls.hearInPlace(after, beatAt);
      return;
    }
    const seconds = (1.25 * 60) / (project.tempo > 0 ? project.tempo : 120);
    for (const t of after) {
      if (t.type === 'melody') continue;
      for (const n of t.notes) if (n.start <= beatAt + 1e-6 && beatAt < n.start + n.duration - 1e-6) transportControls.previewNote(n.pitch, t.instrument, seconds);
    }
  };
  const pick = (rowId: string, after: Track[], beatAt: number) => {
    if (!originalMenu) return;
    originalMenu.lastPick = { rowId, pitchClasses: [...soundingAt(after, beatAt)].sort((a, b) => a - b) };
  };
  const showAs = project.key ? (
    <div className="chord-show-as" role="radiogroup" aria-label={translate('Show as')} data-testid="chord-show-as">
      <span className="chord-show-as__title">{translate('Show as')}</span>
      {([['names', 'C', translate('Chord names')], ['numerals', 'I', translate('Roman numerals')], ['both', 'C (I)', translateInContext('chord labels', 'Both')]] as const).map(([style, face, title]) => (
        <button key={style} type="button" role="radio" aria-checked={o.style === style} title={title} aria-label={title}
          className={`seg-option${o.style === style ? ' seg-option--on' : ''}`} data-testid={`chord-show-as-${style}`}
          onClick={() => settingsStore.setState({ chordLabelStyle: style })}>{face}</button>
      ))}
    </div>
  ) : undefined;
  const header = noAlternatives && alternatives.length === 0 ? <>{showAs}{noAlternatives}</> : showAs;
  return (
    <ContextMenu
      open={beat !== null}
      role="listbox"
      x={x}
      y={y}
      placement={placement}
      label={translate('Chord alternatives')}
      testId={testIds.menu}
      anchor={anchor}
      onClose={onClose}
      empty={empty}
      header={header}
      items={beat !== null ? [...(originalMenu ? [{
        id: 'original', testId: testIds.original, label: <>{originalLabel} <span className="chord-chip">{translate('Original')}</span></>,
        detail: originalNow ? translate('playing now') : translate('restores the original notes exactly'),
        onSelect: () => {
          const s = projectStore.getState();
          const restored = restoreOriginal(s.project.tracks, beat, originalMenu);
          labelNextChange('Chord Change');
          s.setTracks(restored.tracks);
          s.requestNoteSettle(restored.changed);
          pick('original', restored.tracks, beat);
          onChanged?.(originalLabel, true);
        },
        onAudition: (how: 'in-place' | 'notes') => audition(restoreOriginal(projectStore.getState().project.tracks, beat, originalMenu).tracks, beat, how),
      }] : []), ...alternatives.map((a, i) => {
        const named = namePitchClassSet(a.pitchClasses);
        const label = named ? formatChord({ ...named, root: a.pitchClasses[0] }, o) : a.chordSymbol;
        const now = a.pitchClasses.length === soundingPcs.size && a.pitchClasses.every((p) => soundingPcs.has(p));
        const detail = now ? translate('playing now') : a.melodyClashes > 0 ? `${translate('rubs the melody')} ${shared(a.overlapWithCurrentCount)}`
          : a.melodySupport > 0 ? `${translate('fits the melody')} ${shared(a.overlapWithCurrentCount)}` : `${translate('melody-neutral')} ${shared(a.overlapWithCurrentCount)}`;
        return {
          id: `alt-${i}`, testId: `${testIds.alternative}${i}`, label, detail,
          onSelect: () => {
            const s = projectStore.getState();
            const applied = applyChordAt(s.project.tracks, beat, a.pitchClasses);
            labelNextChange('Chord Change');
            s.setTracks(applied.tracks);
            s.requestNoteSettle(applied.changed);
            pick(`alt-${i}`, applied.tracks, beat);
            onChanged?.(label, false);
          },
          onAudition: (how: 'in-place' | 'notes') => audition(applyChordAt(projectStore.getState().project.tracks, beat, a.pitchClasses).tracks, beat, how),
        };
      })] : []}
    />
  );
}
