/*
 * Looks for voice-leading problems in a set of harmony voices and their melody, and returns them
 * sorted by priority with counts of hard and soft ones. A short-lived Scan wraps the inputs and
 * gathers the defects; the scan functions read it through shared accessors and append to it. A
 * missing note reads as pitch 0, which the unison, spacing, dissonance, leap and lockstep scans
 * skip, while the crossing and parallel scans pass it on. The list is taken out after the last
 * scan, then sorted and counted.
 */
#include "routes/defect_scanner.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "routes/repair_format_bridge.hpp"
#include "routes/tier3_refinement_detail.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/constraint_satisfaction.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::defect_scanner {

namespace {

using tier2_types::HarmonyVoice;

constexpr double kCrossingPriority = 100;
constexpr double kParallelPriority = 90;
constexpr double kUnisonPriority = 70;
constexpr double kSpacingPriority = 60;
constexpr double kDissonancePriority = 50;
constexpr double kLeapPriority = 40;
constexpr double kLockstepPriority = 30;
// A leap must exceed this, so 7 semitones pass and 8 are checked for recovery.
constexpr double kLeap = 7;

double num(std::size_t i) { return static_cast<double>(i); }

// Sign of a move: 1, -1 or 0.
double direction(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// Holds references to the caller's voices and melody, so it must not outlive them. The first voice
// sets the number of positions, so the voice list must not be empty; voices of other lengths are
// handled by has_note and pitch.
class Scan {
 public:
  Scan(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody)
      : voices_(voices), melody_(melody), positions_(voices.front().notes.size()) {}

  std::size_t positions() const { return positions_; }
  std::size_t voice_count() const { return voices_.size(); }

  bool has_note(std::size_t v, std::size_t p) const { return p < voices_[v].notes.size(); }
  double pitch(std::size_t v, std::size_t p) const { return has_note(v, p) ? voices_[v].notes[p].pitch : 0; }
  bool has_melody(std::size_t p) const { return p < melody_.size(); }
  // Has no bounds check; callers test has_melody first.
  double melody(std::size_t p) const { return melody_[p]; }
  std::size_t notes_of(std::size_t v) const { return voices_[v].notes.size(); }

  // Keeps one entry per voice, 0 where a note is missing, so an index here is still the voice
  // number.
  std::vector<double> vertical(std::size_t p) const {
    std::vector<double> out;
    out.reserve(voices_.size());
    for (std::size_t v = 0; v < voices_.size(); ++v) out.push_back(pitch(v, p));
    return out;
  }

  void add(DefectType type, const char* severity, std::vector<double> positions, std::vector<double> voices,
           double priority, std::string description) {
    defects_.push_back(Defect{type, severity, std::move(positions), std::move(voices), priority,
                              std::move(description)});
  }

  // Moves the list out, so it belongs after the last scan.
  std::vector<Defect> take() { return std::move(defects_); }

 private:
  const std::vector<HarmonyVoice>& voices_;
  const std::vector<double>& melody_;
  std::size_t positions_;
  std::vector<Defect> defects_;
};

void scan_crossings(Scan& s) {
  for (std::size_t p = 0; p < s.positions(); ++p) {
    const std::vector<double> vertical = s.vertical(p);
    const double at = num(p);
    if (s.voice_count() > 1) {
      for (const auto& v : constraint_satisfaction::detect_voice_crossing(vertical, at)) {
        s.add(DefectType::VoiceCrossing, "hard", {at}, v.voices, kCrossingPriority,
              "Voice crossing between voices " + js_num(v.voices[0]) + " and " + js_num(v.voices[1]) +
                  " at position " + js_num(at));
      }
    }
    if (!s.has_melody(p)) continue;
    // At most one defect per position is raised against the melody, for the highest voice, with
    // the lowest index winning a tie. With melody 72 and voices 74, 76 and 60, only voice 1 is
    // named.
    double highest = -std::numeric_limits<double>::infinity();
    for (double x : vertical) highest = tier3_refinement_detail::js_max(highest, x);
    const double mel = s.melody(p);
    if (!(highest > mel)) continue;
    double voice = -1;
    for (std::size_t v = 0; v < vertical.size(); ++v) {
      if (vertical[v] == highest) {
        voice = num(v);
        break;
      }
    }
    s.add(DefectType::VoiceCrossing, "hard", {at}, {voice}, kCrossingPriority,
          "Voice " + js_num(voice) + " (" + js_num(highest) + ") crosses above melody (" + js_num(mel) +
              ") at position " + js_num(at));
  }
}

void scan_parallels(Scan& s) {
  // Puts the melody in slot 0, so voice v sits in slot v + 1.
  auto sounding = [&](std::size_t p) {
    std::vector<double> out{s.has_melody(p) ? s.melody(p) : 0};
    for (double x : s.vertical(p)) out.push_back(x);
    return out;
  };
  for (std::size_t p = 1; p < s.positions(); ++p) {
    const double at = num(p);
    for (const auto& v : constraint_satisfaction::detect_parallel_perfects(sounding(p - 1), sounding(p), at)) {
      const char* interval = v.type == tier2_types::ViolationType::ParallelFifth ? "fifth" : "octave";
      // Undoes the shift of the slots: 0 and 2 become -1 and 1, where -1 stands for the melody.
      s.add(DefectType::ParallelPerfects, "hard", {at - 1, at}, {v.voices[0] - 1, v.voices[1] - 1},
            kParallelPriority, std::string("Parallel ") + interval + " at position " + js_num(at));
    }
  }
}

void scan_unisons(Scan& s) {
  for (std::size_t p = 0; p < s.positions(); ++p) {
    for (std::size_t i = 0; i < s.voice_count(); ++i) {
      for (std::size_t j = i + 1; j < s.voice_count(); ++j) {
        // Only j needs this test: a shorter voice i reads as 0 and is dropped by the next check.
        if (!s.has_note(j, p)) continue;
        const double a = s.pitch(i, p);
        if (a == 0 || a != s.pitch(j, p)) continue;
        s.add(DefectType::UnisonCollision, "soft", {num(p)}, {num(i), num(j)}, kUnisonPriority,
              "Unison collision between voices " + js_num(num(i)) + " and " + js_num(num(j)) + " at position " +
                  js_num(num(p)) + " (pitch " + js_num(a) + ")");
      }
    }
  }
}

void scan_spacing(Scan& s, const DefectScanConfig& config) {
  for (std::size_t p = 0; p < s.positions(); ++p) {
    for (std::size_t v = 0; v + 1 < s.voice_count(); ++v) {
      if (!s.has_note(v + 1, p)) continue;
      const double a = s.pitch(v, p);
      const double b = s.pitch(v + 1, p);
      if (a == 0 || b == 0) continue;
      const double spacing = std::fabs(a - b);
      // The last pair takes the bass limit. With four voices, pairs 0-1 and 1-2 use the upper
      // limit and 2-3 the bass one; two voices form only a bass pair.
      const double limit = v + 2 == s.voice_count() ? config.maxBassSpacing : config.maxUpperSpacing;
      if (!(spacing > limit)) continue;
      s.add(DefectType::SpacingViolation, "soft", {num(p)}, {num(v), num(v + 1)}, kSpacingPriority,
            "Spacing " + js_num(spacing) + " exceeds max " + js_num(limit) + " between voices " + js_num(num(v)) +
                " and " + js_num(num(v + 1)) + " at position " + js_num(num(p)));
    }
  }
}

void scan_dissonances(Scan& s) {
  // Even positions, starting at 0, count as strong beats.
  for (std::size_t p = 0; p < s.positions(); p += 2) {
    if (!s.has_melody(p)) continue;
    for (std::size_t v = 0; v < s.voice_count(); ++v) {
      if (!s.has_note(v, p)) continue;
      const double x = s.pitch(v, p);
      if (x == 0) continue;
      // Wide intervals are reduced first: 62 under melody 72 gives 10 and is reported, and so is
      // 50, while a fourth, 5, passes. The comparisons are exact, so a fractional interval does
      // not match.
      const double ic = jsmath::js_rem12(std::fabs(x - s.melody(p)));
      if (ic == 1 || ic == 2 || ic == 6 || ic == 10 || ic == 11) {
        s.add(DefectType::StrongBeatDissonance, "soft", {num(p)}, {num(v)}, kDissonancePriority,
              "Dissonant interval " + js_num(ic) + " on strong beat at position " + js_num(num(p)) + ", voice " +
                  js_num(num(v)));
      }
    }
  }
}

void scan_leaps(Scan& s) {
  for (std::size_t v = 0; v < s.voice_count(); ++v) {
    const std::size_t n = s.notes_of(v);
    // Bounded by the voice's own length, so notes beyond the end of the first voice are scanned
    // too.
    for (std::size_t i = 1; i < n; ++i) {
      const double before = s.pitch(v, i - 1);
      const double now = s.pitch(v, i);
      if (before == 0 || now == 0) continue;
      const double leap = std::fabs(now - before);
      if (!(leap > kLeap)) continue;
      bool recovered = false;
      if (i + 1 < n && s.pitch(v, i + 1) != 0) {
        const double step = s.pitch(v, i + 1) - now;
        // Recovery needs a move of at most 2 semitones against the leap: 60, 69, 67 recovers,
        // while 60, 69, 69 does not. A leap into the last note, or one followed by a 0, stays
        // unrecovered.
        recovered = step != 0 && std::fabs(step) <= 2 && direction(step) == -direction(now - before);
      }
      if (recovered) continue;
      s.add(DefectType::UnrecoveredLeap, "soft", {num(i)}, {num(v)}, kLeapPriority,
            "Unrecovered leap of " + js_num(leap) + " semitones in voice " + js_num(num(v)) + " at position " +
                js_num(num(i)));
    }
  }
}

void scan_lockstep(Scan& s) {
  for (std::size_t p = 1; p < s.positions(); ++p) {
    if (!s.has_melody(p) || !s.has_melody(p - 1)) continue;
    const double dir = direction(s.melody(p) - s.melody(p - 1));
    if (dir == 0) continue;
    // Only direction is compared, not size; one voice that is missing, holds or moves the other
    // way clears the position.
    bool lockstep = true;
    for (std::size_t v = 0; v < s.voice_count() && lockstep; ++v) {
      const double a = s.pitch(v, p - 1);
      const double b = s.pitch(v, p);
      lockstep = a != 0 && b != 0 && direction(b - a) == dir;
    }
    if (!lockstep) continue;
    std::vector<double> all;
    for (std::size_t v = 0; v < s.voice_count(); ++v) all.push_back(num(v));
    s.add(DefectType::LockstepMotion, "soft", {num(p)}, std::move(all), kLockstepPriority,
          "All " + js_num(num(s.voice_count())) + " voices move in lockstep with melody at position " +
              js_num(num(p)));
  }
}

}  // namespace

// The numbers in the descriptions above all pass through here, so they share one text form.
std::string js_num(double x) { return repair_format_bridge::voice_index_text(x); }

DefectScanConfig build_scan_config(const std::optional<style_profiles::VoiceLeadingProfile>& profile) {
  DefectScanConfig c;
  // Without a profile, parallels are not allowed and are therefore scanned for.
  c.allowParallelPerfects = profile.has_value() && profile->allowParallelPerfects;
  c.checkLockstep = true;
  c.minSpacing = 0;
  c.maxUpperSpacing = 12;
  c.maxBassSpacing = 19;
  return c;
}

DefectScanResult scan_for_defects(const std::vector<HarmonyVoice>& voices, const std::vector<double>& melody_pitches,
                                  const DefectScanConfig& config) {
  DefectScanResult result;
  // Must come before Scan is built, since its constructor reads the first voice.
  if (voices.empty()) return result;
  Scan s(voices, melody_pitches);
  scan_crossings(s);
  if (!config.allowParallelPerfects && s.positions() >= 2) scan_parallels(s);
  if (s.voice_count() > 1) {
    scan_unisons(s);
    scan_spacing(s, config);
  }
  scan_dissonances(s);
  scan_leaps(s);
  if (config.checkLockstep && s.positions() >= 2) scan_lockstep(s);
  result.defects = s.take();
  // Each defect type has its own priority value, so sorting by it also groups the defects by type.
  tsr::stable_sort_by_key_nan_last(result.defects, [](const Defect& d) { return d.priority; }, true);
  for (const auto& d : result.defects) {
    if (d.severity == "hard") result.hardViolationCount += 1;
    if (d.severity == "soft") result.softIssueCount += 1;
  }
  result.hasHardViolations = result.hardViolationCount > 0;
  return result;
}

}  // namespace harmony_core::engine::defect_scanner
