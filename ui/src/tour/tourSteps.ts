// The guided tour's thirteen steps: where each card points, what it says,
// and the application event that moves it on.
import type { Text } from '../i18n';

export type TourStatus = 'viewing' | 'waiting' | 'success' | 'failure' | 'declined' | 'stalled';

export type ExpectedAction =
  | { type: 'manual' }
  | { type: 'event'; eventTypes: string[]; advanceEventTypes?: string[]; failureEventTypes?: string[]; allowedPresets?: string[]; allowedVoices?: number[]; allowedPlacements?: string[] };

export interface TourStep {
  id: string;
  index: number;
  targetSelector: string | null;
  title: Text;
  description: Text;
  placement: { side: 'left' | 'right' | 'bottom' | 'over'; align: 'start' | 'center' | 'end' };
  popoverClass: string;
  visualTreatment: string;
  expectedAction: ExpectedAction;
  manualNextAllowed: boolean;
  waitingMicrocopy?: Text;
  successMicrocopy?: Text;
  failureMicrocopy?: Text;
  stalledMicrocopy?: Text;
  declinedMicrocopy?: Text;
  autoAdvanceDelayMs?: number;
}

const target = (name: string) => `[data-tutorial="${name}"]`;
// A start that fails (no sound output) is the play steps' failure: pressing
// Play again fails the same way, so the step stalls at once and offers Next.
const play = (advance: boolean): ExpectedAction => ({
  type: 'event', eventTypes: ['transport.play.started'], failureEventTypes: ['transport.play.failed'],
  ...(advance ? { advanceEventTypes: ['transport.play.ended'] } : {}),
});
const generate: ExpectedAction = { type: 'event', eventTypes: ['harmony.generate.succeeded'], failureEventTypes: ['harmony.generate.failed'] };
const PLAY_STALLED = "Still waiting on playback. If you can't hear anything, check your audio output, then press Next to carry on.";
const GENERATE_TEXTS: Partial<TourStep> = {
  waitingMicrocopy: 'Click Generate to continue.', successMicrocopy: 'New harmony created.', failureMicrocopy: "That didn't finish. Press Generate again.",
  stalledMicrocopy: "Generate isn't completing on this machine. Press Next to carry on with the tour.", autoAdvanceDelayMs: 1300,
};

type Row = Omit<TourStep, 'index' | 'popoverClass'>;
const CARD_CLASSES = [
  'qv-tutorial-step-one-card', 'qv-tutorial-step-melody-play-card', 'qv-tutorial-step-two-card', 'qv-tutorial-step-three-card', 'qv-tutorial-step-four-card',
  'qv-tutorial-step-five-card', 'qv-tutorial-step-voices-card', 'qv-tutorial-step-placement-card', 'qv-tutorial-step-six-card', 'qv-tutorial-step-seven-card',
  'qv-tutorial-step-eight-card', 'qv-tutorial-step-nine-card', 'qv-tutorial-finish-card',
];

const ROWS: Row[] = [
  { id: 'melody-loaded', targetSelector: target('piano-roll-workspace'), placement: { side: 'right', align: 'end' }, visualTreatment: 'melody-workspace-arrow',
    title: 'Start with the melody.', description: "There's a {0}-bar hook loaded already, so you've got something to harmonize. Later, import a MIDI file or draw your own melody right here.",
    expectedAction: { type: 'manual' }, manualNextAllowed: true },
  { id: 'listen-melody', targetSelector: target('playback-play-button'), placement: { side: 'bottom', align: 'start' }, visualTreatment: 'transport-play',
    title: 'Hear the melody by itself.', description: 'Click Play once so you know what the plain melody sounds like before harmony.', expectedAction: play(true), manualNextAllowed: false,
    waitingMicrocopy: 'Click Play to hear the melody.', successMicrocopy: 'Melody playback started.', stalledMicrocopy: PLAY_STALLED },
  { id: 'choose-simple-preset', targetSelector: target('preset-selector'), placement: { side: 'left', align: 'end' }, visualTreatment: 'preset-spotlight',
    title: 'Choose a simple harmony style.', description: 'Thirds or Sixths. Both track the melody closely, so the harmony is easy to follow on a first pass.',
    expectedAction: { type: 'event', eventTypes: ['preset.selected'], allowedPresets: ['simple-harmony-3rds', 'simple-harmony-6ths'] }, manualNextAllowed: false,
    waitingMicrocopy: 'Pick Thirds or Sixths.', successMicrocopy: 'Style selected.', declinedMicrocopy: '{choice} is a good one. Come back to it after the tour. For now, pick Thirds or Sixths.', autoAdvanceDelayMs: 450 },
  { id: 'generate-harmony', targetSelector: target('generate-button'), placement: { side: 'left', align: 'center' }, visualTreatment: 'generate-hero',
    title: 'Generate.', description: 'Create harmony from your melody.', expectedAction: generate, manualNextAllowed: false, ...GENERATE_TEXTS },
  { id: 'listen', targetSelector: target('playback-play-button'), placement: { side: 'bottom', align: 'start' }, visualTreatment: 'transport-play',
    title: 'Click Play to hear your harmony.', description: 'Listen to how it fits your melody.', expectedAction: play(true), manualNextAllowed: false,
    waitingMicrocopy: 'Click Play to continue.', successMicrocopy: 'Playback started.', stalledMicrocopy: PLAY_STALLED },
  { id: 'make-it-fuller', targetSelector: target('preset-selector'), placement: { side: 'left', align: 'center' }, visualTreatment: 'preset-spotlight',
    title: "Let's make it fuller.", description: 'Choose Full or Four-Part (SATB) so the next result has a richer harmonic shape.',
    expectedAction: { type: 'event', eventTypes: ['preset.selected'], allowedPresets: ['basic-triads', 'four-part-satb'] }, manualNextAllowed: false,
    waitingMicrocopy: 'Choose Full or Four-Part (SATB).', successMicrocopy: 'Fuller style selected.', declinedMicrocopy: '{choice} is a good one. Come back to it after the tour. For now, pick Full or Four-Part (SATB).', autoAdvanceDelayMs: 450 },
  { id: 'choose-three-voices', targetSelector: target('voice-count'), placement: { side: 'left', align: 'center' }, visualTreatment: 'adjust-group',
    title: 'Choose three voices.', description: 'Use three harmony voices so the next pass sounds noticeably fuller.',
    expectedAction: { type: 'event', eventTypes: ['settings.voices.changed'], allowedVoices: [3] }, manualNextAllowed: false,
    waitingMicrocopy: 'Select 3 voices to continue.', successMicrocopy: 'Three voices selected.', declinedMicrocopy: 'This step needs three voices. Pick 3 and the tour moves on.', autoAdvanceDelayMs: 450 },
  { id: 'choose-fuller-placement', targetSelector: target('placement-controls'), placement: { side: 'left', align: 'center' }, visualTreatment: 'adjust-group',
    title: 'Choose where they sit.', description: 'Below is warmer, Above is brighter, Both spreads the parts either side of the melody.',
    expectedAction: { type: 'event', eventTypes: ['settings.placement.changed'], allowedPlacements: ['below', 'above', 'both'] }, manualNextAllowed: false,
    waitingMicrocopy: 'Choose a placement to continue.', successMicrocopy: 'Placement selected.', autoAdvanceDelayMs: 450 },
  { id: 'generate-fuller-harmony', targetSelector: target('generate-button'), placement: { side: 'left', align: 'center' }, visualTreatment: 'generate-hero',
    title: 'Generate again.', description: 'Build the new harmony with your updated style.', expectedAction: generate, manualNextAllowed: false, ...GENERATE_TEXTS },
  { id: 'listen-fuller', targetSelector: target('playback-play-button'), placement: { side: 'bottom', align: 'start' }, visualTreatment: 'transport-play',
    title: 'Listen to the difference.', description: 'Hear how the fuller harmony changes the sound.', expectedAction: play(true), manualNextAllowed: false,
    waitingMicrocopy: 'Click Play to continue.', successMicrocopy: 'Playback started.', stalledMicrocopy: PLAY_STALLED },
  { id: 'export', targetSelector: target('export-button'), placement: { side: 'left', align: 'start' }, visualTreatment: 'export-region',
    title: 'Export your harmony.', description: "When you're ready, use Export to save your harmony as a MIDI file.", expectedAction: { type: 'manual' }, manualNextAllowed: true,
    waitingMicrocopy: 'Click Next to see another export option.' },
  { id: 'drag-to-daw', targetSelector: target('midi-drag'), placement: { side: 'left', align: 'center' }, visualTreatment: 'drag-export',
    title: 'Or drag it into your DAW.', description: 'On desktop, you can drag a combined MIDI arrangement directly from here into your DAW.', expectedAction: { type: 'manual' }, manualNextAllowed: true },
  { id: 'finish', targetSelector: null, placement: { side: 'over', align: 'center' }, visualTreatment: 'finish-card',
    title: 'You just created your first harmony.', description: 'Bring in your own melody and the rest works the same way. The tour is in the Help menu whenever you want it again.',
    expectedAction: { type: 'manual' }, manualNextAllowed: true },
];

export const TOUR_STEPS: readonly TourStep[] = ROWS.map((r, index) => ({ ...r, index, popoverClass: `qv-tutorial ${CARD_CLASSES[index]}` }));
export const TOUR_LENGTH = TOUR_STEPS.length;
export const PLAY_STALL_MS = 25_000;
export const OFFER_DELAY_MS = 500;

const SMALL = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve'];

/** The bar count as the step 0 card says it: words up to twelve in English, digits otherwise. */
export function spelledBarCount(n: number, language: string): string {
  return language === 'en' && n >= 0 && n <= 12 ? SMALL[n] : String(n);
}
