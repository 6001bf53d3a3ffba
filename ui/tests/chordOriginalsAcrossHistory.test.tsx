// Random sequences of what a musician does with chords, versions and undo, checked against
// a model: each state of the document holds the harmony it was made with when the harmony
// was last replaced as a whole, and the chord menus' "Original" and "Reset all chords to
// original" bring exactly those pitches back, in whatever state undo or redo returns to.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './fakeShell';
import { ChordAlternativesMenu } from '../src/chords/ChordAlternativesMenu';
import { changedChordCount, chordMenuAt, resetAllChords, restoreOriginal } from '../src/chords/chords';
import { engine, generateHarmony, generateStore } from '../src/harmony/generate';
import { moveSong } from '../src/harmony/moveSong';
import { switchToVersion, versionsOf } from '../src/harmony/versions';
import { attachHistory, historyStore, labelNextChange, redo, undo } from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import { clearHarmony } from '../src/project/documentCommands';
import { projectStore } from '../src/project/projectStore';

afterEach(cleanup);

const MELODY = [72, 74, 76, 72, 69, 71, 74, 72];
const ROOTS = [0, 7, 9, 5, 2, 7, 7, 0];
const PRESETS = ['basic-triads', 'smooth-pop-chords', 'four-part-satb', 'close-harmony'];

/** A small seeded generator (mulberry32): the same seed gives the same sequence everywhere. */
function random(seed: number): (n: number) => number {
  let a = seed >>> 0;
  return (n) => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

type Pitches = number[][];
/** The menus opened since the harmony was last replaced as a whole (one set per such harmony). */
interface MenuSet { beats: Set<number> }
interface State { harmony: Pitches; generated: Pitches; menus: MenuSet }

const harmonyNow = (): Pitches => projectStore.getState().project.tracks.filter((t) => t.type === 'harmony').map((t) => t.notes.map((n) => n.pitch));
/** Whether the first voice holds each of its notes over two chords; else every voice moves with the melody. */
let holding = false;
/** The notes of chord `c`: one a voice, by voice and place in it. */
const stackOf = (c: number): [number, number][] => [0, 1, 2].map((v) => [v, v === 0 && holding ? Math.floor(c / 2) : c]);
const chord = (p: Pitches, c: number) => stackOf(c).map(([v, i]) => p[v][i]);
const withChord = (p: Pitches, c: number, from: Pitches) => {
  const out = p.map((v) => [...v]);
  for (const [v, i] of stackOf(c)) out[v][i] = from[v][i];
  return out;
};
const differs = (a: Pitches, b: Pitches, c: number) => chord(a, c).some((x, i) => x !== chord(b, c)[i]);

describe('"Original" and "Reset all chords" across random sequences of steps and undos', () => {
  let calls = 0;
  let detach = () => {};
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    installFakeShell().failNext.set('plugin:fs|read_text_file', 'plugin:fs|read_text_file not allowed');
    // Every answer has three voices in parallel with the melody, at distances no earlier answer had;
    // while holding, the first voice sounds only every other melody note, for two beats.
    engine.generate = async (request) => {
      const melody = (request as { input: { melodyNotes: { pitch: number; start: number; duration: number }[] } }).input.melodyNotes;
      const k = calls++;
      const shifts = [-3 - (k % 5), -8 - (Math.floor(k / 5) % 4), -15 - (Math.floor(k / 20) % 4)];
      return {
        output: {
          voices: shifts.map((d, i) => ({
            id: `v${i}`,
            notes: i === 0 && holding ? melody.filter((_, j) => j % 2 === 0).map((m) => ({ ...m, pitch: m.pitch + d, duration: 2 }))
              : melody.map((m) => ({ ...m, pitch: m.pitch + d })),
          })),
          chordRoots: ROOTS, chordQualities: ROOTS.map(() => 'major'),
        },
        route: 'r',
      };
    };
    (globalThis as { __TESSIRO_ENGINE_PATH__?: boolean }).__TESSIRO_ENGINE_PATH__ = true;
  });
  afterEach(() => {
    detach();
    vi.useRealTimers();
  });

  async function settle(): Promise<void> {
    await vi.runAllTimersAsync();
    while (generateStore.getState().busy) await vi.runAllTimersAsync();
  }

  /** Opens the menu at chord c as the transport bar does; chooses a row when given one. */
  function openMenu(c: number, row?: (ids: string[]) => string | null): void {
    const view = render(<ChordAlternativesMenu beat={c + 0.5} onClose={() => {}} />);
    const ids = screen.queryAllByRole('option').map((o) => o.getAttribute('data-testid') ?? '');
    const id = row?.(ids);
    if (id) fireEvent.click(screen.getByTestId(id));
    view.unmount();
  }

  async function run(seed: number, steps: number): Promise<void> {
    const pick = random(seed);
    const log: string[] = [];
    const start: State = { harmony: [], generated: [], menus: { beats: new Set() } };
    const past: State[] = [];
    let present = start;
    let future: State[] = [];
    let recording = false;
    // Whether the steps recorded now replace the harmony as a whole.
    let whole = false;
    // Each recorded step is a state of the model: its harmony, and the harmony it was last
    // replaced with as a whole (that step's own, for a Generate, version switch or move).
    const stop = historyStore.subscribe(() => {
      if (!recording) return;
      const harmony = harmonyNow();
      past.push(present);
      // The history keeps the last fifty steps.
      if (past.length > 50) past.shift();
      present = { harmony, generated: whole ? harmony : present.generated, menus: whole ? { beats: new Set() } : present.menus };
      future = [];
    });
    const act = async (what: string, f: () => void | Promise<void>, replaces = false) => {
      log.push(what);
      whole = replaces;
      recording = true;
      const done = f();
      await settle();
      await done;
      recording = false;
    };
    const where = () => `seed ${seed}: ${log.join(', ')}`;
    try {
      for (let step = 0; step < steps; step++) {
        const before = present;
        const hasHarmony = before.harmony.length > 0;
        const c = pick(MELODY.length);
        switch (pick(hasHarmony ? 10 : 3)) {
          case 0:
          case 1: {
            const preset = PRESETS[pick(PRESETS.length)];
            await act(`Generate (${preset})`, async () => {
              // The preset chosen is a step of its own; the harmony it makes, another.
              projectStore.getState().setHarmonySettings({ preset });
              whole = true;
              await generateHarmony();
            });
            expect(harmonyNow().length, where()).toBe(3);
            break;
          }
          case 2: {
            const v = versionsOf(projectStore.getState().project);
            const others = v.list.filter((x) => x.num !== v.current);
            if (others.length === 0) break;
            const to = others[pick(others.length)].num;
            await act(`Switch Version ${to}`, () => switchToVersion(to), true);
            break;
          }
          case 3: {
            // Looking at a chord's menu and closing it.
            await act(`look ${c}`, () => openMenu(c));
            present.menus.beats.add(c);
            break;
          }
          case 4:
          case 5: {
            let chosen = '';
            await act(`choose at ${c}`, () => openMenu(c, (ids) => {
              const alts = ids.filter((id) => id.startsWith('chord-alternative-'));
              chosen = alts.length ? alts[pick(alts.length)] : '';
              return chosen || null;
            }));
            before.menus.beats.add(c);
            log[log.length - 1] += ` ${chosen}`;
            // Only the notes of that chord moved.
            expect(withChord(harmonyNow(), c, before.harmony), where()).toEqual(before.harmony);
            break;
          }
          case 6: {
            await act(`Original at ${c}`, () => openMenu(c, () => 'chord-original'));
            before.menus.beats.add(c);
            expect(harmonyNow(), where()).toEqual(withChord(before.harmony, c, before.generated));
            break;
          }
          case 7: {
            const changed = [...before.menus.beats].filter((b) => differs(before.harmony, before.generated, b));
            expect(changedChordCount(projectStore.getState().project.tracks), where()).toBe(changed.length);
            await act('Reset all chords', () => {
              const s = projectStore.getState();
              labelNextChange('Reset Chords');
              s.setTracks(resetAllChords(s.project.tracks));
            });
            expect(harmonyNow(), where()).toEqual(changed.reduce((p, b) => withChord(p, b, before.generated), before.harmony));
            break;
          }
          case 8: {
            await act('Clear Harmony', () => clearHarmony(), true);
            expect(harmonyNow(), where()).toEqual([]);
            break;
          }
          case 9: {
            const d = [-2, -1, 1, 2][pick(4)];
            await act(`Move Song ${d}`, () => {
              moveSong(d);
            }, true);
            expect(harmonyNow(), where()).toEqual(before.harmony.map((v) => v.map((x) => x + d)));
            break;
          }
        }
        // Undo and redo, a few at a time, now and then.
        const moves = pick(3) === 0 ? 1 + pick(3) : 0;
        for (let i = 0; i < moves; i++) {
          if (pick(3) > 0) {
            log.push('Undo');
            undo();
            if (past.length > 0) {
              future = [present, ...future];
              present = past.pop()!;
            }
          } else {
            log.push('Redo');
            redo();
            if (future.length > 0) {
              past.push(present);
              present = future.shift()!;
            }
          }
          await settle();
          expect(harmonyNow(), where()).toEqual(present.harmony);
        }
        // In the state reached, each chord whose menu was opened since its harmony was made
        // comes back as that harmony had it, and Reset counts the ones that differ from it.
        const tracks = projectStore.getState().project.tracks;
        for (const b of present.menus.beats) {
          const menu = chordMenuAt(tracks, b + 0.5);
          expect(menu, where()).not.toBeNull();
          const restored = restoreOriginal(tracks, b + 0.5, menu!).tracks.filter((t) => t.type === 'harmony').map((t) => t.notes.map((n) => n.pitch));
          expect(restored, `${where()} · Original at ${b}`).toEqual(withChord(present.harmony, b, present.generated));
        }
        const differing = [...present.menus.beats].filter((b) => differs(present.harmony, present.generated, b)).length;
        expect(changedChordCount(tracks), `${where()} · Reset count`).toBe(differing);
      }
    } finally {
      stop();
    }
  }

  it.each([
    ['voices moving together', false],
    ['a voice holding each note over two chords', true],
  ])('keeps each chord\'s "Original" that of the state undo or redo brings back: %s', async (_, hold) => {
    holding = hold;
    for (let seed = 1; seed <= 30; seed++) {
      detach();
      projectStore.getState().resetSession();
      projectStore.getState().setNotes('melody', MELODY.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })));
      detach = attachHistory(projectHistorySource);
      calls = 0;
      await run(seed, 30);
    }
  }, 120_000);
});
