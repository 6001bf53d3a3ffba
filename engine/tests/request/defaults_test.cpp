/*
 * Checks how text variables become switches and how those switches fill the unset fields of a
 * request. Small rules read the text, either as an exact "1" or "0" or as a number, and
 * Off::from_rule gathers 67 of the switches into a record through a lookup function, so a fixed
 * table can replace the process environment. fill_1_1_with applies that record to a request,
 * choosing lane values from preset, placement and voice count, and stage_for turns the same record
 * into stage settings. Fields that already hold a value are kept, so a caller's own choice must be
 * in place before the defaults step runs.
 */
#include "request/defaults.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "request/input_adapter.hpp"

namespace df = harmony_core::engine::defaults;
using df::EnvText;
using df::Off;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::voice_leading_stage::VlStage;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// A fixed table of variables in place of the process environment.
df::EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is moved into the closure, so the lookup owns its table and stays usable after the
  // argument is gone.
  return [vars = std::move(vars)](std::string_view name) -> EnvText {
    // The key is copied into a std::string because a map with the default comparison cannot be
    // searched by string_view.
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Sets just the preset, placement and voice count, the inputs that the lane defaults depend on,
// and leaves the other fields as a new OracleInput has them, so that the defaults step has
// something to fill.
OracleInput request(const std::string& preset, std::optional<std::string> placement, double voices) {
  OracleInput r;
  r.preset = preset;
  r.placement = std::move(placement);
  r.voiceCount = voices;
  return r;
}

// The request is taken by value, so the caller's object stays as it was and can be compared with
// the result or filled again.
OracleInput filled(OracleInput r, const Off& off = Off{}) {
  df::fill_1_1_with(r, off);
  return r;
}

// Equality of doubles that also holds for two NaNs and keeps the sign of zero.
bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // The sign test is needed because -0.0 == 0.0 is true, and parsing "-0" must keep its sign.
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

// ---- reading rules ----

TEST(SwitchRules, OnOffSwitchesReadOnlyTheExactText) {
  struct Case {
    EnvText text;
    bool set;         // kill and opt-in switches
    bool default_on;  // default-on switches
  };
  // The two kinds look for opposite texts: the first is on only for "1", the second is off only
  // for "0". Everything else, even "true", "false" or a padded digit, leaves a switch in its
  // default state, so "false" does not turn off a default-on switch.
  const Case cases[] = {
      {std::nullopt, false, true}, {"1", true, true},    {"0", false, false}, {"", false, true},
      {" 1", false, true},         {"1 ", false, true},  {"01", false, true}, {"11", false, true},
      {"true", false, true},       {"yes", false, true}, {"TRUE", false, true}, {"false", false, true},
      {" 0", false, true},         {"0.0", false, true}, {"00", false, true},
  };
  for (const Case& c : cases) {
    // The quotes make blanks visible in a failure message and tell an empty value from an absent
    // one.
    const std::string shown = c.text ? "\"" + *c.text + "\"" : "absent";
    EXPECT_EQ(df::is_set(c.text), c.set) << shown;
    EXPECT_EQ(df::default_on(c.text), c.default_on) << shown;
  }
}

TEST(SwitchRules, ParseNumberTrimsWhiteSpaceAndReadsDecimalNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The whole trimmed text must be a number: "1.5x", "1,5" and "0x10" give nothing, not a leading
  // part. Values out of range are still numbers, so 1e400 becomes infinity and 1e-400 becomes
  // zero. Blank text gives no value, and the callers with other rules for blanks add them on top.
  const Case cases[] = {
      {"0.25", 0.25},
      {"  0.25\t\n", 0.25},
      {"\u00a00.25\u3000", 0.25},  // Unicode white space
      {"-3", -3.0},
      {"+2.5", 2.5},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.5e1", -5.0},
      {"1E3", 1000.0},
      {"1e+3", 1000.0},
      {"1e-3", 0.001},
      {"-0", -0.0},
      {"007", 7.0},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"INF", kInf},
      {"NaN", nan},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"4.9e-324", 4.9e-324},  // the smallest subnormal
      {"0e999999999999", 0.0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"abc", std::nullopt},
      {"1.5x", std::nullopt},
      {"1,5", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {"++1", std::nullopt},
      {"- 1", std::nullopt},
      {"infin", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = df::parse_number(c.text);
    // The assertion ends the test on a mismatch, so c.value is known to hold a number when it is
    // dereferenced below.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_TRUE(same_double(*got, *c.value)) << '"' << c.text << "\" -> " << *got;
    }
  }
}

TEST(SwitchRules, NumberGroupsTreatAbsentEmptyAndNonFiniteValuesByTheirOwnRules) {
  struct Case {
    EnvText text;
    double number;                   // tier-1 thresholds and weights, hold share (default 0.5)
    double weight;                   // resolution and melody-implication weights (default 3)
    std::optional<double> override_;  // penalty overrides
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The groups differ on blank and non-finite text. Blank text keeps the default 0.5 for a plain
  // number, counts as 0 for a weight and gives no override. Infinity and NaN pass through as plain
  // numbers, but a weight falls back to 3 and an override stays empty. Using number_or where
  // weight_or is meant would thus change what an empty variable does.
  const Case cases[] = {
      {std::nullopt, 0.5, 3.0, std::nullopt},
      {" 0.25 ", 0.25, 0.25, 0.25},
      {"-40", -40.0, -40.0, -40.0},
      {"", 0.5, 0.0, std::nullopt},
      {"   ", 0.5, 0.0, std::nullopt},
      {"letters", 0.5, 3.0, std::nullopt},
      {"infinity", kInf, 3.0, std::nullopt},
      {"-inf", -kInf, 3.0, std::nullopt},
      {"nan", nan, 3.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text ? "\"" + *c.text + "\"" : "absent";
    EXPECT_TRUE(same_double(df::number_or(c.text, 0.5), c.number)) << shown;
    EXPECT_TRUE(same_double(df::weight_or(c.text, 3.0), c.weight)) << shown;
    EXPECT_EQ(df::finite_override(c.text), c.override_) << shown;
  }
}

TEST(SwitchRules, ProcessEnvironmentValuesThatAreNotUtf8CountAsAbsent) {
  // Test-only variable names: no engine switch is touched.
  ASSERT_EQ(setenv("TSR_DEFAULTS_TEST_UTF8", "caf\xc3\xa9", 1), 0);
  // The byte 0xff cannot occur in UTF-8, so the value is dropped as a whole and the valid "1"
  // before it is not read.
  ASSERT_EQ(setenv("TSR_DEFAULTS_TEST_BAD", "1\xff", 1), 0);
  // These bytes have the shape of a three-byte sequence but encode a surrogate code point, which
  // UTF-8 forbids.
  ASSERT_EQ(setenv("TSR_DEFAULTS_TEST_SURROGATE", "\xed\xa0\x80", 1), 0);
  EXPECT_EQ(df::process_env("TSR_DEFAULTS_TEST_UTF8"), "caf\xc3\xa9");
  EXPECT_EQ(df::process_env("TSR_DEFAULTS_TEST_BAD"), std::nullopt);
  EXPECT_EQ(df::process_env("TSR_DEFAULTS_TEST_SURROGATE"), std::nullopt);
  EXPECT_EQ(df::process_env("TSR_DEFAULTS_TEST_UNSET_VARIABLE"), std::nullopt);
  // setenv changes the whole process, so the variables are removed again before other tests in the
  // same binary run.
  unsetenv("TSR_DEFAULTS_TEST_UTF8");
  unsetenv("TSR_DEFAULTS_TEST_BAD");
  unsetenv("TSR_DEFAULTS_TEST_SURROGATE");
}

TEST(SwitchAccessors, NumbersAndDefaultOnSwitchesGiveTheirBuiltInValuesWhenUnset) {
  namespace sw = df::switches;
  // Each variable name stands beside the accessor that reads it, so the loop can ask whether the
  // variable is set before it judges the value.
  const std::pair<const char*, double> numbers[] = {
      {"QV_BVII_MIN_BEAT", sw::bvii_min_beat()},
      {"QV_MINOR_V_MIN_BEAT", sw::minor_v_min_beat()},
      {"QV_DORIAN_IV_MIN_BEAT", sw::dorian_iv_min_beat()},
      {"QV_DORIAN_IV_MIN_DUR", sw::dorian_iv_min_dur()},
      {"QV_PT_HOLD_WEIGHT", sw::pt_hold_weight()},
      {"QV_R3_HOLD_SHARE", sw::r3_hold_share()},
      {"QV_RESOLUTION_WEIGHT", sw::resolution_weight()},
      {"QV_RESOLUTION_INTERIOR_WEIGHT", sw::resolution_interior_weight()},
      {"QV_METRICAL_ONSET_WEIGHT", sw::metrical_onset_weight()},
      {"QV_MIH_WEIGHT", sw::mih_weight()},
  };
  // Matched to the table above by position, so both must change together. The third is written as
  // 1.0 / 3.0 because the comparison is exact and a rounded decimal would fail.
  const double built_in[] = {0.5, 0.5, 0.5, 0.75, 12, 1.0 / 3.0, 3, 0.5, 7, 4};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    // Only meaningful where the test process leaves the variable unset.
    if (!df::process_env(numbers[i].first)) {
      EXPECT_EQ(numbers[i].second, built_in[i]) << numbers[i].first;
    }
  }
  // An unset penalty override gives no value at all, which differs from an override of zero.
  if (!df::process_env("QV_LARGE_LEAP_PENALTY")) {
    EXPECT_EQ(sw::large_leap_penalty(), std::nullopt);
  }
  if (!df::process_env("QV_PARALLEL_PERFECT_PENALTY")) {
    EXPECT_EQ(sw::parallel_perfect_penalty(), std::nullopt);
  }
  if (!df::process_env("QV_FC_IN_KEY")) {
    EXPECT_TRUE(sw::fc_in_key());
  }
  if (!df::process_env("QV_CLOSE_3V_THIRD")) {
    EXPECT_TRUE(sw::close_3v_third());
  }
}

// ---- the switch table ----

TEST(SwitchTable, HoldsThe132SwitchesByKindWithOffFirst) {
  // The kinds add up to the whole table: 108 + 10 + 2 + 12 = 132. A new switch therefore means
  // changing the total, the count of unique names and the count of its kind.
  const auto all = df::all_switches();
  ASSERT_EQ(all.size(), 132u);
  std::map<df::SwitchKind, int> per_kind;
  std::set<std::string_view> names;
  for (const df::SwitchSpec& s : all) {
    ++per_kind[s.kind];
    names.insert(s.name);
    EXPECT_EQ(s.name.substr(0, 3), "QV_") << s.name;
    if (s.kind == df::SwitchKind::Kill) {
      EXPECT_EQ(s.name.substr(0, 6), "QV_NO_") << s.name;
    }
  }
  EXPECT_EQ(names.size(), 132u);  // no name twice
  EXPECT_EQ(per_kind[df::SwitchKind::Kill], 108);
  EXPECT_EQ(per_kind[df::SwitchKind::OptIn], 10);
  EXPECT_EQ(per_kind[df::SwitchKind::DefaultOn], 2);
  EXPECT_EQ(per_kind[df::SwitchKind::Number], 12);

  // The fields of Off must be the first 67 rows of the switch table, in the same order, since the
  // loop compares names index by index. The size is asserted first, and the names at both ends pin
  // the order further.
  const auto off = df::off_fields();
  ASSERT_EQ(off.size(), 67u);
  for (std::size_t i = 0; i < off.size(); ++i) EXPECT_EQ(all[i].name, off[i].name);
  EXPECT_EQ(off.front().name, "QV_NO_VL_STAGE");
  EXPECT_EQ(off.back().name, "QV_VL7_STAGE");
}

// ---- Off ----

TEST(OffRecord, EachFieldReadsItsOwnVariableOnlyForExactlyOne) {
  // With no variables at all, the record equals a default-built one, so default values and absent
  // variables mean the same.
  EXPECT_EQ(Off::from_rule(env_of({})), Off{});
  // Every variable at "1" gives a record with exactly that field set.
  for (const df::OffField& f : df::off_fields()) {
    const Off off = Off::from_rule(env_of({{std::string(f.name), "1"}}));
    Off expected;
    // f.field is a pointer to member, so the expected record is built without naming the field.
    // Comparing whole records also shows that no other field was touched.
    expected.*(f.field) = true;
    EXPECT_EQ(off, expected) << f.name;
  }
  const Off loose = Off::from_rule(env_of({{"QV_NO_VL_STAGE", "true"}, {"QV_NO_TUNE_BASS", " 1"},
                                           {"QV_VL7_STAGE", "yes"}, {"QV_NO_HELD_HOLD", "01"}}));
  EXPECT_EQ(loose, Off{});
}

// ---- the defaults step ----

TEST(DefaultsStep, BasicTriadsTwoVoicesAboveGetsThePresetLanesAndTheProductionStage) {
  // The lanes are optional, so comparing one with false demands that the step stored false; a lane
  // left unset would not be equal. This is how the test tells a lane that is switched off from one
  // that was never filled.
  const OracleInput r = filled(request("basic-triads", "above", 2));
  EXPECT_EQ(r.register_lift, false);
  EXPECT_EQ(r.register_keyboard_ceiling, false);
  EXPECT_EQ(r.compaction_lane, false);
  EXPECT_EQ(r.keep_parallel_side_before_stage, true);
  EXPECT_EQ(r.tune_bass_lane, false);
  EXPECT_EQ(r.lane_mode, "two-plus");
  // The preset-independent lanes.
  EXPECT_EQ(r.tune_bass_dominants, true);
  EXPECT_EQ(r.tune_bass_opening, true);
  EXPECT_EQ(r.tune_bass_tonic, true);
  EXPECT_EQ(r.register_lift_skip_single, true);
  EXPECT_EQ(r.register_note_context, true);
  EXPECT_EQ(r.parallel_side_lane, true);
  EXPECT_EQ(r.parallel_both_sides, true);
  EXPECT_EQ(r.melody_lookup_by_time, true);
  EXPECT_EQ(r.melody_lookup_by_time_everywhere, true);
  EXPECT_EQ(r.humanize_floor, true);
  // Lanes the step never fills.
  EXPECT_FALSE(r.register_lift_song_wide || r.register_lift_every_note || r.keep_refused_positions ||
               r.parallel_side_for_stage || r.strong_phrase_starts || r.hp7a_spacing_lane);
  EXPECT_FALSE(r.vl1_voicing || r.pinned_positions);

  // Asserted before the record is read through the pointer operator, which needs a value to be
  // present.
  ASSERT_TRUE(r.vl_stage.has_value());
  EXPECT_EQ(r.vl_stage->cap_headroom_pct, 125);
  EXPECT_EQ(r.vl_stage->price_leaps, 2);
  EXPECT_EQ(r.vl_stage->one_voice_off, 63);
  EXPECT_EQ(r.vl_stage->guard_mask, 31);
  // Ties the two entry points together: the step must store exactly what stage_for builds from the
  // same switches.
  EXPECT_EQ(*r.vl_stage, df::stage_for(Off{}));
}

// Runs the step with no switches set, so the differences between rows come from preset, placement
// and voice count alone. Presets and placements are matched by exact text: "Basic-Triads" and
// "Both" get the general values.
TEST(DefaultsStep, PresetDependentLaneDefaults) {
  struct Case {
    const char* preset;
    std::optional<std::string> placement;
    double voices;
    bool tune, lift, ceiling, compaction, lookup, keep_side;
  };
  // For basic-triads placed above, the rounded voice count decides the lift: 2.4 rounds to 2 and
  // leaves it off, while 2.5 rounds to 3 and turns it on. Placement "both" leaves it off even with
  // three voices, and no placement turns it on. In pedal-bass the lookup lanes are the only ones
  // among these that differ from the general values.
  const Case cases[] = {
      {"basic-triads", "above", 2, false, false, false, false, true, true},
      {"basic-triads", "above", 2.5, false, true, false, false, true, true},  // rounds to 3
      {"basic-triads", "above", 1.5, false, false, false, false, true, true},  // rounds to 2
      {"basic-triads", "above", 2.4, false, false, false, false, true, true},
      {"basic-triads", "below", 2, false, true, false, false, true, true},
      {"basic-triads", "both", 3, false, false, false, false, true, true},
      {"basic-triads", std::nullopt, 2, false, true, false, false, true, true},
      {"four-part-satb", "both", 3, false, true, true, true, true, false},
      {"pedal-bass", "below", 2, true, true, true, true, false, false},
      {"quartal-voicings", "both", 3, true, false, false, true, true, false},
      {"quartal-voicings", "Both", 3, true, true, true, true, true, false},  // case matters
      {"quartal-voicings", "above", 2, true, true, true, true, true, false},
      {"close-harmony", "both", 2, true, true, true, true, true, false},
      {"Basic-Triads", "above", 2, true, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    const OracleInput r = filled(request(c.preset, c.placement, c.voices));
    const std::string where = std::string(c.preset) + " " + c.placement.value_or("(none)") + " " +
                              std::to_string(c.voices);
    EXPECT_EQ(r.tune_bass_lane, c.tune) << where;
    EXPECT_EQ(r.register_lift, c.lift) << where;
    EXPECT_EQ(r.register_keyboard_ceiling, c.ceiling) << where;
    EXPECT_EQ(r.compaction_lane, c.compaction) << where;
    EXPECT_EQ(r.melody_lookup_by_time, c.lookup) << where;
    // Both lookup lanes share one expected column because they get the same default in every row.
    EXPECT_EQ(r.melody_lookup_by_time_everywhere, c.lookup) << where;
    EXPECT_EQ(r.keep_parallel_side_before_stage, c.keep_side) << where;
  }
}

// This switch stops the whole step, not just the stage record, so even the lanes that do not
// depend on the preset must stay as they were. Comparing complete requests covers them all.
TEST(DefaultsStep, NoVlStageLeavesTheRequestUntouched) {
  Off off;
  off.no_vl_stage = true;
  const OracleInput before = request("basic-triads", "above", 2);
  EXPECT_EQ(filled(before, off), before);
  // Near misses of "1" do not set the switch: the step runs normally.
  for (const char* text : {"true", " 1", "1 "}) {
    const Off read = Off::from_rule(env_of({{"QV_NO_VL_STAGE", text}}));
    const OracleInput r = filled(before, read);
    EXPECT_TRUE(r.vl_stage.has_value()) << text;
    EXPECT_EQ(r.humanize_floor, true) << text;
  }
}

TEST(DefaultsStep, TuneBassAndCeilingSwitchesLeaveTheirLanesUnset) {
  Off off;
  off.no_tune_bass = true;
  off.no_vl_ceilings = true;
  const OracleInput r = filled(request("close-harmony", "above", 2), off);
  // An optional inside || counts as true as soon as it holds a value, even false. The check
  // therefore proves that these fields were left unset, not that they were set to false.
  EXPECT_FALSE(r.tune_bass_lane || r.tune_bass_dominants || r.tune_bass_opening || r.tune_bass_tonic || r.lane_mode);
  EXPECT_FALSE(r.register_lift || r.register_lift_skip_single || r.register_keyboard_ceiling ||
               r.register_note_context);
  // The two switches reach no further than their own groups: compaction, the humanize floor and
  // the stage record are still filled.
  EXPECT_EQ(r.compaction_lane, true);
  EXPECT_EQ(r.humanize_floor, true);
  EXPECT_TRUE(r.vl_stage.has_value());
}

TEST(DefaultsStep, PresetRevertsAndVl7StageMakeTheLaneDefaultsPresetFree) {
  Off reverts;
  reverts.no_preset_reverts = true;
  Off vl7;
  vl7.vl7_stage = true;
  for (const Off& off : {reverts, vl7}) {
    // Without these switches each of the three presets has at least one lane held back, for
    // example the lookup lanes of pedal-bass. Here they must all agree with the general values.
    for (const char* preset : {"basic-triads", "pedal-bass", "quartal-voicings"}) {
      const OracleInput r = filled(request(preset, "both", 3), off);
      EXPECT_EQ(r.tune_bass_lane, true) << preset;
      EXPECT_EQ(r.register_lift, true) << preset;
      EXPECT_EQ(r.register_keyboard_ceiling, true) << preset;
      EXPECT_EQ(r.compaction_lane, true) << preset;
      EXPECT_EQ(r.melody_lookup_by_time, true) << preset;
      EXPECT_EQ(r.keep_parallel_side_before_stage, false) << preset;
    }
  }
}

TEST(DefaultsStep, SetFieldsAreKeptAndASecondRunChangesNothing) {
  // Each preset value is the opposite of what the step would choose: three voices above would give
  // a lift of true, basic-triads a tune_bass_lane of false, and the lane mode would be "two-plus".
  // Finding the old values afterwards proves they were kept.
  OracleInput r = request("basic-triads", "above", 3);
  r.register_lift = false;
  r.tune_bass_lane = true;
  r.lane_mode = "extended";
  // A record with little more than run set differs from the production one, so a replacement by
  // the step would show.
  VlStage own;
  own.run = true;
  r.vl_stage = own;
  const OracleInput once = filled(r);
  EXPECT_EQ(once.register_lift, false);
  EXPECT_EQ(once.tune_bass_lane, true);
  EXPECT_EQ(once.lane_mode, "extended");
  EXPECT_EQ(once.vl_stage, own);
  // Running the step twice must equal running it once, since all it may do is fill gaps and the
  // first run has filled them.
  EXPECT_EQ(filled(once), once);

  const OracleInput plain = filled(request("gospel-voicings", "below", 2));
  EXPECT_EQ(filled(plain), plain);
}

// With "both" the preset alone decides, so the flag may be false and the count 3 or 7. With
// "above" the answer also needs basic-triads, the flag and a count that rounds to 2. NaN fails
// that count test, and a missing placement matches neither branch.
TEST(NarrowCeilingBack, BothPlacementIgnoresTheTwoVoiceRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(df::narrow_ceiling_back("quartal-voicings", "both", false, 3));
  EXPECT_TRUE(df::narrow_ceiling_back("basic-triads", "both", false, 7));
  EXPECT_FALSE(df::narrow_ceiling_back("close-harmony", "both", true, 2));
  EXPECT_TRUE(df::narrow_ceiling_back("basic-triads", "above", true, 2));
  EXPECT_TRUE(df::narrow_ceiling_back("basic-triads", "above", true, 1.5));
  EXPECT_FALSE(df::narrow_ceiling_back("basic-triads", "above", false, 2));
  EXPECT_FALSE(df::narrow_ceiling_back("basic-triads", "above", true, 2.5));
  EXPECT_FALSE(df::narrow_ceiling_back("basic-triads", "above", true, nan));
  EXPECT_FALSE(df::narrow_ceiling_back("basic-triads", std::nullopt, true, 2));
  EXPECT_FALSE(df::narrow_ceiling_back("quartal-voicings", "above", true, 2));
}

// ---- the stage record ----

TEST(StageFor, NoSwitchesGiveTheProductionRecord) {
  // Keeps two sources in step: the record that stage_for builds with no switches set and the one
  // that VlStage::production() returns. The other tests use production() as their starting point.
  const VlStage s = df::stage_for(Off{});
  EXPECT_EQ(s, VlStage::production());
  EXPECT_TRUE(s.run && s.confirmed_passes && s.fp_outer_leap && s.ends_root && s.ends_root_1v);
  EXPECT_TRUE(s.cm_below_off && s.cm_above_off && s.leap_guard && s.leap_guard_2);
  EXPECT_FALSE(s.held_hold || s.held_hold_2);
  EXPECT_EQ(s.counterpoint_mode, 2);
}

TEST(StageFor, MaskSwitchesClearTheirBits) {
  Off off;
  off.no_1v_off_jazz = true;
  off.no_1v_off_full = true;
  // The two switches clear bits 1 and 32 between them: 63 - 1 - 32 = 30.
  EXPECT_EQ(df::stage_for(off).one_voice_off, 30);

  Off guards;
  guards.no_guard_1c = true;
  guards.no_guard_5b = true;
  // Bits 2 and 16 go and 13 is left. The next line checks that the other mask keeps all six of its
  // bits.
  EXPECT_EQ(df::stage_for(guards).guard_mask, 31 - 2 - 16);
  EXPECT_EQ(df::stage_for(guards).one_voice_off, 63);

  // These two options are amounts, not flags, so turning them off means zero: 125 and 2 in the
  // production record both become 0.
  Off numbers;
  numbers.no_cap_headroom = true;
  numbers.no_price_leaps = true;
  EXPECT_EQ(df::stage_for(numbers).cap_headroom_pct, 0);
  EXPECT_EQ(df::stage_for(numbers).price_leaps, 0);
}

// Pointers to members let one loop set a switch by table row and clear the matching options in the
// expected record. Most of the rows clear one option; no_leap_guard clears two.
TEST(StageFor, EachOptionSwitchTurnsOffItsOwnOptions) {
  // Switches that name one option (or two), with the options they clear.
  const std::pair<bool Off::*, std::vector<bool VlStage::*>> cases[] = {
      {&Off::no_stage_cap, {&VlStage::stage_cap}},
      {&Off::no_new_cross, {&VlStage::new_cross}},
      {&Off::no_new_harm, {&VlStage::new_harm}},
      {&Off::no_cm_below_off, {&VlStage::cm_below_off}},
      {&Off::no_ends_root_1v, {&VlStage::ends_root_1v}},
      {&Off::no_fp_outer_leap, {&VlStage::fp_outer_leap}},
      {&Off::no_fp_bass_cap, {&VlStage::fp_bass_cap}},
      {&Off::no_leap_guard, {&VlStage::leap_guard, &VlStage::leap_guard_2}},
  };
  for (const auto& [sw, options] : cases) {
    Off off;
    off.*sw = true;
    VlStage expected = VlStage::production();
    for (bool VlStage::*o : options) expected.*o = false;
    // Whole records are compared, so a switch that also changed an option outside its row would
    // fail here.
    EXPECT_EQ(df::stage_for(off), expected);
  }
  // Every other switch of the step changes the record, never the run switch.
  int changed = 0;
  for (const df::OffField& f : df::off_fields()) {
    Off off;
    off.*(f.field) = true;
    const VlStage s = df::stage_for(off);
    // run stays true even for no_vl_stage. That switch takes effect in the defaults step, which
    // then stores no record, so a direct caller of stage_for has to check it separately.
    EXPECT_TRUE(s.run) << f.name;
    if (s != VlStage::production()) ++changed;
  }
  // All but QV_NO_VL_STAGE, QV_NO_TUNE_BASS, QV_NO_VL_CEILINGS, QV_NO_PRESET_REVERTS
  // and QV_NO_HELD_HOLD (which matters only with QV_VL7_STAGE).
  EXPECT_EQ(changed, 67 - 5);
}

// vl7_stage turns a large group of options off at once but also turns the two held-hold options
// on, which the production record has off. Single switches still apply on top of it.
TEST(StageFor, Vl7StageBuildsTheReducedConfiguration) {
  Off off;
  off.vl7_stage = true;
  const VlStage s = df::stage_for(off);
  EXPECT_TRUE(s.held_hold && s.held_hold_2);
  EXPECT_EQ(s.one_voice_off, 0);
  EXPECT_EQ(s.guard_mask, 0);
  EXPECT_EQ(s.cap_headroom_pct, 0);
  EXPECT_EQ(s.price_leaps, 0);
  // The run options and the options without a switch keep their values.
  EXPECT_TRUE(s.run && s.converge_passes && s.confirmed_passes && s.crossing_guard);
  EXPECT_EQ(s.counterpoint_mode, 2);
  // The five options that only their own switch clears stay on.
  EXPECT_TRUE(s.stage_cap && s.hold_retry && s.ends_root && s.fallback_pass && s.new_cross);
  // The 43 others are off.
  EXPECT_FALSE(s.new_harm || s.fp_bass_cap || s.fp_outer_leap || s.leap_guard || s.leap_guard_2 || s.cm_below_off ||
               s.tie_top || s.hop_scope);

  // no_held_hold has an effect only because vl7_stage is still set in the same record. It clears
  // both held-hold options, while no_hold_retry clears an option that vl7_stage alone leaves on.
  off.no_held_hold = true;
  off.no_hold_retry = true;
  const VlStage quiet = df::stage_for(off);
  EXPECT_FALSE(quiet.held_hold || quiet.held_hold_2);
  EXPECT_FALSE(quiet.hold_retry);

  // And the defaults step under it.
  const OracleInput r = filled(request("basic-triads", "above", 2), Off{.vl7_stage = true});
  // Plain basic-triads gives false here and true for the next field; both flip, because vl7_stage
  // also removes the preset rules from the lanes.
  EXPECT_EQ(r.tune_bass_lane, true);
  EXPECT_EQ(r.keep_parallel_side_before_stage, false);
  EXPECT_EQ(r.vl_stage, df::stage_for(Off{.vl7_stage = true}));
}

// ---- completing a request with every lane off ----

TEST(LaneSwitchesOff, FillsUnsetLanesWithFalseAndKeepsSetFields) {
  // Sets one lane first, so the test shows that lane_switches_off, like the defaults step, writes
  // to empty fields and leaves a chosen value alone.
  OracleInput r = request("basic-triads", "above", 2);
  r.register_lift = true;
  r.lane_switches_off();
  EXPECT_EQ(r.register_lift, true);
  for (const std::optional<bool>* lane :
       {&r.tune_bass_lane, &r.tune_bass_dominants, &r.tune_bass_opening, &r.tune_bass_tonic,
        &r.register_lift_skip_single, &r.register_keyboard_ceiling, &r.register_note_context, &r.compaction_lane,
        &r.parallel_side_lane, &r.parallel_both_sides, &r.melody_lookup_by_time, &r.melody_lookup_by_time_everywhere,
        &r.humanize_floor}) {
    // *lane is still an optional, so this fails for a lane that was left unset as well as for one
    // set to true.
    EXPECT_EQ(*lane, false);
  }
  // Lanes the defaults step does not fill, and keep_parallel_side_before_stage, stay unset.
  EXPECT_FALSE(r.keep_parallel_side_before_stage.has_value());
  EXPECT_FALSE(r.register_lift_song_wide || r.register_lift_every_note || r.keep_refused_positions ||
               r.parallel_side_for_stage || r.strong_phrase_starts || r.hp7a_spacing_lane);
  EXPECT_EQ(r.lane_mode, "registered");
  // The record is stored with its default values and not left empty, so a later defaults step
  // finds the field occupied and does not put the production record there.
  EXPECT_EQ(r.vl_stage, VlStage{});

  // Already-set lane mode and stage record stay.
  OracleInput s = request("basic-triads", "above", 2);
  s.lane_mode = "two-plus";
  s.vl_stage = VlStage::production();
  s.lane_switches_off();
  EXPECT_EQ(s.lane_mode, "two-plus");
  EXPECT_EQ(s.vl_stage, VlStage::production());
  // The defaults step then finds nothing left to fill but keep_parallel_side_before_stage.
  OracleInput t = s;
  // t is a copy that goes through the defaults step, while s becomes the expected result by hand.
  // For basic-triads the one remaining lane is filled with true, and any other difference would
  // mean that lane_switches_off had left a gap.
  df::fill_1_1_with(t, Off{});
  s.keep_parallel_side_before_stage = true;
  EXPECT_EQ(t, s);
}
