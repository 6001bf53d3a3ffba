// The plug-in framework's page bridge (window.__JUCE__): the page runs inside
// a plug-in's web view when it is there. Native functions are called by name
// through the bridge's own events and answer exactly once; events arrive by
// name. This module imports nothing, so that the page can read its state from
// the plug-in before anything else of it loads.

interface JuceBackend {
  addEventListener(event: string, handler: (payload: unknown) => void): unknown;
  removeEventListener(token: unknown): void;
  emitEvent?(event: string, data: unknown): void;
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

export type NativeFunction = (...args: unknown[]) => Promise<unknown>;

export function isPluginWebView(): boolean {
  return typeof window !== 'undefined' && typeof window.__JUCE__?.backend?.addEventListener === 'function';
}

/** One call of a native function, as the walk-throughs and diagnostics read them. */
export interface NativeCall {
  name: string;
  answered: boolean;
  /** The start of the answer (texts are cut at 200 characters). */
  answer?: unknown;
}

const CALL_LOG_SIZE = 200;
export const nativeCalls: NativeCall[] = [];
// Under automation (a test's web-view driver) the calls can be read.
if (typeof navigator !== 'undefined' && navigator.webdriver) {
  (window as unknown as { __tessiroNativeCalls?: NativeCall[] }).__tessiroNativeCalls = nativeCalls;
}

function logCall(name: string): NativeCall {
  const call: NativeCall = { name, answered: false };
  nativeCalls.push(call);
  if (nativeCalls.length > CALL_LOG_SIZE) nativeCalls.splice(0, nativeCalls.length - CALL_LOG_SIZE);
  return call;
}

let callCounter = 0;

/** The native function of that name; its promise rejects when the page has no bridge. */
export function getNativeFunction(name: string): NativeFunction {
  return (...args: unknown[]) =>
    new Promise((resolve, reject) => {
      const juce = window.__JUCE__;
      const emit = juce?.backend.emitEvent;
      if (!juce || typeof emit !== 'function') {
        reject(new Error('the plug-in bridge cannot call native functions'));
        return;
      }
      const resultId = callCounter++;
      const call = logCall(name);
      const token = juce.backend.addEventListener('__juce__complete', (payload) => {
        const p = payload as { promiseId?: number; result?: unknown };
        if (p?.promiseId !== resultId) return;
        juce.backend.removeEventListener(token);
        call.answered = true;
        call.answer = typeof p.result === 'string' ? p.result.slice(0, 200) : p.result;
        resolve(p.result);
      });
      emit.call(juce.backend, '__juce__invoke', { name, params: args, resultId });
    });
}

/** Calls a native function by name. */
export function callNative(name: string, ...args: unknown[]): Promise<unknown> {
  return getNativeFunction(name)(...args);
}

/** Listens to a plug-in event; returns the function that stops listening. */
export function onPluginEvent(event: string, handler: (payload: unknown) => void): () => void {
  const juce = window.__JUCE__;
  if (!juce) return () => {};
  const token = juce.backend.addEventListener(event, handler);
  return () => juce.backend.removeEventListener(token);
}

/** An answer that is a JSON text (or already a value) as a value; unreadable text gives undefined. */
export function jsonAnswer(answer: unknown): unknown {
  if (typeof answer !== 'string') return answer;
  if (!answer.trim()) return undefined;
  try {
    return JSON.parse(answer);
  } catch {
    return undefined;
  }
}
