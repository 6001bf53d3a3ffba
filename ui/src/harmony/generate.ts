// The Generate action: checks the melody, resolves the key, builds and sends
// the request, drops stale answers, and turns the voices into harmony tracks
// with a chord timeline, one undo step and the messages the user sees.
import { createStore } from 'zustand/vanilla';
import { invoke, isDesktopShell } from '../bridge/desktop';
import { isPluginWebView, pluginGenerate } from '../bridge/pluginBridge';
import { currentLanguage, translate, type Text } from '../i18n';
import { MAX_HARMONY_TRACKS, MAX_SONG_NOTES, songNoteCount, type Project, type ProjectNote, type Track } from '../project/model';
import type { HarmonySettings } from '../project/harmonySettings';
import { setRegenerate, setVersionsBusy, withRecordedVersion } from './versions';
import { projectStore } from '../project/projectStore';
import { emitAppEvent } from '../shell/appEvents';
import { dismissError, dismissGenerateHint, showError, showGenerateHint, showStatus } from '../shell/notices';
import { generationStatusStore } from '../stores/otherStores';
import { recordingStore } from '../recording/recordingStore';
import { settingsStore } from '../stores/settingsStore';
import { labelNextChange, resumeHistory, suspendHistory } from '../history/undo';
import { transportControls } from '../playback/transportState';
import { clearChordAlternativesCache } from '../project/documentCommands';
import { resolveKeyForGeneration } from './keyDetection';
import { takeSettingsChangeFromElsewhere } from './settingsOrigin';
import {
  analysePlacement, buildGenerationInput, buildRequest, chordTimeline, cleanupSentence, documentGenerationSignature, drawSeed, firstLayerNumber, generationSignature,
  harmonyTrackNames, placementNotice, readResult, reduceMelodyForRequest, sameNotes, withFourPartPlacement, type PlacementNotice,
} from './request';

export const FAILURE_TEXT = "Tessiro couldn't make a harmony this time. Try Generate again, or pick another preset.";
const MIN_BUSY_MS = 350;
/**
 * A melody of more notes than this gives the page back between the steps of a generation (building the
 * request, reading the answer, applying it, recording the undo step), each a task of its own: in one task
 * they held the page for seconds with a long song. A shorter melody runs them at once.
 */
const LONG_MELODY_NOTES = 4096;
const nextTask = () => new Promise((r) => setTimeout(r, 0));

export interface GenerateState {
  busy: boolean;
  notice: PlacementNotice | null;
  /** The last request sent, for the walk-throughs and diagnostics. */
  lastRequest: unknown;
}

export const generateStore = createStore<GenerateState>()(() => ({ busy: false, notice: null, lastRequest: null }));

let generationNumber = 0;

/** Advances the generation counter so that an answer still on its way is dropped (the main view closing). */
export function abandonPendingGeneration(): void {
  generationNumber++;
}

const tr = (key: Text, ...args: (string | number)[]) => translate(key, args);

/** Keeps a Replace-mode result as a version, in the same change as its tracks. */
function recordHarmonyVersion(tracks: Track[], made: { settings: HarmonySettings; key: string | null; scale: string | null; keySource: 'auto' | 'manual' }, mode: 'add' | 'replace-current'): void {
  const s = projectStore.getState();
  const versions = withRecordedVersion(s.project, made, tracks, mode);
  s.setProject({ ...s.project, harmonyVersions: versions as unknown as Project['harmonyVersions'] });
}

const ENGLISH_COUNTS = ['zero', 'one', 'two', 'three'];

const FLAGS_FILE = 'engine-flags.json';
const FLAG_KEYS = ['tier1', 'pipeline', 'engine'] as const;
let engineFlags: Promise<Partial<Record<(typeof FLAG_KEYS)[number], boolean>>> | null = null;

/** Reads "engine-flags.json" once per page load in the desktop shell; any failure counts as no file. */
export function readEngineFlags(): Promise<Partial<Record<(typeof FLAG_KEYS)[number], boolean>>> {
  engineFlags ??= (async () => {
    if (!isDesktopShell()) return {};
    let text: unknown;
    let path = FLAGS_FILE;
    try {
      const dir = await invoke<string>('plugin:path|resolve_directory', { directory: 'appConfig' });
      path = `${String(dir).replace(/[\\/]+$/, '')}/${FLAGS_FILE}`;
      text = await invoke<unknown>('plugin:fs|read_text_file', { path });
    } catch {
      return {};
    }
    let parsed: unknown;
    try {
      parsed = typeof text === 'string' ? JSON.parse(text) : null;
    } catch {
      parsed = null;
    }
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) {
      console.warn(`[EngineFlags] ${path} exists but could not be applied — NO overrides in effect: not a JSON object`);
      return {};
    }
    const out: Partial<Record<(typeof FLAG_KEYS)[number], boolean>> = {};
    for (const key of FLAG_KEYS) {
      const v = (parsed as Record<string, unknown>)[key];
      if (v === undefined) continue;
      if (typeof v === 'boolean') out[key] = v;
      else console.warn(`[EngineFlags] ${key} must be true or false — ignored`);
    }
    if (Object.keys(out).length) console.info(`[EngineFlags] runtime overrides loaded from ${FLAGS_FILE}`, out);
    return out;
  })();
  return engineFlags;
}

/** Whether the page has an engine to call: the desktop program's or a plug-in's. */
function hasEngineHost(): boolean {
  return isDesktopShell() || isPluginWebView();
}

/** Engine path: the switch file's value, else a page override, else on inside the desktop shell or a plug-in. */
async function enginePathOn(): Promise<boolean> {
  const flags = await readEngineFlags();
  if (typeof flags.engine === 'boolean') return flags.engine;
  const w = globalThis as unknown as { __TESSIRO_ENGINE_PATH__?: unknown };
  if (typeof w.__TESSIRO_ENGINE_PATH__ === 'boolean') return w.__TESSIRO_ENGINE_PATH__;
  return hasEngineHost();
}

/** The signature of the current settings, as the next generation would send them. */
export function currentGenerationSignature(): string {
  return documentGenerationSignature(projectStore.getState());
}

const stamp = (notes: readonly ProjectNote[]) => notes.map((n) => ({ ...n, gen: `${n.pitch}:${n.start}:${n.duration}` }));

interface GenerateOptions {
  quiet?: boolean;
  /** A recalled version made again on the present melody replaces itself. */
  versionMode?: 'add' | 'replace-current';
}

/** Where the engine is reached (the desktop command, or the plug-in's qvGenerate); tests put their own here. */
export const engine = {
  generate: (request: unknown) => (isPluginWebView() ? pluginGenerate(request) : invoke<unknown>('plan_generate_full', { request })),
};

/** The most melody notes the engine harmonizes. */
export const ENGINE_MELODY_NOTES = 100_000;

export async function generateHarmony(options: GenerateOptions = {}): Promise<void> {
  if (generateStore.getState().busy) return;
  dismissGenerateHint();
  dismissError();
  const state = projectStore.getState();
  const melodyTrack = state.project.tracks.find((t) => t.type === 'melody');
  const notes = melodyTrack?.notes ?? [];
  if (notes.length === 0) {
    showGenerateHint(tr('Add at least four notes to the grid, then press Generate. You can draw them on the grid, play them in from a MIDI keyboard, or drop a MIDI or MusicXML file onto the app.'));
    emitAppEvent({ type: 'harmony.generate.failed', message: tr('Harmony needs at least four notes on the grid.') });
    return;
  }
  if (notes.length < 4) {
    const more = 4 - notes.length;
    const word = currentLanguage() === 'en' ? ENGLISH_COUNTS[more] : String(more);
    showGenerateHint(tr('Almost there. Harmony needs at least four notes on the grid, so add {0} more and press Generate again.', word));
    emitAppEvent({ type: 'harmony.generate.failed', message: tr('Harmony needs at least four notes on the grid. Add {0} more.', word) });
    return;
  }
  // A four-part harmony is asked for, and kept, with the placement the panel shows for this melody.
  const settings = withFourPartPlacement(state.harmonySettings, notes);
  const layer = settings.resultHandling === 'layer';
  const existingHarmony = state.project.tracks.filter((t) => t.type === 'harmony');
  const requestedVoices = settings.voices ?? 1;
  if (layer && existingHarmony.length + requestedVoices > MAX_HARMONY_TRACKS) {
    showGenerateHint(tr('Harmony tracks are capped at {0}. Switch to Replace, or clear some to add more.', MAX_HARMONY_TRACKS));
    return;
  }
  if (!options.quiet) {
    transportControls.stop();
    transportControls.seek(0);
  }
  const started = Date.now();
  generateStore.setState({ busy: true });
  if (!options.quiet) showStatus(tr('Generating harmony...'));
  emitAppEvent({ type: 'harmony.generate.started' });
  const mine = ++generationNumber;
  const long = notes.length > LONG_MELODY_NOTES;
  const breathe = async () => {
    if (long) await nextTask();
  };
  const keyBefore = { key: state.project.key, scale: state.project.scale, keySource: state.keySource, lastDetectedFingerprint: state.lastDetectedFingerprint, keyConfidence: state.keyConfidence };
  suspendHistory();
  try {
    const cleaned = reduceMelodyForRequest(notes, state.project.tempo, settingsStore.getState().pairNoteToKeep ?? 'loudest');
    // The engine refuses a longer melody at once: it is not built into a request and sent.
    if (cleaned.notes.length > ENGINE_MELODY_NOTES) throw new Error('the melody has more notes than the engine harmonizes');
    const key = resolveKeyForGeneration(notes, state.project, state.keySource, state.lastDetectedFingerprint);
    if (key.detected) {
      projectStore.setState((s) => ({
        project: { ...s.project, key: key.key, scale: key.scale },
        keySource: 'auto',
        lastDetectedFingerprint: key.fingerprint,
        keyConfidence: key.confidence,
      }));
    }
    await breathe();
    const input = buildGenerationInput({
      melody: cleaned.notes, key: key.key, scale: key.scale, tempo: state.project.tempo, meter: state.project.timeSignature, settings,
    });
    await breathe();
    const on = await enginePathOn();
    if (!on && !hasEngineHost()) throw new Error('Harmony generation requires the Tessiro desktop app.');
    if (on && !hasEngineHost()) throw new Error('The engine path is enabled, but there is no desktop shell to invoke.');
    const request = buildRequest(input, drawSeed());
    generateStore.setState({ lastRequest: request });
    await breathe();
    let response: unknown = on ? await engine.generate(request) : { output: { voices: [] } };
    // The answer was read in a task of its own.
    await breathe();
    if (mine !== generationNumber) return;
    if (typeof response === 'string') response = JSON.parse(response);
    const result = readResult(response);
    if (!result || result.voices.length === 0) throw new Error('no usable voice in the answer');
    await breathe();
    if (mine !== generationNumber) return;
    // From here the answer is applied in one task, to the project as it stands now.
    const now = projectStore.getState();
    const melodyNow = now.project.tracks.find((t) => t.type === 'melody')?.notes ?? [];
    const analysis = analysePlacement(melodyNow, result.voices);
    const requestedPlacement = settings.placement ?? 'below';
    const voicesRequested = settings.voices ?? result.voices.length;
    const harmonyNow = now.project.tracks.filter((t) => t.type === 'harmony');
    if (layer && result.voices.every((v) => harmonyNow.some((h) => sameNotes(h.notes, v.notes)))) {
      showGenerateHint(tr('That harmony came out identical to one you already have, so nothing was added. Try different voices, placement, or a preset for a new layer.'));
      return;
    }
    const first = layer ? firstLayerNumber(harmonyNow) : 1;
    const role = typeof input.resolvedFourPartRole === 'string' ? input.resolvedFourPartRole : undefined;
    const aboveCount = analysis.aboveVoices ?? (typeof input.aboveVoiceCount === 'number' ? input.aboveVoiceCount : 0);
    const names = harmonyTrackNames(tr, settings.preset, result.voices.length, first, role, aboveCount);
    const timeline = chordTimeline(melodyNow, result);
    // The ids of the tracks that stay are not given again: each track keeps an id of its own.
    const taken = new Set(now.project.tracks.filter((t) => layer || t.type !== 'harmony').map((t) => t.id));
    let next = first;
    const freeId = () => {
      while (taken.has(`harmony-${next}`)) next++;
      return `harmony-${next++}`;
    };
    const newTracks: Track[] = result.voices.map((v, i) => {
      const id = freeId();
      const old = layer ? undefined : harmonyNow.find((h) => h.id === id);
      const track: Track = {
        id, type: 'harmony', name: names[i], notes: stamp(v.notes), muted: false, solo: false, visible: true,
        instrument: old?.instrument ?? 'piano', generatedBy: settings.preset,
      };
      if (timeline) track.chordTimeline = timeline.map((s) => ({ ...s, pitchClasses: [...s.pitchClasses] }));
      return track;
    });
    const kept = now.project.tracks.filter((t) => t.type !== 'harmony').map((t0) => {
      const t = t0.type === 'melody' ? { ...t0, notes: stamp(t0.notes) } : t0;
      if (!t.solo) return t;
      const out = { ...t, solo: false, muted: t.preSoloMute ?? false };
      delete out.preSoloMute;
      return out;
    });
    const tracks = [...kept, ...(layer ? harmonyNow : []), ...newTracks];
    // A harmony that would leave the song more notes than it holds is not made.
    if (songNoteCount(tracks) > MAX_SONG_NOTES) throw new Error('the harmony would give the song more notes than it holds');
    clearChordAlternativesCache();
    if (!layer) {
      recordHarmonyVersion(tracks, { settings: { ...settings }, key: key.key, scale: key.scale, keySource: projectStore.getState().keySource }, options.versionMode ?? 'add');
    }
    if (settings.placement !== state.harmonySettings.placement) projectStore.getState().setHarmonySettings({ placement: settings.placement });
    labelNextChange('Generate');
    projectStore.getState().setTracks(tracks);
    if (!options.quiet) {
      projectStore.getState().setTriggerFitToNotes(true);
      projectStore.getState().requestNoteAppear(newTracks.map((t) => t.id));
    }
    generationStatusStore.setState({ generatedWith: generationSignature(input, key.key, key.scale), harmonyStale: false });
    generateStore.setState({
      notice: placementNotice(tr, settings.preset, requestedPlacement, voicesRequested, analysis, melodyNow.length === 0, result.voices.length === 0, role),
    });
    projectStore.getState().scopeAllVisibleTracks();
    const sentence = cleanupSentence(tr, cleaned.report);
    const count = result.voices.length;
    if (sentence) {
      showStatus(count === 1 ? tr('Generated 1 harmony voice{0}', sentence) : tr('Generated {0} harmony voices{1}', count, sentence));
    } else if (!options.quiet) {
      showStatus(count === 1 ? tr('Generated 1 harmony voice.') : tr('Generated {0} harmony voices.', count));
    }
    emitAppEvent({ type: 'harmony.generate.succeeded', voices: count });
  } catch (error) {
    // A failed generation leaves the document as it was, the key it detected included.
    const { key: k, scale: sc, ...rest } = keyBefore;
    projectStore.setState((st) => ({ project: { ...st.project, key: k, scale: sc }, ...rest }));
    if (mine !== generationNumber) return;
    console.warn('[Generate] failed:', error instanceof Error ? error.message : error);
    showStatus('');
    showError(tr(FAILURE_TEXT));
    emitAppEvent({ type: 'harmony.generate.failed', message: tr(FAILURE_TEXT) });
  } finally {
    // The undo step is recorded in a task of its own.
    await breathe();
    resumeHistory();
    const left = MIN_BUSY_MS - (Date.now() - started);
    if (left > 0) await new Promise((r) => setTimeout(r, left));
    if (mine === generationNumber || generateStore.getState().busy) generateStore.setState({ busy: false });
  }
}

const LIVE_WAIT_MS = 300;
const LIVE_RETRY_MS = 150;
let liveTimer: ReturnType<typeof setTimeout> | undefined;
let pointerHeld = false;

/**
 * While playing in Replace mode with harmony present, a settings change other
 * than preset, voices, placement or result mode regenerates quietly 300 ms later.
 */
export function watchLiveRegeneration(isPlaying: () => boolean): () => void {
  const down = () => (pointerHeld = true);
  const up = () => (pointerHeld = false);
  document.addEventListener('pointerdown', down, true);
  document.addEventListener('pointerup', up, true);
  const run = () => {
    if (pointerHeld || generateStore.getState().busy) {
      liveTimer = setTimeout(run, LIVE_RETRY_MS);
      return;
    }
    // The quiet result takes the place of the version being heard.
    if (isPlaying()) void generateHarmony({ quiet: true, versionMode: 'replace-current' });
  };
  const unsubscribe = projectStore.subscribe((s, prev) => {
    if (s.harmonySettings === prev.harmonySettings) return;
    const external = takeSettingsChangeFromElsewhere();
    const a = { ...s.harmonySettings };
    const b = { ...prev.harmonySettings };
    for (const k of ['preset', 'voices', 'placement', 'resultHandling']) {
      delete a[k];
      delete b[k];
    }
    if (external || JSON.stringify(a) === JSON.stringify(b)) return;
    if (!isPlaying() || s.harmonySettings.resultHandling === 'layer' || !s.project.tracks.some((t) => t.type === 'harmony' && t.notes.length > 0)) return;
    clearTimeout(liveTimer);
    liveTimer = setTimeout(run, LIVE_WAIT_MS);
  });
  return () => {
    clearTimeout(liveTimer);
    unsubscribe();
    document.removeEventListener('pointerdown', down, true);
    document.removeEventListener('pointerup', up, true);
  };
}

/** The notice goes when no harmony is left or the preset, voices or placement change. */
export function watchPlacementNotice(): () => void {
  return projectStore.subscribe((s, prev) => {
    const notice = generateStore.getState().notice;
    if (!notice) return;
    const h = s.harmonySettings;
    const gone = !s.project.tracks.some((t) => t.type === 'harmony' && t.notes.length > 0);
    if (gone || (h !== prev.harmonySettings && (h.preset !== notice.preset || h.voices !== prev.harmonySettings.voices || h.placement !== prev.harmonySettings.placement))) {
      generateStore.setState({ notice: null });
    }
  });
}

// A version recalled for a melody that changed since is made again with its settings.
setRegenerate(() => void generateHarmony({ versionMode: 'replace-current' }));
setVersionsBusy(() => generateStore.getState().busy || recordingStore.getState().phase !== 'idle');
