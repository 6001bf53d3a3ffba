// The page's link to the desktop program: named commands, events between
// windows and the program, and event channels. It wraps the page runtime that
// the desktop shell defines before the page loads (window.__TESSIRO__).
import { DocumentFromParts } from './documentParts';

export interface DesktopEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface ChannelLike<T = unknown> {
  onmessage: (message: T) => void;
  close?(): void;
}

interface PageRuntime {
  isDesktopShell: boolean;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: DesktopEvent) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  Channel: new <T>() => ChannelLike<T>;
}

declare global {
  interface Window {
    __TESSIRO__?: PageRuntime;
  }
}

function runtime(): PageRuntime | undefined {
  return typeof window === 'undefined' ? undefined : window.__TESSIRO__;
}

/** True when a window exists and the desktop shell marked the page as its own. */
export function isDesktopShell(): boolean {
  return runtime()?.isDesktopShell === true;
}

/** Bytes of a file up to this size go to the runtime as they are; it encodes them in one go. */
const BYTES_IN_ONE_GO = 1 << 20;

/**
 * A byte argument of a command in the runtime's compact form ({"__tessiroBytes": Base64}), encoded by
 * the web view's own file reader, away from the page's thread: the runtime encodes a byte array in one
 * task, which held the page for a third of a second with a 26 MB file, and encoding in the page's
 * script a slice per task took some ten seconds for a song of 200 MB. Small arrays are given back as
 * they are.
 */
export async function bytesArgument(bytes: Uint8Array): Promise<Uint8Array | { __tessiroBytes: string }> {
  if (bytes.length <= BYTES_IN_ONE_GO) return bytes;
  const url = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('the bytes could not be read'));
    reader.readAsDataURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  });
  // "data:<type>;base64," and the Base64 text.
  return { __tessiroBytes: url.slice(url.indexOf(',') + 1) };
}

/** Sends a command and resolves with its answer; a failing command rejects with its error text. */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const rt = runtime();
  if (!rt) throw new Error(`${name}: not running inside the desktop shell`);
  try {
    return (await rt.invoke(name, args)) as T;
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

/** Subscribes to an event; resolves with the function that unsubscribes. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: DesktopEvent<T>) => void,
): Promise<UnlistenFn> {
  const rt = runtime();
  if (!rt) return () => {};
  return rt.listen(event, handler as (event: DesktopEvent) => void);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  const rt = runtime();
  if (rt) await rt.emit(event, payload);
}

export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  const rt = runtime();
  if (rt) await rt.emitTo(label, event, payload);
}

/** An argument value whose messages arrive in order (MIDI notes, download progress). */
export function createChannel<T>(onmessage: (message: T) => void): ChannelLike<T> {
  const rt = runtime();
  if (!rt) throw new Error('channels need the desktop shell');
  const channel = new rt.Channel<T>();
  channel.onmessage = onmessage;
  return channel;
}

/** The answer of a command that sent its document in parts: how many. */
const PARTS_KEY = '__tessiroParts';

/**
 * Sends a command that answers with a JSON document (a project file's, the record of unsaved work the
 * program keeps), giving it a channel for the document's parts (documentParts.ts): the program sends
 * the document on it a part at a time and then answers how many parts it sent, so that a song of
 * hundreds of megabytes is never one text in the page nor one message on its way. A program that
 * answers with the document itself is taken at its word.
 */
export async function invokeDocument<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (typeof runtime()?.Channel !== 'function') return invoke<T>(name, args);
  const built = new DocumentFromParts();
  let received = 0;
  let failed: unknown = null;
  const parts = createChannel<unknown>((part) => {
    received++;
    try {
      if (failed === null) built.add(part);
    } catch (error) {
      failed = error;
    }
  });
  try {
    const answer = await invoke<unknown>(name, { ...args, parts });
    const count = typeof answer === 'object' && answer !== null && !Array.isArray(answer) ? (answer as Record<string, unknown>)[PARTS_KEY] : undefined;
    if (typeof count !== 'number' || Object.keys(answer as object).length !== 1) return answer as T;
    // The parts come before the answer, in order: one missing is one lost.
    if (failed !== null) throw failed;
    if (received !== count) throw new Error(`${name}: ${received} of the document's ${count} parts came`);
    return built.document() as T;
  } finally {
    parts.close?.();
  }
}
