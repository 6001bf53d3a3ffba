// Long melodies through the C interface, made here: past the engine's bound
// of melody notes a request is refused at once with its own text, however its
// notes lie; at the bound it is read whole and answered, or refused by the
// request's work budget, never by the bound.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "harmony_ffi.h"
#include "owned_text.hpp"
#include "tessiro/json/value.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TSR_LONG_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TSR_LONG_UNDER_SANITIZER 1
#endif
#endif

namespace {

constexpr const char* kTooManyNotes = R"({"error":"the melody has more than 100000 notes"})";

enum class Shape { kOneBeat, kTenths, kBeats };

// A request of `notes` notes of a stepwise line, lying as the shape says,
// under `voices` voices of basic-triads below.
std::string request(std::size_t notes, Shape shape, int voices) {
  static const int kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::string melody;
  std::string pitches;
  melody.reserve(notes * 48);
  for (std::size_t i = 0; i < notes; ++i) {
    const std::string p = std::to_string(kLine[i % std::size(kLine)]);
    const double start = shape == Shape::kOneBeat ? 0 : (shape == Shape::kTenths ? 0.1 * static_cast<double>(i)
                                                                                  : static_cast<double>(i));
    if (i > 0) {
      melody += ',';
      pitches += ',';
    }
    melody += R"({"pitch":)" + p + R"(,"start":)" + tsr::json::number_to_string(start) + R"(,"duration":)" +
              (shape == Shape::kTenths ? "0.1" : "1") + "}";
    pitches += p;
  }
  return R"({"input":{"melodyNotes":[)" + melody + R"(],"melodyPitches":[)" + pitches + R"(],"voiceCount":)" +
         std::to_string(voices) +
         R"(,"scalePitchClasses":[0,2,4,5,7,9,11],"tonic":0,"isMinor":false,"style":"pop","styleProfile":)"
         R"({"id":"basic-triads","name":"B","voiceLeading":{"allowParallelPerfects":false,)"
         R"("parallelPerfectPenalty":-40,"preferStepwise":true,"stepwiseBonus":3,"requireLeapRecovery":true,)"
         R"("leapRecoveryBonus":1,"commonToneBonus":2,"contraryMotionBonus":1},"spacing":null,"tension":null},)"
         R"("preset":"basic-triads","scaleLock":false,"durationMode":"normal","humanizeLevel":"off","tempo":100,)"
         R"("skeletonMode":"melody-aligned","placement":"below"},"phrases":[],"phraseDetection":)"
         R"({"method":"rules","confidence":1,"modelLoaded":false},"seed":1})";
}

}  // namespace

// The shapes that once ran for minutes: 400,000 notes at beat 0, a million
// notes a tenth of a beat apart, and one note past the bound, at one beat and
// one per beat.
TEST(FfiLongMelody, PastTheBoundIsRefusedAtOnceWithItsOwnText) {
  struct Case {
    const char* what;
    std::size_t notes;
    Shape shape;
  };
  const Case cases[] = {
      {"400,000 at one beat", 400000, Shape::kOneBeat},
      {"a million a tenth apart", 1000000, Shape::kTenths},
      {"100,001 at one beat", 100001, Shape::kOneBeat},
      {"100,001 one per beat", 100001, Shape::kBeats},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(take(qv_plan_generate(request(c.notes, c.shape, 3).c_str())), kTooManyNotes) << c.what;
  }
}

// At the bound a request goes on to be planned: one voice is answered with a
// note for every melody note, three voices one per beat are refused by the
// work budget. (Seconds each in a Release build; the sanitizer build, many
// times slower, leaves them to it.)
TEST(FfiLongMelody, AtTheBoundARequestIsPlanned) {
#ifdef TSR_LONG_UNDER_SANITIZER
  GTEST_SKIP() << "a hundred thousand notes through the whole engine take minutes under the sanitizers";
#endif
  for (const Shape shape : {Shape::kOneBeat, Shape::kTenths, Shape::kBeats}) {
    const std::string one = take(qv_plan_generate(request(100000, shape, 1).c_str()));
    ASSERT_EQ(one.rfind(R"({"output":{"voices":[{"id":"harmony-1","notes":[)", 0), 0u) << one.substr(0, 200);
    EXPECT_EQ(one.find(R"("id":"harmony-2")"), std::string::npos);
  }
  EXPECT_EQ(take(qv_plan_generate(request(100000, Shape::kBeats, 3).c_str())),
            R"({"error":"the request is too large to harmonize: 100000 chord positions with 3 voices"})");
}
