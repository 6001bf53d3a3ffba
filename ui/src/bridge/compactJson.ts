// A JSON file read a piece at a time and written again without its white
// space, counting as it goes the memory its values would take once parsed,
// as the desktop program does for the project files it reads for the page
// (tsr::json::compact): a file dropped on the window reaches the page as a
// handle, and is read this way, so that a song padded to hundreds of MB, or a
// field of millions of small values, is never held whole by the page.

/**
 * The room counted for a value's slot (a member's key takes one too), for a
 * list or an object, for a text's header (bytes), and the copies of the
 * compacted text counted beside them.
 */
const SLOT_ROOM = 8;
const CONTAINER_ROOM = 96;
const TEXT_ROOM = 32;
const HELD_TEXT_COPIES = 4;
/** The distinct keys remembered (each counted once), and the longest remembered. */
const REMEMBERED_KEYS = 4096;
const REMEMBERED_KEY_BYTES = 256;

/** A member of the top-level object a reader keeps: its value whole, or (`only`) of a record only the members named. */
export interface KeptMember {
  name: string;
  only?: readonly string[];
}

/**
 * What a reader takes of a document: the members of its top-level object in
 * `root` (every other one is read past, never written out), and the keys its
 * records use anywhere below; a member under any other key is kept, and counts
 * with all it holds into `maxUnknown` bytes of compacted text together.
 */
export interface DocumentShape {
  root: readonly KeptMember[];
  known: ReadonlySet<string>;
  maxUnknown: number;
}

export interface CompactBounds {
  /** The most room the values and their compacted text may take. */
  maxRoom: number;
  /** The longest text (a string or a key, in bytes as written). */
  maxText: number;
  /** Texts of more than `longText` characters may take `maxLongTexts` bytes together (as written). */
  longText?: number;
  maxLongTexts?: number;
  shape?: DocumentShape;
}

/** A file past its bounds, or holding no JSON text. */
export class CompactRefusal extends Error {
  constructor(readonly reason: 'too-much' | 'not-json') {
    super(reason === 'too-much' ? 'it holds more than a song can' : 'it is not a JSON document');
  }
}

const isWhite = (b: number) => b === 0x20 || b === 0x09 || b === 0x0a || b === 0x0d;
/** A byte of a number or of true, false or null. */
const isScalarByte = (b: number) => b !== 0x7b && b !== 0x7d && b !== 0x5b && b !== 0x5d && b !== 0x2c && b !== 0x3a && b !== 0x22;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;
const OPEN_LIST = 0x5b;
const CLOSE_LIST = 0x5d;
const COMMA = 0x2c;
const COLON = 0x3a;

/** An open list or object: whether it is an object, whether a member of it was written, a top-level member's rule. */
interface Open {
  object: boolean;
  written: boolean;
  kept?: KeptMember;
}

/**
 * The compacted text written so far, in chunks of its own whatever the size of
 * the pieces the file is read in, that can be cut back to a length (a member
 * left out after its key).
 */
class Written {
  private static readonly CHUNK = 1 << 20;
  private chunks: Uint8Array[] = [];
  /** The bytes of the chunks before the last, and of the last. */
  private before = 0;
  private last: Uint8Array = new Uint8Array(0);
  private kept = 0;
  push(b: number): void {
    if (this.kept === this.last.length) {
      if (this.kept > 0) {
        this.chunks.push(this.last);
        this.before += this.kept;
      }
      this.last = new Uint8Array(Written.CHUNK);
      this.kept = 0;
    }
    this.last[this.kept++] = b;
  }
  get length(): number {
    return this.before + this.kept;
  }
  cut(length: number): void {
    // A cut back into an earlier chunk makes that one the last again.
    while (length < this.before) {
      this.last = this.chunks.pop()!;
      this.before -= this.last.length;
      this.kept = this.last.length;
    }
    this.kept = length - this.before;
  }
  whole(): Uint8Array {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    out.set(this.last.subarray(0, this.kept), at);
    return out;
  }
}

/** A key's text from its bytes as written (escapes read as JSON reads them). */
function keyText(bytes: readonly number[]): string {
  const raw = String.fromCharCode(...bytes);
  if (!raw.includes('\\')) return raw;
  try {
    return JSON.parse(`"${raw}"`) as string;
  } catch {
    return raw;
  }
}

/** How a reading went: the pieces read, those handed back other than asked, and before which byte it failed. */
export interface ReadingLog {
  pieces: number;
  short: { at: number; asked: number; got: number }[];
  failedBefore?: number;
}

/** A file that handed back other bytes than it was asked for, or none, while it was read. */
export class UnreadablePiece extends Error {
  constructor(readonly at: number, readonly asked: number, readonly got: number) {
    super(`the file handed back ${got} bytes at ${at} for ${asked}`);
  }
}

/**
 * The file's JSON document, parsed from its bytes without their white space
 * (less the top-level members the shape leaves out); refused (CompactRefusal)
 * as soon as the reading passes `bounds`, or when the bytes hold no JSON
 * text. `pieceBytes` is how much is asked for at a time: a piece that comes
 * back shorter is read on from where it ended, one that comes back empty or
 * longer fails (UnreadablePiece), so that the bytes are read as they are
 * however they arrive.
 */
export async function readCompactJson(file: Pick<Blob, 'size' | 'slice'>, bounds: CompactBounds, pieceBytes = 8 << 20, log?: ReadingLog): Promise<unknown> {
  const reader = compactReader(bounds);
  let at = 0;
  try {
    while (at < file.size) {
      const asked = Math.min(file.size - at, pieceBytes);
      const piece = new Uint8Array(await file.slice(at, at + asked).arrayBuffer());
      if (log) {
        log.pieces++;
        if (piece.length !== asked) log.short.push({ at, asked, got: piece.length });
      }
      if (piece.length === 0 || piece.length > asked) throw new UnreadablePiece(at, asked, piece.length);
      reader.feed(piece);
      at += piece.length;
    }
  } catch (error) {
    if (log) log.failedBefore = at;
    throw error;
  }
  const whole = reader.end();
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(whole));
  } catch {
    throw new CompactRefusal('not-json');
  }
}

/**
 * The reading itself, fed the file's bytes in pieces of any size: `end` gives
 * the compacted text (JSON text when the bytes held one), or it refuses
 * (CompactRefusal) as soon as the reading passes `bounds`.
 */
export function compactReader(bounds: CompactBounds): { feed(bytes: Uint8Array): void; end(): Uint8Array } {
  const out = new Written();
  const shape = bounds.shape;
  let room = 0;
  let inText = false;
  let escaped = false;
  let inSpace = false;
  let textBytes = 0;
  let textCharacters = 0;
  let textFrom = 0;
  let longTexts = 0;
  const longText = bounds.longText ?? Infinity;
  const maxLongTexts = bounds.maxLongTexts ?? Infinity;
  // A text just ended: a key when the next byte that counts is ':', else a value.
  let endedText: number[] | null = null;
  let endedTextBytes = 0;
  let endedTextCharacters = 0;
  let endedTextFrom = 0;
  let endedTextLong = false;
  const keys = new Set<string>();
  const stack: Open[] = [];
  // The key of the top-level member being read, for the rule of its record.
  let rootKey = '';
  // A member being read past, and how deep in it the reading is.
  let dropping = false;
  let dropNesting = 0;
  // Its lists and objects open (a member read past is not parsed: its brackets are matched, its texts read to their end).
  const dropOpen: number[] = [];
  // A member under a key the shape does not know: from where in the text, at which nesting; and what such members took before.
  let unknownDepth = -1;
  let unknownFrom = 0;
  let unknownTotal = 0;
  const unknownWithin = () => {
    if (!shape) return;
    const unknown = unknownTotal + (unknownDepth >= 0 ? out.length - unknownFrom : 0);
    if (unknown > shape.maxUnknown) throw new CompactRefusal('too-much');
  };
  const take = (bytes: number) => {
    room += bytes;
    if (room + HELD_TEXT_COPIES * out.length > bounds.maxRoom) throw new CompactRefusal('too-much');
    unknownWithin();
  };
  const countLong = (bytes: number, characters: number) => {
    if (characters <= longText) return;
    longTexts += bytes;
    if (longTexts > maxLongTexts) throw new CompactRefusal('too-much');
  };
  /** Whether the member under `key` of the innermost object is one the shape leaves out. */
  const drops = (key: string) => {
    if (!shape) return false;
    const top = stack[stack.length - 1];
    if (stack.length === 1) return !shape.root.some((m) => m.name === key);
    return stack.length === 2 && top.kept?.only !== undefined && !top.kept.only.includes(key);
  };
  const settleText = (nextIsColon: boolean) => {
    if (endedText === null) return;
    const ended = endedText;
    endedText = null;
    if (!nextIsColon) {
      if (endedTextLong) countLong(endedTextBytes, endedTextCharacters);
      take(SLOT_ROOM + TEXT_ROOM + endedTextBytes);
      return;
    }
    const key = ended.length === endedTextBytes ? keyText(ended) : null;
    if (stack.length === 1) rootKey = key ?? '';
    if (key === null ? shape !== undefined && stack.length === 1 : drops(key)) {
      // Its key is cut away, with the comma before it.
      out.cut(stack[stack.length - 1].written ? endedTextFrom - 1 : endedTextFrom);
      dropping = true;
      dropNesting = 0;
      return;
    }
    if (endedTextLong) countLong(endedTextBytes, endedTextCharacters);
    stack[stack.length - 1].written = true;
    if (shape && stack.length > 1 && unknownDepth < 0 && (key === null || !shape.known.has(key))) {
      unknownDepth = stack.length;
      unknownFrom = endedTextFrom;
    }
    take(SLOT_ROOM + (key === null || !keys.has(key) ? TEXT_ROOM + endedTextBytes : 0));
    if (key !== null && keys.size < REMEMBERED_KEYS) keys.add(key);
  };
  /** At a ',' or a closing bracket of the list or object open: a member under an unknown key ends there. */
  const memberEnds = () => {
    if (unknownDepth !== stack.length) return;
    unknownTotal += out.length - unknownFrom;
    unknownDepth = -1;
    unknownWithin();
  };
  // The byte before the one being read that was neither white space nor in a text: a scalar starts after these.
  let last = OPEN_LIST;
  const feed = (bytes: Uint8Array) => {
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      if (inText) {
        textBytes++;
        if ((b & 0xc0) !== 0x80) textCharacters++;
        if (textBytes > bounds.maxText + 1) throw new CompactRefusal('too-much');
        if (endedText !== null && endedText.length < REMEMBERED_KEY_BYTES) endedText.push(b);
        if (escaped) escaped = false;
        else if (b === BACKSLASH) escaped = true;
        else if (b === QUOTE) {
          inText = false;
          endedTextBytes = textBytes - 1;
          endedTextCharacters = textCharacters - 1;
          endedTextLong = endedTextCharacters > longText;
          endedTextFrom = textFrom;
          if (endedText !== null) endedText.pop();
          if (dropping) endedText = null;
        }
        if (!dropping) out.push(b);
        continue;
      }
      if (isWhite(b)) {
        inSpace = true;
        continue;
      }
      // White space is left out: between two numbers or words it parted them, and the text is no JSON.
      if (inSpace && isScalarByte(last) && isScalarByte(b)) throw new CompactRefusal('not-json');
      inSpace = false;
      if (dropping) {
        if (b === QUOTE) {
          inText = true;
          textBytes = 0;
          textCharacters = 0;
          endedText = null;
        } else if (b === OPEN_OBJECT || b === OPEN_LIST) {
          if (stack.length + ++dropNesting > 256) throw new CompactRefusal('not-json');
          dropOpen.push(b);
        } else if ((b === CLOSE_OBJECT || b === CLOSE_LIST) && dropNesting > 0) {
          if (dropOpen.pop() !== (b === CLOSE_OBJECT ? OPEN_OBJECT : OPEN_LIST)) throw new CompactRefusal('not-json');
          dropNesting--;
        } else if ((b === COMMA || b === CLOSE_OBJECT || b === CLOSE_LIST) && dropNesting === 0) dropping = false;
        last = b;
        if (dropping) continue;
        // The member left out ends here: a comma after it goes only where a member was written before it.
        if (b === COMMA && !stack[stack.length - 1]?.written) continue;
      }
      settleText(b === COLON);
      if (dropping) {
        last = b;
        continue;
      }
      if (b === QUOTE) {
        inText = true;
        textBytes = 0;
        textCharacters = 0;
        textFrom = out.length;
        endedText = [];
      } else if (b === OPEN_OBJECT || b === OPEN_LIST) {
        take(SLOT_ROOM + CONTAINER_ROOM);
        const kept = shape && stack.length === 1 && last === COLON ? shape.root.find((m) => m.name === rootKey) : undefined;
        stack.push({ object: b === OPEN_OBJECT, written: false, kept });
      } else if (b === COMMA) {
        memberEnds();
        if (stack.length > 0 && !stack[stack.length - 1].object) stack[stack.length - 1].written = true;
      } else if (b === CLOSE_OBJECT || b === CLOSE_LIST) {
        memberEnds();
        stack.pop();
      } else if ((last === OPEN_LIST || last === OPEN_OBJECT || last === COMMA || last === COLON) && b !== CLOSE_LIST && b !== CLOSE_OBJECT) {
        // The first byte of a number or of true, false or null.
        take(SLOT_ROOM);
      }
      last = b;
      out.push(b);
    }
  };
  const end = () => {
    settleText(false);
    take(0);
    return out.whole();
  };
  return { feed, end };
}
