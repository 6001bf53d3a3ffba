import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './fakeShell';

function mockColourScheme(light: boolean) {
  vi.stubGlobal('matchMedia', (q: string) => ({
    matches: q.includes('light') ? light : false,
    addEventListener: () => {},
  }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  localStorage.clear();
});

describe('theme and appearance', () => {
  it('the shortcut with "system" on a light system stores "dark" and says so', async () => {
    mockColourScheme(true);
    localStorage.setItem('tessiro-settings', JSON.stringify({ state: { theme: 'system' }, version: 1 }));
    const { settingsStore } = await import('../src/stores/settingsStore');
    const theme = await import('../src/theme/theme');
    const { noticeStore } = await import('../src/shell/notices');
    theme.installAppearance();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(document.documentElement.classList.contains('light-mode')).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { ctrlKey: true, altKey: true, code: 'Period', key: '.' }));
    expect(settingsStore.getState().theme).toBe('dark');
    expect(document.documentElement.dataset.theme).toBeUndefined();
    expect(noticeStore.getState().status?.message).toBe('Dark theme');
    document.dispatchEvent(new KeyboardEvent('keydown', { ctrlKey: true, altKey: true, shiftKey: true, code: 'Period' }));
    document.dispatchEvent(new KeyboardEvent('keydown', { metaKey: true, altKey: true, code: 'Period' }));
    expect(settingsStore.getState().theme).toBe('dark');
  });

  it('scale and motion reach the root and the desktop web view', async () => {
    mockColourScheme(false);
    const shell = installFakeShell();
    const { settingsStore } = await import('../src/stores/settingsStore');
    const theme = await import('../src/theme/theme');
    theme.installAppearance();
    settingsStore.getState().setUiScale(125);
    settingsStore.getState().setAnimations(false);
    expect(document.documentElement.style.getPropertyValue('--ui-scale')).toBe('1.25');
    expect(document.documentElement.classList.contains('no-animations')).toBe(true);
    const zoom = shell.calls.filter((c) => c.name === 'plugin:webview|set_webview_zoom').map((c) => c.args.value);
    expect(zoom).toContain(1.25);
    settingsStore.getState().setTheme('system');
    expect(shell.calls.at(-1)).toEqual({ name: 'plugin:window|set_theme', args: { label: 'main', value: null } });
  });
});
