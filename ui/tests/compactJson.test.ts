// A dropped project file read a piece at a time without its white space, its
// values' room counted as the desktop program counts it (common/tests/json_compact_test.cpp).
import { describe, expect, it } from 'vitest';
import { CompactRefusal, readCompactJson } from '../src/bridge/compactJson';

const ANY = { maxRoom: 2 ** 40, maxText: 2 ** 40 };
/** A file of these bytes as the web view hands a dropped one over: read by its pieces. */
const bytesFile = (bytes: Uint8Array) => ({ size: bytes.length, slice: (from?: number, to?: number) => ({ arrayBuffer: async () => bytes.slice(from, to).buffer }) }) as unknown as Blob;
const blob = (text: string) => bytesFile(new TextEncoder().encode(text));
const refusal = (p: Promise<unknown>) => p.then(() => 'read', (e: unknown) => (e instanceof CompactRefusal ? e.reason : String(e)));

describe('a JSON file read without its white space', () => {
  it.each([
    [' { "a" : [ 1 , 2 ] ,\n\t"b" : { } }  ', { a: [1, 2], b: {} }],
    ['["a  \\"  b" ,\t"\\\\"  , "é 🎵", -1.5e-3, true, null]', ['a  "  b', '\\', 'é 🎵', -1.5e-3, true, null]],
    ['\ufeff{"k": 1, "k": 2}', { k: 2 }],
  ])('%j reads as the document', async (text, want) => {
    for (const piece of [1, 3, 7, 1 << 20]) expect(await readCompactJson(blob(text), ANY, piece)).toEqual(want);
  });

  it('refuses what is no JSON, white space between two numbers included', async () => {
    for (const text of ['[1 2]', '{"a": }', '', '[1]x']) expect(await refusal(readCompactJson(blob(text), ANY, 2))).toBe('not-json');
    expect(await refusal(readCompactJson(bytesFile(new Uint8Array([0x22, 0xff, 0x22])), ANY))).toBe('not-json');
  });

  it('counts the room of the values as the program does, a key once, and stops past it or past the longest text', async () => {
    // The object, its key "a" once, the list and its two objects, and the text "xy".
    const room = (8 + 96) + (32 + 1) + 3 * (8 + 96) + (8 + 32 + 2);
    const doc = '{"a":[{},{}],"a":"xy"}';
    expect(await readCompactJson(blob(doc), { maxRoom: room, maxText: 8 })).toEqual({ a: 'xy' });
    expect(await refusal(readCompactJson(blob(doc), { maxRoom: room - 1, maxText: 8 }))).toBe('too-much');
    expect(await refusal(readCompactJson(blob('{"name": "123456789"}'), { maxRoom: 2 ** 40, maxText: 8 }))).toBe('too-much');
    // A song padded with white space reads as the song; empty records past the room are refused.
    const song = '{"tracks":[{"notes":[{"pitch":60}]}]}';
    const padded = `${song.slice(0, 1)}${' '.repeat(3 << 20)}${song.slice(1)}`;
    expect(await readCompactJson(blob(padded), { maxRoom: 5 * (8 + 96) + 3 * 32 + 16 + 8, maxText: 8 }, 1 << 20)).toEqual(JSON.parse(song));
    // Texts of more than 4 characters take 20 bytes together at most: "🎵🎵🎵🎵" is 4 characters, not long.
    const long = { maxRoom: 2 ** 40, maxText: 2 ** 40, longText: 4, maxLongTexts: 20 };
    expect(await readCompactJson(blob('["🎵🎵🎵🎵","🎵🎵🎵🎵","🎵🎵🎵🎵","abcdefghij","abcdefghij"]'), long)).toHaveLength(5);
    expect(await refusal(readCompactJson(blob('[{"a":"abcdefghij"},{"a":"x"},{"abcdefghijk":"abcdefghij"}]'), long))).toBe('too-much');
    const marks = `{"project": {"marks": [${'{},'.repeat(10000)}{}]}}`;
    expect(await refusal(readCompactJson(blob(marks), { maxRoom: 100000, maxText: 8 }))).toBe('too-much');
  });
});
