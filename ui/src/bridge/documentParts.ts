// A JSON document the desktop program sends in parts (a project file's, the
// record of unsaved work it keeps): handed over as one text, a song of a few
// hundred megabytes was copied whole at every step of its way into the page
// and parsed while all the copies were held. Each part is a list of entries
// in document order, parsed by the page runtime as it comes:
//   ["v", value]        a value: the document, or the next item of the open list
//   ["m", key, value]   a member of the open object
//   ["r", [value, …]]   the next items of the open list
//   ["o"] / ["o", key]  an object opened (as a value, or as the member key)
//   ["a"] / ["a", key]  a list opened, likewise
//   ["e"]               the object or list opened last closed
// Every value in an entry is as the document's own text gave it.

const DAMAGED = 'the document came in parts that do not make one';

type Container = unknown[] | Record<string, unknown>;

/** The document built from its parts, in their order. */
export class DocumentFromParts {
  private readonly open: { value: Container; key: string | undefined }[] = [];
  private whole: { value: unknown } | null = null;

  /** Takes the entries of the next part; throws when they make no document. */
  add(part: unknown): void {
    if (!Array.isArray(part)) throw new Error(DAMAGED);
    for (const entry of part) this.take(entry);
  }

  /** The document, once its parts are all in. */
  document(): unknown {
    if (!this.whole || this.open.length > 0) throw new Error(DAMAGED);
    return this.whole.value;
  }

  private take(entry: unknown): void {
    if (!Array.isArray(entry)) throw new Error(DAMAGED);
    const [tag] = entry;
    const keyAt = (at: number): string | undefined => {
      if (entry.length <= at) return undefined;
      if (typeof entry[at] !== 'string') throw new Error(DAMAGED);
      return entry[at] as string;
    };
    if (tag === 'v' && entry.length === 2) this.put(entry[1], undefined);
    else if (tag === 'm' && entry.length === 3) this.put(entry[2], keyAt(1) ?? '');
    else if (tag === 'r' && entry.length === 2 && Array.isArray(entry[1])) {
      const top = this.open.at(-1)?.value;
      if (!Array.isArray(top)) throw new Error(DAMAGED);
      for (const item of entry[1] as unknown[]) top.push(item);
    } else if ((tag === 'o' || tag === 'a') && entry.length <= 2) {
      this.open.push({ value: tag === 'o' ? {} : [], key: keyAt(1) });
    } else if (tag === 'e' && entry.length === 1 && this.open.length > 0) {
      const closed = this.open.pop()!;
      this.put(closed.value, closed.key);
    } else throw new Error(DAMAGED);
  }

  /** A value into the open list, as the member `key` of the open object, or as the document. */
  private put(value: unknown, key: string | undefined): void {
    const top = this.open.at(-1)?.value;
    if (top === undefined) {
      if (this.whole || key !== undefined) throw new Error(DAMAGED);
      this.whole = { value };
    } else if (Array.isArray(top)) {
      if (key !== undefined) throw new Error(DAMAGED);
      top.push(value);
    } else {
      if (key === undefined) throw new Error(DAMAGED);
      // As the document's own reading would: a member of that name, never the object's prototype.
      if (key === '__proto__') Object.defineProperty(top, key, { value, writable: true, enumerable: true, configurable: true });
      else top[key] = value;
    }
  }
}
