// The page inside a plug-in's web view: the native functions it uses in place
// of the desktop commands (the engine, notation, files and projects, updates)
// and the plug-in's drop and drag-pasteboard entry point.
import { translate } from '../i18n';
import { base64ToBytes, bytesToBase64 } from './base64';
import { fileErrorText } from './fileAccess';
import { callNative, getNativeFunction, isPluginWebView, jsonAnswer, onPluginEvent } from './juce';

export { callNative, getNativeFunction, isPluginWebView, jsonAnswer, onPluginEvent };

// ---- The engine and notation ----

/** A generation request through the plug-in's engine; the answer as a value (an error object when it failed). */
export async function pluginGenerate(request: unknown): Promise<unknown> {
  const answer = await callNative('qvGenerate', JSON.stringify(request));
  const value = jsonAnswer(answer);
  if (value === undefined) throw new Error('the plug-in answered no generation');
  return value;
}

/** A notation request (JSON text) through the plug-in; its reply text. */
export async function pluginNotation(requestText: string): Promise<unknown> {
  return callNative('qvNotation', requestText);
}

// ---- Files ----

const EXPORT_KINDS: [string, string][] = [['.pdf', 'pdf'], ['.musicxml', 'musicxml'], ['.mid', 'mid'], ['.midi', 'mid'], ['.tsr', 'tsr']];

/** What became of a file the page handed to the plug-in's save dialog: saved, cancelled, or not written and why (a text to show). */
export type PluginSave = { saved: true } | { saved: false; error?: string };

/** Saves a file the page made through the plug-in's save dialog. */
export async function pluginSaveFile(name: string, bytes: Uint8Array): Promise<PluginSave> {
  const lower = name.toLowerCase();
  const kind = EXPORT_KINDS.find(([ext]) => lower.endsWith(ext))?.[1];
  if (!kind) return { saved: false };
  const base = name.slice(0, name.lastIndexOf('.'));
  const answer = kind === 'mid'
    ? await callNative('qvExportMidi', bytesToBase64(bytes), name)
    : await callNative('qvExportFile', bytesToBase64(bytes), base, kind);
  if (answer === true) return { saved: true };
  // The place chosen in the dialog took nothing: the plug-in says why ("… (os error 2)") and where.
  const failed = answer as { error?: unknown; path?: unknown } | null;
  if (typeof failed?.error === 'string') {
    const path = typeof failed.path === 'string' && failed.path ? failed.path : name;
    return { saved: false, error: fileErrorText(new Error(failed.error), path, 'export') };
  }
  return { saved: false };
}

/** Prints a PDF through the plug-in; true when it printed. */
export async function pluginPrint(name: string, bytes: Uint8Array): Promise<boolean> {
  return (await callNative('qvPrintFile', { name, base64: bytesToBase64(bytes) })) === true;
}

/** Drags a MIDI file out of the plug-in's window into the host. */
export async function pluginMidiDrag(name: string, bytes: Uint8Array): Promise<void> {
  await callNative('qvStartMidiDrag', bytesToBase64(bytes), name);
}

// ---- The plug-in's project store (the Tessiro folder of Documents) ----

export interface StoredProject {
  file: string;
  savedAt: string;
  size: number;
}

export async function pluginProjectList(): Promise<StoredProject[]> {
  const list = jsonAnswer(await callNative('qvProjectList'));
  return Array.isArray(list) ? list.filter((p): p is StoredProject => typeof p?.file === 'string') : [];
}

/**
 * A project file the plug-in read for the page: read and bounded natively as the desktop program reads its
 * project files, its JSON document handed over without white space in pieces (each one message to the page)
 * that are taken one after the other, or refused with why ("cannot read …: it holds more than a song can"; the
 * error's `file` names the file).
 */
async function piecedDocument(answer: unknown): Promise<{ document: unknown; name?: string }> {
  const read = (typeof answer === 'object' && answer !== null ? answer : {}) as { error?: unknown; kind?: unknown; read?: unknown; pieces?: unknown; name?: unknown };
  if (typeof read.error === 'string') {
    throw Object.assign(new Error(read.error), {
      file: typeof read.name === 'string' ? read.name : undefined,
      kind: typeof read.kind === 'string' && read.kind ? read.kind : 'unreadable',
    });
  }
  if (typeof read.read !== 'number' || typeof read.pieces !== 'number') throw new Error('the plug-in answered no project');
  let text = '';
  for (let i = 0; i < read.pieces; i++) {
    const piece = await callNative('qvProjectPiece', read.read, i);
    if (typeof piece !== 'string' || !piece) throw new Error('the plug-in no longer holds the project it read');
    text += piece;
  }
  let document: unknown;
  try {
    document = JSON.parse(text);
  } catch {
    throw Object.assign(new Error('it is not a JSON document'), { kind: 'not-json' });
  }
  return { document, name: typeof read.name === 'string' ? read.name : undefined };
}

/** A stored project's JSON document; throws when there is no such project, or it is refused. */
export async function pluginProjectRead(file: string): Promise<unknown> {
  const answer = await callNative('qvProjectRead', file);
  if (answer === '' || answer === undefined || answer === null) throw Object.assign(new Error(`${file}: no such file (os error 2)`), { kind: 'not-found' });
  return (await piecedDocument(answer)).document;
}

/** Writes a project into the store; throws when it was not written. */
export async function pluginProjectWrite(file: string, bytes: Uint8Array): Promise<void> {
  const written = await callNative('qvProjectWrite', file, new TextDecoder().decode(bytes));
  if (written !== true) throw new Error(`${file}: not written`);
}

/** The JSON document of a project chosen in the plug-in's open dialog, and its name, or nothing; throws when it is refused. */
export async function pluginImportProject(): Promise<{ document: unknown; name: string } | null> {
  const answer = await callNative('qvImportProject');
  if (answer === '' || answer === undefined || answer === null) return null;
  const read = await piecedDocument(answer);
  return { document: read.document, name: read.name || 'Project.tsr' };
}

// ---- Drops and the drag pasteboard ----

export interface DroppedFile {
  file: File;
}

const MIME_BY_EXT: [string, string][] = [
  ['.mid', 'audio/midi'],
  ['.midi', 'audio/midi'],
  ['.musicxml', 'application/vnd.recordare.musicxml+xml'],
  ['.xml', 'application/vnd.recordare.musicxml+xml'],
  ['.mxl', 'application/vnd.recordare.musicxml'],
];

/** A file rebuilt from the plug-in's base64 payload; throws the user-facing text when unreadable. */
export function fileFromPayload(payload: { data: string; name?: string; fileName?: string }): File {
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = base64ToBytes(payload.data);
  } catch {
    throw new Error(translate("That file couldn't be read. Try exporting it again from your DAW."));
  }
  const name = payload.name?.trim() || translate('Dropped melody');
  const lower = (payload.fileName ?? '').toLowerCase();
  const known = MIME_BY_EXT.find(([ext]) => lower.endsWith(ext));
  return known ? new File([bytes], name, { type: known[1] }) : new File([bytes], `${name}.mid`, { type: 'audio/midi' });
}

export interface PluginDropHandlers {
  onFile: (file: File) => void;
  onError: (text: string) => void;
  onDragOver: (hovering: boolean) => void;
}

function isDropPayload(p: unknown): p is { data: string; name?: string; fileName?: string } {
  return typeof p === 'object' && p !== null && typeof (p as { data?: unknown }).data === 'string';
}

let scoreDropsRequested = false;

/** Listens for dropped files in a plug-in's web view; returns the function that stops listening. */
export function listenForPluginDrops(handlers: PluginDropHandlers): () => void {
  const juce = window.__JUCE__;
  if (!juce) return () => {};
  if (!scoreDropsRequested) {
    scoreDropsRequested = true;
    getNativeFunction('qvSetScoreDropsEnabled')(true).catch(() => {});
  }
  const dropToken = juce.backend.addEventListener('qvMidiDropped', (payload) => {
    if (typeof payload === 'object' && payload !== null && typeof (payload as { error?: unknown }).error === 'string') {
      handlers.onError((payload as { error: string }).error);
      return;
    }
    if (!isDropPayload(payload)) return;
    try {
      handlers.onFile(fileFromPayload(payload));
    } catch (error) {
      handlers.onError((error as Error).message);
    }
  });
  const overToken = juce.backend.addEventListener('qvMidiDragOver', (payload) => {
    handlers.onDragOver(payload === true);
    if (payload === true) void readDragPasteboard(false);
  });
  return () => {
    juce.backend.removeEventListener(dropToken);
    juce.backend.removeEventListener(overToken);
  };
}

/** The MIDI on the drag pasteboard, or nothing; consuming takes it off the pasteboard. */
export async function readDragPasteboard(consume: boolean): Promise<File | null> {
  try {
    let answer = await getNativeFunction('qvDragPasteboardMidi')(consume);
    if (typeof answer === 'string') {
      if (!answer.trim()) return null;
      answer = JSON.parse(answer);
    }
    if (!isDropPayload(answer) || !answer.data) return null;
    return fileFromPayload(answer);
  } catch {
    return null;
  }
}
