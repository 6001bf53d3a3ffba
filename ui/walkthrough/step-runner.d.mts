export const STEP_LIMIT_MS: number;
export const QUIET_LIMIT_MS: number;
export function whereNow(): string;
export class StepLimitError extends Error {}
export function runStep<T>(name: string, fn: () => T | Promise<T>, options?: { limitMs?: number | null }): Promise<{ value: T; ms: number }>;
export function stepRunner(log?: (line: string) => void): <T>(name: string, fn: () => T | Promise<T>, options?: { limitMs?: number | null }) => Promise<T>;
export function part<T>(name: string, fn: () => T | Promise<T>): Promise<T>;
export function watchProgress(what: string, onStall: (message: string) => void, options?: { quietMs?: number; everyMs?: number }): () => void;
