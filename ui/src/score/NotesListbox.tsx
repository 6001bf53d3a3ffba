// The screen reader's way through the score: a listbox of every drawn note in
// navigation order, each option over its head and read as pitch, written
// value, position, voice and marks; and the key help the paper points to.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ProjectNote, Track } from '../project/model';
import { spellPitch } from '../notation/spelling';
import { joinSentences, translate, translateInContext, type Text } from '../i18n';
import { navigationOrder, quoted, refText, sameRef, type NoteRef } from './editing';
import { respelled } from './builtIn';
import { positionText, type ScoreUiState } from './scoreKeys';
import { SLICE_MS, type DrawResult } from './drawScore';
import { scoreShortcutSentence } from './shortcutSentence';

type T = (k: Text, a?: unknown[]) => string;

// Each spelled pitch is a text of its own, so that a language can name it its
// own way (German "Fis 4" and "H3", French "fa dièse 4").
// From double flat to double sharp, the octave as {0}.
const SPOKEN_PITCHES: Record<string, readonly Text[]> = {
  C: ['C double flat {0}', 'C flat {0}', 'C{0}', 'C sharp {0}', 'C double sharp {0}'],
  D: ['D double flat {0}', 'D flat {0}', 'D{0}', 'D sharp {0}', 'D double sharp {0}'],
  E: ['E double flat {0}', 'E flat {0}', 'E{0}', 'E sharp {0}', 'E double sharp {0}'],
  F: ['F double flat {0}', 'F flat {0}', 'F{0}', 'F sharp {0}', 'F double sharp {0}'],
  G: ['G double flat {0}', 'G flat {0}', 'G{0}', 'G sharp {0}', 'G double sharp {0}'],
  A: ['A double flat {0}', 'A flat {0}', 'A{0}', 'A sharp {0}', 'A double sharp {0}'],
  B: ['B double flat {0}', 'B flat {0}', 'B{0}', 'B sharp {0}', 'B double sharp {0}'],
};

/** "C4", "F sharp 4", "B double flat 3". */
export function spokenPitch(letter: string, alter: number, octave: number, t: T): string {
  const forms = SPOKEN_PITCHES[letter.toUpperCase()];
  const form = forms?.[Math.max(-2, Math.min(2, alter)) + 2];
  return form ? t(form, [octave]) : `${letter}${octave}`;
}

const VALUE_NAMES = {
  whole: 'whole note', half: 'half note', quarter: 'quarter note', eighth: 'eighth note', '16th': '16th note', '32nd': '32nd note', '64th': '64th note',
} as const;

/** The written value as read: "quarter note", "dotted half note", "{0}, tied"; beats when nothing was drawn. */
export function spokenValue(value: string | null, tied: boolean, beats: number, t: T): string {
  let text: string;
  if (!value) text = beats === 1 ? t('1 beat') : t('{0} beats', [Math.round(beats * 1000) / 1000]);
  else {
    const words = value.split(' ');
    const base = words[words.length - 1];
    text = t(base in VALUE_NAMES ? VALUE_NAMES[base as keyof typeof VALUE_NAMES] : 'note');
    for (const w of words.slice(0, -1).reverse()) text = t(w === 'dotted' ? 'dotted {0}' : 'triplet {0}', [text]);
  }
  return tied ? t('{0}, tied', [text]) : text;
}

const DYNAMICS: Record<string, Text> = { pp: 'pianissimo', p: 'piano', mp: 'mezzo piano', mf: 'mezzo forte', f: 'forte', ff: 'fortissimo' };

/** One option's text: pitch, value, position, voice, then the note's marks and the chord at its beat. */
export function noteOptionText(o: { pitch: string; value: string; position: string; voice: string; note: ProjectNote; chord?: string }, t: T): string {
  const n = o.note;
  const parts = [o.pitch, o.value, o.position, t('voice {0}', [o.voice])];
  if (n.articulation === 'staccato' || n.articulation === 'accent' || n.articulation === 'tenuto') parts.push(t(n.articulation));
  if (n.slur === 'start' || n.slur === 'stop') parts.push(t(n.slur === 'start' ? 'slur starts' : 'slur ends'));
  if (n.hairpin) parts.push(t(n.hairpin === 'cresc' ? 'crescendo starts' : n.hairpin === 'dim' ? 'diminuendo starts' : 'hairpin ends'));
  if (n.dynamic && DYNAMICS[n.dynamic]) parts.push(t(DYNAMICS[n.dynamic]));
  if (o.chord) parts.push(t('chord {0}', [o.chord]));
  return parts.join(t(', '));
}

/** The key help: moving through the notes, then (when editable) the editing keys. */
export function keyHelpText(o: { editable: boolean; noteInput: boolean; editService?: boolean; mac?: boolean; caretInput?: boolean }, t: T): string {
  const nav = t('Alt with Left or Right moves to the previous or next note, Alt with Up or Down moves within a chord, and Alt with Home or End jumps to the first or last note. Hold Shift as well to add to the selection.');
  if (!o.editable) return nav;
  const edit = [
    t('Arrows move the selected notes: Up and Down change the pitch, Left and Right the position, and Shift makes that an octave or a whole beat.'),
    t('1 to 7 set the written length, Shift dots it.'),
    ...(o.noteInput ? [t('N writes notes by clicking the staff.')] : []),
    t('S slurs a selection; Shift with S, N or V adds staccato, tenuto or accent; Shift with P, M or F sets a dynamic.'),
    t('Delete removes the selection.'),
  ];
  if (o.editService) edit.push(scoreShortcutSentence({ mac: !!o.mac, caretInput: !!o.caretInput }, t));
  return joinSentences(nav, ...edit);
}

interface Placed {
  ref: NoteRef;
  key: string;
  text: string;
  box: { x: number; y: number; w: number; h: number };
}

/**
 * The options of the drawn notes, made as the drawing grows: in navigation
 * order, up to the first note whose bar is not drawn yet, in groups that are
 * each made in a slice of their own (so a score of thousands of notes does not
 * hold the page) and shown as they come.
 */
function usePlacedNotes(result: DrawResult, tracks: readonly Track[], chords: readonly { beat: number; text: string }[], keyName: string | null, minor: boolean): Placed[][] {
  const [groups, setGroups] = useState<Placed[][]>([]);
  const order = useMemo(() => navigationOrder(tracks), [tracks]);
  const making = useRef<{ of: unknown[]; next: number; timer?: ReturnType<typeof setTimeout> } | null>(null);
  const latest = useRef(result);
  latest.current = result;
  useLayoutEffect(() => {
    const of = [result.svg, tracks, chords, keyName, minor];
    const m = making.current;
    const same = m !== null && m.of.every((x, i) => x === of[i]);
    if (!same) {
      if (m) clearTimeout(m.timer);
      making.current = { of, next: 0 };
      setGroups([]);
    } else if (m.timer !== undefined) return;
    if (!result.svg) return;
    const byId = new Map(tracks.map((t) => [t.id, t]));
    const chordAt = new Map(chords.map((c) => [Math.round(c.beat * 1e6), c.text]));
    const slice = () => {
      const state = making.current!;
      state.timer = undefined;
      const drawn = latest.current;
      const until = performance.now() + SLICE_MS;
      const out: Placed[] = [];
      // A note whose bar is still to be drawn waits; one in a drawn bar without a head is not listed.
      const waitFrom = drawn.complete ? Infinity : Math.max(0, drawn.layout.length - 1) * drawn.beatsPerBar;
      let i = state.next;
      for (; i < order.length && (out.length < 64 || performance.now() < until); i++) {
        const ref = order[i];
        const track = byId.get(ref.trackId);
        const note = track?.notes[ref.index];
        const key = refText(ref);
        const head = drawn.headsByRef.get(key)?.[0];
        if (!head && note && note.start >= waitFrom - 1e-6) break;
        if (!track || !note || !head) continue;
        const hit = head.querySelector('[data-ts-hit]');
        const box = { x: Number(hit?.getAttribute('x') ?? 0), y: Number(hit?.getAttribute('y') ?? 0), w: Number(hit?.getAttribute('width') ?? 0), h: Number(hit?.getAttribute('height') ?? 0) };
        const own = note.spelling ? respelled(note.pitch, note.spelling) : null;
        const sp = own ?? spellPitch(note.pitch, keyName ? { tonicName: keyName, minor } : { minor: false });
        const tie = head.getAttribute('data-ts-tie');
        out.push({
          ref, key, box,
          text: noteOptionText({
            pitch: spokenPitch(sp.letter, sp.alter, sp.octave, translate),
            value: spokenValue(head.getAttribute('data-ts-value'), tie === 'next' || tie === 'both', note.duration, translate),
            position: positionText(note.start), voice: track.name, note, chord: chordAt.get(Math.round(note.start * 1e6)),
          }, translate),
        });
      }
      state.next = i;
      if (out.length) setGroups((g) => [...g, out]);
      // More to make now, or when the drawing has grown.
      if (i < order.length && performance.now() >= until) state.timer = setTimeout(slice, 0);
    };
    slice();
  }, [result, order, tracks, chords, keyName, minor]);
  useEffect(() => () => clearTimeout(making.current?.timer), []);
  return groups;
}

export function NotesListbox({ result, tracks, ui, zoom, chords, keyName, minor, onFocusNote }: {
  result: DrawResult;
  tracks: readonly Track[];
  ui: ScoreUiState;
  zoom: number;
  chords: readonly { beat: number; text: string }[];
  keyName: string | null;
  minor: boolean;
  onFocusNote: (ref: NoteRef) => void;
}) {
  const groups = usePlacedNotes(result, tracks, chords, keyName, minor);
  const list = useRef<HTMLDivElement>(null);
  // The focus note's option takes the focus when the focus was already on the notes or the paper. Given it again
  // once the drawing changed under the same note, it takes it where the paper stands: scrolled to the note (the
  // web view does that at its next frame), the paper would leave what the view keeps in view, the caret's line in
  // note input.
  const lastFocused = useRef<string | null>(null);
  useEffect(() => {
    const el = list.current;
    if (!el || !ui.focus) return;
    const active = document.activeElement;
    if (!active || !(el.contains(active) || active === el.closest('[data-testid="score-paper"]'))) return;
    const ref = refText(ui.focus);
    const again = lastFocused.current === ref;
    lastFocused.current = ref;
    el.querySelector<HTMLElement>(`[data-ref=${quoted(ref)}]`)?.focus({ preventScroll: again });
  }, [ui.focus, groups]);
  const focusKey = ui.focus ? refText(ui.focus) : null;
  const focused = useRef(onFocusNote);
  focused.current = (ref) => {
    if (!ui.focus || !sameRef(ui.focus, ref)) onFocusNote(ref);
  };
  const onFocus = useMemo(() => (ref: NoteRef) => focused.current(ref), []);
  if (groups.length === 0) return null;
  const selected = new Set(ui.selection.map(refText));
  // The focus note's option is the tabbable one, else the first.
  const focusListed = focusKey !== null && groups.some((g) => g.some((p) => p.key === focusKey));
  const tabbable = focusListed ? focusKey : groups[0][0].key;
  return (
    <div ref={list} role="listbox" aria-label={translateInContext('score notes', 'Notes')} aria-multiselectable="true" className="score-notes" data-testid="score-notes"
      style={{ position: 'absolute', left: 0, top: 0, width: 0, height: 0, pointerEvents: 'none' }}>
      {groups.map((g, i) => {
        const picked = g.filter((p) => selected.has(p.key)).map((p) => p.key).join('\n');
        return <OptionGroup key={i} group={g} zoom={zoom} picked={picked} tabbable={g.some((p) => p.key === tabbable) ? tabbable : null} onFocus={onFocus} />;
      })}
    </div>
  );
}

/** One group of options; drawn again only when its zoom, selection or tabbable option changes. */
const OptionGroup = memo(function OptionGroup({ group, zoom, picked, tabbable, onFocus }: {
  group: readonly Placed[]; zoom: number; picked: string; tabbable: string | null; onFocus: (ref: NoteRef) => void;
}) {
  const selected = new Set(picked ? picked.split('\n') : []);
  return (
    <div role="none" className="score-note-group">
      {group.map((p) => (
        <div key={p.key} role="option" data-ref={p.key} tabIndex={p.key === tabbable ? 0 : -1} className="score-note-option"
          aria-selected={selected.has(p.key)} aria-label={p.text} onFocus={() => onFocus(p.ref)}
          style={{ '--x': `${p.box.x * zoom}px`, '--y': `${p.box.y * zoom}px`, '--w': `${p.box.w * zoom}px`, '--h': `${p.box.h * zoom}px` } as React.CSSProperties} />
      ))}
    </div>
  );
});
