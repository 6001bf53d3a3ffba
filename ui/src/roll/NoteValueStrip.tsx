// The note value strip: the selection's pitch, start, length and loudness,
// each changed by dragging sideways over it (with ghosts of where the notes
// would land) or by clicking it and typing an exact value.
import { useEffect, useRef, useState } from 'react';
import { translate, type Text } from '../i18n';
import { useTooltip } from '../help/helpSwitches';
import { describeDuration } from '../notation/noteLengths';
import type { ProjectNote, Track } from '../project/model';
import { barLength } from '../project/model';
import { mapSelected, picked, stepPitch, type NoteRef } from './noteCommands';
import { positionText } from './rollText';
import { holdPointer } from './RollRuler';
import { parseLength, parseLoudness, parsePitch, parseStart, scrubSteps, stepVelocity, summarize, type Common } from './valueStrip';
import { minOf } from '../project/extremes';

const MINUS = '\u2212';
const EPS = 1e-6;
const r6 = (v: number) => Math.round(v * 1e6) / 1e6;

export type StripKey = 'pitch' | 'start' | 'length' | 'velocity';

export interface StripContext {
  tracks: readonly Track[];
  selection: readonly NoteRef[];
  meter: readonly number[];
  scale: readonly number[] | null;
  /** The grid step g, or null with snap Off. */
  g: number | null;
  nameOf: (pitch: number) => string;
}

/** A change of the selection, or the status text that refuses it. */
export type StripChange = { tracks: Track[] } | { refused: Text } | null;

const OUT_OF_RANGE = "That pitch is outside the grid's range";

/** The change of a field by a number of steps (fine: the 1/16 steps of Shift). */
export function stepChange(c: StripContext, key: StripKey, steps: number, fine: boolean): StripChange {
  if (steps === 0) return null;
  const notes = picked(c.tracks, c.selection).map((p) => p.note);
  if (notes.length === 0) return null;
  const timeStep = fine ? 0.25 : c.g ?? 0.25;
  if (key === 'pitch') {
    const move = (p: number): number | null => {
      if (!c.scale) return p + steps;
      let q: number | null = p;
      for (let i = 0; i < Math.abs(steps) && q !== null; i++) q = stepPitch(q, steps > 0 ? 1 : -1, c.scale);
      return q;
    };
    const out = mapSelected(c.tracks, c.selection, (n) => {
      const q = move(n.pitch);
      return q === null || q < 24 || q > 108 ? null : { ...n, pitch: q };
    });
    return out ? { tracks: out } : { refused: OUT_OF_RANGE };
  }
  if (key === 'start') {
    const earliest = minOf(notes.map((n) => n.start));
    const d = Math.max(steps * timeStep, -earliest);
    if (Math.abs(d) < EPS) return null;
    return { tracks: mapSelected(c.tracks, c.selection, (n) => ({ ...n, start: r6(n.start + d) }))! };
  }
  if (key === 'length') return { tracks: mapSelected(c.tracks, c.selection, (n) => ({ ...n, duration: r6(Math.max(0.25, n.duration + steps * timeStep)) }))! };
  return { tracks: mapSelected(c.tracks, c.selection, (n) => ({ ...n, velocity: stepVelocity(n.velocity, steps) }))! };
}

/** The change a typed entry makes, null when it is not valid (or changes nothing). */
export function typedChange(c: StripContext, key: StripKey, text: string, common: number): StripChange | 'invalid' {
  if (key === 'pitch') {
    const p = parsePitch(text);
    if (p === null) return 'invalid';
    const d = p - common;
    if (d === 0) return null;
    const out = mapSelected(c.tracks, c.selection, (n) => (n.pitch + d < 24 || n.pitch + d > 108 ? null : { ...n, pitch: n.pitch + d }));
    return out ? { tracks: out } : { refused: OUT_OF_RANGE };
  }
  if (key === 'start') {
    const b = parseStart(text, c.meter);
    if (b === null) return 'invalid';
    const notes = picked(c.tracks, c.selection).map((x) => x.note);
    const d = Math.max(b - common, -minOf(notes.map((n) => n.start)));
    if (Math.abs(d) < EPS) return null;
    return { tracks: mapSelected(c.tracks, c.selection, (n) => ({ ...n, start: r6(n.start + d) }))! };
  }
  if (key === 'length') {
    const beats = parseLength(text);
    if (beats === null) return 'invalid';
    return { tracks: mapSelected(c.tracks, c.selection, (n) => ({ ...n, duration: beats }))! };
  }
  const v = parseLoudness(text);
  if (v === null) return 'invalid';
  const d = v - Math.round(common * 127);
  return { tracks: mapSelected(c.tracks, c.selection, (n) => ({ ...n, velocity: stepVelocity(n.velocity, d) }))! };
}

const CELLS: { key: StripKey; field: 'pitch' | 'start' | 'duration' | 'velocity'; label: Text; pps: number; fine: boolean; undo: Text }[] = [
  { key: 'pitch', field: 'pitch', label: 'Pitch', pps: 10, fine: false, undo: 'Pitch' },
  { key: 'start', field: 'start', label: 'Start', pps: 6, fine: true, undo: 'Start' },
  { key: 'length', field: 'duration', label: 'Length', pps: 6, fine: true, undo: 'Length' },
  { key: 'velocity', field: 'velocity', label: 'Loudness', pps: 2, fine: false, undo: 'Loudness' },
];

function shown(key: StripKey, value: Common, c: StripContext): string {
  if (value === 'mixed') return translate('Mixed');
  if (key === 'pitch') return c.nameOf(value);
  if (key === 'start') return positionText(value, barLength(c.meter));
  if (key === 'length') return describeDuration(value);
  return String(Math.round(value * 127));
}

function relative(key: StripKey, steps: number, fine: boolean, c: StripContext): string {
  const sign = steps >= 0 ? '+' : MINUS;
  const amount = Math.abs(steps);
  if (key === 'pitch' || key === 'velocity') return `${sign}${amount}`;
  return `${sign}${describeDuration(amount * (fine ? 0.25 : c.g ?? 0.25))}`;
}

interface Scrub {
  key: StripKey;
  pointerId: number;
  pressX: number;
  moved: boolean;
  anchor: number;
  steps: number;
  fineSteps: number;
  fine: boolean;
  outside: boolean;
}

export interface NoteValueStripProps {
  context: StripContext;
  style: React.CSSProperties;
  onApply: (tracks: Track[], label: Text) => void;
  onRefuse: (status: string) => void;
  /** The would-be notes while scrubbing (null clears the ghosts). */
  onPreview: (tracks: Track[] | null, key?: StripKey) => void;
}

export function NoteValueStrip({ context: c, style, onApply, onRefuse, onPreview }: NoteValueStripProps) {
  const notes: ProjectNote[] = picked(c.tracks, c.selection).map((p) => p.note);
  const summary = summarize(notes);
  const scrub = useRef<Scrub | null>(null);
  const [preview, setPreview] = useState<{ key: StripKey; text: string } | null>(null);
  const [typing, setTyping] = useState<{ key: StripKey; text: string; invalid: boolean; initial: string } | null>(null);
  const fineTip = useTooltip(translate('Drag sideways (hold Shift for 1/16 steps), or click to type'));
  const plainTip = useTooltip(translate('Drag sideways, or click to type'));
  const dragTip = useTooltip(translate('Drag sideways'));
  const shownKey = summary ? CELLS.map((cell) => shown(cell.key, summary[cell.field], c)).join('|') : '';
  // Typing closes by itself when the value it edits changes underneath.
  useEffect(() => setTyping(null), [shownKey]);
  if (!summary) return null;

  const apply = (change: StripChange, undo: Text) => {
    if (!change) return;
    if ('refused' in change) onRefuse(translate(change.refused));
    else onApply(change.tracks, undo);
  };
  const counted = (s: Scrub, x: number) => {
    const cell = CELLS.find((k) => k.key === s.key)!;
    const n = scrubSteps(x - s.anchor + (s.anchor === s.pressX ? 0 : Math.sign(x - s.anchor) * 4), cell.pps);
    return s.fine ? { coarse: s.steps, fine: s.fineSteps + n } : { coarse: s.steps + n, fine: s.fineSteps };
  };
  const changeFor = (s: Scrub, x: number): { change: StripChange; text: string } => {
    const { coarse, fine } = counted(s, x);
    const first = coarse !== 0 ? stepChange(c, s.key, coarse, false) : null;
    const base = first && 'tracks' in first ? { ...c, tracks: first.tracks } : c;
    const second = fine !== 0 ? stepChange(base, s.key, fine, true) : null;
    const change = second ?? first;
    const cell = CELLS.find((k) => k.key === s.key)!;
    const value = summary[cell.field];
    let text: string;
    if (value === 'mixed') text = relative(s.key, coarse + fine, fine !== 0 && coarse === 0, c);
    else if (change && 'tracks' in change) {
      const moved = summarize(picked(change.tracks, c.selection).map((p) => p.note))!;
      text = shown(s.key, moved[cell.field], c);
    } else text = shown(s.key, value, c);
    return { change, text };
  };

  return (
    <div className="note-value-strip" data-testid="note-value-strip" role="group" style={style}
      aria-label={notes.length === 1 ? translate('The selected note') : translate('The {0} selected notes', [notes.length])}
      onPointerDown={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()} onContextMenu={(e) => e.stopPropagation()}>
      {notes.length > 1 && <span className="note-value-strip__count">{notes.length} {translate('notes')}</span>}
      {CELLS.map((cell) => {
        const value = summary[cell.field];
        const canType = value !== 'mixed';
        const tip = !canType ? dragTip : cell.fine ? fineTip : plainTip;
        const id = `note-value-${cell.key}`;
        const openTyping = () => {
          if (!canType) return;
          const text = shown(cell.key, value, c);
          setTyping({ key: cell.key, text, invalid: false, initial: text });
        };
        const commit = (text: string, close: boolean) => {
          if (!canType) return;
          const change = typedChange(c, cell.key, text, value);
          if (change === 'invalid') {
            if (close) setTyping(null);
            else setTyping((t) => (t ? { ...t, invalid: true } : t));
            return;
          }
          setTyping(null);
          apply(change, cell.undo);
        };
        return (
          <div key={cell.key} className="note-value-strip__cell">
            <span className="note-value-strip__label" id={`${id}-label`}>{translate(cell.label)}</span>
            {typing?.key === cell.key ? (
              <input className="note-value-strip__field" data-testid={`${id}-field`} aria-labelledby={`${id}-label`} value={typing.text} aria-invalid={typing.invalid}
                autoFocus autoComplete="off" autoCorrect="off" autoCapitalize="off" spellCheck={false}
                onFocus={(e) => e.currentTarget.select()}
                onChange={(e) => setTyping({ ...typing, text: e.target.value, invalid: false })}
                onKeyDown={(e) => {
                  e.stopPropagation();
                  if (e.key === 'Enter') commit(typing.text, false);
                  else if (e.key === 'Escape') setTyping(null);
                }}
                onBlur={() => (typing.text !== typing.initial ? commit(typing.text, true) : setTyping(null))} />
            ) : (
              <span className="note-value-strip__value" data-testid={id} role="slider" tabIndex={0} aria-labelledby={`${id}-label`}
                aria-valuetext={shown(cell.key, value, c)} {...tip}
                onPointerDown={(e) => {
                  if (e.button !== 0) return;
                  holdPointer(e.currentTarget as Element, e.pointerId);
                  scrub.current = { key: cell.key, pointerId: e.pointerId, pressX: e.clientX, moved: false, anchor: e.clientX, steps: 0, fineSteps: 0, fine: false, outside: false };
                }}
                onPointerMove={(e) => {
                  const s = scrub.current;
                  if (!s || s.key !== cell.key || s.pointerId !== e.pointerId) return;
                  if (!s.moved && Math.abs(e.clientX - s.pressX) < 4) return;
                  s.moved = true;
                  const wantFine = cell.fine && e.shiftKey;
                  if (wantFine !== s.fine) {
                    const so = counted(s, e.clientX);
                    s.steps = so.coarse;
                    s.fineSteps = so.fine;
                    s.fine = wantFine;
                    s.anchor = e.clientX;
                  }
                  const r = e.currentTarget.getBoundingClientRect();
                  s.outside = e.clientY < r.top - 32 || e.clientY > r.bottom + 32;
                  if (s.outside) {
                    setPreview(null);
                    onPreview(null);
                    return;
                  }
                  const { change, text } = changeFor(s, e.clientX);
                  setPreview({ key: cell.key, text });
                  onPreview(change && 'tracks' in change ? change.tracks : null, cell.key);
                }}
                onPointerUp={(e) => {
                  const s = scrub.current;
                  scrub.current = null;
                  setPreview(null);
                  onPreview(null);
                  if (!s || s.key !== cell.key) return;
                  if (!s.moved) return openTyping();
                  if (s.outside) return;
                  apply(changeFor(s, e.clientX).change, cell.undo);
                }}
                onPointerCancel={() => {
                  scrub.current = null;
                  setPreview(null);
                  onPreview(null);
                }}
                onKeyDown={(e) => {
                  const up = e.key === 'ArrowRight' || e.key === 'ArrowUp';
                  const down = e.key === 'ArrowLeft' || e.key === 'ArrowDown';
                  if (e.key === 'Escape' && scrub.current) {
                    e.stopPropagation();
                    scrub.current = null;
                    setPreview(null);
                    onPreview(null);
                    return;
                  }
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    e.stopPropagation();
                    openTyping();
                  } else if (up || down) {
                    e.preventDefault();
                    e.stopPropagation();
                    apply(stepChange(c, cell.key, up ? 1 : -1, false), cell.undo);
                  }
                }}>
                {preview?.key === cell.key ? preview.text : shown(cell.key, value, c)}
              </span>
            )}
          </div>
        );
      })}
    </div>
  );
}
