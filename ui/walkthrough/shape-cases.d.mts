export type Json = null | number | string | boolean | Json[] | { [key: string]: Json };
export type Outcome = 'opens' | 'drops a note' | 'refused';
export const shapedSongText: string;
export const SUBSTITUTES: [string, Json][];
export function replaced(value: Json, path: (string | number)[], by: Json): Json;
export function fieldCases(value: Json): { path: string; kind: string; value: Json }[];
export function expectedOutcome(path: string, kind: string): Outcome;
