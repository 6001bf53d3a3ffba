// The help centre dialog: search and contents on the left, the open article
// on the right. Every text is drawn as text, never as markup.
import './help.css';
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { isMac } from '../bridge/platform';
import { PRESET_META } from '../harmony/presets';
import { translate, type Text } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';
import { prefersReducedMotion } from '../shell/motion';
import { HELP_SECTIONS, helpArticle, shownTitle } from './helpArticles';
import { closeHelpCenter, helpCenterStore, landOn } from './helpCenterStore';
import { searchHelp, type HelpResult } from './helpSearch';
import type { HelpBlock } from './helpTypes';
import { PRESET_DESCRIPTIONS, PRESET_HELP_GROUPS, presetArticleId } from './presetHelp';
import { ShortcutTable } from './ShortcutsDialog';
import { PresetIcon } from './PresetIcon';

export const LANDED_MS = 1800;
const t = (s: Text) => translate(s);

function Highlighted({ text, tokens }: { text: string; tokens: string[] }) {
  if (tokens.length === 0) return <>{text}</>;
  const escaped = tokens.map((x) => x.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  const parts = text.split(new RegExp(`(${escaped.join('|')})`, 'gi'));
  return <>{parts.map((p, i) => (i % 2 === 1 ? <mark key={i}>{p}</mark> : <Fragment key={i}>{p}</Fragment>))}</>;
}

function VisualGuide({ block }: { block: Extract<HelpBlock, { kind: 'visualGuide' }> }) {
  let body: ReactNode = null;
  if (block.variant === 'workflow-loop') {
    body = (
      <ol className="hc-guide__steps">
        {[t('Melody'), t('Preset'), 'MIDI', t('Export')].map((s, i) => (
          <li key={s}><span className="hc-guide__step-number" aria-hidden="true">{i + 1}</span><span>{s}</span></li>
        ))}
      </ol>
    );
  } else if (block.variant === 'placement') {
    const stacks: [string, string[]][] = [[t('Above'), ['harmony', 'melody', 'empty']], [t('Below'), ['empty', 'melody', 'harmony']], [t('Both'), ['harmony', 'melody', 'harmony']]];
    body = <div className="hc-guide__cards">{stacks.map(([label, bars]) => (
      <div key={label} className="hc-guide__card">{bars.map((x, i) => <span key={i} className={`hc-bar hc-bar--${x}`} />)}<span>{label}</span></div>
    ))}</div>;
  } else if (block.variant === 'voice-density') {
    body = <div className="hc-guide__cards">{[[t('1 voice'), 0, 1], [t('3 voices'), 1, 2]].map(([label, above, below]) => (
      <div key={String(label)} className="hc-guide__card">
        {Array.from({ length: Number(above) }, (_, i) => <span key={`a${i}`} className="hc-bar hc-bar--harmony" />)}
        <span className="hc-bar hc-bar--melody" />
        {Array.from({ length: Number(below) }, (_, i) => <span key={`b${i}`} className="hc-bar hc-bar--harmony" />)}
        <span>{label}</span>
      </div>
    ))}</div>;
  } else {
    body = <div className="hc-guide__readout">{[['2', t('Bar')], ['1', t('Beat')], ['3', t('Sub')]].map(([n, l]) => <span key={l}><b>{n}</b> {l}</span>)}</div>;
  }
  return (
    <figure className="hc-guide">
      {body}
      {block.variant !== 'voice-density' && block.variant !== 'placement' ? null : <div className="hc-guide__legend"><span className="hc-bar hc-bar--melody" /> {t('Melody')} <span className="hc-bar hc-bar--harmony" /> {t('Harmony')}</div>}
      <figcaption><strong>{t(block.title)}</strong> {t(block.caption)}</figcaption>
    </figure>
  );
}

function Block({ block }: { block: HelpBlock }) {
  switch (block.kind) {
    case 'paragraph':
      return <p className={block.emphasis ? 'hc-p hc-p--strong' : 'hc-p'}>{t(block.text)}</p>;
    case 'heading':
      return <h3 className="hc-h">{t(block.text)}</h3>;
    case 'callout':
      return <aside className="hc-callout"><strong>{t(block.title)}</strong><p>{t(block.text)}</p></aside>;
    case 'bullets':
      return <ul className="hc-bullets">{block.items.map((x) => <li key={x}>{t(x)}</li>)}</ul>;
    case 'moduleGrid':
      return (
        <section className="hc-grid">
          {block.title && <h4>{t(block.title)}</h4>}
          <dl>{block.items.map((i) => (
            <div key={i.title}>{i.meta && <small>{t(i.meta)}</small>}<dt>{t(i.title)}</dt><dd>{t(i.text)}</dd></div>
          ))}</dl>
        </section>
      );
    case 'comparison':
      return (
        <section className={`hc-compare${block.variant === 'connected' ? ' hc-compare--connected' : ''}`}>
          {block.title && <h4>{t(block.title)}</h4>}
          {block.variant === 'connected' ? block.items.map((i, n) => <p key={n}>{t(i.text)}</p>) : (
            <dl>{block.items.map((i, n) => { const term = i.label ?? i.title; return <div key={n}><dt>{term ? t(term) : null}</dt><dd>{t(i.text)}</dd></div>; })}</dl>
          )}
        </section>
      );
    case 'visualGuide':
      return <VisualGuide block={block} />;
  }
}

function PresetReference() {
  return (
    <section className="hc-presets">
      {PRESET_HELP_GROUPS.map((g) => (
        <div key={g.id} className="hc-presets__group">
          <h3>{t(g.title)}</h3>
          <p>{t(g.summary)}</p>
          <p className="hc-presets__cue">{t(g.cue)}</p>
          {g.presets.map((id) => (
            <button key={id} type="button" className="hc-presets__row" data-help-target={`help-target-${presetArticleId(id)}-block-0`} onClick={() => landOn(presetArticleId(id), 0)}>
              <PresetIcon presetId={id} /> <strong lang="en">{PRESET_META[id].name}</strong> <span>{t(PRESET_META[id].tagline)}</span>
              <span className="hc-presets__plain">{t(PRESET_DESCRIPTIONS[id].plainEnglish)}</span>
            </button>
          ))}
        </div>
      ))}
    </section>
  );
}

function Results({ results, onChoose }: { results: { guides: HelpResult[]; presets: HelpResult[] }; onChoose: (r: HelpResult) => void }) {
  if (results.guides.length === 0 && results.presets.length === 0) {
    return (
      <div className="hc-results" data-testid="help-no-results">
        <p>{t('No matches found.')}</p>
        <p>{t('Try searching for presets, MIDI, export, key detection, placement, voices, or shortcuts.')}</p>
        {([['Getting Started', 'build-first-harmony'], ['Presets', 'preset-overview'], ['Why did it adapt?', 'why-did-tessiro-do-that']] as const).map(([label, id]) => (
          <button key={id} type="button" onClick={() => landOn(id, 0)}>{t(label)}</button>
        ))}
      </div>
    );
  }
  const group = (label: Text, aria: Text, kind: Text, list: HelpResult[]) => list.length > 0 && (
    <section aria-label={t(aria)}>
      <h4>{t(label)}</h4>
      {list.map((r) => (
        <button key={r.articleId} type="button" className="hc-result" data-testid="help-result" onClick={() => onChoose(r)}>
          <small>{t(kind)}</small> <strong lang={r.kind === 'preset' ? 'en' : undefined}>{r.title}</strong>
          <span className="hc-result__snippet"><Highlighted text={r.snippet} tokens={r.matched} /></span>
        </button>
      ))}
    </section>
  );
  return (
    <div className="hc-results" data-testid="help-results">
      <h3>{t('Results')}</h3>
      {group('Guides', 'Guide search results', 'Guide', results.guides)}
      {group('Presets', 'Preset search results', 'Preset', results.presets)}
    </div>
  );
}

export function HelpCenter() {
  const { open, articleId, search, landing } = useStore(helpCenterStore);
  const field = useRef<HTMLInputElement>(null);
  const pane = useRef<HTMLDivElement>(null);
  const [landed, setLanded] = useState<string | null>(null);
  const article = helpArticle(articleId);
  const results = searchHelp(search);
  const mac = isMac();

  useLayoutEffect(() => {
    if (!landing) return undefined;
    const name = `help-target-${articleId}-block-${landing.target}`;
    const el = pane.current?.querySelector<HTMLElement>(`[data-help-target="${name}"]`);
    if (!el) return undefined;
    // Landing on the same block again starts its highlight over.
    el.classList.remove('hc-search-landed');
    void el.offsetWidth;
    el.scrollIntoView?.({ block: 'center', behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
    setLanded(`${name}#${landing.serial}`);
    const timer = setTimeout(() => setLanded(null), LANDED_MS);
    return () => clearTimeout(timer);
  }, [landing, articleId]);

  useEffect(() => {
    if (!open) return undefined;
    const onKey = (e: KeyboardEvent) => {
      const inField = e.target instanceof HTMLElement && !!e.target.closest('input, textarea');
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        field.current?.focus();
        field.current?.select();
      } else if (e.key === '/' && !inField && !e.metaKey && !e.ctrlKey) {
        e.preventDefault();
        field.current?.focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [open]);

  const landedName = landed?.split('#')[0];
  const target = (i: number) => `help-target-${article.id}-block-${i}`;
  return (
    <ModalDialog open={open} onClose={closeHelpCenter} ariaLabel={t('Help Center')} frameless showClose={false} maxWidth={1040} maxHeight="min(760px, calc(100dvh - 48px))" testId="help-center-dialog">
      <div className="hc">
        <nav className="hc-rail">
          <div className="hc-rail__title"><span aria-hidden="true">✦</span> <strong>{t('Help Center')}</strong></div>
          <p className="hc-rail__subtitle">{t('Quick help while making music.')}</p>
          <label className="hc-search">
            <input ref={field} type="search" value={search} placeholder={t('Search help')} aria-label={t('Search Help Center')} data-testid="help-search"
              onChange={(e) => helpCenterStore.setState({ search: e.target.value })} />
            <kbd>{mac ? '⌘K' : 'Ctrl K'}</kbd>
          </label>
          {results ? <Results results={results} onChoose={(r) => landOn(r.articleId, r.target)} /> : (
            <div className="hc-toc" aria-label={t('Help topics')} role="navigation">
              {HELP_SECTIONS.map((s) => (
                <div key={s.id} className="hc-toc__section">
                  <h4><span aria-hidden="true">{s.icon}</span> {t(s.title)}</h4>
                  {s.articleIds.map((id) => {
                    const a = helpArticle(id);
                    return (
                      <button key={id} type="button" aria-current={id === article.id ? 'page' : undefined} data-preset={a.presetId ? '' : undefined} data-article-id={id}
                        className={`hc-toc__item${a.presetId ? ' hc-toc__item--preset' : ''}`} onClick={() => helpCenterStore.setState({ articleId: id, landing: null })}>
                        {a.presetId && <PresetIcon presetId={a.presetId} />} <span lang={a.presetId ? 'en' : undefined}>{shownTitle(a)}</span>
                      </button>
                    );
                  })}
                </div>
              ))}
            </div>
          )}
        </nav>
        <div className="hc-main" ref={pane} data-testid="help-article" data-article-id={article.id}>
          <header className="hc-main__head">
            <small>{t(article.eyebrow)}</small>
            <h2 lang={article.presetId ? 'en' : undefined}>{shownTitle(article)}</h2>
            <p>{t(article.summary)}</p>
            <button type="button" className="hc-close" aria-label={t('Close Help Center')} data-testid="help-close" onClick={closeHelpCenter}>×</button>
          </header>
          {article.blocks.map((blk, i) => (
            <div key={`${article.id}-${i}`} data-help-target={target(i)} className={landedName === target(i) ? 'hc-search-landed' : undefined}>
              <Block block={blk} />
            </div>
          ))}
          {article.id === 'preset-overview' && <PresetReference />}
          {article.id === 'keyboard-shortcuts' && <ShortcutTable />}
          {article.relatedArticleIds && article.relatedArticleIds.length > 0 && (
            <footer className="hc-related">
              <h4>{t('Related')}</h4>
              {article.relatedArticleIds.map((id) => (
                <button key={id} type="button" onClick={() => helpCenterStore.setState({ articleId: id, landing: null })}><span lang={helpArticle(id).presetId ? 'en' : undefined}>{shownTitle(helpArticle(id))}</span></button>
              ))}
            </footer>
          )}
        </div>
      </div>
    </ModalDialog>
  );
}
