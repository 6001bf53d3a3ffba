// The translation service: English text is the key, fourteen dictionaries map
// it to the other languages. The language is fixed for the page's life,
// resolved once from the stored preference or the computer's language.
import { invoke, isDesktopShell } from '../bridge/desktop';
// Each language has two files: the interface's texts and the help centre's.
// A key missing from both is shown in English.
const APP_FILES = import.meta.glob<Record<string, string>>('./dictionaries/*.json', { eager: true, import: 'default' });
const HELP_FILES = import.meta.glob<Record<string, string>>('./help/*.json', { eager: true, import: 'default' });

export const LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'ja', name: '日本語' },
  { code: 'fr', name: 'Français' },
  { code: 'de', name: 'Deutsch' },
  { code: 'es', name: 'Español' },
  { code: 'zh-Hans', name: '简体中文' },
  { code: 'zh-Hant', name: '繁體中文' },
  { code: 'pt-BR', name: 'Português (Brasil)' },
  { code: 'it', name: 'Italiano' },
  { code: 'ko', name: '한국어' },
  { code: 'nl', name: 'Nederlands' },
  { code: 'pl', name: 'Polski' },
  { code: 'tr', name: 'Türkçe' },
  { code: 'nb', name: 'Norsk bokmål' },
  { code: 'fi', name: 'Suomi' },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]['code'];
export type LanguagePreference = LanguageCode | 'system';
type Dictionary = Record<string, string>;

/** A text the interface shows: an English key, written as a literal where it
 *  starts. Literals in a position of this type are the dictionaries' keys; a
 *  value reaches such a position only from another such position. */
export type Text = string & { readonly __text?: never };

const DICTIONARIES = Object.fromEntries(LANGUAGES.filter((l) => l.code !== 'en').map(({ code }) => [
  code, { ...APP_FILES[`./dictionaries/${code}.json`], ...HELP_FILES[`./help/${code}.json`] } as Dictionary,
])) as Record<Exclude<LanguageCode, 'en'>, Dictionary>;

export const LANGUAGE_KEY = 'tessiro-language';

function isLanguageCode(value: unknown): value is LanguageCode {
  return LANGUAGES.some((l) => l.code === value);
}

export function languageName(code: LanguageCode): string {
  return LANGUAGES.find((l) => l.code === code)?.name ?? code;
}

// ---- Preference ----

export function readLanguagePreference(): LanguagePreference {
  try {
    const stored = window.localStorage.getItem(LANGUAGE_KEY);
    return isLanguageCode(stored) ? stored : 'system';
  } catch {
    return 'system';
  }
}

export function writeLanguagePreference(value: LanguagePreference): void {
  try {
    if (value === 'system') window.localStorage.removeItem(LANGUAGE_KEY);
    else window.localStorage.setItem(LANGUAGE_KEY, value);
  } catch {
    // The preference is dropped; the next start follows the system.
  }
}

/** The language for the first entry of the preferred-language list. */
export function detectLanguage(preferred: readonly string[]): LanguageCode {
  const first = (preferred[0] ?? '').toLowerCase();
  const is = (code: string) => first === code || first.startsWith(`${code}-`);
  if (is('zh')) {
    const sub = first.split('-')[1] ?? '';
    return ['hant', 'tw', 'hk', 'mo'].includes(sub) ? 'zh-Hant' : 'zh-Hans';
  }
  if (is('pt')) return 'pt-BR';
  if (is('nb') || is('no') || is('nn')) return 'nb';
  for (const code of ['ja', 'fr', 'de', 'es', 'it', 'ko', 'nl', 'pl', 'tr', 'fi'] as const) {
    if (is(code)) return code;
  }
  return 'en';
}

// ---- Active language ----

let active: LanguageCode = 'en';
let activeDictionary: Dictionary | null = null;

export function initLanguage(
  preference: LanguagePreference = readLanguagePreference(),
  preferred: readonly string[] = typeof navigator === 'undefined' ? [] : navigator.languages ?? [],
): LanguageCode {
  let code: string = preference === 'system' ? detectLanguage(preferred) : preference;
  if (!isLanguageCode(code)) code = 'en';
  active = code as LanguageCode;
  activeDictionary = active === 'en' ? null : DICTIONARIES[active];
  if (typeof document !== 'undefined') document.documentElement.lang = active;
  return active;
}

export function currentLanguage(): LanguageCode {
  return active;
}

function dictionaryFor(code: LanguageCode): Dictionary | null {
  return code === 'en' ? null : DICTIONARIES[code];
}

function fill(text: string, args?: readonly unknown[]): string {
  if (!args) return text;
  return text.replace(/\{(\d+)\}/g, (whole, n: string) => {
    const i = Number(n);
    return i < args.length ? String(args[i]) : whole;
  });
}

export function translate(key: Text, args?: readonly unknown[]): string {
  return fill(activeDictionary?.[key] ?? key, args);
}

export function translateIn(code: LanguageCode, key: Text, args?: readonly unknown[]): string {
  return fill(dictionaryFor(code)?.[key] ?? key, args);
}

export function translateInContext(context: string, key: Text, args?: readonly unknown[]): string {
  const qualified = activeDictionary?.[`${context}|${key}`];
  return qualified !== undefined ? fill(qualified, args) : translate(key, args);
}

function translateInContextIn(code: LanguageCode, context: string, key: Text, args?: readonly unknown[]): string {
  const qualified = dictionaryFor(code)?.[`${context}|${key}`];
  return qualified !== undefined ? fill(qualified, args) : translateIn(code, key, args);
}

/** The translation cut at its first "{0}", so a caller can put an element there. */
export function splitAtPlaceholder(key: Text): [string, string] {
  const text = translate(key);
  const at = text.indexOf('{0}');
  return at < 0 ? [text, ''] : [text.slice(0, at), text.slice(at + 3)];
}

/** The translation followed by the English text, for bilingual search tags. */
export function withEnglish(english: Text): string {
  const t = translate(english);
  return t === english ? english : `${t} ${english}`;
}

/** Items inside a sentence, "a, b and c", with the language's separator and joining word. */
export function listInSentence(items: readonly string[], tr: (key: Text, args?: readonly unknown[]) => string = translate): string {
  if (items.length <= 1) return items[0] ?? '';
  return tr('{0} and {1}', [items.slice(0, -1).join(tr(', ')), items[items.length - 1]]);
}

/** Translated sentences as one paragraph. */
export function joinSentences(...sentences: string[]): string {
  return sentences.join(active === 'ja' || active === 'zh-Hans' || active === 'zh-Hant' ? '' : ' ');
}

export function capitalizeFirst(text: string): string {
  if (!text) return text;
  const first = String.fromCodePoint(text.codePointAt(0)!);
  return first.toLocaleUpperCase(active) + text.slice(first.length);
}

// ---- Part names in exported files ----

export type PartKind =
  | { kind: 'melody' }
  | { kind: 'role'; role: 'Soprano' | 'Alto' | 'Tenor' | 'Bass' }
  | { kind: 'harmony' | 'part'; n: string };

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function numberedPattern(translation: string): RegExp | null {
  const at = translation.indexOf('{0}');
  if (at < 0) return null;
  const before = escapeRegExp(translation.slice(0, at).trim());
  const after = escapeRegExp(translation.slice(at + 3).trim());
  return new RegExp(`^${before}\\s*(\\d+)\\s*${after}$`);
}

const ROLES = ['Soprano', 'Alto', 'Tenor', 'Bass'] as const;

function roleIn(code: LanguageCode, role: (typeof ROLES)[number]): string {
  return role === 'Bass' ? translateInContextIn(code, 'SATB role', 'Bass') : translateIn(code, role);
}

/** Which standard part name (in any interface language) a name is, or null for a name of the user's. */
export function recognisePart(name: string): PartKind | null {
  for (const { code } of LANGUAGES) {
    if (name === translateIn(code, 'Melody')) return { kind: 'melody' };
    for (const role of ROLES) if (name === roleIn(code, role)) return { kind: 'role', role };
    const harmony = numberedPattern(translateIn(code, 'Harmony {0}'))?.exec(name);
    if (harmony) return { kind: 'harmony', n: harmony[1] };
    const part = numberedPattern(translateIn(code, 'Part {0}'))?.exec(name);
    if (part) return { kind: 'part', n: part[1] };
  }
  return null;
}

/** A part's name for exported files: standard names in English ("english") or the interface language ("app"). */
export function relabelPartName(name: string, mode?: 'english' | 'app'): string {
  if (!mode) return name;
  const trimmed = name.trim();
  if (!trimmed) return name;
  const kind = recognisePart(trimmed);
  if (!kind) return name;
  const code: LanguageCode = mode === 'english' ? 'en' : active;
  switch (kind.kind) {
    case 'melody':
      return translateIn(code, 'Melody');
    case 'role':
      return roleIn(code, kind.role);
    case 'harmony':
      return translateIn(code, 'Harmony {0}', [kind.n]);
    case 'part':
      return translateIn(code, 'Part {0}', [kind.n]);
  }
}

// ---- Native menu ----

const MENU_LABELS: [string, Text][] = [
  ['tsr:menu-file', 'File'], ['tsr:menu-edit', 'Edit'], ['tsr:menu-view', 'View'],
  ['tsr:menu-transport', 'Transport'], ['tsr:menu-help', 'Help'], ['tsr:menu-open-recent', 'Open Recent'],
  ['tsr:menu-tidy', 'Tidy'], ['tsr:menu-follow', 'Follow the Playhead'], ['tsr:menu-snap', 'Snap'],
  ['tsr:open-about', 'About Tessiro'], ['tsr:check-updates', 'Check for Updates…'],
  ['tsr:open-settings', 'Settings…'], ['tsr:start-fresh', 'Start Fresh'],
  ['tsr:open-project', 'Open Project…'], ['tsr:save-project', 'Save Project…'],
  ['tsr:save-project-as', 'Save Project As…'], ['tsr:import-midi', 'Import…'],
  ['tsr:export-midi', 'Export MIDI…'], ['tsr:print', 'Print…'], ['tsr:clear-recent', 'Clear Menu'],
  ['tsr:split-at-playhead', 'Split at Playhead'], ['tsr:insert-bars', 'Insert Bars…'],
  ['tsr:delete-bars', 'Delete Bars'], ['tsr:tidy-into-key', 'Move into Key'],
  ['tsr:tidy-close-gaps', 'Close Gaps'], ['tsr:tidy-join', 'Join Notes'],
  ['tsr:previous-version', 'Previous Version'], ['tsr:next-version', 'Next Version'],
  ['tsr:show-grid', 'Grid'], ['tsr:show-score', 'Sheet Music'], ['tsr:color-voices', 'Color Voices'],
  ['tsr:toggle-keyboard:show', 'Show Keyboard'], ['tsr:toggle-keyboard:hide', 'Hide Keyboard'],
  ['tsr:view-fit', 'Fit to Notes'], ['tsr:follow-smoothly', 'Smoothly'], ['tsr:follow-by-page', 'By Page'],
  ['tsr:view-scale-numbers', 'Scale Numbers'], ['tsr:snap-off', 'Off'], ['tsr:snap-triplet', 'Triplet'],
  ['tsr:transport-play', 'Play / Stop'], ['tsr:transport-record', 'Record'],
  ['tsr:transport-play-selection', 'Play from Selection'], ['tsr:transport-loop', 'Loop'],
  ['tsr:transport-metronome', 'Metronome'], ['tsr:open-documentation', 'Help Center'],
  ['tsr:open-shortcuts', 'Keyboard Shortcuts'], ['tsr:start-tutorial', 'Replay Guided Tutorial'],
  ['tsr:test-sound', 'Test Sound'], ['tsr:send-feedback', 'Send Feedback…'],
  ['tsr:toggle-tooltips', 'Show Tooltips'], ['tsr:toggle-contextual-help', 'Show Contextual Help'],
];

const MAC_MENU_LABELS: [string, Text][] = [
  ['tsr:menu-window', 'Window'], ['tsr:predefined-services', 'Services'],
  ['tsr:predefined-hide', 'Hide Tessiro'], ['tsr:predefined-hide-others', 'Hide Others'],
  ['tsr:predefined-show-all', 'Show All'], ['tsr:predefined-quit', 'Quit Tessiro'],
  ['tsr:predefined-cut', 'Cut'], ['tsr:predefined-copy', 'Copy'], ['tsr:predefined-paste', 'Paste'],
  ['tsr:predefined-select-all', 'Select All'], ['tsr:predefined-minimize', 'Minimize'],
  ['tsr:predefined-fullscreen', 'Toggle Full Screen'],
];

const OTHER_MENU_LABELS: [string, Text][] = [
  ['tsr:predefined-quit', 'Exit'], ['tsr:predefined-cut', 'Cut'], ['tsr:predefined-copy', 'Copy'],
  ['tsr:predefined-paste', 'Paste'], ['tsr:predefined-select-all', 'Select All'],
];

export function nativeMenuLabels(mac: boolean): Record<string, string> {
  const labels: Record<string, string> = {};
  for (const [id, key] of [...MENU_LABELS, ...(mac ? MAC_MENU_LABELS : OTHER_MENU_LABELS)]) {
    labels[id] = translate(key);
  }
  if (mac) labels['tsr:predefined-zoom'] = translateInContext('window menu', 'Zoom');
  return labels;
}

/** Sends the translated menu labels to the desktop side (nothing in English). */
export async function localizeNativeMenu(mac: boolean): Promise<void> {
  if (!isDesktopShell() || active === 'en') return;
  try {
    await invoke('localize_menu', { labels: nativeMenuLabels(mac) });
  } catch {
    // The native menu keeps its English labels.
  }
}

initLanguage();
