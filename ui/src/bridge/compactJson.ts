// A JSON file read a piece at a time and written again without its white
// space, counting as it goes the memory its values would take once parsed,
// as the desktop program does for the project files it reads for the page
// (tsr::json::compact): a file dropped on the window reaches the page as a
// handle, and is read this way, so that a song padded to hundreds of MB, or a
// field of millions of small values, is never held whole by the page.

/** The room counted for a value's slot, for a list or an object, and for a text's header (bytes). */
const SLOT_ROOM = 8;
const CONTAINER_ROOM = 96;
const TEXT_ROOM = 32;
/** The distinct keys remembered (each counted once), and the longest remembered. */
const REMEMBERED_KEYS = 4096;
const REMEMBERED_KEY_BYTES = 256;

export interface CompactBounds {
  /** The most room the values may take. */
  maxRoom: number;
  /** The longest text (a string or a key, in bytes as written). */
  maxText: number;
  /** Texts of more than `longText` characters may take `maxLongTexts` bytes together (as written). */
  longText?: number;
  maxLongTexts?: number;
}

/** A file past its bounds, or holding no JSON text. */
export class CompactRefusal extends Error {
  constructor(readonly reason: 'too-much' | 'not-json') {
    super(reason === 'too-much' ? 'it holds more than a song can' : 'it is not a JSON document');
  }
}

const isWhite = (b: number) => b === 0x20 || b === 0x09 || b === 0x0a || b === 0x0d;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;

/**
 * The file's JSON document, parsed from its bytes without their white space;
 * refused (CompactRefusal) as soon as the reading passes `bounds`, or when
 * the bytes hold no JSON text. `pieceBytes` is how much is read at a time.
 */
export async function readCompactJson(file: Pick<Blob, 'size' | 'slice'>, bounds: CompactBounds, pieceBytes = 8 << 20): Promise<unknown> {
  const pieces: Uint8Array[] = [];
  let room = 0;
  let inText = false;
  let escaped = false;
  let inSpace = false;
  let textBytes = 0;
  let textCharacters = 0;
  let longTexts = 0;
  const longText = bounds.longText ?? Infinity;
  const maxLongTexts = bounds.maxLongTexts ?? Infinity;
  // A text just ended: a key when the next byte that counts is ':', else a value.
  let endedText: number[] | null = null;
  let endedTextBytes = 0;
  const keys = new Set<string>();
  const take = (bytes: number) => {
    room += bytes;
    if (room > bounds.maxRoom) throw new CompactRefusal('too-much');
  };
  const settleText = (nextIsColon: boolean) => {
    if (endedText === null) return;
    if (!nextIsColon) take(SLOT_ROOM + TEXT_ROOM + endedTextBytes);
    else {
      const key = endedText.length === endedTextBytes ? String.fromCharCode(...endedText) : null;
      if (key === null || !keys.has(key)) take(TEXT_ROOM + endedTextBytes);
      if (key !== null && keys.size < REMEMBERED_KEYS) keys.add(key);
    }
    endedText = null;
  };
  // The byte before the one being read that was neither white space nor in a text: a scalar starts after these.
  let last = 0x5b;
  for (let at = 0; at < file.size; at += pieceBytes) {
    const bytes = new Uint8Array(await file.slice(at, Math.min(file.size, at + pieceBytes)).arrayBuffer());
    const out = new Uint8Array(bytes.length);
    let kept = 0;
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
          if (textCharacters - 1 > longText) {
            longTexts += endedTextBytes;
            if (longTexts > maxLongTexts) throw new CompactRefusal('too-much');
          }
          if (endedText !== null) endedText.pop();
        }
        out[kept++] = b;
        continue;
      }
      if (isWhite(b)) {
        if (!inSpace) out[kept++] = 0x20;
        inSpace = true;
        continue;
      }
      inSpace = false;
      settleText(b === 0x3a);
      if (b === QUOTE) {
        inText = true;
        textBytes = 0;
        textCharacters = 0;
        endedText = [];
      } else if (b === 0x7b || b === 0x5b) {
        take(SLOT_ROOM + CONTAINER_ROOM);
      } else if ((last === 0x5b || last === 0x7b || last === 0x2c || last === 0x3a) && b !== 0x5d && b !== 0x7d && b !== 0x2c) {
        // The first byte of a number or of true, false or null.
        take(SLOT_ROOM);
      }
      last = b;
      out[kept++] = b;
    }
    pieces.push(out.slice(0, kept));
  }
  settleText(false);
  const whole = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    whole.set(p, at);
    at += p.length;
  }
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(whole));
  } catch {
    throw new CompactRefusal('not-json');
  }
}
