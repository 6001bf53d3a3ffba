// A row of controls that wraps onto more rows at a narrow width grows by
// whole rows; the views below it take that height off their own.
import { useLayoutEffect, useRef, useState } from 'react';

/** How much taller than its one tallest child (with the row's padding and border) the row has become. */
export function rowGrowth(el: Element | null): number {
  if (!el) return 0;
  const style = getComputedStyle(el);
  const chrome = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth']
    .reduce((sum, k) => sum + (parseFloat(style[k as 'paddingTop']) || 0), 0);
  let tallest = 0;
  for (const child of Array.from(el.children)) {
    const s = getComputedStyle(child);
    if (s.position === 'absolute' || s.position === 'fixed' || s.display === 'none') continue;
    tallest = Math.max(tallest, child.getBoundingClientRect().height + (parseFloat(s.marginTop) || 0) + (parseFloat(s.marginBottom) || 0));
  }
  return Math.max(0, Math.ceil(el.getBoundingClientRect().height - chrome - tallest));
}

/** `rowGrowth` of the element `find` answers once the view is drawn, kept up to date as it resizes. */
export function useRowGrowth(find: () => Element | null): number {
  const [growth, setGrowth] = useState(0);
  const findRef = useRef(find);
  findRef.current = find;
  useLayoutEffect(() => {
    const el = findRef.current();
    if (!el) return undefined;
    let known = -1;
    const measure = () => {
      const g = rowGrowth(el);
      if (g === known) return;
      known = g;
      setGrowth(g);
    };
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);
  return growth;
}
