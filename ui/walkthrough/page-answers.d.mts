export type Busy = () => { label: string; ms: number }[];
export function answered<T = unknown>(session: { executeScript: (script: string, ...args: unknown[]) => Promise<T> }, script: string, args: unknown[], ms: number, busy?: Busy | null): Promise<T>;
export function mainThreadsBusy(watched: () => { pid: number; label: string }[]): Busy;
