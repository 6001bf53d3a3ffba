// The engine and notation bridge commands and the runtime's pools.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_services/log.hpp"
#include "core/pools.hpp"
#include "fake_app.hpp"
#include "harmony_core/api.hpp"

namespace {

using app_test::FakeApp;
using app_test::invoke;

// The directory comes from a macro set by the build. A file that cannot be opened gives an empty
// text here rather than an error, so callers notice it only when they parse or search the result.
std::string fixture_request() {
  std::ifstream in(std::string(TSR_APP_FIXTURES) + "/generate_request.json", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects log records for as long as it lives. The sink and the level belong to the whole process
// and the destructor resets both, so two captures must not overlap: the end of one would silence
// the other. The sink holds this object's address, so it must stay where it was built.
struct LogCapture {
  LogCapture() {
    app_lib::log::set_sink(
        [this](app_lib::log::Level level, std::string_view target, std::string_view text) {
          // Commands may log from pool threads, so records are appended under the mutex. The tests
          // read the list without it, after the reply has arrived.
          std::lock_guard lock(mutex);
          records.push_back({level, std::string(target), std::string(text)});
        });
    app_lib::log::set_max_level(app_lib::log::Level::Info);
  }
  ~LogCapture() {
    // The sink is taken away before the members are destroyed, so that no later record is written
    // into a dead list.
    app_lib::log::set_sink(nullptr);
    app_lib::log::set_max_level(app_lib::log::Level::Off);
  }
  struct Record {
    app_lib::log::Level level;
    std::string target;
    std::string text;
  };
  std::mutex mutex;
  std::vector<Record> records;
};

TEST(EngineCommands, HarmonyCoreInfoAnswersTheIdentityWithSortedKeys) {
  FakeApp app;
  // The second call must give the same text as the first. The comparison is on text and not on
  // parsed JSON, so the key order crate, protocol, version counts too.
  for (int i = 0; i < 2; ++i) {
    const auto reply = invoke(app, "harmony_core_info");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), R"({"crate":"rovedaz-odor","protocol":1,"version":"0.3.0"})");
  }
}

TEST(EngineCommands, GenerateAnswersWhatTheEngineAnswersAndLogsOneRecord) {
  const std::string text = fixture_request();
  const auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(text);
  ASSERT_TRUE(request.ok()) << request.error();
  // The engine is called directly to obtain the expected result, which works because the same
  // request yields the same plan each time. It runs before the capture begins, so that nothing it
  // might log is counted among the command's records.
  const auto direct = harmony_core::api::plan_generate(request.value());
  ASSERT_TRUE(direct.ok()) << direct.error();

  // Declared before the application, so the application and its pools are destroyed first, while
  // the capture still exists.
  LogCapture log;
  FakeApp app;
  const auto reply = invoke(app, "plan_generate_full", "{\"request\":" + text + "}");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), tsr::json::to_json_text(direct.value()));
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].target, "app_lib");
  EXPECT_EQ(log.records[0].level, app_lib::log::Level::Info);
  // The preset name and the 12 notes are those of the fixture and are written out here, so a
  // changed fixture needs a changed text. Voices, route and draws are taken from the direct
  // result.
  EXPECT_EQ(log.records[0].text, "[Generate] plan_generate: route=" + direct->route + ", preset=basic-triads, 12 notes in \u2192 " +
                                     std::to_string(direct->output.voices.size()) + " voices, " +
                                     tsr::json::number_to_string(direct->draws) + " draws");
  EXPECT_EQ(log.records[0].text.find('.'), std::string::npos);  // whole draws print without a fraction
}

TEST(EngineCommands, AnEngineRefusalIsAnsweredUnchangedWithAnErrorRecord) {
  std::string text = fixture_request();
  const auto seed = text.find("\"seed\"");
  ASSERT_NE(seed, std::string::npos);
  // Everything from the seed key to the end of the text is cut off and replaced by a null seed and
  // a closing brace. Any field placed after seed in the fixture would be lost with it. The request
  // still parses, as the next assertion checks, so the refusal comes from the engine and not from
  // reading the arguments.
  text = text.substr(0, seed) + "\"seed\": null}\n";
  const auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(text);
  ASSERT_TRUE(request.ok()) << request.error();
  const auto direct = harmony_core::api::plan_generate(request.value());
  ASSERT_FALSE(direct.ok());

  LogCapture log;
  FakeApp app;
  const auto reply = invoke(app, "plan_generate_full", "{\"request\":" + text + "}");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), direct.error());
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].level, app_lib::log::Level::Error);
  EXPECT_EQ(log.records[0].text, "[Generate] plan_generate FAILED (preset=basic-triads): " + direct.error());

  // A request that cannot be read never reaches the engine and logs nothing.
  const auto bad = invoke(app, "plan_pipeline_full", R"({"request":{"input":{}}})");
  ASSERT_FALSE(bad.ok());
  // Only the beginning is compared, which leaves open which of the missing fields is named first.
  EXPECT_EQ(bad.error().rfind("invalid args `request` for command plan_pipeline_full: missing field `", 0), 0u)
      << bad.error();
  // The single record is still the one from the refused generate call above.
  EXPECT_EQ(log.records.size(), 1u);
}

TEST(EngineCommands, PipelineSkeletonAndSonorityAnswerTheirRecords) {
  const std::string text = fixture_request();
  FakeApp app;
  const auto pipeline = invoke(app, "plan_pipeline_full", "{\"request\":" + text + "}");
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  // A prefix check on the first key is enough to tell that the right kind of record came back; the
  // contents are not compared here.
  EXPECT_EQ(pipeline.value().rfind("{\"tier3Output\":", 0), 0u);
  const auto sonority = invoke(app, "plan_sonority_report", "{\"request\":" + text + "}");
  ASSERT_TRUE(sonority.ok()) << sonority.error();
  EXPECT_EQ(sonority.value().rfind("{\"assessments\":", 0), 0u);
  // The request is well formed, but it selects the melody-aligned mode with an empty
  // skeletonConfig, so the mode's own settings are missing and the error names them.
  const auto skeleton = invoke(
      app, "plan_skeleton",
      R"({"request":{"melodyNotes":[{"pitch":60,"start":0,"duration":1}],"phrases":[],"scalePitchClasses":[0,2,4,5,7,9,11],"skeletonMode":"melody-aligned","skeletonConfig":{}}})");
  ASSERT_FALSE(skeleton.ok());
  EXPECT_EQ(skeleton.error(), "melody-aligned route requires melodyAlignedConfig");
}

// The reply is JSON text wrapped in a JSON string, so it is encoded twice. Even an unreadable
// request gives a successful reply, with the error inside the text: the value starts with a quote
// mark, then a brace, then an escaped "error" key. A caller therefore has to parse the string to
// learn whether the operation worked.
TEST(EngineCommands, NotationDispatchAlwaysAnswersTheReplyTextAsAString) {
  FakeApp app;
  const auto bad = invoke(app, "notation_dispatch", R"({"request":"not json"})");
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad.value().rfind(R"("{\"error\":\"bad request JSON: )", 0), 0u) << bad.value();
  const auto ping = invoke(app, "notation_dispatch", R"({"request":"{\"op\":\"ping\"}"})");
  ASSERT_TRUE(ping.ok());
  ASSERT_EQ(ping.value().front(), '"');
}

TEST(Pools, AFailedJobReachesItsContinuationAndThePoolGoesOn) {
  app_lib::Pools pools(2, 4);
  std::promise<std::string> failed;
  // The job's panic does not escape from its thread. It arrives in the continuation as a Joined
  // without a value, whose failure holds the panic's text; the caller adds its own prefix to that.
  app_lib::run_blocking<int>(
      pools, []() -> int { throw tsr::Panic("voice index out of range"); },
      [&](app_lib::Joined<int> j) { failed.set_value(j.value ? "value" : "plan_generate task failed: " + j.failure); });
  EXPECT_EQ(failed.get_future().get(), "plan_generate task failed: voice index out of range");
  std::promise<int> next;
  // A second job on the same pools shows that the earlier panic did not stop them from taking
  // work.
  app_lib::run_blocking<int>(pools, [] { return 42; }, [&](app_lib::Joined<int> j) { next.set_value(*j.value); });
  EXPECT_EQ(next.get_future().get(), 42);
}

TEST(Pools, BlockingJobsRunSideBySide) {
  // Each job waits until both have started: with one thread per job in
  // flight both finish; run one after the other they would time out.
  app_lib::Pools pools(1, 8);
  std::atomic<int> started{0};
  std::atomic<int> met{0};
  std::promise<void> done_a, done_b;
  // Both runs share the two counters by reference. A job raises met only if it saw started reach 2
  // before its 20 seconds ran out, so a final value of 2 means each was running while the other
  // was. The deadline lets the test fail instead of hanging.
  auto job = [&] {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (started.load() >= 2) ++met;
    return 0;
  };
  app_lib::run_blocking<int>(pools, job, [&](app_lib::Joined<int>) { done_a.set_value(); });
  app_lib::run_blocking<int>(pools, job, [&](app_lib::Joined<int>) { done_b.set_value(); });
  // Both continuations must have run before met is read, and before the locals they refer to go
  // out of scope.
  done_a.get_future().wait();
  done_b.get_future().wait();
  EXPECT_EQ(met.load(), 2);
}

TEST(Channels, MessagesCarryTheirSendOrder) {
  FakeApp app;
  app_lib::Channel channel(app.channel_sink(), "main", 9);
  std::vector<std::thread> senders;
  // Four threads send 50 messages each through one channel, 200 in all, with no order agreed among
  // them.
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(channel.send(app_lib::Value(i)).ok());
    });
  for (auto& s : senders) s.join();
  const auto& messages = app.sink()->messages;
  ASSERT_EQ(messages.size(), 200u);
  // The place in the recorded list must equal the index of the message. That holds only if taking
  // a number and delivering the message happen as one step; otherwise message 8 could be recorded
  // ahead of message 7.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].channel, 9u);
    EXPECT_EQ(messages[i].index, i);
  }
}

}  // namespace
