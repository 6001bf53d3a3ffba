// Per-request thread-local scopes: register policy, work counters, progress
// and the diagnostic switch.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "request/progress.hpp"
#include "request/diagnostic_trace.hpp"
#include "request/register_policy.hpp"
#include "request/work_count.hpp"

namespace rp = harmony_core::engine::register_policy;
namespace wc = harmony_core::engine::work_count;
namespace progress = harmony_core::progress;
using progress::GenerateStage;

TEST(RegisterPolicy, LiftAboveByMode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::uint8_t mode;
    double ceiling;
    double melody;
    double want;
  };
  const Case cases[] = {
      {0, 70, 69, 70},     {0, 60, 100, 60},   {3, 70, 69, 85},  {3, 72, 69, 72},  {3, 71.9, 69, 85},
      {2, 100, 95, 108},   {2, 72, 69, 85},    {2, 90, 69, 90},  {1, 70, 69, 85},  {2, 70, 100, 108},
      {2, 70, nan, 108},   {2, nan, 60, 76},
  };
  for (const Case& c : cases) {
    const auto s = rp::scope(c.mode);
    EXPECT_EQ(rp::lift_above(c.ceiling, c.melody), c.want)
        << "mode " << int{c.mode} << " ceiling " << c.ceiling << " melody " << c.melody;
  }
}

TEST(RegisterPolicy, ModeQueriesAndGuardsRestoreOnEveryExit) {
  EXPECT_FALSE(rp::on());
  EXPECT_FALSE(rp::per_note_context());
  EXPECT_FALSE(rp::stack_keyboard_ceiling());
  {
    const auto m = rp::scope(1);
    const auto g = rp::scope_guards(true, false);
    EXPECT_TRUE(rp::on());
    EXPECT_TRUE(rp::song_wide());
    EXPECT_TRUE(rp::stack_keyboard_ceiling());
    EXPECT_FALSE(rp::per_note_context());
    EXPECT_THROW(
        {
          const auto m2 = rp::scope(2);
          const auto g2 = rp::scope_guards(false, true);
          EXPECT_FALSE(rp::song_wide());
          EXPECT_TRUE(rp::per_note_context());
          throw std::runtime_error("early exit");
        },
        std::runtime_error);
    EXPECT_EQ(rp::mode(), 1);
    EXPECT_EQ(rp::guards(), 1);
    std::uint8_t other_mode = 99;
    std::uint8_t other_guards = 99;
    std::thread([&] {
      other_mode = rp::mode();
      other_guards = rp::guards();
    }).join();
    EXPECT_EQ(other_mode, 0);
    EXPECT_EQ(other_guards, 0);
  }
  EXPECT_EQ(rp::mode(), 0);
  EXPECT_EQ(rp::guards(), 0);
}

TEST(RegisterPolicy, LiftContextAndOverflowCapFollowTheirGuards) {
  const auto m = rp::scope(2);
  EXPECT_EQ(rp::lift_context(70, 69), 70);
  EXPECT_EQ(rp::overflow_cap(112), 112);
  {
    const auto g = rp::scope_guards(false, true);
    EXPECT_EQ(rp::lift_context(70, 69), 85);
    EXPECT_EQ(rp::overflow_cap(112), 112);
  }
  const auto g = rp::scope_guards(true, false);
  EXPECT_EQ(rp::lift_context(70, 69), 70);
  EXPECT_EQ(rp::overflow_cap(112), 108);
  EXPECT_EQ(rp::overflow_cap(100), 100);
  EXPECT_EQ(rp::overflow_cap(std::numeric_limits<double>::quiet_NaN()), 108);
}

TEST(WorkCount, SetAdvanceAndResetStayInBoundsAndOnTheirThread) {
  wc::reset();
  wc::set(3, 7);
  wc::advance(3);
  wc::advance(14);
  wc::set(15, 99);  // outside the counters: ignored
  wc::advance(15);
  wc::set(std::numeric_limits<std::size_t>::max(), 1);
  wc::Counts want{};
  want[3] = 8;
  want[14] = 1;
  EXPECT_EQ(wc::counts(), want);

  wc::Counts other{};
  std::thread([&] {
    wc::advance(0);
    other = wc::counts();
  }).join();
  wc::Counts one_on_zero{};
  one_on_zero[0] = 1;
  EXPECT_EQ(other, one_on_zero);
  EXPECT_EQ(wc::counts(), want);

  wc::Counts all{};
  for (std::size_t i = 0; i < wc::kCounters; ++i) all[i] = 100 + i;
  wc::set_all(all);
  EXPECT_EQ(wc::counts(), all);
  wc::reset();
  EXPECT_EQ(wc::counts(), wc::Counts{});
}

// What a search counted, taken with `since` and counted again with
// `advance_all`, adds the same as running it again, across a counter's wrap.
TEST(WorkCount, WorkCountedSinceACopyIsCountedAgainAlike) {
  wc::reset();
  wc::set(2, std::numeric_limits<std::uint64_t>::max() - 1);
  wc::advance(9);
  const wc::Counts before = wc::counts();
  const auto search = [] {
    wc::advance_by(2, 5);  // wraps
    wc::advance(9);
    wc::advance(14);
  };
  search();
  const wc::Counts added = wc::since(before);
  wc::Counts want{};
  want[2] = 5;
  want[9] = 1;
  want[14] = 1;
  EXPECT_EQ(added, want);
  const wc::Counts once = wc::counts();
  search();
  const wc::Counts twice = wc::counts();
  wc::set_all(once);
  wc::advance_all(added);
  EXPECT_EQ(wc::counts(), twice);
  wc::reset();
}

TEST(WorkCount, ARequestCountsEveryRunOfTheChainAgainstOneBudget) {
  wc::reset();
  wc::advance_by(0, 50);
  EXPECT_EQ(wc::request_work(), 50u);  // no request open: the counters alone
  wc::reset();
  EXPECT_EQ(wc::request_work(), 0u);
  {
    const wc::RequestScope request;
    wc::advance_by(0, 10);
    wc::advance_by(1, 3);
    wc::reset();  // a second run of the chain keeps what the first counted
    EXPECT_EQ(wc::counts(), wc::Counts{});
    wc::advance_by(0, 7);
    {
      const wc::RequestScope nested;  // changes nothing
      EXPECT_EQ(wc::request_work(), 20u);
    }
    EXPECT_EQ(wc::request_work(), 20u);
    // The passes' work counts against the budget, never in the counters,
    // and a further run of the chain keeps it.
    wc::advance_passes(5);
    EXPECT_EQ(wc::request_work(), 25u);
    EXPECT_EQ(wc::counts()[0], 7u);
    wc::reset();
    EXPECT_EQ(wc::request_work(), 25u);
    EXPECT_TRUE(wc::within_budget(wc::kRequestBudget - 25));
    EXPECT_FALSE(wc::within_budget(wc::kRequestBudget - 24));
    EXPECT_FALSE(wc::within_budget(std::numeric_limits<std::uint64_t>::max()));  // saturates, never wraps
  }
  {
    const wc::RequestScope next;  // a new request starts from nothing
    EXPECT_EQ(wc::request_work(), 0u);
  }
  {
    const wc::RequestScope spent;
    wc::advance_by(0, 4);
    wc::advance_passes(wc::kRequestBudget);
    EXPECT_FALSE(wc::within_budget(0));
  }
  // Once it closes, what it spent can still be read, and holds back no work after it.
  EXPECT_EQ(wc::request_work(), wc::kRequestBudget + 4);
  EXPECT_TRUE(wc::within_budget(0));
  EXPECT_FALSE(wc::request_spent());
  wc::reset();
  wc::advance_passes(5);  // outside a request: not counted
  EXPECT_EQ(wc::request_work(), 0u);
  EXPECT_EQ(wc::too_large_text(49996, 4),
            "the request is too large to harmonize: 49996 chord positions with 4 voices");
}

// A run recorded once and given again leaves the counters as making it again
// would, and the request's work as it was: it does no work. So it is given
// again even where making it again would fail a check, and a run that holds
// a run given again is given again the same way.
TEST(WorkCount, ARecordedRunGivenAgainLeavesItsCountersAndAddsNoWork) {
  // A run of the chain: two resets, work on two counters and the passes, and
  // a check that asks for `ask` more.
  const auto run = [](std::uint64_t ask) {
    wc::reset();
    wc::advance_by(0, 40);
    wc::advance_passes(7);
    const bool passed = wc::within_budget(ask);
    wc::reset();
    wc::advance_by(3, 2);  // weighs 100 each
    return passed;
  };
  const auto recorded = [](const auto& make) {
    const wc::RunRecord record;
    make();
    return record.charge();
  };
  for (const std::uint64_t ask : {std::uint64_t{10}, wc::kRequestBudget - 47 - 100}) {
    SCOPED_TRACE(ask);
    const wc::RequestScope request;
    const std::uint64_t prior = ask == 10 ? 1000 : 0;
    wc::advance_by(1, prior);
    const std::optional<wc::RunCharge> charge = recorded([&] { EXPECT_TRUE(run(ask)); });
    ASSERT_TRUE(charge.has_value());
    const wc::Counts left = wc::counts();
    wc::advance_by(9, 5);  // between the runs
    const std::uint64_t before = wc::request_work();
    EXPECT_EQ(before, prior + 40 + 7 + 200 + 5);
    ASSERT_TRUE(wc::charge_again(*charge));
    EXPECT_EQ(wc::request_work(), before);
    EXPECT_EQ(wc::counts(), left);
    // Work after it counts as ever.
    wc::advance_by(0, 3);
    EXPECT_EQ(wc::request_work(), before + 3);
    // Made again, the run does its work; with little room left its check fails.
    EXPECT_EQ(run(ask), ask == 10);
    EXPECT_EQ(wc::request_work(), before + 3 + 40 + 7 + 200);
  }
  // A run holding a run given again, given again itself.
  {
    const wc::RequestScope request;
    const std::optional<wc::RunCharge> inner = recorded([&] { run(10); });
    ASSERT_TRUE(inner.has_value());
    const std::optional<wc::RunCharge> outer = recorded([&] {
      ASSERT_TRUE(wc::charge_again(*inner));
      wc::advance_passes(11);
    });
    ASSERT_TRUE(outer.has_value());
    const std::uint64_t before = wc::request_work();
    EXPECT_EQ(before, 40u + 7 + 200 + 11);
    ASSERT_TRUE(wc::charge_again(*outer));
    EXPECT_EQ(wc::request_work(), before);
    EXPECT_EQ(wc::counts(), inner->counts);
  }
  // Outside a request there is nothing to give again.
  wc::reset();
  EXPECT_FALSE(recorded([&] { run(10); }).has_value());
  EXPECT_FALSE(wc::charge_again(wc::RunCharge{}));
  wc::reset();
}

// The work counted while a weighed scope lives weighs its times on the
// budget, the counters' and the passes' alike, and the budget checks see it
// as it grows; after the scope it stays counted and new work counts once. A
// scope inside another, one of times 1 and one outside a request change
// nothing; the counters keep their plain counts.
TEST(WorkCount, AWeighedScopeWeighsTheWorkCountedWhileItLives) {
  {
    const wc::RequestScope request;
    wc::advance_passes(10);
    {
      const wc::WeighedScope weighed(3);
      wc::advance_by(0, 4);
      wc::advance_passes(6);
      EXPECT_EQ(wc::request_work(), 10u + 3 * (4 + 6));
      EXPECT_EQ(wc::counts()[0], 4u);
      {
        const wc::WeighedScope inner(5);
        wc::advance_passes(1);
        EXPECT_EQ(wc::request_work(), 10u + 3 * 11);
      }
      wc::advance_by(3, 1);  // weighs 100
      EXPECT_EQ(wc::request_work(), 10u + 3 * 111);
      EXPECT_TRUE(wc::within_budget(wc::kRequestBudget - 10 - 3 * 111));
      EXPECT_FALSE(wc::within_budget(wc::kRequestBudget - 10 - 3 * 111 + 1));
    }
    EXPECT_EQ(wc::request_work(), 10u + 3 * 111);
    wc::advance_passes(2);
    EXPECT_EQ(wc::request_work(), 10u + 3 * 111 + 2);
    {
      const wc::WeighedScope once(1);
      wc::advance_passes(2);
    }
    EXPECT_EQ(wc::request_work(), 10u + 3 * 111 + 4);
    // Near its end the weighed work saturates.
    {
      const wc::WeighedScope weighed(4);
      wc::advance_passes(std::numeric_limits<std::uint64_t>::max() / 2);
      EXPECT_EQ(wc::request_work(), std::numeric_limits<std::uint64_t>::max());
      EXPECT_TRUE(wc::request_spent());
    }
    EXPECT_EQ(wc::request_work(), std::numeric_limits<std::uint64_t>::max());
  }
  wc::reset();
  {
    const wc::WeighedScope weighed(3);
    wc::advance_by(0, 4);
    EXPECT_EQ(wc::request_work(), 4u);
  }
  EXPECT_EQ(wc::request_work(), 4u);
  wc::reset();
}

// Each counter's units weigh on the budget by what they take: the costly
// family searches more than the others, which count one each. The
// counters themselves, which the voice-leading stage reads, keep their plain
// counts; a weighted sum saturates.
TEST(WorkCount, CountersWeighOnTheBudgetByTheirWeights) {
  const std::uint64_t weights[wc::kCounters] = {1, 1, 1, 100, 3, 24, 1, 6, 1, 1, 1, 24, 24, 1, 1};
  for (std::size_t k = 0; k < wc::kCounters; ++k) {
    wc::reset();
    const wc::RequestScope request;
    wc::advance_by(k, 1000);
    EXPECT_EQ(wc::counts()[k], 1000u) << "counter " << k;
    EXPECT_EQ(wc::request_work(), 1000 * weights[k]) << "counter " << k;
    wc::reset();  // a further run of the chain keeps the weighted work
    EXPECT_EQ(wc::request_work(), 1000 * weights[k]) << "counter " << k;
  }
  wc::reset();
  wc::advance_by(5, std::numeric_limits<std::uint64_t>::max() / 8);
  EXPECT_EQ(wc::request_work(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(wc::within_budget(0));
  wc::reset();
}

TEST(Progress, StagesReachTheSinkOnceAndInRisingOrder) {
  EXPECT_EQ(progress::active_sinks(), 0U);
  progress::report(GenerateStage::RunningRoute);  // no sink: nothing happens

  std::vector<GenerateStage> seen;
  progress::with_progress([&](GenerateStage s) { seen.push_back(s); },
                          [] {
                            EXPECT_EQ(progress::active_sinks(), 1U);
                            for (const auto s : {GenerateStage::RunningRoute, GenerateStage::AdaptingOutput,
                                                 GenerateStage::Refining, GenerateStage::AdaptingOutput,
                                                 GenerateStage::VoiceLeading}) {
                              progress::report(s);
                            }
                          });
  EXPECT_EQ(seen, (std::vector{GenerateStage::RunningRoute, GenerateStage::AdaptingOutput,
                               GenerateStage::VoiceLeading}));
  EXPECT_EQ(progress::active_sinks(), 0U);
  progress::report(GenerateStage::Done);
  EXPECT_EQ(seen.size(), 3U);
}

TEST(Progress, NestedSinksRestoreThePreviousSinkAndItsLastStage) {
  std::vector<int> outer;
  std::vector<int> inner;
  const int answer = progress::with_progress([&](GenerateStage s) { outer.push_back(static_cast<int>(s)); }, [&] {
    progress::report(GenerateStage::AdaptingOutput);
    EXPECT_THROW(progress::with_progress([&](GenerateStage s) { inner.push_back(static_cast<int>(s)); },
                                         [&] {
                                           EXPECT_EQ(progress::active_sinks(), 2U);
                                           // A new sink starts with no stage received.
                                           progress::report(GenerateStage::PlanningConfigured);
                                           throw std::runtime_error("early exit");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(progress::active_sinks(), 1U);
    // Back to the outer sink, which already had stage 3.
    progress::report(GenerateStage::Refining);
    progress::report(GenerateStage::VoiceLeading);
    return 42;
  });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(outer, (std::vector{3, 4}));
  EXPECT_EQ(inner, (std::vector{0}));
  EXPECT_EQ(progress::active_sinks(), 0U);
}

TEST(Progress, ASinkOnOneThreadIsNotSeenOnAnother) {
  std::vector<GenerateStage> seen;
  const progress::Restore restore([&](GenerateStage s) { seen.push_back(s); });
  std::thread([] { progress::report(GenerateStage::RunningRoute); }).join();
  EXPECT_TRUE(seen.empty());
  progress::report(GenerateStage::RunningRoute);
  EXPECT_EQ(seen.size(), 1U);
}

TEST(Progress, ASinkMayReplaceItselfWhileRunning) {
  std::vector<GenerateStage> seen;
  std::optional<progress::Restore> replacement;
  const progress::Restore restore([&](GenerateStage s) {
    seen.push_back(s);
    // Replacing the thread's sink from inside a report must not destroy the
    // sink that is running.
    replacement.emplace([](GenerateStage) {});
  });
  progress::report(GenerateStage::RunningRoute);
  EXPECT_EQ(seen, (std::vector{GenerateStage::RunningRoute}));
  replacement.reset();
  progress::report(GenerateStage::Refining);
  EXPECT_EQ(seen.size(), 2U);
  replacement.reset();  // guards go in reverse order of installation
}

namespace {

// Sets or unsets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  void set(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(DiagnosticTrace, OnOnlyForNonEmptyValidTextReadOnEveryCall) {
  namespace dt = harmony_core::engine::diagnostic_trace;
  EnvVar var("COUNTERPOINT_DIAGNOSTIC_LOG", nullptr);
  EXPECT_FALSE(dt::is_diagnostic_enabled());
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{"", false},         {"1", true},          {"0", true},         {"yes", true},
                        {"\xc3\xa9", true},  {"\xff", false},      {"a\x80", false},    {"\xc0\xaf", false},
                        {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false}, {"\xe2\x82", false},
                        {"\xf0\x9f\x8e\xb5", true}};
  for (const Case& c : cases) {
    var.set(c.value);
    EXPECT_EQ(dt::is_diagnostic_enabled(), c.on) << '"' << c.value << '"';
  }
}
