#pragma once
// The tests' hold on a text the C interface returns.

#include <gtest/gtest.h>

#include <string>

#include "harmony_ffi.h"

// Takes over a text returned by the library.
inline std::string take(char* text) {
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return {};
  std::string out(text);
  qv_free_string(text);
  return out;
}
