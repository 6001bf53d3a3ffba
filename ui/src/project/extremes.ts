// The smallest and largest of a list of numbers, for lists of any length
// (spreading a long list into Math.min or Math.max overflows the call stack).
// An empty list gives Infinity and -Infinity, a NaN anywhere gives NaN, as
// Math.min and Math.max do.

export function minOf(values: Iterable<number>): number {
  let out = Infinity;
  for (const v of values) {
    if (Number.isNaN(v)) return NaN;
    if (v < out) out = v;
  }
  return out;
}

export function maxOf(values: Iterable<number>): number {
  let out = -Infinity;
  for (const v of values) {
    if (Number.isNaN(v)) return NaN;
    if (v > out) out = v;
  }
  return out;
}
