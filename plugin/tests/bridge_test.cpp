// The engine calls of the bridge: generation on the processor's pool, replies
// only while the page's view exists, notation "now", and the failure answers.
#include <gtest/gtest.h>

#include <memory>

#include "HostSafety.h"
#include "processor_rig.hpp"

using namespace plugin_test;

namespace {

// The fixture is trimmed so that a newline at the end of the file is not part of the request the
// bridge gets. The command-line tool is given the file itself.
juce::String fixtureRequest() {
  return juce::File(TSR_PLUGIN_TEST_FIXTURES "/generate_request.json").loadFileAsString().trim();
}

// What the command-line tool answers for the same request.
juce::String toolAnswer(const juce::String& operation, const juce::String& file) {
  juce::ChildProcess tool;
  // Only standard output is captured, so text on standard error cannot mix into the compared
  // answer. The "<no tool>" text fails the prefix check in the generate test, which then prints
  // it.
  if (!tool.start(juce::StringArray{TSR_ENGINE_TOOL, operation, file}, juce::ChildProcess::wantStdOut)) return "<no tool>";
  // The output is read to its end before the wait. A tool that filled the pipe while nobody read
  // it would never finish.
  const juce::String out = tool.readAllProcessOutput();
  tool.waitForProcessToFinish(60000);
  return out.trim();
}

// Runs the message loop until the flag is set or the time is up.
bool pumpUntil(const std::function<bool()>& done, int milliseconds = 60000) {
  const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
  while (!done() && juce::Time::getMillisecondCounter() < end) juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  // The condition is asked once more, so a flag set during the last slice of the loop still
  // counts.
  return done();
}

}  // namespace

TEST(BridgeEngine, GenerateAnswersWhatTheEngineToolAnswers) {
  Rig rig;
  juce::Component view;
  TessiroBridge bridge(rig.processor, &view);
  juce::var reply;
  bool answered = false;
  // The callback writes to locals of this test by reference, so the test has to pump the loop
  // until it has run.
  ASSERT_TRUE(bridge.call("qvGenerate", {fixtureRequest()}, [&](const juce::var& v) {
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
    reply = v;
    answered = true;
  }));
  EXPECT_FALSE(answered);  // the job runs on the pool; the answer comes later
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  const juce::String expected = toolAnswer("generate", TSR_PLUGIN_TEST_FIXTURES "/generate_request.json");
  // The prefix is checked first. Otherwise the same error text from both sides would pass as
  // agreement.
  EXPECT_TRUE(expected.startsWith("{\"output\":")) << expected;
  EXPECT_EQ(reply.toString(), expected);
}

TEST(BridgeEngine, ReplyAfterTheViewIsGoneIsDropped) {
  Rig rig;
  // The view is held by pointer so that it can be destroyed while the bridge and its jobs live on.
  auto view = std::make_unique<juce::Component>();
  TessiroBridge bridge(rig.processor, view.get());
  bool answered = false;
  bridge.call("qvGenerate", {juce::var("{}")}, [&](const juce::var&) { answered = true; });
  bridge.call("qvNotation", {juce::var(R"({"op":"ping"})")}, [&](const juce::var&) { answered = true; });
  // The message loop has not run since the two calls, so no reply can have been delivered before
  // the view goes.
  view.reset();
  // Both jobs end and post their replies; none reaches the page.
  ASSERT_TRUE(pumpUntil([&] { return rig.processor.pool.getNumJobs() == 0; }));
  // An empty pool only says that the jobs have ended. Replies they posted may still be queued, so
  // the loop runs on to give a wrong delivery the chance to show.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
  EXPECT_FALSE(answered);
}

TEST(BridgeEngine, NotationNowAnswersAtOnce) {
  Rig rig;
  juce::Component view;
  TessiroBridge bridge(rig.processor, &view);
  const juce::String request = R"({"op":"ping"})";
  juce::var now;
  bridge.call("qvNotation", {request, "now"}, [&](const juce::var& v) { now = v; });
  // The engine hands out a C string that goes back through qv_free_string, after its text has been
  // copied into a juce::String.
  char* direct = qv_notation(request.toRawUTF8());
  EXPECT_EQ(now.toString(), juce::String::fromUTF8(direct));
  qv_free_string(direct);
  EXPECT_TRUE(now.toString().isNotEmpty());
  EXPECT_FALSE(now.toString().contains("error")) << now.toString();

  // Any other second argument goes through the pool.
  bool answered = false;
  juce::var later;
  // The capital letter shows that the second argument is matched exactly, with case.
  bridge.call("qvNotation", {request, "Now"}, [&](const juce::var& v) {
    later = v;
    answered = true;
  });
  EXPECT_FALSE(answered);
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  EXPECT_EQ(later, now);
}

TEST(BridgeEngine, VersionAndUnknownNames) {
  Rig rig;
  EXPECT_EQ(rig.call("qvEngineVersion"), juce::var("1.1.1"));
  bool called = false;
  EXPECT_FALSE(rig.bridge.call("qvNoSuchFunction", {}, [&](const juce::var&) { called = true; }));
  EXPECT_FALSE(called);
  // The table holds each function once, in registration order.
  const auto table = TessiroBridge::functions();
  // The size is asserted before front() and back() are used, since both are undefined on an empty
  // table.
  ASSERT_EQ(table.size(), 19u);
  EXPECT_STREQ(table.front().name, "qvGenerate");
  EXPECT_STREQ(table.back().name, "qvPartMix");
}

TEST(BridgeEngine, FailingEngineCallsAnswerTheirFailureText) {
  Rig rig;
  juce::Component view;
  TessiroBridge bridge(rig.processor, &view);
  // The fault switch is not tied to the rig's lifetime, so it has to be turned off by hand.
  tessiro_plugin::setFault(tessiro_plugin::FaultSite::engineCall, true);
  int answers = 0;
  juce::var pooled;
  bridge.call("qvGenerate", {fixtureRequest()}, [&](const juce::var& v) {
    pooled = v;
    ++answers;
  });
  juce::var now;
  bridge.call("qvNotation", {R"({"op":"ping"})", "now"}, [&](const juce::var& v) {
    now = v;
    ++answers;
  });
  // The result is kept and asserted only after the fault is off. An ASSERT here would leave the
  // test on a timeout with the fault still set for later tests.
  const bool done = pumpUntil([&] { return answers == 2; });
  tessiro_plugin::setFault(tessiro_plugin::FaultSite::engineCall, false);
  ASSERT_TRUE(done);
  // The raw string needs its own delimiter because the text contains a closing bracket followed by
  // a quote, which would end a plain raw literal.
  EXPECT_EQ(pooled.toString(), R"j({"error":"engine panic (caught at FFI boundary)"})j");
  EXPECT_EQ(now.toString(), R"j({"error":"notation panic (caught at FFI boundary)"})j");
  // A little more time on the loop would reveal a second reply to either call.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
  EXPECT_EQ(answers, 2);
}
