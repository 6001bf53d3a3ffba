#pragma once
// Table-driven checks of registered probes.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "api/probes/registry.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace probe_test {

struct ProbeCase {
  const char* probe;
  std::string input;
  const char* answer;   // the answer's JSON text, or nullptr when it fails
  std::string failure;  // the error text when it fails
};

inline void run_cases(std::initializer_list<ProbeCase> cases) {
  for (const ProbeCase& c : cases) {
    const auto probe = harmony_core::api::probe_registry(c.probe);
    ASSERT_TRUE(probe.has_value()) << c.probe;
    auto input = tsr::json::parse(c.input);
    ASSERT_TRUE(input.ok()) << c.input;
    auto r = (*probe)(std::move(input).value());
    const std::string what = std::string(c.probe) + " " + c.input;
    if (c.answer != nullptr) {
      ASSERT_TRUE(r.ok()) << what << ": " << r.error();
      EXPECT_EQ(tsr::json::to_string(r.value()), c.answer) << what;
    } else {
      ASSERT_FALSE(r.ok()) << what;
      EXPECT_EQ(r.error(), c.failure) << what;
    }
  }
}

}  // namespace probe_test
