import { afterEach, describe, expect, it, vi } from 'vitest';
import { fileFromPayload, isPluginWebView, listenForPluginDrops, readDragPasteboard } from '../src/bridge/pluginBridge';
import { installFakeJuce } from './fakeJuce';

afterEach(() => {
  delete window.__JUCE__;
});

const b64 = (s: string) => btoa(s);

describe('plug-in page bridge', () => {
  it.each([
    [{ data: b64('MThd'), name: ' Take 1 ', fileName: 'take.MID' }, 'Take 1', 'audio/midi'],
    [{ data: b64('<x/>'), name: 'Score', fileName: 'score.musicxml' }, 'Score', 'application/vnd.recordare.musicxml+xml'],
    [{ data: b64('PK'), name: 'Zip', fileName: 'a.mxl' }, 'Zip', 'application/vnd.recordare.musicxml'],
    [{ data: b64('MThd'), name: '   ', fileName: 'noext' }, 'Dropped melody.mid', 'audio/midi'],
  ])('rebuilds a dropped file from %j', async (payload, name, type) => {
    const file = fileFromPayload(payload);
    expect([file.name, file.type]).toEqual([name, type]);
    const content = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as string);
      reader.readAsBinaryString(file);
    });
    expect(content).toBe(atob(payload.data));
  });

  it('recognises the page global, asks for score drops once, and reports drops and drag-overs', async () => {
    expect(isPluginWebView()).toBe(false);
    const pasteboard = vi.fn(() => '');
    const juce = installFakeJuce({ qvSetScoreDropsEnabled: () => null, qvDragPasteboardMidi: pasteboard });
    expect(isPluginWebView()).toBe(true);
    const files: File[] = [];
    const errors: string[] = [];
    const over: boolean[] = [];
    const stop = listenForPluginDrops({ onFile: (f) => files.push(f), onError: (t) => errors.push(t), onDragOver: (h) => over.push(h) });
    listenForPluginDrops({ onFile: () => {}, onError: () => {}, onDragOver: () => {} })();
    juce.fire('qvMidiDropped', { data: b64('MThd'), name: 'A', fileName: 'a.mid' });
    juce.fire('qvMidiDropped', { data: '###', name: 'B', fileName: 'b.mid' });
    juce.fire('qvMidiDropped', { error: 'too big' });
    juce.fire('qvMidiDropped', 42);
    juce.fire('qvMidiDragOver', true);
    juce.fire('qvMidiDragOver', false);
    await new Promise((r) => setTimeout(r, 0));
    expect(files.map((f) => f.name)).toEqual(['A']);
    expect(errors).toEqual(["That file couldn't be read. Try exporting it again from your DAW.", 'too big']);
    expect(over).toEqual([true, false]);
    expect(juce.invoked.filter((c) => c.name === 'qvSetScoreDropsEnabled')).toEqual([{ name: 'qvSetScoreDropsEnabled', params: [true] }]);
    expect(juce.invoked.filter((c) => c.name === 'qvDragPasteboardMidi').map((c) => c.params)).toEqual([[false]]);
    stop();
    juce.fire('qvMidiDropped', { data: b64('MThd'), name: 'C', fileName: 'c.mid' });
    expect(files).toHaveLength(1);
  });

  it('reads the drag pasteboard as JSON text or an object; nothing on empty answers or failures', async () => {
    const answers: unknown[] = [JSON.stringify({ data: b64('MThd'), name: 'P', fileName: 'p.mid' }), { data: b64('MThd'), name: 'Q', fileName: 'q.midi' }, '', '{bad', null];
    installFakeJuce({ qvDragPasteboardMidi: () => answers.shift() });
    expect((await readDragPasteboard(true))?.name).toBe('P');
    expect((await readDragPasteboard(true))?.name).toBe('Q');
    expect(await readDragPasteboard(true)).toBeNull();
    expect(await readDragPasteboard(true)).toBeNull();
    expect(await readDragPasteboard(true)).toBeNull();
    delete window.__JUCE__;
    expect(await readDragPasteboard(true)).toBeNull();
  });
});
