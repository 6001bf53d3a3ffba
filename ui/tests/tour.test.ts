import { describe, expect, it, vi } from 'vitest';
import type { AppEvent } from '../src/shell/appEvents';
import { TourMachine, type TourHooks } from '../src/tour/tourMachine';
import { OFFER_DELAY_MS, spelledBarCount, TOUR_STEPS } from '../src/tour/tourSteps';
import { beginTour, installTourOffer, placementStepText, providePianoRollView, shouldOffer, tourStore } from '../src/tour/tutorial';
import { tutorialStore } from '../src/stores/otherStores';
import { attachHistory, redo, undo } from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import { hasUnsavedWork, markCleanNow } from '../src/project/savedWork';
import { saveDocument } from '../src/project/projectFiles';
import { UNTITLED } from '../src/project/projectFile';
import { installFakeShell } from './fakeShell';
import { projectStore } from '../src/project/projectStore';
import { STARTER_TEMPO, starterNotes } from '../src/melody/starter';

function machineAt(index: number) {
  let now = 1000;
  const timers: { at: number; fn: () => void; live: boolean }[] = [];
  const log: string[] = [];
  const hooks: TourHooks = {
    now: () => now,
    schedule: (ms, fn) => {
      const t = { at: now + ms, fn, live: true };
      timers.push(t);
      return () => void (t.live = false);
    },
    render: () => log.push('render'),
    moved: (i) => log.push(`moved ${i}`),
    finished: () => log.push('finished'),
    choiceName: (e) => (e.preset === 'basic-triads' ? 'Full Chords' : e.voices !== undefined ? `${e.voices} voices` : null),
    makeFuller: () => log.push('fuller'),
  };
  const m = new TourMachine(hooks);
  m.enter(index);
  const ev = (type: string, extra: Record<string, unknown> = {}, at = now): AppEvent => ({ type, timestampMs: at, ...extra });
  const advance = (ms: number) => {
    now += ms;
    for (const t of timers) if (t.live && t.at <= now) {
      t.live = false;
      t.fn();
    }
  };
  return { m, ev, advance, log, earlier: () => now - 1 };
}

describe('the tour steps', () => {
  it('declines another preset on step 2 with its name and stays', () => {
    const { m, ev, advance } = machineAt(2);
    m.handle(ev('preset.selected', { preset: 'basic-triads' }));
    expect(m.status).toBe('declined');
    expect(m.statusLine()).toBe('Full Chords is a good one. Come back to it after the tour. For now, pick Thirds or Sixths.');
    expect(m.nextVisible()).toBe(false);
    advance(1000);
    expect(m.index).toBe(2);
  });

  it('step 6 declines 2 voices and moves on 450 ms after 3', () => {
    const { m, ev, advance } = machineAt(6);
    m.handle(ev('settings.voices.changed', { voices: 2 }));
    expect(m.statusLine()).toBe('This step needs three voices. Pick 3 and the tour moves on.');
    m.handle(ev('settings.voices.changed', { voices: 3 }));
    expect(m.status).toBe('success');
    advance(449);
    expect(m.index).toBe(6);
    advance(1);
    expect(m.index).toBe(7);
  });

  it('two failed generations stall the step and show Next, which moves on', () => {
    const { m, ev } = machineAt(3);
    m.handle(ev('harmony.generate.failed', { message: 'No luck' }));
    expect([m.status, m.statusLine(), m.nextVisible()]).toEqual(['failure', 'No luck', false]);
    m.handle(ev('harmony.generate.failed'));
    expect([m.status, m.statusLine(), m.nextVisible()]).toEqual(['stalled', "Generate isn't completing on this machine. Press Next to carry on with the tour.", true]);
    m.next();
    expect(m.index).toBe(4);
  });

  it('a play step advances when playback ends after it started, ignores late events, and stalls after 25 s', () => {
    const { m, ev, advance, earlier } = machineAt(1);
    m.handle(ev('transport.play.started', {}, earlier()));
    expect(m.status).toBe('waiting');
    m.handle(ev('transport.play.ended'));
    expect(m.index).toBe(1);
    m.handle(ev('transport.play.started'));
    expect(m.statusLine()).toBe('Melody playback started.');
    advance(25_000);
    expect(m.status).toBe('stalled');
    m.handle(ev('transport.play.ended'));
    expect(m.index).toBe(2);
  });

  it('a play step whose playback cannot start stalls at once and Next moves on', () => {
    const { m, ev } = machineAt(1);
    m.handle(ev('transport.play.failed', { message: 'audio device unavailable: the sound system did not answer within 5 s' }));
    expect([m.status, m.statusLine(), m.nextVisible()]).toEqual([
      'stalled', "Still waiting on playback. If you can't hear anything, check your audio output, then press Next to carry on.", true]);
    m.next();
    expect(m.index).toBe(2);
  });

  it('make-it-fuller sets up step 6; manual steps ignore events and Next past the last finishes', () => {
    const fuller = machineAt(5);
    fuller.m.handle(fuller.ev('preset.selected', { preset: 'four-part-satb' }));
    expect(fuller.log).toContain('fuller');
    const { m, ev, log } = machineAt(12);
    m.handle(ev('preset.selected', { preset: 'basic-triads' }));
    expect(m.status).toBe('viewing');
    expect(m.statusLine()).toBeNull();
    m.next();
    expect(log.at(-1)).toBe('finished');
  });

  it('has 13 steps with their cards and the bar count spelled out in English', () => {
    expect(TOUR_STEPS.map((s) => s.index)).toEqual([...Array(13).keys()]);
    expect(TOUR_STEPS.every((s) => s.popoverClass.startsWith('qv-tutorial qv-tutorial-'))).toBe(true);
    expect([spelledBarCount(6, 'en'), spelledBarCount(13, 'en'), spelledBarCount(6, 'de')]).toEqual(['six', '13', '6']);
  });

  it.each([
    ['Four-Part with three voices, where only Both is offered', 'four-part-satb', 3, "With 3 voices, only Both gives a different result, so it's the only choice shown."],
    ['Four-Part with two voices, Below and Both offered', 'four-part-satb', 2, 'Below is warmer, Above is brighter, Both spreads the parts either side of the melody.'],
    ['Full Chords with three voices', 'basic-triads', 3, 'Below is warmer, Above is brighter, Both spreads the parts either side of the melody.'],
  ])('the placement step on the tour melody, %s', (_, preset, voices, text) => {
    const s = projectStore.getState();
    s.setProject({ ...s.project, tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: starterNotes(), muted: false, solo: false, visible: true, instrument: 'piano' }] });
    s.setHarmonySettings({ preset: preset as 'basic-triads', voices, placement: 'both' });
    expect(placementStepText()).toBe(text);
  });

  it.each([
    [{ hasCompletedTutorial: false, hasOptedOut: false, dismissCount: 0 }, true, true],
    [{ hasCompletedTutorial: false, hasOptedOut: false, dismissCount: 1 }, true, true],
    [{ hasCompletedTutorial: false, hasOptedOut: false, dismissCount: 2 }, true, false],
    [{ hasCompletedTutorial: true, hasOptedOut: false, dismissCount: 0 }, true, false],
    [{ hasCompletedTutorial: false, hasOptedOut: true, dismissCount: 0 }, true, false],
    [{ hasCompletedTutorial: false, hasOptedOut: false, dismissCount: 0 }, false, false],
  ])('offers the tour for %j with an empty first track %s: %s', (record, empty, offered) => {
    expect(shouldOffer(record, empty)).toBe(offered);
  });
});

describe("the tour's song", () => {
  const MINE = '/home/a/Mein Lied.tsr';

  // A named, saved song, then Start Tour (from the sheet music): the tour's song is untitled, so a save
  // asks for a name and leaves the file alone; one Undo brings the song back with its tempo, meter, name
  // and file, saved as it was; Redo gives the tour's song again.
  it('is a document of its own: saving asks for a name, Undo brings the song and its file back', async () => {
    const shell = installFakeShell();
    const detach = attachHistory(projectHistorySource);
    const s = projectStore.getState();
    const notes = [60, 62, 64].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
    s.setProject({ ...s.project, tempo: 96, timeSignature: [3, 4], tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes, muted: false, solo: false, visible: true, instrument: 'piano' }] });
    s.setProjectName('Mein Lied');
    s.setCurrentProjectPath(MINE);
    const saved = new TextEncoder().encode('the saved song');
    shell.files.set(MINE, saved);
    markCleanNow('clean');
    const views: string[] = [];
    providePianoRollView(() => views.push('piano roll'));
    const started = beginTour();
    expect(views).toEqual(['piano roll']);
    const tour = projectStore.getState();
    expect([tour.projectName, tour.currentProjectPath, tour.project.tempo, tour.project.timeSignature]).toEqual([UNTITLED, null, STARTER_TEMPO, [4, 4]]);
    expect(tour.project.tracks[0].notes).toEqual(starterNotes());
    expect(hasUnsavedWork()).toBe(true);
    shell.answers.set('plugin:dialog|save', null);
    expect(await saveDocument()).toBe(false);
    expect(shell.calls.map((c) => c.name)).toContain('plugin:dialog|save');
    expect(shell.files.get(MINE)).toBe(saved);
    undo();
    const back = projectStore.getState();
    expect([back.projectName, back.currentProjectPath, back.project.tempo, back.project.timeSignature]).toEqual(['Mein Lied', MINE, 96, [3, 4]]);
    expect(back.project.tracks[0].notes.map((n) => n.pitch)).toEqual([60, 62, 64]);
    expect(hasUnsavedWork()).toBe(false);
    redo();
    expect([projectStore.getState().projectName, projectStore.getState().currentProjectPath]).toEqual([UNTITLED, null]);
    // No piano roll in this page: the tour does not start.
    expect(await started).toBe(false);
    detach();
  });
});

describe('the offer at start', () => {
  // The start as the main view's launch store holds it, settled by the test.
  const launchOf = (damaged: boolean) => {
    let state = { settled: false, damaged: false };
    const listeners = new Set<(s: typeof state) => void>();
    return {
      getState: () => state,
      subscribe: (l: (s: typeof state) => void) => (listeners.add(l), () => void listeners.delete(l)),
      settle: () => {
        state = { settled: true, damaged };
        for (const l of [...listeners]) l(state);
      },
    };
  };

  it.each([
    ['an empty first start', false, true],
    ['a start that found a record of unsaved work it could not read', true, false],
  ])('%s: offered %s once the start has settled', async (_what, damaged, offered) => {
    vi.useFakeTimers();
    try {
      projectStore.getState().resetSession();
      tutorialStore.setState({ hasCompletedTutorial: false, hasOptedOut: false, dismissCount: 0 });
      tourStore.setState({ welcome: false });
      const launch = launchOf(damaged);
      const stop = installTourOffer(launch);
      // Not before the start has settled: the song it brings may still come.
      await vi.advanceTimersByTimeAsync(5000);
      expect(tourStore.getState().welcome).toBe(false);
      launch.settle();
      await vi.advanceTimersByTimeAsync(OFFER_DELAY_MS);
      expect(tourStore.getState().welcome).toBe(offered);
      stop();
    } finally {
      tourStore.setState({ welcome: false });
      vi.useRealTimers();
    }
  });
});
