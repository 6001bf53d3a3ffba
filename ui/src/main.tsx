// The page's entry. Inside a plug-in the page's local storage is first filled
// from what the plug-in keeps (every store reads it when it is created); then
// the page starts.
import { isPluginWebView } from './bridge/juce';
import { loadPluginState } from './bridge/pluginState';

async function start(): Promise<void> {
  if (isPluginWebView()) {
    try {
      await loadPluginState();
    } catch (error) {
      console.error('[plug-in] the page state could not be read; starting empty', error);
    }
  }
  await import('./boot');
}

void start();
