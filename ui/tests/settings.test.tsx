import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SettingsDialog } from '../src/settings/SettingsDialog';
import { settingsStore } from '../src/stores/settingsStore';
import { updateCheckStore, tutorialStore } from '../src/stores/otherStores';
import { resetAllPreferences } from '../src/shell/App';
import { readContextualHelpEnabled, readTooltipsEnabled, setContextualHelpEnabled, setTooltipsEnabled } from '../src/help/helpSwitches';
import { initLanguage } from '../src/i18n';

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  document.documentElement.classList.add('no-animations');
  settingsStore.getState().reset();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  initLanguage('en');
});

const s = () => settingsStore.getState();

function open(category: string, props: Partial<Parameters<typeof SettingsDialog>[0]> = {}) {
  render(<SettingsDialog open onClose={() => {}} {...props} />);
  fireEvent.click(screen.getByTestId(`settings-category-${category}`));
}

describe('Settings dialog', () => {
  it('tempo: stored as typed, rounded and clamped when the field loses focus', () => {
    open('new-projects');
    const field = screen.getByTestId('settings-default-tempo') as HTMLInputElement;
    const cases: [string, number, number][] = [['500', 500, 300], ['19.6', 19.6, 20], ['', 0, 20], ['87', 87, 87]];
    for (const [typed, whileTyping, after] of cases) {
      fireEvent.focus(field);
      fireEvent.change(field, { target: { value: typed } });
      expect(s().defaultTempo).toBe(whileTyping);
      fireEvent.blur(field);
      expect(s().defaultTempo).toBe(after);
    }
  });

  it('voice count 1 turns "both" into "below", and "Both" needs two voices', () => {
    s().setMany({ defaultVoiceCount: 2, defaultPlacement: 'both' });
    open('harmony');
    const placements = () => [...screen.getByTestId('settings-placement').querySelectorAll('button')].map((b) => b.dataset.value);
    expect(placements()).toEqual(['above', 'below', 'both']);
    fireEvent.click(screen.getByTestId('settings-voice-count').querySelector('[data-value="1"]')!);
    expect([s().defaultVoiceCount, s().defaultPlacement]).toEqual([1, 'below']);
    expect(placements()).toEqual(['above', 'below']);
  });

  it('the key: Detect stores null, Choose the current key or C', () => {
    open('new-projects');
    fireEvent.click(screen.getByText('Choose'));
    expect(s().defaultKey).toBe('C');
    expect(screen.getByText('New projects start in this key, and detection leaves it alone.')).toBeTruthy();
    fireEvent.click(screen.getByText('Detect'));
    expect(s().defaultKey).toBeNull();
  });

  it('the track-name row only outside English; the update consent row', () => {
    open('files');
    expect(screen.queryByText('Track names in exported files')).toBeNull();
    cleanup();
    initLanguage('de');
    open('files');
    expect(screen.getByRole('group', { name: 'Spurnamen in exportierten Dateien' }).textContent).toBe('EnglischDeutsch');
    cleanup();
    initLanguage('en');
    updateCheckStore.setState({ consent: 'unasked' });
    open('general');
    const updates = screen.getByRole('group', { name: 'Check for updates automatically' });
    expect(updates.querySelector('[aria-pressed="true"]')!.textContent).toBe('Never');
    fireEvent.click(screen.getByText('Automatically'));
    expect(updateCheckStore.getState().consent).toBe('granted');
  });

  it('rows without their action are not shown; reset asks first', async () => {
    const reset = vi.fn();
    open('general', { onResetAll: reset });
    expect(screen.queryByText('Tooltips')).toBeNull();
    expect(screen.queryByText('Show it again')).toBeNull();
    fireEvent.click(screen.getByTestId('settings-reset'));
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(screen.getByText('Reset all settings?')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(screen.getByTestId('settings-reset-confirm-button'));
    expect(reset).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('Reset all settings?')).toBeNull();
  });

  it('resetting all preferences keeps the update consent, the language and the tour opt-out', () => {
    s().setMany({ theme: 'light', masterVolume: 0.3, loopPlayback: true });
    setTooltipsEnabled(false);
    setContextualHelpEnabled(true);
    tutorialStore.setState({ dismissCount: 2, hasOptedOut: true, currentStep: 3 });
    updateCheckStore.setState({ consent: 'declined' });
    localStorage.setItem('tessiro-language', 'fr');
    resetAllPreferences();
    expect([s().theme, s().masterVolume, s().loopPlayback]).toEqual(['dark', 1, false]);
    expect([readTooltipsEnabled(), readContextualHelpEnabled()]).toEqual([true, false]);
    expect(tutorialStore.getState()).toMatchObject({ dismissCount: 0, currentStep: 0, hasOptedOut: true });
    expect(updateCheckStore.getState().consent).toBe('declined');
    expect(localStorage.getItem('tessiro-language')).toBe('fr');
  });

  it('keeps the last category while the page lives', () => {
    open('appearance');
    cleanup();
    render(<SettingsDialog open onClose={() => {}} />);
    expect(screen.getByTestId('settings-pane-appearance')).toBeTruthy();
  });
});

it('the first start writes the tooltip marker; tooltips on, contextual help off', async () => {
  localStorage.clear();
  vi.resetModules();
  const help = await import('../src/help/helpSwitches');
  expect([help.readTooltipsEnabled(), help.readContextualHelpEnabled()]).toEqual([true, false]);
  expect(localStorage.getItem('qv-help-mode-seen-v1')).toBe('1');
  localStorage.setItem('qv-contextual-help-v1', 'yes');
  help.resetHelpSwitches();
  expect(help.readContextualHelpEnabled()).toBe(false);
});
