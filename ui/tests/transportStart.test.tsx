import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

/** A player whose warm-up and start wait until the test lets them finish; it says whether it sounds. */
function gatedPlayer() {
  const gates = { warmUp: [] as (() => void)[], play: [] as (() => void)[] };
  const state = { warmUps: 0, plays: 0, sounding: false };
  return {
    gates, state,
    player: {
      warmUp: () => {
        state.warmUps++;
        return new Promise<void>((r) => gates.warmUp.push(r));
      },
      play: () => {
        state.plays++;
        return new Promise<void>((r) => gates.play.push(() => {
          state.sounding = true;
          r();
        }));
      },
      pause: async () => {},
      stop: async () => void (state.sounding = false),
      getPositionSeconds: () => 0,
      previewNote: async () => {},
      releasePreviewNote: async () => {},
      scheduleNoteLive: () => {},
      noteOnLive: async () => {},
      noteOffLive: async () => {},
      metronomeClick: async () => {},
      setPlaybackClick: () => {},
      setMasterVolume: () => {},
      dispose: async () => {},
    },
  };
}

let current = gatedPlayer();
vi.mock('../src/playback/players', async (original) => ({ ...(await original<object>()), createPlayer: () => current.player }));

const { TransportBar } = await import('../src/transport/TransportBar');
const { transportControls, transportStore } = await import('../src/playback/transportState');
const { projectStore } = await import('../src/project/projectStore');
const { settingsStore } = await import('../src/stores/settingsStore');
const { playRange, stopLoop } = await import('../src/roll/loopPlayback');

afterEach(() => {
  cleanup();
  transportStore.setState({ playing: false, startBeats: null });
});

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});
const open = async (kind: 'warmUp' | 'play') => {
  for (const r of current.gates[kind].splice(0)) r();
  await settle();
};

describe('starting playback', () => {
  const setUp = () => {
    current = gatedPlayer();
    projectStore.getState().setNotes(projectStore.getState().project.tracks[0].id, [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);
    render(<TransportBar />);
  };

  it('a stop while the instrument warms up or the player starts wins; a newer start plays in place of an older one', async () => {
    // What each case ends with: starts the player was asked for, whether it sounds, whether the bar says it plays.
    const cases: { name: string; run: () => Promise<void>; plays: number; sounding: boolean }[] = [
      {
        name: 'stop during the warm-up',
        run: async () => {
          transportControls.play();
          transportControls.stop();
          await open('warmUp');
        },
        plays: 0,
        sounding: false,
      },
      {
        name: 'stop while the player starts',
        run: async () => {
          transportControls.play();
          await open('warmUp');
          transportControls.stop();
          await open('play');
        },
        plays: 1,
        sounding: false,
      },
      {
        name: 'a second start during the warm-up',
        run: async () => {
          transportControls.play();
          transportControls.playFrom(1);
          await open('warmUp');
          await open('play');
        },
        plays: 1,
        sounding: true,
      },
      {
        name: 'a stop after a restart',
        run: async () => {
          transportControls.play();
          transportControls.playFrom(1);
          transportControls.stop();
          await open('warmUp');
        },
        plays: 0,
        sounding: false,
      },
    ];
    for (const c of cases) {
      setUp();
      await act(c.run);
      // Then whatever is still warming up or starting finishes.
      await open('warmUp');
      await open('play');
      const { plays, sounding } = current.state;
      expect({ plays, sounding, playing: transportStore.getState().playing }, c.name).toEqual({ plays: c.plays, sounding: c.sounding, playing: c.sounding });
      cleanup();
      transportStore.setState({ playing: false, startBeats: null });
    }
  });

  it('L twice quickly: the loop that stops before its playback has started never plays', async () => {
    setUp();
    await act(async () => {
      playRange({ start: 0, end: 1 }, true);
      await new Promise((r) => setTimeout(r, 80));
    });
    expect(current.state.warmUps).toBeGreaterThan(0);
    act(() => stopLoop());
    await open('warmUp');
    await open('play');
    expect(current.state.plays).toBe(0);
    expect(settingsStore.getState().loopPlayback).toBe(false);
    expect(transportStore.getState().playing).toBe(false);
  });
});
