export interface Site { file: string; line: number; note?: string }
export interface Entry { key: string; context: string | null; english: string; placeholders: string[]; sites: Site[]; help: boolean }
export interface Report { file: string; line: number; code: string; reason: string }
export interface Catalogue { entries: Entry[]; problems: Report[]; bypasses: Report[] }
export interface LanguageReport {
  code: string;
  missing: (Entry & { file: 'app' | 'help' })[];
  stale: { key: string; file: 'app' | 'help'; belongs: 'app' | 'help' | null }[];
  placeholders: (Entry & { file: 'app' | 'help'; translation: string; got: string[] })[];
  counts: { app: number; help: number };
}
export const HELP_FILES: string[];
export function placeholdersOf(text: string): string[];
export function extractCatalogue(root: string): Catalogue;
export function dictionaryPaths(root: string, code: string): { app: string; help: string };
export function readDictionary(file: string): Record<string, string>;
export function compareLanguage(root: string, entries: Entry[], code: string): LanguageReport;
export function writeInOrder(root: string, entries: Entry[], code: string): void;
export const LANGUAGE_CODES: string[];
