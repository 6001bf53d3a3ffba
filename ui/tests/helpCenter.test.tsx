import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { HELP_ARTICLES, HELP_SECTIONS, helpArticle } from '../src/help/helpArticles';
import { HelpCenter } from '../src/help/HelpCenter';
import { helpCenterStore, openHelpCenterAt } from '../src/help/helpCenterStore';
import { makeSnippet, normalizeQuery, scoreText, searchHelp, tokensOf } from '../src/help/helpSearch';
import { initLanguage } from '../src/i18n';

describe('help search', () => {
  it.each([
    ['İstanbul', 'istanbul'], ['ıI', 'ii'], ['  Key—Scale!! lock ', 'key scale lock'], ['ẞ', 'ß'], ['?!…', ''],
  ])('normalises %j to %j', (q, expected) => {
    expect(normalizeQuery(q)).toBe(expected);
  });

  it('finds the same articles for "ı", "I" and "i" words, and a query of punctuation shows the contents', () => {
    const ids = (q: string) => searchHelp(q)!.guides.map((r) => r.articleId);
    expect(ids('ımport')).toEqual(ids('import'));
    expect(ids('IMPORT')).toEqual(ids('import'));
    expect(ids('import')[0]).toBe('import-midi-basics');
    expect(searchHelp('?! ...')).toBeNull();
  });

  it('scores whole text, word and part matches 3, 2 and 1 times the weight', () => {
    expect(scoreText('Export', ['export'], 4)).toBe(12);
    expect(scoreText('Export MIDI', ['export'], 4)).toBe(8);
    expect(scoreText('Exporting', ['export'], 4)).toBe(4);
  });

  it('a query matching only a preset keyword lists the preset, not its article', () => {
    const r = searchHelp('terzen')!;
    expect(r.presets.map((x) => x.articleId)).toEqual(['preset-simple-harmony-3rds']);
    expect(r.guides).toEqual([]);
    expect(searchHelp('zzqx')).toEqual({ guides: [], presets: [] });
  });

  it('orders by score, then title, and lands on the best block', () => {
    const r = searchHelp('dragging')!;
    expect(r.guides[0].articleId).toBe('drag-midi-to-daw');
    // Both headings carry the whole word; the earlier one wins the tie.
    expect(r.guides[0].target).toBe(1);
    const tied = searchHelp('limits')!.guides;
    for (let i = 1; i < tied.length; i++) if (tied[i].score === tied[i - 1].score) expect(tied[i - 1].title.localeCompare(tied[i].title)).toBeLessThanOrEqual(0);
  });

  it('cuts snippets around the first match', () => {
    const long = `${'a'.repeat(150)}token${'b'.repeat(245)}`;
    const s = makeSnippet([long], ['token']);
    expect(s).toBe(`…${long.slice(106, 281)}…`);
    expect(makeSnippet([long], ['absent'])).toBe(`${long.slice(0, 175)}…`);
    const short = 'c'.repeat(170);
    expect(makeSnippet([short], ['token'])).toBe(short);
  });

  it('in another language, finds an article by a word of that language or by its English keyword, with the snippet in the language', () => {
    initLanguage('de');
    try {
      const german = searchHelp('Platzierung')!;
      expect(german.guides[0].articleId).toBe('placement-control');
      expect(german.guides[0].title).toBe('Platzierung');
      expect(german.guides[0].snippet).toContain('Platzierung');
      expect(searchHelp('placement')!.guides.map((r) => r.articleId)).toContain('placement-control');
      expect(searchHelp('terzen')!.presets.map((r) => r.articleId)).toContain('preset-simple-harmony-3rds');
    } finally {
      initLanguage('en');
    }
  });

  it('has every article of the contents, and refuses an unknown one', () => {
    const listed = HELP_SECTIONS.flatMap((s) => s.articleIds);
    expect(listed).toHaveLength(HELP_ARTICLES.length);
    for (const id of listed) expect(helpArticle(id).id).toBe(id);
    expect(() => helpArticle('nope')).toThrow('Unknown help article: nope');
    expect(tokensOf('Two words')).toEqual(['two', 'words']);
  });
});

describe('the articles', () => {
  // P paragraph, H heading, C callout, B bullets, G field guide, X comparison, V diagram.
  const letter: Record<string, string> = { paragraph: 'P', heading: 'H', callout: 'C', bullets: 'B', moduleGrid: 'G', comparison: 'X', visualGuide: 'V' };
  const shape = (id: string) => helpArticle(id).blocks.map((b) => letter[b.kind]).join('');
  it.each([
    ['what-tessiro-is', 'PPPVCG'], ['build-first-harmony', 'GGCPC'], ['import-midi-basics', 'CGPP'], ['preset-overview', 'PPXHPXC'],
    ['placement-control', 'VXHPP'], ['voices-control', 'VXCG'], ['replace-add-layer', 'HPBHPBP'], ['key-scale-lock', 'XGCP'],
    ['advanced-shaping', 'PPGC'], ['snap-grid-loop', 'GCCCCB'], ['why-did-tessiro-do-that', 'PGXP'], ['transport-playback', 'GXVCCPP'],
    ['track-controls', 'GXC'], ['chord-alternatives', 'PPPGCPP'], ['recording-midi', 'PGC'], ['clearing-your-work', 'XCP'],
    ['export-midi-basics', 'PPHBHBCP'], ['drag-midi-to-daw', 'PHPPHP'], ['settings-overview', 'PGGGGGGPP'], ['project-save-vs-midi', 'HPBCHPBHP'],
    ['keyboard-shortcuts', 'PG'], ['tips-better-harmonies', 'GCG'], ['send-feedback', 'PPPP'], ['open-source-licenses', 'PP'],
  ])('%s is built of its blocks in order', (id, blocks) => {
    expect(shape(id)).toBe(blocks);
  });

  it('gives the grid the longest article, and the score one of headings, paragraphs, lists and a callout', () => {
    const length = (id: string) => JSON.stringify(helpArticle(id).blocks).length;
    const fixed = HELP_ARTICLES.filter((a) => !a.id.startsWith('preset-') || a.id === 'preset-overview');
    expect(fixed.filter((a) => a.id !== 'piano-roll-editing').every((a) => length(a.id) < length('piano-roll-editing'))).toBe(true);
    expect(new Set(shape('piano-roll-editing'))).toEqual(new Set('PHBGXC'));
    expect(new Set(shape('sheet-music'))).toEqual(new Set('PHBC'));
    expect(helpArticle('drag-midi-to-daw').blocks[1]).toEqual({ kind: 'heading', text: 'Dragging One Part At A Time' });
  });
});

describe('the help centre dialog', () => {
  it('opens on an article, searches, lands on a result and marks every block', () => {
    render(<HelpCenter />);
    act(() => openHelpCenterAt('drag-midi-to-daw'));
    expect(screen.getByTestId('help-article').dataset.articleId).toBe('drag-midi-to-daw');
    expect(document.querySelector('[data-help-target="help-target-drag-midi-to-daw-block-5"]')).toBeTruthy();
    fireEvent.change(screen.getByTestId('help-search'), { target: { value: 'placement' } });
    const first = screen.getAllByTestId('help-result')[0];
    expect(first.textContent).toContain('Placement');
    act(() => first.click());
    expect(helpCenterStore.getState().search).toBe('');
    expect(screen.getByTestId('help-article').dataset.articleId).toBe('placement-control');
    expect(document.querySelector('.hc-search-landed')).toBeTruthy();
    fireEvent.change(screen.getByTestId('help-search'), { target: { value: 'zzqx' } });
    expect(screen.getByTestId('help-no-results').textContent).toContain('No matches found.');
    // The preset reference: one row with its icon per released preset, each landing on its article.
    act(() => openHelpCenterAt('preset-overview'));
    fireEvent.change(screen.getByTestId('help-search'), { target: { value: '' } });
    const rows = document.querySelectorAll('.hc-presets__row');
    expect(rows).toHaveLength(12);
    expect(rows[0].querySelector('[data-testid="preset-icon-simple-harmony-3rds"]')).toBeTruthy();
    act(() => (rows[3] as HTMLButtonElement).click());
    expect(screen.getByTestId('help-article').dataset.articleId).toBe('preset-basic-triads');
    // Another opening starts over.
    act(() => openHelpCenterAt());
    expect(helpCenterStore.getState()).toMatchObject({ articleId: 'what-tessiro-is', search: '', landing: null });
  });
});
