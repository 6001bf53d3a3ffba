// The user's preferences: one persisted record under "tessiro-settings".
import { createPersistedStore } from './persisted';
import { readText, removeKey } from './storage';

export type Theme = 'dark' | 'light' | 'system';
export type UiScale = 90 | 100 | 110 | 125 | 150;
export const UI_SCALES: readonly UiScale[] = [90, 100, 110, 125, 150];

export interface SettingsRecord {
  theme: Theme;
  uiScale: UiScale;
  animations: boolean;
  metronomeVolume: number;
  hearNotesWhileEditing: boolean;
  showVelocityLane: boolean;
  midiInputDeviceId: string | null;
  countInBars: 0 | 1 | 2;
  recordMetronome: boolean;
  recordVelocityFromKeyboard: boolean;
  defaultSnapGrid: '1/4' | '1/8' | '1/16' | 'off';
  hostFollowScrollsGrid: boolean;
  playheadFollowMode: 'continuous' | 'page';
  lightKeysDuringPlayback: boolean;
  transportShowSixteenths: boolean;
  transportTimeDisplay: 'bars' | 'time';
  noteNaming: 'follow-key' | 'sharps' | 'flats';
  noteNamingOverride: 'follow-key' | 'sharps' | 'flats' | null;
  autoSave: boolean;
  autoSaveInterval: 1 | 2 | 5 | 10;
  askBeforeReplacingNotes: boolean;
  pairNoteToKeep: 'highest' | 'loudest' | 'first';
  defaultTempo: number;
  defaultTimeSignature: [number, number];
  restoreSessionOnLaunch: boolean;
  projectFilesLocation: string | null;
  defaultExportLocation: string | null;
  defaultPreset: string;
  defaultVoiceCount: 1 | 2 | 3;
  defaultPlacement: 'above' | 'below' | 'both';
  chordLabelStyle: 'names' | 'numerals' | 'both';
  chordShowBassNote: boolean;
  scoreChordNames: boolean;
  scoreRhythmGrid: 0.5 | 0.25 | 0.125;
  scoreTriplets: boolean;
  scoreVoiceLeadingMarks: boolean;
  scoreZoom: number;
  scoreChordAlternatives: boolean;
  scorePaperSize: 'letter' | 'a4';
  scoreColorVoices: boolean;
  noteLabels: 'on' | 'hover';
  scaleNumbers: boolean;
  showNoteValues: boolean;
  dragDropSeparateTracks: boolean;
  exportTrackNameLanguage: 'english' | 'app';
  randomizeIncludesAdvancedShaping: boolean;
  masterVolume: number;
  loopPlayback: boolean;
  confirmQuitWithUnsavedChanges: boolean;
  playbackMetronome: boolean;
  defaultInstrument: string;
  defaultKey: string | null;
  defaultScale: string;
  exportMode: string;
  exportKind: string;
  exportScoreFormat: string;
  exportScoreLayout: string;
  exportHarmonyOnly: boolean;
  exportSetInstruments: boolean;
  // Stored with the rest; no view of the desktop front end reads them.
  previewVolume: number;
  keyClickSound: boolean;
  autoScrollOnPlayback: boolean;
  showVelocityIndicators: boolean;
  scaleLockDefault: boolean;
  undoHistoryLimit: number;
  perPartMidiChannels: boolean;
  hostSendsMelody: boolean;
}

export const SETTINGS_KEY = 'tessiro-settings';
export const LEGACY_VOLUME_KEY = 'tessiro.masterVolume';

const LETTER_REGIONS = new Set(['US', 'CA', 'MX', 'PH', 'CL', 'CO', 'VE', 'PR', 'GT', 'CR', 'PA', 'SV', 'NI', 'HN', 'DO']);

/** "letter" or "a4" from the region that the browser's language implies. */
export function defaultPaperSize(language: string | undefined): 'letter' | 'a4' {
  try {
    const region = new Intl.Locale(language || 'en-US').maximize().region;
    return !region || LETTER_REGIONS.has(region) ? 'letter' : 'a4';
  } catch {
    return 'letter';
  }
}

export function settingsDefaults(): SettingsRecord {
  return {
    theme: 'dark', uiScale: 100, animations: true, metronomeVolume: 60, hearNotesWhileEditing: true,
    showVelocityLane: false, midiInputDeviceId: null, countInBars: 1, recordMetronome: true,
    recordVelocityFromKeyboard: false, defaultSnapGrid: '1/4', hostFollowScrollsGrid: false,
    playheadFollowMode: 'continuous', lightKeysDuringPlayback: true, transportShowSixteenths: true,
    transportTimeDisplay: 'bars', noteNaming: 'follow-key', noteNamingOverride: null, autoSave: true,
    autoSaveInterval: 2, askBeforeReplacingNotes: true, pairNoteToKeep: 'loudest', defaultTempo: 120,
    defaultTimeSignature: [4, 4], restoreSessionOnLaunch: false, projectFilesLocation: null,
    defaultExportLocation: null, defaultPreset: 'simple-harmony-3rds', defaultVoiceCount: 1,
    defaultPlacement: 'below', chordLabelStyle: 'names', chordShowBassNote: false, scoreChordNames: false,
    scoreRhythmGrid: 0.25, scoreTriplets: true, scoreVoiceLeadingMarks: false, scoreZoom: 1,
    scoreChordAlternatives: false,
    scorePaperSize: defaultPaperSize(typeof navigator === 'undefined' ? undefined : navigator.language),
    scoreColorVoices: false, noteLabels: 'on', scaleNumbers: false, showNoteValues: true,
    dragDropSeparateTracks: true, exportTrackNameLanguage: 'english', randomizeIncludesAdvancedShaping: false,
    masterVolume: 1, loopPlayback: false, confirmQuitWithUnsavedChanges: false, playbackMetronome: false,
    defaultInstrument: 'piano', defaultKey: null, defaultScale: 'major', exportMode: 'separate-tracks',
    exportKind: 'midi', exportScoreFormat: 'pdf', exportScoreLayout: 'piano', exportHarmonyOnly: false,
    exportSetInstruments: false, previewVolume: 80, keyClickSound: true, autoScrollOnPlayback: true,
    showVelocityIndicators: true, scaleLockDefault: false, undoHistoryLimit: 50,
    perPartMidiChannels: false, hostSendsMelody: false,
  };
}

/** Records of an older version: the former stand-alone volume joins the record. */
export function migrateSettings(stored: unknown, fromVersion: number): Partial<SettingsRecord> {
  const state: Record<string, unknown> =
    typeof stored === 'object' && stored !== null && !Array.isArray(stored) ? { ...stored } : {};
  if (fromVersion < 1) {
    const legacy = readText(LEGACY_VOLUME_KEY);
    const volume = legacy === null || legacy.trim() === '' ? NaN : Number(legacy);
    if (Number.isFinite(volume) && volume >= 0 && volume <= 1) {
      state.masterVolume = volume;
      removeKey(LEGACY_VOLUME_KEY);
    }
  }
  return state as Partial<SettingsRecord>;
}

type Setters = {
  [K in keyof SettingsRecord as `set${Capitalize<K & string>}`]: (value: SettingsRecord[K]) => void;
};

export interface SettingsActions {
  setSetting<K extends keyof SettingsRecord>(key: K, value: SettingsRecord[K]): void;
  /** Default key (or null) and optionally its scale; without one the stored scale stays. */
  setDefaultKeyAndScale(key: string | null, scale?: string): void;
  setMany(partial: Partial<SettingsRecord>): void;
  reset(): void;
}

export type SettingsState = SettingsRecord & Setters & SettingsActions;

function clampZoom(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(2.5, Math.max(0.5, value)) : 1;
}

function clampVolume(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 1;
}

function normalise<K extends keyof SettingsRecord>(key: K, value: SettingsRecord[K]): SettingsRecord[K] {
  if (key === 'scoreZoom') return clampZoom(value) as SettingsRecord[K];
  if (key === 'masterVolume') return clampVolume(value) as SettingsRecord[K];
  return value;
}

export function createSettingsStore() {
  return createPersistedStore<SettingsState>(
    settingsDefaults() as SettingsState,
    { key: SETTINGS_KEY, version: 1, migrate: migrateSettings, exclude: ['noteNamingOverride'] },
    (set) => {
      const setters: Record<string, (value: unknown) => void> = {};
      for (const key of Object.keys(settingsDefaults()) as (keyof SettingsRecord)[]) {
        const name = `set${key[0].toUpperCase()}${key.slice(1)}`;
        setters[name] = (value) =>
          set({ [key]: normalise(key, value as never) } as Partial<SettingsState>);
      }
      const actions: SettingsActions = {
        setSetting: (key, value) => set({ [key]: normalise(key, value) } as Partial<SettingsState>),
        setDefaultKeyAndScale: (key, scale) =>
          set((s) => ({ defaultKey: key, defaultScale: scale ?? s.defaultScale })),
        setMany: (partial) => {
          const next: Partial<SettingsRecord> = { ...partial };
          if ('scoreZoom' in next) next.scoreZoom = clampZoom(next.scoreZoom);
          if ('masterVolume' in next) next.masterVolume = clampVolume(next.masterVolume);
          set(next as Partial<SettingsState>);
        },
        reset: () => set(settingsDefaults() as Partial<SettingsState>),
      };
      return { ...(setters as unknown as Setters), ...actions };
    },
  );
}

export const settingsStore = createSettingsStore();
