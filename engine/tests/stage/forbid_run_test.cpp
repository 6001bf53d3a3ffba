#include "stage/forbid_run.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage/crossing_guard.hpp"
#include "stage/moves.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace rules = vls::rules;
namespace cg = vls::crossing_guard;
namespace vm = vls::model;
using stage_test::part;

namespace {

const std::vector<double> kOnsets = {0, 1, 2};

// Sets the thread's forbidden onsets for the scope of one test.
struct Forbidding {
  explicit Forbidding(std::optional<std::set<std::size_t>> onsets, bool proper = false) {
    cg::set_forbidden(std::move(onsets));
    cg::set_proper_order(proper);
  }
  ~Forbidding() {
    cg::set_forbidden(std::nullopt);
    cg::set_proper_order(false);
  }
};

bool refuses(const rules::ForbidRun& run, const std::vector<vm::Part>& parts, std::vector<vm::NoteMove> moves) {
  return run.refuses(moves, vls::search::with_moves(parts, moves));
}

}  // namespace

TEST(StageForbidRun, AbsentOrEmptyForbidsNothing) {
  const std::vector<vm::Part> parts = {part({67, 67, 67}), part({60, 60, 60})};
  {
    const Forbidding none(std::nullopt);
    EXPECT_FALSE(rules::ForbidRun::for_run(kOnsets, parts));
  }
  const Forbidding empty(std::set<std::size_t>{});
  const auto run = rules::ForbidRun::for_run(kOnsets, parts);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->forbidden, (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(refuses(*run, parts, {{1, 1, 70}}));
}

TEST(StageForbidRun, ReversalsAtForbiddenOnsets) {
  const std::vector<vm::Part> parts = {part({67, 67, 67}), part({60, 60, 60}), {{55, 0, 3}}};
  const Forbidding at_one(std::set<std::size_t>{1, 9});
  const auto run = rules::ForbidRun::for_run(kOnsets, parts);
  ASSERT_TRUE(run);
  EXPECT_FALSE(refuses(*run, parts, {{1, 0, 70}}));   // onset 0 is not forbidden
  EXPECT_TRUE(refuses(*run, parts, {{1, 1, 70}}));
  EXPECT_FALSE(refuses(*run, parts, {{1, 1, 67}}));   // a unison is no reversal
  // Part 2's note starts at 0: only that onset is examined, never onset 1
  // that it still covers.
  EXPECT_FALSE(refuses(*run, parts, {{2, 0, 72}}));
  EXPECT_TRUE(run->onset_of(1 + 1e-7));
  EXPECT_FALSE(run->onset_of(0.5));
}

TEST(StageForbidRun, ProperOrderLetsAPairUncross) {
  // The pair starts above-below, is crossed at onset 1 and may be
  // uncrossed there; a pair in its first order may not be crossed.
  const std::vector<vm::Part> parts = {part({67, 58, 67}), part({60, 60, 60})};
  {
    const Forbidding strict(std::set<std::size_t>{1});
    const auto run = rules::ForbidRun::for_run(kOnsets, parts);
    EXPECT_TRUE(refuses(*run, parts, {{0, 1, 64}}));
  }
  const Forbidding proper(std::set<std::size_t>{1}, true);
  const auto run = rules::ForbidRun::for_run(kOnsets, parts);
  ASSERT_TRUE(run->proper);
  EXPECT_EQ((*run->proper)[0][1], rules::Proper::Above);
  EXPECT_FALSE(refuses(*run, parts, {{0, 1, 64}}));
  const std::vector<vm::Part> plain = {part({67, 67, 67}), part({60, 60, 60})};
  const auto plain_run = rules::ForbidRun::for_run(kOnsets, plain);
  EXPECT_TRUE(refuses(*plain_run, plain, {{1, 1, 70}}));
}
