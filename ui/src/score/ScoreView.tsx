// The sheet-music view: asks the notation engine for engraving decisions,
// draws the score from them (or from the built-in engraving when the engine
// fails), with the title, the notices and the warnings line around it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { Font } from 'opentype.js';
import { buildEngraveRequest, callNotation, deriveNotationKey, plannedHarmony, type PerformedNote } from '../notation/notationBridge';
import type { Project, Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import { translate } from '../i18n';
import { NoticeBanner } from '../shell/NoticeBanner';
import { importedChordSymbols, scoreChordSymbolsFor } from '../chords/chords';
import { drawScore, type DrawResult } from './drawScore';
import { EngraveCycle, type EngraveInputs, type EngraveOutcome } from './engraveCycle';
import { loadMusicFont, outlineGlyphs } from './musicFont';
import type { Decisions } from './plan';
import './score.css';

const FONT_WAIT_MS = 3000;

/** The drawn tracks: visible and not empty, in project order. */
export function drawnTracks(tracks: readonly Track[]): Track[] {
  return tracks.filter((t) => t.visible !== false && t.notes.length > 0);
}

/** Each drawn track's notes as performed notes carrying their ref ("track index"). */
export function performedVoices(tracks: readonly Track[]): PerformedNote[][] {
  return tracks.map((t) => t.notes.map((n, i) => {
    const p: PerformedNote = { pitch: n.pitch, start: n.start, duration: n.duration, ref: `${t.id} ${i}` };
    for (const k of ['articulation', 'dynamic', 'slur', 'hairpin', 'spelling'] as const) if (n[k] !== undefined) p[k] = n[k];
    return p;
  }));
}

/** The score's title: the file's name without extension, else a project name other than the default, at most 64 characters. */
export function scoreTitle(fileName: string | null | undefined, projectName: string | null | undefined): string {
  const base = fileName ? fileName.replace(/^.*[\\/]/, '').replace(/\.[^.]+$/, '') : projectName && projectName !== 'Untitled Project' ? projectName : '';
  return [...base].slice(0, 64).join('');
}

/** Resolves when the Bravura and Academico web fonts report loaded, or after 3 s. */
function fontsReady(): Promise<void> {
  const faces = typeof document !== 'undefined' && document.fonts
    ? Promise.all([document.fonts.load('30pt Bravura'), document.fonts.load('12pt Academico')]).then(() => undefined)
    : Promise.resolve();
  return Promise.race([faces.catch(() => undefined), new Promise<void>((r) => setTimeout(r, FONT_WAIT_MS))]);
}

/** Redraws skipped because nothing the drawing depends on changed (read by the walk-through). */
export const scoreStats = { drawn: 0, skipped: 0, lastDrawMs: 0 };
if (typeof window !== 'undefined') (window as unknown as { __tessiroScore?: typeof scoreStats }).__tessiroScore = scoreStats;

export default function ScoreView() {
  const project = useStore(projectStore, (s) => s.project);
  const fileName = useStore(projectStore, (s) => s.currentProjectPath);
  const projectName = useStore(projectStore, (s) => s.projectName);
  const settings = useStore(settingsStore);
  const tracks = useMemo(() => drawnTracks(project.tracks), [project.tracks]);
  const voices = useMemo(() => performedVoices(tracks), [tracks]);
  const meter = `${project.timeSignature[0]}/${project.timeSignature[1]}`;
  const key = useMemo(() => deriveNotationKey(project.key, project.scale), [project.key, project.scale]);
  const quantize = useMemo(() => ({ coarsest: settings.scoreRhythmGrid, triplets: settings.scoreTriplets }), [settings.scoreRhythmGrid, settings.scoreTriplets]);
  const minBars = voices.length === 0 ? 4 : 0;
  const chords = useMemo(() => chordsFor(project, tracks, settings),
    // Only what the chord names read: other settings leave the drawing as it is.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [project.tracks, project.chordSymbols, project.key, project.scale, tracks, settings.scoreChordNames, settings.chordLabelStyle, settings.chordShowBassNote, settings.noteNaming]);
  const zoom = settings.scoreZoom;

  const [outcome, setOutcome] = useState<EngraveOutcome | null>(null);
  const [simpler, setSimpler] = useState(false);
  const [font, setFont] = useState<Font | null>(null);
  const [ready, setReady] = useState(false);
  const [result, setResult] = useState<DrawResult | null>(null);
  const [width, setWidth] = useState(0);
  const paper = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement>(null);
  const last = useRef<unknown[] | null>(null);

  const cycle = useMemo(() => new EngraveCycle((r) => callNotation({ ...r }), (o) => {
    if (o.decisions === null) {
      console.warn("[notation] the notation rules didn't answer; drawing with the built-in engraving", o.error);
      setSimpler(true);
    } else setSimpler(false);
    setOutcome(o);
  }), []);

  useEffect(() => {
    let gone = false;
    Promise.all([fontsReady(), loadMusicFont().catch((e) => {
      console.warn('[score] the music font did not load; glyphs stay text:', e);
      return null;
    })]).then(([, f]) => {
      if (gone) return;
      setFont(f);
      setReady(true);
    });
    return () => {
      gone = true;
    };
  }, []);

  // Ask for engraving whenever one of the five inputs changes.
  const inputs: EngraveInputs = useMemo(() => ({ voices, meter, key, quantize, minBars }), [voices, meter, key, quantize, minBars]);
  useEffect(() => {
    const melody = tracks.findIndex((t) => t.type === 'melody');
    cycle.ask(inputs, buildEngraveRequest(voices, {
      meter, key, quantize, harmony: plannedHarmony(project.tracks), pickup: project.pickupBeats ?? 0, melody, minBars,
    }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inputs, cycle]);

  useLayoutEffect(() => {
    const el = paper.current;
    if (!el) return;
    const measure = () => setWidth((w) => {
      const next = el.clientWidth - 32;
      return Math.abs(next - w) > 1 ? next : w;
    });
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  // The drawing: from the stored answer when it is for the drawn inputs, else the previous drawing stays
  // until an answer (or a failure) arrives.
  const answered = outcome && outcome.inputs === inputs ? outcome : cycle.answerFor(inputs);
  const decisions: Decisions | null | undefined = answered ? answered.decisions : undefined;
  // Runs after every render of the view; draws only when something the drawing reads changed.
  useLayoutEffect(() => {
    const el = host.current;
    if (!el || !ready || decisions === undefined || width <= 0) return;
    const deps = [voices, meter, key, project.tempo, chords, decisions, zoom, width, font];
    if (last.current && deps.every((d, i) => d === last.current![i])) {
      scoreStats.skipped++;
      return;
    }
    last.current = deps;
    const t0 = performance.now();
    try {
      const r = drawScore(el, voices, { meter, key, tempo: project.tempo, chords, decisions, availableWidth: width / zoom, minBars });
      if (r.svg && font) outlineGlyphs(r.svg, font);
      if (r.svg) {
        r.svg.setAttribute('viewBox', `0 0 ${r.width} ${r.height}`);
        r.svg.setAttribute('width', String(r.width * zoom));
        r.svg.setAttribute('height', String(r.height * zoom));
        r.svg.setAttribute('data-testid', 'score-svg');
      }
      scoreStats.drawn++;
      scoreStats.lastDrawMs = performance.now() - t0;
      setResult(r);
    } catch (error) {
      console.error('[score] drawing failed:', error);
    }
  });

  const title = scoreTitle(fileName, projectName);
  const warningCount = result?.warnings.length ?? 0;
  const loading = !ready || !result;
  return (
    <div className="score-view" data-testid="score-view">
      <div ref={paper} className="score-paper" data-notation="1.1" data-motion="1.1" data-testid="score-paper"
        role="application" aria-roledescription={translate('sheet music')} aria-label={translate('Score')}>
        {simpler && (
          <NoticeBanner kind="info" body={translate('The score is drawn more simply for now. Your notes are all here.')} closeLabel={translate('Dismiss')}
            onClose={() => setSimpler(false)} testId="score-simpler-notice" />
        )}
        {title && <div className="score-title" style={{ fontSize: `${22 * zoom}px` }} data-testid="score-title">{title}</div>}
        {loading && <div className="empty-plate" data-testid="score-loading">{translate('Loading…')}</div>}
        <div ref={host} className="score-drawing" data-testid="score-drawing" />
        {warningCount > 0 && (
          <div className="score-warnings" data-testid="score-warnings">
            {warningCount === 1
              ? translate("1 note couldn't be written exactly. The score rounds them to the nearest value it can print.")
              : translate("{0} notes couldn't be written exactly. The score rounds them to the nearest value it can print.", [warningCount])}
          </div>
        )}
      </div>
    </div>
  );
}

/** Chord symbols drawn: imported ones first, else the lead-sheet names when "In the score" is on. */
export function chordsFor(project: Project, tracks: readonly Track[], settings: Parameters<typeof scoreChordSymbolsFor>[2] & { scoreChordNames: boolean }): { beat: number; text: string }[] {
  const imported = importedChordSymbols(project);
  if (imported && imported.length) return imported;
  return settings.scoreChordNames ? scoreChordSymbolsFor(tracks, project, settings) : [];
}
