// The engine's plan_sonority_report entry point on arbitrary request texts.
#include <cstddef>
#include <cstdint>

#include "harmony_core/api.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tsr_fuzz::run_operation(data, size, &harmony_core::api::plan_sonority_report);
  return 0;
}
