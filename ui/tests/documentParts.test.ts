// A document the desktop program sends in parts: built from the parts as the
// document's own reading would give it, refused when the parts make none,
// and taken whole from a program that answers with the document itself.
import { afterEach, describe, expect, it } from 'vitest';
import { DocumentFromParts } from '../src/bridge/documentParts';
import { invokeDocument } from '../src/bridge/desktop';

const built = (parts: unknown[]) => {
  const b = new DocumentFromParts();
  for (const part of parts) b.add(part);
  return b.document();
};

describe('a document from its parts', () => {
  it.each<[string, unknown[], unknown]>([
    ['a value whole', [[['v', { tempo: 120, tracks: [] }]]], { tempo: 120, tracks: [] }],
    ['a text or a number as the document', [[['v', 'x']]], 'x'],
    ['a song opened, its notes in runs across parts', [
      [['o'], ['m', 'tempo', 120], ['a', 'tracks'], ['o'], ['m', 'id', 'melody'], ['a', 'notes'], ['r', [{ pitch: 60 }, { pitch: 62 }]]],
      [['r', [{ pitch: 64 }]], ['e'], ['m', 'muted', false], ['e'], ['v', { id: 'h', notes: [] }], ['e'], ['m', 'name', 'Song'], ['e']],
    ], { tempo: 120, tracks: [{ id: 'melody', notes: [{ pitch: 60 }, { pitch: 62 }, { pitch: 64 }], muted: false }, { id: 'h', notes: [] }], name: 'Song' }],
    ['lists in lists, and empty ones', [[['a'], ['a'], ['e'], ['v', []], ['a'], ['r', [1]], ['e'], ['e']]], [[], [], [1]]],
    // As JSON.parse reads it: the last of a repeated key at its first place.
    ['a repeated key', [[['o'], ['m', 'a', 1], ['m', 'b', 2], ['m', 'a', 3], ['e']]], { a: 3, b: 2 }],
  ])('%s', (_, parts, document) => {
    const value = built(parts);
    expect(value).toEqual(document);
    expect(JSON.stringify(value)).toBe(JSON.stringify(document));
  });

  it('keeps a member named __proto__ as a member, as the document\'s own reading does', () => {
    const value = built([[['o'], ['o', '__proto__'], ['m', 'x', 1], ['e'], ['m', 'y', 2], ['e']]]) as Record<string, unknown>;
    const read = JSON.parse('{"__proto__":{"x":1},"y":2}');
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(Object.keys(value)).toEqual(Object.keys(read));
    expect(JSON.stringify(value)).toBe(JSON.stringify(read));
  });

  it.each<[string, unknown[]]>([
    ['no parts', []],
    ['a part that is no list', [{ v: 1 }]],
    ['an entry of no kind', [[['x', 1]]]],
    ['a list left open', [[['a'], ['v', 1]]]],
    ['a close with nothing open', [[['v', 1], ['e']]]],
    ['two documents', [[['v', 1], ['v', 2]]]],
    ['a member in a list', [[['a'], ['m', 'k', 1], ['e']]]],
    ['an item in an object', [[['o'], ['v', 1], ['e']]]],
    ['a run in an object', [[['o'], ['r', [1]], ['e']]]],
    ['a key that is no text', [[['o'], ['m', 5, 1], ['e']]]],
  ])('refuses %s', (_, parts) => {
    expect(() => built(parts)).toThrow('the document came in parts that do not make one');
  });
});

describe('a command answered with a document', () => {
  afterEach(() => {
    delete window.__TESSIRO__;
  });

  /** A runtime whose command sends `parts` on the channel it is given and then answers `answer`. */
  function runtime(parts: unknown[], answer: (sent: number) => unknown) {
    const channels: { onmessage: (m: unknown) => void; closed: boolean }[] = [];
    window.__TESSIRO__ = {
      isDesktopShell: true,
      async invoke(_name: string, args: Record<string, unknown> = {}) {
        const channel = args.parts as (typeof channels)[number] | undefined;
        for (const part of parts) channel?.onmessage(part);
        return answer(parts.length);
      },
      async listen() {
        return () => {};
      },
      async emit() {},
      async emitTo() {},
      Channel: class {
        onmessage: (m: unknown) => void = () => {};
        closed = false;
        constructor() {
          channels.push(this);
        }
        close() {
          this.closed = true;
        }
      } as never,
    };
    return channels;
  }
  const SONG = [[['o'], ['a', 'tracks'], ['r', [{ id: 'melody' }]], ['e'], ['e']]];

  it('builds the document from the parts the program sent, and closes their channel', async () => {
    const channels = runtime(SONG, (sent) => ({ __tessiroParts: sent }));
    await expect(invokeDocument('plugin:fs|read_file', { path: '/a.tsr', json: true })).resolves.toEqual({ tracks: [{ id: 'melody' }] });
    expect(channels).toHaveLength(1);
    expect(channels[0].closed).toBe(true);
  });

  it('takes the document whole from a program that sends no parts', async () => {
    runtime([], () => ({ tracks: [], __tessiroParts: 1 }));
    await expect(invokeDocument('plugin:fs|read_file', { path: '/a.tsr', json: true })).resolves.toEqual({ tracks: [], __tessiroParts: 1 });
  });

  it('fails where a part did not come or the parts make no document', async () => {
    runtime(SONG, (sent) => ({ __tessiroParts: sent + 1 }));
    await expect(invokeDocument('work_record', { op: 'read' })).rejects.toThrow("work_record: 1 of the document's 2 parts came");
    runtime([[['a']]], (sent) => ({ __tessiroParts: sent }));
    await expect(invokeDocument('work_record', { op: 'read' })).rejects.toThrow('the document came in parts that do not make one');
  });
});
