// The help centre's content model: sections, articles and their typed blocks.

export type HelpBlock =
  | { kind: 'paragraph'; text: string; emphasis?: boolean }
  | { kind: 'heading'; text: string }
  | { kind: 'callout'; title: string; text: string }
  | { kind: 'bullets'; items: string[] }
  | { kind: 'moduleGrid'; title?: string; items: { title: string; text: string; meta?: string }[] }
  | { kind: 'comparison'; title?: string; variant?: 'connected'; items: { label?: string; title?: string; text: string }[] }
  | { kind: 'visualGuide'; variant: 'workflow-loop' | 'placement' | 'voice-density' | 'transport-readout'; title: string; caption: string };

export interface HelpSection {
  id: string;
  title: string;
  summary: string;
  icon: string;
  articleIds: string[];
}

export interface HelpArticle {
  id: string;
  sectionId: string;
  title: string;
  eyebrow: string;
  summary: string;
  keywords: string[];
  blocks: HelpBlock[];
  relatedArticleIds?: string[];
  /** The preset an article was generated from. */
  presetId?: string;
}

export interface PresetDescription {
  groupId: string;
  bestFor: string;
  plainEnglish: string;
  musicalIdea: string;
  listenFor: string;
  tryWhen: string;
  controls: string;
  howItAdapts: string;
  watchFor: string;
  musicianNotes: string[];
  tags: string[];
  keywords: string[];
  relatedPresets: string[];
}

/** The text of a block that search reads. */
export function blockText(b: HelpBlock): string {
  switch (b.kind) {
    case 'paragraph':
    case 'heading':
      return b.text;
    case 'callout':
      return `${b.title} ${b.text}`;
    case 'bullets':
      return b.items.join(' ');
    case 'moduleGrid':
      return [b.title ?? '', ...b.items.flatMap((i) => [i.title, i.text, i.meta ?? ''])].join(' ');
    case 'comparison':
      return [b.title ?? '', ...b.items.flatMap((i) => [i.label ?? '', i.title ?? '', i.text])].join(' ');
    case 'visualGuide':
      return `${b.title} ${b.caption} ${b.variant}`;
  }
}
