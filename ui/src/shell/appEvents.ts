// The application event bus: stamped, frozen records delivered synchronously
// to every subscriber in subscription order.
export interface AppEventInput {
  type: string;
  [field: string]: unknown;
}

export type AppEvent = Readonly<AppEventInput & { timestampMs: number }>;
type Listener = (event: AppEvent) => void;

const listeners: Listener[] = [];

function nowMs(): number {
  if (typeof performance !== 'undefined' && typeof performance.now === 'function' && performance.timeOrigin) {
    return performance.timeOrigin + performance.now();
  }
  return Date.now();
}

export function emitAppEvent(event: AppEventInput): AppEvent {
  const record = Object.freeze({ ...event, timestampMs: nowMs() });
  for (const listener of [...listeners]) listener(record);
  return record;
}

export function onAppEvent(listener: Listener): () => void {
  listeners.push(listener);
  return () => {
    const i = listeners.indexOf(listener);
    if (i >= 0) listeners.splice(i, 1);
  };
}
