/*
 * Checks that probe lookup by name is exact and agrees with the probe table. A successful lookup
 * yields a function that takes parsed JSON and returns a result or an error; one test calls such a
 * function, and another walks the table and looks up each entry again.
 */
#include "api/probes/registry.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "tessiro/json/parse.hpp"

using harmony_core::api::probe_registry;
using harmony_core::api::probe_table;

namespace {

TEST(ProbeRegistry, ExactNameYieldsItsProbe) {
  const auto pow = probe_registry("jsmath.pow");
  ASSERT_TRUE(pow.has_value());
  auto answer = (*pow)(tsr::json::parse("[2, 10]").value());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().as_double(), 1024.0);
}

TEST(ProbeRegistry, NearMissesYieldNothing) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the trailing NUL as an eleventh character; a plain literal would end
  // before it and equal the valid name.
  const std::string_view misses[] = {
      "Jsmath.pow",  "jsmath.Pow",   "JSMATH.POW", " jsmath.pow", "jsmath.pow ", "jsmath.pow\n",
      "jsmath.po",   "smath.pow",    "jsmath",     "jsmath.",     "pow",         ".pow",
      "",            "jsmath..pow",  "jsmath_pow", "jsmath.pow\0"sv,
  };
  for (const std::string_view name : misses) EXPECT_FALSE(probe_registry(name).has_value()) << name;
}

TEST(ProbeRegistry, EveryEntryIsFoundUnderItsOwnNameAndIsDistinct) {
  // Listed by hand because the loop over the table cannot notice an absent entry.
  const std::string_view jsmath[] = {"jsmath.cos", "jsmath.log2", "jsmath.pow", "jsmath.sin"};
  for (const std::string_view name : jsmath) EXPECT_TRUE(probe_registry(name).has_value()) << name;

  std::set<std::string_view> names;
  std::set<harmony_core::api::ProbeFn> fns;
  for (const auto& e : probe_table()) {
    // The lookup takes any text that equals the name, not the table's own bytes.
    const std::string copy(e.name);
    const auto found = probe_registry(copy);
    ASSERT_TRUE(found.has_value()) << e.name;
    EXPECT_EQ(*found, e.fn) << e.name;
    names.insert(e.name);
    fns.insert(e.fn);
  }
  // Sets drop duplicates, so a shared name or function would leave one smaller than the table.
  EXPECT_EQ(names.size(), probe_table().size());
  EXPECT_EQ(fns.size(), probe_table().size());
}

}  // namespace
