/*
 * Checks the option record of the voice-leading stage and the small functions that read a request
 * before the stage runs. The record tests fix which options each factory turns on and that a
 * request's own record wins over the process default. The others cover how voice counts round, how
 * presets are classified, and when a wrong number of returned parts is reported. Requests here
 * carry only a preset, a voice count and a number of blank melody notes.
 */
#include "stage/voice_leading_stage.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "request/input_adapter.hpp"
#include "stage/idiom.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
using harmony_core::engine::input_adapter::OracleInput;
using vls::VlStage;

namespace {

OracleInput request(const std::string& preset, double voices, std::size_t melody_notes = 0) {
  OracleInput r;
  r.preset = preset;
  r.voiceCount = voices;
  r.melodyNotes.resize(melody_notes);
  return r;
}

// Counts the one-byte fields of a record that are not zero.
int nonzero_bytes(const VlStage& s) {
  // Copying the bytes out needs a trivially copyable record. The count equals the number of set
  // options only while each field is one byte wide; a wider field could add more than one.
  unsigned char bytes[sizeof(VlStage)];
  std::memcpy(bytes, &s, sizeof s);
  int n = 0;
  for (unsigned char b : bytes) n += b != 0 ? 1 : 0;
  return n;
}

}  // namespace

TEST(VlStageRecord, ValueInitialisedRecordHasEveryOptionOff) {
  EXPECT_EQ(nonzero_bytes(VlStage{}), 0);
  EXPECT_EQ(VlStage::from_switch(false), VlStage{});
}

TEST(VlStageRecord, ProcessDefaultWithTheSwitchTurnsOnOnlyTheFiveRunOptions) {
  VlStage expected;
  expected.run = true;
  expected.converge_passes = true;
  expected.part_crossings = true;
  expected.seventh_doubled = true;
  expected.repair_phase = true;
  const VlStage s = VlStage::from_switch(true);
  EXPECT_EQ(s, expected);
  // This count doesn't go through operator==, so a sixth option switched on but left out of the
  // comparison would still be noticed.
  EXPECT_EQ(nonzero_bytes(s), 5);
  EXPECT_FALSE(s.fp_outer_leap || s.confirmed_passes || s.ends_root);
}

TEST(VlStageRecord, ProductionValues) {
  const VlStage s = VlStage::production();
  EXPECT_EQ(s.cap_headroom_pct, 125);
  EXPECT_EQ(s.compare_mode, 0);
  EXPECT_EQ(s.counterpoint_mode, 2);
  EXPECT_EQ(s.price_leaps, 2);
  EXPECT_EQ(s.four_part_leaps_price, 0);
  EXPECT_EQ(s.closeness_dir, 0);
  // 63 is 1 + 2 + 4 + 8 + 16 + 32, the sum of the six bits that the OneVoiceBit test expects.
  EXPECT_EQ(s.one_voice_off, 63);
  EXPECT_EQ(s.guard_mask, 31);
  EXPECT_TRUE(s.run && s.engine_split && s.confirmed_passes && s.fp_bass_cap);
  EXPECT_FALSE(s.dim_leaps || s.held_hold || s.held_hold_2 || s.line_exchange_on || s.guard_rerun || s.spare_guard);
}

TEST(VlStageRecord, ResolveTakesTheRequestsOwnRecordWhenPresent) {
  OracleInput r = request("basic-triads", 3);
  VlStage own = VlStage::production();
  // Production has 2 here, so a resolve that returned the production record instead of the
  // request's own would fail.
  own.price_leaps = 7;
  r.vl_stage = own;
  EXPECT_EQ(vls::resolve(r), own);
  r.vl_stage.reset();
  // Compared with from_env() itself and not with a fixed record, so the test assumes nothing about
  // the process default.
  EXPECT_EQ(vls::resolve(r), VlStage::from_env());
}

// The count is rounded before it is compared with one: 0.5 and 1.49 give the preset's bit, while
// 1.5 becomes 2 and 0.49 becomes 0, and neither gets one. Presets outside the six, or spelled in
// another case, give 0 even for one voice.
TEST(OneVoiceBit, PresetBitForOneRoundedVoiceOnly) {
  struct Case {
    const char* preset;
    double voices;
    int bit;
  };
  const Case cases[] = {
      {"basic-triads", 1, 1},      {"four-part-satb", 1, 2}, {"gospel-voicings", 1, 4},
      {"smooth-pop-chords", 1, 8}, {"close-harmony", 1, 16}, {"quartal-voicings", 1, 32},
      {"basic-triads", 0.5, 1},    {"basic-triads", 1.49, 1}, {"basic-triads", 1.5, 0},
      {"basic-triads", 0.49, 0},   {"basic-triads", 2, 0},    {"counterpoint", 1, 0},
      {"Basic-Triads", 1, 0},      {"pedal-bass", 1, 0},
      {"basic-triads", std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vls::one_voice_bit(request(c.preset, c.voices)), c.bit) << c.preset << " " << c.voices;
  }
}

TEST(RoundedVoiceCount, HalvesAwayFromZeroSaturatingNaNZero) {
  EXPECT_EQ(vls::rounded_voice_count(2.5), 3);
  EXPECT_EQ(vls::rounded_voice_count(2.4), 2);
  EXPECT_EQ(vls::rounded_voice_count(-1.5), -2);
  EXPECT_EQ(vls::rounded_voice_count(std::numeric_limits<double>::quiet_NaN()), 0);
  // Converting a double beyond the int64 range is undefined in C++, so the limit has to be applied
  // before the cast.
  EXPECT_EQ(vls::rounded_voice_count(1e300), std::numeric_limits<std::int64_t>::max());
}

// Class 4 is the fallback for names that match no known preset exactly, so "Basic-Triads" lands
// there while "basic-triads" is class 0.
TEST(IdiomDeclaration, ClassesOfThePresets) {
  struct Case {
    const char* preset;
    int idiom;
  };
  const Case cases[] = {
      {"counterpoint", 0},      {"basic-triads", 0},        {"four-part-satb", 0},
      {"close-harmony", 1},     {"gospel-voicings", 1},     {"quartal-voicings", 1},
      {"smooth-pop-chords", 1}, {"open-harmony-3rds", 2},   {"simple-harmony-3rds", 2},
      {"simple-harmony-6ths", 2}, {"simple-harmony-octaves-fifths", 2}, {"pedal-bass", 3},
      {"add-richness", 3},      {"Basic-Triads", 4},        {"", 4},
      {"jazz", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(vls::idiom::declaration(c.preset), c.idiom) << c.preset;
}

TEST(PartsMismatch, NamesPresetAskedAndReturnedCounts) {
  // Two melody notes go with the two chords below; with unequal numbers the check would be skipped
  // and no message would come back.
  const OracleInput r = request("four-part-satb", 4, 2);
  const std::vector<std::vector<double>> chords = {{0, 4, 7}, {7, 11, 2}};
  EXPECT_EQ(vls::parts_mismatch(r, 3, chords, VlStage::production()),
            "plan_generate: the four-part-satb request asks for 4 harmony parts, but the engine returned 3; "
            "the voice-leading stage can't run on it");
  EXPECT_EQ(vls::parts_mismatch(r, 4, chords, VlStage::production()), std::nullopt);

  // The asked count is the voice count truncated toward zero.
  EXPECT_EQ(vls::parts_mismatch(request("basic-triads", 3.9, 2), 3, chords, VlStage::production()), std::nullopt);
  // A negative voice count is satisfied by zero returned parts. Truncation also sets this check
  // apart from rounded_voice_count, which would turn the 3.9 above into 4 and report a mismatch.
  EXPECT_EQ(vls::parts_mismatch(request("basic-triads", -2, 2), 0, chords, VlStage::production()), std::nullopt);
}

// Each skipped case asks for 4 parts and gets 3, which would be a mismatch, and changes one
// condition so that the check is left out.
TEST(PartsMismatch, NoCheckWhenTheStageCouldNotBuildItsSongOrTheSplitRuleIsOff) {
  const std::vector<std::vector<double>> two = {{0, 4, 7}, {7, 11, 2}};
  const std::vector<std::vector<double>> one = {{0, 4, 7}};
  const VlStage production = VlStage::production();
  VlStage no_split = production;
  no_split.engine_split = false;

  EXPECT_EQ(vls::parts_mismatch(request("four-part-satb", 4, 2), 3, two, no_split), std::nullopt);
  // The chord list is empty as well, so its length agrees with the melody's and only the missing
  // melody can explain the result.
  EXPECT_EQ(vls::parts_mismatch(request("four-part-satb", 4, 0), 3, std::vector<std::vector<double>>{}, production),
            std::nullopt);  // no melody
  EXPECT_EQ(vls::parts_mismatch(request("four-part-satb", 4, 2), 3, std::nullopt, production), std::nullopt);
  // One chord for two melody notes: the lengths must agree before parts are compared.
  EXPECT_EQ(vls::parts_mismatch(request("four-part-satb", 4, 2), 3, one, production), std::nullopt);
  // Preset names are case-sensitive here too, so this one counts as unknown.
  EXPECT_EQ(vls::parts_mismatch(request("Four-Part-SATB", 4, 2), 3, two, production), std::nullopt);
  // A preset the stage does not serve but knows still gets the check.
  EXPECT_NE(vls::parts_mismatch(request("pedal-bass", 2, 2), 1, two, production), std::nullopt);
}
