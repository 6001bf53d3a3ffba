// Applies the appearance settings to the page and the desktop window: theme,
// text and control size, and whether animations play.
import { invoke, isDesktopShell } from '../bridge/desktop';
import { translate } from '../i18n';
import { showStatus } from '../shell/notices';
import { settingsStore, type Theme } from '../stores/settingsStore';

export type ResolvedTheme = 'dark' | 'light';

function systemPrefersLight(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: light)').matches;
  } catch {
    return false;
  }
}

export function resolveTheme(theme: Theme): ResolvedTheme {
  if (theme === 'system') return systemPrefersLight() ? 'light' : 'dark';
  return theme;
}

function markRoot(resolved: ResolvedTheme): void {
  const root = document.documentElement;
  if (resolved === 'light') {
    root.classList.add('light-mode');
    root.setAttribute('data-theme', 'light');
  } else {
    root.classList.remove('light-mode');
    root.removeAttribute('data-theme');
  }
}

type TransitionDocument = Document & { startViewTransition?: (update: () => void) => unknown };

export function applyTheme(theme: Theme, withTransition: boolean): void {
  const resolved = resolveTheme(theme);
  const doc = document as TransitionDocument;
  if (withTransition && settingsStore.getState().animations && typeof doc.startViewTransition === 'function') {
    doc.startViewTransition(() => markRoot(resolved));
  } else {
    markRoot(resolved);
  }
  if (isDesktopShell()) {
    invoke('plugin:window|set_theme', { label: 'main', value: theme === 'system' ? null : theme }).catch(() => {});
  }
}

export function applyScaleAndMotion(uiScale: number, animations: boolean): void {
  const root = document.documentElement;
  root.style.setProperty('--ui-scale', String(uiScale / 100));
  root.classList.toggle('no-animations', !animations);
  if (isDesktopShell()) {
    invoke('plugin:webview|set_webview_zoom', { label: 'main', value: uiScale / 100 }).catch(() => {});
  }
}

/** Ctrl+Alt+. (by key position; not with Command or Shift) switches dark and light. */
export function isThemeShortcut(e: KeyboardEvent): boolean {
  return e.ctrlKey && e.altKey && !e.metaKey && !e.shiftKey && e.code === 'Period';
}

export function toggleThemeByKeyboard(): void {
  const next: ResolvedTheme = resolveTheme(settingsStore.getState().theme) === 'light' ? 'dark' : 'light';
  settingsStore.getState().setTheme(next);
  showStatus(next === 'light' ? translate('Light theme') : translate('Dark theme'));
}

let installed = false;

/** Applies the settings now (before the first render) and on every change. */
export function installAppearance(): void {
  if (installed) return;
  installed = true;
  const s = settingsStore.getState();
  applyTheme(s.theme, false);
  applyScaleAndMotion(s.uiScale, s.animations);
  settingsStore.subscribe((next, prev) => {
    if (next.theme !== prev.theme) applyTheme(next.theme, true);
    if (next.uiScale !== prev.uiScale || next.animations !== prev.animations) {
      applyScaleAndMotion(next.uiScale, next.animations);
    }
  });
  if (typeof matchMedia === 'function') {
    const query = matchMedia('(prefers-color-scheme: light)');
    query.addEventListener?.('change', () => {
      if (settingsStore.getState().theme === 'system') applyTheme('system', true);
    });
  }
  document.addEventListener(
    'keydown',
    (e) => {
      if (!isThemeShortcut(e)) return;
      e.preventDefault();
      toggleThemeByKeyboard();
    },
    true,
  );
}
