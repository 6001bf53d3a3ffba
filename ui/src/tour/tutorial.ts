// The guided tour: the automatic offer, the welcome dialog's two ways out,
// the tour melody, and the cards (driver.js) kept in step with the tour's
// own logic, the stored progress and the document root's markers.
import 'driver.js/dist/driver.css';
import './tour.css';
import { driver, type Driver, type PopoverDOM } from 'driver.js';
import { createStore } from 'zustand/vanilla';
import { presetDisplayName } from '../harmony/presets';
import { currentLanguage, translate, type Text } from '../i18n';
import { fourPartRow, placementLabel } from '../sidebar/fourPartTexts';
import { labelNextChange, recordTimelineChange } from '../history/undo';
import { starterBarCount, STARTER_KEY, STARTER_SCALE, STARTER_TEMPO, starterNotes } from '../melody/starter';
import { transportControls } from '../playback/transportState';
import type { Project, Track } from '../project/model';
import { UNTITLED } from '../project/projectFile';
import { projectStore } from '../project/projectStore';
import { onAppEvent, type AppEvent } from '../shell/appEvents';
import { prefersReducedMotion } from '../shell/motion';
import { tutorialStore } from '../stores/otherStores';
import { cardLeaves, centreMelody, clearAids, hideArrows, scheduleArrows, showArrows, showFirstStepAids } from './tourAids';
import { TourMachine } from './tourMachine';
import { OFFER_DELAY_MS, TOUR_LENGTH, TOUR_STEPS, spelledBarCount } from './tourSteps';

export const MELODY_WAIT_MS = 1800;

export interface TourView {
  welcome: boolean;
  active: boolean;
}

export const tourStore = createStore<TourView>()(() => ({ welcome: false, active: false }));

const ROOT_STATUS = 'data-qv-tutorial-status';
const ROOT_STEP = 'data-qv-tutorial-step';

let cards: Driver | null = null;
let machine: TourMachine | null = null;
let finishAction: 'clear' | 'keep' = 'clear';
let endState: 'exited' | 'finished' = 'exited';
let stopEvents: (() => void) | null = null;
let stopKeys: (() => void) | null = null;
let ending = false;
// Bumped on every step change; a card that finished leaving after a newer change does not move.
let moveSerial = 0;
let leaving = false;
let presetListOpened = false;
let progressShown: string | null = null;
let closeExportDialog: () => void = () => {};
let showPianoRoll: () => void = () => {};

/** The export dialog's close function, which the tour calls on entering most steps. */
export function provideExportClose(close: () => void): void {
  closeExportDialog = close;
}

/** Brings the piano roll in place of the sheet music: the tour's cards point into it. */
export function providePianoRollView(show: () => void): void {
  showPianoRoll = show;
}

export const isTourActive = () => cards !== null;

// ---- Focus ring and listen prompt ----

let ring: { el: HTMLElement; frame: number } | null = null;
let listenPrompt: HTMLElement | null = null;
const LISTEN_LABELS: Record<string, Text> = { 'listen-melody': 'Listen to the melody', listen: 'Listen to your harmony', 'listen-fuller': 'Listen to the fuller harmony' };

function hideRing(): void {
  if (!ring) return;
  cancelAnimationFrame(ring.frame);
  ring.el.remove();
  ring = null;
}

function hideListenPrompt(): void {
  listenPrompt?.remove();
  listenPrompt = null;
}

/** A ring 10 px outside the step's target, following it every frame, above the tour's overlay. */
function showRing(index: number): void {
  hideRing();
  const step = TOUR_STEPS[index];
  if (!step.targetSelector || !['transport-play', 'generate-hero', 'adjust-group'].includes(step.visualTreatment)) return;
  const el = document.createElement('div');
  const extra = step.visualTreatment === 'transport-play' ? ' qv-tutorial-play-focus-ring-overlay'
    : step.visualTreatment === 'adjust-group' ? ` qv-tutorial-${step.id === 'choose-three-voices' ? 'voice' : 'placement'}-focus-ring-overlay` : '';
  el.className = `qv-tutorial-action-focus-ring-overlay${extra}`;
  el.setAttribute('aria-hidden', 'true');
  document.body.append(el);
  const follow = () => {
    const target = document.querySelector(step.targetSelector!);
    const r = target?.getBoundingClientRect();
    if (r) Object.assign(el.style, { left: `${r.left - 10}px`, top: `${r.top - 10}px`, width: `${r.width + 20}px`, height: `${r.height + 20}px` });
    if (ring) ring.frame = requestAnimationFrame(follow);
  };
  ring = { el, frame: 0 };
  follow();
}

// ---- The card follows its control ----

// The cards are placed again when the window is resized or scrolled, not when
// the page moves under them (the header or the transport bar taking a second
// row moves the controls below it): each frame the control the
// card points at is looked at, and when it moved the card, the highlight and
// the arrows are placed again. Step 0's card has a place of its own (the
// tour's aids).
let anchorFrame = 0;
let anchorPlace = '';

function followAnchor(): void {
  anchorFrame = requestAnimationFrame(followAnchor);
  const step = machine?.step;
  if (!cards?.isActive() || leaving || !step?.targetSelector || step.visualTreatment === 'melody-workspace-arrow') {
    anchorPlace = '';
    return;
  }
  const r = document.querySelector(step.targetSelector)?.getBoundingClientRect();
  const place = r ? `${step.id} ${r.left} ${r.top} ${r.width} ${r.height}` : '';
  if (place === anchorPlace) return;
  // A new step is placed by its own drawing; only a move within a step places it again.
  if (place && anchorPlace.startsWith(`${step.id} `)) {
    cards.refresh();
    scheduleArrows();
  }
  anchorPlace = place;
}

function stopFollowingAnchor(): void {
  cancelAnimationFrame(anchorFrame);
  anchorFrame = 0;
  anchorPlace = '';
}

function showListenPrompt(stepId: string): void {
  hideListenPrompt();
  const area = document.querySelector('[data-tutorial="piano-roll-workspace"]')?.getBoundingClientRect();
  const el = document.createElement('div');
  el.className = 'qv-tutorial-listen-prompt';
  el.setAttribute('data-testid', 'tour-listen-prompt');
  if (area) Object.assign(el.style, { left: `${area.left + area.width / 2}px`, top: `${area.top + 44}px` });
  const dot = document.createElement('span');
  dot.className = 'qv-tutorial-listen-prompt__dot';
  const label = document.createElement('span');
  label.textContent = translate(LISTEN_LABELS[stepId] ?? 'Listen to your harmony');
  const skip = document.createElement('button');
  skip.type = 'button';
  skip.textContent = translate('Skip to next step');
  skip.addEventListener('click', () => {
    transportControls.stop();
    machine?.goNext();
  });
  el.append(dot, label, skip);
  document.body.append(el);
  listenPrompt = el;
}

function choiceName(event: AppEvent): string | null {
  if (typeof event.preset === 'string') return presetDisplayName(event.preset);
  if (typeof event.voices === 'number') return event.voices === 1 ? translate('1 voice') : translate('{0} voices', [event.voices]);
  if (event.placement === 'above' || event.placement === 'below' || event.placement === 'both') return placementLabel(event.placement);
  return null;
}

function setRoot(index: number, status: string): void {
  const root = document.documentElement;
  root.setAttribute(ROOT_STATUS, status);
  root.setAttribute(ROOT_STEP, String(index + 1));
}

function clearRoot(): void {
  const root = document.documentElement;
  root.classList.remove('qv-tutorial-defer-play-card');
  root.removeAttribute(ROOT_STATUS);
  root.removeAttribute(ROOT_STEP);
}

function decorate(popover: PopoverDOM): void {
  const m = machine;
  if (!m) return;
  const step = m.step;
  const wrapper = popover.wrapper;
  wrapper.dataset.tutorialStepId = step.id;
  wrapper.dataset.tutorialStepStatus = m.status;
  wrapper.setAttribute('data-testid', 'tour-card');
  if (step.id === 'choose-fuller-placement') popover.description.textContent = placementStepText();
  setRoot(m.index, m.status);
  wrapper.querySelector('.qv-tutorial-action-state')?.remove();
  const line = m.statusLine(translate);
  if (line !== null) {
    const el = document.createElement('div');
    el.className = `qv-tutorial-action-state qv-tutorial-action-state--${m.status}`;
    el.setAttribute('role', m.status === 'failure' ? 'alert' : 'status');
    el.setAttribute('aria-live', 'polite');
    el.setAttribute('data-testid', 'tour-status');
    el.textContent = line;
    popover.description.after(el);
  }
  popover.nextButton.style.display = m.nextVisible() ? '' : 'none';
  // Progress: "Step {0} of {1}" and a bar.
  wrapper.querySelector('.qv-tutorial-progress')?.remove();
  const progress = document.createElement('div');
  progress.className = 'qv-tutorial-progress';
  const label = document.createElement('span');
  label.textContent = translate('Step {0} of {1}', [m.index + 1, TOUR_LENGTH]);
  const bar = document.createElement('span');
  bar.className = 'qv-tutorial-progress__bar';
  // The fill grows from the previous step's value to this one's.
  const fill = `${(((m.index + 1) / TOUR_LENGTH) * 100).toFixed(2)}%`;
  bar.style.width = progressShown ?? fill;
  if (progressShown !== fill && !prefersReducedMotion()) requestAnimationFrame(() => requestAnimationFrame(() => (bar.style.width = fill)));
  else bar.style.width = fill;
  progressShown = fill;
  progress.append(label, bar);
  popover.title.before(progress);
  const last = m.index === TOUR_LENGTH - 1;
  if (!last) {
    const exit = document.createElement('button');
    exit.type = 'button';
    exit.className = 'qv-tutorial-exit';
    exit.textContent = translate('Exit tour');
    exit.setAttribute('data-testid', 'tour-exit');
    exit.addEventListener('click', () => endTour('exited'));
    popover.footer.prepend(exit);
  } else {
    popover.previousButton.style.display = 'none';
    if (!popover.title.querySelector('.qv-tutorial-finish-check')) {
      const check = document.createElement('span');
      check.className = 'qv-tutorial-finish-check';
      check.setAttribute('aria-hidden', 'true');
      check.textContent = '✓ ';
      popover.title.prepend(check);
    }
    const keep = document.createElement('button');
    keep.type = 'button';
    keep.textContent = translate('Keep this demo');
    keep.setAttribute('data-testid', 'tour-keep');
    keep.addEventListener('click', () => {
      finishAction = 'keep';
      endTour('finished');
    });
    popover.footerButtons.prepend(keep);
  }
}

const popoverEl = () => document.querySelector<HTMLElement>('.driver-popover');

/** The aids of a freshly drawn card: step 0's place, marks and arrows; arrows to the preset selector, Export and the drag handle. */
function showAidsFor(index: number): void {
  clearAids();
  const step = TOUR_STEPS[index];
  if (step.visualTreatment === 'melody-workspace-arrow') {
    showFirstStepAids(popoverEl);
    return;
  }
  const arrowed = step.visualTreatment === 'export-region' || step.visualTreatment === 'drag-export' || (step.visualTreatment === 'preset-spotlight' && !presetListOpened);
  if (arrowed && step.targetSelector) {
    const selector = step.targetSelector;
    showArrows(popoverEl, () => Array.from(document.querySelectorAll(selector)).slice(0, 1));
  }
}

/**
 * The placement step's words, as the placement row stands when the card shows: where four-part writing leaves
 * one placement for the melody and voice count, the row's own sentence on why only it is shown.
 */
export function placementStepText(): string {
  const s = projectStore.getState();
  const melody = s.project.tracks.find((t) => t.type === 'melody')?.notes.map((n) => n.pitch) ?? [];
  return fourPartRow(s.harmonySettings, melody)?.texts.singleOption ?? translate(TOUR_STEPS.find((t) => t.id === 'choose-fuller-placement')!.description);
}

function stepText(index: number): { title: string; description: string } {
  const s = TOUR_STEPS[index];
  const description = index === 0 ? translate(s.description, [spelledBarCount(starterBarCount(), currentLanguage())]) : translate(s.description);
  return { title: translate(s.title), description };
}

function buildCards(): Driver {
  const generateSmall = window.innerWidth <= 760;
  return driver({
    popoverClass: 'qv-tutorial',
    animate: !prefersReducedMotion(),
    smoothScroll: false,
    overlayOpacity: 0.4,
    stagePadding: 12,
    stageRadius: 8,
    overlayClickBehavior: () => {},
    allowKeyboardControl: true,
    showProgress: true,
    progressText: translate('{{current}} of {{total}}'),
    nextBtnText: translate('Next'),
    prevBtnText: translate('Back'),
    doneBtnText: translate('Start creating'),
    steps: TOUR_STEPS.map((s, i) => {
      const generate = s.visualTreatment === 'generate-hero';
      const preset = s.visualTreatment === 'preset-spotlight';
      const side = generateSmall && generate ? 'bottom' : generateSmall && preset ? 'top' : s.placement.side === 'over' ? undefined : s.placement.side;
      const align = generateSmall && generate ? 'start' : generateSmall && preset ? 'center' : s.placement.align;
      return {
        element: s.targetSelector ?? undefined,
        ...(generate ? { stagePadding: 10, stageRadius: 22 } : {}),
        popover: { ...stepText(i), side, align, popoverClass: s.popoverClass },
      };
    }),
    onPopoverRender: (popover) => {
      decorate(popover);
      const index = machine?.index;
      if (index !== undefined) requestAnimationFrame(() => {
        if (machine?.index === index && !leaving) showAidsFor(index);
      });
    },
    onNextClick: () => {
      if (machine?.index === TOUR_LENGTH - 1) {
        finishAction = 'clear';
        endTour('finished');
      } else machine?.next();
    },
    onPrevClick: () => machine?.goBack(),
    onCloseClick: () => endTour('exited'),
    onDestroyed: () => {
      if (!ending) finishEnding();
    },
  });
}

function refreshCard(): void {
  const wrapper = popoverEl();
  if (!wrapper || !machine || leaving) return;
  const popover = {
    wrapper, description: wrapper.querySelector('.driver-popover-description') as HTMLElement, title: wrapper.querySelector('.driver-popover-title') as HTMLElement,
    nextButton: wrapper.querySelector('.driver-popover-next-btn') as HTMLButtonElement, previousButton: wrapper.querySelector('.driver-popover-prev-btn') as HTMLButtonElement,
    footer: wrapper.querySelector('.driver-popover-footer') as HTMLElement, footerButtons: wrapper.querySelector('.driver-popover-navigation-btns') as HTMLElement,
  } as PopoverDOM;
  wrapper.querySelector('.qv-tutorial-exit')?.remove();
  wrapper.querySelector('[data-testid="tour-keep"]')?.remove();
  decorate(popover);
}

function runTour(): void {
  finishAction = 'clear';
  endState = 'exited';
  cards = buildCards();
  machine = new TourMachine({
    now: () => (performance.timeOrigin ?? 0) + performance.now(),
    schedule: (ms, fn) => {
      const t = setTimeout(fn, ms);
      return () => clearTimeout(t);
    },
    render: refreshCard,
    moved: (index) => {
      // A generate card hands over to a play card: the play card shows once the generate card has left.
      const from = cards?.getActiveIndex();
      if (from !== undefined && TOUR_STEPS[from]?.visualTreatment === 'generate-hero' && TOUR_STEPS[index].visualTreatment === 'transport-play' && !prefersReducedMotion()) {
        document.documentElement.classList.add('qv-tutorial-defer-play-card');
        setTimeout(() => document.documentElement.classList.remove('qv-tutorial-defer-play-card'), 360);
      }
      hideListenPrompt();
      showRing(index);
      tutorialStore.setState({ currentStep: index });
      presetListOpened = false;
      clearAids();
      if (!cards?.isActive()) return;
      // The card plays its leaving animation before the next one shows.
      const serial = ++moveSerial;
      leaving = true;
      const old = popoverEl();
      void cardLeaves(old).then(() => {
        if (serial !== moveSerial) return;
        leaving = false;
        if (cards?.isActive() && machine) cards.moveTo(machine.index);
        for (const card of [old, popoverEl()]) card?.classList.remove('qv-tutorial-card-leaving', 'qv-tutorial-first-card-placed');
      });
    },
    finished: () => endTour('finished'),
    choiceName,
    onPlaybackSeen: (step) => {
      hideRing();
      showListenPrompt(step.id);
    },
    onAdjusted: () => hideRing(),
    onPresetListOpened: () => {
      presetListOpened = true;
      hideArrows();
    },
    makeFuller: () => projectStore.getState().setHarmonySettings({ voices: 2, placement: 'below' } as never),
    closeExport: () => closeExportDialog(),
  });
  stopEvents = onAppEvent((e) => {
    if (e.type === 'song.opening') {
      endTour('exited');
      return;
    }
    machine?.handle(e);
  });
  const onKey = (e: KeyboardEvent) => {
    if (!machine || !e.altKey || !e.shiftKey) return;
    if (e.key === 'ArrowRight' || e.key === 'ArrowDown') machine.enter(Math.min(TOUR_LENGTH - 1, machine.index + 1));
    else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') machine.enter(Math.max(0, machine.index - 1));
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  document.addEventListener('keydown', onKey, true);
  stopKeys = () => document.removeEventListener('keydown', onKey, true);
  tourStore.setState({ active: true });
  machine.enter(0);
  cards.drive(0);
  stopFollowingAnchor();
  followAnchor();
}

function finishEnding(): void {
  ending = true;
  machine?.stop();
  moveSerial += 1;
  leaving = false;
  progressShown = null;
  clearAids();
  hideRing();
  stopFollowingAnchor();
  hideListenPrompt();
  stopEvents?.();
  stopKeys?.();
  stopEvents = null;
  stopKeys = null;
  clearRoot();
  if (endState === 'finished') {
    tutorialStore.setState({ hasCompletedTutorial: true, tutorialVersion: 3 });
    if (finishAction === 'clear') {
      const s = projectStore.getState();
      const melody = s.project.tracks.find((t) => t.type === 'melody') ?? s.project.tracks[0];
      if (melody) {
        labelNextChange('Start creating');
        s.setTracks([{ ...melody, notes: [] }]);
      }
    }
  } else {
    tutorialStore.setState((st) => ({ dismissCount: st.dismissCount + 1, tutorialVersion: 3 }));
  }
  finishAction = 'clear';
  endState = 'exited';
  tutorialStore.setState({ currentStep: 0 });
  const c = cards;
  cards = null;
  machine = null;
  if (c?.isActive()) c.destroy();
  tourStore.setState({ active: false });
  ending = false;
}

/** Ends a running tour as finished or exited. */
export function endTour(how: 'exited' | 'finished'): void {
  if (!cards) return;
  endState = how;
  finishEnding();
}

/** Opens the welcome dialog, ending any running tour first. */
export function startTutorial(): void {
  endTour('exited');
  tourStore.setState({ welcome: true });
}

/** "Skip for now" (and Escape): closes the welcome dialog and counts a dismissal. */
export function skipTutorial(optOut: boolean): void {
  endTour('exited');
  tourStore.setState({ welcome: false });
  tutorialStore.setState((st) => ({ hasOptedOut: optOut || st.hasOptedOut, dismissCount: st.dismissCount + 1, tutorialVersion: 3, currentStep: 0 }));
}

/** Resets the tour's progress; the choice never to show it again stays. */
export function resetTutorial(): void {
  tutorialStore.setState({ hasCompletedTutorial: false, dismissCount: 0, currentStep: 0 });
}

function tourMelody(): Track {
  return { id: 'melody', type: 'melody', name: translate('Melody'), instrument: 'piano', muted: false, solo: false, visible: true, notes: starterNotes() };
}

function melodyNoteVisible(): boolean {
  const area = document.querySelector('[data-tutorial="piano-roll-workspace"]');
  if (!area) return false;
  const box = area.getBoundingClientRect();
  return Array.from(area.querySelectorAll('.prv-note[data-track-id="melody"]')).some((n) => {
    const r = n.getBoundingClientRect();
    return r.width > 0 && r.bottom > box.top && r.top < box.bottom && r.right > box.left && r.left < box.right;
  });
}

const workspaceShown = () => document.querySelector('[data-tutorial="piano-roll-workspace"]') !== null;

/**
 * "Start Tour": the tour melody in, then the tour once a melody note shows in the workspace.
 *
 * The tour's song is a document of its own, untitled: a save asks for its name and never writes it
 * over the file of the song it replaced. One Undo brings that song back with its tempo, meter, name
 * and file. Started from the sheet music, the piano roll comes first; the wait for a note begins
 * once its workspace is in the page.
 */
export function beginTour(): Promise<boolean> {
  endTour('exited');
  transportControls.stop();
  showPianoRoll();
  const s = projectStore.getState();
  const open = s.project;
  recordTimelineChange(
    { meter: { timeSignature: open.timeSignature, pickupBeats: open.pickupBeats }, tempo: open.tempo,
      document: { name: s.projectName, path: s.currentProjectPath, createdAt: s.projectCreatedAt } },
    { meter: { timeSignature: [4, 4] }, tempo: STARTER_TEMPO, document: { name: UNTITLED, path: null, createdAt: null } },
  );
  labelNextChange('Guided tour');
  const project: Project = { ...open, tempo: STARTER_TEMPO, timeSignature: [4, 4], key: STARTER_KEY, scale: STARTER_SCALE, tracks: [tourMelody()] };
  delete project.pickupBeats;
  projectStore.setState({
    project, projectName: UNTITLED, currentProjectPath: null, projectCreatedAt: null,
    selectedTrackId: 'melody', auxSelectedTrackIds: [],
  });
  projectStore.getState().requestViewportReset();
  const viewBy = performance.now() + MELODY_WAIT_MS;
  let until = Infinity;
  return new Promise((resolve) => {
    let still = 0;
    const look = () => {
      if (until === Infinity) {
        if (workspaceShown()) until = performance.now() + MELODY_WAIT_MS;
        else if (performance.now() > viewBy) return resolve(false);
        else return void requestAnimationFrame(look);
      }
      // While waiting, keep the melody's middle at 48 % of the workspace's height; the tour starts
      // once a note shows and the view has held still for two frames (the view reset may scroll
      // after the notes appear), or at the end of the wait when a note shows at all.
      still = centreMelody() ? 0 : still + 1;
      const visible = melodyNoteVisible();
      if (visible && (still >= 2 || performance.now() > until)) {
        runTour();
        tourStore.setState({ welcome: false });
        resolve(true);
      } else if (performance.now() > until) resolve(false);
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
}

/** Whether the tour is offered at start: not done, not refused, dismissed fewer than twice, and an empty first track. */
export function shouldOffer(record: { hasCompletedTutorial: boolean; hasOptedOut: boolean; dismissCount: number }, firstTrackEmpty: boolean): boolean {
  return !record.hasCompletedTutorial && !record.hasOptedOut && record.dismissCount < 2 && firstTrackEmpty;
}

/** The start as the offer sees it: once it has settled, and whether it found a record of unsaved work it could not read. */
export interface LaunchState {
  getState(): { settled: boolean; damaged: boolean };
  subscribe(listener: (state: { settled: boolean; damaged: boolean }) => void): () => void;
}

/**
 * The automatic offer at application start; called once by the main view. It
 * comes once the start has settled (the last song it brings back is there),
 * and never after a start that found a record of unsaved work it could not
 * read: whoever had work is no newcomer, whatever the song shown.
 */
export function installTourOffer(launch: LaunchState): () => void {
  let hadNotes = false;
  const unsub = projectStore.subscribe((st) => {
    if (st.project.tracks.some((t) => t.notes.length > 0)) hadNotes = true;
  });
  const first = () => projectStore.getState().project.tracks[0];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    timer = setTimeout(() => {
      if (hadNotes || launch.getState().damaged) return;
      if (shouldOffer(tutorialStore.getState(), (first()?.notes.length ?? 0) === 0)) startTutorial();
    }, OFFER_DELAY_MS);
  };
  let offLaunch = () => {};
  if (launch.getState().settled) arm();
  else {
    offLaunch = launch.subscribe((st) => {
      if (!st.settled) return;
      offLaunch();
      arm();
    });
  }
  if ((first()?.notes.length ?? 0) > 0) hadNotes = true;
  // An opening song skips the welcome dialog.
  const opening = onAppEvent((e) => {
    if (e.type === 'song.opening' && tourStore.getState().welcome) {
      tourStore.setState({ welcome: false });
      tutorialStore.setState((st) => ({ dismissCount: st.dismissCount + 1 }));
    }
  });
  return () => {
    clearTimeout(timer);
    offLaunch();
    unsub();
    opening();
  };
}
