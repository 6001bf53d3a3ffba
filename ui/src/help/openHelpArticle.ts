// The way from a help button to the help centre.
import { openHelpCenterAt } from './helpCenterStore';

/** Opens the help centre at an article. */
export function openHelpArticle(article: string): void {
  openHelpCenterAt(article);
}
