/*
 * Tests the pitches sounding at one onset against a set of voicing rules and reports the broken
 * ones as bits. A query first reads what each part sounds into one list per thread, then hands
 * that list to the rule checks, which do not read the parts again except for the transparency
 * rule. broken_at runs the checks chosen by a bit mask, while breaks_any first tries a shortcut on
 * precomputed class masks and falls back to broken_at when a pitch is not whole. The lists and the
 * installed AlignmentScope are thread-local, so a span of heard pitches holds only until the next
 * read on the same thread.
 */
#include "stage/guarantees.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <span>

#include "song/onsets.hpp"

namespace harmony_core::engine::voice_leading_stage::guarantees {

namespace {

// Below 9e15 a pitch converts to a whole number exactly, and it is whole
// when the truncated number converts back to it.
double pitch_class(double x) {
  // The second modulo brings negative pitches into range: 61 gives 1, and -1 gives -1, then 11.
  // Fractional pitches take the fmod path and keep their fraction, so 60.5 gives 0.5. NaN fails
  // this comparison and comes out as NaN.
  if (std::fabs(x) < 9e15) {
    const auto n = static_cast<std::int64_t>(x);
    if (static_cast<double>(n) == x) return static_cast<double>(((n % 12) + 12) % 12);
  }
  return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0);
}

bool same_class(double a, double b) { return std::fabs(a - b) < 1e-9; }

// The innermost living scope of this thread, or null. It is not owned: the constructor sets it and
// the destructor puts the earlier one back.
thread_local const AlignmentScope* ALIGNMENT = nullptr;

// The pitch of a part heard at onset a: note a of a part aligned with the
// tune, otherwise the note sounding at the onset.
std::optional<double> at(std::span<const TuneNote> tune, const Part& part, bool aligned, std::size_t a) {
  // Past the end of the tune there is no start time to look up, so the part is read by index
  // there, just like an aligned one. An index beyond the part's end means silence.
  if (a < tune.size() && !aligned) {
    const auto k = context::sounding_note_index(part, tune[a].start);
    if (!k) return std::nullopt;
    return part[*k].pitch;
  }
  if (a >= part.size()) return std::nullopt;
  return part[a].pitch;
}

// What the parts sound at one onset, read once and shared by every check:
// one slot per part, empty for a silent part. The lists keep their capacity
// on this thread; none of the checks calls another.
struct Lists {
  // The checks receive a view of this list as input, so they may write to the two lists below but
  // must leave this one alone.
  std::vector<std::optional<double>> heard;
  std::vector<double> pitches;
  std::vector<double> classes;
};
thread_local Lists LISTS;

// The parts' pitches at a, each part's alignment from `aligned_of(p)`.
template <class AlignedOf>
std::span<const std::optional<double>> read_heard(std::span<const TuneNote> tune, std::span<const Part> parts,
                                                  std::size_t a, AlignedOf&& aligned_of) {
  // The returned span views this list, so a second read on the same thread overwrites what an
  // earlier caller still holds.
  std::vector<std::optional<double>>& heard = LISTS.heard;
  heard.clear();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const bool aligned = a < tune.size() && aligned_of(p);
    heard.push_back(at(tune, parts[p], aligned, a));
  }
  return heard;
}

std::span<const std::optional<double>> read_heard(std::span<const TuneNote> tune, std::span<const Part> parts,
                                                  std::size_t a) {
  return read_heard(tune, parts, a, [&](std::size_t p) { return AlignmentScope::aligned(tune, parts[p]); });
}

// Every part's pitch into `out`; false when some part is silent.
bool all_heard(std::span<const std::optional<double>> heard, std::vector<double>& out) {
  // On false the output holds just the pitches before the first silent part, so callers must drop
  // it.
  out.clear();
  for (const std::optional<double>& p : heard) {
    if (!p) return false;
    out.push_back(*p);
  }
  return true;
}

// The sounding parts' pitches into `out`.
void sounding(std::span<const std::optional<double>> heard, std::vector<double>& out) {
  out.clear();
  for (const std::optional<double>& p : heard) {
    if (p) out.push_back(*p);
  }
}

Bass bass_guard_on(std::span<const TuneNote> tune, std::span<const std::optional<double>> heard,
                   std::span<const Plan> plans, std::size_t a) {
  // Without a second part, a plan or a root there is nothing to judge the bass by, and the answer
  // is Fine.
  if (heard.size() < 2 || a >= tune.size() || a >= plans.size() || !plans[a].root) return Bass::Fine;
  std::optional<double> bass;
  for (const std::optional<double>& p : heard) {
    // One silent part is enough to end the check, even when the other parts sound a foreign bass.
    if (!p) return Bass::Fine;
    if (!std::isnan(*p) && (!bass || *p < *bass)) bass = *p;
  }
  // The guard applies just when a part lies strictly below the tune. The negated form also lets a
  // NaN tune pitch end as Fine.
  if (!bass || !(*bass < tune[a].pitch)) return Bass::Fine;
  const Plan& plan = plans[a];
  // With root 0 and no quality the triad classes are 0, 4 and 7, so a bass of 52 (class 4) is
  // Fine. If the plan also lists 10, a bass of 58 is a ChordMember, while 50 (class 2) is Foreign.
  const auto [third, fifth] = quality_intervals(plan.quality ? std::string_view(*plan.quality) : "major");
  const double b = pitch_class(*bass);
  for (const double step : {0.0, third, fifth}) {
    if (same_class(b, pitch_class(*plan.root + step))) return Bass::Fine;
  }
  for (const double c : plan.pcs) {
    if (same_class(b, pitch_class(c))) return Bass::ChordMember;
  }
  return Bass::Foreign;
}

bool crowding_on(std::span<const TuneNote> tune, std::span<const std::optional<double>> heard,
                 std::span<const Plan> plans, std::size_t a) {
  if (heard.empty() || a >= tune.size() || a >= plans.size() || plans[a].pcs.empty()) return false;
  const std::vector<double>& pitches = LISTS.pitches;
  if (!all_heard(heard, LISTS.pitches)) return false;
  const double t = tune[a].pitch;
  // Both conditions are needed: two parts above the tune, and one of them at most 4 semitones over
  // it. With the tune at 60, parts at 64, 67 and 48 crowd it, but 65, 69 and 48 do not. A unison
  // with the tune does not count as above.
  const auto above = std::count_if(pitches.begin(), pitches.end(), [&](double p) { return p > t; });
  if (above < 2) return false;
  return std::any_of(pitches.begin(), pitches.end(), [&](double p) { return p - t > 0 && p - t <= 4; });
}

bool quartal_above_on(std::span<const TuneNote> tune, std::span<const std::optional<double>> heard, std::size_t a) {
  if (heard.size() != 3 || a >= tune.size()) return false;
  std::vector<double>& v = LISTS.pitches;
  if (!all_heard(heard, v)) return false;
  v.push_back(tune[a].pitch);
  std::sort(v.begin(), v.end());
  // Sorting the tune in with the three parts leaves three gaps between neighbours, each of which
  // must be 3 to 9 semitones. 60, 65, 70, 75 passes; 60, 62, 70, 75 breaks on the gap of 2.
  for (std::size_t i = 1; i < v.size(); ++i) {
    const double gap = v[i] - v[i - 1];
    if (gap < 3 || gap > 9) return true;
  }
  return false;
}

bool quartal_both_on(std::span<const TuneNote> tune, std::span<const std::optional<double>> heard,
                     std::span<const Plan> plans, std::size_t a) {
  if (heard.size() != 3 || a >= tune.size() || a >= plans.size() || plans[a].pcs.empty()) return false;
  // The parts are taken by position here, not sorted by pitch, so the order in which the caller
  // lists them changes the result.
  if (!heard[0] || !heard[1] || !heard[2]) return false;
  const double t = tune[a].pitch;
  const double p0 = *heard[0];
  const double p1 = *heard[1];
  const double p2 = *heard[2];
  // A middle-listed part above the tune gives a negative distance, so it breaks this test as well.
  if (t - p1 < 4 || t - p1 == 6) return true;
  const double d01 = std::fabs(p0 - p1);
  const double d12 = std::fabs(p1 - p2);
  if (d01 == 1 || d01 == 6 || d12 == 1 || d12 == 6) return true;
  // The last test rejects close spacing low down. With the tune at 60 and parts 57, 52, 50 the
  // earlier tests pass (distances 8, 5 and 2), but 50 and 52 lie within 3 of each other and under
  // both limits.
  return std::min(p1, p2) <= 52 && std::max(p1, p2) <= 60 && d12 <= 3;
}

// The classes heard at one onset (the tune's first), with a bit set of them
// when every class is a whole one from 0 to 11.
struct ClassSet {
  std::span<const double> classes;
  // Complete only when `whole` is true; filling stops at the first fractional class, so the bits
  // must not be read otherwise.
  std::uint16_t bits = 0;
  bool whole = false;

  // Whether class `k` is among them within the tolerance.
  bool sounds(double k) const {
    if (whole) {
      // A whole class x is within 1e-9 of k only when it is k rounded.
      if (std::isnan(k)) return false;
      const double r = std::round(k);
      // A k just under 12 rounds to 12 and is refused, which agrees with the list comparison: no
      // whole class from 0 to 11 is that close to it.
      if (!same_class(r, k) || !(r >= 0 && r <= 11)) return false;
      return ((bits >> static_cast<unsigned>(r)) & 1u) != 0;
    }
    return std::any_of(classes.begin(), classes.end(), [&](double x) { return same_class(x, k); });
  }
  // Whether a part's class equals another heard class (the tune's included).
  bool doubled() const {
    // Equal classes share one bit, so fewer bits than entries means a doubling: classes 0, 4, 7, 0
    // set three bits for four entries.
    if (whole) return static_cast<std::size_t>(std::popcount(bits)) < classes.size();
    // Starting at 1 skips only the tune as the first partner; the inner loop still compares each
    // part with it.
    for (std::size_t i = 1; i < classes.size(); ++i) {
      for (std::size_t j = 0; j < classes.size(); ++j) {
        if (j != i && same_class(classes[i], classes[j])) return true;
      }
    }
    return false;
  }
};

// Calls `missing(role)` for each chord member the onset lacks, in the plan's
// order; nothing when no part sounds, nothing is missing or no class is
// doubled.
template <class Missing>
void coverage_on(std::span<const TuneNote> tune, std::span<const std::optional<double>> heard,
                 std::span<const Plan> plans, std::size_t a, Missing&& missing) {
  if (a >= plans.size() || a >= tune.size() || plans[a].pcs.empty()) return;
  std::vector<double>& classes = LISTS.classes;
  classes.assign(1, pitch_class(tune[a].pitch));
  for (const std::optional<double>& p : heard) {
    if (p) classes.push_back(pitch_class(*p));
  }
  // The tune's own class is in the list from the start, so a size of 1 means that no part sounds.
  if (classes.size() == 1) return;
  ClassSet h{classes};
  h.whole = true;
  for (const double c : classes) {
    if (!(c >= 0 && c <= 11 && c == std::floor(c))) {
      h.whole = false;
      break;
    }
    h.bits = static_cast<std::uint16_t>(h.bits | (1u << static_cast<unsigned>(c)));
  }
  const auto sounded = [&](double c) { return h.sounds(pitch_class(c)); };
  const Plan& plan = plans[a];
  if (std::all_of(plan.pcs.begin(), plan.pcs.end(), sounded)) return;
  // A gap counts only when some class is heard twice. For a plan of 0, 4, 7, 10 with the tune at
  // 60, parts 64 and 67 report nothing although 10 is absent. Parts 64 and 72 double class 0, so
  // with root 0 the missing 7 and 10 are reported as Fifth and Seventh.
  if (!h.doubled()) return;
  // Indexed by semitones above the root, so the chord's quality plays no part: 3 and 4 both count
  // as a third, and 6, 7 and 8 as a fifth.
  static constexpr Role kRoles[12] = {Role::Root,  Role::Other, Role::Other, Role::Third, Role::Third,   Role::Other,
                                      Role::Fifth, Role::Fifth, Role::Fifth, Role::Other, Role::Seventh, Role::Seventh};
  for (const double c : plan.pcs) {
    if (sounded(c)) continue;
    if (!plan.root) {
      missing(Role::Other);
      continue;
    }
    const double k = std::round(pitch_class(c - *plan.root));
    // Rounding can turn a fractional distance such as 11.6 into 12, which lies outside the table;
    // the range test sends it to Other.
    missing(k >= 0 && k <= 11 ? kRoles[static_cast<std::size_t>(k)] : Role::Other);
  }
}

Structural structural_bass_on(std::span<const TuneNote> tune, std::span<const std::optional<double>> heard,
                              std::span<const Plan> plans, std::size_t a) {
  const std::size_t m = std::min(tune.size(), plans.size());
  // Only the first and last onsets that both the tune and the plans cover are structural.
  if (m == 0 || (a != 0 && a != m - 1) || !plans[a].root) return Structural::Fine;
  std::vector<double>& pitches = LISTS.pitches;
  sounding(heard, pitches);
  pitches.push_back(tune[a].pitch);
  // The tune is in the list, so at least two parts must sound before the bass is judged.
  if (pitches.size() < 3) return Structural::Fine;
  const double bass = *std::min_element(pitches.begin(), pitches.end());
  // With root 7 and a lowest pitch of 50, the distance 43 reduces to 7, a SixFour. A distance of
  // 0, 3 or 4 passes whatever the plan's quality.
  const double k = std::round(pitch_class(bass - *plans[a].root));
  if (k == 0 || k == 3 || k == 4) return Structural::Fine;
  // When the tune itself is the lowest pitch, no part is blamed for the bass.
  if (std::fabs(bass - tune[a].pitch) < 1e-6) return Structural::Fine;
  return k == 7 ? Structural::SixFour : Structural::Other;
}

// The kept guarantees the parts break at onset a; with `first`, only the
// first one found, cheapest checks first.
// The parts' pitches at a < tune.size(): through the installed alignment
// scope when it serves these parts, else through one of its own.
std::span<const std::optional<double>> heard_at(std::span<const TuneNote> tune, std::span<const Part> parts,
                                                std::size_t a) {
  if (const std::vector<bool>* aligned = AlignmentScope::flags(tune, parts))
    return read_heard(tune, parts, a, [&](std::size_t p) { return static_cast<bool>((*aligned)[p]); });
  // Installing a scope lets the read below find each part's alignment. The returned span views the
  // thread's list and not the scope, so it stays valid after the scope ends here.
  const AlignmentScope scope(tune, parts);
  return read_heard(tune, parts, a);
}

// `heard` must have been read at the same onset a, and a must lie within the tune, because the
// transparency test reads tune[a] directly.
std::uint8_t broken_at(std::span<const TuneNote> tune, std::span<const Part> parts,
                       std::span<const std::optional<double>> heard, std::span<const Plan> plans, std::uint8_t kept,
                       std::size_t a, bool first) {
  std::uint8_t broken = 0;
  const auto mark = [&](std::uint8_t c) {
    // Records the bit in either mode, but its result lets the caller's condition return early only
    // when `first` is set.
    broken |= c;
    return first;
  };
  if ((kept & kStructuralBass) != 0 && structural_bass_on(tune, heard, plans, a) != Structural::Fine &&
      mark(kStructuralBass)) {
    return broken;
  }
  // A ChordMember bass does not break this guarantee; only a Foreign one does.
  if ((kept & kBassGuard) != 0 && bass_guard_on(tune, heard, plans, a) == Bass::Foreign && mark(kBassGuard)) {
    return broken;
  }
  if ((kept & kCrowding) != 0 && crowding_on(tune, heard, plans, a) && mark(kCrowding)) return broken;
  if ((kept & kQuartalAbove) != 0 && quartal_above_on(tune, heard, a) && mark(kQuartalAbove)) return broken;
  if ((kept & kQuartalBoth) != 0 && quartal_both_on(tune, heard, plans, a) && mark(kQuartalBoth)) return broken;
  if ((kept & (kRootCoverage | kThirdCoverage)) != 0) {
    std::uint8_t lacking = 0;
    coverage_on(tune, heard, plans, a, [&](Role r) {
      if (r == Role::Root) lacking |= kRootCoverage;
      if (r == Role::Third) lacking |= kThirdCoverage;
    });
    // One coverage pass finds root and third together, so the bit that was not asked for has to be
    // masked out before marking.
    lacking &= kept;
    if (lacking != 0 && mark(lacking)) return broken;
  }
  // This test finds its notes in the parts by start time rather than through `heard`. Its Octave
  // result does not count as broken.
  if ((kept & kTransparency) != 0 && transparency_at(tune[a], parts) == Transparency::Broken) broken |= kTransparency;
  return broken;
}

}  // namespace

AlignmentScope::AlignmentScope(std::span<const TuneNote> tune, std::span<const Part> parts)
    : tune_(tune), parts_(parts), previous_(ALIGNMENT) {
  // The flags are computed once and not refreshed, so a part whose alignment changes while the
  // scope lives keeps its old flag. The scope holds views, so the tune and the parts must outlive
  // it.
  aligned_.reserve(parts.size());
  for (const Part& part : parts) aligned_.push_back(context::index_aligned(tune, part));
  ALIGNMENT = this;
}

// Scopes nest, and must end in the reverse order of their construction for the right one to be
// restored.
AlignmentScope::~AlignmentScope() { ALIGNMENT = previous_; }

bool AlignmentScope::serves(std::span<const TuneNote> tune, std::span<const Part> parts) {
  // Compares addresses and lengths, not contents: an equal copy of the tune or the parts is not
  // served.
  return ALIGNMENT != nullptr && ALIGNMENT->tune_.data() == tune.data() && ALIGNMENT->tune_.size() == tune.size() &&
         ALIGNMENT->parts_.data() == parts.data() && ALIGNMENT->parts_.size() == parts.size();
}

const std::vector<bool>* AlignmentScope::flags(std::span<const TuneNote> tune, std::span<const Part> parts) {
  return serves(tune, parts) ? &ALIGNMENT->aligned_ : nullptr;
}

bool AlignmentScope::aligned(std::span<const TuneNote> tune, const Part& part) {
  if (ALIGNMENT != nullptr && ALIGNMENT->tune_.data() == tune.data() && ALIGNMENT->tune_.size() == tune.size()) {
    const std::span<const Part> own = ALIGNMENT->parts_;
    // The part is recognised by its address inside the scope's span; a copy of it falls through to
    // a fresh computation.
    for (std::size_t p = 0; p < own.size(); ++p)
      if (&own[p] == &part) return ALIGNMENT->aligned_[p];
  }
  return context::index_aligned(tune, part);
}

std::pair<double, double> quality_intervals(std::string_view quality) {
  if (quality == "minor") return {3, 7};
  if (quality == "diminished") return {3, 6};
  if (quality == "augmented") return {4, 8};
  // Any other name, an unknown one included, is treated as major.
  return {4, 7};
}

std::vector<Plan> plans_of(const std::optional<std::vector<std::vector<double>>>& pcs,
                           const std::optional<std::vector<double>>& roots,
                           const std::optional<std::vector<std::string>>& qualities, std::size_t count) {
  std::vector<Plan> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A list that is absent or shorter than `count` leaves the remaining plans without that field,
    // and the checks read such plans as having no root, no members or major quality.
    if (roots && i < roots->size()) out[i].root = (*roots)[i];
    if (pcs && i < pcs->size()) out[i].pcs = (*pcs)[i];
    if (qualities && i < qualities->size()) out[i].quality = (*qualities)[i];
  }
  return out;
}

std::uint8_t classes_in_cell(std::string_view preset, std::size_t voices, std::optional<std::string_view> placement,
                             bool above_count_given) {
  std::uint8_t set = 0;
  // An absent placement equals neither word, so the rules tied to a placement stay off.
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
  // These three apply to the preset whatever the number of voices or the placement. With three
  // voices placed "above", basic-triads therefore gets every class except the two quartal ones.
  if (preset == "basic-triads") set |= kRootCoverage | kThirdCoverage | kStructuralBass;
  return set;
}

Bass bass_guard_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                   std::size_t a) {
  // Without an installed scope for this tune and these parts, each such query works out the
  // alignment of the parts again, so a caller looping over onsets gains from installing one.
  return bass_guard_on(tune, read_heard(tune, parts, a), plans, a);
}

bool crowding_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                 std::size_t a) {
  return crowding_on(tune, read_heard(tune, parts, a), plans, a);
}

bool quartal_above_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t a) {
  return quartal_above_on(tune, read_heard(tune, parts, a), a);
}

bool quartal_both_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                     std::size_t a) {
  return quartal_both_on(tune, read_heard(tune, parts, a), plans, a);
}

Transparency transparency_at(const TuneNote& tune, std::span<const Part> parts) {
  // Start times are compared after rounding to steps of 1e-6, so 1.0 and 1.0000004 count as the
  // same onset.
  const double key = std::round(tune.start / 1e-6);
  std::vector<double>& above = LISTS.pitches;
  above.clear();
  for (const Part& part : parts) {
    for (const model::StageNote& n : part) {
      // Only notes that start with the tune note count, not ones held over from before. The first
      // match ends the search in that part, even if it lies below the tune.
      if (std::round(n.start / 1e-6) == key) {
        if (n.pitch > tune.pitch) above.push_back(n.pitch);
        break;
      }
    }
  }
  if (above.size() < 2) return Transparency::Fine;
  const double d = std::round(*std::min_element(above.begin(), above.end()) - tune.pitch);
  // Only a nearest part at one of these distances can lead to a break; one 5 semitones up, for
  // example, is Fine whatever else sounds.
  if (!(d == 1 || d == 2 || d == 3 || d == 4 || d == 6)) return Transparency::Fine;
  bool octave = false;
  for (const double p : above) {
    const double up = std::round(p - tune.pitch);
    // With the tune at 60, parts at 64 and 69 are Broken (4 and 9 up), and 64 with 72 gives
    // Octave. Returning at once makes a break win over an octave met earlier in the loop.
    if (up == 8 || up == 9) return Transparency::Broken;
    if (up == 12) octave = true;
  }
  return octave ? Transparency::Octave : Transparency::Fine;
}

std::vector<Role> coverage_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                              std::size_t a) {
  std::vector<Role> out;
  coverage_on(tune, read_heard(tune, parts, a), plans, a, [&](Role r) { out.push_back(r); });
  return out;
}

Structural structural_bass_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                              std::size_t a) {
  return structural_bass_on(tune, read_heard(tune, parts, a), plans, a);
}

std::uint8_t classes_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                        std::uint8_t kept, std::size_t a) {
  if (kept == 0 || a >= tune.size()) return 0;
  return broken_at(tune, parts, heard_at(tune, parts, a), plans, kept, a, false);
}

namespace {

// The class of a whole pitch, as `pitch_class` gives it; none for others.
std::optional<unsigned> whole_class(double x) {
  // NaN and infinity fail this test too, so the integer conversion below sees only values it can
  // represent.
  if (!(std::fabs(x) < 9e15)) return std::nullopt;
  const auto n = static_cast<std::int64_t>(x);
  if (static_cast<double>(n) != x) return std::nullopt;
  const std::int64_t r = n % 12;
  return static_cast<unsigned>(r < 0 ? r + 12 : r);
}

// Whether a pitch is whole in the sense of `whole_class`.
bool whole(double x) { return std::fabs(x) < 9e15 && static_cast<double>(static_cast<std::int64_t>(x)) == x; }

constexpr std::uint8_t kQuick = kBassGuard | kRootCoverage | kThirdCoverage;
// Distinct from any real answer, since quick_broken sets no bits outside kQuick.
constexpr std::uint8_t kUnknown = 0xFF;

// The bass guard and coverage bits of `classes` broken at an onset, from
// whole classes; kUnknown when some heard pitch is not whole.
std::uint8_t quick_broken(const OnsetClasses& at, double tune_pitch, std::span<const std::optional<double>> heard,
                          std::uint8_t classes) {
  // The heard classes are taken only when the coverage is asked for.
  const bool coverage = (classes & (kRootCoverage | kThirdCoverage)) != 0;
  // The tune's class counts as heard, as it does in the full coverage check.
  std::uint16_t bits = at.tune;
  std::size_t sounding = 0;
  bool silent = false;
  std::optional<double> bass;
  for (const std::optional<double>& h : heard) {
    if (!h) {
      silent = true;
      continue;
    }
    if (coverage) {
      const std::optional<unsigned> c = whole_class(*h);
      if (!c) return kUnknown;
      bits = static_cast<std::uint16_t>(bits | (1u << *c));
    } else if (!whole(*h)) {
      // Even when only the bass guard is asked for, a fractional pitch has to go to the full
      // check, which compares with a tolerance that bit masks cannot express.
      return kUnknown;
    }
    ++sounding;
    if (!bass || *h < *bass) bass = *h;
  }
  std::uint8_t broken = 0;
  // The same conditions as the full bass guard: two parts, a root, no silent part and a bass under
  // the tune. Chord members are accepted along with the triad, because only a foreign bass breaks
  // the rule. The bass class can be dereferenced because the loop has already found each heard
  // pitch whole.
  if ((classes & kBassGuard) != 0 && heard.size() >= 2 && at.rooted && !silent && bass && *bass < tune_pitch &&
      ((at.bass_fine | at.members) >> *whole_class(*bass) & 1u) == 0) {
    broken |= kBassGuard;
  }
  // For members 0, 4, 7 with the tune at 60 and parts 67 and 72, the bits are 0 and 7 and class 4
  // is missing. Two bits for three sounds means a doubling, so the third's bit is set if it was
  // asked for.
  const auto missing = static_cast<std::uint16_t>(at.members & ~bits);
  // Something missing and some class doubled (fewer classes than sounds).
  if (coverage && sounding > 0 && missing != 0 && static_cast<std::size_t>(std::popcount(bits)) < sounding + 1) {
    if ((missing & at.roots) != 0) broken |= classes & kRootCoverage;
    if ((missing & at.thirds) != 0) broken |= classes & kThirdCoverage;
  }
  return broken;
}

}  // namespace

std::vector<OnsetClasses> onset_classes(std::span<const TuneNote> tune, std::span<const Plan> plans) {
  // The table depends on the tune and the plans but not on the parts, so it can be reused while
  // the parts change.
  std::vector<OnsetClasses> out(std::min(tune.size(), plans.size()));
  for (std::size_t a = 0; a < out.size(); ++a) {
    OnsetClasses& at = out[a];
    const Plan& plan = plans[a];
    at.tune_pitch = tune[a].pitch;
    const std::optional<unsigned> t = whole_class(tune[a].pitch);
    std::optional<unsigned> root;
    if (plan.root) root = whole_class(*plan.root);
    at.whole = t.has_value() && (!plan.root || root.has_value());
    // An entry that is not whole may have empty or half-filled masks, so readers must test `whole`
    // before using them.
    if (!at.whole) continue;
    at.tune = static_cast<std::uint16_t>(1u << *t);
    at.rooted = root.has_value();
    if (root) {
      const auto [third, fifth] = quality_intervals(plan.quality ? std::string_view(*plan.quality) : "major");
      for (const double step : {0.0, third, fifth}) {
        const std::optional<unsigned> c = whole_class(*plan.root + step);
        if (!c) at.whole = false;
        else at.bass_fine = static_cast<std::uint16_t>(at.bass_fine | (1u << *c));
      }
    }
    for (const double pc : plan.pcs) {
      const std::optional<unsigned> c = whole_class(pc);
      if (!c) {
        at.whole = false;
        break;
      }
      const auto bit = static_cast<std::uint16_t>(1u << *c);
      at.members = static_cast<std::uint16_t>(at.members | bit);
      // Without a root the members are still recorded, but none can be named a root or a third, so
      // coverage finds nothing to report through the masks.
      if (!root) continue;
      // Adding 12 keeps the unsigned subtraction from wrapping: member 0 over root 9 gives 3, a
      // third.
      const unsigned above = (*c + 12 - *root) % 12;
      if (above == 0) at.roots = static_cast<std::uint16_t>(at.roots | bit);
      if (above == 3 || above == 4) at.thirds = static_cast<std::uint16_t>(at.thirds | bit);
    }
  }
  return out;
}

bool breaks_any(const model::SongView& song, std::span<const Part> parts, std::span<const Plan> plans,
                std::span<const OnsetClasses> quick, std::uint8_t classes, std::size_t a) {
  const context::OnsetIndex* index = song.onsets;
  // An index that does not fit this tune length and these parts is dropped, and the pitches are
  // then found by scanning.
  if (index != nullptr && !index->valid_for(song.tune.size(), parts)) index = nullptr;
  return breaks_any(song, parts, plans, quick, classes, a, index);
}

bool breaks_any(const model::SongView& song, std::span<const Part> parts, std::span<const Plan> plans,
                std::span<const OnsetClasses> quick, std::uint8_t classes, std::size_t a,
                const context::OnsetIndex* index) {
  // This overload does not check the index it is given; the caller must pass one that is valid for
  // these parts, or null.
  const std::span<const TuneNote> tune = song.tune;
  if (classes == 0 || a >= tune.size()) return false;
  std::span<const std::optional<double>> heard;
  // A few parts' pitches stay on the stack.
  std::array<std::optional<double>, 4> few;
  if (index == nullptr) {
    heard = heard_at(tune, parts, a);
  } else {
    // The index holds, per part, whether it is aligned and the note
    // sounding at each onset: what the scope and the scan would find.
    const auto heard_of = [&](std::size_t p) -> std::optional<double> {
      // For an aligned part the onset number is the note number. The size test below covers a part
      // that ends before the tune does.
      const std::optional<std::size_t> k = index->aligned[p] ? std::optional<std::size_t>(a) : index->sounding[p][a];
      return k && *k < parts[p].size() ? std::optional<double>(parts[p][*k].pitch) : std::nullopt;
    };
    if (parts.size() <= few.size()) {
      for (std::size_t p = 0; p < parts.size(); ++p) few[p] = heard_of(p);
      heard = std::span<const std::optional<double>>(few.data(), parts.size());
    } else {
      std::vector<std::optional<double>>& list = LISTS.heard;
      list.clear();
      for (std::size_t p = 0; p < parts.size(); ++p) list.push_back(heard_of(p));
      heard = list;
    }
  }
  // The stored tune pitch must equal the current one, or the masks would describe a different
  // note. A mismatch, or an onset beyond the table, only costs speed, as the full checks then run.
  if (a < quick.size() && quick[a].whole && quick[a].tune_pitch == tune[a].pitch && (classes & kQuick) != 0) {
    const std::uint8_t broken = quick_broken(quick[a], tune[a].pitch, heard, classes);
    if (broken != kUnknown) {
      if (broken != 0) return true;
      // A clean shortcut answers just the bass guard and the two coverage classes; the others
      // still need the full checks, which reuse the pitches already read.
      const auto rest = static_cast<std::uint8_t>(classes & ~kQuick);
      return rest != 0 && broken_at(tune, parts, heard, plans, rest, a, true) != 0;
    }
  }
  return broken_at(tune, parts, heard, plans, classes, a, true) != 0;
}

}  // namespace harmony_core::engine::voice_leading_stage::guarantees
