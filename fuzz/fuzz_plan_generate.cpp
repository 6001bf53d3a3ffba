// Generation requests through the C interface.
#include <cstddef>
#include <cstdint>

#include "harmony_ffi.h"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = tsr_fuzz::as_text(data, size);
  // c_str() ends at the first zero byte, so whatever follows one in the input goes unread.
  qv_free_string(qv_plan_generate(text.c_str()));
  return 0;
}
