import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ExportDialog, exportMidi, type ExportMode } from '../src/import/ExportDialog';
import { setContextualHelpEnabled, setTooltipsEnabled } from '../src/help/helpSwitches';
import { projectStore } from '../src/project/projectStore';
import { settingsStore } from '../src/stores/settingsStore';
import { noticeStore } from '../src/shell/notices';
import { installFakeShell, text } from './fakeShell';

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
  document.documentElement.classList.add('no-animations');
  settingsStore.getState().reset();
  projectStore.getState().resetSession();
  projectStore.getState().setNotes('melody', [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete (window as { __TESSIRO__?: unknown }).__TESSIRO__;
  setTooltipsEnabled(true);
  setContextualHelpEnabled(false);
});

const tip = (testId: string) => screen.getByTestId(testId).getAttribute('data-tooltip');

describe('the export dialog', () => {
  it('outside the desktop shell and without a save picker: "Auto" instead of Browse, with its tooltip', () => {
    render(<ExportDialog open onClose={() => {}} />);
    expect(screen.queryByTestId('export-browse-button')).toBeNull();
    expect(screen.getByTestId('export-browse-hint').textContent).toBe('Auto');
    expect(tip('export-browse-hint')).toBe('Your browser will prompt you to choose a location when you export');
  });

  it('the options carry their tooltips while tooltips are on, and the MIDI options the help link while contextual help is on', () => {
    installFakeShell();
    setContextualHelpEnabled(true);
    const { unmount } = render(<ExportDialog open onClose={() => {}} />);
    expect(screen.getByTestId('export-browse-button')).toBeTruthy();
    expect([tip('export-kind-midi'), tip('export-kind-score')]).toEqual(['A MIDI file you can open in a DAW', 'The arrangement written out as notation']);
    fireEvent.click(screen.getByTestId('export-kind-midi'));
    expect(tip('export-option-separate-tracks')).toBe('One file. Each voice on its own named track, ready to arrange. The same thing dragging gives you.');
    expect(tip('export-option-combined')).toBe('One file with everything merged into a single track');
    expect(tip('export-option-separate-files')).toBe('One file per voice, saved side by side');
    const instrument = () => screen.getByTestId('export-set-instruments').closest('label')!.getAttribute('data-tooltip');
    expect(instrument()).toBe("Your DAW opens each track on that part's sound. Leave it off to keep the instruments already on your tracks");
    fireEvent.click(screen.getByTestId('export-option-combined'));
    expect(instrument()).toBe('One track holds every part, so there is no single instrument to set');
    expect(screen.getByRole('button', { name: 'Learn about Export MIDI' })).toBeTruthy();
    unmount();
    setTooltipsEnabled(false);
    setContextualHelpEnabled(false);
    render(<ExportDialog open onClose={() => {}} />);
    fireEvent.click(screen.getByTestId('export-kind-midi'));
    expect(document.querySelectorAll('[data-testid="export-dialog"] [data-tooltip]')).toHaveLength(0);
    expect(screen.queryByRole('button', { name: 'Learn about Export MIDI' })).toBeNull();
  });
});

describe('a MIDI export over files of its name', () => {
  // Another song's export of the same name in Downloads: its bytes stay, the export takes the next
  // number, and the status line names what was written.
  it.each<[ExportMode, string[], string[], string]>([
    ['separate-tracks', ['Tessiro.mid'], ['Tessiro 2.mid'], 'Exported separate tracks: Tessiro 2 · 1 file · in Downloads'],
    ['combined', ['Tessiro.mid', 'Tessiro 2.mid'], ['Tessiro 3.mid'], 'Exported one track: Tessiro 3 · 1 file · in Downloads'],
    ['separate-files', ['Tessiro-Melody.mid', 'Tessiro-Harmony-1.mid'], ['Tessiro 2-Melody.mid', 'Tessiro 2-Harmony-1.mid'],
      'Exported separate files: Tessiro 2 · 2 files · in Downloads'],
  ])('%s', async (mode, taken, written, status) => {
    const shell = installFakeShell();
    shell.answers.set('plugin:path|resolve_directory', '/home/a/Downloads');
    const s = projectStore.getState();
    s.setProject({ ...s.project, tracks: [...s.project.tracks, { ...s.project.tracks[0], id: 'h1', type: 'harmony', name: 'Harmony 1' }] });
    for (const name of taken) shell.files.set(`/home/a/Downloads/${name}`, new TextEncoder().encode(`song A: ${name}`));
    expect(await exportMidi(mode, 'Tessiro', null)).toBe(true);
    expect(noticeStore.getState().status?.message).toBe(status);
    for (const name of taken) expect(text(shell.files.get(`/home/a/Downloads/${name}`))).toBe(`song A: ${name}`);
    for (const name of written) expect(text(shell.files.get(`/home/a/Downloads/${name}`))?.startsWith('MThd'), name).toBe(true);
    expect(shell.files.size).toBe(taken.length + written.length);
  });
});
