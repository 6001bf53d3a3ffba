// Notes arriving in the score: after a generation the new parts fade in from
// left to right; after an edit the changed notes fade in and drop into place.
// Only when the drawing comes soon after the change, and never under reduced motion.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import type { Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { onAppEvent } from '../shell/appEvents';
import { prefersReducedMotion } from '../shell/motion';
import type { DrawResult } from './drawScore';
import { maxOf, minOf } from '../project/extremes';

/** How long after the change a drawing still animates, in ms. */
export const ARRIVAL_WINDOW_MS = { generation: 1310, edit: 320 } as const;
const FADE_MS = 320;
const SETTLE_MS = 200;

/**
 * Refs of the notes in `next` that `prev` did not have (same track, pitch,
 * start and length). None when no note was kept: that is another song, not an edit.
 */
export function changedRefs(prev: readonly Track[], next: readonly Track[]): Set<string> {
  const before = new Set(prev.flatMap((t) => t.notes.map((n) => `${t.id}|${n.pitch}|${n.start}|${n.duration}`)));
  const out = new Set<string>();
  let kept = 0;
  for (const t of next) {
    t.notes.forEach((n, i) => {
      if (before.has(`${t.id}|${n.pitch}|${n.start}|${n.duration}`)) kept++;
      else out.add(`${t.id} ${i}`);
    });
  }
  return kept === 0 && before.size > 0 ? new Set() : out;
}

/** Delay of a new note's fade: 120 ms, plus up to 500 ms by its place between the first and last beat in view. */
export function arrivalDelay(beat: number, first: number, last: number): number {
  const at = last > first ? Math.min(1, Math.max(0, (beat - first) / (last - first))) : 0;
  return Math.round(120 + 500 * at);
}

type Pending = { kind: 'generation'; at: number; trackIds: Set<string> } | { kind: 'edit'; at: number; refs: Set<string> };

export function ScoreArrival({ result, tracks, paper }: { result: DrawResult | null; tracks: readonly Track[]; paper: React.RefObject<HTMLDivElement> }) {
  const appear = useStore(projectStore, (s) => s.noteAppear);
  const pending = useRef<Pending | null>(null);
  const clearing = useRef(new Set<ReturnType<typeof setTimeout>>());
  const seen = useRef({ tracks, nonce: appear.nonce });

  // An opened song arrives as it is.
  const opening = useRef(false);
  useEffect(() => onAppEvent((e) => {
    if (e.type === 'song.opening') opening.current = true;
  }), []);

  useEffect(() => {
    const was = seen.current;
    const opened = opening.current;
    opening.current = false;
    seen.current = { tracks, nonce: appear.nonce };
    if (appear.nonce !== was.nonce) pending.current = { kind: 'generation', at: performance.now(), trackIds: new Set(appear.trackIds) };
    else if (tracks !== was.tracks && !opened) {
      const refs = changedRefs(was.tracks, tracks);
      if (refs.size) pending.current = { kind: 'edit', at: performance.now(), refs };
    }
  }, [tracks, appear]);

  useEffect(() => {
    const svg = result?.svg;
    const p = pending.current;
    if (!svg || !p) return undefined;
    pending.current = null;
    if (performance.now() - p.at > ARRIVAL_WINDOW_MS[p.kind] || prefersReducedMotion()) return undefined;
    const heads = [...svg.querySelectorAll<SVGElement>('[data-ts-ref]')];
    const bpb = result.beatsPerBar;
    const beatOf = (h: Element) => Number(h.getAttribute('data-ts-bar')) * bpb + Number(h.getAttribute('data-ts-beat'));
    const touched: SVGElement[] = [];
    if (p.kind === 'generation') {
      const fresh = heads.filter((h) => p.trackIds.has((h.getAttribute('data-ts-ref') ?? '').replace(/ \d+$/, '')));
      const view = paper.current?.getBoundingClientRect();
      const inView = view ? fresh.filter((h) => {
        const r = h.getBoundingClientRect();
        return r.bottom >= view.top && r.top <= view.bottom && r.right >= view.left && r.left <= view.right;
      }) : fresh;
      const beats = (inView.length ? inView : fresh).map(beatOf);
      const first = minOf(beats);
      const last = maxOf(beats);
      for (const h of fresh) {
        h.style.animationDelay = `${arrivalDelay(beatOf(h), first, last)}ms`;
        h.classList.add('nv-arrive');
        touched.push(h);
      }
    } else {
      for (const h of heads) {
        if (!p.refs.has(h.getAttribute('data-ts-ref') ?? '')) continue;
        h.classList.add('nv-settle');
        touched.push(h);
      }
    }
    if (!touched.length) return undefined;
    // The classes go once the animations have run, so later changes start from rest (also when the
    // drawing, made in slices, is handed over again meanwhile).
    const done = setTimeout(() => {
      clearing.current.delete(done);
      for (const h of touched) {
        h.classList.remove('nv-arrive', 'nv-settle');
        h.style.removeProperty('animation-delay');
      }
    }, p.kind === 'generation' ? 620 + FADE_MS : SETTLE_MS);
    clearing.current.add(done);
    return undefined;
  }, [result, paper]);
  useEffect(() => () => clearing.current.forEach(clearTimeout), []);

  return null;
}
