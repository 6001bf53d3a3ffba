#include "stage/guarantees.hpp"

#include <algorithm>
#include <cmath>

#include "stage/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::guarantees {

namespace {

double pitch_class(double x) {
  if (std::fabs(x) < 9e15 && x == std::floor(x)) {
    const auto n = static_cast<std::int64_t>(x);
    return static_cast<double>(((n % 12) + 12) % 12);
  }
  return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0);
}

bool same_class(double a, double b) { return std::fabs(a - b) < 1e-9; }

thread_local const AlignmentScope* ALIGNMENT = nullptr;

// The pitch of part p heard at onset a: note a of a part aligned with the
// tune, otherwise the note sounding at the onset.
std::optional<double> at(std::span<const TuneNote> tune, const Part& part, std::size_t a) {
  if (a < tune.size() && !AlignmentScope::aligned(tune, part)) {
    const auto k = context::sounding_note_index(part, tune[a].start);
    if (!k) return std::nullopt;
    return part[*k].pitch;
  }
  if (a >= part.size()) return std::nullopt;
  return part[a].pitch;
}

// The per-onset checks below read the parts' pitches into these lists,
// which keep their capacity; none of the checks calls another.
struct Lists {
  std::vector<double> pitches;
  std::vector<double> classes;
};
thread_local Lists LISTS;

// The parts' pitches at a into `out`; false when some part is silent.
bool all_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t a, std::vector<double>& out) {
  out.clear();
  for (const Part& part : parts) {
    const auto p = at(tune, part, a);
    if (!p) return false;
    out.push_back(*p);
  }
  return true;
}

void sounding(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t a, std::vector<double>& out) {
  out.clear();
  for (const Part& part : parts) {
    if (const auto p = at(tune, part, a)) out.push_back(*p);
  }
}

}  // namespace

AlignmentScope::AlignmentScope(std::span<const TuneNote> tune, std::span<const Part> parts)
    : tune_(tune), parts_(parts), previous_(ALIGNMENT) {
  aligned_.reserve(parts.size());
  for (const Part& part : parts) aligned_.push_back(context::index_aligned(tune, part));
  ALIGNMENT = this;
}

AlignmentScope::~AlignmentScope() { ALIGNMENT = previous_; }

bool AlignmentScope::serves(std::span<const TuneNote> tune, std::span<const Part> parts) {
  return ALIGNMENT != nullptr && ALIGNMENT->tune_.data() == tune.data() && ALIGNMENT->tune_.size() == tune.size() &&
         ALIGNMENT->parts_.data() == parts.data() && ALIGNMENT->parts_.size() == parts.size();
}

bool AlignmentScope::aligned(std::span<const TuneNote> tune, const Part& part) {
  if (ALIGNMENT != nullptr && ALIGNMENT->tune_.data() == tune.data() && ALIGNMENT->tune_.size() == tune.size()) {
    const std::span<const Part> own = ALIGNMENT->parts_;
    for (std::size_t p = 0; p < own.size(); ++p)
      if (&own[p] == &part) return ALIGNMENT->aligned_[p];
  }
  return context::index_aligned(tune, part);
}

std::pair<double, double> quality_intervals(std::string_view quality) {
  if (quality == "minor") return {3, 7};
  if (quality == "diminished") return {3, 6};
  if (quality == "augmented") return {4, 8};
  return {4, 7};
}

std::vector<Plan> plans_of(const std::optional<std::vector<std::vector<double>>>& pcs,
                           const std::optional<std::vector<double>>& roots,
                           const std::optional<std::vector<std::string>>& qualities, std::size_t count) {
  std::vector<Plan> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (roots && i < roots->size()) out[i].root = (*roots)[i];
    if (pcs && i < pcs->size()) out[i].pcs = (*pcs)[i];
    if (qualities && i < qualities->size()) out[i].quality = (*qualities)[i];
  }
  return out;
}

std::uint8_t classes_in_cell(std::string_view preset, std::size_t voices, std::optional<std::string_view> placement,
                             bool above_count_given) {
  std::uint8_t set = 0;
  const bool above = placement == "above";
  const bool both = placement == "both";
  if ((preset == "basic-triads" || preset == "four-part-satb" || preset == "close-harmony" ||
       preset == "gospel-voicings" || preset == "smooth-pop-chords") &&
      voices >= 2) {
    set |= kBassGuard;
  }
  if (preset == "basic-triads" && voices >= 2 && (above || both)) set |= kCrowding;
  if (preset == "quartal-voicings" && voices == 3 && above && !above_count_given) set |= kQuartalAbove;
  if (preset == "quartal-voicings" && voices == 3 && both) set |= kQuartalBoth;
  if (preset == "basic-triads" && (above || both)) set |= kTransparency;
  if (preset == "basic-triads") set |= kRootCoverage | kThirdCoverage | kStructuralBass;
  return set;
}

Bass bass_guard_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                   std::size_t a) {
  if (parts.size() < 2 || a >= tune.size() || a >= plans.size() || !plans[a].root) return Bass::Fine;
  const std::vector<double>& pitches = LISTS.pitches;
  if (!all_at(tune, parts, a, LISTS.pitches)) return Bass::Fine;
  std::optional<double> bass;
  for (const double p : pitches) {
    if (!std::isnan(p) && (!bass || p < *bass)) bass = p;
  }
  if (!bass || !(*bass < tune[a].pitch)) return Bass::Fine;
  const Plan& plan = plans[a];
  const auto [third, fifth] = quality_intervals(plan.quality.value_or("major"));
  const double b = pitch_class(*bass);
  for (const double step : {0.0, third, fifth}) {
    if (same_class(b, pitch_class(*plan.root + step))) return Bass::Fine;
  }
  for (const double c : plan.pcs) {
    if (same_class(b, pitch_class(c))) return Bass::ChordMember;
  }
  return Bass::Foreign;
}

bool crowding_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                 std::size_t a) {
  if (parts.empty() || a >= tune.size() || a >= plans.size() || plans[a].pcs.empty()) return false;
  const std::vector<double>& pitches = LISTS.pitches;
  if (!all_at(tune, parts, a, LISTS.pitches)) return false;
  const double t = tune[a].pitch;
  const auto above = std::count_if(pitches.begin(), pitches.end(), [&](double p) { return p > t; });
  if (above < 2) return false;
  return std::any_of(pitches.begin(), pitches.end(), [&](double p) { return p - t > 0 && p - t <= 4; });
}

bool quartal_above_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t a) {
  if (parts.size() != 3 || a >= tune.size()) return false;
  std::vector<double>& v = LISTS.pitches;
  if (!all_at(tune, parts, a, v)) return false;
  v.push_back(tune[a].pitch);
  std::sort(v.begin(), v.end());
  for (std::size_t i = 1; i < v.size(); ++i) {
    const double gap = v[i] - v[i - 1];
    if (gap < 3 || gap > 9) return true;
  }
  return false;
}

bool quartal_both_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                     std::size_t a) {
  if (parts.size() != 3 || a >= tune.size() || a >= plans.size() || plans[a].pcs.empty()) return false;
  const std::vector<double>& pitches = LISTS.pitches;
  if (!all_at(tune, parts, a, LISTS.pitches)) return false;
  const double t = tune[a].pitch;
  const double p0 = pitches[0];
  const double p1 = pitches[1];
  const double p2 = pitches[2];
  if (t - p1 < 4 || t - p1 == 6) return true;
  const double d01 = std::fabs(p0 - p1);
  const double d12 = std::fabs(p1 - p2);
  if (d01 == 1 || d01 == 6 || d12 == 1 || d12 == 6) return true;
  return std::min(p1, p2) <= 52 && std::max(p1, p2) <= 60 && d12 <= 3;
}

Transparency transparency_at(const TuneNote& tune, std::span<const Part> parts) {
  const double key = std::round(tune.start / 1e-6);
  std::vector<double>& above = LISTS.pitches;
  above.clear();
  for (const Part& part : parts) {
    for (const model::StageNote& n : part) {
      if (std::round(n.start / 1e-6) == key) {
        if (n.pitch > tune.pitch) above.push_back(n.pitch);
        break;
      }
    }
  }
  if (above.size() < 2) return Transparency::Fine;
  const double d = std::round(*std::min_element(above.begin(), above.end()) - tune.pitch);
  if (!(d == 1 || d == 2 || d == 3 || d == 4 || d == 6)) return Transparency::Fine;
  bool octave = false;
  for (const double p : above) {
    const double up = std::round(p - tune.pitch);
    if (up == 8 || up == 9) return Transparency::Broken;
    if (up == 12) octave = true;
  }
  return octave ? Transparency::Octave : Transparency::Fine;
}

std::vector<Role> coverage_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                              std::size_t a) {
  if (a >= plans.size() || a >= tune.size() || plans[a].pcs.empty()) return {};
  std::vector<double>& part_pitches = LISTS.pitches;
  sounding(tune, parts, a, part_pitches);
  if (part_pitches.empty()) return {};
  std::vector<double>& classes = LISTS.classes;
  classes.assign(1, pitch_class(tune[a].pitch));
  for (const double p : part_pitches) classes.push_back(pitch_class(p));
  const auto sounded = [&](double c) {
    const double k = pitch_class(c);
    return std::any_of(classes.begin(), classes.end(), [&](double x) { return same_class(x, k); });
  };
  const Plan& plan = plans[a];
  if (std::all_of(plan.pcs.begin(), plan.pcs.end(), sounded)) return {};
  bool doubled = false;
  for (std::size_t i = 1; i < classes.size() && !doubled; ++i) {
    for (std::size_t j = 0; j < classes.size(); ++j) {
      if (j != i && same_class(classes[i], classes[j])) {
        doubled = true;
        break;
      }
    }
  }
  if (!doubled) return {};
  static constexpr Role kRoles[12] = {Role::Root,  Role::Other, Role::Other, Role::Third, Role::Third,   Role::Other,
                                      Role::Fifth, Role::Fifth, Role::Fifth, Role::Other, Role::Seventh, Role::Seventh};
  std::vector<Role> out;
  for (const double c : plan.pcs) {
    if (sounded(c)) continue;
    if (!plan.root) {
      out.push_back(Role::Other);
      continue;
    }
    const double k = std::round(pitch_class(c - *plan.root));
    out.push_back(k >= 0 && k <= 11 ? kRoles[static_cast<std::size_t>(k)] : Role::Other);
  }
  return out;
}

Structural structural_bass_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                              std::size_t a) {
  const std::size_t m = std::min(tune.size(), plans.size());
  if (m == 0 || (a != 0 && a != m - 1) || !plans[a].root) return Structural::Fine;
  std::vector<double>& pitches = LISTS.pitches;
  sounding(tune, parts, a, pitches);
  pitches.push_back(tune[a].pitch);
  if (pitches.size() < 3) return Structural::Fine;
  const double bass = *std::min_element(pitches.begin(), pitches.end());
  const double k = std::round(pitch_class(bass - *plans[a].root));
  if (k == 0 || k == 3 || k == 4) return Structural::Fine;
  if (std::fabs(bass - tune[a].pitch) < 1e-6) return Structural::Fine;
  return k == 7 ? Structural::SixFour : Structural::Other;
}

std::uint8_t classes_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                        std::uint8_t kept, std::size_t a) {
  std::optional<AlignmentScope> alignment;
  if (!AlignmentScope::serves(tune, parts)) alignment.emplace(tune, parts);
  std::uint8_t broken = 0;
  if ((kept & kBassGuard) != 0 && bass_guard_at(tune, parts, plans, a) == Bass::Foreign) broken |= kBassGuard;
  if ((kept & kCrowding) != 0 && crowding_at(tune, parts, plans, a)) broken |= kCrowding;
  if ((kept & kQuartalAbove) != 0 && quartal_above_at(tune, parts, a)) broken |= kQuartalAbove;
  if ((kept & kQuartalBoth) != 0 && quartal_both_at(tune, parts, plans, a)) broken |= kQuartalBoth;
  if ((kept & kTransparency) != 0 && a < tune.size() && transparency_at(tune[a], parts) == Transparency::Broken) {
    broken |= kTransparency;
  }
  if ((kept & (kRootCoverage | kThirdCoverage)) != 0) {
    const std::vector<Role> missing = coverage_at(tune, parts, plans, a);
    const auto has = [&](Role r) { return std::find(missing.begin(), missing.end(), r) != missing.end(); };
    if ((kept & kRootCoverage) != 0 && has(Role::Root)) broken |= kRootCoverage;
    if ((kept & kThirdCoverage) != 0 && has(Role::Third)) broken |= kThirdCoverage;
  }
  if ((kept & kStructuralBass) != 0 && structural_bass_at(tune, parts, plans, a) != Structural::Fine) {
    broken |= kStructuralBass;
  }
  return broken;
}

}  // namespace harmony_core::engine::voice_leading_stage::guarantees
