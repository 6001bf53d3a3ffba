// Saving and opening projects from the main window: Save, Save As, Open from
// the dialog, a path or dropped bytes, with their messages and the recent list.
import { FileOpenError, baseName, openFailureText, openFileAtPath, openFileWithDialog, readDroppedFile, saveFileWithDialog, type ProjectFilePick } from '../bridge/fileAccess';
import { invoke, isDesktopShell } from '../bridge/desktop';
import { isPluginWebView } from '../bridge/juce';
import { isMac } from '../bridge/platform';
import { currentGenerationSignature } from '../harmony/generate';
import { clearChordAlternativesCache } from './documentCommands';
import { resolvePresetId } from '../harmony/presets';
import { resetHistory, restartHistory } from '../history/undo';
import { currentLanguage, joinSentences, listInSentence, translate } from '../i18n';
import { transportControls } from '../playback/transportState';
import { emitAppEvent } from '../shell/appEvents';
import { dismissError, quotedInNotice, showError, showMissingRecent, showStatus } from '../shell/notices';
import { generationStatusStore } from '../stores/otherStores';
import { settingsStore } from '../stores/settingsStore';
import { harmonySettingsDefaults, sanitiseHarmonySettings, type HarmonySettings } from './harmonySettings';
import {
  PROJECT_EXTENSION, PROJECT_EXTENSIONS, PROJECT_LABEL, PROJECT_MIME, UNTITLED, addRecentProject, buildProjectFile, encodeProjectFile,
  readProjectDocument, readProjectFile, removeRecentProject, suggestProjectFileName, warningSentence, type LoadedProject, type ReadResult,
} from './projectFile';
import { projectStore } from './projectStore';
import { confirmDiscardOrSave, hasUnsavedWork, markClean, rememberSaved, savedWorkStore } from './savedWork';
import { deleteAutosaveRecord, removeSessionSnapshot } from './autosave';
import { readKeptRecord, type KeptReading } from './keptWork';
import { lastRestore, launchStore, restoreAtLaunch, restoreToastStore } from './restore';

/** The document's name as the window shows it: the file's name, else the project's, else "Untitled" (or the fallback given). */
export function documentName(fallback = translate('Untitled')): string {
  const s = projectStore.getState();
  if (s.currentProjectPath) {
    const file = baseName(s.currentProjectPath);
    const dot = file.lastIndexOf('.');
    const name = (dot > 0 ? file.slice(0, dot) : file).trim();
    if (name) return name;
  }
  const name = s.projectName.trim();
  return name && name !== UNTITLED ? name : fallback;
}

export type SaveOutcome = { status: 'saved'; fileName: string; path?: string } | { status: 'cancelled' } | { status: 'failed'; error: string };

/** Builds the file from the store and saves it over the current path, or through the dialog. */
export async function saveProject(currentPath: string | null, defaultDir: string | null): Promise<SaveOutcome> {
  const s = projectStore.getState();
  const file = buildProjectFile(s.projectName, s.project, s.harmonySettings, s.generationConfig, {
    scaleLockEnabled: s.scaleLockEnabled, keySource: s.keySource, lastDetectedFingerprint: s.lastDetectedFingerprint,
    keyConfidence: s.keyConfidence, selectedInstrument: s.selectedInstrument,
  }, s.projectCreatedAt);
  const suggestedName = suggestProjectFileName(s.projectName);
  const result = await saveFileWithDialog({
    bytes: encodeProjectFile(file), suggestedName, currentPath, defaultDir, description: PROJECT_LABEL,
    extension: PROJECT_EXTENSION, mimeType: PROJECT_MIME, autoNumberIfExists: true,
  });
  if (result.success) return { status: 'saved', fileName: result.path ? baseName(result.path) : suggestedName, path: result.path };
  if ('cancelled' in result) return { status: 'cancelled' };
  return { status: 'failed', error: result.error };
}

/** "Save Project" (and, with `asNew`, "Save Project As…"); true when the document was saved. */
export async function saveDocument(asNew = false): Promise<boolean> {
  const before = projectStore.getState();
  const currentPath = asNew ? null : before.currentProjectPath;
  const outcome = await saveProject(currentPath, settingsStore.getState().projectFilesLocation);
  if (outcome.status === 'cancelled') return false;
  if (outcome.status === 'failed') {
    showError(outcome.error || translate("Tessiro couldn't save the project. Try again, or use Save Project As… to pick another folder."));
    return false;
  }
  const s = projectStore.getState();
  if (!s.projectCreatedAt) s.setProjectCreatedAt(new Date().toISOString());
  if (outcome.path) {
    s.setCurrentProjectPath(outcome.path);
    addRecentProject(outcome.path);
  }
  showStatus(currentPath && outcome.path === currentPath ? translate('Project saved') : translate('Project saved as {0}', [outcome.fileName]));
  dismissError();
  deleteAutosaveRecord();
  rememberSaved();
  return true;
}

const METER_OUT_OF_RANGE = "Tessiro couldn't open that project: its time signature, {0}, isn't one Tessiro can hold. A time signature has 1 to 64 beats to the bar, each a whole, half, quarter, eighth, 16th, 32nd or 64th note.";

/** What is opened: a file already read (from `path`), a file dropped on the window, a path, or the open dialog's choice. */
export type OpenSource = { read: ProjectFilePick; path?: string } | { dropped: File } | { path: string } | { dialog: true };

/** The notice of a file that could not be read; `name` is the file's own (its path's last part). */
function readFailureText(result: Extract<ReadResult, { ok: false }>, name: string): string {
  // Past a song's own bounds (its tracks, notes or texts) is what the reader refuses just past them too.
  if (result.failure.reason === 'too-large') return openFailureText('more-than-a-song', name);
  if (result.failure.reason === 'newer-version') {
    return isMac()
      ? translate('This project was made with a newer Tessiro. Update Tessiro (Tessiro > Check for Updates…) to open it.')
      : translate('This project was made with a newer Tessiro. Update Tessiro (Help > Check for Updates…) to open it.');
  }
  if (result.failure.reason === 'meter-out-of-range') return translate(METER_OUT_OF_RANGE, [result.failure.meter]);
  return translate("Tessiro couldn't open that file. It isn't a Tessiro project, or it's damaged. If you have another copy, open that one.");
}

/** Puts a read project into the store as the open document. */
export function applyLoadedProject(data: LoadedProject, path: string | null): void {
  transportControls.stop();
  // The chord menus of the song that was open name its chords, not this one's.
  clearChordAlternativesCache();
  const s = projectStore.getState();
  s.setProject(data.project);
  s.setProjectName(data.name);
  s.setProjectCreatedAt(data.createdAt);
  if (path) {
    s.setCurrentProjectPath(path);
    addRecentProject(path);
  } else s.setCurrentProjectPath(null);
  const stored = data.harmonySettings as Partial<HarmonySettings>;
  const harmony = sanitiseHarmonySettings({ ...harmonySettingsDefaults(), ...stored, preset: resolvePresetId(String(stored.preset ?? '')) });
  s.replaceHarmonySettings(harmony);
  s.setScaleLockEnabled(data.appState.scaleLockEnabled);
  s.setKeySource(data.appState.keySource === 'manual' ? 'manual' : 'auto');
  s.setLastDetectedFingerprint(data.appState.lastDetectedFingerprint ?? '');
  s.setKeyConfidence(data.appState.keyConfidence ?? null);
  if (data.appState.selectedInstrument) s.setSelectedInstrument(data.appState.selectedInstrument);
  const tracks = data.project.tracks;
  s.setSelectedTrackId(tracks.find((t) => t.type === 'melody')?.id ?? tracks[0]?.id ?? 'melody');
  generationStatusStore.setState({ generatedWith: currentGenerationSignature(), harmonyStale: false });
  transportControls.seek(0);
  s.requestViewportReset();
  restartHistory();
}

/** Opens a project read already, dropped, from a path or from the open dialog; true when it became the open document. */
export async function openProject(source: OpenSource): Promise<boolean> {
  let content: ProjectFilePick;
  let path: string | null = null;
  try {
    if ('read' in source) {
      content = source.read;
      path = source.path ?? null;
    } else if ('dropped' in source) content = await readDroppedFile(source.dropped);
    else if ('path' in source) {
      const picked = await openFileAtPath(source.path);
      content = picked;
      path = picked.path ?? source.path;
    } else {
      const picked = await openFileWithDialog({ description: PROJECT_LABEL, extensions: PROJECT_EXTENSIONS, mimeType: PROJECT_MIME, defaultDir: settingsStore.getState().projectFilesLocation });
      if (!picked) return false;
      content = picked;
      path = picked.path ?? null;
    }
  } catch (error) {
    if (error instanceof FileOpenError && error.missing && 'path' in source && source.path !== undefined) {
      const missing = source.path;
      showMissingRecent(error.message, () => removeRecentProject(missing));
    } else showError(error instanceof Error && error.message ? error.message : translate("Tessiro couldn't open that project. Try Open Project… again."));
    return false;
  }
  const result = 'document' in content ? readProjectDocument(content.document) : readProjectFile(content.bytes);
  if (!result.ok) {
    showError(readFailureText(result, content.name));
    return false;
  }
  emitAppEvent({ type: 'song.opening' });
  const savedBefore = savedWorkStore.getState().saved;
  if (!(await confirmDiscardOrSave(documentName()))) return false;
  // Saved through the question into the very file being opened (the recovered work of the song whose
  // file is named on the command line): the file now holds the open document, not what was read before.
  const s = projectStore.getState();
  if (path !== null && s.currentProjectPath === path && savedWorkStore.getState().saved !== savedBefore) {
    showStatus(translate('Loaded "{0}"', [quotedInNotice(documentName())]));
    return true;
  }
  try {
    applyLoadedProject(result.data, path);
  } catch {
    showError(translate("Tessiro couldn't open that project. Try Open Project… again."));
    return false;
  }
  markClean('clean-and-remember');
  const first = result.warnings[0];
  showStatus(first ? translate('Opened. {0}', [warningSentence(first)]) : translate('Loaded "{0}"', [quotedInNotice(documentName())]));
  dismissError();
  return true;
}

/** Whether a file name is a project's (".tsr" or ".qvz", any case). */
export function isProjectFileName(name: string): boolean {
  const lower = name.toLowerCase();
  return PROJECT_EXTENSIONS.some((e) => lower.endsWith(e));
}

/** Start Fresh: after the save-changes question, an empty document with no history, backup or autosave. */
export async function startFresh(ask = true): Promise<boolean> {
  if (ask && !(await confirmDiscardOrSave(documentName()))) return false;
  removeSessionSnapshot();
  resetHistory();
  clearChordAlternativesCache();
  projectStore.getState().resetSession();
  transportControls.stop();
  transportControls.seek(0);
  restoreToastStore.setState({ session: false });
  deleteAutosaveRecord();
  markClean('clean');
  showStatus(translate('Started fresh'));
  return true;
}

/** The first project among the files handed to the program (its command line, the file manager), else null. */
async function takeOpenedProject(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  let paths: unknown;
  try {
    paths = await invoke<unknown>('take_opened_files');
  } catch {
    return null;
  }
  return (Array.isArray(paths) ? paths : []).find((p): p is string => typeof p === 'string' && isProjectFileName(p)) ?? null;
}

/** Files handed over by the system (opened from the file manager): the first project among them is opened. */
export async function openFilesFromShell(): Promise<void> {
  const first = await takeOpenedProject();
  if (first) await openProject({ path: first });
}

/** What a start did: whether it brought the last song back, and the notice of a record of the program's it could not read whole. */
export interface LaunchOutcome {
  restored: boolean;
  damage: string | null;
}

/**
 * The notice of a record of the program's that could not be read whole: that
 * none of it came back (`offered` false), or what was lost of what came back,
 * and where it was set aside. Null where nothing of the song was lost, or where
 * what came back of it is not the song shown (`shown` false: a newer record of
 * the storage's is).
 */
export function damageNotice(damage: NonNullable<KeptReading['damage']>, offered: boolean, shown: boolean): string | null {
  const where = damage.folder ? [translate('That copy is kept, as it was, in {0}.', [damage.folder])] : [];
  if (!offered) {
    return joinSentences(translate("Tessiro couldn't read the copy it kept of your unsaved work, so that work doesn't come back."), ...where);
  }
  if (!shown || damage.lost.length === 0) return null;
  return joinSentences(translate("Your last song is back without {0}, which Tessiro couldn't read in the copy it kept of your unsaved work.",
    [listInSentence(damage.lost)]), ...where);
}

/**
 * The notice of a start after a crash of the page's process: that the page
 * stopped and was loaded again, and what came back (the song under its name,
 * as it was when last kept), with the notice of a damaged record.
 */
export function afterCrashNotice(outcome: LaunchOutcome): string {
  const sentences = [translate("The window was reloaded: Tessiro's page stopped working, so it was loaded again.")];
  if (outcome.restored) {
    const savedAt = Date.parse(lastRestore()?.savedAt ?? '');
    const name = quotedInNotice(documentName());
    sentences.push(Number.isFinite(savedAt)
      ? translate('Your song "{0}" is back as it was at {1}.', [name, new Date(savedAt).toLocaleTimeString(currentLanguage())])
      : translate('Your song "{0}" is back.', [name]));
  }
  if (outcome.damage) sentences.push(outcome.damage);
  return joinSentences(...sentences);
}

/**
 * The song shown at launch. A project handed to the program as it starts (on its command line, from the file
 * manager) is the one shown, and no notice says the last song is back: the last song is brought back behind it
 * only so that work of the last session never saved is asked about before the project replaces it. Without one,
 * or when it cannot be read, the last song comes back with its notice (and the file's failure shows). After a
 * crash of the page (`afterCrash`) the song comes back as it was. A record of the program's that could not be
 * read whole is set aside, and what came back of it, or that nothing did, is the outcome's notice; such a start
 * is no first one (no tour is offered).
 */
export async function openAtLaunch(options: { afterCrash?: boolean } = {}): Promise<LaunchOutcome> {
  // The record the program kept of work its page's storage could not hold, beside the storage's own.
  const { record, damage } = await readKeptRecord();
  const restored = await bringBackAtLaunch(record, options);
  const notice = damage ? damageNotice(damage, record !== null, restored && lastRestore()?.from === 'kept') : null;
  if (damage) launchStore.setState({ damaged: true });
  return { restored, damage: notice };
}

async function bringBackAtLaunch(kept: Record<string, unknown> | null, options: { afterCrash?: boolean }): Promise<boolean> {
  if (options.afterCrash) {
    // The page was loaded again: its song comes back as it was, and only files handed over since are opened.
    const restored = restoreAtLaunch({ afterCrash: true, kept });
    await openFilesFromShell();
    return restored;
  }
  const named = await takeOpenedProject();
  if (!named) return restoreAtLaunch({ kept });
  let picked: ProjectFilePick;
  try {
    picked = await openFileAtPath(named);
  } catch {
    const restored = restoreAtLaunch({ kept });
    await openProject({ path: named });
    return restored;
  }
  const restored = restoreAtLaunch({ quiet: true, kept });
  await openProject({ read: picked, path: picked.path ?? named });
  return restored;
}

/** The window's title: the name on macOS; elsewhere "{0}{1} - Tessiro" with "*" while there is unsaved work. */
export function windowTitle(name: string, edited: boolean, mac: boolean): string {
  return mac ? name : translate('{0}{1} - Tessiro', [name, edited ? '*' : '']);
}

/**
 * Keeps the desktop window's title, edited mark and path in step with the
 * document: at start, 250 ms after the last of a run of changes, and whenever
 * the saved state changes; only what differs from the last sent state is sent.
 */
export function installDocumentState(): () => void {
  if (!isDesktopShell()) return () => {};
  let last = '';
  let timer: ReturnType<typeof setTimeout> | undefined;
  const send = () => {
    const edited = hasUnsavedWork();
    const state = { title: windowTitle(documentName(), edited, isMac()), edited, path: projectStore.getState().currentProjectPath ?? null };
    const key = JSON.stringify(state);
    if (key === last) return;
    last = key;
    void invoke('set_document_state', state).catch(() => {});
  };
  send();
  const offProject = projectStore.subscribe(() => {
    clearTimeout(timer);
    timer = setTimeout(send, 250);
  });
  const offSaved = savedWorkStore.subscribe(send);
  return () => {
    clearTimeout(timer);
    offProject();
    offSaved();
  };
}

/** In a browser the page asks before it is left with unsaved work (the desktop and a plug-in keep the work themselves). */
export function installLeaveGuard(): () => void {
  if (isDesktopShell() || isPluginWebView()) return () => {};
  const onLeave = (e: BeforeUnloadEvent) => {
    if (!hasUnsavedWork()) return;
    e.preventDefault();
    e.returnValue = '';
  };
  window.addEventListener('beforeunload', onLeave);
  return () => window.removeEventListener('beforeunload', onLeave);
}
