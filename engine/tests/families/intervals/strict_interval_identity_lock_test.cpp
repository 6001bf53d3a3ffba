/*
 * Checks the pass that moves harmony notes onto the intervals their preset allows. The helper
 * functions under it are tested by themselves: the key that ranks a candidate pitch, the lists of
 * voices on each side of the melody, the allowed interval classes and their octave expansions. The
 * whole pass is then run twice over, through typed inputs built by lock_input and through JSON,
 * where missing or wrong fields must give set messages. Inputs outside the gate must come back
 * equal to what went in.
 */
#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/interval_pass_fixture.hpp"
#include "support/probe_test_support.hpp"
#include "tessiro/panic.hpp"

namespace sl = harmony_core::engine::output_adapter_strict_interval_identity_lock;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// Builds one input from plain pitch lists, with voices named v0, v1 and so on in list order. It
// leaves aboveVoiceCount alone, so a test that splits the voices around the melody must set it
// afterwards.
sl::StrictIntervalIdentityLockProbeInput lock_input(const char* preset, const char* placement,
                                                     std::vector<double> melody, std::vector<std::vector<double>> voices) {
  sl::StrictIntervalIdentityLockProbeInput in;
  for (std::size_t v = 0; v < voices.size(); ++v) in.voices.push_back({"v" + std::to_string(v), line(voices[v])});
  in.preset = preset;
  in.placement = placement;
  in.melodyNotes = line(melody);
  in.scalePitchClasses = kCMajor;
  in.harmonyMinPitchBass = 28;
  in.harmonyMinPitchUpper = 40;
  in.harmonyMaxBelow = 84;
  in.harmonyMaxAbove = 96;
  in.voiceCount = static_cast<double>(voices.size());
  return in;
}


// Reduces the result to pitches per voice; tests that must show nothing at all changed compare the
// full voices instead.
std::vector<std::vector<double>> locked(const sl::StrictIntervalIdentityLockProbeInput& in) {
  return interval_pass_fixture::voice_pitches(sl::strict_interval_identity_lock_probe(in));
}

}  // namespace

TEST(StrictIntervalIdentityLock, CandidateKey) {
  const std::vector<double> scale = kCMajor;
  struct Case {
    const char* preset;
    double x;
    double below;
    bool second;
    // Written as a sum so that the charges can be read. One term is the distance from 69, such as
    // 12 for 81. Pitches of another class than 69 carry 30, while the same class costs 0 at 69, 52
    // at 81 and 140 at 93. The terms are whole numbers, so exact comparison of doubles holds.
    double expected;
  };
  // Melody 60, the note at 69 (class 9).
  for (const auto& c : std::vector<Case>{
           {"simple-harmony-6ths", 81, 0, false, 52 + 12},          // 21 away: register 52
           {"simple-harmony-6ths", 79, 0, false, 30 + 10},          // 19: another class, no register
           {"simple-harmony-6ths", 93, 0, false, 140 + 24},         // 33 away
           {"simple-harmony-6ths", 66, 0, false, 30 + 18 + 3},      // F sharp off the scale
           {"simple-harmony-3rds", 71, 65, false, 30 + 2 + 160 + 18 + 420},  // a tritone over the voice below
           {"simple-harmony-3rds", 65, 64, false, 30 + 4 + 520},    // a semitone over it
           {"simple-harmony-3rds", 69, 65, false, 0},               // a major third over it
           {"simple-harmony-3rds", 71, 65, true, 30 + 2 + 160 + 18 + 420 + 220 + 48},  // the outer of two
           {"basic-triads", 64, 0, false, 30 + 5}}) {
    // The span points into the local scale, which must outlive k.
    const sl::StrictLockKeyContext k{c.preset, 60, 69, c.below, c.second, 18, std::span<const double>(scale)};
    EXPECT_EQ(sl::strict_lock_candidate_key(c.x, k), c.expected) << c.preset << " " << c.x;
  }
}

TEST(StrictIntervalIdentityLock, SideLists) {
  const std::vector<OutputHarmonyVoice> voices = {
      {"a", line({64, 65})}, {"b", line({55})}, {"c", line({72, 50})}};
  const std::vector<std::size_t> all = {0, 1, 2};
  using Pairs = std::vector<std::pair<std::size_t, double>>;
  // Each result pairs a voice index with that voice's pitch at the given note position. At
  // position 1 voice a has 65 and c has 50, so they land on opposite sides of 60.
  EXPECT_EQ(sl::strict_lock_voices_above_melody(voices, all, 1, 60), (Pairs{{0, 65}}));  // b has no note 1
  EXPECT_EQ(sl::strict_lock_voices_below_melody(voices, all, 1, 60), (Pairs{{2, 50}}));
  EXPECT_EQ(sl::strict_lock_voices_above_melody(voices, all, 0, 64), (Pairs{{2, 72}}));  // at the melody: neither
  // Index 3 is one past the last of the three voices; it must panic and not be skipped, unlike a
  // voice that is merely too short.
  const std::vector<std::size_t> outside = {3};
  EXPECT_THROW(static_cast<void>(sl::strict_lock_voices_above_melody(voices, outside, 0, 60)), tsr::Panic);
}

TEST(StrictIntervalIdentityLock, Locks) {
  // Outside the family, without placement or without melody: untouched.
  for (auto in : {lock_input("basic-triads", "above", {60}, {{61}}), lock_input("simple-harmony-3rds", "above", {}, {{61}})}) {
    EXPECT_EQ(sl::strict_interval_identity_lock_probe(in), in.voices);
  }
  auto no_placement = lock_input("simple-harmony-3rds", "above", {60}, {{61}});
  no_placement.placement = std::nullopt;
  EXPECT_EQ(sl::strict_interval_identity_lock_probe(no_placement), no_placement.voices);

  struct Case {
    const char* what;
    sl::StrictIntervalIdentityLockProbeInput in;
    std::vector<std::vector<double>> expected;
  };
  // Both notes start an octave over the melody: 72 over 60 and 74 over 62. The same input is used
  // again at the end with the preference off, where the octaves stay.
  auto fifths = lock_input("simple-harmony-octaves-fifths", "above", {60, 62}, {{72, 74}});
  fifths.preferPowerChordFifths = true;
  auto split = lock_input("simple-harmony-6ths", "both", {64}, {{72}, {55}});
  // One voice counted above makes voice 0 the upper and voice 1 the lower. Here they stand 8 over
  // and 9 under the melody at 64.
  split.aboveVoiceCount = 1;
  // Voice 1 belongs below but starts at 72, over the melody. It ends at 55, which is 9 under 64,
  // and voice 0 ends at 84, which is 20 over it.
  auto split_unison = lock_input("simple-harmony-6ths", "both", {64}, {{72}, {72}});
  split_unison.aboveVoiceCount = 1;
  // A voice exactly on the melody has no allowed sixth, so it moves up 8 to 72.
  auto split_at = lock_input("simple-harmony-6ths", "both", {64}, {{64}, {55}});
  split_at.aboveVoiceCount = 1;
  for (const auto& c : std::vector<Case>{
           {"third kept", lock_input("simple-harmony-3rds", "above", {60, 62}, {{64, 65}}), {{64, 65}}},
           {"semitone to third", lock_input("simple-harmony-3rds", "above", {60}, {{61}}), {{64}}},
           // The octave gives way to the fifth when fifths are preferred.
           {"fifths preferred", fifths, {{67, 69}}},
           // A sixth on each side, in the scale: kept.
           {"split pair", split, {{72}, {55}}},
           // In unison the upper voice is relocked from 8, 9, 20, 21 (72 would
           // stay a unison, 73 a semitone off it), the crossed lower one below.
           {"split unison", split_unison, {{84}, {55}}},
           {"split at the melody", split_at, {{72}, {55}}},
       }) {
    EXPECT_EQ(locked(c.in), c.expected) << c.what;
  }
  auto octave = fifths;
  octave.preferPowerChordFifths = false;
  EXPECT_EQ(locked(octave), (std::vector<std::vector<double>>{{72, 74}}));
}

TEST(StrictIntervalIdentityLock, Probe) {
  constexpr const char* kProbe = "outputAdapterStrictIntervalIdentityLock.runOutputAdapterStrictIntervalIdentityLockPass";
  // The JSON is cut into head and tail so that the fields between them can be varied. The second
  // case leaves out just allowChromaticPowerFifths and must fail by that name, though its value
  // would have been false.
  const std::string head = R"("voices":[{"id":"h","notes":[{"pitch":61,"start":0,"duration":1,"velocity":0.8}]}],)"
                           R"("preset":"simple-harmony-3rds","placement":"above",)"
                           R"("melodyNotes":[{"pitch":60,"start":0,"duration":1,"velocity":0.8}],)"
                           R"("scalePitchClasses":[0,2,4,5,7,9,11],"chordPitchClassesByPosition":[null],"bassVoiceIdx":-1,)";
  const std::string tail = R"("aboveVoiceCount":null,"harmonyMinPitchBass":28,"harmonyMinPitchUpper":40,)"
                           R"("harmonyMaxBelow":84,"harmonyMaxAbove":96,"voiceCount":1)";
  probe_test::run_cases({
      {kProbe, "[{" + head + R"("allowChromaticPowerFifths":false,"preferPowerChordFifths":false,)" + tail + "}]",
       R"([{"id":"h","notes":[{"pitch":64,"start":0,"duration":1,"velocity":0.8}]}])", ""},
      {kProbe, "[{" + head + R"("preferPowerChordFifths":false,)" + tail + "}]", nullptr,
       "missing field `allowChromaticPowerFifths`"},
      {kProbe, "[1]", nullptr, "invalid type: integer `1`, expected struct StrictIntervalIdentityLockProbeInput"},
  });
}

TEST(StrictIntervalIdentityLock, ClassListsAndExpansions) {
  using G = std::optional<std::vector<double>>;
  // These are interval classes, so 0 also covers the octave. With two voices the list covers both
  // of them: for thirds, 7, 8 and 9 come on top of the third itself.
  EXPECT_EQ(sl::strict_lock_allowed_classes("simple-harmony-3rds", "above", 2), (G{{3, 4, 7, 8, 9}}));
  EXPECT_EQ(sl::strict_lock_allowed_classes("simple-harmony-6ths", "above", 2), (G{{3, 4, 5, 8, 9}}));
  EXPECT_EQ(sl::strict_lock_allowed_classes("simple-harmony-6ths", "below", 2), (G{{3, 4, 5, 8, 9}}));
  EXPECT_EQ(sl::strict_lock_allowed_classes("simple-harmony-octaves-fifths", "above", 1), (G{{0, 7}}));
  struct Case {
    const char* preset;
    const char* placement;
    bool above;
    double voices;
    G gaps;
    G expected;
  };
  // Expansion adds octaves to each gap and returns them in rising order: 7 and 12 become 7, 12,
  // 19, 24, 31, 36. Below, 41 is still reached but 43 is not; above, 0 stops at 24. Sixths above,
  // a second voice or a preset outside the family leave the gaps as given, and no list stays no
  // list.
  for (const auto& c : std::vector<Case>{
           {"simple-harmony-octaves-fifths", "below", false, 1, G{{7, 12}}, G{{7, 12, 19, 24, 31, 36}}},
           {"simple-harmony-octaves-fifths", "below", false, 1, G{{5}}, G{{5, 17, 29, 41}}},
           {"simple-harmony-octaves-fifths", "above", true, 1, G{{0}}, G{{0, 12, 24}}},
           {"simple-harmony-6ths", "above", true, 1, G{{8, 9}}, G{{8, 9}}},
           {"simple-harmony-6ths", "below", false, 1, G{{8, 9}}, G{{8, 9, 20, 21, 32, 33}}},
           {"simple-harmony-3rds", "above", true, 2, G{{3, 4}}, G{{3, 4}}},
           {"basic-triads", "above", true, 1, G{{3, 4}}, G{{3, 4}}},
           {"simple-harmony-3rds", "above", true, 1, std::nullopt, std::nullopt}}) {
    EXPECT_EQ(sl::strict_lock_single_voice_expansion(c.preset, c.placement, c.above, c.voices, c.gaps), c.expected)
        << c.preset << " " << c.placement;
  }
}
