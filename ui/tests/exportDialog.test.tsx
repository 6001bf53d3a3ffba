import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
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

describe('two exports of separate files in a row', () => {
  // Each set takes one number for all its names, the first free for every one of them, whatever the set
  // before it left; what the first wrote stays as it was written.
  it.each<[string, boolean[], string[][], string[]]>([
    ['harmony only, then the whole song', [true, false],
      [['Tessiro-Harmony-1.mid', 'Tessiro-Harmony-2.mid'], ['Tessiro 2-Melody.mid', 'Tessiro 2-Harmony-1.mid', 'Tessiro 2-Harmony-2.mid']],
      ['Exported harmony only, separate files: Tessiro · 2 files · in Downloads', 'Exported separate files: Tessiro 2 · 3 files · in Downloads']],
    ['the whole song, then harmony only', [false, true],
      [['Tessiro-Melody.mid', 'Tessiro-Harmony-1.mid', 'Tessiro-Harmony-2.mid'], ['Tessiro 2-Harmony-1.mid', 'Tessiro 2-Harmony-2.mid']],
      ['Exported separate files: Tessiro · 3 files · in Downloads', 'Exported harmony only, separate files: Tessiro 2 · 2 files · in Downloads']],
  ])('%s', async (_what, harmonyOnly, sets, statuses) => {
    const shell = installFakeShell();
    shell.answers.set('plugin:path|resolve_directory', '/home/a/Downloads');
    const s = projectStore.getState();
    const melody = s.project.tracks[0];
    s.setProject({ ...s.project, tracks: [melody, ...[1, 2].map((n) => ({ ...melody, id: `harmony-${n}`, type: 'harmony' as const, name: `Harmony ${n}`,
      notes: [{ pitch: 60 - 3 * n, start: 0, duration: 1, velocity: 0.8 }] }))] });
    const before = new Map<string, string>();
    for (const [i, only] of harmonyOnly.entries()) {
      settingsStore.setState({ exportHarmonyOnly: only });
      expect(await exportMidi('separate-files', 'Tessiro', null)).toBe(true);
      expect(noticeStore.getState().status?.message).toBe(statuses[i]);
      for (const [path, bytes] of before) expect(text(shell.files.get(path)), path).toBe(bytes);
      expect([...shell.files.keys()].sort()).toEqual(sets.slice(0, i + 1).flat().map((n) => `/home/a/Downloads/${n}`).sort());
      for (const [path, bytes] of shell.files) before.set(path, text(bytes)!);
    }
  });
});

describe('the folder picked with Browse…', () => {
  /** The dialog as the main view holds it: closed by its own buttons, opened again by the header's Export. */
  function Host() {
    const [open, setOpen] = useState(true);
    return (
      <>
        <button type="button" data-testid="open-export" onClick={() => setOpen(true)} />
        <ExportDialog open={open} onClose={() => setOpen(false)} />
      </>
    );
  }
  const dismissals: [string, () => void][] = [
    ['Cancel', () => fireEvent.click(screen.getByTestId('export-cancel'))],
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a click outside the dialog', () => {
      const overlay = screen.getByTestId('export-overlay');
      fireEvent.pointerDown(overlay);
      fireEvent.click(overlay);
    }],
  ];

  it.each(dismissals)('stays for every export while the program runs, and goes back to the default location on %s', async (_how, dismiss) => {
    const shell = installFakeShell();
    shell.answers.set('plugin:path|resolve_directory', '/home/a/Downloads');
    shell.answers.set('plugin:dialog|open', '/home/a/Picked');
    render(<Host />);
    const location = () => screen.getByTestId('export-location-display').textContent;
    const exportAs = async (written: string) => {
      fireEvent.click(screen.getByTestId('export-kind-midi'));
      fireEvent.click(screen.getByTestId('export-confirm'));
      await waitFor(() => expect(screen.queryByTestId('export-dialog')).toBeNull());
      expect(shell.files.has(written), written).toBe(true);
    };
    expect(location()).toBe('Downloads folder');
    fireEvent.click(screen.getByTestId('export-browse-button'));
    await waitFor(() => expect(location()).toBe('/home/a/Picked'));
    await exportAs('/home/a/Picked/Tessiro.mid');
    // The next export: the folder picked is still the one shown, and the file goes there.
    fireEvent.click(screen.getByTestId('open-export'));
    expect(location()).toBe('/home/a/Picked');
    expect(screen.getByTestId('export-location-display').getAttribute('data-chosen')).toBe('true');
    await exportAs('/home/a/Picked/Tessiro 2.mid');
    fireEvent.click(screen.getByTestId('open-export'));
    expect(location()).toBe('/home/a/Picked');
    dismiss();
    await waitFor(() => expect(screen.queryByTestId('export-dialog')).toBeNull());
    fireEvent.click(screen.getByTestId('open-export'));
    expect(location()).toBe('Downloads folder');
    await exportAs('/home/a/Downloads/Tessiro.mid');
  });
});
