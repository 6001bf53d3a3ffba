// The help centre's content model: sections, articles and their typed blocks.
import type { Text } from '../i18n';

export type HelpBlock =
  | { kind: 'paragraph'; text: Text; emphasis?: boolean }
  | { kind: 'heading'; text: Text }
  | { kind: 'callout'; title: Text; text: Text }
  | { kind: 'bullets'; items: Text[] }
  | { kind: 'moduleGrid'; title?: Text; items: { title: Text; text: Text; meta?: Text }[] }
  | { kind: 'comparison'; title?: Text; variant?: 'connected'; items: { label?: Text; title?: Text; text: Text }[] }
  | { kind: 'visualGuide'; variant: 'workflow-loop' | 'placement' | 'voice-density' | 'transport-readout'; title: Text; caption: Text };

export interface HelpSection {
  id: string;
  title: Text;
  summary: Text;
  icon: string;
  articleIds: string[];
}

export interface HelpArticle {
  id: string;
  sectionId: string;
  /** A preset article's title is the preset's display name, shown as it stands. */
  title: Text;
  eyebrow: Text;
  summary: Text;
  /** Search words: English, and matched also through their translations. */
  keywords: Text[];
  blocks: HelpBlock[];
  relatedArticleIds?: string[];
  /** The preset an article was generated from. */
  presetId?: string;
}

export interface PresetDescription {
  groupId: string;
  bestFor: Text;
  plainEnglish: Text;
  musicalIdea: Text;
  listenFor: Text;
  tryWhen: Text;
  controls: Text;
  howItAdapts: Text;
  watchFor: Text;
  musicianNotes: Text[];
  tags: Text[];
  keywords: Text[];
  relatedPresets: string[];
}

/** The text of a block that search reads, each text through `tr` (the interface language). A visual
 *  guide's variant name is searched but never shown: `shown` leaves it out. */
export function blockText(b: HelpBlock, tr: (text: Text) => string = (x) => x, shown = false): string {
  const all = (...texts: (Text | undefined)[]) => texts.filter((x): x is Text => !!x).map(tr).join(' ');
  switch (b.kind) {
    case 'paragraph':
    case 'heading':
      return tr(b.text);
    case 'callout':
      return all(b.title, b.text);
    case 'bullets':
      return all(...b.items);
    case 'moduleGrid':
      return [all(b.title), ...b.items.map((i) => all(i.title, i.text, i.meta))].join(' ');
    case 'comparison':
      return [all(b.title), ...b.items.map((i) => all(i.label, i.title, i.text))].join(' ');
    case 'visualGuide':
      return shown ? all(b.title, b.caption) : `${all(b.title, b.caption)} ${b.variant}`;
  }
}
