// Which help dialog is open, the open article, and a landing request.
import { createStore } from 'zustand/vanilla';
import { DEFAULT_ARTICLE, helpArticle } from './helpArticles';

export interface HelpCenterState {
  open: boolean;
  articleId: string;
  search: string;
  landing: { target: number; serial: number } | null;
  shortcutsOpen: boolean;
}

export const helpCenterStore = createStore<HelpCenterState>()(() => ({ open: false, articleId: DEFAULT_ARTICLE, search: '', landing: null, shortcutsOpen: false }));

/** Opens the help centre at an article, with an empty search and no landing highlight. */
export function openHelpCenterAt(articleId: string = DEFAULT_ARTICLE): void {
  helpArticle(articleId);
  helpCenterStore.setState({ open: true, articleId, search: '', landing: null });
}

export function closeHelpCenter(): void {
  helpCenterStore.setState({ open: false });
}

export function openShortcuts(): void {
  helpCenterStore.setState({ shortcutsOpen: true });
}

export function closeShortcuts(): void {
  helpCenterStore.setState({ shortcutsOpen: false });
}

let serial = 0;

/** Opens a result's article, clears the search and asks to land on its block. */
export function landOn(articleId: string, target: number): void {
  helpArticle(articleId);
  helpCenterStore.setState({ articleId, search: '', landing: { target, serial: ++serial } });
}
