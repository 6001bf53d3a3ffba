// The window at rest: what a check or a click of a walk-through waits for
// where the page moves its controls over a few frames (a menu fitting itself
// into the window, a score drawn again, a list scrolling into view).

// Answers true once the page has drawn three frames running with every control and menu where it was
// and no animation that ends still running (a menu fits itself into the window over a frame or two, a
// list brought into view may scroll smoothly), false when that has not come within the limit.
const AT_REST_LIMIT_MS = 20000;
export const atRest = `new Promise((done) => {
  const shape = () => [...document.querySelectorAll('[data-testid], [role="menu"], [role="listbox"], [role="option"], [role="menuitem"]')]
    .map((el) => { const r = el.getBoundingClientRect(); return r.left + ',' + r.top + ',' + r.width + ',' + r.height; }).join(';');
  const moving = () => document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
  const end = Date.now() + ${AT_REST_LIMIT_MS};
  let last = null;
  let still = 0;
  const look = () => {
    const now = shape();
    still = now === last && !moving() ? still + 1 : 0;
    last = now;
    if (still >= 2) done(true);
    else if (Date.now() > end) done(false);
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})`;

/** Waits until the window is at rest; fails, naming `what`, when it does not come to rest within the limit. */
export async function cameToRest(driver, what) {
  if (!(await driver.js(atRest))) throw new Error(`${what}: the window did not come to rest within ${AT_REST_LIMIT_MS / 1000} s`);
}
