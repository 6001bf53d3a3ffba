// Child processes from argument vectors, and the logging facade.

#include <gtest/gtest.h>

#include <chrono>

#include "app_services/log.hpp"
#include "app_services/process.hpp"
#include "test_support.hpp"

namespace {

using app_lib::run_captured;

// A shell would run the substitution, split at the semicolon and expand the star. Here echo prints
// all three as given, joined by spaces.
TEST(ChildProcess, ArgumentsReachTheProgramUnchanged) {
  const auto r = run_captured({"/bin/echo", "$(touch /tmp/x)", "a;b", "*"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->succeeded());
  EXPECT_EQ(r->out, "$(touch /tmp/x) a;b *\n");
}

TEST(ChildProcess, StatusesAndFailuresToStart) {
  // A non-zero exit status is still a successful run: ok() tells only that the program started,
  // succeeded() how it ended.
  const auto failed = run_captured({"/bin/false"});
  ASSERT_TRUE(failed.ok());
  EXPECT_TRUE(failed->exited_normally);
  EXPECT_EQ(failed->exit_status, 1);
  EXPECT_FALSE(failed->succeeded());

  const auto missing = run_captured({"/nonexistent/tool", "-x"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  // No search of PATH: a bare name is not found.
  EXPECT_FALSE(run_captured({"echo", "x"}).ok());

  // Standard input is empty, so a reader of it ends at once.
  const auto cat = run_captured({"/bin/cat"});
  ASSERT_TRUE(cat.ok());
  EXPECT_EQ(cat->out, "");
}

TEST(ChildProcess, OverdueChildIsKilled) {
  const auto start = std::chrono::steady_clock::now();
  const auto r = run_captured({"/bin/sleep", "20"}, std::chrono::milliseconds(200));
  // A child killed for running over time is no error either; it shows as not having exited
  // normally.
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->exited_normally);
  // Ten seconds is half the child's sleep, so passing proves that the wait was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(LogFacade, NothingPassesUntilTheLevelIsRaised) {
  using app_lib::log::Level;
  {
    // The inner scope ends this capture before the next begins; otherwise its destructor would
    // remove the second one's sink.
    app_services_test::CapturedLog log(Level::Off);
    app_lib::log::error("app_lib", "hidden");
    EXPECT_TRUE(log.records().empty());
  }
  app_services_test::CapturedLog log(Level::Info);
  app_lib::log::debug("app_lib", "too detailed");
  app_lib::log::warn("app_lib::update_installer", "[update] shown");
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::Warn);
  EXPECT_EQ(records[0].target, "app_lib::update_installer");
  EXPECT_EQ(records[0].text, "[update] shown");
  EXPECT_FALSE(app_lib::log::enabled(Level::Debug));
}

TEST(LogFacade, ProgramDefaultIsOff) {
  // No test before this one leaves a level behind (each CapturedLog resets it).
  EXPECT_EQ(app_lib::log::max_level(), app_lib::log::Level::Off);
  // An exception from the sink must not reach the code that logs. Level and sink are global, so
  // both are put back at the end for later tests.
  app_lib::log::set_sink([](auto, auto, auto) { throw std::runtime_error("broken sink"); });
  app_lib::log::set_max_level(app_lib::log::Level::Trace);
  EXPECT_NO_THROW(app_lib::log::info("app_lib", "x"));
  app_lib::log::set_max_level(app_lib::log::Level::Off);
  app_lib::log::set_sink(nullptr);
}

}  // namespace
