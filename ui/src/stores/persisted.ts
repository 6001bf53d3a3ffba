// Observable stores whose data fields live in local storage as
// {"state": …, "version": n}. Hydration runs synchronously when the store is
// created; every change rewrites the whole record at once.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { readJson, writeJson } from './storage';

export interface PersistOptions<T> {
  key: string;
  version: number;
  /** Turns a record stored under another version into the current one. */
  migrate?: (state: unknown, fromVersion: number) => Partial<T>;
  /** Adjusts the merged state after hydration. */
  afterMerge?: (merged: T, stored: Record<string, unknown>) => T;
  /** Fields never written. */
  exclude?: readonly (keyof T)[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function dataFields<T extends object>(state: T, exclude: readonly (keyof T)[] = []): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(state)) {
    if (typeof v === 'function' || exclude.includes(k as keyof T)) continue;
    out[k] = v;
  }
  return out;
}

/** Reads the stored record and merges it over the defaults. */
export function hydrate<T extends object>(defaults: T, options: PersistOptions<T>): T {
  const stored = readJson(options.key);
  let state: Record<string, unknown> | undefined;
  let migrated = false;
  if (isRecord(stored)) {
    if (typeof stored.version === 'number' && stored.version !== options.version) {
      if (options.migrate) {
        state = options.migrate(stored.state, stored.version) as Record<string, unknown>;
        migrated = true;
      }
    } else if (isRecord(stored.state)) {
      state = stored.state;
    }
  }
  let merged = { ...defaults, ...(state ?? {}) } as T;
  if (state && options.afterMerge) merged = options.afterMerge(merged, state);
  if (migrated) persist(merged, options);
  return merged;
}

function persist<T extends object>(state: T, options: PersistOptions<T>): void {
  writeJson(options.key, { state: dataFields(state, options.exclude), version: options.version });
}

export function createPersistedStore<T extends object>(
  defaults: T,
  options: PersistOptions<T>,
  actions: (set: StoreApi<T>['setState'], get: StoreApi<T>['getState']) => Partial<T> = () => ({}),
): StoreApi<T> {
  const initial = hydrate(defaults, options);
  const store = createStore<T>()((set, get) => ({ ...initial, ...actions(set, get) }));
  store.subscribe((state) => persist(state, options));
  return store;
}

/** Re-renders the calling view when the selected value changes. */
export function useSelect<T, U>(store: StoreApi<T>, selector: (state: T) => U): U {
  return useStore(store, selector);
}
