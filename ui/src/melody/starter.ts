// The built-in starter melody, a six-bar hook in F sharp minor at 128 BPM.
import type { Project, ProjectNote, Track } from '../project/model';
import { maxOf } from '../project/extremes';

const STARTER: [number, number, number, number][] = [
  [54, 0, 0.5, 0.882], [57, 0.5, 0.5, 0.835], [61, 1, 0.75, 0.898], [64, 2, 0.5, 0.882], [62, 2.5, 0.5, 0.835],
  [61, 3, 1, 0.882], [57, 4, 0.5, 0.835], [59, 4.5, 0.5, 0.85], [61, 5, 0.5, 0.882], [64, 5.5, 0.5, 0.882],
  [66, 6, 1.5, 0.929], [64, 7.5, 0.5, 0.85], [61, 8, 1.5, 0.882], [64, 9.5, 0.5, 0.866], [66, 10, 2, 0.945],
  [69, 12, 1, 0.913], [68, 13, 0.5, 0.85], [66, 13.5, 0.5, 0.882], [64, 14, 1, 0.85], [61, 15, 0.75, 0.85],
  [57, 16, 0.5, 0.835], [61, 16.5, 0.5, 0.882], [64, 17, 0.5, 0.882], [66, 17.5, 1, 0.929], [64, 18.5, 0.5, 0.85],
  [61, 19, 0.75, 0.85], [59, 20, 0.5, 0.819], [57, 20.5, 0.5, 0.835], [61, 21, 0.5, 0.882], [59, 21.5, 0.5, 0.819],
  [54, 22, 2, 0.882],
];

export const STARTER_TEMPO = 128;
export const STARTER_KEY = 'F#';
export const STARTER_SCALE = 'minor';

export function starterNotes(): ProjectNote[] {
  return STARTER.map(([pitch, start, duration, velocity]) => ({ pitch, start, duration, velocity }));
}

/** Bars of the starter: max(1, ceil(latest end / 4)). */
export function starterBarCount(): number {
  const end = maxOf(STARTER.map(([, s, d]) => s + d));
  return Math.max(1, Math.ceil(end / 4));
}

/** The project with the starter's tempo, meter and key and the starter on its melody track; other tracks stay. */
export function withExampleMelody(project: Project, melodyName: string): Project {
  const current = project.tracks.find((t) => t.type === 'melody');
  const melody: Track = current
    ? { ...current, notes: starterNotes() }
    : { id: 'melody', type: 'melody', name: melodyName, notes: starterNotes(), muted: false, solo: false, visible: true, instrument: 'piano' };
  return {
    ...project, tempo: STARTER_TEMPO, timeSignature: [4, 4], key: STARTER_KEY, scale: STARTER_SCALE,
    tracks: [melody, ...project.tracks.filter((t) => t.type !== 'melody')],
  };
}
