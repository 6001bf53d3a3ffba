#pragma once
// The plug-in never takes its host down: every entry the host or JUCE calls
// catches every exception at its top. The test build has a fault switch that
// makes the engine call, the state calls and the audio block throw, so that the
// tests can see those catches at work; the shipped plug-in has none.

namespace tessiro_plugin {

enum class FaultSite { engineCall, stateCall, audioBlock };

#if TSR_PLUGIN_FAULT_SWITCH
// Test build only: switches the fault of one site on or off.
void setFault(FaultSite site, bool on);
// Throws the engine's broken-invariant exception while the site's fault is on.
void faultPoint(FaultSite site);
#else
inline void faultPoint(FaultSite) {}
#endif

}  // namespace tessiro_plugin
