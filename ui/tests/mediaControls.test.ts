import { afterEach, describe, expect, it, vi } from 'vitest';
import { installMediaControls, runMediaAction } from '../src/playback/mediaControls';
import { installTransportControls, transportControls, transportStore, type TransportControls } from '../src/playback/transportState';
import { installFakeShell } from './fakeShell';

function fakeControls() {
  const calls: string[] = [];
  const c = Object.fromEntries(Object.keys(transportControls).map((k) => [k, () => calls.push(k)])) as unknown as TransportControls;
  return { calls, c };
}

describe('system media commands', () => {
  afterEach(() => {
    delete window.__TESSIRO__;
  });

  it.each([
    ['toggle', ['toggle']], ['play', ['toggle']], ['pause', ['toggle']], ['previous', ['restart']], ['stop', ['stop']], ['next', []],
  ])('"%s" → %j', (action, expected) => {
    const { calls, c } = fakeControls();
    const uninstall = installTransportControls(c);
    runMediaAction(action);
    uninstall();
    expect(calls).toEqual(expected);
  });

  it('does nothing before a transport bar has registered', () => {
    runMediaAction('toggle');
    expect(transportStore.getState().playing).toBe(false);
  });

  it('listens to "media://control" inside the shell only', async () => {
    const outside = installMediaControls();
    outside();
    installFakeShell();
    const handlers: ((e: never) => void)[] = [];
    const listen = vi.fn(async (_event: string, h: (e: never) => void) => {
      handlers.push(h);
      return () => {};
    });
    window.__TESSIRO__!.listen = listen;
    const { calls, c } = fakeControls();
    const uninstall = installTransportControls(c);
    const stop = installMediaControls();
    await vi.waitFor(() => expect(listen).toHaveBeenCalledWith('media://control', expect.any(Function)));
    handlers[0]({ event: 'media://control', payload: { action: 'previous' } } as never);
    expect(calls).toEqual(['restart']);
    stop();
    uninstall();
    expect(listen).toHaveBeenCalledTimes(1);
  });
});
