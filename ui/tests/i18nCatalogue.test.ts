// The dictionaries against the program: every key the code hands to the
// translation service, read from the sources, must be in every language's
// files with its placeholders, and nothing the user reads may bypass the
// service. A translator sees the same report with
// `node tools/i18n-status.mjs <language>`.
import path from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { LANGUAGE_CODES, compareLanguage, extractCatalogue, type Catalogue, type Report } from '../tools/i18n/catalogue.mjs';
import { HELP_ARTICLES, HELP_SECTIONS } from '../src/help/helpArticles';
import { PRESET_DESCRIPTIONS, PRESET_HELP_GROUPS } from '../src/help/presetHelp';
import { SHORTCUT_SECTIONS } from '../src/help/shortcutReference';
import { blockText } from '../src/help/helpTypes';
import { LANGUAGES } from '../src/i18n';

const root = path.resolve(__dirname, '..');
let catalogue: Catalogue;

// Reading the program with the type checker takes a while.
beforeAll(() => {
  catalogue = extractCatalogue(root);
}, 180_000);

const listed = (reports: Report[]) => reports.map((r) => `${r.file}:${r.line} ${r.reason}: ${r.code}`).join('\n');

describe('the English catalogue', () => {
  it('knows every key the code hands to the service where it is written', () => {
    expect(catalogue.problems, `keys built at run time (write them out as literals or in a table typed Text, or list them in tools/i18n/exceptions.mjs):\n${listed(catalogue.problems)}`).toEqual([]);
  });

  it('finds no text shown to the user without the service', () => {
    expect(catalogue.bypasses, `texts shown as written (pass them through translate, or list them in tools/i18n/exceptions.mjs):\n${listed(catalogue.bypasses)}`).toEqual([]);
  });

  it('holds every text of the help centre and of the shortcut reference', () => {
    const keys = new Set(catalogue.entries.map((e) => e.key));
    const texts: string[] = [
      ...HELP_SECTIONS.flatMap((s) => [s.title, s.summary]),
      ...HELP_ARTICLES.filter((a) => !a.presetId).flatMap((a) => [a.title, a.eyebrow, a.summary, ...a.keywords]),
      ...Object.values(PRESET_DESCRIPTIONS).flatMap((d) => [d.bestFor, d.plainEnglish, d.musicalIdea, d.listenFor, d.tryWhen, d.controls, d.howItAdapts, d.watchFor,
        ...d.musicianNotes, ...d.tags, ...d.keywords]),
      ...PRESET_HELP_GROUPS.flatMap((g) => [g.title, g.summary, g.cue]),
      ...SHORTCUT_SECTIONS.flatMap((s) => [s.title, ...s.rows.map((r) => r.action)]),
    ];
    for (const a of HELP_ARTICLES) for (const b of a.blocks) blockText(b, (t) => { texts.push(t); return t; });
    expect(texts.length).toBeGreaterThan(900);
    expect(texts.filter((t) => !keys.has(t))).toEqual([]);
  });

  it('lists every language that has dictionaries, in the order of Settings', () => {
    expect(LANGUAGE_CODES).toEqual(LANGUAGES.map((l) => l.code).filter((c) => c !== 'en'));
  });
});

describe.each(LANGUAGE_CODES)('the %s dictionaries', (code) => {
  it('hold every key of the program with its placeholders, and no other', () => {
    const r = compareLanguage(root, catalogue.entries, code);
    const shown = (keys: string[]) => `${keys.slice(0, 30).map((k) => `  ${JSON.stringify(k)}`).join('\n')}${keys.length > 30 ? `\n  … and ${keys.length - 30} more` : ''}`;
    const problems = [
      r.missing.length ? `${r.missing.length} keys missing:\n${shown(r.missing.map((m) => m.key))}` : '',
      r.stale.length ? `${r.stale.length} keys the program no longer uses:\n${shown(r.stale.map((s) => s.key))}` : '',
      r.placeholders.length ? `${r.placeholders.length} translations with other placeholders than their key:\n${shown(r.placeholders.map((p) => p.key))}` : '',
    ].filter(Boolean);
    expect(problems, `${code}: ${problems.join('\n')}\n(node tools/i18n-status.mjs ${code} lists them with their English text and context)`).toEqual([]);
  });
});
