/*
 * Judges one voicing of a song against another and answers true when it is worse. The three tests
 * at the end take a fault census of both voicings over the whole tune and look for a named line
 * that rose, then compare whole-song counts from the functions above them, such as unisons or
 * notes outside the scale. The first rise found ends a test, and equal counts pass. No state is
 * kept between calls.
 */
#include "stage/fallback_guards.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "request/input_adapter.hpp"
#include "stage/census.hpp"
#include "stage/detectors.hpp"
#include "stage/members.hpp"
#include "song/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::guards {

namespace {

// The range runs from the first onset to the last, both included. `size() - 1` is unsigned and
// would wrap on an empty tune, so the tune must have at least one onset.
faults::Faults census(const SongView& song, std::span<const Part> parts, const Scope& scope) {
  return faults::faults_lean(song, parts, scope, 0, song.tune.size() - 1, !scope.full_lines);
}

// Lines are compared one by one, so a fall in one never pays for a rise in another: crossings
// going from 2 to 1 while lowInterval goes from 0 to 1 still answers true.
bool exceeds(const faults::Faults& a, const faults::Faults& b, std::initializer_list<std::string_view> lines) {
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view l) { return a.get(l) > b.get(l); });
}

// Rounded half up, then modulo 12.
std::int64_t interval_up(double a, double b) {
  // The absolute difference makes the order of the two pitches irrelevant, and octaves fold away:
  // 48 and 67 are 19 apart, which gives 7, the same as 60 and 67.
  return static_cast<std::int64_t>(std::floor(std::fabs(a - b) + 0.5)) % 12;
}

}  // namespace

KeyRecord KeyRecord::of(const input_adapter::OracleInput& request) {
  KeyRecord k;
  for (const double s : request.scalePitchClasses) k.scale.push_back(model::pc(s));
  k.tonic = model::pc(request.tonic);
  k.minor = request.isMinor;
  return k;
}

std::uint64_t unisons(const SongView& song, std::span<const Part> parts) {
  std::uint64_t n = 0;
  std::vector<double> pitches;
  for (std::size_t i = 0; i < song.tune.size(); ++i) {
    pitches.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (const model::StageNote* note = context::sounding_at(song, parts, p, i)) pitches.push_back(note->pitch);
    }
    // Each pair is visited once, so three parts on the same pitch add 3, not 1. Silent parts were
    // left out above.
    for (std::size_t a = 0; a < pitches.size(); ++a) {
      for (std::size_t b = a + 1; b < pitches.size(); ++b) n += std::fabs(pitches[a] - pitches[b]) < 0.5 ? 1u : 0u;
    }
  }
  return n;
}

std::uint64_t out_of_key(std::span<const Part> parts, const KeyRecord& key) {
  if (key.scale.empty()) return 0;
  std::uint64_t n = 0;
  for (const Part& part : parts) {
    for (const model::StageNote& note : part) {
      const model::PitchClass c = model::pc(note.pitch);
      if (std::find(key.scale.begin(), key.scale.end(), c) != key.scale.end()) continue;
      // Distance above the tonic, kept in 0 to 11 because `%` can give a negative result: pitch
      // class 6 over tonic 9 is -3, which becomes 9, the raised sixth that minor admits.
      const model::PitchClass above = ((c - key.tonic) % 12 + 12) % 12;
      if (key.minor && (above == 9 || above == 11)) continue;
      ++n;
    }
  }
  return n;
}

// Parallels are counted twice at each step, with the tune and without it, and the difference is
// what the tune takes part in. This relies on the tune being the first entry of each vertical.
std::uint64_t tune_parallels(const SongView& song, std::span<const Part> parts, const Scope& scope) {
  if (song.tune.size() < 2) return 0;
  std::uint64_t n = 0;
  faults::Vertical before;
  faults::Vertical now;
  for (std::size_t i = 1; i < song.tune.size(); ++i) {
    faults::parts_at_into(song, parts, i - 1, before);
    faults::parts_at_into(song, parts, i, now);
    const std::uint64_t all = faults::identity_parallels_in(before, now, scope.gospel_scoped);
    const std::span<const faults::VoicePitch> b(before.begin() + 1, before.end());
    const std::span<const faults::VoicePitch> c(now.begin() + 1, now.end());
    const std::uint64_t without = faults::identity_parallels_in(b, c, scope.gospel_scoped);
    // The counts are unsigned, so a difference that would fall below zero adds nothing instead of
    // wrapping.
    n += all > without ? all - without : 0;
  }
  return n;
}

std::uint64_t contrary_perfects(const SongView& song, std::span<const Part> parts) {
  std::uint64_t n = 0;
  faults::Vertical before;
  faults::Vertical now;
  // Voices are matched by id and not by position, since a voice that is silent at one onset shifts
  // the entries after it.
  auto find = [](const faults::Vertical& v, std::size_t id) -> const faults::VoicePitch* {
    for (const auto& e : v) {
      if (e.second == id) return &e;
    }
    return nullptr;
  };
  for (std::size_t i = 1; i < song.tune.size(); ++i) {
    faults::parts_at_into(song, parts, i - 1, before);
    faults::parts_at_into(song, parts, i, now);
    for (std::size_t a = 0; a < before.size(); ++a) {
      const faults::VoicePitch* a2 = find(now, before[a].second);
      if (a2 == nullptr) continue;
      for (std::size_t b = a + 1; b < before.size(); ++b) {
        const faults::VoicePitch* b2 = find(now, before[b].second);
        if (b2 == nullptr) continue;
        const std::int64_t u = interval_up(before[a].first, before[b].first);
        const std::int64_t v = interval_up(a2->first, b2->first);
        const bool perfect = (u == 0 && v == 0) || (u == 7 && v == 7);
        // The product is negative only when both voices move and in opposite directions; a held
        // voice makes it zero. From 48 and 55 to 43 and 62 the intervals are 7 and 19, both 7
        // after folding, and the moves of -5 and +7 multiply to -35, so the pair counts.
        if (perfect && (a2->first - before[a].first) * (b2->first - before[b].first) < 0) ++n;
      }
    }
  }
  return n;
}

std::uint64_t outer_tendency(const SongView& song, std::span<const Part> parts) {
  std::uint64_t n = 0;
  // Starts at 1 because each onset is judged as the arrival of a step; a tune with one onset
  // counts zero.
  for (std::size_t i = 1; i < song.tune.size(); ++i) n += faults::tendency_outer_at(song, parts, i);
  return n;
}

bool leaps_guard_breaks(const SongView& song, std::span<const Part> leap, std::span<const Part> natural,
                        const Scope& scope, std::size_t onsets, const KeyRecord& key) {
  if (onsets == 0) return false;
  const faults::Faults l = census(song, leap, scope);
  const faults::Faults n = census(song, natural, scope);
  if (exceeds(l, n, {"lowInterval", "offSplit"})) return true;
  if (exceeds(l, n, {"crossings", "partCrossingsOuter", "partCrossingsInner", "hiddenPerfectsOuterBothLeap",
                     "hiddenPerfectsOuterUpperLeap"}))
    return true;
  // Parallels are excused only when the scope both exempts and allows them; either alone leaves
  // the comparison in force.
  const bool excused = scope.parallels_exempt != 0 && scope.parallel_allow;
  if (!excused && exceeds(l, n, {"parallels", "parallelsByVoice"})) return true;
  if (unisons(song, leap) > unisons(song, natural)) return true;
  return out_of_key(leap, key) > out_of_key(natural, key);
}

bool fixed_core_rises(const SongView& song, std::span<const Part> level, std::span<const Part> baseline,
                      const Scope& scope, const KeyRecord& key) {
  if (song.tune.empty()) return false;
  const faults::Faults a = census(song, level, scope);
  const faults::Faults b = census(song, baseline, scope);
  if (exceeds(a, b, {"crossings", "leadingToneDoubled", "chordalSeventhDoubled", "thirds", "unclassifiedSixFours",
                     "firstOrLastSixFour", "lowInterval", "outOfRange", "offSplit"}))
    return true;
  const bool excused = scope.parallels_exempt != 0 && scope.parallel_allow;
  // Compares just the parallels that involve the tune, so a rise in parallels among the other
  // parts does not fail this test.
  if (!excused && tune_parallels(song, level, scope) > tune_parallels(song, baseline, scope)) return true;
  return out_of_key(level, key) > out_of_key(baseline, key);
}

bool strict_census_breaks(const SongView& song, std::span<const Part> level, std::span<const Part> baseline,
                          const Scope& scope, bool parallel_allow) {
  if (song.tune.empty()) return false;
  const faults::Faults a = census(song, level, scope);
  const faults::Faults b = census(song, baseline, scope);
  if (exceeds(a, b, {"leadingToneDoubled", "chordalSeventhDoubled", "leapsOverOctave", "unclassifiedSixFours",
                     "firstOrLastSixFour", "thirds", "hiddenPerfectsOuterBothLeap", "hiddenPerfectsOuterUpperLeap",
                     "leapsLargeNoDirectionChange"}))
    return true;
  // The permission comes from the argument here, not from `scope.parallel_allow` as in the other
  // two tests, so the caller decides which one applies.
  const bool excused = parallel_allow && scope.parallels_exempt != 0;
  if (!excused && exceeds(a, b, {"parallels", "parallelsByVoice"})) return true;
  if (song.tune.size() >= 2 && outer_tendency(song, level) > outer_tendency(song, baseline)) return true;
  return contrary_perfects(song, level) > contrary_perfects(song, baseline);
}

}  // namespace harmony_core::engine::voice_leading_stage::guards
