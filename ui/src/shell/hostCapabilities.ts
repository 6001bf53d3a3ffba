// What this build's host offers the page (the desktop profile).
export const SETTINGS_CATEGORIES = ['general', 'new-projects', 'harmony', 'playback', 'files', 'appearance'] as const;
export type SettingsCategory = (typeof SETTINGS_CATEGORIES)[number];

export const hostCapabilities = Object.freeze({
  ownsProjectFiles: true,
  opensExportedFiles: true,
  opensWindows: true,
  standalone: true,
  claimsTransportKeys: true,
  claimsViewKeys: true,
  categories: SETTINGS_CATEGORIES as readonly SettingsCategory[],
  nativeImportPicker: typeof navigator !== 'undefined' && navigator.userAgent.includes('Windows NT'),
});
