import { beforeEach, describe, expect, it, vi } from 'vitest';
import { parseReleaseNotes } from '../src/about/releaseNotes';
import { DAY_MS, holderNames, meansNoPackage, progressView, startDecision } from '../src/updates/updateLogic';
import { checkForUpdate, installUpdate } from '../src/updates/updates';
import { installFakeShell, type FakeShell } from './fakeShell';
import { projectStore } from '../src/project/projectStore';
import { savedWorkStore } from '../src/project/savedWork';

describe('update decisions', () => {
  const now = 1_000 * DAY_MS;
  it.each([
    [{ launchCount: 1, consent: 'unasked', lastCheckAtMs: null }, 'none'],
    [{ launchCount: 2, consent: 'unasked', lastCheckAtMs: null }, 'ask'],
    [{ launchCount: 9, consent: 'declined', lastCheckAtMs: null }, 'none'],
    [{ launchCount: 3, consent: 'granted', lastCheckAtMs: null }, 'check'],
    [{ launchCount: 3, consent: 'granted', lastCheckAtMs: now - 23 * 3_600_000 }, 'none'],
    [{ launchCount: 3, consent: 'granted', lastCheckAtMs: now - DAY_MS }, 'check'],
    [{ launchCount: 3, consent: 'granted', lastCheckAtMs: now + 60_000 }, 'none'],
  ] as const)('%j → %s', (record, decision) => {
    expect(startDecision(record, now)).toBe(decision);
  });

  it.each([
    ['the platform `linux-x86_64` was not found on the response `platforms` object', true],
    ['TargetNotFound: linux', true],
    ['network unreachable', false],
    ['was not found on the response', false],
  ])('"%s" means no package: %s', (error, none) => {
    expect(meansNoPackage(new Error(error))).toBe(none);
  });

  it.each([
    [5_242_880, 10_485_760, 50, 5, 10],
    [3_000_000, 0, 0, 3, null],
    [20_000_000, 10_485_760, 100, 19, 10],
  ])('progress %i of %i: %i %%, %i MB of %s MB', (received, total, percent, receivedMb, totalMb) => {
    expect(progressView({ received, total })).toEqual({ percent, receivedMb, totalMb });
  });

  it.each([
    [[{ pid: 1, process: 'Logic', app: 'Logic Pro' }, { pid: 2, process: 'reaper', app: 'REAPER' }], 'Logic Pro and REAPER'],
    [[{ pid: 1, process: 'A' }, { pid: 2, process: 'B' }, { pid: 3, process: 'C' }, { pid: 4, process: 'A' }], 'A, B and C'],
    [[], 'your DAW'],
  ])('holders %j → %s', (holders, text) => {
    expect(holderNames(holders, '{0} and {1}', 'your DAW')).toBe(text);
  });
});

describe('release notes', () => {
  it('keeps labelled and plain lines and drops headings, version lines and punctuation', () => {
    const notes = '# Tessiro 1.2.0\r\nTessiro v1.2.0-beta.1\n- **New**: Sheet music export\n* [mac] Fixed · A crash on quit\nFaster start.\n---\nNew things without a separator';
    expect(parseReleaseNotes(notes)).toEqual([
      { label: 'New', text: 'Sheet music export' }, { label: 'Fixed', text: 'A crash on quit' }, { label: null, text: 'Faster start.' },
      { label: null, text: 'New things without a separator' },
    ]);
    expect(parseReleaseNotes(null)).toEqual([]);
    expect(parseReleaseNotes('#only\n---')).toEqual([]);
  });
});

describe('checking and installing', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  const update = { version: '1.2.0', notes: null };

  it('reads the shell updater: an update, none, no package, a failure', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    shell.answers.set('plugin:updater|check', { version: '1.2.0', body: 'New: x' });
    expect(await checkForUpdate()).toEqual({ status: 'available', update: { version: '1.2.0', notes: 'New: x' } });
    shell.answers.delete('plugin:updater|check');
    expect(await checkForUpdate()).toEqual({ status: 'none' });
    shell.failNext.set('plugin:updater|check', 'targetnotfound');
    expect(await checkForUpdate()).toEqual({ status: 'none' });
    shell.failNext.set('plugin:updater|check', 'offline');
    expect((await checkForUpdate()).status).toBe('error');
    expect(debug.mock.calls.map((c) => c[0])).toEqual(['[updater] manifest carries no artefact for this platform', '[updater] check failed:']);
    debug.mockRestore();
  });

  it('is blocked by a DAW before anything downloads', async () => {
    shell.answers.set('plugins_in_use', [{ pid: 7, process: 'reaper', app: 'REAPER' }]);
    expect(await installUpdate(update)).toEqual({ status: 'blocked', holders: [{ pid: 7, process: 'reaper', app: 'REAPER' }] });
    expect(shell.calls.some((c) => c.name === 'download_update_package')).toBe(false);
  });

  it('asks before quitting over unsaved work; declining launches nothing', async () => {
    shell.answers.set('download_update_package', { path: '/tmp/p.deb' });
    const s = projectStore.getState();
    s.setNotes(s.project.tracks[0].id, [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);
    savedWorkStore.setState({ saved: null });
    let asked = 0;
    expect(await installUpdate(update, undefined, async () => (asked++, false))).toEqual({ status: 'cancelled' });
    expect(asked).toBe(1);
    expect(shell.calls.some((c) => c.name === 'launch_update_package')).toBe(false);
    s.setNotes(s.project.tracks[0].id, []);
  });

  it('downloads and launches; a failing download ends in an error and launches nothing', async () => {
    shell.answers.set('download_update_package', { path: '/tmp/tessiro-1.2.0.deb' });
    expect(await installUpdate(update)).toEqual({ status: 'launched' });
    expect(shell.calls.find((c) => c.name === 'launch_update_package')?.args).toEqual({ path: '/tmp/tessiro-1.2.0.deb' });
    shell.calls.length = 0;
    shell.failNext.set('download_update_package', 'signature mismatch');
    await expect(installUpdate(update)).rejects.toThrow('signature mismatch');
    expect(shell.calls.some((c) => c.name === 'launch_update_package')).toBe(false);
  });
});
