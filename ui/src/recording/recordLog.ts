// What each press of Record reached and what came of it: the button's
// presses and clicks, the requests to start or end a take (the button, the
// menu command, Space during a take) and why one started nothing. Each line
// goes to the console under "[recording]", and the last ones stay here for
// whoever looks into a take that did not start.

const KEPT = 100;
const lines: string[] = [];

export function logRecording(text: string): void {
  lines.push(`${Math.round(performance.now())} ms ${text}`);
  if (lines.length > KEPT) lines.splice(0, lines.length - KEPT);
  console.info(`[recording] ${text}`);
}

/** The last lines logged, oldest first, each with the page time it was logged at. */
export function recordingLog(): readonly string[] {
  return lines;
}

/** An element as the log names it: its test id, else its tag and first class. */
export function describeElement(target: EventTarget | null): string {
  const el = target instanceof Element ? target : null;
  if (!el) return 'nothing';
  const id = el.closest('[data-testid]')?.getAttribute('data-testid');
  const own = el.getAttribute('data-testid');
  const name = `${el.tagName.toLowerCase()}${typeof el.className === 'string' && el.className ? `.${el.className.split(/\s+/)[0]}` : ''}`;
  return own ? `"${own}"` : id ? `${name} in "${id}"` : name;
}

/** A press this close to the button's edge (CSS px) but off it is logged: it may have been meant for the button. */
export const NEAR_PX = 40;

/**
 * Watches the presses of the pointer that begin on `button()` from before any handler of the page sees them:
 * a press whose click never reaches the button is logged with where the click went instead (or that none came),
 * and a press a handler of the page cancelled says so. A press that begins off the button is logged with what it
 * began on and where the button is, while `always()` holds (a take runs: the next press is meant to end it) or
 * when it began within NEAR_PX of the button. The returned function stops watching.
 */
export function watchPressesOn(button: () => Element | null, name: string, always: () => boolean = () => false): () => void {
  let press: { at: number; x: number; y: number } | null = null;
  let settle: ReturnType<typeof setTimeout> | undefined;
  const on = (target: EventTarget | null) => {
    const el = button();
    return !!el && target instanceof Node && el.contains(target);
  };
  const down = (e: PointerEvent) => {
    clearTimeout(settle);
    press = on(e.target) ? { at: performance.now(), x: e.clientX, y: e.clientY } : null;
    const el = button();
    if (press || !el) return;
    const r = el.getBoundingClientRect();
    const off = Math.max(r.left - e.clientX, e.clientX - r.right, r.top - e.clientY, e.clientY - r.bottom);
    if (!always() && off > NEAR_PX) return;
    logRecording(`a press at ${Math.round(e.clientX)},${Math.round(e.clientY)} began off ${name}, on ${describeElement(e.target)}; ${name} is at `
      + `${Math.round(r.left + r.width / 2)},${Math.round(r.top + r.height / 2)}, ${Math.round(off)} px away`);
  };
  const cancelled = (e: PointerEvent) => {
    if (press && on(e.target) && e.defaultPrevented) logRecording(`the press on ${name} at ${Math.round(e.clientX)},${Math.round(e.clientY)} was cancelled by the page`);
  };
  const up = (e: PointerEvent) => {
    if (!press) return;
    const p = press;
    const over = e.target;
    // The click follows the release in the same task; none by the next task means none came.
    settle = setTimeout(() => {
      if (press !== p) return;
      press = null;
      logRecording(`the press on ${name} at ${Math.round(p.x)},${Math.round(p.y)} made no click (let go ${Math.round(performance.now() - p.at)} ms later over ${describeElement(over)})`);
    }, 0);
  };
  const click = (e: MouseEvent) => {
    if (!press) return;
    const p = press;
    press = null;
    clearTimeout(settle);
    if (!on(e.target)) logRecording(`the press on ${name} at ${Math.round(p.x)},${Math.round(p.y)} ended as a click on ${describeElement(e.target)}, not on ${name}`);
  };
  const options = { capture: true, passive: true } as const;
  window.addEventListener('pointerdown', down, options);
  document.addEventListener('pointerdown', cancelled, { passive: true });
  window.addEventListener('pointerup', up, options);
  window.addEventListener('click', click, options);
  return () => {
    clearTimeout(settle);
    window.removeEventListener('pointerdown', down, options);
    document.removeEventListener('pointerdown', cancelled);
    window.removeEventListener('pointerup', up, options);
    window.removeEventListener('click', click, options);
  };
}
