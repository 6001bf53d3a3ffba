export const BOUND_SONGS: string[];
export function boundSong(kind: string): { project: unknown; harmonySettings: { preset: string; voices: number; placement: string } };
export function songDigest(project: unknown): { tracks: string; versions: string[]; current: number };
