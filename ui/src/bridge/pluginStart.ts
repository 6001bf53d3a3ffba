// The first module of the page: inside a plug-in it makes the page's local
// storage one in memory and fills it from the start the plug-in served with
// the page, before any other module (a store among them) is evaluated.
import { isPluginWebView } from './juce';
import { seedPluginState, holdStorageInMemory, type PluginStart } from './pluginState';

if (isPluginWebView()) {
  if (!holdStorageInMemory()) console.error('[plug-in] the page keeps the web view\'s own local storage');
  const w = window as unknown as { __tessiroPluginStart?: PluginStart };
  seedPluginState(w.__tessiroPluginStart);
  delete w.__tessiroPluginStart;
}
