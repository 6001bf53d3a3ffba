// The first module of the page: inside a plug-in it fills the page's local
// storage from the start the plug-in served with the page, before any other
// module (a store among them) is evaluated.
import { isPluginWebView } from './juce';
import { seedPluginState, type PluginStart } from './pluginState';

if (isPluginWebView()) {
  const w = window as unknown as { __tessiroPluginStart?: PluginStart };
  seedPluginState(w.__tessiroPluginStart);
  delete w.__tessiroPluginStart;
}
