// The tooltip and contextual-help switches, remembered as "on"/"off" texts and
// mirrored as check marks in the native Help menu.
import { useSyncExternalStore } from 'react';
import { invoke, isDesktopShell } from '../bridge/desktop';

export const TOOLTIPS_KEY = 'qv-help-mode-v1';
export const TOOLTIPS_SEEN_KEY = 'qv-help-mode-seen-v1';
export const CONTEXTUAL_KEY = 'qv-contextual-help-v1';

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // ignored: the switch keeps its value for this page
  }
}

let tooltips: boolean | null = null;
let contextual: boolean | null = null;
const listeners = new Set<() => void>();

export function readTooltipsEnabled(): boolean {
  if (tooltips === null) {
    const stored = read(TOOLTIPS_KEY);
    if (stored === null) write(TOOLTIPS_SEEN_KEY, '1');
    tooltips = stored !== 'off';
  }
  return tooltips;
}

export function readContextualHelpEnabled(): boolean {
  if (contextual === null) contextual = read(CONTEXTUAL_KEY) === 'on';
  return contextual;
}

function changed(): void {
  for (const l of listeners) l();
  if (isDesktopShell()) {
    invoke('sync_help_toggles', { tooltips: readTooltipsEnabled(), contextual: readContextualHelpEnabled() }).catch(() => {});
  }
}

export function setTooltipsEnabled(on: boolean): void {
  tooltips = on;
  write(TOOLTIPS_KEY, on ? 'on' : 'off');
  write(TOOLTIPS_SEEN_KEY, '1');
  changed();
}

export function setContextualHelpEnabled(on: boolean): void {
  contextual = on;
  write(CONTEXTUAL_KEY, on ? 'on' : 'off');
  changed();
}

export const toggleTooltips = () => setTooltipsEnabled(!readTooltipsEnabled());
export const toggleContextualHelp = () => setContextualHelpEnabled(!readContextualHelpEnabled());

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useTooltipsEnabled(): boolean {
  return useSyncExternalStore(subscribe, readTooltipsEnabled);
}

export function useContextualHelpEnabled(): boolean {
  return useSyncExternalStore(subscribe, readContextualHelpEnabled);
}

/** Props that declare a tooltip while tooltips are on (the switch as a view read it), else none. */
export function tooltipProps(on: boolean, text: string, placement?: 'bottom'): Record<string, string> {
  if (!on) return {};
  return placement ? { 'data-tooltip': text, 'data-tooltip-placement': placement } : { 'data-tooltip': text };
}

/** Props that declare a tooltip, present only while tooltips are on. */
export function useTooltip(text: string, placement?: 'bottom'): Record<string, string> {
  return tooltipProps(useTooltipsEnabled(), text, placement);
}

/** For tests: forget the cached switches. */
export function resetHelpSwitches(): void {
  tooltips = null;
  contextual = null;
}
