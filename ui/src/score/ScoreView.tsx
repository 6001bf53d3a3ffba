// The sheet-music view: asks the notation engine for engraving decisions,
// draws the score from them (or from the built-in engraving when the engine
// fails), with the title, the notices and the warnings line around it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import type { Font } from 'opentype.js';
import { buildEngraveRequest, callNotation, deriveNotationKey, plannedHarmony } from '../notation/notationBridge';
import type { Project } from '../project/model';
import { isMac } from '../bridge/platform';
import { parseRef, quoted, refText } from './editing';
import { displayName, paletteClass } from '../roll/trackRules';
import { CaretMemory, minimumBars } from './entry';
import { beatToX, xToBeat } from './layout';
import { matchCommands, paletteCommands, type ScoreCommand } from './palette';
import { runKeyboardBarCommand } from '../keyboard/keyboardPalette';
import { moveSelectionBy, positionText, runEngineEdit, scoreKey, targetTrack, zoomBy, type ScoreUi, type ScoreUiState } from './scoreKeys';
import { VoiceLeadingMarks, stepToMark, useVoiceLeading, type Mark } from './voiceLeadingMarks';
import { ChordNames, chordTarget } from './ChordNames';
import { chordAlternativeNames } from './chordAlternativeNames';
import { ScorePlayback } from './ScorePlayback';
import { ScoreArrival } from './ScoreArrival';
import { HearingShield, blockWhileHearing } from './ScorePlayback';
import { TransposeDialog } from './TransposeDialog';
import { NotesListbox, keyHelpText } from './NotesListbox';
import { parseKeyName } from '../harmony/keyDetection';
import { ContextMenu, type ContextMenuItem } from '../controls/ContextMenu';
import { keepInWindow, useCloseOnOutsidePress } from '../controls/menuBehaviour';
import { projectStore } from '../project/projectStore';
import { onClearAll } from '../project/documentCommands';
import { hearingStore, transportControls } from '../playback/transportState';
import { settingsStore } from '../stores/settingsStore';
import { currentLanguage, translate } from '../i18n';
import { NoticeBanner } from '../shell/NoticeBanner';
import { noticeCoverStore, registerNoticePart, useNoticePart } from '../shell/noticePlace';
import { importedChordSymbols, scoreLabelOptionsFor } from '../chords/chords';
import { useScoreChords } from './scoreChords';
import { drawInSlices, type DrawResult } from './drawScore';
import { EngraveCycle, type EngraveInputs, type EngraveOutcome } from './engraveCycle';
import { loadMusicFont, outlineGlyphs } from './musicFont';
import type { Decisions } from './plan';
import './score.css';
import { MAX_SCORE_BARS, MAX_SCORE_NOTES, SCORE_TOO_DENSE, SCORE_TOO_LONG, drawnTracks, performedVoices, scoreBarCount, scoreNoteCount, scoreStats } from './voices';
import { KeyboardToggle, ScoreKeyboard } from './ScoreKeyboard';
import { useCaretInView, useStaffEntry } from './staffEntry';
import { entryChipText, runEntryCommand, toggleScoreKeyboard } from './entryActions';
import { EntryButtons, lengthLabel as entryLengthLabel } from '../keyboard/EntryButtons';
import { viewStateStore } from '../shell/menuSync';
import { LoopChip, scoreLooping, toggleScoreLoop } from './ScoreLoop';
import { describeNote, selectionSaid, useScorePointer } from './scorePointer';
import { useZoomGestures } from './zoomGestures';
import { mayTakeFocus, useScoreFocus } from './scoreFocus';
import { noteInputStore } from '../shell/commands';
import { gatherMarkRows } from './noteMenuGroups';
import { AlternativesTool, ColorsTool, MarkTools, ZoomChip, useToolRowOverflow } from './ScoreToolGroups';
import { minOf } from '../project/extremes';

const FONT_WAIT_MS = 3000;
const NO_CHORDS: { beat: number; text: string }[] = [];
/** While a long score is drawn, the views over the drawing follow it this often. */
const SHOW_EVERY_MS = 1000;

function failed(error: unknown): void {
  console.error('[score] drawing failed:', error);
  scoreStats.lastError = String((error as Error)?.stack ?? error);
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


export default function ScoreView() {
  const project = useStore(projectStore, (s) => s.project);
  const fileName = useStore(projectStore, (s) => s.currentProjectPath);
  const projectName = useStore(projectStore, (s) => s.projectName);
  const settings = useStore(settingsStore);
  // While an excerpt is heard in place the score shows its tracks.
  const hearing = useSyncExternalStore(hearingStore.subscribe, hearingStore.get);
  const tracks = useMemo(() => drawnTracks(hearing?.tracks ?? project.tracks), [project.tracks, hearing]);
  const voices = useMemo(() => performedVoices(tracks), [tracks]);
  const meter = `${project.timeSignature[0]}/${project.timeSignature[1]}`;
  const key = useMemo(() => deriveNotationKey(project.key, project.scale), [project.key, project.scale]);
  const quantize = useMemo(() => ({ coarsest: settings.scoreRhythmGrid, triplets: settings.scoreTriplets }), [settings.scoreRhythmGrid, settings.scoreTriplets]);
  const [ui, setUi] = useState<ScoreUiState>({ selection: [], focus: null, entry: null, paletteOpen: false });
  const uiRef = useRef(ui);
  uiRef.current = ui;
  const [announcement, setAnnouncement] = useState({ text: '', n: 0 });
  const barLength = (project.timeSignature[0] * 4) / (project.timeSignature[1] > 0 ? project.timeSignature[1] : 4);
  const entryBars = ui.entry?.on ? minimumBars(ui.entry.caret, barLength, project.pickupBeats ?? 0) : 0;
  const minBars = Math.max(voices.length === 0 ? 4 : 0, entryBars);
  // A song too long for sheet music is neither engraved nor drawn, nor are its chord names named; the view says so.
  const bars = useMemo(() => Math.max(minBars, scoreBarCount(voices, barLength)), [voices, barLength, minBars]);
  const tooLong = bars > MAX_SCORE_BARS;
  // The chord symbols drawn: until a long song's are named, nothing is engraved or drawn.
  const named = useScoreChords(project, tracks, settings, tooLong);
  const naming = named === undefined;
  const chords = named ?? NO_CHORDS;
  // Nor is one that holds more notes and chord names than sheet music draws.
  const written = useMemo(() => (tooLong || naming ? 0 : scoreNoteCount(voices, barLength, chords.length)), [tooLong, naming, voices, barLength, chords]);
  const tooDense = written > MAX_SCORE_NOTES;
  const refused = tooLong || tooDense;
  const zoom = settings.scoreZoom;
  const alternatives = useMemo(() => (!refused && settings.scoreChordAlternatives && chords.length && !importedChordSymbols(project)?.length
    ? chordAlternativeNames(project.tracks, chords, project.key, project.scale, scoreLabelOptionsFor(project, settings)) : undefined),
  // Recomputed with the chord names they stand over.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  [chords, settings.scoreChordAlternatives, refused]);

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
    if (refused || naming) return;
    const melody = tracks.findIndex((t) => t.type === 'melody');
    cycle.ask(inputs, buildEngraveRequest(voices, {
      meter, key, quantize, harmony: plannedHarmony(project.tracks), pickup: project.pickupBeats ?? 0, melody, minBars,
    }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inputs, cycle, refused, naming]);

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
  // Runs after every render of the view; draws only when something the drawing reads changed. A long
  // score is drawn in slices (system by system from the first) and shown as it grows; a change while
  // it is made starts it again.
  const making = useRef<{ stop: () => void } | null>(null);
  useLayoutEffect(() => {
    const el = host.current;
    if (el && refused) {
      making.current?.stop();
      making.current = null;
      el.replaceChildren();
      el.style.height = '';
      el.style.width = '';
      last.current = null;
      if (result) setResult(null);
      return;
    }
    if (!el || !ready || naming || decisions === undefined || width <= 0) return;
    const deps = [voices, meter, key, project.tempo, chords, decisions, zoom, width, font, alternatives];
    if (last.current && deps.every((d, i) => d === last.current![i])) {
      scoreStats.skipped++;
      return;
    }
    last.current = deps;
    making.current?.stop();
    const t0 = performance.now();
    let shown = 0;
    let shownHeight = 0;
    let zoomed = '';
    const show = (r: DrawResult) => {
      // The drawing's size (with room to grow while it is made) at the zoom; set only when it changes, as
      // the page then lays the whole drawing out again.
      const box = r.svg?.getAttribute('viewBox') ?? '';
      if (r.svg && box !== zoomed) {
        zoomed = box;
        const [, , w, h] = box.split(' ').map(Number);
        el.style.width = `${w * zoom}px`;
        r.svg.setAttribute('width', String(w * zoom));
        r.svg.setAttribute('height', String(h * zoom));
        r.svg.setAttribute('data-testid', 'score-svg');
      }
      // The height shown: while the drawing is made, the height it is reckoned to reach from the bars
      // drawn so far, reckoned again only when the drawing outgrows it (each change has the page lay the
      // drawing's box out again, which takes long for a long score); once whole, its own. (The drawing
      // stands out of the flow, so its box is sized here.)
      if (r.complete || r.height > shownHeight) {
        shownHeight = r.complete ? r.height : Math.ceil((r.height * r.barCount) / Math.max(1, r.layout.length));
        el.style.height = `${shownHeight * zoom}px`;
      }
      // The views over the drawing (notes list, chord names, playhead) hear of it now and then while it grows.
      const now = performance.now();
      if (r.complete || shown === 0 || now - shown >= SHOW_EVERY_MS) {
        shown = now;
        setResult(r);
      }
      if (r.complete) {
        scoreStats.drawn++;
        scoreStats.lastDrawMs = now - t0;
      }
    };
    try {
      const made = drawInSlices(el, voices, { meter, key, tempo: project.tempo, chords, chordAlternatives: alternatives, decisions, availableWidth: width / zoom, minBars }, {
        onSystem: font ? (elements) => outlineGlyphs(elements, font) : undefined,
        onSlice: show,
      });
      making.current = made;
      made.whole.catch(failed);
    } catch (error) {
      failed(error);
    }
  });
  useEffect(() => () => making.current?.stop(), []);

  const drawn = useRef(result);
  drawn.current = result;
  const carets = useRef(new CaretMemory());
  const control: ScoreUi = useMemo(() => ({
    chordTarget: (beat) => chordTarget(drawn.current, beat),
    get: () => uiRef.current,
    // The state a command leaves is read at once by the next (the Note input button asks whether note
    // input came on): it is made here, not when the view draws again.
    set: (patch) => {
      const next = { ...uiRef.current, ...patch };
      uiRef.current = next;
      setUi(next);
      // Every caret of note input is set after the notes it follows are written.
      if (patch.entry?.on) {
        const s = projectStore.getState();
        const track = targetTrack(s.project.tracks, s.selectedTrackId);
        if (track) carets.current.remember(track.id, track.notes, patch.entry.caret);
      }
    },
    announce: (text) => setAnnouncement((a) => ({ text, n: a.n + 1 })),
    grid: () => (outcome?.decisions?.grid ?? 0.25),
    stepMark: (dir) => {
      if (!settingsStore.getState().scoreVoiceLeadingMarks) setAnnouncement((a) => ({ text: translate('Check voice leading is off'), n: a.n + 1 }));
      else if (!paper.current || !stepToMark(paper.current, dir)) setAnnouncement((a) => ({ text: translate('No voice-leading marks'), n: a.n + 1 }));
    },
  }), [outcome]);

  // Selected heads carry the selection class, and with "Color voices" every head its part's colour. Only
  // the heads that may change are visited: those drawn since, and those selected before and now; all of
  // them on another drawing or colouring.
  const marked = useRef<{ svg: SVGSVGElement | null; colours: unknown; seen: number; selected: readonly SVGElement[] }>({ svg: null, colours: null, seen: 0, selected: [] });
  useLayoutEffect(() => {
    const svg = result?.svg;
    if (!svg || !result) return;
    const m = marked.current;
    const colours = settings.scoreColorVoices ? tracks : null;
    const fresh = m.svg !== svg || m.colours !== colours;
    const picked = new Set(ui.selection.map(refText));
    const colour = new Map(tracks.map((t) => [t.id, `var(--track-color-${paletteClass(t, project.tracks)})`]));
    const selected = ui.selection.flatMap((r) => result.headsByRef.get(refText(r)) ?? []);
    const visit = fresh ? result.heads : [...result.heads.slice(m.seen), ...m.selected, ...selected];
    for (const h of visit) {
      const ref = h.getAttribute('data-ts-ref') ?? '';
      h.classList.toggle('nv-selected', picked.has(ref));
      const c = colours ? colour.get(parseRef(ref)?.trackId ?? '') : undefined;
      h.classList.toggle('nv-colored', !!c);
      if (c) h.style.setProperty('--nv-part', c);
      else h.style.removeProperty('--nv-part');
    }
    marked.current = { svg, colours, seen: result.heads.length, selected };
  }, [result, ui.selection, settings.scoreColorVoices, tracks, project.tracks]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (hearingStore.get()) return blockWhileHearing(e);
    if ((e.target as HTMLElement).closest('[data-score-own-keys]')) return;
    if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
      // The menu opens at the last selected note, else over the paper.
      e.preventDefault();
      e.stopPropagation();
      const last = ui.selection[ui.selection.length - 1];
      const hit = last ? paper.current?.querySelector(`[data-ts-ref=${quoted(refText(last))}] [data-ts-hit]`) : null;
      const r = (hit ?? paper.current)?.getBoundingClientRect();
      if (r) setMenu({ x: r.left + r.width / 2, y: r.bottom, onNote: !!hit });
      return;
    }
    if (scoreKey(e.nativeEvent, control)) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const onClick = (e: React.MouseEvent) => {
    // Clicks in menus and popovers opened from the score are theirs.
    if (!paper.current?.contains(e.target as Node) || (e.target as Element).closest('[data-score-own-keys]')) return;
    const head = (e.target as Element).closest('[data-ts-ref]');
    const ref = head ? parseRef(head.getAttribute('data-ts-ref') ?? '') : null;
    if (!ref) {
      if (staffEntry.click(e)) return;
      if (!e.shiftKey) control.set({ selection: [] });
      return;
    }
    const add = e.shiftKey || e.metaKey || e.ctrlKey;
    const has = ui.selection.some((r) => refText(r) === refText(ref));
    const next = add ? (has ? ui.selection.filter((r) => refText(r) !== refText(ref)) : [...ui.selection, ref]) : [ref];
    control.set({ focus: ref, selection: next });
    control.announce(selectionSaid(next, describeNote));
  };
  const [menu, setMenu] = useState<{ x: number; y: number; onNote: boolean; beat?: number | null } | null>(null);
  const onContextMenu = (e: React.MouseEvent) => {
    if (!paper.current?.contains(e.target as Node)) return;
    e.preventDefault();
    const head = (e.target as Element).closest('[data-ts-ref]');
    const ref = head ? parseRef(head.getAttribute('data-ts-ref') ?? '') : null;
    if (ref && !ui.selection.some((r) => refText(r) === refText(ref))) control.set({ selection: [ref], focus: ref });
    const svg = result?.svg;
    const box = svg?.getBoundingClientRect();
    const beat = !ref && result && box ? beatAt(result, (e.clientX - box.left) / zoom, (e.clientY - box.top) / zoom) : null;
    setMenu({ x: e.clientX, y: e.clientY, onNote: !!ref, beat });
  };
  // Clear All puts the caret at the start, whatever the target track held (rests alone move it too), and the
  // emptied score takes the keyboard's focus as when it is shown: N and the letters write at once.
  useEffect(() => onClearAll(() => {
    const entry = uiRef.current.entry;
    if (entry?.on && entry.caret > 0) control.set({ entry: { ...entry, caret: 0 } });
    if (paper.current && mayTakeFocus(document.activeElement)) paper.current.focus({ preventScroll: true });
  }), [control]);
  // A target track emptied under note input in another way has its end at 0: the caret goes there.
  const selectedTrackId = useStore(projectStore, (s) => s.selectedTrackId);
  const target = targetTrack(project.tracks, selectedTrackId);
  const targetNotes = target?.notes.length ?? 0;
  const notesBefore = useRef(targetNotes);
  useEffect(() => {
    const before = notesBefore.current;
    notesBefore.current = targetNotes;
    const entry = uiRef.current.entry;
    if (entry?.on && before > 0 && targetNotes === 0 && entry.caret > 0) control.set({ entry: { ...entry, caret: 0 } });
  }, [targetNotes, control]);
  // Notes brought back as they were (undo, redo) bring back the caret that stood with them.
  useEffect(() => {
    const entry = uiRef.current.entry;
    const at = entry?.on && target ? carets.current.recall(target.id, target.notes) : undefined;
    if (entry && at !== undefined && Math.abs(at - entry.caret) > 1e-9) control.set({ entry: { ...entry, caret: at } });
    // Looked at when the target's notes change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target?.notes]);
  // The window's G is a note while note input is on.
  const noteInput = !!ui.entry?.on;
  useEffect(() => noteInputStore.setState({ on: noteInput }), [noteInput]);
  useEffect(() => () => noteInputStore.setState({ on: false }), []);
  const marks = useVoiceLeading(tracks, project, settings.scoreVoiceLeadingMarks, control);
  const staffEntry = useStaffEntry(result, zoom, ui, control);
  useScorePointer(paper, result, zoom, control, noteCountOf(voices) > 0);
  useZoomGestures(paper, control);
  const focusBack = useScoreFocus(paper, () => uiRef.current.focus, () => !!uiRef.current.entry?.on);
  const caret = ui.entry?.on && result ? caretGeometry(result, ui.entry.caret) : null;
  // The floating notices leave the line being written in view: the paper and its caret are theirs to go by, and
  // the paper's foot they cover pads the paper, so that the line can scroll out from under them.
  useLayoutEffect(() => (paper.current ? registerNoticePart('paper', paper.current) : undefined), []);
  const caretPart = useNoticePart('caret');
  const cover = useStore(noticeCoverStore, (s) => s.cover);
  useCaretInView(paper, caret ? `${caret.x} ${caret.top} ${zoom}` : null, cover);
  const caretGlides = useCaretGlide(caret);
  const title = scoreTitle(fileName, projectName);
  const warningCount = result?.warnings.length ?? 0;
  const loading = !refused && (!ready || !result);
  // Whether the drawing answers the inputs shown now: it is drawn in this render's commit (or its slices
  // have all come), so until an input changes (a new answer awaited, another width) nothing replaces it.
  const drawnNow = ready && !naming && decisions !== undefined && width > 0 && (result?.complete ?? true);
  const noteCount = voices.reduce((a, v) => a + v.length, 0);
  return (
    <div className="score-view" data-testid="score-view">
      <ScoreTools ui={ui} control={control} zoom={zoom} checking={settings.scoreVoiceLeadingMarks} marks={marks.marks}
        writeHere={() => paper.current?.focus({ preventScroll: true })} />
      <LoopChip position={positionText} />
      {ui.entry?.on && (
        <div className="score-entry-chip" data-testid="score-entry-chip">
          {entryChipText(ui, lengthLabel(ui.entry))}
        </div>
      )}
      <div ref={paper} className="score-paper" data-notation="1.1" data-motion="1.1" data-testid="score-paper" data-drawing={drawnNow ? 'current' : 'waiting'} tabIndex={noteCount > 0 ? -1 : 0} onKeyDown={onKeyDown} onClick={onClick} onContextMenu={onContextMenu}
        style={cover > 0 ? { '--notices-cover': `${cover}px` } as React.CSSProperties : undefined}
        onMouseMove={staffEntry.onMouseMove} onMouseLeave={staffEntry.onMouseLeave}
        role="application" aria-roledescription={translate('sheet music')} aria-label={translate('Score')} aria-describedby="score-summary score-keyhelp">
        {simpler && (
          <div className="score-simpler">
            <NoticeBanner kind="info" body={translate('The score is drawn more simply for now. Your notes are all here.')} closeLabel={translate('Dismiss')}
              onClose={() => setSimpler(false)} testId="score-simpler-notice" />
          </div>
        )}
        <ZoomChip zoom={zoom} />
        {title && <div className="score-title" style={{ fontSize: `${22 * zoom}px` }} data-testid="score-title">{title}</div>}
        {settings.scoreColorVoices && tracks.length > 0 && (
          <div className="score-legend" data-testid="score-legend">
            {tracks.map((t) => (
              <span key={t.id}><i style={{ background: `var(--track-color-${paletteClass(t, project.tracks)})` }} />{displayName(t, (k) => translate(k))}</span>
            ))}
          </div>
        )}
        {loading && <div className="empty-plate" data-testid="score-loading">{translate('Loading…')}</div>}
        {tooLong && <div className="empty-plate" role="status" data-testid="score-too-long">{translate(SCORE_TOO_LONG, [bars, MAX_SCORE_BARS])}</div>}
        {tooDense && <div className="empty-plate" role="status" data-testid="score-too-dense">{translate(SCORE_TOO_DENSE, [written, MAX_SCORE_NOTES])}</div>}
        <div className="score-stage" style={{ position: 'relative' }}>
          <div ref={host} className="score-drawing" data-testid="score-drawing" />
          {staffEntry.preview}
          <ScorePlayback result={result} zoom={zoom} paper={paper} tracks={tracks} />
          <ScoreArrival result={result} tracks={tracks} paper={paper} />
          {hearing && <HearingShield />}
          {caret && <div ref={caretPart} className="score-caret" data-testid="score-caret" data-beat={ui.entry!.caret}
            style={{ left: caret.x * zoom, top: caret.top * zoom, height: caret.height * zoom, transition: caretGlides ? undefined : 'none' }} />}
          {result && <NotesListbox result={result} tracks={tracks} ui={ui} zoom={zoom} chords={chords} keyName={project.key ?? null} minor={project.scale === 'minor'}
            onFocusNote={(ref) => control.set({ focus: ref })} />}
          {result && <VoiceLeadingMarks state={marks} result={result} zoom={zoom} control={control} />}
          {result && settings.scoreChordNames && !project.chordSymbols?.length && <ChordNames result={result} zoom={zoom} control={control} open={ui.chordPicker ?? null} />}
        </div>
        <div id="score-summary" className="score-announcer" data-testid="score-summary">{scoreSummary(bars, project, noteCount, voices.length)}</div>
        <div id="score-keyhelp" className="score-announcer" data-testid="score-keyhelp">{keyHelpText({ editable: true, noteInput: true, editService: true, mac: isMac(), caretInput: !!ui.entry?.on }, translate)}</div>
        <div className="score-announcer" aria-live="polite" aria-atomic="true" data-testid="score-announcer" key={announcement.n}>{announcement.text}</div>
        {menu && (
          <ContextMenu open x={menu.x} y={menu.y} label={menu.onNote ? translate('Note actions') : translate('Score actions')} testId="score-context-menu"
            items={contextItems(menu.onNote, control, zoom, settings.scoreVoiceLeadingMarks, marks.marks.length, menu.beat ?? null)} onClose={() => {
              setMenu(null);
              focusBack();
            }} />
        )}
        {ui.paletteOpen && <CommandPalette control={control} zoom={zoom} checking={settings.scoreVoiceLeadingMarks} marks={marks.marks.length} />}
        {warningCount > 0 && (
          <div className="score-warnings" data-testid="score-warnings">
            {warningCount === 1
              ? translate("1 note couldn't be written exactly. The score rounds them to the nearest value it can print.")
              : translate("{0} notes couldn't be written exactly. The score rounds them to the nearest value it can print.", [warningCount])}
          </div>
        )}
      </div>
      <KeyboardToggle control={control} />
      <ScoreKeyboard ui={ui} control={control} />
      {ui.transposeOpen && (
        <TransposeDialog count={ui.selection.length} tonic={parseKeyName(project.key ?? null)?.pitchClass ?? null} minor={project.scale === 'minor'}
          onApply={(n) => moveSelectionBy(control, n)} onClose={() => control.set({ transposeOpen: false })} />
      )}
    </div>
  );
}

function lengthLabel(entry: { length: string; modifier: string }): string {
  // German keeps its capitalised nouns.
  const label = entryLengthLabel(entry.length, entry.modifier);
  return currentLanguage() === 'de' ? label : label.toLowerCase();
}

/**
 * Whether the caret's latest move glides: only along one system (same top).
 * A move to another system, or the caret's first appearance, jumps.
 */
export function useCaretGlide(at: { x: number; top: number } | null): boolean {
  const [last, setLast] = useState<{ x: number; top: number; glide: boolean } | null>(null);
  if (!at) {
    if (last) setLast(null);
    return false;
  }
  if (!last || last.x !== at.x || last.top !== at.top) {
    const glide = !!last && last.top === at.top;
    setLast({ x: at.x, top: at.top, glide });
    return glide;
  }
  return last.glide;
}

/** Where the caret stands: the beat's x in its bar, from 14 px above the staff to 8 px below it. */
function caretGeometry(result: DrawResult, caret: number): { x: number; top: number; height: number } | null {
  const bpb = result.beatsPerBar;
  const bar = Math.floor(caret / bpb + 1e-9);
  const entry = result.layout.find((b) => b.bar === bar);
  if (!entry) {
    const last = result.layout[result.layout.length - 1];
    return last ? { x: last.endX - 6, top: last.staffTop - 14, height: last.staffBottom - last.staffTop + 22 } : null;
  }
  return { x: beatToX(entry, caret - bar * bpb, bpb), top: entry.staffTop - 14, height: entry.staffBottom - entry.staffTop + 22 };
}

/**
 * The score's tool row. `writeHere` gives the paper the focus: after the note
 * input buttons the letters typed go to the score, not to the button.
 */
function ScoreTools({ ui, control, zoom, checking, marks, writeHere }: {
  ui: ScoreUiState; control: ScoreUi; zoom: number; checking: boolean; marks: readonly Mark[]; writeHere: () => void;
}) {
  const mac = isMac();
  const row = useRef<HTMLDivElement>(null);
  useToolRowOverflow(row);
  const settings = useStore(settingsStore);
  return (
    <div ref={row} className="score-tools" role="toolbar" aria-label={translate('Score tools')} data-testid="score-tools" onKeyDown={toolbarKey}>
      <button type="button" aria-pressed={!!ui.entry?.on} title={translate('Note input (N)')} data-testid="score-note-input"
        onClick={() => {
          scoreKey(new KeyboardEvent('keydown', { key: 'n' }), control);
          if (control.get().entry?.on) writeHere();
        }}>{translate('Note input')}</button>
      {ui.entry?.on && <EntryButtons entry={ui.entry} onCommand={(c) => {
        runEntryCommand(control, c);
        writeHere();
      }} tie noteInputSwitch={false} />}
      <MarkTools ui={ui} control={control} mac={mac} />
      <button type="button" title={translate('Zoom out (−)')} disabled={zoom <= 0.5 + 1e-9} data-testid="score-zoom-out" onClick={() => zoomBy(control, -1)}>−</button>
      <button type="button" title={translate('Back to 100% ({0})', [mac ? '⌘0' : 'Ctrl+0'])} data-testid="score-zoom"
        onClick={() => scoreKey(new KeyboardEvent('keydown', { key: '0', ctrlKey: true }), control)}>{`${Math.round(zoom * 100)}%`}</button>
      <button type="button" title={translate('Zoom in (=)')} disabled={zoom >= 2.5 - 1e-9} data-testid="score-zoom-in" onClick={() => zoomBy(control, 1)}>+</button>
      <AlternativesTool on={settings.scoreChordAlternatives} shown={settings.scoreChordNames} />
      <button type="button" aria-pressed={checking} title={translate('Check the voice leading of notes you write or edit')} data-testid="score-check" data-tool-group="check"
        onClick={() => {
          settingsStore.getState().setSetting('scoreVoiceLeadingMarks', !checking);
          control.announce(checking ? translate('Check voice leading off') : translate('Check voice leading on'));
        }}>{translate('Check')}</button>
      {checking && <MarksCounter marks={marks} control={control} mac={mac} />}
      <ColorsTool on={settings.scoreColorVoices} />
    </div>
  );
}

/** Left, Right, Home and End move the focus among the tool row's enabled buttons. */
function toolbarKey(e: React.KeyboardEvent<HTMLDivElement>): void {
  if (!['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(e.key) || e.altKey || e.ctrlKey || e.metaKey) return;
  const buttons = [...e.currentTarget.querySelectorAll<HTMLButtonElement>('button:not([disabled])')];
  if (buttons.length === 0) return;
  const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
  const next = e.key === 'Home' ? 0 : e.key === 'End' ? buttons.length - 1 : (Math.max(0, at) + (e.key === 'ArrowRight' ? 1 : -1) + buttons.length) % buttons.length;
  buttons[next].focus();
  e.preventDefault();
}

/** The marks counter: fix and look counts; pressing it steps to the next mark. */
function MarksCounter({ marks, control, mac }: { marks: readonly Mark[]; control: ScoreUi; mac: boolean }) {
  const fix = marks.filter((m) => m.level === 'fix').length;
  const look = marks.length - fix;
  const alt = mac ? '⌥' : 'Alt+';
  return (
    <button type="button" className="score-marks-count" data-testid="score-marks-count" data-tool-group="check"
      aria-label={marks.length === 0 ? translate('No voice-leading marks') : translate('{0} to fix, {1} worth a look. Next mark', [fix, look])}
      title={translate('Next mark ({0}), previous ({1})', [`${alt}]`, `${alt}[`])} onClick={() => control.stepMark?.(1)}>
      {marks.length === 0 ? translate('None') : (
        <><span className="score-marks-count--fix">{fix}</span> <span className="score-marks-count--look">{look}</span></>
      )}
    </button>
  );
}

function CommandPalette({ control, zoom, checking, marks }: { control: ScoreUi; zoom: number; checking: boolean; marks: number }) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const st = control.get();
  const commands = paletteCommands(translate, {
    mac: isMac(), selected: st.selection.length, clipboard: false, noteInput: !!st.entry?.on, keyboardShown: viewStateStore.getState().keyboardOpen, editService: true, zoom,
    colors: settingsStore.getState().scoreColorVoices, checking, marks, looping: scoreLooping(), chord: chordCommand(control),
  });
  const found = matchCommands(query, commands);
  const close = () => control.set({ paletteOpen: false });
  const box = useRef<HTMLDivElement>(null);
  // A press outside the palette closes it, as Escape does.
  useCloseOnOutsidePress(true, () => [box.current], close);
  useLayoutEffect(() => {
    if (box.current) placePalette(box.current);
  });
  useEffect(() => {
    const again = () => box.current && placePalette(box.current);
    window.addEventListener('resize', again);
    return () => window.removeEventListener('resize', again);
  }, []);
  const run = (c: ScoreCommand | undefined) => {
    if (!c) return;
    if (c.disabled) {
      control.announce(c.reason ?? translate('Not available here'));
      return;
    }
    close();
    runPaletteCommand(c.id, control);
  };
  return (
    <div ref={box} className="score-palette" role="dialog" aria-label={translate('Find a command')} data-testid="score-palette" data-score-own-keys="">
      <input autoFocus value={query} placeholder={translate('Find a command')} data-testid="score-palette-input"
        onChange={(e) => {
          setQuery(e.currentTarget.value);
          setActive(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') close();
          else if (e.key === 'ArrowDown') setActive((a) => (found.length ? (a + 1) % found.length : 0));
          else if (e.key === 'ArrowUp') setActive((a) => (found.length ? (a - 1 + found.length) % found.length : 0));
          else if (e.key === 'Enter') run(found[active]);
          else if (e.key === 'Tab') e.preventDefault();
          else return;
          e.stopPropagation();
        }} />
      <ul role="listbox">
        {found.length === 0 && <li data-testid="score-palette-empty">{translate('No command matches')}</li>}
        {found.map((c, i) => (
          <li key={c.id} role="option" aria-selected={i === active} aria-disabled={c.disabled || undefined} data-testid="score-palette-item" data-command={c.id}
            onMouseDown={(e) => e.preventDefault()} onClick={() => run(c)}>
            <span>{c.label}</span>{c.shortcut && <kbd>{c.shortcut}</kbd>}
          </li>
        ))}
      </ul>
    </div>
  );
}

/**
 * The palette over the score: 300 to 440 px wide (the score's width less 32, and never wider than the window
 * allows), centred over the score 12 px below its top, and moved and cut to lie inside the window.
 */
export function placePalette(el: HTMLElement): void {
  const score = (el.closest('[data-testid="score-paper"]') ?? el.parentElement)?.getBoundingClientRect();
  if (!score) return;
  const width = Math.min(Math.max(300, Math.min(440, score.width - 32)), window.innerWidth - 16);
  el.style.width = `${width}px`;
  el.style.left = `${score.left + (score.width - width) / 2}px`;
  el.style.top = `${score.top + 12}px`;
  el.style.maxHeight = '';
  el.style.overflowY = '';
  keepInWindow(el);
}

function runPaletteCommand(id: string, control: ScoreUi): void {
  if (runKeyboardBarCommand(id)) return;
  const key = (init: KeyboardEventInit) => scoreKey(new KeyboardEvent('keydown', init), control);
  const table: Record<string, () => void> = {
    'octave-up': () => key({ key: 'ArrowUp', shiftKey: true }),
    'octave-down': () => key({ key: 'ArrowDown', shiftKey: true }),
    'semitone-up': () => key({ key: 'ArrowUp', ctrlKey: true }),
    'semitone-down': () => key({ key: 'ArrowDown', ctrlKey: true }),
    staccato: () => key({ key: 'S', shiftKey: true }),
    tenuto: () => key({ key: 'N', shiftKey: true }),
    accent: () => key({ key: 'V', shiftKey: true }),
    soft: () => key({ key: 'P', shiftKey: true }),
    medium: () => key({ key: 'M', shiftKey: true }),
    loud: () => key({ key: 'F', shiftKey: true }),
    delete: () => key({ key: 'Delete' }),
    cut: () => key({ key: 'x', ctrlKey: true }),
    copy: () => key({ key: 'c', ctrlKey: true }),
    paste: () => key({ key: 'v', ctrlKey: true }),
    'select-all': () => key({ key: 'a', ctrlKey: true }),
    slur: () => key({ key: 's' }),
    cresc: () => key({ key: '<' }),
    dim: () => key({ key: '>' }),
    respell: () => key({ key: 'j' }),
    halve: () => runEngineEdit(control, 'halve'),
    double: () => runEngineEdit(control, 'double'),
    repeat: () => runEngineEdit(control, 'repeat'),
    'note-input': () => key({ key: 'n' }),
    keyboard: () => toggleScoreKeyboard(control),
    'zoom-in': () => zoomBy(control, 1),
    'zoom-out': () => zoomBy(control, -1),
    'zoom-reset': () => key({ key: '0', ctrlKey: true }),
    'insert-bar': () => runEngineEdit(control, 'insert-bar'),
    'delete-time': () => runEngineEdit(control, 'delete-time'),
    transpose: () => control.set({ transposeOpen: true }),
    'play-from': () => {
      const from = selectionStart(control);
      if (from !== null) playFrom(control, from);
    },
    'change-chord': () => openChordPicker(control, selectionStart(control)),
    'next-mark': () => control.stepMark?.(1),
    'previous-mark': () => control.stepMark?.(-1),
    'check-voice-leading': () => settingsStore.getState().setSetting('scoreVoiceLeadingMarks', !settingsStore.getState().scoreVoiceLeadingMarks),
    colors: () => settingsStore.getState().setSetting('scoreColorVoices', !settingsStore.getState().scoreColorVoices),
    loop: () => control.announce(toggleScoreLoop(control.get().selection, positionText)),
  };
  const add = /^add-([2-8])-(above|below)$/.exec(id);
  if (add) table[id] = () => key({ key: add[1], code: `Digit${add[1]}`, altKey: true, shiftKey: add[2] === 'below' });
  (table[id] ?? (() => control.announce(translate('Not available here'))))();
}


/**
 * What the score holds, for the screen reader: bars (the song's, as counted before it is engraved: the
 * same whether the drawing is whole, still being made or refused), key, time, tempo, notes and voices.
 */
export function scoreSummary(bars: number, project: Pick<Project, 'key' | 'scale' | 'timeSignature' | 'tempo'>, notes: number, voices: number): string {
  if (notes === 0) return translate('No music yet.');
  const barText = bars === 1 ? translate('1 bar') : translate('{0} bars', [bars]);
  const key = project.key ? translate(project.scale === 'minor' ? '{0} minor' : '{0} major', [project.key.replace('#', '♯').replace(/b$/, '♭')]) : translate('no key signature');
  return translate('{0}, {1}, ', [barText, key]) + translate('{0} {1} time, ', [project.timeSignature[0], project.timeSignature[1]])
    + translate('{0} beats per minute. ', [Math.round(project.tempo)])
    + translate('{0} in {1}.', [notes === 1 ? translate('1 note') : translate('{0} notes', [notes]), voices === 1 ? translate('1 voice') : translate('{0} voices', [voices])]);
}

/** The chord command's state for the selection: offered at all, and with a chord under the selection. */
function chordCommand(control: ScoreUi): { enabled: boolean; here: boolean } {
  const target = control.chordTarget?.(selectionStart(control));
  return { enabled: !!target?.enabled, here: target?.at != null };
}

/** Opens the alternatives picker of the chord in force at a beat; false where there is none. */
function openChordPicker(control: ScoreUi, beat: number | null): boolean {
  const at = control.chordTarget?.(beat).at ?? null;
  if (at === null) return false;
  control.set({ chordPicker: at });
  return true;
}

const NOTE_MENU = ['cut', 'copy', 'paste', 'halve', 'double', 'repeat', 'slur', 'staccato', 'tenuto', 'accent', 'soft', 'medium', 'loud', 'cresc', 'dim', 'respell',
  'octave-up', 'octave-down', 'semitone-up', 'semitone-down', 'transpose', 'add-3-above', 'add-3-below', 'delete'];

/** The context menu: the note commands on a note, paste and select all elsewhere, then the palette. */
export function contextItems(onNote: boolean, control: ScoreUi, zoom: number, checking: boolean, marks: number, beat: number | null): ContextMenuItem[] {
  const st = control.get();
  const commands = paletteCommands(translate, {
    mac: isMac(), selected: st.selection.length, clipboard: true, noteInput: !!st.entry?.on, keyboardShown: viewStateStore.getState().keyboardOpen, editService: true, zoom,
    colors: settingsStore.getState().scoreColorVoices, checking, marks,
  });
  const byId = new Map(commands.map((c) => [c.id, c]));
  const ids = onNote ? NOTE_MENU : ['paste', 'select-all'];
  let group = '';
  const listed: ContextMenuItem[] = ids.map((id) => byId.get(id)).filter((c): c is ScoreCommand => !!c).map((c) => {
    const separatorBefore = group !== '' && c.group !== group;
    group = c.group;
    return { id: c.id, label: c.label, detail: c.shortcut, disabled: c.disabled, separatorBefore, testId: `score-menu-${c.id}`, onSelect: () => runPaletteCommand(c.id, control) };
  });
  const items = gatherMarkRows(listed, (id) => runPaletteCommand(id, control));
  const from = onNote ? selectionStart(control) : beat;
  const looping = scoreLooping();
  if (onNote || looping) {
    items.unshift({ id: 'loop', label: looping ? translate('Stop looping') : translate('Loop the selection'), testId: 'score-menu-loop',
      onSelect: () => runPaletteCommand('loop', control) });
  }
  if (from !== null) items.unshift({ id: 'play-here', label: translate('Play from here'), testId: 'score-menu-play-here', onSelect: () => playFrom(control, from) });
  const chord = control.chordTarget?.(from);
  if (chord?.enabled) {
    items.unshift({ id: 'change-chord', label: translate('Change chord…'), testId: 'score-menu-change-chord', disabled: chord.at === null,
      onSelect: () => openChordPicker(control, from) });
  }
  const head = items.findIndex((i) => i.id !== 'change-chord' && i.id !== 'play-here' && i.id !== 'loop');
  if (head > 0 && items[head].id !== 'find') items[head] = { ...items[head], separatorBefore: true };
  items.push({ id: 'find', label: translate('Find a command…'), detail: isMac() ? '⇧⌘P' : 'Ctrl+Shift+P', separatorBefore: true, testId: 'score-menu-find', onSelect: () => control.set({ paletteOpen: true }) });
  return items;
}

const noteCountOf = (voices: readonly (readonly unknown[])[]) => voices.reduce((a, v) => a + v.length, 0);

/** The earliest start of the selection, null without one. */
function selectionStart(control: ScoreUi): number | null {
  const tracks = projectStore.getState().project.tracks;
  const starts = control.get().selection.map((r) => tracks.find((t) => t.id === r.trackId)?.notes[r.index]?.start).filter((x): x is number => x !== undefined);
  return starts.length ? minOf(starts) : null;
}

function playFrom(control: ScoreUi, beat: number): void {
  transportControls.playFrom((beat * 60) / projectStore.getState().project.tempo);
  control.announce(translate('Playing from {0}', [positionText(beat)]));
}

/** The beat under a point of the drawing (drawing units), null off the staves. */
export function beatAt(result: Pick<DrawResult, 'layout' | 'beatsPerBar'>, x: number, y: number): number | null {
  const entry = result.layout.find((b) => x >= b.x && x <= b.endX && y >= b.staffTop - 40 && y <= b.staffBottom + 40);
  return entry ? Math.max(0, entry.bar * result.beatsPerBar + xToBeat(entry, x, result.beatsPerBar)) : null;
}
