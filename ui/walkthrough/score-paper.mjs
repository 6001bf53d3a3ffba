// The user's way to give the score the keyboard's focus: a click on the
// paper's margin, where nothing is drawn (a click there writes no note in note
// input, and takes nothing but the selection away).
import { cameToRest } from './at-rest.mjs';
import { waitFor } from './harmony-steps.mjs';

/**
 * Clicks the paper's margin at its top left corner, once the score shows the song as it is now and the
 * window is at rest (a song just put in is drawn again, which moves the paper) and nothing of the drawing
 * or the view lies there; the paper then has the focus.
 */
export async function clickPaper(driver) {
  const at = `(() => {
    const paper = document.querySelector('[data-testid="score-paper"]');
    if (!paper) return null;
    const r = paper.getBoundingClientRect();
    const x = r.left + 4, y = r.top + 4;
    const top = document.elementFromPoint(x, y);
    return top && paper.contains(top) && !top.closest('[data-ts-ref], button, input, [role="option"], [role="dialog"], [data-testid="score-stage"], .score-stage') ? { x, y } : null;
  })()`;
  const paper = `document.querySelector('[data-testid="score-paper"]')`;
  await waitFor(driver, `!!document.querySelector('[data-testid="score-svg"]') && !document.querySelector('[data-testid="score-loading"]') && ${paper}?.dataset.drawing === 'current'`, 'the score drawn', 30000);
  await cameToRest(driver, 'the score');
  await waitFor(driver, `!!${at}`, 'the paper\'s margin free for a click');
  const { x, y } = await driver.js(at);
  await driver.clickAt(x, y);
  await waitFor(driver, `document.activeElement === document.querySelector('[data-testid="score-paper"]')`, 'the focus on the paper after a click on it');
}
