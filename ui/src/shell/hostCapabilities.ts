// What this build's host offers the page: the desktop profile, or inside a
// plug-in's web view the plug-in's (no windows of its own, no folders to pick,
// and it is not a program of its own).
import { isPluginWebView } from '../bridge/juce';

export const SETTINGS_CATEGORIES = ['general', 'new-projects', 'harmony', 'playback', 'files', 'appearance'] as const;
export type SettingsCategory = (typeof SETTINGS_CATEGORIES)[number];

const plugin = isPluginWebView();

export const hostCapabilities = Object.freeze({
  ownsProjectFiles: true,
  opensExportedFiles: true,
  opensWindows: !plugin,
  standalone: !plugin,
  claimsTransportKeys: true,
  claimsViewKeys: true,
  categories: (plugin ? SETTINGS_CATEGORIES.filter((c) => c !== 'files') : SETTINGS_CATEGORIES) as readonly SettingsCategory[],
  nativeImportPicker: typeof navigator !== 'undefined' && navigator.userAgent.includes('Windows NT'),
});
