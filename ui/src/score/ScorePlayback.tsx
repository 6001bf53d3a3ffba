// The score during playback: a playhead line at the played beat, the paper
// following it from system to system, and the notes that sound lit in their
// part's colour. Nothing is lit under reduced motion, and the paper jumps.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { audibleTracks } from '../playback/arrangement';
import { hearingStore, playheadPosition, transportStore } from '../playback/transportState';
import type { Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { paletteClass } from '../roll/trackRules';
import { prefersReducedMotion } from '../shell/motion';
import type { DrawResult } from './drawScore';
import { beatToX, type BarMapEntry } from './layout';

/** The playhead at a beat: its x and span, from 8 px above the staff top to 8 px below the staff bottom; none when the bar is not drawn. */
export function playheadGeometry(layout: readonly BarMapEntry[], beatsPerBar: number, beat: number): { x: number; top: number; height: number; system: number } | null {
  if (!(beatsPerBar > 0) || beat < 0) return null;
  const bar = Math.floor(beat / beatsPerBar + 1e-9);
  const entry = layout.find((b) => b.bar === bar);
  if (!entry) return null;
  return { x: beatToX(entry, beat - bar * beatsPerBar, beatsPerBar), top: entry.staffTop - 8, height: entry.staffBottom - entry.staffTop + 16, system: entry.staffTop };
}

/** Refs of the notes of audible tracks sounding at a beat that did not start before the beat playback started from. */
export function playingRefs(tracks: readonly Track[], beat: number, startBeat: number | null): Set<string> {
  const out = new Set<string>();
  for (const t of audibleTracks(tracks)) {
    t.notes.forEach((n, i) => {
      if (beat >= n.start - 1e-6 && beat < n.start + n.duration - 1e-6 && (startBeat === null || n.start >= startBeat - 1e-6)) out.add(`${t.id} ${i}`);
    });
  }
  return out;
}

/**
 * Where the paper scrolls when the playhead enters a system: the system's top
 * 24 px below the paper's top, or nowhere when the system is fully in view.
 * All values in the paper's scroll coordinates.
 */
export function followScroll(systemTop: number, systemBottom: number, scrollTop: number, viewHeight: number): number | null {
  if (systemTop >= scrollTop && systemBottom <= scrollTop + viewHeight) return null;
  return Math.max(0, systemTop - 24);
}

/** The playhead line and the playing highlight over a drawn score. */
export function ScorePlayback({ result, zoom, paper, tracks }: { result: DrawResult | null; zoom: number; paper: React.RefObject<HTMLDivElement>; tracks: readonly Track[] }) {
  const playing = useStore(transportStore, (s) => s.playing);
  const startBeats = useStore(transportStore, (s) => s.startBeats);
  const line = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const svg = result?.svg;
    if (!svg) return;
    let lit = new Set<Element>();
    let system: number | null = null;
    const dim = (h: Element) => {
      h.classList.remove('nv-playing');
      if (!h.classList.contains('nv-colored')) (h as SVGElement).style.removeProperty('--nv-part');
    };
    const unlight = () => {
      lit.forEach(dim);
      lit = new Set();
    };
    const update = (seconds: number) => {
      const el = line.current;
      const project = projectStore.getState().project;
      const beat = (seconds * (project.tempo > 0 ? project.tempo : 120)) / 60;
      const at = playing ? playheadGeometry(result.layout, result.beatsPerBar, beat) : null;
      if (el) {
        el.hidden = !at;
        if (at) {
          el.style.left = `${svg.getBoundingClientRect().left - (el.parentElement?.getBoundingClientRect().left ?? 0) + at.x * zoom}px`;
          el.style.top = `${at.top * zoom}px`;
          el.style.height = `${at.height * zoom}px`;
          el.dataset.beat = String(Math.round(beat * 1000) / 1000);
        }
      }
      const p = paper.current;
      if (at && p && at.system !== system) {
        system = at.system;
        const offset = svg.getBoundingClientRect().top - p.getBoundingClientRect().top + p.scrollTop;
        const to = followScroll(offset + at.top * zoom, offset + (at.top + at.height) * zoom, p.scrollTop, p.clientHeight);
        if (to !== null) p.scrollTo({ top: to, behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
      }
      if (!playing || prefersReducedMotion()) {
        unlight();
        return;
      }
      const refs = playingRefs(tracks, beat, startBeats);
      const all = project.tracks;
      const next = new Set<Element>();
      for (const ref of refs) {
        for (const h of result.headsByRef.get(ref) ?? []) {
          next.add(h);
          if (!lit.has(h)) {
            const t = tracks.find((x) => ref.startsWith(`${x.id} `));
            h.classList.add('nv-playing');
            if (t) h.style.setProperty('--nv-part', `var(--track-color-${paletteClass(t, all)})`);
          }
        }
      }
      for (const h of lit) if (!next.has(h)) dim(h);
      lit = next;
    };
    update(playheadPosition.get());
    const off = playheadPosition.subscribe(update);
    return () => {
      off();
      unlight();
    };
  }, [result, zoom, paper, tracks, playing, startBeats]);

  // While an excerpt is heard in place, the notes it changes bounce once.
  useEffect(() => {
    const svg = result?.svg;
    if (!svg) return;
    const mark = () => {
      const hearing = hearingStore.get();
      const reduce = prefersReducedMotion();
      // Without an excerpt only the heads that still bounce are visited.
      for (const h of hearing ? result.heads : svg.querySelectorAll<SVGElement>('.ts-chord-bounce')) {
        const ref = h.getAttribute('data-ts-ref') ?? '';
        const cut = ref.lastIndexOf(' ');
        const t = tracks.find((x) => x.id === ref.slice(0, cut));
        const n = t?.notes[Number(ref.slice(cut + 1))];
        h.classList.toggle('ts-chord-bounce', !reduce && !!hearing && !!t && !!n && hearing.changed.has(`${t.id}:${n.start}:${n.pitch}`));
      }
    };
    mark();
    return hearingStore.subscribe(mark);
  }, [result, tracks]);

  return <div ref={line} className="score-playhead" data-testid="score-playhead" hidden />;
}

/** Keys and pointer input wait while an excerpt is heard in place. */
export function blockWhileHearing(e: React.SyntheticEvent): void {
  e.preventDefault();
  e.stopPropagation();
}

/** Covers the drawing while an excerpt is heard in place, so pointer, click and context-menu input do nothing. */
export function HearingShield() {
  return (
    <div className="score-hearing-shield" data-testid="score-hearing-shield" onPointerDown={blockWhileHearing} onClick={blockWhileHearing}
      onDoubleClick={blockWhileHearing} onContextMenu={blockWhileHearing} />
  );
}
