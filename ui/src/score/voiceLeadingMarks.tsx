// Voice-leading marks over the score: the notation engine's check of the drawn
// parts, shown only where the user wrote or changed a note, each with an
// explanation that can look for a fix, apply it or dismiss the mark for good.
import { useEffect, useMemo, useRef, useState } from 'react';
import { callNotation } from '../notation/notationBridge';
import type { Project, ProjectNote, Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { currentVoiceLeading, voiceLeadingOffer } from '../project/harmonySettings';
import { parseKeyName } from '../harmony/keyDetection';
import { spellPitch } from '../notation/spelling';
import { translate, translateInContext, type Text } from '../i18n';
import { displayName } from '../roll/trackRules';
import { openHelpArticle } from '../help/openHelpArticle';
import { transportControls } from '../playback/transportState';
import type { DrawResult } from './drawScore';
import { positionText, type ScoreUi } from './scoreKeys';
import { quoted } from './editing';

export interface Mark {
  id: string;
  kind: string;
  level: 'fix' | 'look';
  label: string;
  beat: number;
  a: { trackId: string; index: number };
  b: { trackId: string; index: number };
  from: { trackId: string; index: number }[];
}

interface Finding {
  kind: string;
  level: 'fix' | 'look';
  label: string;
  beat: number;
  notes: [number, number][];
  from?: [number, number][];
}

export const KINDS: Record<string, [Text, Text]> = {
  parallel5: ['Parallel fifths', 'These two parts move in parallel fifths, so for a moment they blend into one line.'],
  parallel8: ['Parallel octaves', 'These two parts move in parallel octaves, so for a moment they sound as one part.'],
  hidden5: ['Hidden fifth', 'The outer parts move the same way into a fifth, with the top part leaping, so the fifth stands out.'],
  hidden8: ['Hidden octave', 'The outer parts move the same way into an octave, with the top part leaping, so the octave stands out.'],
  crossing: ['Parts crossing', 'These two parts swap places here, which makes each line harder to follow.'],
  spacing: ['Wide spacing', 'These two parts are more than an octave apart, which leaves a gap in the chord.'],
  ltDoubled: ['Doubled leading tone', 'The leading tone is in two parts. It pulls up to the tonic, so doubling it gives two parts the same pull.'],
  ltUnresolved: ['Leading tone not resolved', "The leading tone doesn't rise to the tonic here, where the ear expects it to."],
};

/** The name and explanation of a mark's kind. */
const kindTexts = (kind: string): readonly [Text, Text | null] => KINDS[kind] ?? ['Voice-leading mark', null];

/** A note the user wrote or changed: no generation tag, or one its pitch, start or duration no longer match. */
export function isWritten(n: ProjectNote): boolean {
  return !n.gen || n.gen !== `${n.pitch}:${n.start}:${n.duration}`;
}

const mean = (t: Track) => t.notes.reduce((a, n) => a + n.pitch, 0) / Math.max(1, t.notes.length);

/** The "voice_leading" request of the drawn tracks; null with fewer than two. */
export function checkRequest(tracks: readonly Track[], project: Project, settings: { preset: string; voices?: number; placement?: string; harmonicPace?: string; voiceLeading?: unknown }) {
  if (tracks.length < 2) return null;
  const melody = tracks.find((t) => t.type === 'melody');
  const others = tracks.filter((t) => t.type !== 'melody');
  const preset = others.find((t) => t.generatedBy)?.generatedBy ?? settings.preset;
  const offer = voiceLeadingOffer(preset, Math.max(1, others.length), (settings.placement ?? 'below') as never, (settings.harmonicPace ?? 'busy') as never);
  const values = currentVoiceLeading(settings.voiceLeading as never, offer);
  const tonic = parseKeyName(project.key ?? null)?.pitchClass;
  const chordsTrack = others.find((t) => t.chordTimeline?.length);
  const r: Record<string, unknown> = {
    op: 'voice_leading',
    parts: tracks.map((t) => ({
      notes: t.notes.map((n) => [n.pitch, n.start, n.duration]),
      ...(t.type === 'melody' ? { melody: true } : {}),
      ...(t.type !== 'melody' && melody && mean(t) > mean(melody) ? { above: true } : {}),
    })),
    preset, parallelMotion: values.parallelMotion, level: values.rules,
  };
  if (tonic !== undefined) r.tonic = tonic;
  if (chordsTrack) r.chords = chordsTrack.chordTimeline!.map((s) => ({ start: s.startBeat, end: s.endBeat, root: s.rootPitchClass, tones: s.pitchClasses }));
  return r;
}

/** Findings as marks: only those touching a written note, not dismissed, each id once. */
export function marksFrom(findings: readonly Finding[], tracks: readonly Track[], dismissed: readonly string[]): Mark[] {
  const seen = new Set<string>();
  const out: Mark[] = [];
  for (const f of findings) {
    const refs = [...f.notes, ...(f.from ?? [])].map(([p, i]) => ({ trackId: tracks[p]?.id, index: i, note: tracks[p]?.notes[i] }));
    if (refs.some((r) => !r.trackId || !r.note)) continue;
    if (!refs.some((r) => isWritten(r.note!))) continue;
    const [a, b] = refs;
    const id = `${f.kind}@${f.beat}|${a.trackId}:${a.note!.pitch}|${b.trackId}:${b.note!.pitch}`;
    if (dismissed.includes(id) || seen.has(id)) continue;
    seen.add(id);
    out.push({ id, kind: f.kind, level: f.level, label: f.label, beat: f.beat, a: { trackId: a.trackId!, index: a.index }, b: { trackId: b.trackId!, index: b.index }, from: refs.slice(2).map((r) => ({ trackId: r.trackId!, index: r.index })) });
  }
  return out;
}

export interface VoiceLeadingState {
  marks: Mark[];
  tracks: readonly Track[];
}

export function useVoiceLeading(tracks: readonly Track[], project: Project, on: boolean, control: ScoreUi): VoiceLeadingState {
  const [answer, setAnswer] = useState<VoiceLeadingState>({ marks: [], tracks: [] });
  const settings = projectStore.getState().harmonySettings;
  const counts = useRef<string | null>(null);
  useEffect(() => {
    if (!on) {
      setAnswer({ marks: [], tracks: [] });
      counts.current = null;
      return;
    }
    const request = checkRequest(tracks, project, settings);
    if (!request) {
      setAnswer({ marks: [], tracks });
      return;
    }
    let gone = false;
    const timer = setTimeout(() => {
      callNotation(request as never).then((reply) => {
        if (gone) return;
        const findings = Array.isArray((reply as { findings?: unknown }).findings) ? (reply as { findings: Finding[] }).findings : [];
        const marks = marksFrom(findings, tracks, project.voiceLeadingDismissed ?? []);
        setAnswer({ marks, tracks });
        const fix = marks.filter((m) => m.level === 'fix').length;
        const key = `${fix}/${marks.length - fix}`;
        if (counts.current !== null && counts.current !== key) {
          control.announce(marks.length === 0 ? translate('No voice-leading marks')
            : marks.length === 1 ? translate('1 voice-leading mark: {0} to fix, {1} worth a look. {2} with right bracket steps to them', [fix, marks.length - fix, 'Alt'])
              : translate('{0} voice-leading marks: {1} to fix, {2} worth a look. {3} with right bracket steps to them', [marks.length, fix, marks.length - fix, 'Alt']));
        }
        counts.current = key;
      }, (error) => {
        if (gone) return;
        console.warn("[notation] the voice-leading check didn't answer:", error);
        setAnswer({ marks: [], tracks });
      });
    }, 400);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [on, tracks, project.key, project.scale, project.voiceLeadingDismissed, settings]);
  return answer.tracks === tracks ? answer : { marks: [], tracks };
}

interface HeadBox { cx: number; cy: number; right: number; left: number }

function headBox(svg: SVGSVGElement, ref: string): HeadBox | null {
  const hit = svg.querySelector(`[data-ts-ref=${quoted(ref)}] [data-ts-hit]`);
  if (!hit) return null;
  const x = Number(hit.getAttribute('x'));
  const y = Number(hit.getAttribute('y'));
  const w = Number(hit.getAttribute('width'));
  const h = Number(hit.getAttribute('height'));
  return { cx: x + w / 2, cy: y + h / 2, right: x + w, left: x };
}

type Segment = [number, number, number, number];

/**
 * The lines joining two heads and where the line ends on the right: centre to centre, or, when the
 * heads overlap horizontally, an upright 6 px right of the wider head with a tick from each head.
 */
export function markLines(a: HeadBox, b: HeadBox): { segments: Segment[]; right: number; middle: number } {
  const middle = (a.cy + b.cy) / 2;
  if (a.left < b.right && b.left < a.right) {
    const wider = b.right - b.left > a.right - a.left ? b : a;
    const x = wider.right + 6;
    return { segments: [[x, a.cy, x, b.cy], [a.right + 1, a.cy, x, a.cy], [b.right + 1, b.cy, x, b.cy]], right: x, middle };
  }
  return { segments: [[a.cx, a.cy, b.cx, b.cy]], right: Math.max(a.cx, b.cx), middle };
}

const MARK_LABEL = '[data-testid="score-vl-mark"]';

/**
 * Focuses the next or previous mark label under `root`, wrapping; from outside the marks the first or
 * the last. False when there is no mark.
 */
export function stepToMark(root: ParentNode, dir: 1 | -1): boolean {
  const labels = [...root.querySelectorAll<HTMLElement>(MARK_LABEL)];
  if (labels.length === 0) return false;
  const at = labels.indexOf(document.activeElement as HTMLElement);
  const next = at < 0 ? (dir > 0 ? 0 : labels.length - 1) : (at + dir + labels.length) % labels.length;
  labels[next].focus();
  labels[next].scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  return true;
}

type FixState = { state: 'none' } | { state: 'looking' } | { state: 'found'; part: number; index: number; pitch: number; was: number } | { state: 'none-found' };

export function VoiceLeadingMarks({ state, result, zoom, control }: { state: VoiceLeadingState; result: DrawResult; zoom: number; control: ScoreUi }) {
  const [openId, setOpenId] = useState<string | null>(null);
  const [fix, setFix] = useState<FixState>({ state: 'none' });
  const [active, setActive] = useState(0);
  const group = useRef<HTMLDivElement>(null);
  const svg = result.svg;
  const placed = useMemo(() => (svg ? state.marks.map((m) => {
    const box = (r: { trackId: string; index: number }) => headBox(svg, `${r.trackId} ${r.index}`);
    const a = box(m.a);
    const b = box(m.b);
    if (!a || !b) return null;
    const [fa, fb] = m.kind === 'crossing' ? [] : m.from.map(box);
    return { m, line: markLines(a, b), before: fa && fb ? markLines(fa, fb) : null };
  }).filter(Boolean) as { m: Mark; line: ReturnType<typeof markLines>; before: ReturnType<typeof markLines> | null }[] : []), [svg, state.marks]);
  if (placed.length === 0) return null;
  const open = placed.find((p) => p.m.id === openId) ?? null;
  const tabbable = Math.min(active, placed.length - 1);
  const labelKey = (e: React.KeyboardEvent) => {
    const mod = e.ctrlKey || e.metaKey;
    const k = e.key;
    const bracket = e.altKey && !mod ? (e.code === 'BracketRight' || k === ']' ? 1 : e.code === 'BracketLeft' || k === '[' ? -1 : 0) : 0;
    const labels = [...(group.current?.querySelectorAll<HTMLElement>(MARK_LABEL) ?? [])];
    const go = (n: number) => labels[n]?.focus();
    if (bracket || (!mod && !e.altKey && ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp'].includes(k))) {
      if (group.current) stepToMark(group.current, bracket ? (bracket as 1 | -1) : k === 'ArrowRight' || k === 'ArrowDown' ? 1 : -1);
    } else if (!mod && !e.altKey && (k === 'Home' || k === 'End')) go(k === 'Home' ? 0 : labels.length - 1);
    else if (k === 'Escape') {
      if (openId !== null) setOpenId(null);
      else group.current?.closest<HTMLElement>('[data-testid="score-paper"]')?.focus();
    } else if (mod || e.altKey) return;
    else {
      // Other plain keys belong to the label (Enter opens it), not to the score.
      e.stopPropagation();
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  };
  const tracks = state.tracks;
  const project = projectStore.getState().project;
  const pitchName = (p: number) => spellPitch(p, project.key ? { tonicName: project.key, minor: project.scale === 'minor' } : { minor: false }).name;
  const showFix = async (m: Mark) => {
    setFix({ state: 'looking' });
    const base = checkRequest(tracks, project, projectStore.getState().harmonySettings);
    const partOf = (id: string) => tracks.findIndex((t) => t.id === id);
    const pair = [m.a, m.b];
    const movable = pair.filter((r) => {
      const n = tracks.find((t) => t.id === r.trackId)?.notes[r.index];
      return n && isWritten(n);
    }).map((r) => [partOf(r.trackId), r.index]);
    if (!base || movable.length === 0) {
      setFix({ state: 'none-found' });
      return;
    }
    try {
      const reply = await callNotation({ ...base, op: 'voice_leading_fix', target: { kind: m.kind, beat: m.beat, notes: pair.map((r) => [partOf(r.trackId), r.index]) }, movable } as never) as { fix?: { part: number; index: number; pitch: number } | null };
      const f = reply?.fix;
      if (!f) setFix({ state: 'none-found' });
      else setFix({ state: 'found', ...f, was: tracks[f.part]?.notes[f.index]?.pitch ?? f.pitch });
    } catch {
      setFix({ state: 'none-found' });
    }
  };
  const useFix = () => {
    if (fix.state !== 'found') return;
    setOpenId(null);
    const track = tracks[fix.part];
    const now = projectStore.getState().project.tracks.find((t) => t.id === track?.id);
    const note = now?.notes[fix.index];
    if (!now || !note || note.pitch !== fix.was) return;
    projectStore.getState().setNotes(now.id, now.notes.map((n, i) => (i === fix.index ? { ...n, pitch: fix.pitch } : n)));
    transportControls.previewNote(fix.pitch, now.instrument, 0.4);
    control.announce(translate("Moved the {0}'s {1} to {2}", [displayName(now, translate), pitchName(fix.was), pitchName(fix.pitch)]));
  };
  const dismiss = (m: Mark) => {
    setOpenId(null);
    projectStore.setState((s) => ({ project: { ...s.project, voiceLeadingDismissed: [...(s.project.voiceLeadingDismissed ?? []), m.id] } }));
    control.announce(translate('{0} hidden', [translate(kindTexts(m.kind)[0])]));
  };
  const width = result.width * zoom;
  const height = result.height * zoom;
  return (
    <div ref={group} className="score-vl" role="group" aria-label={translate('Voice-leading marks')} style={{ position: 'absolute', left: 0, top: 0, width, height, pointerEvents: 'none' }}>
      <svg width={width} height={height} style={{ position: 'absolute', left: 0, top: 0 }} aria-hidden="true">
        {placed.map(({ m, line, before }) => {
          const stroke = m.level === 'fix' ? 'var(--theme-notation-vl-fix)' : 'var(--theme-notation-vl-look)';
          const width = m.id === openId ? 2 : 1.25;
          return (
            <g key={m.id} data-mark-lines={m.id} stroke={stroke} strokeWidth={width}>
              {line.segments.map(([x1, y1, x2, y2], i) => <line key={i} x1={x1 * zoom} y1={y1 * zoom} x2={x2 * zoom} y2={y2 * zoom} />)}
              {before && before.segments.map(([x1, y1, x2, y2], i) => (
                <line key={`b${i}`} x1={x1 * zoom} y1={y1 * zoom} x2={x2 * zoom} y2={y2 * zoom} strokeDasharray="2 3" opacity={0.7} />
              ))}
            </g>
          );
        })}
      </svg>
      {placed.map(({ m, line }, i) => {
        const x = (line.right + 3) * zoom;
        const y = line.middle * zoom;
        const title = translate(kindTexts(m.kind)[0]);
        const text = m.kind === 'crossing' || m.kind === 'spacing' ? translateInContext('voice-leading mark', m.kind) : m.label;
        return (
          <button type="button" key={m.id} className={`score-vl-label score-vl-label--${m.level}`} data-testid="score-vl-mark" data-mark={m.id} tabIndex={i === tabbable ? 0 : -1}
            onFocus={() => setActive(i)} onKeyDown={labelKey}
            style={{ position: 'absolute', left: x, top: y, fontSize: Math.max(9, 11 * zoom), pointerEvents: 'auto' }}
            aria-label={translate('{0}, {1}, {2}', [`${m.label}: ${title}`, m.level === 'fix' ? translate('fix this') : translate('worth a look'), positionText(m.beat)])}
            onClick={(e) => {
              e.stopPropagation();
              setFix({ state: 'none' });
              setOpenId(openId === m.id ? null : m.id);
            }}>{text}</button>
        );
      })}
      {open && (
        <div className="score-vl-popover" role="dialog" data-testid="score-vl-popover" data-score-own-keys=""
          style={{ position: 'absolute', left: (open.line.right + 3) * zoom, top: open.line.middle * zoom + 14, width: 260, pointerEvents: 'auto' }}
          onClick={(e) => e.stopPropagation()}
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.stopPropagation();
            setOpenId(null);
            group.current?.querySelector<HTMLElement>(`[data-mark=${quoted(open.m.id)}]`)?.focus();
          }}>
          <strong>{translate(kindTexts(open.m.kind)[0])}</strong>
          {kindTexts(open.m.kind)[1] && <p>{translate(kindTexts(open.m.kind)[1]!)}</p>}
          {fix.state === 'found' && <p data-testid="score-vl-fix-text">{translate("Move the {0}'s {1} to {2}.", [tracks[fix.part] ? displayName(tracks[fix.part], translate) : '', pitchName(fix.was), pitchName(fix.pitch)])}</p>}
          {fix.state === 'none-found' && <p data-testid="score-vl-fix-text">{translate('No small change nearby clears this without causing another.')}</p>}
          <button type="button" data-testid="score-vl-show-fix" disabled={fix.state === 'looking'} onClick={() => void showFix(open.m)}>{translate('Show a fix')}</button>
          {fix.state === 'found' && <button type="button" data-testid="score-vl-use" onClick={useFix}>{translate('Use it')}</button>}
          <button type="button" data-testid="score-vl-learn" onClick={() => openHelpArticle('sheet-music')}>{translate('Learn why')}</button>
          <button type="button" data-testid="score-vl-dismiss" onClick={() => dismiss(open.m)}>{translate('I meant that')}</button>
        </div>
      )}
    </div>
  );
}
