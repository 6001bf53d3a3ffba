// Local storage for the page's persisted state. Reading never throws; a failed
// write keeps the value in memory for the session and warns once per key.
const warned = new Set<string>();
const memory = new Map<string, string>();

function warnOnce(key: string, message: string): void {
  if (warned.has(key)) return;
  warned.add(key);
  console.warn(message);
}

function local(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readText(key: string): string | null {
  if (memory.has(key)) return memory.get(key)!;
  try {
    return local()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/**
 * Writes a value; false when the storage refused it. `keep` false: a refused
 * value is not kept in memory either (a record whose writer keeps it
 * elsewhere, and which may be a hundred megabytes).
 */
export function writeText(key: string, value: string, keep = true): boolean {
  try {
    const storage = local();
    if (!storage) throw new Error('local storage is unavailable');
    storage.setItem(key, value);
    memory.delete(key);
    return true;
  } catch {
    if (keep) memory.set(key, value);
    else memory.delete(key);
    warnOnce(key, `[storage] Couldn't save "${key}"; this session keeps it in memory.`);
    return false;
  }
}

export function removeKey(key: string): void {
  memory.delete(key);
  try {
    local()?.removeItem(key);
  } catch {
    // ignored
  }
}

/** A stored JSON value; absent, unreadable or invalid JSON all read as nothing. */
export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    warnOnce(key, `[storage] Couldn't read "${key}"; the defaults apply.`);
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): boolean {
  return writeText(key, JSON.stringify(value));
}

/** For tests: forget the warnings and the in-memory values. */
export function resetStorageState(): void {
  warned.clear();
  memory.clear();
}
