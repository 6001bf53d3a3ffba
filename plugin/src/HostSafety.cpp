/*
 * In fault-switch builds, setFault arms a site and faultPoint panics there until it is switched
 * off.
 */
#include "HostSafety.h"

#if TSR_PLUGIN_FAULT_SWITCH
#include <atomic>

#include "tessiro/panic.hpp"

namespace tessiro_plugin {

namespace {
// Indexed by FaultSite's value, so a fourth site needs a larger array.
std::atomic<bool> faults[3];
}

void setFault(FaultSite site, bool on) { faults[static_cast<int>(site)].store(on); }

void faultPoint(FaultSite site) {
  if (faults[static_cast<int>(site)].load()) tsr::panic("test fault");
}

}  // namespace tessiro_plugin
#endif
