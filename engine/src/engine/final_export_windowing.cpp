/*
 * Passes the function's name to TSR_PENDING and returns a result without voice sides or windows.
 */
#include "engine/final_export_windowing.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::final_export_windowing {

BuildFinalExportWindowsResult build_final_export_windows(const BuildFinalExportWindowsInput&) {
  TSR_PENDING("build_final_export_windows");
  return {};
}

}  // namespace harmony_core::engine::final_export_windowing
