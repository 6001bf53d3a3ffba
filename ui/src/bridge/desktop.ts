// The page's link to the desktop program: named commands, events between
// windows and the program, and event channels. It wraps the page runtime that
// the desktop shell defines before the page loads (window.__TESSIRO__).

export interface DesktopEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface ChannelLike<T = unknown> {
  onmessage: (message: T) => void;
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
/** A slice of a larger file's bytes encoded at a time (a multiple of 3: the Base64 texts join). */
const BYTES_PER_SLICE = 3 << 19;

/**
 * A byte argument of a command in the runtime's compact form ({"__tessiroBytes": Base64}), encoded a
 * slice per task: the runtime encodes a byte array in one task, which held the page for a third of a
 * second with a 26 MB file. Small arrays are given back as they are.
 */
export async function bytesArgument(bytes: Uint8Array): Promise<Uint8Array | { __tessiroBytes: string }> {
  if (bytes.length <= BYTES_IN_ONE_GO) return bytes;
  let text = '';
  for (let at = 0; at < bytes.length; at += BYTES_PER_SLICE) {
    if (at > 0) await new Promise((r) => setTimeout(r, 0));
    const slice = bytes.subarray(at, at + BYTES_PER_SLICE);
    let binary = '';
    for (let i = 0; i < slice.length; i += 0x8000) binary += String.fromCharCode(...slice.subarray(i, i + 0x8000));
    text += btoa(binary);
  }
  return { __tessiroBytes: text };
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
