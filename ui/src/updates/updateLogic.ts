// The update flow's decisions: what a start does, what a check's answer or
// error means, and the texts of the progress and of the blocking DAWs.

export const DAY_MS = 86_400_000;
const MB = 1_048_576;

export interface UpdateRecord {
  launchCount: number;
  consent: 'unasked' | 'granted' | 'declined';
  lastCheckAtMs: number | null;
}

/** At a start (after the launch was counted): ask for consent, check, or nothing. */
export function startDecision(record: UpdateRecord, nowMs: number): 'ask' | 'check' | 'none' {
  if (record.consent === 'declined') return 'none';
  if (record.consent === 'unasked') return record.launchCount >= 2 ? 'ask' : 'none';
  if (record.lastCheckAtMs === null) return 'check';
  if (nowMs < record.lastCheckAtMs) return 'none';
  return nowMs - record.lastCheckAtMs >= DAY_MS ? 'check' : 'none';
}

/** An updater error that means the manifest has nothing for this platform (then there is no update). */
export function meansNoPackage(error: unknown): boolean {
  const text = String(error instanceof Error ? error.message : error).toLowerCase();
  return (text.includes('was not found on the response') && text.includes('platforms')) || text.includes('targetnotfound');
}

export interface Progress {
  received: number;
  total: number;
}

/** The bar's fill in whole percent (at most 100; 0 without a total) and the "{0} MB of {1} MB" numbers. */
export function progressView(p: Progress): { percent: number; receivedMb: number; totalMb: number | null } {
  const percent = p.total > 0 ? Math.min(100, Math.round((p.received / p.total) * 100)) : 0;
  return { percent, receivedMb: Math.round(p.received / MB), totalMb: p.total > 0 ? Math.round(p.total / MB) : null };
}

export interface PluginHolder {
  pid: number;
  process: string;
  app?: string | null;
}

/** The names that stand for {0} in the blocked prompt: distinct, in order; "your DAW" when none. */
export function holderNames(holders: readonly PluginHolder[], and: string, yourDaw: string, comma = ', '): string {
  const names: string[] = [];
  for (const h of holders) {
    const name = (h.app || h.process || '').trim();
    if (name && !names.includes(name)) names.push(name);
  }
  if (names.length === 0) return yourDaw;
  if (names.length === 1) return names[0];
  return and.replace('{0}', names.slice(0, -1).join(comma)).replace('{1}', names[names.length - 1]);
}
