// The score's chord names as buttons over the drawn symbols: a click opens the
// chord's alternatives, and choosing one changes the chord as one undo step.
import { useEffect, useMemo, useState } from 'react';
import { applyChordAt, chordAlternatives, formatChord, labelOptionsFor, namePitchClassSet } from '../chords/chords';
import { labelNextChange } from '../history/undo';
import { translate } from '../i18n';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import type { DrawResult } from './drawScore';
import type { ScoreUi } from './scoreKeys';
import { positionText } from './scoreKeys';

interface Entry {
  beat: number;
  text: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The drawing's chord symbols with their boxes. */
export function chordEntries(svg: SVGSVGElement | null): Entry[] {
  if (!svg) return [];
  return [...svg.querySelectorAll('[data-ts-chord]')].map((g) => {
    const [x, y, w, h] = (g.getAttribute('data-ts-chord-box') ?? '0 0 0 0').split(' ').map(Number);
    return { beat: Number(g.getAttribute('data-ts-chord-beat')), text: g.getAttribute('data-ts-chord') ?? '', x, y, w, h };
  });
}

export function ChordNames({ result, zoom, control }: { result: DrawResult; zoom: number; control: ScoreUi }) {
  const entries = useMemo(() => chordEntries(result.svg), [result]);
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
    <div className="score-chord-names" style={{ position: 'absolute', left: 0, top: 0, pointerEvents: 'none' }}>
      {entries.map((e) => (
        <button type="button" key={e.beat} className="score-chord-name" data-testid="score-chord-name" data-beat={e.beat} title={translate('Click for alternatives')}
          aria-label={translate('Chord {0}, {1}. Opens alternatives', [e.text, positionText(e.beat)])} aria-expanded={open === e.beat}
          style={{ position: 'absolute', left: e.x * zoom, top: e.y * zoom, width: Math.max(12, e.w * zoom), height: e.h * zoom, pointerEvents: 'auto' }}
          onClick={(ev) => {
            ev.stopPropagation();
            setOpen(open === e.beat ? null : e.beat);
          }} />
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
