// The score's chord names as buttons over the drawn symbols: a click opens the
// chord's alternatives, and choosing one changes the chord as one undo step.
import { useEffect, useMemo, useState } from 'react';
import { scoreChordStacksFor } from '../chords/chords';
import { drawnTracks } from './voices';
import { ghostChords, hitAreas, GHOST_TEXT_PX, type ChordBox } from './chordButtons';
import { applyChordAt, chordAlternatives, formatChord, labelOptionsFor, namePitchClassSet } from '../chords/chords';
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

export function ChordNames({ result, zoom, control }: { result: DrawResult; zoom: number; control: ScoreUi }) {
  const entries: ChordBox[] = useMemo(() => {
    const p = projectStore.getState().project;
    const repeats = scoreChordStacksFor(drawnTracks(p.tracks), p, settingsStore.getState()).filter((c) => c.repeat);
    return [...chordEntries(result.svg), ...ghostChords(repeats, result.layout, result.beatsPerBar)].sort((a, b) => a.beat - b.beat);
  }, [result]);
  const hits = useMemo(() => hitAreas(entries), [entries]);
  const [open, setOpen] = useState<number | null>(null);
  // The picker closes when the zoom changes.
  useEffect(() => setOpen(null), [zoom]);
  if (entries.length === 0) return null;
  const project = projectStore.getState().project;
  const o = labelOptionsFor(project, settingsStore.getState());
  const opened = open === null ? null : entries.find((e) => e.beat === open) ?? null;
  const alternatives = opened ? chordAlternatives(project.tracks, opened.beat, project.key, project.scale).filter((a) => {
    const named = namePitchClassSet(a.pitchClasses);
    return (named ? formatChord({ ...named, root: a.pitchClasses[0] }, o) : a.chordSymbol) !== opened.text;
  }) : [];
  const choose = (pcs: number[], name: string) => {
    const s = projectStore.getState();
    const applied = applyChordAt(s.project.tracks, opened!.beat, pcs);
    labelNextChange('Chord Change');
    s.setTracks(applied.tracks);
    s.requestNoteSettle(applied.changed);
    setOpen(null);
    control.announce(translate('Chord changed to {0}{1}', [name, '']));
  };
  return (
    <div className="score-chord-names" style={{ position: 'absolute', left: 0, top: 0, pointerEvents: 'none' }} onKeyDown={moveAmongNames}>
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
      {opened && (
        <div className="score-chord-picker" role="menu" data-testid="score-chord-picker" data-score-own-keys=""
          style={{ position: 'absolute', left: (opened.x + opened.w) * zoom + 8, top: opened.y * zoom, pointerEvents: 'auto' }}
          onClick={(ev) => ev.stopPropagation()} onKeyDown={(ev) => ev.key === 'Escape' && setOpen(null)}>
          {alternatives.length === 0 && <span data-testid="score-chord-none">{translate('No alternatives for this chord')}</span>}
          {alternatives.map((a, i) => {
            const named = namePitchClassSet(a.pitchClasses);
            const name = named ? formatChord({ ...named, root: a.pitchClasses[0] }, o) : a.chordSymbol;
            return (
              <button type="button" role="menuitem" key={i} data-testid={`score-chord-alternative-${i}`} title={translate('Change to {0}', [name])}
                onClick={() => choose(a.pitchClasses, name)}>{name}</button>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** Arrows, Home and End move the focus among the chord names. */
function moveAmongNames(e: React.KeyboardEvent<HTMLDivElement>): void {
  if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'].includes(e.key) || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  const names = [...e.currentTarget.querySelectorAll<HTMLButtonElement>(':scope > .score-chord-name')];
  const at = names.indexOf(document.activeElement as HTMLButtonElement);
  if (at < 0) return;
  const back = e.key === 'ArrowLeft' || e.key === 'ArrowUp';
  const next = e.key === 'Home' ? 0 : e.key === 'End' ? names.length - 1 : Math.min(names.length - 1, Math.max(0, at + (back ? -1 : 1)));
  names[next].focus();
  e.preventDefault();
  e.stopPropagation();
}
