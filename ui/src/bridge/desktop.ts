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
