/*
 * Checks a counterpoint line note by note and moves offending pitches until a check finds nothing
 * or the rounds run out. Validation records each problem with a type string and a note index;
 * repair filters that list by type, so the strings must match on both sides. The repair passes
 * share one working copy: a later pass sees pitches already moved by an earlier one, while its
 * list of notes still dates from the start of the round. Moves made in the last round are not
 * validated again, so the returned line can still hold violations.
 */
#include "routes/counterpoint_repair.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::counterpoint_repair {

namespace {

// The second remainder folds negatives into the range from 0 up to 12: -1 stays -1 at first, then
// becomes 11. One JavaScript-style remainder alone keeps the sign and would miss the scale entry.
double pitch_class(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12); }
double interval_class(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }
bool perfect(double ic) { return ic == 0 || ic == 7; }
double sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
bool in_scale(const std::vector<double>& scale, double p) {
  // The match is exact, so scale entries must lie from 0 up to but not including 12, and a
  // fractional pitch matches only an equal fractional entry.
  const double pc = pitch_class(p);
  return std::find(scale.begin(), scale.end(), pc) != scale.end();
}

// A whole finite value below 1e21 in magnitude as a signed integer, anything
// else in its shortest plain decimal form.
std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return "0";
  char buf[400];
  // Fixed notation: whole values come out without a decimal point, others
  // with the shortest digits that read back.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) tsr::panic("a number fits its text buffer");
  return std::string(buf, res.ptr);
}

std::string index_text(std::size_t i) { return std::to_string(i); }

// Strict on both sides, so a unison with the melody fails; any placement other than "above" is
// treated as below.
bool on_side(double c, double m, std::string_view placement) { return placement == "above" ? c > m : c < m; }

}  // namespace

double nearest_scale_tone(const std::vector<double>& scale, double pitch) {
  if (in_scale(scale, pitch)) return pitch;
  const double pc = pitch_class(pitch);
  // Six steps each way reach all twelve classes, so a whole pitch falls through unchanged only
  // when the scale has no usable entry. Up is tried before down: in C major, 61 becomes 62, not
  // 60.
  for (int k = 1; k <= 6; ++k) {
    const double kd = k;
    if (std::find(scale.begin(), scale.end(), pitch_class(pc + kd)) != scale.end()) return pitch + kd;
    if (std::find(scale.begin(), scale.end(), pitch_class(pc - kd)) != scale.end()) return pitch - kd;
  }
  return pitch;
}

// One note can collect several violations, listed in the order of the checks. Notes past the
// melody's end lose the melody checks but keep the scale and leap checks. A placement other than
// "above" or "below" turns the crossing check off.
CounterpointValidationResult validate_counterpoint_output(const std::vector<Note>& melody,
                                                          const std::vector<Note>& voice,
                                                          const std::vector<double>& scale,
                                                          const std::optional<NoteLists>& other_voices,
                                                          std::string_view placement) {
  CounterpointValidationResult out;
  const bool inter_voice = other_voices && !other_voices->empty();
  auto add = [&](std::string type, std::size_t i, std::string text, std::optional<double> other = std::nullopt) {
    out.violations.push_back({std::move(type), static_cast<double>(i), std::move(text), other});
  };
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double v = voice[i].pitch;
    const bool has_melody = i < melody.size();
    if (has_melody && (placement == "above" || placement == "below")) {
      const double m = melody[i].pitch;
      if (placement == "below" && v >= m)
        add("voiceCrossing", i,
            "Counterpoint " + number_text(v) + " at/above melody " + number_text(m) + " at position " + index_text(i));
      if (placement == "above" && m >= v)
        add("voiceCrossing", i,
            "Counterpoint " + number_text(v) + " at/below melody " + number_text(m) + " at position " + index_text(i));
    }
    if (!in_scale(scale, v))
      add("scaleMembership", i,
          "Pitch class " + number_text(pitch_class(v)) + " not in scale at position " + index_text(i));
    if (i >= 1 && has_melody) {
      const double prev = interval_class(melody[i - 1].pitch, voice[i - 1].pitch);
      const double cur = interval_class(melody[i].pitch, v);
      const double mm = melody[i].pitch - melody[i - 1].pitch;
      const double vm = v - voice[i - 1].pitch;
      // Both voices must move, and in the same direction. Melody 60 to 62 under 67 to 69 gives 7
      // and 7 with both rising, so it is reported; with either voice held it would not be.
      if (perfect(prev) && perfect(cur) && mm != 0 && vm != 0 && sign(mm) == sign(vm))
        add("parallelPerfect", i,
            "Parallel perfect at position " + index_text(i) + ": intervals " + number_text(prev) + "->" +
                number_text(cur));
    }
    // The leap ends at i - 1 and is judged by the note after it, so the violation carries i, the
    // note that repair moves, while the text names i - 1. A leap into the last note is not
    // reported.
    if (i >= 2) {
      const double leap = voice[i - 1].pitch - voice[i - 2].pitch;
      if (std::fabs(leap) > 5) {
        const double step = v - voice[i - 1].pitch;
        // A repeated note passes as well, since a step of 0 has a sign different from that of the
        // leap.
        const bool resolved = std::fabs(step) <= 2 && sign(step) != sign(leap);
        if (!resolved)
          add("unrecoveredLeap", i, "Unrecovered leap of " + number_text(leap) + " at position " + index_text(i - 1));
      }
    }
    if (!inter_voice) continue;
    const NoteLists& others = *other_voices;
    if (i >= 1) {
      for (std::size_t j = 0; j < others.size(); ++j) {
        const auto& o = others[j];
        if (o.size() <= i) continue;
        const double prev = interval_class(o[i - 1].pitch, voice[i - 1].pitch);
        const double cur = interval_class(o[i].pitch, v);
        const double om = o[i].pitch - o[i - 1].pitch;
        const double vm = v - voice[i - 1].pitch;
        if (om != 0 && vm != 0 && sign(om) == sign(vm) && perfect(prev) && perfect(cur))
          add("interVoiceParallelPerfect", i,
              "Inter-voice parallel perfect with voice " + index_text(j) + " at position " + index_text(i) + ": " +
                  number_text(prev) + "->" + number_text(cur),
              static_cast<double>(j));
      }
    }
    for (std::size_t j = 0; j < others.size(); ++j) {
      const auto& o = others[j];
      if (o.size() <= i) continue;
      const double d = std::fabs(v - o[i].pitch);
      // Distances of exactly 0 and 24 semitones are accepted, so a unison with another voice is no
      // spacing violation.
      if (d > 24)
        add("interVoiceSpacing", i,
            "Inter-voice spacing " + number_text(d) + "st > 24st with voice " + index_text(j) + " at position " +
                index_text(i),
            static_cast<double>(j));
      else if (d > 0 && d < 2)
        add("interVoiceSpacing", i,
            "Inter-voice too close " + number_text(d) + "st with voice " + index_text(j) + " at position " +
                index_text(i),
            static_cast<double>(j));
    }
  }
  out.isClean = out.violations.empty();
  out.violationCount = static_cast<double>(out.violations.size());
  return out;
}

// Passes run in a fixed order within a round. A move made for one rule can break another, which
// only the validation at the start of the next round picks up.
std::vector<Note> repair_counterpoint(const std::vector<Note>& melody, const std::vector<Note>& voice,
                                      const std::vector<double>& scale, double max_iterations,
                                      std::pair<double, double> range, const std::optional<NoteLists>& other_voices,
                                      std::string_view placement) {
  std::vector<Note> copy = voice;
  const double low = range.first;
  const double high = range.second;
  const auto snap = [&](double x) { return nearest_scale_tone(scale, x); };
  const auto in_range = [&](double c) { return low <= c && c <= high; };
  const auto clamp = [&](double t) { return t < low ? low : (t > high ? high : t); };
  const NoteLists no_others;
  const NoteLists& others = other_voices ? *other_voices : no_others;

  // Moves t onto the voice's side of m when it lies on the wrong one.
  const auto keep_side = [&](double t, double m) {
    if (placement == "above" && t <= m) return snap(m + 2);
    if (placement == "below" && t >= m) return snap(m - 2);
    return t;
  };

  // The counter is a double like the limit: 2.5 allows three rounds, while zero, a negative limit
  // or NaN allows none.
  for (double r = 0; r < max_iterations; r += 1) {
    const CounterpointValidationResult check = validate_counterpoint_output(melody, copy, scale, other_voices, placement);
    if (check.isClean) break;
    const auto of_type = [&](std::string_view type) {
      std::vector<const CounterpointViolation*> list;
      for (const auto& v : check.violations)
        if (v.type == type) list.push_back(&v);
      return list;
    };
    const auto index_of = [](const CounterpointViolation* v) { return static_cast<std::size_t>(v->noteIndex); };

    for (const auto* f : of_type("voiceCrossing")) {
      const std::size_t i = index_of(f);
      if (i >= melody.size() || i >= copy.size()) continue;
      const double m = melody[i].pitch;
      double t;
      if (placement == "above") {
        t = snap(m + 2);
        while (t <= m && t < high) {
          const double next = snap(t + 1);
          // Snapping can keep returning the same pitch: with only class 0 in the scale and melody
          // 60, both 62 and 61 snap to 60. Without this exit the loop would not end.
          if (next == t) break;
          t = next;
        }
        if (t > high) t = high;
      } else {
        t = snap(m - 2);
        while (t >= m && t > low) {
          const double next = snap(t - 1);
          if (next == t) break;
          t = next;
        }
        if (t < low) t = low;
      }
      copy[i].pitch = t;
    }
    for (const auto* f : of_type("parallelPerfect")) {
      const std::size_t i = index_of(f);
      if (i == 0 || i >= melody.size() || i >= copy.size()) continue;
      const double m = melody[i].pitch;
      // Points against the melody's motion, so the candidates on that side are tried first.
      const double d = melody[i].pitch < melody[i - 1].pitch ? 1 : -1;
      const double v = copy[i].pitch;
      // Recomputed from the copy, because the preceding note may have moved since validation.
      const bool prev_perfect = perfect(interval_class(melody[i - 1].pitch, copy[i - 1].pitch));
      // The first candidate that fits wins; if none does, the note stays. For melody 60 to 62
      // under 67 to 69 in C major, 68 snaps back to 69 and is refused as a fifth, then 67 gives 5
      // and is taken if the range allows it.
      for (const double c : {snap(v + d), snap(v + 2 * d), snap(v - d), snap(v - 2 * d)}) {
        if (in_range(c) && on_side(c, m, placement) && !(prev_perfect && perfect(interval_class(m, c)))) {
          copy[i].pitch = c;
          break;
        }
      }
    }
    if (other_voices) {
      for (const auto* f : of_type("interVoiceParallelPerfect")) {
        const std::size_t i = index_of(f);
        if (!f->otherVoiceIndex || i == 0 || i >= melody.size() || i >= copy.size()) continue;
        if (!(*f->otherVoiceIndex < static_cast<double>(others.size()))) continue;
        const auto& o = others[static_cast<std::size_t>(*f->otherVoiceIndex)];
        if (i >= o.size()) continue;
        const double m = melody[i].pitch;
        const double d = o[i].pitch < o[i - 1].pitch ? 1 : -1;
        const double v = copy[i].pitch;
        const bool prev_perfect = perfect(interval_class(o[i - 1].pitch, copy[i - 1].pitch));
        for (const double c : {snap(v + d), snap(v + 2 * d), snap(v - d), snap(v - 2 * d)}) {
          if (in_range(c) && on_side(c, m, placement) && !(prev_perfect && perfect(interval_class(o[i].pitch, c)))) {
            copy[i].pitch = c;
            break;
          }
        }
      }
      for (const auto* f : of_type("interVoiceSpacing")) {
        const std::size_t i = index_of(f);
        if (!f->otherVoiceIndex || !(*f->otherVoiceIndex < static_cast<double>(others.size()))) continue;
        const auto& o = others[static_cast<std::size_t>(*f->otherVoiceIndex)];
        if (i >= o.size() || i >= melody.size() || i >= copy.size()) continue;
        const double m = melody[i].pitch;
        const double op = o[i].pitch;
        const double v = copy[i].pitch;
        const double gap = std::fabs(v - op);
        if (gap > 0 && gap < 2) {
          // Points away from the other voice. With this voice at 60 and the other at 61, s is -1;
          // in C major 58 snaps to 59, which is 2 away and passes if range and melody side allow.
          const double s = op > v ? -1 : 1;
          for (const double c : {snap(v + 2 * s), snap(v + 3 * s), snap(v + 4 * s), snap(v - 2 * s), snap(v - 3 * s),
                                 snap(v - 4 * s)}) {
            if (std::fabs(c - op) >= 2 && in_range(c) && on_side(c, m, placement)) {
              copy[i].pitch = c;
              break;
            }
          }
        } else if (gap > 24) {
          const double t = op > v ? snap(op - 22) : snap(op + 22);
          // Clamping comes last, so the range wins over the melody side when both cannot hold.
          copy[i].pitch = clamp(keep_side(t, m));
        }
      }
    }
    for (const auto* f : of_type("unrecoveredLeap")) {
      const std::size_t i = index_of(f);
      if (i < 2 || i >= melody.size() || i >= copy.size()) continue;
      const double p1 = copy[i - 1].pitch;
      const double p2 = copy[i - 2].pitch;
      // Steps back against the leap: after 60 to 67 the note aims at 65. Both earlier pitches come
      // from the copy, since they may have moved in this round.
      const double t = p1 > p2 ? snap(p1 - 2) : snap(p1 + 2);
      copy[i].pitch = clamp(keep_side(t, melody[i].pitch));
    }
    // Needs no melody pitch, so it also covers notes past the melody's end. Snapping leaves a note
    // alone that an earlier pass already brought into the scale.
    for (const auto* f : of_type("scaleMembership")) {
      const std::size_t i = index_of(f);
      if (i >= copy.size()) continue;
      copy[i].pitch = snap(copy[i].pitch);
    }
  }
  return copy;
}

}  // namespace harmony_core::engine::counterpoint_repair
