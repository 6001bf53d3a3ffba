// The way from a help button to the help centre.
import { TSR_PENDING } from '../pending';

/** Opens the help centre at an article. */
export function openHelpArticle(_article: string): void {
  TSR_PENDING('openHelpArticle');
}
