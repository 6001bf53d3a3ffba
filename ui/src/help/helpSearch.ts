// Searching the help centre: the query normalised into tokens, weighted
// scores for guides and presets, where a result lands and its snippet.
import { PRESET_META } from '../harmony/presets';
import { HELP_ARTICLES } from './helpArticles';
import { blockText, type HelpArticle } from './helpTypes';
import { HELP_PRESET_IDS, PRESET_DESCRIPTIONS, presetArticleId } from './presetHelp';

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
  const start = Math.max(0, Math.min(...positions) - SNIPPET_LEAD);
  const length = start === 0 ? SNIPPET_LENGTH : SNIPPET_LENGTH - 1;
  const end = Math.min(text.length, start + length);
  return `${start > 0 ? '…' : ''}${text.slice(start, end)}${end < text.length ? '…' : ''}`;
}

function guideResult(a: HelpArticle, tokens: string[]): HelpResult | null {
  const body = a.blocks.map(blockText);
  const score = scoreText(a.title, tokens, 8) + scoreText(a.summary, tokens, 4) + scoreText(a.keywords.join(' '), tokens, 6) + scoreText(body.join(' '), tokens, 1);
  if (score <= 0) return null;
  let target = 0;
  let top = 0;
  body.forEach((t, i) => {
    const s = scoreText(t, tokens, 1);
    if (s > top) {
      top = s;
      target = i;
    }
  });
  const matched = matchedIn(tokens, [a.title, a.summary, a.keywords.join(' '), ...body]);
  return { kind: 'guide', articleId: a.id, title: a.title, score, matched, target, snippet: makeSnippet([a.summary, ...body, a.title], matched) };
}

function presetResult(id: (typeof HELP_PRESET_IDS)[number], tokens: string[]): HelpResult | null {
  const d = PRESET_DESCRIPTIONS[id];
  const meta = PRESET_META[id];
  const score = scoreText(meta.name, tokens, 9) + scoreText(meta.tagline, tokens, 5) + scoreText(d.bestFor, tokens, 3) + scoreText(d.listenFor, tokens, 2)
    + scoreText(d.tryWhen, tokens, 2) + scoreText(d.watchFor, tokens, 1) + scoreText(d.tags.join(' '), tokens, 5) + scoreText(d.keywords.join(' '), tokens, 7);
  if (score <= 0) return null;
  const fields = [meta.name, meta.tagline, d.bestFor, d.plainEnglish, d.musicalIdea, d.listenFor, d.tryWhen, d.controls, d.howItAdapts, d.watchFor, d.musicianNotes.join(' '), d.tags.join(' ')];
  const matched = matchedIn(tokens, [...fields, d.keywords.join(' ')]);
  return { kind: 'preset', articleId: presetArticleId(id), title: meta.name, score, matched, target: 0, snippet: makeSnippet(fields, matched) };
}

const byScore = (x: HelpResult, y: HelpResult) => y.score - x.score || x.title.localeCompare(y.title);

export function searchHelp(query: string): { guides: HelpResult[]; presets: HelpResult[] } | null {
  const tokens = tokensOf(query);
  if (tokens.length === 0) return null;
  const guides = HELP_ARTICLES.filter((a) => !a.presetId).map((a) => guideResult(a, tokens)).filter((r): r is HelpResult => r !== null).sort(byScore);
  const presets = HELP_PRESET_IDS.map((id) => presetResult(id, tokens)).filter((r): r is HelpResult => r !== null).sort(byScore);
  return { guides, presets };
}
