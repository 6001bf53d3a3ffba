// A dropped project file read a piece at a time without its white space, its
// values' room counted as the desktop program counts it (common/tests/json_compact_test.cpp).
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { CompactRefusal, readCompactJson } from '../src/bridge/compactJson';
import { PROJECT_JSON_BOUNDS } from '../src/bridge/fileAccess';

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
    // The object, a slot for each of its members and their key "a" once, the list and its two objects,
    // the text "xy", and the compacted document's four copies.
    const doc = '{"a":[{},{}],"a":"xy"}';
    const room = (8 + 96) + 2 * 8 + (32 + 1) + 3 * (8 + 96) + (8 + 32 + 2) + 4 * doc.length;
    expect(await readCompactJson(blob(doc), { maxRoom: room, maxText: 8 })).toEqual({ a: 'xy' });
    expect(await refusal(readCompactJson(blob(doc), { maxRoom: room - 1, maxText: 8 }))).toBe('too-much');
    expect(await refusal(readCompactJson(blob('{"name": "123456789"}'), { maxRoom: 2 ** 40, maxText: 8 }))).toBe('too-much');
    // A song padded with white space reads as the song; empty records past the room are refused.
    const song = '{"tracks":[{"notes":[{"pitch":60}]}]}';
    const padded = `${song.slice(0, 1)}${' '.repeat(3 << 20)}${song.slice(1)}`;
    const songRoom = 5 * (8 + 96) + 3 * (8 + 32) + 16 + 8 + 4 * song.length;
    expect(await readCompactJson(blob(padded), { maxRoom: songRoom, maxText: 8 }, 1 << 20)).toEqual(JSON.parse(song));
    expect(await refusal(readCompactJson(blob(padded), { maxRoom: songRoom - 1, maxText: 8 }, 1 << 20))).toBe('too-much');
    // Texts of more than 4 characters take 20 bytes together at most: "🎵🎵🎵🎵" is 4 characters, not long.
    const long = { maxRoom: 2 ** 40, maxText: 2 ** 40, longText: 4, maxLongTexts: 20 };
    expect(await readCompactJson(blob('["🎵🎵🎵🎵","🎵🎵🎵🎵","🎵🎵🎵🎵","abcdefghij","abcdefghij"]'), long)).toHaveLength(5);
    expect(await refusal(readCompactJson(blob('[{"a":"abcdefghij"},{"a":"x"},{"abcdefghijk":"abcdefghij"}]'), long))).toBe('too-much');
    const marks = `{"project": {"marks": [${'{},'.repeat(10000)}{}]}}`;
    expect(await refusal(readCompactJson(blob(marks), { maxRoom: 100000, maxText: 8 }))).toBe('too-much');
  });

  // As common/tests/json_compact_test.cpp reads the same documents.
  const SHAPE = { root: [{ name: 'song' }, { name: 'state', only: ['a'] }, { name: 'config', only: [] }], known: new Set(['notes', 'pitch', 'a']) };
  const shaped = (maxUnknown: number) => ({ maxRoom: 2 ** 40, maxText: 2 ** 40, shape: { ...SHAPE, maxUnknown } });
  it.each([
    ['{"extra": [[{"x": [1, 2]}], "t"], "song": {"notes": [{"pitch": 60}]}, "more": 1}', { song: { notes: [{ pitch: 60 }] } }],
    ['{"config": {"x": [1, {"y": 2}], "z": "w"}, "state": {"b": [1], "a": true, "c": {}}}', { config: {}, state: { a: true } }],
    ['{"state": [1, 2], "config": 3}', { state: [1, 2], config: 3 }],
    ['{"song": {"own": {"notes": [0]}, "notes": [{"pitch": 60, "mine": "x"}]}}', { song: { own: { notes: [0] }, notes: [{ pitch: 60, mine: 'x' }] } }],
    ['{"\\u0073ong": 1, "x": "\\"}"}', { song: 1 }],
  ])('keeps of %j what its shape names', async (text, want) => {
    for (const piece of [1, 3, 1 << 20]) expect(await readCompactJson(blob(text), shaped(Infinity), piece)).toEqual(want);
  });

  it('holds the members under keys its shape does not know to their bound together, and leaves out what it drops', async () => {
    // `"own":[0,0]` and `"mine":"xyz"` are 11 and 12 bytes as written.
    const doc = '{"song": {"own": [0, 0], "notes": [{"pitch": 1, "mine": "xyz"}]}, "dropped": [0, 0, 0]}';
    expect(await readCompactJson(blob(doc), shaped(23))).toEqual({ song: { own: [0, 0], notes: [{ pitch: 1, mine: 'xyz' }] } });
    expect(await refusal(readCompactJson(blob(doc), shaped(22)))).toBe('too-much');
    const dropped = `{"song": {}, "zeros": [${'0,'.repeat(100000)}0]}`;
    expect(await readCompactJson(blob(dropped), { maxRoom: 4096, maxText: 1 << 20, shape: { ...SHAPE, maxUnknown: 0 } }, 4096)).toEqual({ song: {} });
    for (const broken of ['{"song": {}, "x": [1}]}', '{"song": {}, "x": ["]}', '{"song": {}, "x": [1 2]}']) {
      expect(await refusal(readCompactJson(blob(broken), shaped(0))), broken).toBe('not-json');
    }
  });

  it('counts a number\'s text and a member\'s key beside their values', async () => {
    const zeros = `[${'0,'.repeat(999999)}0]`;
    const whole = 8 + 96 + 1000000 * 8 + 4 * zeros.length;
    expect(await readCompactJson(blob(zeros), { maxRoom: whole, maxText: 8 })).toHaveLength(1000000);
    expect(await refusal(readCompactJson(blob(zeros), { maxRoom: whole - 1, maxText: 8 }))).toBe('too-much');
  });

  it('reads a project file to the shape and bounds the program reads it to', () => {
    const header = readFileSync(path.resolve(__dirname, '../../common/include/tessiro/json/song_file.hpp'), 'utf8');
    const texts = (name: string) => [...header.slice(header.indexOf(`${name}[] = {`), header.indexOf('};', header.indexOf(`${name}[] = {`))).matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    const shape = PROJECT_JSON_BOUNDS.shape!;
    expect(new Set(texts('kSongKeys'))).toEqual(shape.known);
    expect(texts('kProjectFileMembers')).toEqual(shape.root.map((m) => m.name));
    expect(texts('kAppStateMembers')).toEqual(shape.root.find((m) => m.name === 'appState')?.only);
    expect(shape.root.find((m) => m.name === 'generationConfig')?.only).toEqual([]);
    const figure = (name: string) => /std::size_t\{(\d+)\} << (\d+)/.exec(header.slice(header.indexOf(`${name} =`)))!.slice(1).map(Number);
    const [room, roomShift] = figure('kMaxSongRoomBytes');
    const [unknown, unknownShift] = figure('kMaxSongUnknownBytes');
    expect(PROJECT_JSON_BOUNDS.maxRoom).toBe(room * 2 ** roomShift);
    expect(shape.maxUnknown).toBe(unknown * 2 ** unknownShift);
  });
});
