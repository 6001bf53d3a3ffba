// The C interface: refusals, error objects, the generation and notation
// paths, owned texts, the home folder rule, and the exported symbols of the
// shared library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "harmony_ffi.h"
#include "harmony_ffi.hpp"
#include "owned_text.hpp"

namespace {

const std::string kProfile =
    R"({"id":"basic-triads","name":"B","voiceLeading":{"allowParallelPerfects":false,"parallelPerfectPenalty":-40,)"
    R"("preferStepwise":true,"stepwiseBonus":3,"requireLeapRecovery":true,"leapRecoveryBonus":1,"commonToneBonus":2,)"
    R"("contraryMotionBonus":1},"spacing":null,"tension":null})";

// The notes argument is spliced in as raw JSON and must be a complete array. The melodyPitches
// list is fixed at a single 60, so callers pass one note of that pitch.
std::string request(int voice_count, const std::string& notes) {
  return R"({"input":{"melodyNotes":)" + notes + R"(,"melodyPitches":[60],"voiceCount":)" +
         std::to_string(voice_count) +
         R"(,"scalePitchClasses":[0,2,4,5,7,9,11],"tonic":0,"isMinor":false,"style":"pop","styleProfile":)" + kProfile +
         R"(,"preset":"basic-triads","scaleLock":false,"durationMode":"normal","humanizeLevel":"off","tempo":100,)"
         R"("skeletonMode":"melody-aligned"},"phrases":[],"phraseDetection":{"method":"rules","confidence":1,)"
         R"("modelLoaded":false},"seed":1})";
}

TEST(Ffi, RefusalsAreErrorObjects) {
  EXPECT_EQ(take(qv_plan_generate(nullptr)), R"({"error":"null request"})");
  EXPECT_EQ(take(qv_notation(nullptr)), R"({"error":"null request"})");
  // C3 opens a two-byte sequence but 28 is no continuation byte. The JSON is otherwise well
  // formed, so the encoding check has to be what refuses it.
  EXPECT_EQ(take(qv_plan_generate("{\"input\":\"\xC3\x28\"}")), R"({"error":"request is not valid UTF-8"})");
  EXPECT_EQ(take(qv_notation("\xFF")), R"({"error":"request is not valid UTF-8"})");
  const std::string empty = take(qv_plan_generate(""));
  // Searching backwards from position 0 can match only at the start, making this a prefix test;
  // the parser's own wording after it is left open.
  EXPECT_EQ(empty.rfind(R"({"error":"bad request JSON: )", 0), 0u) << empty;
  EXPECT_EQ(take(qv_plan_generate("{}")), R"({"error":"bad request JSON: missing field `input`"})");
  // The engine's own refusal passes through unchanged.
  EXPECT_EQ(take(qv_plan_generate(request(7, R"([{"pitch":60,"start":0,"duration":1}])").c_str())),
            R"({"error":"voiceCount must be at most 6"})");
  // So does the above-voice count's, before any voice range is built for it.
  std::string huge_above = request(3, R"([{"pitch":60,"start":0,"duration":1}])");
  // Inserted just before an existing key, with a trailing comma, so the request stays valid JSON
  // and only the count is out of range.
  huge_above.insert(huge_above.find(R"("skeletonMode")"), R"("placement":"both","aboveVoiceCount":1e9,)");
  EXPECT_EQ(take(qv_plan_generate(huge_above.c_str())), R"({"error":"aboveVoiceCount must be between -6 and 6"})");
}

TEST(Ffi, GenerationAndNotationAnswer) {
  const std::string reply = take(qv_plan_generate(request(3, R"([{"pitch":60,"start":0,"duration":1}])").c_str()));
  EXPECT_EQ(reply.rfind(R"({"output":)", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"("route":)"), std::string::npos);
  // Deterministic: the same request gives the same bytes.
  EXPECT_EQ(take(qv_plan_generate(request(3, R"([{"pitch":60,"start":0,"duration":1}])").c_str())), reply);
  EXPECT_EQ(take(qv_notation(R"({"op":"version"})")), R"({"version":"0.1.0"})");
  // The quotes around the op name come back escaped, which shows that the message went through
  // JSON string writing.
  EXPECT_EQ(take(qv_notation(R"({"op":"PING"})")), R"({"error":"unknown op \"PING\""})");
  EXPECT_EQ(take(qv_engine_version()), "0.1.0");
  qv_free_string(nullptr);
}

TEST(Ffi, ExceptionsInsideAnOperationBecomeThePanicText) {
  // The return type is spelled out because a body that only throws would deduce void, and
  // std::function returning a string would not accept it.
  const auto broken = [](std::string_view) -> std::string { throw std::runtime_error("invariant"); };
  // The expected texts need the x delimiter: they contain a closing parenthesis followed by a
  // quote, which would end a plain raw literal early.
  EXPECT_EQ(take(harmony_ffi::answer("{}", "engine panic (caught at FFI boundary)", broken)),
            R"x({"error":"engine panic (caught at FFI boundary)"})x");
  EXPECT_EQ(take(harmony_ffi::answer("{}", "notation panic (caught at FFI boundary)", broken)),
            R"x({"error":"notation panic (caught at FFI boundary)"})x");
}

TEST(Ffi, ErrorJsonAndOwnedTexts) {
  EXPECT_EQ(harmony_ffi::error_json("null request"), R"({"error":"null request"})");
  EXPECT_EQ(harmony_ffi::error_json("a \"b\"\n\\"), R"({"error":"a \"b\"\n\\"})");
  // The length 4 is passed explicitly; without it the constructor would stop at the NUL and the
  // text would be just "ab".
  EXPECT_EQ(take(harmony_ffi::to_owned_cstring(std::string("ab\0c", 4))), R"({"error":"interior NUL in response"})");
  EXPECT_EQ(take(harmony_ffi::to_owned_cstring("")), "");
}

TEST(Ffi, RealHomeLeavesTheSandboxContainer) {
  struct Case {
    const char* home;
    const char* expected;
  };
  // The first path has six names plus the root, and loses its last four names. A trailing slash
  // adds only an empty name, which is dropped. Without a folder before Library there are four
  // names plus the root, one component too few, so that path comes back unchanged.
  const Case cases[] = {
      {"/Users/name/Library/Containers/x/Data", "/Users/name"},
      {"/Users/name/Library/Containers/x/Data/", "/Users/name"},
      {"/Library/Containers/x/Data", "/Library/Containers/x/Data"},  // five components
      {"/Users/name", "/Users/name"},
      {"Users/name/Library/Containers/x/Data", "Users/name/Library/Containers/x/Data"},  // not absolute
      {"/Users/name/Library/Containers/x/Documents", "/Users/name/Library/Containers/x/Documents"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(harmony_ffi::real_home(c.home), c.expected) << c.home;
}

TEST(Ffi, UserHomeReadsHome) {
  const char* old = std::getenv("HOME");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv. The
  // optional keeps an unset HOME apart from an empty one.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("HOME", "/Users/name/Library/Containers/x/Data", 1);
  EXPECT_EQ(take(qv_user_home()), "/Users/name");
  // This path lies in no container, so real_home returns it as it is and the UTF-8 check on the
  // result is what empties it.
  setenv("HOME", "/home/\xFF", 1);
  EXPECT_EQ(take(qv_user_home()), "");
  // With HOME unset getenv gives null, which must be answered before a string_view is built from
  // it.
  unsetenv("HOME");
  EXPECT_EQ(take(qv_user_home()), "");
  // A HOME that was unset at the start needs no restoring, as the test has just unset it.
  if (saved) setenv("HOME", saved->c_str(), 1);
}

TEST(Ffi, SharedLibraryExportsTheInterface) {
  struct Closer {
    void operator()(void* h) const { dlclose(h); }
  };
  // RTLD_NOW makes an unresolved function fail the load here instead of at a later call. The
  // unique_ptr skips its deleter for null, so a failed load never reaches dlclose.
  const std::unique_ptr<void, Closer> lib(dlopen(TSR_FFI_LIBRARY, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(lib, nullptr) << dlerror();
  // Lookup is by the plain name, so a function that lost its C linkage or its default visibility
  // would not be found.
  for (const char* name : {"qv_plan_generate", "qv_notation", "qv_engine_version", "qv_user_home", "qv_free_string",
                           "qv_synth_create", "qv_synth_destroy", "qv_synth_note_on", "qv_synth_note_off",
                           "qv_synth_program_change", "qv_synth_control_change", "qv_synth_all_notes_off",
                           "qv_synth_render"}) {
    EXPECT_NE(dlsym(lib.get(), name), nullptr) << name;
  }
  using Version = char* (*)();
  using Free = void (*)(char*);
  auto version = reinterpret_cast<Version>(dlsym(lib.get(), "qv_engine_version"));
  auto release = reinterpret_cast<Free>(dlsym(lib.get(), "qv_free_string"));
  // These must be fatal assertions, since both pointers are called below.
  ASSERT_NE(version, nullptr);
  ASSERT_NE(release, nullptr);
  char* text = version();
  EXPECT_STREQ(text, "0.1.0");
  // Released through the loaded library's own function, so the text is allocated and freed by the
  // same side.
  release(text);
}

}  // namespace
