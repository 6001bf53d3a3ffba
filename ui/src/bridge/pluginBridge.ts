// The page inside a plug-in's web view: the framework's page bridge
// (window.__JUCE__) for dropped files, drag-over state and the drag pasteboard.
import { translate } from '../i18n';

interface JuceBackend {
  addEventListener(event: string, handler: (payload: unknown) => void): unknown;
  removeEventListener(token: unknown): void;
}

interface JuceGlobal {
  backend: JuceBackend;
  initialisationData?: unknown;
}

declare global {
  interface Window {
    __JUCE__?: JuceGlobal;
  }
}

type NativeFunction = (...args: unknown[]) => Promise<unknown>;

export function isPluginWebView(): boolean {
  return typeof window !== 'undefined' && typeof window.__JUCE__?.backend?.addEventListener === 'function';
}

// Native functions are called through the bridge's own call/result events.
let callCounter = 0;
export function getNativeFunction(name: string): NativeFunction {
  return (...args: unknown[]) =>
    new Promise((resolve, reject) => {
      const juce = window.__JUCE__;
      if (!juce) {
        reject(new Error('no plug-in bridge'));
        return;
      }
      const resultId = callCounter++;
      const token = juce.backend.addEventListener('__juce__complete', (payload) => {
        const p = payload as { promiseId?: number; result?: unknown };
        if (p?.promiseId !== resultId) return;
        juce.backend.removeEventListener(token);
        resolve(p.result);
      });
      const emit = (juce.backend as unknown as { emitEvent?: (e: string, d: unknown) => void }).emitEvent;
      if (typeof emit !== 'function') {
        juce.backend.removeEventListener(token);
        reject(new Error('the plug-in bridge cannot call native functions'));
        return;
      }
      emit.call(juce.backend, '__juce__invoke', { name, params: args, resultId });
    });
}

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

function decodeBase64(data: string): Uint8Array<ArrayBuffer> {
  const raw = atob(data);
  const out = new Uint8Array(new ArrayBuffer(raw.length));
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

/** A file rebuilt from the plug-in's base64 payload; throws the user-facing text when unreadable. */
export function fileFromPayload(payload: { data: string; name?: string; fileName?: string }): File {
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = decodeBase64(payload.data);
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
