// The way from a help button to the help centre.
import { openHelpCenterAt } from './helpCenterStore';
import { useContextualHelpEnabled } from './helpSwitches';

/** Opens the help centre at an article. */
export function openHelpArticle(article: string): void {
  openHelpCenterAt(article);
}

/** What a view hands its help markers: the opener while contextual help is on, else nothing (no markers). */
export function useHelpOpener(): ((article: string) => void) | undefined {
  return useContextualHelpEnabled() ? openHelpArticle : undefined;
}
