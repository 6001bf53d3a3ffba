// The C interface answers with the same bytes whatever the process locale:
// the desktop program's GTK start-up and a plug-in's host set it from the
// desktop, with a decimal comma (de_DE, fr_FR) or a decimal mark of more
// than one byte (ps_AF). The locales are built into the test tree.

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "harmony_ffi.h"
#include "harmony_ffi.hpp"
#include "notation_core/dispatch.hpp"
#include "owned_text.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace {

const char* const kPresets[] = {"basic-triads",      "close-harmony",   "counterpoint",     "four-part-satb",
                                "gospel-voicings",   "quartal-voicings", "smooth-pop-chords"};

// A dotted melody in 3/4 at a fractional tempo: halves, quarters and eighths
// whose times and lengths have fractions.
const std::string kMelody =
    R"([{"pitch":67,"start":0,"duration":0.5},{"pitch":69,"start":0.5,"duration":0.5},)"
    R"({"pitch":71,"start":1,"duration":1.5},{"pitch":72,"start":2.5,"duration":0.5},)"
    R"({"pitch":74,"start":3,"duration":0.75},{"pitch":72,"start":3.75,"duration":0.25},)"
    R"({"pitch":71,"start":4,"duration":1},{"pitch":67,"start":5,"duration":1}])";

std::string generate_request(const std::string& preset) {
  return R"({"input":{"melodyNotes":)" + kMelody +
         R"(,"melodyPitches":[67,69,71,72,74,72,71,67],"voiceCount":3,"scalePitchClasses":[0,2,4,5,7,9,11],)"
         R"("tonic":7,"isMinor":false,"style":"pop","styleProfile":{"id":")" + preset +
         R"(","name":"B","voiceLeading":{"allowParallelPerfects":false,"parallelPerfectPenalty":-40.5,)"
         R"("preferStepwise":true,"stepwiseBonus":3.25,"requireLeapRecovery":true,"leapRecoveryBonus":1,)"
         R"("commonToneBonus":2,"contraryMotionBonus":1},"spacing":null,"tension":null},"preset":")" + preset +
         R"(","scaleLock":false,"durationMode":"normal","humanizeLevel":"off","tempo":92.5,)"
         R"("skeletonMode":"melody-aligned","meter":"3/4"},"phrases":[],)"
         R"("phraseDetection":{"method":"rules","confidence":0.75,"modelLoaded":false},"seed":1})";
}

// The notation requests for a score of a melody and a harmony voice, in both
// rule sets; the reading request reads the C locale's MusicXML export back.
std::vector<std::pair<std::string, std::string>> notation_requests(const std::string& exported_xml) {
  const std::string score =
      R"("voices":[[[67,0,0.5],[69,0.5,0.5],[71,1,1.5],[72,2.5,0.5],[74,3,0.75],[72,3.75,0.25],[71,4,2]],)"
      R"([[55,0,1.5],[57,1.5,0.5],[59,2,1],[60,3,0.333333],[62,3.333333,0.666667],[55,4,2]]],)"
      R"("key":[7,"major"],"meter":"3/4","tempo":92.5,"chords":[{"beat":0,"text":"G"},{"beat":3,"text":"C"}])";
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* rules : {"1.1", "2026-10"}) {
    const std::string tail = score + R"(,"rules":")" + rules + R"("})";
    out.emplace_back(std::string("engrave ") + rules, R"({"op":"engrave",)" + tail);
    out.emplace_back(std::string("musicxml ") + rules, R"({"op":"musicxml","title":"Air",)" + tail);
  }
  tsr::json::Value read = tsr::json::Value::object();
  read.push_member("op", tsr::json::Value("read_musicxml"));
  read.push_member("text", tsr::json::Value(exported_xml));
  out.emplace_back("read_musicxml", tsr::json::to_string(read));
  return out;
}

struct Answer {
  std::string name;
  std::string through_c;     // qv_plan_generate / qv_notation
  std::string direct;     // the same operation called as a C++ function
};

std::vector<Answer> answers(const std::string& exported_xml) {
  std::vector<Answer> out;
  for (const char* preset : kPresets) {
    const std::string request = generate_request(preset);
    out.push_back({std::string("generate ") + preset, take(qv_plan_generate(request.c_str())),
                   harmony_ffi::plan_generate_json(request)});
  }
  for (const auto& [name, request] : notation_requests(exported_xml))
    out.push_back({name, take(qv_notation(request.c_str())), notation_core::dispatch(request)});
  return out;
}

class LocaleFree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv("LOCPATH", TSR_TEST_LOCPATH, 1), 0);
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  }
  void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_F(LocaleFree, EveryRequestKindAnswersTheSameBytesInEveryLocale) {
  const std::string xml_reply = take(qv_notation(
      R"({"op":"musicxml","voices":[[[67,0,0.5],[69,0.5,1.5],[71,2,1]]],"key":[7,"major"],"meter":"3/4",)"
      R"("tempo":92.5,"rules":"1.1"})"));
  const auto parsed = tsr::json::parse(xml_reply);
  ASSERT_TRUE(parsed.ok() && parsed.value().find("xml") != nullptr) << xml_reply;
  const std::string xml = parsed.value().find("xml")->as_string();

  const std::vector<Answer> in_c = answers(xml);
  for (const Answer& a : in_c) {
    // The requests are sound: each answer is a result, not a refusal.
    EXPECT_EQ(a.through_c.rfind(R"({"error")", 0), std::string::npos) << a.name << ": " << a.through_c;
    EXPECT_EQ(a.through_c, a.direct) << a.name;
  }

  for (const char* locale : {"C.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ps_AF.UTF-8"}) {
    SCOPED_TRACE(locale);
    // A missing locale fails the test: the build tree makes them.
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << "no locale " << locale << " in " << TSR_TEST_LOCPATH;
    if (std::string(locale) != "C.UTF-8") {
      ASSERT_STRNE(localeconv()->decimal_point, ".") << "the locale took no effect";
    }
    const std::vector<Answer> here = answers(xml);
    ASSERT_EQ(here.size(), in_c.size());
    for (std::size_t k = 0; k < here.size(); ++k) {
      EXPECT_EQ(here[k].through_c, in_c[k].through_c) << here[k].name;
      EXPECT_EQ(here[k].direct, in_c[k].through_c) << here[k].name;
    }
  }
}

}  // namespace
