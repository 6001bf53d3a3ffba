// Searching the help centre: the query normalised into tokens, weighted
// scores for guides and presets, where a result lands and its snippet.
import { PRESET_META } from '../harmony/presets';
import { currentLanguage, translate, withEnglish } from '../i18n';
import { HELP_ARTICLES, shownTitle } from './helpArticles';
import { blockText, type HelpArticle } from './helpTypes';
import { HELP_PRESET_IDS, PRESET_DESCRIPTIONS, presetArticleId } from './presetHelp';
import { minOf } from '../project/extremes';

export const SNIPPET_LENGTH = 176;
const SNIPPET_LEAD = 44;

/** Lower case (every kind of I becomes i), runs of other characters than letters and digits one blank, trimmed. */
export function normalizeQuery(text: string): string {
  let out = '';
  for (const ch of text) {
    if (ch === 'I' || ch === 'İ' || ch === 'ı') out += 'i';
    else {
      const lower = ch.toLowerCase();
      out += lower.length > 1 ? ch : lower;
    }
  }
  return out.replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
}

export function tokensOf(query: string): string[] {
  const n = normalizeQuery(query);
  return n ? n.split(' ') : [];
}

export function scoreText(text: string, tokens: readonly string[], weight: number): number {
  const n = normalizeQuery(text);
  const words = n.split(' ');
  let score = 0;
  for (const t of tokens) {
    if (n === t) score += 3 * weight;
    else if (words.includes(t)) score += 2 * weight;
    else if (n.includes(t)) score += weight;
  }
  return score;
}

export interface HelpResult {
  kind: 'guide' | 'preset';
  articleId: string;
  title: string;
  score: number;
  matched: string[];
  /** The block index the result lands on. */
  target: number;
  snippet: string;
}

const matchedIn = (tokens: readonly string[], texts: readonly string[]) => {
  const all = normalizeQuery(texts.join(' '));
  return tokens.filter((t) => all.includes(t));
};

/** The best candidate text cut to a snippet around its first match. */
export function makeSnippet(candidates: readonly string[], matched: readonly string[]): string {
  let best = -1;
  let bestCount = 0;
  candidates.forEach((c, i) => {
    const n = normalizeQuery(c);
    const count = matched.filter((t) => n.includes(t)).length;
    if (count > bestCount) {
      best = i;
      bestCount = count;
    }
  });
  const chosen = best >= 0 ? candidates[best] : (candidates.find((c) => c.trim() !== '') ?? '');
  const text = chosen.replace(/\s+/g, ' ').trim();
  const lower = text.toLowerCase();
  const positions = matched.map((t) => lower.indexOf(t)).filter((i) => i >= 0);
  if (best < 0 || positions.length === 0 || text.length <= SNIPPET_LENGTH) {
    return text.length <= SNIPPET_LENGTH ? text : `${text.slice(0, SNIPPET_LENGTH - 1).trimEnd()}…`;
  }
  const start = Math.max(0, minOf(positions) - SNIPPET_LEAD);
  const length = start === 0 ? SNIPPET_LENGTH : SNIPPET_LENGTH - 1;
  const end = Math.min(text.length, start + length);
  return `${start > 0 ? '…' : ''}${text.slice(start, end)}${end < text.length ? '…' : ''}`;
}

/** What search reads of an article, in the interface language; keywords also in English. */
interface ShownArticle {
  id: string;
  title: string;
  summary: string;
  keywords: string;
  /** The blocks' texts as search reads them, and as a snippet shows them. */
  body: string[];
  shownBody: string[];
}

/** What search reads of a preset, in the interface language; its name as it stands, tags and keywords also in English. */
interface ShownPreset {
  id: (typeof HELP_PRESET_IDS)[number];
  name: string;
  subtitle: string;
  bestFor: string;
  plainEnglish: string;
  musicalIdea: string;
  listenFor: string;
  tryWhen: string;
  controls: string;
  howItAdapts: string;
  watchFor: string;
  notes: string;
  tags: string;
  keywords: string;
}

// The language is fixed for the page's life, so the shown texts are read once for it.
let shown: { language: string; guides: ShownArticle[]; presets: ShownPreset[] } | null = null;

function shownTexts(): { guides: ShownArticle[]; presets: ShownPreset[] } {
  if (shown?.language === currentLanguage()) return shown;
  shown = {
    language: currentLanguage(),
    guides: HELP_ARTICLES.filter((a: HelpArticle) => !a.presetId).map((a) => ({
      id: a.id, title: shownTitle(a), summary: translate(a.summary), keywords: a.keywords.map(withEnglish).join(' '),
      body: a.blocks.map((b) => blockText(b, translate)), shownBody: a.blocks.map((b) => blockText(b, translate, true)),
    })),
    presets: HELP_PRESET_IDS.map((id) => {
      const d = PRESET_DESCRIPTIONS[id];
      const t = translate;
      return {
        id, name: PRESET_META[id].name, subtitle: t(PRESET_META[id].tagline), bestFor: t(d.bestFor), plainEnglish: t(d.plainEnglish),
        musicalIdea: t(d.musicalIdea), listenFor: t(d.listenFor), tryWhen: t(d.tryWhen), controls: t(d.controls), howItAdapts: t(d.howItAdapts),
        watchFor: t(d.watchFor), notes: d.musicianNotes.map((x) => t(x)).join(' '), tags: d.tags.map(withEnglish).join(' '), keywords: d.keywords.map(withEnglish).join(' '),
      };
    }),
  };
  return shown;
}

function guideResult(a: ShownArticle, tokens: string[]): HelpResult | null {
  const score = scoreText(a.title, tokens, 8) + scoreText(a.summary, tokens, 4) + scoreText(a.keywords, tokens, 6) + scoreText(a.body.join(' '), tokens, 1);
  if (score <= 0) return null;
  let target = 0;
  let top = 0;
  a.body.forEach((t, i) => {
    const s = scoreText(t, tokens, 1);
    if (s > top) {
      top = s;
      target = i;
    }
  });
  const matched = matchedIn(tokens, [a.title, a.summary, a.keywords, ...a.body]);
  return { kind: 'guide', articleId: a.id, title: a.title, score, matched, target, snippet: makeSnippet([a.summary, ...a.shownBody, a.title], matched) };
}

function presetResult(p: ShownPreset, tokens: string[]): HelpResult | null {
  const score = scoreText(p.name, tokens, 9) + scoreText(p.subtitle, tokens, 5) + scoreText(p.bestFor, tokens, 3) + scoreText(p.listenFor, tokens, 2)
    + scoreText(p.tryWhen, tokens, 2) + scoreText(p.watchFor, tokens, 1) + scoreText(p.tags, tokens, 5) + scoreText(p.keywords, tokens, 7);
  if (score <= 0) return null;
  const fields = [p.name, p.subtitle, p.bestFor, p.plainEnglish, p.musicalIdea, p.listenFor, p.tryWhen, p.controls, p.howItAdapts, p.watchFor, p.notes, p.tags];
  const matched = matchedIn(tokens, [...fields, p.keywords]);
  return { kind: 'preset', articleId: presetArticleId(p.id), title: p.name, score, matched, target: 0, snippet: makeSnippet(fields, matched) };
}

const byScore = (x: HelpResult, y: HelpResult) => y.score - x.score || x.title.localeCompare(y.title, currentLanguage());

export function searchHelp(query: string): { guides: HelpResult[]; presets: HelpResult[] } | null {
  const tokens = tokensOf(query);
  if (tokens.length === 0) return null;
  const texts = shownTexts();
  const guides = texts.guides.map((a) => guideResult(a, tokens)).filter((r): r is HelpResult => r !== null).sort(byScore);
  const presets = texts.presets.map((p) => presetResult(p, tokens)).filter((r): r is HelpResult => r !== null).sort(byScore);
  return { guides, presets };
}
