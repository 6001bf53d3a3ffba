// The work a piece of code does over lists, counted: every element an array
// method or an iteration of an array visits (a method counts the whole list
// it is called on). A count does not vary with the machine's load, so its
// growth with the size of the input shows whether the code is linear.
const METHODS = ['map', 'filter', 'forEach', 'some', 'every', 'find', 'findIndex', 'findLast', 'indexOf', 'lastIndexOf', 'includes',
  'reduce', 'slice', 'concat', 'flatMap', 'join', 'sort', 'splice', 'fill'] as const;

export class TooMuchWork extends Error {}

/**
 * Runs `fn` counting the array elements it visits; throws TooMuchWork once
 * the count passes `budget` (so that code quadratic in its input fails at
 * once rather than running for minutes).
 */
export async function arrayWork(fn: () => unknown, budget: number): Promise<number> {
  const proto = Array.prototype as unknown as Record<string | symbol, (...args: unknown[]) => unknown>;
  const saved = new Map<string | symbol, (...args: unknown[]) => unknown>();
  let count = 0;
  let counting = true;
  // (No array is iterated here: that would be counted.)
  const restore = () => {
    counting = false;
    saved.forEach((original, name) => Object.defineProperty(Array.prototype, name, { configurable: true, writable: true, value: original }));
  };
  const add = (n: number) => {
    if (!counting) return;
    count += n;
    if (count <= budget) return;
    // The methods are the platform's own again before the error is made (its making uses them).
    restore();
    throw new TooMuchWork(`more than ${budget} array elements visited`);
  };
  for (const name of [...METHODS, Symbol.iterator]) {
    const original = proto[name];
    saved.set(name, original);
    Object.defineProperty(Array.prototype, name, {
      configurable: true, writable: true,
      value: name === Symbol.iterator
        ? function (this: unknown[]) {
          const it = original.call(this) as Iterator<unknown>;
          return { next: () => { add(1); return it.next(); }, [Symbol.iterator]() { return this; } };
        }
        : function (this: unknown[], ...args: unknown[]) {
          add(this.length);
          return original.apply(this, args);
        },
    });
  }
  try {
    await fn();
  } finally {
    restore();
  }
  return count;
}
