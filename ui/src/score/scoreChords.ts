// The chord symbols the score draws, and work on a long score run a slice at
// a time so that the page answers in between.
import { useEffect, useMemo, useState } from 'react';
import { chordSymbolsOf, importedChordSymbols, scoreChordStacksForInSteps } from '../chords/chords';
import type { Project, Track } from '../project/model';
import type { SettingsRecord } from '../stores/settingsStore';
import { SLICE_MS } from './drawScore';

export type ChordSymbol = { beat: number; text: string };

const NONE: ChordSymbol[] = [];

/** Steps `steps` until it is done or `deadline` (a `performance.now()` time) has passed: its result, or undefined. */
function stepUntil<T>(steps: Generator<void, T>, deadline: number): { value: T } | undefined {
  for (;;) {
    const step = steps.next();
    if (step.done) return { value: step.value };
    if (performance.now() >= deadline) return undefined;
  }
}

/** Runs `steps` a slice at a time, each slice a task of its own from the next task on: its result, and how to stop it. */
export function stepInSlices<T>(steps: Generator<void, T>): { whole: Promise<T>; stop: () => void } {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const whole = new Promise<T>((resolve, reject) => {
    const slice = () => {
      if (stopped) return;
      try {
        const done = stepUntil(steps, performance.now() + SLICE_MS);
        if (done) resolve(done.value);
        else timer = setTimeout(slice, 0);
      } catch (error) {
        reject(error);
      }
    };
    timer = setTimeout(slice, 0);
  });
  return {
    whole,
    stop: () => {
      stopped = true;
      clearTimeout(timer);
    },
  };
}

type Naming = Pick<SettingsRecord, 'scoreChordNames' | 'chordLabelStyle' | 'chordShowBassNote' | 'noteNaming' | 'noteNamingOverride'>;

/** The lead-sheet chord symbols of the drawn tracks, named a slice at a time. */
export async function scoreChordSymbolsInSlices(tracks: readonly Track[], project: Pick<Project, 'key' | 'scale'>, settings: Naming): Promise<ChordSymbol[]> {
  return chordSymbolsOf(await stepInSlices(scoreChordStacksForInSteps(tracks, project, settings)).whole);
}

/**
 * The chord symbols the score draws: the project's imported ones whenever it has them, else, with chord
 * names on, the lead-sheet names of the drawn tracks; none for a song `skip`ped. A long song's names are
 * named a slice at a time (a short one's at once): undefined until they are.
 */
export function useScoreChords(project: Project, tracks: readonly Track[], settings: Naming, skip: boolean): ChordSymbol[] | undefined {
  const imported = importedChordSymbols(project);
  const named = !skip && !imported?.length && settings.scoreChordNames;
  const job = useMemo((): { chords: ChordSymbol[] } | { steps: Generator<void, ChordSymbol[]> } => {
    if (!named) return { chords: !skip && imported?.length ? imported : NONE };
    const steps = (function* () {
      return chordSymbolsOf(yield* scoreChordStacksForInSteps(tracks, project, settings));
    })();
    const now = stepUntil(steps, performance.now() + SLICE_MS);
    return now ? { chords: now.value } : { steps };
    // Only what the chord names read: other changes of the project or the settings leave them as they are.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [named, skip, imported, tracks, project.key, project.scale, settings.chordLabelStyle, settings.chordShowBassNote, settings.noteNaming, settings.noteNamingOverride]);
  const [done, setDone] = useState<{ job: object; chords: ChordSymbol[] } | null>(null);
  useEffect(() => {
    if (!('steps' in job)) return;
    const run = stepInSlices(job.steps);
    run.whole.then((chords) => setDone({ job, chords }), (error) => console.error('[score] the chord names could not be named:', error));
    return run.stop;
  }, [job]);
  return 'chords' in job ? job.chords : done?.job === job ? done.chords : undefined;
}
