/*
 * Turns the text of environment variables into switch values and uses them to fill request fields
 * that a caller left unset. Text goes from process_env through one of the small reading rules and
 * ends as a flag, a number or a field of an Off record. fill_1_1_with combines that record with
 * the request's preset, placement and voice count, and stage_for derives the stage record from the
 * same flags, starting from the production settings. Process-wide values sit in function-local
 * statics, so changing a variable after its first read through them has no effect.
 */
#include "request/defaults.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "request/input_adapter.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/utf8.hpp"

namespace harmony_core::engine::defaults {

namespace {

// Works by code point rather than by byte, so a white-space character of several bytes is removed
// whole. The result is a view into the caller's text and must not outlive it.
std::string_view trim_white_space(std::string_view s) {
  char32_t cp = 0;
  while (!s.empty()) {
    const std::size_t len = tsr::utf8::decode(s, 0, cp);
    // A decoded length of 0 has to end the loop, because removing nothing from the front would
    // repeat it forever.
    if (len == 0 || !tsr::utf8::is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  // UTF-8 has to be decoded forwards, so each round looks for a candidate first byte and decodes
  // from there. The step back stops after three bytes, as no code point is longer than four.
  while (!s.empty()) {
    // Start of the last code point: step back over continuation bytes.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0u) == 0x80u) --start;
    const std::size_t len = tsr::utf8::decode(s, start, cp);
    // The decoded character must end exactly at the end of the text. Otherwise the tail is not one
    // whole character and stays in place.
    if (len != s.size() - start || !tsr::utf8::is_white_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

// Folds only the first argument, so the second must already be lower case. The letter test is
// plain ASCII and does not depend on the locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- Reading environment variables ----

EnvText process_env(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary
  // copy of the name.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  // The value is copied at once, since the storage behind getenv's pointer may change when the
  // environment is modified.
  std::string text(value);
  if (!tsr::utf8::is_valid(text)) return std::nullopt;
  return text;
}

bool is_set(const EnvText& text) { return text && *text == "1"; }

// Absent, empty and "false" all leave the feature on, because only the exact text "0" counts as
// off.
bool default_on(const EnvText& text) { return !(text && *text == "0"); }

// Splits the text by hand into sign, whole digits, fraction and exponent, then rebuilds a plain
// form for from_chars. For example " -2.5e3 " is trimmed, loses its sign, becomes "2.5e3" and
// gives -2500. "1e", "0x10" and "1 2" give nothing.
std::optional<double> parse_number(std::string_view text) {
  std::string_view s = trim_white_space(text);
  bool negative = false;
  // Takes one sign at most, so "--1" still starts with a minus sign afterwards and fails for want
  // of digits.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const auto sign = [negative](double d) { return negative ? -d : d; };
  if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity"))
    return sign(std::numeric_limits<double>::infinity());
  // The sign is dropped here, so "-nan" and "nan" give the same quiet NaN.
  if (equals_ignoring_ascii_case(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e [sign] digits], with at least one mantissa digit.
  std::size_t i = 0;
  while (i < s.size() && is_digit(s[i])) ++i;
  const std::string_view int_digits = s.substr(0, i);
  std::string_view frac_digits;
  if (i < s.size() && s[i] == '.') {
    const std::size_t from = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_digits = s.substr(from, i - from);
  }
  // Catches ".", "e5" and also empty or blank text, so a caller that treats blank text differently
  // must test for it before calling.
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  // This number serves only the out-of-range decision further down. The ordinary conversion uses
  // the digits kept in exp_text.
  std::int64_t exponent = 0;
  std::string_view exp_text;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    const std::size_t from = ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    const std::size_t digits_from = i;
    // Digits beyond the limit are still consumed but no longer added. The largest value reachable
    // is 9,999,999,999, so the 64-bit integer cannot overflow however long the exponent is.
    while (i < s.size() && is_digit(s[i])) {
      // Saturate: far beyond any double's range either way.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    // An exponent mark without digits, as in "1e" or "1e+", rejects the whole text instead of
    // reading it as 1.
    if (i == digits_from) return std::nullopt;
    if (exp_negative) exponent = -exponent;
    // Starts at the exponent's sign, if there is one. from_chars accepts a plus sign there, though
    // not at the front of a number.
    exp_text = s.substr(from, i - from);
  }
  // Trailing characters reject the text, so "3 beats" is not read as 3.
  if (i != s.size()) return std::nullopt;

  // The unsigned text in a form the converter accepts ("5." and ".5" included).
  std::string canonical(int_digits.empty() ? std::string_view("0") : int_digits);
  if (!frac_digits.empty()) canonical.append(".").append(frac_digits);
  if (!exp_text.empty()) canonical.append("e").append(exp_text);
  double value = 0;
  // from_chars ignores the locale, so the decimal separator is a point on every system. It refuses
  // a leading plus, which is one reason the sign is handled separately.
  const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  // from_chars reports the same error for too large and too small and leaves value unchanged, so
  // the result has to be chosen here.
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero: decide by the decimal exponent
    // of the leading non-zero digit.
    const std::string digits = std::string(int_digits) + std::string(frac_digits);
    const std::size_t lead = digits.find_first_not_of('0');
    // With zero digits alone there is no leading digit to measure, and the number is zero whatever
    // its exponent.
    if (lead == std::string::npos) return sign(0.0);
    // Gives the power of ten of the first non-zero digit. "1234e400" gives 400 + 4 - 1 - 0 = 403
    // and so infinity. "0.001e-400" has the joined digits "0001" with the lead at index 3, giving
    // -400 + 1 - 1 - 3 = -403 and so zero.
    const std::int64_t magnitude =
        exponent + static_cast<std::int64_t>(int_digits.size()) - 1 - static_cast<std::int64_t>(lead);
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != canonical.data() + canonical.size()) {
    return std::nullopt;
  }
  // The sign is applied last, so an overflowing "-1e999" becomes negative infinity and "-0" keeps
  // its negative zero.
  return sign(value);
}

// Infinity and NaN count as parsed values and reach the caller. The text "inf" gives infinity, not
// the fallback.
double number_or(const EnvText& text, double fallback) {
  if (!text) return fallback;
  return parse_number(*text).value_or(fallback);
}

double weight_or(const EnvText& text, double fallback) {
  if (!text) return fallback;
  // This test must come before parsing, because parse_number returns nothing for blank text and
  // for "abc" alike, while here the first means 0 and the second the fallback.
  if (trim_white_space(*text).empty()) return 0.0;
  const std::optional<double> value = parse_number(*text);
  if (!value || !std::isfinite(*value)) return fallback;
  return *value;
}

// Zero is a real override. A caller must therefore test whether a value is present, not whether it
// is non-zero.
std::optional<double> finite_override(const EnvText& text) {
  if (!text) return std::nullopt;
  const std::optional<double> value = parse_number(*text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// ---- The switch table ----

namespace {

// One row ties a variable name to its field, and both from_rule and all_switches walk this table,
// so a new field of Off needs a row here to be read at all. The declared size must match the rows:
// a missing row would leave an empty name and a null member pointer, which from_rule would then
// dereference.
constexpr std::array<OffField, 67> kOffFields = {{
    {"QV_NO_VL_STAGE", &Off::no_vl_stage},
    {"QV_NO_TUNE_BASS", &Off::no_tune_bass},
    {"QV_NO_VL_CEILINGS", &Off::no_vl_ceilings},
    {"QV_NO_HELD_HOLD", &Off::no_held_hold},
    {"QV_NO_STAGE_CAP", &Off::no_stage_cap},
    {"QV_NO_HOLD_RETRY", &Off::no_hold_retry},
    {"QV_NO_ENDS_ROOT", &Off::no_ends_root},
    {"QV_NO_FALLBACK_PASS", &Off::no_fallback_pass},
    {"QV_NO_NEW_CROSS", &Off::no_new_cross},
    {"QV_NO_NEW_HARM", &Off::no_new_harm},
    {"QV_NO_KEEP_THIRDS", &Off::no_keep_thirds},
    {"QV_NO_MEMBER_RUBS", &Off::no_member_rubs},
    {"QV_NO_NEW_FROZEN", &Off::no_new_frozen},
    {"QV_NO_MEMBER_RUBS_PARTS", &Off::no_member_rubs_parts},
    {"QV_NO_KEEP_KEY", &Off::no_keep_key},
    {"QV_NO_RUN_RELABEL_WIDE", &Off::no_run_relabel_wide},
    {"QV_NO_STILL_LINE", &Off::no_still_line},
    {"QV_NO_PRICE_LEAPS", &Off::no_price_leaps},
    {"QV_NO_GUARD_PROPER_ORDER", &Off::no_guard_proper_order},
    {"QV_NO_GUARD_INHERITED", &Off::no_guard_inherited},
    {"QV_NO_SIXFOUR_KEPT_FIRST", &Off::no_sixfour_kept_first},
    {"QV_NO_STILL_LEAPS_FOUR_STYLES", &Off::no_still_leaps_four_styles},
    {"QV_NO_CAP_HEADROOM", &Off::no_cap_headroom},
    {"QV_NO_HEADROOM_FOUR_STYLES", &Off::no_headroom_four_styles},
    {"QV_NO_STILL_LEAPS_NO_NEW", &Off::no_still_leaps_no_new},
    {"QV_NO_GUARD_RERUN_BOUNDED", &Off::no_guard_rerun_bounded},
    {"QV_NO_STILL_LEAPS_NO_COLLAPSE", &Off::no_still_leaps_no_collapse},
    {"QV_NO_STILL_LEAPS_RATE_TOP", &Off::no_still_leaps_rate_top},
    {"QV_NO_COLLAPSE_BAR_EXCUSE", &Off::no_collapse_bar_excuse},
    {"QV_NO_TIE_SHADOW", &Off::no_tie_shadow},
    {"QV_NO_TIE_COMPLETE", &Off::no_tie_complete},
    {"QV_NO_TIE_TOP", &Off::no_tie_top},
    {"QV_NO_CM_BELOW_OFF", &Off::no_cm_below_off},
    {"QV_NO_CM_ABOVE_OFF", &Off::no_cm_above_off},
    {"QV_NO_FROZEN_SWEEP", &Off::no_frozen_sweep},
    {"QV_NO_COLLAPSE_SCOPED", &Off::no_collapse_scoped},
    {"QV_NO_FIFTHS_SCOPED", &Off::no_fifths_scoped},
    {"QV_NO_CONTRARY_SCOPED", &Off::no_contrary_scoped},
    {"QV_NO_KEEP_FINAL_ROOT", &Off::no_keep_final_root},
    {"QV_NO_TRITONE_SCOPED", &Off::no_tritone_scoped},
    {"QV_NO_WINDOWS_SCOPED", &Off::no_windows_scoped},
    {"QV_NO_CLOSENESS_KEEP", &Off::no_closeness_keep},
    {"QV_NO_HOP_GUARD", &Off::no_hop_guard},
    {"QV_NO_VERTICAL_GUARD", &Off::no_vertical_guard},
    {"QV_NO_SEV7_GUARD", &Off::no_sev7_guard},
    {"QV_NO_1V_OFF_FULL", &Off::no_1v_off_full},
    {"QV_NO_1V_OFF_FOURPART", &Off::no_1v_off_fourpart},
    {"QV_NO_1V_OFF_SOULFUL", &Off::no_1v_off_soulful},
    {"QV_NO_1V_OFF_SMOOTH", &Off::no_1v_off_smooth},
    {"QV_NO_1V_OFF_CLOSE", &Off::no_1v_off_close},
    {"QV_NO_1V_OFF_JAZZ", &Off::no_1v_off_jazz},
    {"QV_NO_GUARD_1B", &Off::no_guard_1b},
    {"QV_NO_GUARD_1C", &Off::no_guard_1c},
    {"QV_NO_GUARD_7A", &Off::no_guard_7a},
    {"QV_NO_GUARD_7B", &Off::no_guard_7b},
    {"QV_NO_GUARD_5B", &Off::no_guard_5b},
    {"QV_NO_FP_OVERLAP", &Off::no_fp_overlap},
    {"QV_NO_FP_CROSS", &Off::no_fp_cross},
    {"QV_NO_HOP_SCOPE", &Off::no_hop_scope},
    {"QV_NO_ENDS_ROOT_1V", &Off::no_ends_root_1v},
    {"QV_NO_LEAP_GUARD", &Off::no_leap_guard},
    {"QV_NO_STATIC_SCOPED", &Off::no_static_scoped},
    {"QV_NO_CROSS_WIDE_SCOPED", &Off::no_cross_wide_scoped},
    {"QV_NO_FP_OUTER_LEAP", &Off::no_fp_outer_leap},
    {"QV_NO_FP_BASS_CAP", &Off::no_fp_bass_cap},
    {"QV_NO_PRESET_REVERTS", &Off::no_preset_reverts},
    {"QV_VL7_STAGE", &Off::vl7_stage},
}};

// Lists names and kinds only. The accessors further down neither consult this table nor take their
// fallbacks from it, so a change of name or kind has to be made in both places.
constexpr std::array<SwitchSpec, 65> kOtherSwitches = {{
    {"QV_METER_MODEL", SwitchKind::OptIn},
    {"QV_NO_BVII", SwitchKind::Kill},
    {"QV_BVII_MIN_BEAT", SwitchKind::Number},
    {"QV_NO_MINOR_V", SwitchKind::Kill},
    {"QV_MINOR_V_MIN_BEAT", SwitchKind::Number},
    {"QV_NO_DORIAN_IV", SwitchKind::Kill},
    {"QV_DORIAN_IV_MIN_BEAT", SwitchKind::Number},
    {"QV_DORIAN_IV_MIN_DUR", SwitchKind::Number},
    {"QV_PT_HOLD", SwitchKind::OptIn},
    {"QV_PT_HOLD_WEIGHT", SwitchKind::Number},
    {"QV_R3_HOLD_SHARE", SwitchKind::Number},
    {"QV_NO_RESOLUTION", SwitchKind::Kill},
    {"QV_RESOLUTION_WEIGHT", SwitchKind::Number},
    {"QV_RESOLUTION_INTERIOR_WEIGHT", SwitchKind::Number},
    {"QV_NO_METRICAL_ONSET", SwitchKind::Kill},
    {"QV_METRICAL_ONSET_WEIGHT", SwitchKind::Number},
    {"QV_NO_MIH", SwitchKind::Kill},
    {"QV_MIH_WEIGHT", SwitchKind::Number},
    {"QV_NO_ENDING_RESOLVE", SwitchKind::Kill},
    {"QV_NO_FINAL_NOTE_CHORD", SwitchKind::Kill},
    {"QV_APPLIED_DOMINANTS", SwitchKind::OptIn},
    {"QV_LARGE_LEAP_PENALTY", SwitchKind::Number},
    {"QV_PARALLEL_PERFECT_PENALTY", SwitchKind::Number},
    {"QV_NO_CLOSE_TIER2_THIRD", SwitchKind::Kill},
    {"QV_FILL_SIDE", SwitchKind::OptIn},
    {"QV_NO_APPLIED_LT_GUARD", SwitchKind::Kill},
    {"QV_NO_KEYBOARD_CLAMP", SwitchKind::Kill},
    {"QV_NO_LEGATO_REPEAT_TRIM", SwitchKind::Kill},
    {"QV_NO_SMOOTH_ABOVE_REVOICE", SwitchKind::Kill},
    {"QV_NO_SOULFUL_ABOVE_REVOICE", SwitchKind::Kill},
    {"QV_FC_IN_KEY", SwitchKind::DefaultOn},
    {"QV_NO_BASS_GUARD", SwitchKind::Kill},
    {"QV_NO_ROOT_BASS", SwitchKind::Kill},
    {"QV_NO_CHORD_COVERAGE", SwitchKind::Kill},
    {"QV_NO_CLOSE_PARALLEL_BREAK", SwitchKind::Kill},
    {"QV_NO_SPACING_REBUILD", SwitchKind::Kill},
    {"QV_NO_CONTOUR_REVOICE", SwitchKind::Kill},
    {"QV_PEAK_YIELD", SwitchKind::OptIn},
    {"QV_NO_CROWDING", SwitchKind::Kill},
    {"QV_NO_CROWDING_LINE_ORDER", SwitchKind::Kill},
    {"QV_NO_CROWDING_LONE_SKIP", SwitchKind::Kill},
    {"QV_CLOSENESS_FIX_AB", SwitchKind::OptIn},
    {"QV_NO_CLOSENESS", SwitchKind::Kill},
    {"QV_VL_STAGE", SwitchKind::OptIn},
    {"QV_NO_HUMANIZE_AFTER_STAGE", SwitchKind::Kill},
    {"QV_NO_ARTICULATION_AFTER_STAGE", SwitchKind::Kill},
    {"QV_NO_SPACING_POSITION", SwitchKind::Kill},
    {"QV_NO_VL1_VOICING", SwitchKind::Kill},
    {"QV_NO_VL1_FILL_GUARD", SwitchKind::Kill},
    {"QV_NO_VL1_MELODY_COVERAGE", SwitchKind::Kill},
    {"QV_NO_VL1_ANSWER2_OCTAVES", SwitchKind::Kill},
    {"QV_NO_VL1_ANSWER2_FIFTHS", SwitchKind::Kill},
    {"QV_NO_VL1_SIX_FOUR", SwitchKind::Kill},
    {"QV_NO_VL1_THIRD_GUARD", SwitchKind::Kill},
    {"QV_NO_VL1_PART_ORDER", SwitchKind::Kill},
    {"QV_VL1_FILL_KEEP_ORDER", SwitchKind::OptIn},
    {"QV_NO_MELODY_TRANSPARENCY", SwitchKind::Kill},
    {"QV_NO_HP7A_SPACING", SwitchKind::Kill},
    {"QV_NO_CLOSE_ADAPTER_REHOLLOW", SwitchKind::Kill},
    {"QV_CLOSE_3V_THIRD", SwitchKind::DefaultOn},
    {"QV_NO_QUARTAL_3V_ABOVE_STACK", SwitchKind::Kill},
    {"QV_NO_INTERVAL_ENDING_HOME", SwitchKind::Kill},
    {"QV_NO_LIL_RESPREAD", SwitchKind::Kill},
    {"QV_NO_THIRDS_2V_BELOW_STRICT", SwitchKind::Kill},
    {"QV_SIXTHS_FIFTH_RESCUE", SwitchKind::OptIn},
}};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const OffField> off_fields() { return kOffFields; }

// The joined list is built on the first call and kept in a static vector, which is what keeps the
// returned span valid after the function ends. Its 67 and 65 rows give the 132 entries.
std::span<const SwitchSpec> all_switches() {
  static const std::vector<SwitchSpec> table = [] {
    std::vector<SwitchSpec> all;
    // The kind is not stored in kOffFields, so it is worked out here. vl7_stage is the one field
    // whose "1" turns something on, and every other row is a kill switch.
    for (const OffField& f : kOffFields)
      all.push_back({f.name, f.field == &Off::vl7_stage ? SwitchKind::OptIn : SwitchKind::Kill});
    all.insert(all.end(), kOtherSwitches.begin(), kOtherSwitches.end());
    return all;
  }();
  return table;
}

// ---- The defaults step ----

Off Off::from_env() {
  static const Off process_off = from_rule();
  return process_off;
}

// Not cached: each call reads the environment again, so its result can differ from that of
// from_env once variables have changed.
Off Off::from_rule() { return from_rule(process_env); }

Off Off::from_rule(const EnvLookup& env) {
  Off off;
  // Calls the lookup once per row in table order. The lookup must hold a callable, as calling an
  // empty std::function throws.
  for (const OffField& f : kOffFields) off.*(f.field) = is_set(env(f.name));
  return off;
}

bool narrow_ceiling_back(std::string_view preset, const std::optional<std::string>& placement, bool two_voice_rule,
                         double voice_count) {
  // Placement "both" is decided here alone, and the two-voice rule below is not reached for it.
  if (placement && *placement == "both") return preset == "quartal-voicings" || preset == "basic-triads";
  if (!two_voice_rule || preset != "basic-triads") return false;
  // The count is rounded half away from zero: 1.6 becomes 2 and passes, while 2.5 becomes 3 and
  // does not. A plain cast of a double outside the integer's range would be undefined, hence
  // saturating_cast.
  const auto voices = tsr::saturating_cast<std::int64_t>(std::round(voice_count));
  // An absent placement gives false here, just as it fails the test for "both" above.
  return voices == 2 && placement && *placement == "above";
}

// Defaults are worked out first and then written into empty fields only, so whatever the caller
// supplied wins over preset and switches. The one thing read besides the request is the Off record
// passed in, which lets a test call this without touching the environment.
void fill_1_1_with(OracleInput& request, const Off& off) {
  // Leaves the request entirely as it came: the lane mode and the stage record stay unset too.
  if (off.no_vl_stage) return;

  // These starting values hold for presets without an exception below, and for every preset when
  // no_preset_reverts or vl7_stage is set.
  bool tune_default = true;
  bool lift_default = true;
  bool ceiling_default = true;
  bool compaction_default = true;
  bool lookup_default = true;
  bool keep_side_default = false;
  if (!off.no_preset_reverts && !off.vl7_stage) {
    const std::string& preset = request.preset;
    const bool placed_both = request.placement && *request.placement == "both";
    // For "basic-triads" placed "both", tune, lift, ceiling and compaction become false, while
    // lookup and keep-side become true. For "quartal-voicings" placed "both", only lift and
    // ceiling become false.
    tune_default = preset != "four-part-satb" && preset != "basic-triads";
    // With the two-voice rule on, "basic-triads" also loses the lift for two voices "above". At
    // three voices "above" it keeps the lift, although its ceiling default is false in both cases.
    lift_default = !narrow_ceiling_back(preset, request.placement, true, request.voiceCount);
    ceiling_default = preset != "basic-triads" && !(placed_both && preset == "quartal-voicings");
    compaction_default = preset != "basic-triads";
    lookup_default = preset != "pedal-bass";
    keep_side_default = preset == "basic-triads";
  }

  // Tests whether a value is present, not what it is, so an explicit false from the caller
  // survives.
  const auto fill = [](std::optional<bool>& lane, bool value) {
    if (!lane) lane = value;
  };
  // When its switch is set, this group stays unset rather than being written as false. Later
  // readers must therefore cope with empty fields. The ceilings group below works the same way.
  if (!off.no_tune_bass) {
    fill(request.tune_bass_lane, tune_default);
    fill(request.tune_bass_dominants, true);
    // Written out by hand because the helper takes optional booleans and this field holds text.
    if (!request.lane_mode) request.lane_mode = "two-plus";
    fill(request.tune_bass_opening, true);
    fill(request.tune_bass_tonic, true);
  }
  if (!off.no_vl_ceilings) {
    fill(request.register_lift, lift_default);
    fill(request.register_lift_skip_single, true);
    fill(request.register_keyboard_ceiling, ceiling_default);
    fill(request.register_note_context, true);
  }
  // The lanes from here on have no switch of their own in this step. Only no_vl_stage, or a value
  // already present, keeps them from being filled.
  fill(request.compaction_lane, compaction_default);
  fill(request.parallel_side_lane, true);
  fill(request.parallel_both_sides, true);
  fill(request.melody_lookup_by_time, lookup_default);
  fill(request.melody_lookup_by_time_everywhere, lookup_default);
  fill(request.humanize_floor, true);
  fill(request.keep_parallel_side_before_stage, keep_side_default);

  // A record supplied by the caller is kept whole. Its fields are not merged with the switches.
  if (!request.vl_stage) request.vl_stage = stage_for(off);
}

void fill_1_1(OracleInput& request) { fill_1_1_with(request, Off::from_env()); }

namespace {

// Pairs a switch in Off with the stage option it clears, so stage_for can loop over tables instead
// of testing each by name. A switch may appear in more than one row: no_leap_guard clears both
// leap_guard and leap_guard_2.
struct StageOption {
  bool Off::*cleared_by;
  bool VlStage::*option;
};

// Options that their switch or the reduced configuration turns off.
constexpr std::array<StageOption, 44> kReducibleOptions = {{
    {&Off::no_new_harm, &VlStage::new_harm},
    {&Off::no_keep_thirds, &VlStage::keep_thirds},
    {&Off::no_member_rubs, &VlStage::member_rubs},
    {&Off::no_new_frozen, &VlStage::new_frozen},
    {&Off::no_member_rubs_parts, &VlStage::member_rubs_parts},
    {&Off::no_keep_key, &VlStage::keep_key},
    {&Off::no_run_relabel_wide, &VlStage::run_relabel_wide},
    {&Off::no_still_line, &VlStage::still_line},
    {&Off::no_guard_proper_order, &VlStage::guard_proper_order},
    {&Off::no_guard_inherited, &VlStage::guard_inherited},
    {&Off::no_sixfour_kept_first, &VlStage::sixfour_kept_first},
    {&Off::no_still_leaps_four_styles, &VlStage::still_leaps_four_styles},
    {&Off::no_headroom_four_styles, &VlStage::headroom_four_styles},
    {&Off::no_still_leaps_no_new, &VlStage::still_leaps_no_new},
    {&Off::no_guard_rerun_bounded, &VlStage::guard_rerun_bounded},
    {&Off::no_still_leaps_no_collapse, &VlStage::still_leaps_no_collapse},
    {&Off::no_still_leaps_rate_top, &VlStage::still_leaps_rate_top},
    {&Off::no_collapse_bar_excuse, &VlStage::collapse_bar_excuse},
    {&Off::no_tie_shadow, &VlStage::tie_shadow},
    {&Off::no_tie_complete, &VlStage::tie_complete},
    {&Off::no_tie_top, &VlStage::tie_top},
    {&Off::no_cm_below_off, &VlStage::cm_below_off},
    {&Off::no_cm_above_off, &VlStage::cm_above_off},
    {&Off::no_frozen_sweep, &VlStage::frozen_sweep},
    {&Off::no_collapse_scoped, &VlStage::collapse_scoped},
    {&Off::no_fifths_scoped, &VlStage::fifths_scoped},
    {&Off::no_contrary_scoped, &VlStage::contrary_scoped},
    {&Off::no_keep_final_root, &VlStage::keep_final_root},
    {&Off::no_tritone_scoped, &VlStage::tritone_scoped},
    {&Off::no_windows_scoped, &VlStage::windows_scoped},
    {&Off::no_closeness_keep, &VlStage::closeness_keep},
    {&Off::no_hop_guard, &VlStage::hop_guard},
    {&Off::no_vertical_guard, &VlStage::vertical_guard},
    {&Off::no_sev7_guard, &VlStage::sev7_guard},
    {&Off::no_fp_overlap, &VlStage::fp_overlap},
    {&Off::no_fp_cross, &VlStage::fp_cross},
    {&Off::no_hop_scope, &VlStage::hop_scope},
    {&Off::no_ends_root_1v, &VlStage::ends_root_1v},
    {&Off::no_leap_guard, &VlStage::leap_guard},
    {&Off::no_leap_guard, &VlStage::leap_guard_2},
    {&Off::no_static_scoped, &VlStage::static_scoped},
    {&Off::no_cross_wide_scoped, &VlStage::cross_wide_scoped},
    {&Off::no_fp_outer_leap, &VlStage::fp_outer_leap},
    {&Off::no_fp_bass_cap, &VlStage::fp_bass_cap},
}};

// Options that only their own switch turns off.
constexpr std::array<StageOption, 5> kKeptOptions = {{
    {&Off::no_stage_cap, &VlStage::stage_cap},
    {&Off::no_hold_retry, &VlStage::hold_retry},
    {&Off::no_ends_root, &VlStage::ends_root},
    {&Off::no_fallback_pass, &VlStage::fallback_pass},
    {&Off::no_new_cross, &VlStage::new_cross},
}};

// The bit member is the mask value itself, not a bit position, as clear_bits inverts it directly.
struct MaskBit {
  bool Off::*cleared_by;
  std::uint8_t bit;
};

// Switch names and bit names do not match word for word, so take the pairing from these rows: full
// goes with BasicTriads, soulful with Gospel and jazz with Quartal.
constexpr std::array<MaskBit, 6> kOneVoiceBits = {{
    {&Off::no_1v_off_full, voice_leading_stage::kOneVoiceBasicTriads},
    {&Off::no_1v_off_fourpart, voice_leading_stage::kOneVoiceFourPartSatb},
    {&Off::no_1v_off_soulful, voice_leading_stage::kOneVoiceGospel},
    {&Off::no_1v_off_smooth, voice_leading_stage::kOneVoiceSmoothPop},
    {&Off::no_1v_off_close, voice_leading_stage::kOneVoiceCloseHarmony},
    {&Off::no_1v_off_jazz, voice_leading_stage::kOneVoiceQuartal},
}};

constexpr std::array<MaskBit, 5> kGuardBits = {{
    {&Off::no_guard_1b, 1},
    {&Off::no_guard_1c, 2},
    {&Off::no_guard_7a, 4},
    {&Off::no_guard_7b, 8},
    {&Off::no_guard_5b, 16},
}};

// Can only remove bits, so one that is missing from the incoming mask stays missing. With
// kGuardBits, a mask of 31 and no_guard_7a set gives 27. The cast is there because the bit
// operators work on int and the result must return to eight bits.
std::uint8_t clear_bits(std::uint8_t mask, const Off& off, std::span<const MaskBit> bits) {
  for (const MaskBit& b : bits) {
    if (off.*(b.cleared_by)) mask = static_cast<std::uint8_t>(mask & ~b.bit);
  }
  return mask;
}

}  // namespace

// Does not look at no_vl_stage, so a direct caller gets a full record even when that switch is
// set. Only fill_1_1_with honours it.
VlStage stage_for(const Off& off) {
  // The reduced configuration of QV_VL7_STAGE.
  const bool reduced = off.vl7_stage;
  VlStage stage = VlStage::production();
  // These two settings are numbers rather than flags, so they are set to zero here instead of
  // through the option tables.
  if (off.no_cap_headroom || reduced) stage.cap_headroom_pct = 0;
  if (off.no_price_leaps || reduced) stage.price_leaps = 0;
  // In the reduced configuration both masks are zero outright and their individual switches make
  // no difference.
  stage.one_voice_off = reduced ? std::uint8_t{0} : clear_bits(stage.one_voice_off, off, kOneVoiceBits);
  stage.guard_mask = reduced ? std::uint8_t{0} : clear_bits(stage.guard_mask, off, kGuardBits);
  // Runs opposite to the other options: the hold is on only in the reduced configuration, and
  // no_held_hold matters only there. Whatever the production record holds for it is overwritten.
  stage.held_hold = reduced && !off.no_held_hold;
  stage.held_hold_2 = stage.held_hold;
  // These options survive the reduced configuration. With vl7_stage and no_stage_cap both set,
  // stage_cap is cleared while hold_retry keeps its production value.
  for (const StageOption& o : kKeptOptions) {
    if (off.*(o.cleared_by)) stage.*(o.option) = false;
  }
  // Nothing is ever set to true here, so an option that the production record leaves off stays
  // off.
  for (const StageOption& o : kReducibleOptions) {
    if (off.*(o.cleared_by) || reduced) stage.*(o.option) = false;
  }
  return stage;
}

// ---- Switches read by other stages ----

namespace switches {

// The accessors below share this shape. C++ runs a local static's initialiser once, even if
// several threads make the first call together, and later calls return the stored value. A test
// that wants another value must set the variable before the first call in the process.
bool meter_model() {
  static const bool value = is_set(process_env("QV_METER_MODEL"));
  return value;
}

// Read independently of bvii_min_beat, which returns its number whether or not this switch is set.
// Callers have to check both. The minor_v and dorian_iv accessors are split in the same way.
bool no_bvii() {
  static const bool value = is_set(process_env("QV_NO_BVII"));
  return value;
}

// "0" gives 0, while blank text or "abc" gives 0.5.
double bvii_min_beat() {
  static const double value = number_or(process_env("QV_BVII_MIN_BEAT"), 0.5);
  return value;
}

bool no_minor_v() {
  static const bool value = is_set(process_env("QV_NO_MINOR_V"));
  return value;
}

double minor_v_min_beat() {
  static const double value = number_or(process_env("QV_MINOR_V_MIN_BEAT"), 0.5);
  return value;
}

bool no_dorian_iv() {
  static const bool value = is_set(process_env("QV_NO_DORIAN_IV"));
  return value;
}

double dorian_iv_min_beat() {
  static const double value = number_or(process_env("QV_DORIAN_IV_MIN_BEAT"), 0.5);
  return value;
}

double dorian_iv_min_dur() {
  static const double value = number_or(process_env("QV_DORIAN_IV_MIN_DUR"), 0.75);
  return value;
}

bool pt_hold() {
  static const bool value = is_set(process_env("QV_PT_HOLD"));
  return value;
}

// Returns 12 by default even when pt_hold is off, so the weight alone does not say whether the
// feature is active.
double pt_hold_weight() {
  static const double value = number_or(process_env("QV_PT_HOLD_WEIGHT"), 12.0);
  return value;
}

// The fallback is written with floating-point operands because 1 / 3 in integers would be 0.
double r3_hold_share() {
  static const double value = number_or(process_env("QV_R3_HOLD_SHARE"), 1.0 / 3.0);
  return value;
}

bool no_resolution() {
  static const bool value = is_set(process_env("QV_NO_RESOLUTION"));
  return value;
}

// Uses the weight rule, so a variable that is set but blank gives 0 and "nan" gives 3.
double resolution_weight() {
  static const double value = weight_or(process_env("QV_RESOLUTION_WEIGHT"), 3.0);
  return value;
}

double resolution_interior_weight() {
  static const double value = weight_or(process_env("QV_RESOLUTION_INTERIOR_WEIGHT"), 0.5);
  return value;
}

bool no_metrical_onset() {
  static const bool value = is_set(process_env("QV_NO_METRICAL_ONSET"));
  return value;
}

// Unlike the resolution weights, this goes through number_or: blank text gives 7 rather than 0,
// and "inf" is passed on as infinity.
double metrical_onset_weight() {
  static const double value = number_or(process_env("QV_METRICAL_ONSET_WEIGHT"), 7.0);
  return value;
}

bool no_mih() {
  static const bool value = is_set(process_env("QV_NO_MIH"));
  return value;
}

// Follows the weight rule again: blank gives 0, and "inf" falls back to 4.
double mih_weight() {
  static const double value = weight_or(process_env("QV_MIH_WEIGHT"), 4.0);
  return value;
}

bool no_ending_resolve() {
  static const bool value = is_set(process_env("QV_NO_ENDING_RESOLVE"));
  return value;
}

bool no_final_note_chord() {
  static const bool value = is_set(process_env("QV_NO_FINAL_NOTE_CHORD"));
  return value;
}

bool applied_dominants() {
  static const bool value = is_set(process_env("QV_APPLIED_DOMINANTS"));
  return value;
}

// The absence of an override is cached as well, so a variable set after the first call is not
// picked up. The text "0" gives an override of zero.
std::optional<double> large_leap_penalty() {
  static const std::optional<double> value = finite_override(process_env("QV_LARGE_LEAP_PENALTY"));
  return value;
}

std::optional<double> parallel_perfect_penalty() {
  static const std::optional<double> value = finite_override(process_env("QV_PARALLEL_PERFECT_PENALTY"));
  return value;
}

bool no_close_tier2_third() {
  static const bool value = is_set(process_env("QV_NO_CLOSE_TIER2_THIRD"));
  return value;
}

bool fill_side() {
  static const bool value = is_set(process_env("QV_FILL_SIDE"));
  return value;
}

bool no_applied_lt_guard() {
  static const bool value = is_set(process_env("QV_NO_APPLIED_LT_GUARD"));
  return value;
}

bool no_keyboard_clamp() {
  static const bool value = is_set(process_env("QV_NO_KEYBOARD_CLAMP"));
  return value;
}

bool no_legato_repeat_trim() {
  static const bool value = is_set(process_env("QV_NO_LEGATO_REPEAT_TRIM"));
  return value;
}

AboveRevoice above_revoice() {
  // The braces fill the struct by position, smooth first and soulful second. Both members are
  // bool, so swapping the order here or in the struct would compile and silently exchange the two
  // switches.
  static const AboveRevoice value{is_set(process_env("QV_NO_SMOOTH_ABOVE_REVOICE")),
                                  is_set(process_env("QV_NO_SOULFUL_ABOVE_REVOICE"))};
  return value;
}

// True means the feature is on, which is also the answer when the variable is absent. The no_
// accessors around it answer true when their feature is off.
bool fc_in_key() {
  static const bool value = default_on(process_env("QV_FC_IN_KEY"));
  return value;
}

bool no_bass_guard() {
  static const bool value = is_set(process_env("QV_NO_BASS_GUARD"));
  return value;
}

bool no_root_bass() {
  static const bool value = is_set(process_env("QV_NO_ROOT_BASS"));
  return value;
}

bool no_chord_coverage() {
  static const bool value = is_set(process_env("QV_NO_CHORD_COVERAGE"));
  return value;
}

bool no_close_parallel_break() {
  static const bool value = is_set(process_env("QV_NO_CLOSE_PARALLEL_BREAK"));
  return value;
}

bool no_spacing_rebuild() {
  static const bool value = is_set(process_env("QV_NO_SPACING_REBUILD"));
  return value;
}

bool no_contour_revoice() {
  static const bool value = is_set(process_env("QV_NO_CONTOUR_REVOICE"));
  return value;
}

bool peak_yield() {
  static const bool value = is_set(process_env("QV_PEAK_YIELD"));
  return value;
}

// Does not imply the two narrower crowding switches below, which read their own variables and can
// be false while this is true.
bool no_crowding() {
  static const bool value = is_set(process_env("QV_NO_CROWDING"));
  return value;
}

bool no_crowding_line_order() {
  static const bool value = is_set(process_env("QV_NO_CROWDING_LINE_ORDER"));
  return value;
}

bool no_crowding_lone_skip() {
  static const bool value = is_set(process_env("QV_NO_CROWDING_LONE_SKIP"));
  return value;
}

bool closeness_fix_ab() {
  static const bool value = is_set(process_env("QV_CLOSENESS_FIX_AB"));
  return value;
}

bool no_closeness() {
  static const bool value = is_set(process_env("QV_NO_CLOSENESS"));
  return value;
}

// Reads QV_VL_STAGE, an opt-in separate from QV_NO_VL_STAGE and QV_VL7_STAGE in Off. The defaults
// step does not consult it.
bool vl_stage() {
  static const bool value = is_set(process_env("QV_VL_STAGE"));
  return value;
}

bool no_humanize_after_stage() {
  static const bool value = is_set(process_env("QV_NO_HUMANIZE_AFTER_STAGE"));
  return value;
}

bool no_articulation_after_stage() {
  static const bool value = is_set(process_env("QV_NO_ARTICULATION_AFTER_STAGE"));
  return value;
}

bool no_spacing_position() {
  static const bool value = is_set(process_env("QV_NO_SPACING_POSITION"));
  return value;
}

bool no_melody_transparency() {
  static const bool value = is_set(process_env("QV_NO_MELODY_TRANSPARENCY"));
  return value;
}

bool no_hp7a_spacing() {
  static const bool value = is_set(process_env("QV_NO_HP7A_SPACING"));
  return value;
}

bool no_close_adapter_rehollow() {
  static const bool value = is_set(process_env("QV_NO_CLOSE_ADAPTER_REHOLLOW"));
  return value;
}

// Default-on like fc_in_key: "0" gives false, but " 0" and "false" still give true, as the text is
// not trimmed or interpreted.
bool close_3v_third() {
  static const bool value = default_on(process_env("QV_CLOSE_3V_THIRD"));
  return value;
}

bool no_quartal_3v_above_stack() {
  static const bool value = is_set(process_env("QV_NO_QUARTAL_3V_ABOVE_STACK"));
  return value;
}

bool no_interval_ending_home() {
  static const bool value = is_set(process_env("QV_NO_INTERVAL_ENDING_HOME"));
  return value;
}

bool no_lil_respread() {
  static const bool value = is_set(process_env("QV_NO_LIL_RESPREAD"));
  return value;
}

bool no_thirds_2v_below_strict() {
  static const bool value = is_set(process_env("QV_NO_THIRDS_2V_BELOW_STRICT"));
  return value;
}

// An opt-in among kill switches: absent means false and the feature stays off, whereas false from
// the no_ accessors above leaves their feature on.
bool sixths_fifth_rescue() {
  static const bool value = is_set(process_env("QV_SIXTHS_FIFTH_RESCUE"));
  return value;
}

}  // namespace switches

}  // namespace harmony_core::engine::defaults
