#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "request/work_count.hpp"

namespace cl = harmony_core::engine::output_adapter_basic_triads_chord_lookup;
namespace wc = harmony_core::engine::work_count;
using harmony_core::engine::output_adapter_pass_values::FamilyChordState;

// The chord in force at a time from an index built once, against the walk
// over every state: states in order (equal starts, -0 and +0, many at one
// time as notes struck together give), out of order, a NaN start; states
// with nothing to read; times on, between and past the starts, NaN and
// infinite; another tonic.
TEST(BasicTriadsChordLookup, IndexAnswersAsTheWalk) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<FamilyChordState> together;
  for (int k = 0; k < 50; ++k) together.push_back({0, k % 3 == 0 ? "xyz" : (k % 3 == 1 ? "I" : "V"), {}});
  const std::vector<std::vector<FamilyChordState>> lists = {
      {{-0.0, "ii", {}}, {0.0, "xyz", {}}, {1, "IV", {}}, {1, "V", {}}, {3, "vi", {}}},
      {{0, "I", {}}, {2, "xyz", {62, 65}}, {2, "xyz", {}}, {4, "V", {}}, {4, "xyz", {}}},
      {{4, "V", {}}, {0, "I", {}}, {2, "IV", {}}, {1, "xyz", {61}}, {3, "xyz", {}}},
      {{0, "I", {}}, {nan, "IV", {}}, {1, "V", {}}},
      {{1, "xyz", {}}, {2, "xyz", {}}},
      together,
      {},
  };
  const double times[] = {-1, -0.01, 0, 0.005, 0.5, 0.99, 1, 1.5, 1.995, 2, 2.5, 3, 4, 6, nan, inf, -inf};
  const wc::RequestScope scope;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const cl::ChordTonesAt index(lists[k]);
    for (const double tonic : {0.0, 3.0})
      for (const double t : times)
        EXPECT_EQ(index.at(tonic, t), cl::chord_tones_from_states(lists[k], tonic, t)) << k << " at " << t;
  }
}
