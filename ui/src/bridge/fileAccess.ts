// File access shared by saving, opening and exporting: folder grants, the
// atomic save, the save and open dialogs, writes into a folder, the system
// opener and the user-facing texts of file errors. Outside the desktop shell
// the browser's pickers and downloads stand in, and inside a plug-in the
// plug-in's project store and dialogs (pluginFiles).
import { CompactRefusal, readCompactJson, type CompactBounds, type ReadingLog } from './compactJson';
import { bytesArgument, invoke, invokeDocument, isDesktopShell } from './desktop';
import { isPluginWebView } from './juce';
import { pluginOpenAtPath, pluginOpenWithDialog, pluginSaveWithDialog } from './pluginFiles';
import { isMac } from './platform';
import { translate } from '../i18n';
import { MAX_NAME_LENGTH, MAX_PROJECT_FILE_BYTES } from '../project/model';

export interface FilePickResult {
  bytes: Uint8Array;
  name: string;
  path?: string;
}

/**
 * A project file opened: its bytes, or its JSON document as the desktop
 * program read it, or as a file dropped on the window is read (`document`).
 * Either reads the file a piece at a time, so that what the page parses is
 * the song's values alone (none of the file's white space) and a file
 * holding more than a song can is refused before the page spends its memory
 * on it.
 */
export type ProjectFilePick = FilePickResult | { document: unknown; name: string; path?: string };

export interface SaveRequest {
  bytes: Uint8Array;
  suggestedName: string;
  currentPath: string | null;
  defaultDir: string | null;
  description: string;
  extension: string;
  mimeType: string;
  autoNumberIfExists: boolean;
}

export type SaveResult =
  | { success: true; path?: string }
  | { success: false; cancelled: true }
  | { success: false; error: string };

/** A file written into a folder; `stem` is the start of its name a number follows when the name is taken (below). */
export interface FolderFile {
  name: string;
  bytes: Uint8Array;
  stem?: string;
}

/** One per file: on success the name it was written under and that name's stem (numbered when the name was taken). */
export type FolderWriteResult =
  | { name: string; success: true; path: string; stem: string }
  | { name: string; success: false; error: string };

export class FileOpenError extends Error {
  readonly missing: boolean;
  constructor(message: string, missing: boolean) {
    super(message);
    this.missing = missing;
  }
}

// ---- The shell's file-system, path and dialog commands, in one place. ----

export const shellFs = {
  // The bytes go in the runtime's compact form (a large file's encoded a slice
  // at a time); the shell writes them atomically (a temporary file beside the
  // target, renamed over it).
  writeFile: async (path: string, bytes: Uint8Array) => invoke<void>('plugin:fs|write_file', { path, data: await bytesArgument(bytes) }),
  // A new file only: whatever has the name keeps it, and the write fails with "File exists (os error 17)".
  writeNewFile: async (path: string, bytes: Uint8Array) =>
    invoke<void>('plugin:fs|write_file', { path, data: await bytesArgument(bytes), createNew: true }),
  exists: (path: string) => invoke<boolean>('plugin:fs|exists', { path }),
  mkdir: (path: string, recursive: boolean) => invoke<void>('plugin:fs|mkdir', { path, recursive }),
  readFile: async (path: string) => toBytes(await invoke<unknown>('plugin:fs|read_file', { path })),
  // A file's JSON document, read and bounded by the program (and sent in parts); a file holding none is refused.
  readJson: (path: string) => invokeDocument<unknown>('plugin:fs|read_file', { path, json: true }),
  resolveDirectory: (directory: 'document' | 'download') =>
    invoke<string>('plugin:path|resolve_directory', { directory }),
};

function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error('unexpected file contents');
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : `${folder}/${name}`;
}

export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut <= 0 ? path.slice(0, cut + 1) || '/' : path.slice(0, cut);
}

export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// ---- Grants ----

export async function allowUserFolder(path: string, recursive: boolean): Promise<void> {
  try {
    await invoke('allow_user_folder', { path, recursive });
  } catch {
    // A failed grant shows up as a failed read or write later.
  }
}

export async function allowFolderOf(filePath: string): Promise<void> {
  await allowUserFolder(parentFolder(filePath), false);
}

// ---- Atomic save ----

/**
 * Saves the bytes so that the target is either the old file or the new one,
 * never half written: the shell's write goes through a temporary file of its
 * own beside the target (flushed, then renamed over it) and removes what a
 * cut-short write left behind, so one call does it.
 */
export async function saveBytesAtomically(path: string, bytes: Uint8Array): Promise<void> {
  await shellFs.writeFile(path, bytes);
}

// ---- Unique names ----

/** The highest number a taken name is given. */
export const LAST_NAME_NUMBER = 99;

/** A name without its extension (a dot at its start begins no extension). */
function nameStem(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The name with number n after its stem and a space ("Song.tsr", stem "Song", 2 → "Song 2.tsr"); the name itself below 2. */
export function numberedName(name: string, stem: string, n: number): string {
  return n < 2 ? name : `${stem} ${n}${name.slice(stem.length)}`;
}

/** "Song.tsr" → "Song 2.tsr", "Song 3.tsr"… up to 99; the name stays when all are taken or checking fails. */
export async function uniqueNameInFolder(
  name: string,
  folder: string,
  exists: (path: string) => Promise<boolean>,
): Promise<string> {
  const stem = nameStem(name);
  try {
    for (let n = 1; n <= LAST_NAME_NUMBER; n++) {
      const candidate = numberedName(name, stem, n);
      if (!(await exists(joinPath(folder, candidate)))) return candidate;
    }
  } catch {
    return name;
  }
  return name;
}

// ---- Error texts ----

function hasOsError(lowered: string, ...codes: number[]): boolean {
  return codes.some((n) => new RegExp(`os error ${n}\\b`).test(lowered));
}

export type FileErrorMode = 'save' | 'export';

export function fileErrorText(error: unknown, path: string, mode: FileErrorMode): string {
  const e = errorText(error).toLowerCase();
  const name = baseName(path);
  const save = mode === 'save';
  if (hasOsError(e, 30) || e.includes('read-only')) {
    return save
      ? translate('Tessiro couldn\'t save "{0}": that folder is read-only. Use Save Project As… to pick another folder.', [name])
      : translate('Tessiro couldn\'t export "{0}": that folder is read-only. Pick another location and export again.', [name]);
  }
  if (hasOsError(e, 13, 1) || e.includes('permission') || e.includes('denied')) {
    if (isMac()) {
      return save
        ? translate("Tessiro doesn't have permission to save into that folder. Use Save Project As… to pick another one, or allow access in System Settings > Privacy & Security > Files and Folders.")
        : translate("Tessiro doesn't have permission to save into that folder. Pick another location, or allow access in System Settings > Privacy & Security > Files and Folders.");
    }
    return save
      ? translate("Tessiro doesn't have permission to save into that folder. Use Save Project As… to pick another one.")
      : translate("Tessiro doesn't have permission to save into that folder. Pick another location.");
  }
  if (hasOsError(e, 28) || e.includes('no space')) {
    return save
      ? translate('Tessiro couldn\'t save "{0}": the disk is full. Free some space, or use Save Project As… to save somewhere else.', [name])
      : translate('Tessiro couldn\'t export "{0}": the disk is full. Free some space, or export somewhere else.', [name]);
  }
  if (hasOsError(e, 2) || e.includes('no such file')) {
    return save
      ? translate('Tessiro couldn\'t save "{0}": the folder it was in no longer exists. Use Save Project As… to pick a new one.', [name])
      : translate('Tessiro couldn\'t export "{0}": the folder it was in no longer exists. Pick a new location and export again.', [name]);
  }
  return save
    ? translate('Tessiro couldn\'t save "{0}". Use Save Project As… to pick another folder.', [name])
    : translate('Tessiro couldn\'t export "{0}". Pick another location and export again.', [name]);
}

/**
 * The kinds of a failed read the program names beside the failure's text (and the page for a file
 * dropped on the window): the notice follows the kind, never words of the text, which holds the path
 * and what the reader made of the file.
 */
export type ReadFailureKind =
  | 'not-found' | 'no-permission' | 'folder' | 'link-outside' | 'link-loop' | 'name-too-long' | 'not-a-file'
  | 'too-large' | 'more-than-a-song' | 'not-json' | 'moved' | 'not-allowed' | 'unreadable';

/** The kind the program gave a failure, else null. */
export function failureKind(error: unknown): string | null {
  const kind = error instanceof Error ? (error as Error & { kind?: unknown }).kind : undefined;
  return typeof kind === 'string' && kind ? kind : null;
}

/** The notice of a failed open of `path`, by the failure's kind. */
export function openFailureText(kind: ReadFailureKind | string | null, path: string): string {
  const name = baseName(path);
  switch (kind) {
    case 'not-found':
      return translate('"{0}" couldn\'t be found. It may have been moved, renamed, or deleted since you last opened it.', [name]);
    case 'no-permission':
      return isMac()
        ? translate('Tessiro doesn\'t have permission to read "{0}". Check System Settings > Privacy & Security > Files and Folders, and allow Tessiro access to the folder it\'s in.', [name])
        : translate('Tessiro doesn\'t have permission to read "{0}". Move the file to another folder.', [name]);
    case 'folder':
      return translate('"{0}" is a folder, not a project file.', [name]);
    case 'link-outside':
      return translate('"{0}" is a link to a place outside the folders Tessiro may open, and Tessiro doesn\'t follow it. Open the file it leads to with Open Project… instead.', [name]);
    case 'link-loop':
      return translate('"{0}" is a link that leads round in a circle, so there is no file at its end to open.', [name]);
    case 'name-too-long':
      return translate('"{0}" can\'t be opened: its name or the path to it is longer than the system allows. Give it a shorter name or move it to a folder nearer the top, then open it again.', [name]);
    case 'not-a-file':
      return translate('"{0}" isn\'t a file Tessiro can open: it may be a pipe or a device.', [name]);
    case 'too-large':
      return translate('"{0}" is too large to open: Tessiro opens files of up to {1} MB.', [name, MAX_PROJECT_FILE_BYTES / 1048576]);
    case 'more-than-a-song':
      return translate('"{0}" holds more than a song can: opened, it would take more memory than the largest song Tessiro holds. If you have another copy, open that one.', [name]);
    case 'not-json':
      return translate("Tessiro couldn't open that file. It isn't a Tessiro project, or it's damaged. If you have another copy, open that one.");
    default:
      return translate('Tessiro couldn\'t open "{0}". If it\'s on an external drive, check it\'s connected, then try again.', [name]);
  }
}

/** The notice of a failed open of `path`, by the kind the program gave the failure. */
export function openErrorText(error: unknown, path: string): string {
  return openFailureText(failureKind(error), path);
}

export function isMissing(error: unknown): boolean {
  return failureKind(error) === 'not-found';
}

// ---- Dialog-based operations ----

function withoutDot(extension: string): string {
  return extension.startsWith('.') ? extension.slice(1) : extension;
}

async function projectsStartFolder(): Promise<string | null> {
  try {
    const documents = await shellFs.resolveDirectory('document');
    const folder = joinPath(documents, 'Tessiro');
    await shellFs.mkdir(folder, true);
    return folder;
  } catch {
    return null;
  }
}

export async function saveFileWithDialog(request: SaveRequest): Promise<SaveResult> {
  if (isPluginWebView()) return pluginSaveWithDialog(request);
  if (!isDesktopShell()) return browserSave(request);
  const errorPath = request.currentPath ?? request.suggestedName;
  try {
    if (request.currentPath) {
      await allowFolderOf(request.currentPath);
      await saveBytesAtomically(request.currentPath, request.bytes);
      return { success: true, path: request.currentPath };
    }
    const startFolder = request.defaultDir ?? (await projectsStartFolder());
    let name = request.suggestedName;
    if (startFolder && request.autoNumberIfExists) {
      name = await uniqueNameInFolder(name, startFolder, shellFs.exists);
    }
    const chosen = await invoke<string | null>('plugin:dialog|save', {
      options: {
        defaultPath: startFolder ? joinPath(startFolder, name) : name,
        filters: [{ name: request.description, extensions: [withoutDot(request.extension)] }],
      },
    });
    if (!chosen) return { success: false, cancelled: true };
    await allowFolderOf(chosen);
    await saveBytesAtomically(chosen, request.bytes);
    return { success: true, path: chosen };
  } catch (error) {
    return { success: false, error: fileErrorText(error, errorPath, 'save') };
  }
}

export async function openFileWithDialog(options: {
  description: string;
  extensions: string[];
  mimeType: string;
  defaultDir: string | null;
}): Promise<ProjectFilePick | null> {
  if (isPluginWebView()) {
    const picked = await pluginOpenWithDialog(options.extensions);
    if (picked !== undefined) return picked;
  }
  if (!isDesktopShell()) return browserOpen(options);
  let chosen: string | null;
  try {
    chosen = await invoke<string | null>('plugin:dialog|open', {
      options: {
        directory: false,
        multiple: false,
        defaultPath: options.defaultDir ?? undefined,
        filters: [{ name: options.description, extensions: options.extensions.map(withoutDot) }],
      },
    });
  } catch {
    return null;
  }
  if (!chosen) return null;
  await allowFolderOf(chosen);
  try {
    return { document: await shellFs.readJson(chosen), name: baseName(chosen), path: chosen };
  } catch (error) {
    throw new FileOpenError(openErrorText(error, chosen), isMissing(error));
  }
}

/**
 * What a project file may hold, as the desktop program and the plug-in hold
 * the project files they read for the page (common/include/tessiro/json/song_file.hpp): the room its
 * values and its compacted text take, past which it holds more than a song
 * can, its longest text, its texts past a name's bound together (a song holds
 * none but its harmony versions' records of their melody), and its shape: of
 * the top level the song and its settings, of the editing state the fields
 * the page takes, none of the generation settings, every other top-level
 * member left out as it is read; below them the keys the song's records use,
 * a member under any other key kept with the song but held to 4 MiB together.
 */
export const PROJECT_JSON_BOUNDS: CompactBounds = {
  maxRoom: 3 * 1073741824, maxText: 8 * 1048576, longText: MAX_NAME_LENGTH, maxLongTexts: 32 * 1048576,
  shape: {
    root: [
      { name: 'version' }, { name: 'fileType' }, { name: 'name' }, { name: 'createdAt' }, { name: 'savedAt' }, { name: 'project' },
      { name: 'harmonySettings' }, { name: 'generationConfig', only: [] },
      { name: 'appState', only: ['scaleLockEnabled', 'keySource', 'lastDetectedFingerprint', 'keyConfidence', 'selectedInstrument'] },
    ],
    known: new Set([
      // the project
      'tempo', 'timeSignature', 'key', 'scale', 'tracks', 'loopRangeBeats', 'start', 'end', 'chordSymbols', 'beat', 'text',
      'pickupBeats', 'harmonyVersions', 'list', 'current', 'made', 'num', 'settings', 'keySource', 'fingerprint', 'melody',
      'voiceLeadingDismissed',
      // tracks, notes and chords
      'id', 'type', 'name', 'notes', 'muted', 'solo', 'visible', 'preSoloMute', 'instrument', 'chordTimeline',
      'generatedBy', 'pitch', 'duration', 'velocity', 'articulation', 'dynamic', 'slur', 'hairpin', 'spelling', 'gen',
      'startBeat', 'endBeat', 'rootPitchClass', 'quality', 'pitchClasses',
      // the harmony settings
      'preset', 'resultHandling', 'voices', 'placement', 'fullness', 'movement', 'range', 'swing', 'drama',
      'durationMode', 'harmonicPace', 'advancedShaping', 'shared', 'activity', 'coverageDensity', 'refreshRate',
      'spread', 'closeness', 'color', 'groove', 'humanize', 'presetSpecific', 'fourPartRole', 'smoothPopRole',
      'smoothTextureRole', 'voiceLeading', 'rules', 'leaps', 'parallelMotion', 'leapPolicy', 'parallelPolicy',
      'rulesLevel', 'tuneCrossingAllowed', 'picardyThirdOverride', 'intervalEndingHome',
      // the editing state
      'scaleLockEnabled', 'lastDetectedFingerprint', 'keyConfidence', 'selectedInstrument',
    ]),
    maxUnknown: 4 * 1048576,
  },
};

/** The last reading of a dropped file (what a walk-through reads of a refused drop). */
export const lastDroppedReading: ReadingLog & { name: string; size: number } = { name: '', size: 0, pieces: 0, short: [] };

/**
 * A project file dropped on the window, read as the shell reads a project
 * file for the page: one larger than the program opens is refused before it
 * is read, and its JSON document is read a piece at a time, without its white
 * space, and refused as soon as it holds more than a song can.
 */
export async function readDroppedFile(file: File): Promise<ProjectFilePick> {
  if (file.size > MAX_PROJECT_FILE_BYTES) throw new FileOpenError(openFailureText('too-large', file.name), false);
  Object.assign(lastDroppedReading, { name: file.name, size: file.size, pieces: 0, short: [], failedBefore: undefined });
  try {
    return { document: await readCompactJson(file, PROJECT_JSON_BOUNDS, undefined, lastDroppedReading), name: file.name };
  } catch (error) {
    if (error instanceof CompactRefusal) throw new FileOpenError(openFailureText(error.reason === 'too-much' ? 'more-than-a-song' : 'not-json', file.name), false);
    console.error('[files] a dropped file could not be read:', error);
    throw new FileOpenError(openFailureText('unreadable', file.name), false);
  }
}

export async function openFileAtPath(path: string): Promise<ProjectFilePick> {
  if (isPluginWebView()) return pluginOpenAtPath(path);
  await allowFolderOf(path);
  try {
    return { document: await shellFs.readJson(path), name: baseName(path), path };
  } catch (error) {
    throw new FileOpenError(openErrorText(error, path), isMissing(error));
  }
}

/** Whether a new-file write failed because the name is taken. */
function nameTaken(error: unknown): boolean {
  return hasOsError(errorText(error).toLowerCase(), 17);
}

/**
 * Writes export files into a folder (the given one or Downloads), never over
 * a file that is there (another song's export, say): the shell writes each as
 * a new file, through a temporary file and a move that replaces nothing, so a
 * failed write leaves no truncated file either. A taken name is numbered as
 * Save As numbers one: "Song 2.mid", "Song 3.mid"… up to 99, the number after
 * the file's stem ("Song" of "Song-Melody.mid" gives "Song 2-Melody.mid").
 * The files of one export are one set: every name of it is looked for before
 * any is written, and the whole set takes the first number all its names are
 * free under, so that no file of it lies beside an earlier export's under one
 * number. A name taken between the look and the write (by another program)
 * fails that file alone, and the others keep the set's number. Where the
 * folder cannot be looked into, a taken name met in the writing is numbered
 * on from there, and the files after it count on from that number.
 */
export async function writeFilesToFolder(files: FolderFile[], folder: string | null): Promise<FolderWriteResult[]> {
  if (!isDesktopShell()) throw new Error('writeFilesToFolder is desktop-only');
  const target = folder ?? (await shellFs.resolveDirectory('download'));
  await allowUserFolder(target, true);
  const stems = files.map((file) => file.stem ?? nameStem(file.name));
  const named = (n: number) => files.map((file, i) => numberedName(file.name, stems[i], n));
  let n = 1;
  let looked = true;
  try {
    const free = async (names: string[]) => !(await Promise.all(names.map((name) => shellFs.exists(joinPath(target, name))))).some(Boolean);
    while (n <= LAST_NAME_NUMBER && !(await free(named(n)))) n++;
  } catch {
    looked = false;
    n = 1;
  }
  const results: FolderWriteResult[] = [];
  for (const [i, file] of files.entries()) {
    for (;;) {
      const name = numberedName(file.name, stems[i], Math.min(n, LAST_NAME_NUMBER));
      const path = joinPath(target, name);
      if (n > LAST_NAME_NUMBER) {
        results.push({ name, success: false, error: everyNumberTaken(file.name, name) });
        break;
      }
      try {
        await shellFs.writeNewFile(path, file.bytes);
        results.push({ name, success: true, path, stem: numberedName(stems[i], stems[i], n) });
      } catch (error) {
        if (!looked && nameTaken(error) && n < LAST_NAME_NUMBER) {
          n++;
          continue;
        }
        results.push({
          name, success: false,
          error: !nameTaken(error) ? fileErrorText(error, path, 'export')
            : looked ? translate('Tessiro couldn\'t export "{0}": a file of that name came into the folder as it was written. Export again.', [name])
            : everyNumberTaken(file.name, name),
        });
      }
      break;
    }
  }
  return results;
}

function everyNumberTaken(name: string, last: string): string {
  return translate('Tessiro couldn\'t export "{0}": that folder already holds a file of that name, and one of every numbered name up to "{1}". Export under another name, or pick another location.',
    [name, last]);
}

/** Whether a folder can be chosen: always in the desktop shell, in a browser when it offers a save picker. */
export function canPickFolder(): boolean {
  return isDesktopShell() || typeof (window as unknown as PickerWindow).showSaveFilePicker === 'function';
}

export async function pickFolder(startPath: string | null): Promise<string | null> {
  if (!isDesktopShell()) return browserPickFolder();
  try {
    const chosen = await invoke<string | null>('plugin:dialog|open', {
      options: { directory: true, multiple: false, defaultPath: startPath ?? undefined },
    });
    if (!chosen) return null;
    await allowUserFolder(chosen, true);
    return chosen;
  } catch {
    return null;
  }
}

export async function openWithSystem(path: string): Promise<void> {
  try {
    await invoke('plugin:opener|open_path', { path });
  } catch {
    await invoke('open_user_file', { path });
  }
}

// ---- Browser preview ----

interface PickerWindow {
  showSaveFilePicker?: (options: unknown) => Promise<{ createWritable(): Promise<{ write(b: Uint8Array): Promise<void>; close(): Promise<void> }> }>;
  showOpenFilePicker?: (options: unknown) => Promise<{ getFile(): Promise<File> }[]>;
  showDirectoryPicker?: () => Promise<{ name: string }>;
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

async function browserSave(request: SaveRequest): Promise<SaveResult> {
  const w = window as unknown as PickerWindow;
  const ext = `.${withoutDot(request.extension)}`;
  if (w.showSaveFilePicker) {
    try {
      const handle = await w.showSaveFilePicker({
        suggestedName: request.suggestedName,
        types: [{ description: request.description, accept: { [request.mimeType]: [ext] } }],
      });
      const writable = await handle.createWritable();
      await writable.write(request.bytes);
      await writable.close();
      return { success: true };
    } catch (error) {
      if (isAbort(error)) return { success: false, cancelled: true };
      return { success: false, error: fileErrorText(error, request.suggestedName, 'save') };
    }
  }
  const url = URL.createObjectURL(new Blob([request.bytes as Uint8Array<ArrayBuffer>], { type: request.mimeType }));
  const a = document.createElement('a');
  a.href = url;
  a.download = request.suggestedName;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
  return { success: true };
}

async function browserOpen(options: { description: string; extensions: string[]; mimeType: string }): Promise<FilePickResult | null> {
  const dotted = options.extensions.map((e) => `.${withoutDot(e)}`);
  const w = window as unknown as PickerWindow;
  if (w.showOpenFilePicker) {
    try {
      const [handle] = await w.showOpenFilePicker({
        multiple: false,
        types: [{ description: options.description, accept: { [options.mimeType]: dotted } }],
      });
      if (!handle) return null;
      const file = await handle.getFile();
      return { bytes: new Uint8Array(await file.arrayBuffer()), name: file.name };
    } catch {
      // Cancelled or refused: no file, as with the desktop dialog.
      return null;
    }
  }
  const accept = dotted.join(',');
  const file = await new Promise<File | null>((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.style.display = 'none';
    input.addEventListener('change', () => resolve(input.files?.[0] ?? null));
    input.addEventListener('cancel', () => resolve(null));
    document.body.appendChild(input);
    input.click();
    input.remove();
  });
  if (!file) return null;
  return { bytes: new Uint8Array(await file.arrayBuffer()), name: file.name };
}

async function browserPickFolder(): Promise<string | null> {
  const w = window as unknown as PickerWindow;
  if (!w.showDirectoryPicker) return null;
  try {
    return (await w.showDirectoryPicker()).name;
  } catch {
    return null;
  }
}
