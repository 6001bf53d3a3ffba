/*
 * Counts the voice-leading faults of a set of parts set against a tune: chord members left out or
 * clashing, parallels, hidden perfects, crossings, wide spacing and awkward leaps. The pair checks
 * compare an onset with the one before it, through verticals: lists of pitch and identity in which
 * the tune is identity 0 and part p is p + 1. The same small pair helpers serve the single checks
 * and the combined motion count, so a change to one helper moves both results. Song and parts are
 * only read; results are returned or written to the caller's buffers and fault record, and scratch
 * space for large verticals is the only state that outlives a call.
 */
#include "stage/detectors.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <tuple>

#include "song/reports.hpp"
#include "song/onsets.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

namespace {

bool has(std::span<const PitchClass> set, PitchClass p) { return std::find(set.begin(), set.end(), p) != set.end(); }
// (root + interval) % 12; below 24 from 0 up that is one subtraction.
PitchClass at(PitchClass root, int interval) {
  const PitchClass v = root + interval;
  // For example, root 9 with interval 10 sums to 19 and gives 7.
  if (v >= 0 && v < 24) return v < 12 ? v : v - 12;
  return v % 12;
}
double rounded(double v) { return model::round_half_away(v); }
// round(|a - b|) modulo 12. A whole distance below 2^52 is its own rounding
// and a non-negative remainder, as js_rem12 gives it (+0 for a multiple).
[[gnu::always_inline]] inline double interval_class(double a, double b) {
  const double d = std::fabs(a - b);
  // The bound also keeps the cast within the integer's range. An infinite or NaN distance fails
  // the comparison and takes the general path below. Pitches 79 and 60 lie 19 apart and give 7, so
  // a twelfth counts as a fifth.
  if (d < 0x1p52) {
    const auto v = static_cast<std::int64_t>(d);
    if (static_cast<double>(v) == d) return static_cast<double>(v % 12);
  }
  return jsmath::js_rem12(rounded(d));
}
int sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }


// Null where the plan holds no chord for the onset, so callers test the result before use. The
// pointer refers into the song's own chord list.
const PlannedChord* chord_at(const SongView& song, std::size_t i) {
  return i < song.chords.size() ? &song.chords[i] : nullptr;
}

// Members in the order root, third, seventh, fifth.
struct ChordMembers {
  PitchClass root = 0;
  std::optional<PitchClass> third, seventh, fifth;
  // An empty optional compares unequal to every class, so a member the chord lacks never matches.
  bool is_member(PitchClass p) const { return p == root || third == p || seventh == p || fifth == p; }
};

ChordMembers members_of(std::span<const PitchClass> list, PitchClass r) {
  // Bit i is read as "the class i semitones above r is in the list".
  const std::uint16_t above = classes_above(ClassSet(list), r);
  const auto first = [&](std::initializer_list<int> steps) -> std::optional<PitchClass> {
    // The order of the steps is a preference: the first one present wins. So a major third is
    // taken before a minor one, a minor seventh before a major one, and a perfect fifth before a
    // diminished, then an augmented one.
    for (const int i : steps)
      if (((above >> i) & 1u) != 0) return at(r, i);
    return std::nullopt;
  };
  ChordMembers m;
  // The root is set whether or not the list holds it. For tones 7, 11, 2, 5 on root 7 the third is
  // 11 (4 above), the seventh 5 (10 above) and the fifth 2 (7 above).
  m.root = r;
  m.third = first({4, 3});
  m.seventh = first({10, 11});
  m.fifth = first({7, 6, 8});
  return m;
}

// The degree (1..7) of a pitch class above the tonic, or 0.
int degree(PitchClass relative, bool minor) {
  static constexpr std::array<int, 12> kMajor = {1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 7};
  // In minor both forms of the sixth (8 and 9) and of the seventh (10 and 11) map to one degree,
  // so the raised and the natural note count as the same step of the scale.
  static constexpr std::array<int, 12> kMinor = {1, 0, 2, 3, 0, 4, 0, 5, 6, 6, 7, 7};
  // The index must already lie in 0..11; spelled_leap folds a negative difference into that range
  // before it calls here.
  return (minor ? kMinor : kMajor)[static_cast<std::size_t>(relative)];
}

// `n` scratch entries: on the stack for a vertical of up to 16, beyond that
// in a list this thread keeps.
template <class T>
struct Slots {
  // The entries start without set values, so a user writes each one before reading it and keeps
  // its own count of those filled.
  std::array<T, 16> local;
  T* data = local.data();
  explicit Slots(std::size_t n) {
    if (n <= local.size()) return;
    // One list exists per thread and per T. Two Slots of the same T alive at once would share it
    // beyond 16 entries, and the second resize could move the storage under the first. motion_in
    // holds two at a time, but of different types.
    thread_local std::vector<T> spill;
    spill.resize(n);
    data = spill.data();
  }
  // `data` may point at this object's own `local`; a copied pointer would still refer to the
  // source's array.
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
};

// Takes the first match, so if an identity is repeated the later entries are never found.
std::optional<std::size_t> identity_index(std::span<const VoicePitch> v, std::size_t identity) {
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (v[k].second == identity) return k;
  }
  return std::nullopt;
}

// An entry heard at both onsets that moved.
struct Moved {
  double before;
  double after;
  // +1 up or -1 down; entries that stand still are dropped before the list is built.
  int direction;
};

// The pairs of moved entries in parallel octaves (or fifths).
std::uint64_t parallel_pairs(const Moved* moved, std::size_t count, bool octaves_only) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      // Contrary motion never makes a parallel here, even from octave to octave.
      if (moved[i].direction != moved[j].direction) continue;
      // The interval it moves into decides most pairs; the one it leaves is read only then.
      const double after = interval_class(moved[i].after, moved[j].after);
      if (!(after == 0 || (!octaves_only && after == 7))) continue;
      const double before = interval_class(moved[i].before, moved[j].before);
      // Equal classes mean octave to octave or fifth to fifth; a fifth moving into an octave is
      // not counted. 60 to 62 under 67 to 69 gives 7 and 7, one pair, unless octaves_only is set.
      if (before == after) ++n;
    }
  }
  return n;
}

// The places of a vertical's lowest and highest pitch (the first of each).
struct Outer {
  std::size_t lo = 0;
  std::size_t hi = 0;
};
Outer outer_of(std::span<const VoicePitch> v) {
  Outer o;
  // The vertical must not be empty, as its first entry is read unconditionally. The strict
  // comparisons below keep the earlier place when a pitch is repeated, and one pitch throughout
  // leaves both places at 0.
  double lowest = v[0].first;
  double highest = lowest;
  for (std::size_t k = 1; k < v.size(); ++k) {
    const double x = v[k].first;
    if (x < lowest) {
      o.lo = k;
      lowest = x;
    }
    if (x > highest) {
      o.hi = k;
      highest = x;
    }
  }
  return o;
}

// The hidden outer perfect of the outer pair x (the lower identity) and y,
// from their pitches before and now.
std::pair<std::uint64_t, std::uint64_t> hidden_pair(double px, double py, double cx, double cy, bool same_chord) {
  // Works by elimination: both voices must move the same way, arrive on an octave or fifth they
  // did not come from, and the upper one must leap. From 48 and 64 to 50 and 69 the moves are 2
  // and 5 and the interval class goes from 4 to 7, so with a change of chord the result is {0, 1}.
  const double mx = cx - px;
  const double my = cy - py;
  if (mx == 0 || my == 0 || sign(mx) != sign(my)) return {0, 0};
  const double after = interval_class(cx, cy);
  if (after != 0 && after != 7) return {0, 0};
  // The same perfect interval on both sides is a plain parallel, which the parallel counts deal
  // with.
  if (interval_class(px, py) == after) return {0, 0};
  // The upper voice is judged by the pitches it arrives on; when both arrive on one pitch, the
  // voice that came from above counts as the upper one.
  const bool x_upper = cx > cy || (cx == cy && px > py);
  const double upper_move = std::fabs(x_upper ? mx : my);
  if (upper_move <= 2) return {0, 0};
  const bool both = std::fabs(mx) > 2 && std::fabs(my) > 2;
  // The first count is for both voices leaping into a new chord. The second takes the milder
  // cases: both leaping within one chord, or only the upper one leaping into a new chord. An upper
  // leap alone within one chord counts for nothing.
  return {both && !same_chord ? 1 : 0, both ? (same_chord ? 1 : 0) : (same_chord ? 0 : 1)};
}

// A part heard at both onsets (part = identity - 1).
struct Heard {
  std::size_t part;
  double before;
  double now;
};

// (outer, inner) crossings of the heard parts in part order; `edges()` gives
// the lowest and highest pitch before and now (asked once, at the first
// crossing).
template <class Edges>
std::pair<std::uint64_t, std::uint64_t> crossing_pairs(const Heard* heard, std::size_t count, std::size_t parts_above,
                                                       const Edges& edges) {
  bool found_edges = false;
  // The zeros are never compared: edges() replaces them before the first test against them.
  std::array<double, 4> e{};  // lowest and highest before, then now
  std::uint64_t outer = 0;
  std::uint64_t inner = 0;
  for (std::size_t a = 0; a < count; ++a) {
    const std::size_t y = heard[a].part;
    const double py = heard[a].before, cy = heard[a].now;
    for (std::size_t k = a + 1; k < count; ++k) {
      const std::size_t b = heard[k].part;
      // Parts below index parts_above form one group and the rest another; only pairs within a
      // group are compared, as changes of order across the border are not looked at.
      if ((y < parts_above) != (b < parts_above)) continue;
      const double pb = heard[k].before, cb = heard[k].now;
      // The order must be strict at both onsets, so parts that meet on a unison do not cross.
      // Parts at 60 and 55 that go to 57 and 59 do.
      if (!((py > pb && cb > cy) || (pb > py && cy > cb))) continue;
      if (!found_edges) {
        e = edges();
        found_edges = true;
      }
      // The test is by pitch value, not by voice: a part that merely shares the lowest or highest
      // pitch, even with the tune, makes the crossing an outer one.
      const bool edge = py == e[0] || py == e[1] || pb == e[0] || pb == e[1] || cy == e[2] || cy == e[3] ||
                        cb == e[2] || cb == e[3];
      if (edge)
        ++outer;
      else
        ++inner;
    }
  }
  return {outer, inner};
}

std::array<double, 4> edges_of(std::span<const VoicePitch> previous, std::span<const VoicePitch> current,
                               const Outer& before, const Outer& now) {
  return {previous[before.lo].first, previous[before.hi].first, current[now.lo].first, current[now.hi].first};
}

}  // namespace

void register_into(std::span<const VoicePitch> vertical, std::vector<double>& out) {
  out.clear();
  // Insertion keeps equal pitches in order without the buffer a stable sort takes.
  for (const VoicePitch& v : vertical) {
    out.push_back(v.first);
    // Each pitch bubbles up past smaller ones, so the list ends highest first: 60, 67, 64 becomes
    // 67, 64, 60. spacing_of_register relies on this order.
    for (std::size_t k = out.size() - 1; k > 0 && out[k - 1] < out[k]; --k) std::swap(out[k - 1], out[k]);
  }
}

// Expects pitches from high to low. The loop stops before the lowest pair, so the gap above the
// bass is free: 79, 64, 60, 40 has gaps of 15, 4 and 20 and gives 1. Fewer than three pitches have
// no gap to judge.
std::uint64_t spacing_of_register(std::span<const double> reg) {
  if (reg.size() < 3) return 0;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i + 2 < reg.size(); ++i) {
    if (reg[i] - reg[i + 1] > 12.0) ++n;
  }
  return n;
}

namespace {

// The flags of chord_members_missing from what it reads of the parts: how
// many sound (at least one), the set of their classes, and the first part's
// class and pitch; `u` is the tune's class.
MemberFlags member_flags(std::size_t count, std::uint16_t sounding, PitchClass first_class, double first_pitch,
                         std::span<const PitchClass> tones, PitchClass r, double tune_pitch, PitchClass u,
                         bool root_only) {
  // Flags 0 to 2 stand for a missing root, third and seventh; flag 3 is used only for a lone part
  // that sounds none of the members it may take. The caller has reduced the pitches to a set of
  // classes, so doubled notes make no difference.
  MemberFlags flags{};
  // The range test comes first, so a class outside 0..11 counts as silent and never reaches the
  // shift.
  const auto sounded = [&](PitchClass p) { return p >= 0 && p < 12 && ((sounding >> p) & 1u) != 0; };
  if (root_only) {
    // When the tune itself holds the root nothing is asked of the parts.
    if (u != r) flags[0] = sounded(r) ? 0 : 1;
    return flags;
  }
  const ChordMembers m = members_of(tones, r);
  if (count == 1) {
    // The one part must sound the root, the third, or the seventh (the fifth
    // without one, when the part is not below the tune), other than the
    // tune's own member.
    const bool tune_member = m.is_member(u);
    // For chord 0, 4, 7 under a tune at 76, a part at 60 sounds the root and passes. A part at 55
    // sounds the fifth from below the tune, which leaves `last` empty, so flag 3 is set.
    std::optional<PitchClass> last = m.seventh;
    if (!m.seventh && tune_pitch <= first_pitch) last = m.fifth;
    const auto fits = [&](std::optional<PitchClass> n) { return n && *n == first_class && !(tune_member && *n == u); };
    flags[3] = fits(r) || fits(m.third) || fits(last) ? 0 : 1;
    return flags;
  }
  // Two parts or more need the tune's member and the first members other
  // than it, one per part, in the order root, third, seventh, fifth. The
  // members are distinct classes, so the root and the third (first and
  // second) are always among them, and the seventh, third in line, is left
  // out only for two parts when the root and the third both differ from the
  // tune's class.
  const bool third_other = m.third && *m.third != u;
  const bool seventh_needed = count > 2 || r == u || !third_other;
  flags[0] = r != u && !sounded(r) ? 1u : 0u;
  flags[1] = third_other && !sounded(*m.third) ? 1u : 0u;
  // A missing seventh is flagged only when the fifth is heard, in the tune or a part, that is when
  // a less needed member has been used instead. With tones 7, 11, 2, 5 on root 7, a tune on 7 and
  // two parts on 11 and 2, the seventh 5 is flagged.
  flags[2] = seventh_needed && m.seventh && *m.seventh != u && !sounded(*m.seventh) && m.fifth &&
                     (*m.fifth == u || sounded(*m.fifth))
                 ? 1
                 : 0;
  return flags;
}

}  // namespace

MemberFlags chord_members_missing(std::span<const double> part_pitches, std::span<const PitchClass> tones,
                                  std::optional<PitchClass> root, double tune_pitch, bool root_only) {
  // Without a root no member can be named, and without parts none can be asked for, so all flags
  // stay zero.
  if (!root || part_pitches.empty()) return {};
  // Each part's class is reduced once; `pc` gives only 0..11.
  std::uint16_t sounding = 0;
  PitchClass first_class = 0;
  for (std::size_t k = 0; k < part_pitches.size(); ++k) {
    const PitchClass c = model::pc(part_pitches[k]);
    // Kept apart because the set loses the order of the parts; it matters only when a single part
    // sounds.
    if (k == 0) first_class = c;
    sounding = static_cast<std::uint16_t>(sounding | (1u << c));
  }
  return member_flags(part_pitches.size(), sounding, first_class, part_pitches[0], tones, *root, tune_pitch,
                      model::pc(tune_pitch), root_only);
}

namespace {

// A sounding part's pitch and index, as the member count lists them.
struct SoundingPart {
  // The field names match those of a vertical's entry, so member_counts_into works with either
  // type.
  double first;
  std::size_t second;
};

// chord_member_counts_at into the caller's buffers, each room for one entry
// per part.
template <class Entry>
std::pair<std::uint64_t, std::uint64_t> member_counts_into(const SongView& song, const context::SoundingLookup& lookup,
                                                           std::span<const Part> parts, std::size_t a, bool root_only,
                                                           bool single_exempt, bool span_rule, std::uint16_t scale_mask,
                                                           Entry* sounding, PitchClass* classes, double* pitches,
                                                           bool* reads_bar) {
  // Works in stages: list the parts that sound at onset a, count those that double an off-chord
  // tune, set aside embellishing notes as the options ask, then judge the members in what is left.
  // The result is {missing, foreign}.
  const std::size_t n = song.tune.size();
  std::uint64_t missing = 0;
  std::uint64_t foreign = 0;
  const PlannedChord& chord = song.chords[a];
  const double t = song.tune[a].pitch;
  std::size_t heard = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (const model::StageNote* note = lookup.at(p, a)) {
      // `second` is the part's own index here, not its identity in a vertical, because the
      // neighbouring onsets are looked up by it.
      sounding[heard] = {note->pitch, p};
      classes[heard++] = model::pc(note->pitch);
    }
  }
  const PitchClass tune_class = model::pc(t);
  // Foreign notes are counted before any exemption, so the early returns below still report them.
  if (!has(chord.pcs, tune_class)) {
    for (std::size_t k = 0; k < heard; ++k) {
      if (classes[k] == tune_class) ++foreign;
    }
  }
  // The metric weight is read only when a part off the chord is asked
  // whether it embellishes; a chord tone never does.
  std::optional<bool> strong_beat;
  const auto embellishes = [&](std::size_t k) {
    const Entry& v = sounding[k];
    if (has(chord.pcs, classes[k])) return false;
    if (!strong_beat) strong_beat = context::metric_weight(song.meter, song.tune[a].start) != 0;
    const bool strong = *strong_beat;
    // Neighbours are the same part's notes one onset earlier and later. A missing one is passed as
    // pitch 0 along with a false flag, and part_embellishes tests the flag before it reads the
    // pitch.
    const model::StageNote* prev = a > 0 ? lookup.at(v.second, a - 1) : nullptr;
    const model::StageNote* next = a + 1 < n ? lookup.at(v.second, a + 1) : nullptr;
    return part_embellishes(prev != nullptr, next != nullptr, chord.pcs, strong, scale_mask,
                            prev != nullptr ? prev->pitch : 0, v.first, next != nullptr ? next->pitch : 0);
  };
  // A lone embellishing part owes the chord no member at this onset. A marked chord is held to its
  // members in full: this exemption, the span rule's setting aside and the root-only easing all
  // leave it out.
  if (single_exempt && heard == 1 && !chord.marked && embellishes(0)) return {0, foreign};
  std::size_t kept = 0;
  std::uint16_t kept_classes = 0;
  PitchClass first_class = 0;
  const bool span = span_rule && heard >= 2 && !chord.marked;
  for (std::size_t k = 0; k < heard; ++k) {
    if (span && embellishes(k)) continue;
    if (kept == 0) first_class = classes[k];
    kept_classes = static_cast<std::uint16_t>(kept_classes | (1u << classes[k]));
    // `kept` never runs ahead of k, so one slot per part is enough, and the kept pitches stay in
    // part order with the first one at place 0.
    pitches[kept++] = sounding[k].first;
  }
  // All the parts embellish, so no note is left that could be judged as a chord member.
  if (span && kept == 0) return {0, foreign};
  const std::span<const double> kept_pitches(pitches, kept);
  // chord_members_missing of the kept pitches, from the classes read above.
  MemberFlags flags{};
  // Only the kept notes are judged. With three parts of which one embellishes, the count passed on
  // is 2, which also eases the demand for the seventh.
  if (chord.root && kept != 0)
    flags = member_flags(kept, kept_classes, first_class, pitches[0], chord.pcs, *chord.root, t, tune_class,
                         root_only && !chord.marked);
  const bool any = flags[0] != 0 || flags[1] != 0 || flags[2] != 0 || flags[3] != 0;
  // The look across the span is made only when something is missing at this onset. reads_bar tells
  // a caller that passes it that the result then came from members_missing_over_span and not from
  // this onset's flags alone; it is only ever set to true here, so the caller clears it.
  if (span_rule && any) {
    if (reads_bar != nullptr) *reads_bar = true;
    add(missing, members_missing_over_span(song, parts, a, kept_pitches, flags, t));
  } else {
    for (const std::uint8_t f : flags) missing += f;
  }
  return {missing, foreign};
}

}  // namespace

namespace detail {

std::pair<std::uint64_t, std::uint64_t> chord_member_counts_at(const SongView& song,
                                                               const context::SoundingLookup& lookup,
                                                               std::span<const Part> parts, std::size_t a,
                                                               bool root_only, bool single_exempt, bool span_rule,
                                                               std::uint16_t scale_mask, std::vector<double>& pitches,
                                                               Vertical& sounding, bool* reads_bar) {
  // An onset needs both a tune note and a planned chord; otherwise nothing is counted.
  if (a >= song.tune.size() || a >= song.chords.size()) return {0, 0};
  // Up to 16 parts fit buffers on the stack; more take the caller's lists.
  if (parts.size() <= 16) {
    std::array<SoundingPart, 16> heard;
    std::array<PitchClass, 16> classes;
    std::array<double, 16> kept;
    return member_counts_into(song, lookup, parts, a, root_only, single_exempt, span_rule, scale_mask, heard.data(),
                              classes.data(), kept.data(), reads_bar);
  }
  // The buffers are filled by index, so they need their full size here, not just reserved room.
  sounding.resize(parts.size());
  pitches.resize(parts.size());
  std::vector<PitchClass> classes(parts.size());
  return member_counts_into(song, lookup, parts, a, root_only, single_exempt, span_rule, scale_mask, sounding.data(),
                            classes.data(), pitches.data(), reads_bar);
}

std::pair<std::uint64_t, std::uint64_t> chord_member_counts_with(const SongView& song, std::span<const Part> parts,
                                                                 std::size_t first, std::size_t last, bool root_only,
                                                                 bool single_exempt, bool span_rule,
                                                                 std::uint16_t scale_mask, std::vector<double>& pitches,
                                                                 Vertical& sounding) {
  const context::SoundingLookup lookup(song, parts);
  std::uint64_t missing = 0;
  std::uint64_t foreign = 0;
  const std::size_t n = song.tune.size();
  // Must come before n - 1, which would wrap around for an empty tune.
  if (n == 0) return {0, 0};
  // `last` is inclusive and is cut to the tune's end; the loop also stops where the plan of chords
  // ends.
  const std::size_t stop = std::min(last, n - 1);
  for (std::size_t a = first; a <= stop && a < song.chords.size(); ++a) {
    const auto [m, f] =
        chord_member_counts_at(song, lookup, parts, a, root_only, single_exempt, span_rule, scale_mask, pitches, sounding);
    add(missing, m);
    foreign += f;
  }
  return {missing, foreign};
}

// Finds parallels between two parts that a comparison by rank misses because the parts change
// places in the register. Parts going 60 to 67 and 67 to 74 under a tune held at 72 turn the
// register 72, 67, 60 into 74, 72, 67: the middle rank goes 67 to 72, so no rank shows the upper
// part's move and the pair is counted here.
std::uint64_t parallels_by_voice_with(const SongView& song, std::span<const Part> parts, std::size_t t,
                                      std::span<const double> prev_reg, std::span<const double> cur_reg) {
  // Onset 0 has no onset before it, and t - 1 would wrap around.
  if (t == 0 || t >= song.tune.size()) return 0;
  const auto struck_note = [&](std::size_t p, std::size_t onset) -> const model::StageNote* {
    const model::StageNote* n = context::sounding_at(song, parts, p, onset);
    // Only a note that begins at the onset counts as struck; one held over from earlier is treated
    // like a rest, and the pair is skipped.
    if (n == nullptr || !(std::fabs(n->start - song.tune[onset].start) < 1e-6)) return nullptr;
    return n;
  };
  const bool same_length = prev_reg.size() == cur_reg.size() && !prev_reg.empty();
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const model::StageNote* pj = struck_note(j, t - 1);
      const model::StageNote* cj = struck_note(j, t);
      const model::StageNote* pi = struck_note(i, t - 1);
      const model::StageNote* ci = struck_note(i, t);
      if (pj == nullptr || cj == nullptr || pi == nullptr || ci == nullptr) continue;
      const double a = rounded(pj->pitch), b = rounded(cj->pitch), c = rounded(pi->pitch), d = rounded(ci->pitch);
      // Both parts must move by the same non-zero rounded distance. Their interval is then
      // unchanged, so testing it before the move is enough.
      if (b == a || d - c != b - a) continue;
      const double dist = jsmath::js_rem12(std::fabs(a - c));
      if (dist != 0 && dist != 7) continue;
      bool seen_by_rank = false;
      if (same_length) {
        for (std::size_t l = 0; l < prev_reg.size() && !seen_by_rank; ++l) {
          // Looks for two different ranks that make exactly the moves of the two parts. If they
          // exist, rank_parallels already sees this parallel and counting it here would double it.
          // Registers of unequal size are never matched.
          if (rounded(prev_reg[l]) != a || rounded(cur_reg[l]) != b) continue;
          for (std::size_t m = 0; m < prev_reg.size(); ++m) {
            if (m != l && rounded(prev_reg[m]) == c && rounded(cur_reg[m]) == d) {
              seen_by_rank = true;
              break;
            }
          }
        }
      }
      if (!seen_by_rank) ++count;
    }
  }
  return count;
}

}  // namespace detail

std::pair<std::uint64_t, std::uint64_t> chord_member_counts(const SongView& song, std::span<const Part> parts,
                                                            std::size_t first, std::size_t last,
                                                            bool members_root_only, bool single_part_embellish_exempt,
                                                            bool member_span_rule, std::uint16_t scale_mask) {
  // Buffers for a single call; a caller that counts repeatedly can use the detail version and keep
  // its own.
  std::vector<double> pitches;
  Vertical sounding;
  return detail::chord_member_counts_with(song, parts, first, last, members_root_only, single_part_embellish_exempt,
                                          member_span_rule, scale_mask, pitches, sounding);
}

std::uint64_t tendency_outer_at(const SongView& song, std::span<const Part> parts, std::size_t a) {
  if (a == 0 || a >= song.chords.size() || a >= song.tune.size()) return 0;
  const PlannedChord& c1 = song.chords[a - 1];
  const PlannedChord& c2 = song.chords[a];
  // While the chord holds, its tendency tones have no need to resolve yet.
  if (model::same_plan(c1, c2)) return 0;
  const PitchClass k = song.tonic;
  // A chord without a root matches none of these, so it never counts as a resolution.
  const bool resolution = (c1.root == at(k, 7) || c1.root == at(k, 11)) && c2.root == k;
  const std::optional<PitchClass> s = chordal_seventh_pc(c1);
  // The tune takes part in setting the outer pitches, but only the parts are checked below. A part
  // under a higher tune is therefore judged only if it is the lowest or shares an outer pitch.
  double lo = song.tune[a - 1].pitch;
  double hi = lo;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (const model::StageNote* n = context::sounding_at(song, parts, p, a - 1)) {
      lo = std::min(lo, n->pitch);
      hi = std::max(hi, n->pitch);
    }
  }
  std::uint64_t count = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const model::StageNote* before = context::sounding_at(song, parts, p, a - 1);
    const model::StageNote* after = context::sounding_at(song, parts, p, a);
    if (before == nullptr || after == nullptr) continue;
    const double x = before->pitch;
    if (x != lo && x != hi) continue;
    const PitchClass q = model::pc(x);
    const double d = rounded(after->pitch - x);
    // The leading tone has to rise by one semitone. With tonic 0, an outer part on 71 that goes to
    // 67 when the chord moves from root 7 to root 0 moves by -4 and is counted.
    if (resolution && q == at(k, 11) && d != 1) ++count;
    // The chordal seventh has to fall by one or two semitones, whatever chord follows. Staying put
    // is accepted only while the next chord still contains it.
    if (s && q == *s && d != -1 && d != -2) {
      if (d != 0 || !has(c2.pcs, *s)) ++count;
    }
  }
  return count;
}

bool edge_six_fours(const SongView& song, std::span<const Part> parts, std::size_t onset) {
  std::vector<std::uint8_t> positions;
  // A range of a single onset is asked for, so the first entry, if there is one, is the answer; an
  // empty result means no six-four.
  std::vector<double> bass;
  reports::bass_positions_indexed(song, parts, onset, onset, positions, bass);
  return !positions.empty() && positions[0] == reports::kBassFifth;
}

bool is_planned_v7(const SongView& song, std::size_t onset) {
  // The onset must lie inside both the tune and the plan of chords: this panics instead of
  // returning false, so callers settle the range first.
  if (onset >= song.tune.size() || onset >= song.chords.size()) tsr::panic("is_planned_v7: an onset outside the song");
  const PlannedChord& c = song.chords[onset];
  const PitchClass k = song.tonic;
  // With tonic 0 this asks for root 7 and the classes 11 and 5. The fifth of the chord is not
  // required.
  return c.root == at(k, 7) && has(c.pcs, at(k, 11)) && has(c.pcs, at(k, 5));
}

std::optional<PitchClass> chordal_seventh_pc(const PlannedChord& chord) {
  if (!chord.root) return std::nullopt;
  std::array<bool, 12> seen{};
  int distinct = 0;
  for (const PitchClass p : chord.pcs) {
    // Repeated classes count once. The class is used as an index, so the chord's tones must lie in
    // 0..11.
    if (!seen[static_cast<std::size_t>(p)]) {
      seen[static_cast<std::size_t>(p)] = true;
      ++distinct;
    }
  }
  // Fewer than four different classes give no chordal seventh, even if one of them lies 10 or 11
  // above the root: 7, 11, 5 on root 7 gives none, while 7, 11, 2, 5 gives 5.
  if (distinct < 4) return std::nullopt;
  for (const int i : {10, 11}) {
    if (has(chord.pcs, at(*chord.root, i))) return at(*chord.root, i);
  }
  return std::nullopt;
}

bool dominant_flat_nine(std::span<const PitchClass> tones, std::optional<PitchClass> root) {
  if (!root) return false;
  // On root 7 the four classes needed are 7, 8, 11 and 5; others may be present as well.
  return has(tones, *root) && has(tones, at(*root, 1)) && has(tones, at(*root, 4)) && has(tones, at(*root, 10));
}

std::uint64_t rank_parallels_in(std::span<const double> previous, std::span<const double> current, bool octaves_only) {
  // Ranks can only be paired off when both registers hold the same number of pitches; otherwise
  // there is no telling which rank moved where, and nothing is counted.
  if (previous.size() != current.size() || previous.empty()) return 0;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < previous.size(); ++i) {
    const double di = current[i] - previous[i];
    if (di == 0) continue;
    for (std::size_t j = i + 1; j < previous.size(); ++j) {
      const double dj = current[j] - previous[j];
      if (dj == 0 || sign(di) != sign(dj)) continue;
      const double before = interval_class(previous[i], previous[j]);
      const double after = interval_class(current[i], current[j]);
      // Voices are matched by their place in the list, not by identity, so two parts that swap
      // places look like two ranks that stayed where they were.
      if ((before == 0 && after == 0) || (!octaves_only && before == 7 && after == 7)) ++n;
    }
  }
  return n;
}

std::uint64_t rank_parallels(std::span<const double> previous, std::span<const double> current) {
  return rank_parallels_in(previous, current, false);
}

std::uint64_t identity_parallels_in(std::span<const VoicePitch> previous, std::span<const VoicePitch> current,
                                    bool octaves_only) {
  // Only entries found again (first match of the identity) that moved can
  // form a pair: they are listed once, in order, and then paired.
  Slots<Moved> slots(previous.size());
  Moved* moved = slots.data;
  std::size_t count = 0;
  // Where the current identities rise, as parts_at lists them, each is found
  // once, and an entry at the previous one's place is the one the search finds.
  bool rising = true;
  for (std::size_t k = 1; k < current.size() && rising; ++k) rising = current[k - 1].second < current[k].second;
  for (std::size_t k = 0; k < previous.size(); ++k) {
    const VoicePitch& p = previous[k];
    const std::optional<std::size_t> c = rising && k < current.size() && current[k].second == p.second
                                             ? std::optional<std::size_t>(k)
                                             : identity_index(current, p.second);
    if (!c) continue;
    const double d = current[*c].first - p.first;
    // A voice that stands still cannot be part of a parallel, and leaving it out keeps every
    // listed direction at +1 or -1.
    if (d == 0) continue;
    moved[count++] = {p.first, current[*c].first, sign(d)};
  }
  return parallel_pairs(moved, count, octaves_only);
}

std::uint64_t identity_parallels(std::span<const VoicePitch> previous, std::span<const VoicePitch> current) {
  return identity_parallels_in(previous, current, false);
}

std::uint64_t parallels_by_voice_at(const SongView& song, std::span<const Part> parts, std::size_t t) {
  if (t == 0 || t >= song.tune.size()) return 0;
  const Vertical before = parts_at(song, parts, t - 1);
  const Vertical now = parts_at(song, parts, t);
  return detail::parallels_by_voice_with(song, parts, t, register_of(before), register_of(now));
}

std::pair<std::uint64_t, std::uint64_t> hidden_outer_at(std::span<const VoicePitch> previous,
                                                        std::span<const VoicePitch> current, bool same_chord) {
  // outer_of reads the first entry, so empty verticals have to be turned away here.
  if (previous.empty() || current.empty()) return {0, 0};
  const auto [plo, phi] = outer_of(previous);
  if (plo == phi) return {0, 0};
  const auto [clo, chi] = outer_of(current);
  const std::size_t a = previous[plo].second;
  const std::size_t b = previous[phi].second;
  const std::size_t c = current[clo].second;
  const std::size_t d = current[chi].second;
  // The same two voices must be outermost at both onsets, though they may have traded places. If a
  // third voice takes over an edge, there is no one pair to follow.
  if (!((a == c && b == d) || (a == d && b == c))) return {0, 0};
  // Ordering by identity pins x and y to the same voices before and after, even when they swap top
  // and bottom.
  const std::size_t x = std::min(a, b);
  const std::size_t y = std::max(a, b);
  // The lookups cannot come back empty: the test above showed that both identities occur in both
  // verticals.
  return hidden_pair(previous[*identity_index(previous, x)].first, previous[*identity_index(previous, y)].first,
                     current[*identity_index(current, x)].first, current[*identity_index(current, y)].first,
                     same_chord);
}

std::pair<std::uint64_t, std::uint64_t> part_crossings_at(const SongView& song, std::span<const Part> parts,
                                                          std::size_t t, std::size_t parts_above) {
  if (t == 0 || t >= song.tune.size()) return {0, 0};
  const context::SoundingLookup lookup(song, parts);
  Vertical before;
  Vertical now;
  // One more than the number of parts, for the tune's entry.
  before.reserve(parts.size() + 1);
  now.reserve(parts.size() + 1);
  parts_at_into(lookup, song, parts, t - 1, before);
  parts_at_into(lookup, song, parts, t, now);
  return part_crossings_in(before, now, parts_above);
}

std::pair<std::uint64_t, std::uint64_t> part_crossings_in(std::span<const VoicePitch> previous,
                                                          std::span<const VoicePitch> current,
                                                          std::size_t parts_above) {
  if (previous.empty() || current.empty()) return {0, 0};
  // The parts heard at both onsets, in part order: both verticals list the
  // parts after the tune by rising identity.
  Slots<Heard> slots(std::min(previous.size(), current.size()));
  Heard* heard = slots.data;
  std::size_t count = 0;
  // Starts at place 1 on both sides to pass over the tune, whose identity 0 has no part index. The
  // merge skips a part heard at only one onset and depends on rising identities.
  for (std::size_t i = 1, j = 1; i < previous.size() && j < current.size();) {
    if (previous[i].second < current[j].second) {
      ++i;
    } else if (current[j].second < previous[i].second) {
      ++j;
    } else {
      heard[count++] = {previous[i].second - 1, previous[i].first, current[j].first};
      ++i;
      ++j;
    }
  }
  // The lowest and highest pitch of each onset, the tune's first and then the
  // parts' in order, as the verticals list them.
  return crossing_pairs(heard, count, parts_above,
                        [&] { return edges_of(previous, current, outer_of(previous), outer_of(current)); });
}

MotionCounts motion_in(std::span<const VoicePitch> previous, std::span<const VoicePitch> current,
                       const MotionAsk& ask) {
  MotionCounts out;
  if (previous.empty() || current.empty()) return out;
  // Both verticals list the tune (identity 0) and then the parts by rising
  // identity, so one merge finds every entry heard at both: those that moved,
  // for the parallels, and the parts, for the crossings.
  const std::size_t most = std::min(previous.size(), current.size());
  // A voice matched at both onsets uses up one entry on each side, so the smaller size bounds both
  // lists.
  Slots<Moved> moved_slots(most);
  Slots<Heard> heard_slots(most);
  Moved* moved = moved_slots.data;
  Heard* heard = heard_slots.data;
  std::size_t moves = 0;
  std::size_t parts = 0;
  if (ask.parallels || ask.crossings) {
    for (std::size_t i = 0, j = 0; i < previous.size() && j < current.size();) {
      const std::size_t identity = previous[i].second;
      if (identity < current[j].second) {
        ++i;
      } else if (current[j].second < identity) {
        ++j;
      } else {
        const double before = previous[i].first;
        const double now = current[j].first;
        const double d = now - before;
        // The tune can form a parallel with a part, so it enters this list when it moves. The
        // crossings compare parts only, so it is kept out of the next one.
        if (d != 0) moved[moves++] = {before, now, sign(d)};
        if (identity != 0) heard[parts++] = {identity - 1, before, now};
        ++i;
        ++j;
      }
    }
  }
  if (ask.parallels) out.parallels = parallel_pairs(moved, moves, ask.octaves_only);
  bool outers = false;
  Outer before;
  Outer now;
  // Worked out at most once and shared by the crossings, which ask only after finding one, and the
  // hidden check.
  const auto outer_places = [&] {
    if (outers) return;
    before = outer_of(previous);
    now = outer_of(current);
    outers = true;
  };
  if (ask.crossings) {
    std::tie(out.crossings_outer, out.crossings_inner) = crossing_pairs(heard, parts, ask.parts_above, [&] {
      outer_places();
      return edges_of(previous, current, before, now);
    });
  }
  if (ask.hidden) {
    outer_places();
    // The parallels and crossings already stored in `out` stay valid; only the hidden counts
    // remain at zero.
    if (before.lo == before.hi) return out;
    // Identities are unique: the outer pair's entries are the outer places.
    const std::size_t a = previous[before.lo].second;
    const std::size_t b = previous[before.hi].second;
    const std::size_t c = current[now.lo].second;
    const std::size_t d = current[now.hi].second;
    if (!((a == c && b == d) || (a == d && b == c))) return out;
    // Picks the voice with the lower identity on each side, which may be the bottom at one onset
    // and the top at the other. This matches the order by which hidden_outer_at feeds hidden_pair.
    const bool a_lower = a < b;
    const bool c_lower = c < d;
    const double px = previous[a_lower ? before.lo : before.hi].first;
    const double py = previous[a_lower ? before.hi : before.lo].first;
    const double cx = current[c_lower ? now.lo : now.hi].first;
    const double cy = current[c_lower ? now.hi : now.lo].first;
    std::tie(out.hidden_both, out.hidden_upper) = hidden_pair(px, py, cx, cy, ask.same_chord);
  }
  return out;
}

std::uint64_t leap_pairs(const SongView& song, std::span<const Part> parts, std::size_t first, std::size_t last) {
  const std::size_t n = song.tune.size();
  if (n == 0) return 0;
  std::uint64_t count = 0;
  const std::size_t stop = std::min(last, n - 1);
  // A pair of leaps spans three onsets, so the earliest place it can end is onset 2. The notes
  // before `first` are still read.
  const std::size_t from = std::max<std::size_t>(first, 2);
  if (from > stop) return 0;
  // Whether the plan holds one chord over onsets t - 2..t.
  const auto holds = [&](std::size_t t) {
    const PlannedChord* c0 = chord_at(song, t - 2);
    const PlannedChord* c1 = chord_at(song, t - 1);
    const PlannedChord* c2 = chord_at(song, t);
    return c0 != nullptr && c1 != nullptr && c2 != nullptr && model::same_plan(*c0, *c1) && model::same_plan(*c1, *c2);
  };
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const PartNotes notes(song, parts, p);
    const model::StageNote* na = notes.at(from - 2);
    const model::StageNote* nb = notes.at(from - 1);
    // The move na -> nb, when both sound, and whether it is a leap; each
    // onset's move is the next onset's first.
    double m1 = na != nullptr && nb != nullptr ? nb->pitch - na->pitch : 0;
    // A leap here is 8 semitones or more; the bound sits just below 8 so that tiny rounding errors
    // do not hide one. A rest on either side gives no leap, so a pair never reaches across
    // silence.
    bool leap1 = na != nullptr && nb != nullptr && std::fabs(m1) >= 7.999999999;
    for (std::size_t t = from; t <= stop; ++t) {
      const model::StageNote* nc = notes.at(t);
      const double m2 = nb != nullptr && nc != nullptr ? nc->pitch - nb->pitch : 0;
      const bool leap2 = nb != nullptr && nc != nullptr && std::fabs(m2) >= 7.999999999;
      if (leap1 && leap2) {
        const PlannedChord* c2 = chord_at(song, t);
        // Two leaps are excused when they run the same way through tones of one held chord: 48,
        // 60, 76 over 0, 4, 7 passes, while 48, 60, 48 is counted. holds() comes before the uses
        // of c2, as it is what shows that the pointer is not null.
        const bool arpeggio = sign(m1) == sign(m2) && holds(t) && has(c2->pcs, model::pc(na->pitch)) &&
                              has(c2->pcs, model::pc(nb->pitch)) && has(c2->pcs, model::pc(nc->pitch));
        if (!arpeggio) ++count;
      }
      na = nb;
      nb = nc;
      m1 = m2;
      leap1 = leap2;
    }
  }
  return count;
}

// Judges the move d1 by its size and by the move d2 after it. In the default level, a leap above
// 12 is an octave fault, and one that reaches the threshold is large only if d2 carries on the
// same way. A d2 of 0 is not carrying on, so such a leap stays free of the large count.
LeapCounts leap_line_counts(const Scope& scope, bool is_top, bool is_bottom, double d1, double d2) {
  const double a = std::fabs(d1);
  const bool wide = scope.classical_leap_eight != 0 && scope.full_lines;
  // The wider limit lets more through, and the rule for fourths and fifths below takes back part
  // of that room.
  const double threshold = wide ? 8 : 5;
  const bool onward = d2 != 0 && sign(d2) == sign(d1);
  const bool octave = a > 12;
  bool large = !octave && onward && a >= threshold;
  if (!octave && !large && scope.fourth_fifth_rule && wide) {
    const double ra = rounded(a);
    const double r2 = rounded(std::fabs(d2));
    // Leaps of 5 to 7 followed by 3 or more the same way count as large, except a 5 followed by 3
    // or 4. So 7 then 4 is large, while 5 then 4 is not.
    large = ra >= 5 && ra <= 7 && r2 >= 3 && onward && !(ra == 5 && (r2 == 3 || r2 == 4));
  }
  LeapCounts c;
  switch (scope.leap_level) {
    case 1:
      if (octave) c.octave = 1;
      // For the top line without careful_lines a large leap weighs double. With the threshold at
      // 5, a move of 5 followed by 2 gives 2, and the same move followed by -1 falls to the test
      // below and gives 1.
      if (large) c.large = is_top && a > 4 && !scope.careful_lines ? 2 : 1;
      if (is_top && !octave && !large && a > 4) {
        if (scope.careful_lines)
          c.careful_steps = 1;
        else
          c.large = 1;
      }
      break;
    case 2:
      // Lines other than the bottom answer only for leaps above 12. The bottom line also answers
      // for large ones, but its leap above 12 is excused when the next move turns back: 14 then -2
      // counts nothing.
      if (!is_bottom) {
        if (octave) c.octave = 1;
      } else {
        if (large) c.large = 1;
        if (octave && !(d2 != 0 && sign(d2) != sign(d1))) c.octave = 1;
      }
      break;
    default:
      if (octave) c.octave = 1;
      if (large) c.large = 1;
      break;
  }
  return c;
}

std::uint64_t fp_edge_leaps(const SongView& song, std::span<const Part> parts, std::size_t part, std::size_t first,
                            std::size_t last, std::span<const double> listed) {
  std::uint64_t n = 0;
  // Looks at three places only: the move into the first listed pitch, the move between the last
  // two listed, and the move out of the last. Other leaps inside the list are not counted here. A
  // rest beyond either edge adds nothing.
  if (first > 0 && !listed.empty()) {
    if (const model::StageNote* before = context::sounding_at(song, parts, part, first - 1))
      n += std::fabs(listed.front() - before->pitch) > 12 ? 1u : 0u;
  }
  if (listed.size() >= 2 && std::fabs(listed[listed.size() - 1] - listed[listed.size() - 2]) > 12) ++n;
  if (last + 1 < song.tune.size() && !listed.empty()) {
    if (const model::StageNote* after = context::sounding_at(song, parts, part, last + 1))
      n += std::fabs(after->pitch - listed.back()) > 12 ? 1u : 0u;
  }
  return n;
}

bool leap_recovered(const SongView& song, std::span<const Part> parts, std::size_t part, std::size_t onset,
                    double before, double after) {
  for (std::size_t i = onset + 1; i < song.tune.size(); ++i) {
    const model::StageNote* n = context::sounding_at(song, parts, part, i);
    // Rests and repeats of the landing pitch are passed over; the first note that differs settles
    // the answer.
    if (n == nullptr || !(std::fabs(n->pitch - after) > 0.5)) continue;
    const double d = std::fabs(n->pitch - after);
    const bool against = after > before ? n->pitch < after : n->pitch > after;
    // Recovery is a step of 1 or 2 against the leap. After 65 to 59, a repeated 59 and then 60
    // recovers it; 57 instead does not, and no later note is looked at.
    return d >= 1 && d <= 2 && against;
  }
  return false;
}

bool dissonant_leap_exempt(const SongView& song, std::span<const Part> parts, std::size_t i, std::size_t j, double p,
                           double q) {
  // The landing chord is tested first and must be the dominant seventh; j has to be an onset that
  // is_planned_v7 accepts.
  if (!is_planned_v7(song, j)) return false;
  const PlannedChord* ci = chord_at(song, i);
  const PitchClass k = song.tonic;
  if (ci == nullptr || !(ci->root == k || ci->root == at(k, 7))) return false;
  // The landing pitch must be the lowest or highest sounding at onset j, with the tune included,
  // so an inner part is not excused.
  double lo = song.tune[j].pitch;
  double hi = lo;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (const model::StageNote* n = context::sounding_at(song, parts, part, j)) {
      lo = std::min(lo, n->pitch);
      hi = std::max(hi, n->pitch);
    }
  }
  if (!(std::fabs(q - lo) <= 1e-9 || std::fabs(q - hi) <= 1e-9)) return false;
  const double s = rounded(q - p);
  const PitchClass pp = model::pc(p);
  const PitchClass pq = model::pc(q);
  // The sign gives the direction, and only these leaps qualify: down 6 from the fourth degree to
  // the leading tone, the same up 6, or up 10 between tones of the two chords. With tonic 0, 65 to
  // 59 is the first case.
  if (s == -6) return pp == at(k, 5) && pq == at(k, 11);
  if (s == 6) return pp == at(k, 11) && pq == at(k, 5);
  if (s == 10) return has(ci->pcs, pp) && has(song.chords[j].pcs, pq);
  return false;
}

// Returns 0 for augmented, 1 for diminished and 2 for neither; count_aug_dim sorts the leaps by
// this code. Only the two pitches matter, not which came first.
std::uint8_t spelled_leap(PitchClass tonic, bool minor, double p, double q) {
  const double hi = std::max(p, q);
  const double lo = std::min(p, q);
  const double l = rounded(hi - lo);
  if (l == 0) return 2;
  // Only these sizes within the octave can be spelled augmented or
  // diminished; the degrees are read only for them.
  const double m = jsmath::js_rem12(l);
  if (m != 3 && m != 4 && m != 6 && m != 9) return 2;
  const int dh = degree(((model::pc(hi) - tonic) % 12 + 12) % 12, minor);
  const int dl = degree(((model::pc(lo) - tonic) % 12 + 12) % 12, minor);
  // A pitch outside the scale has no degree here, so its leap cannot be spelled and counts as
  // neither.
  if (dh == 0 || dl == 0) return 2;
  // The number of scale steps from the lower to the higher pitch, folded into 0..6. In minor on 0,
  // 71 up to 75 goes from degree 7 to 3, which is -4 and folds to 3.
  const int u = ((dh - dl) % 7 + 7) % 7;
  // The semitones alone are ambiguous; the steps decide. In minor on 0, 68 to 71 is 3 semitones
  // over one step, so augmented. In major on 0, 65 to 71 is 6 over three steps, augmented, while
  // 71 to 77 is 6 over four, diminished.
  if (m == 3 && u == 1) return 0;
  if (m == 4 && u == 3) return 1;
  if (m == 6 && u == 3) return 0;
  if (m == 6 && u == 4) return 1;
  if (m == 9 && u == 6) return 1;
  return 2;
}

void count_aug_dim(const SongView& song, std::span<const Part> parts, const Scope& scope, std::size_t first,
                   std::size_t last, Faults& record) {
  if (song.tune.empty()) return;
  const std::size_t stop = std::min(last, song.tune.size() - 1);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const PartNotes notes(song, parts, p);
    // The part's last sounding onset and pitch. Rests do not clear it, so a leap is measured
    // across them; it starts empty, so a move into the range from before `first` is not counted.
    std::optional<std::pair<std::size_t, double>> previous;
    for (std::size_t j = first; j <= stop; ++j) {
      const model::StageNote* n = notes.at(j);
      if (n == nullptr) continue;
      if (previous) {
        const auto [i, a] = *previous;
        const double b = n->pitch;
        const double l = rounded(std::fabs(b - a));
        // spelled_leap rounds the same distance and names neither unless its
        // size within the octave is one of these.
        const double m = jsmath::js_rem12(l);
        const bool spellable = l != 0 && (m == 3 || m == 4 || m == 6 || m == 9);
        const std::uint8_t kind = spellable ? spelled_leap(song.tonic, scope.is_minor, a, b) : 2;
        if (kind != 2 && !dissonant_leap_exempt(song, parts, i, j, a, b)) {
          if (kind == 0) {
            add(record.augmentedLeaps, 1);
            // An augmented second is counted twice over, once as a leap and once under its own
            // heading.
            if (m == 3) add(record.augmentedSeconds, 1);
          } else if (leap_recovered(song, parts, p, j, a, b)) {
            add(record.diminishedLeapsRecovered, 1);
          } else {
            // The search for recovery runs to the end of the tune, not just to `last`, so notes
            // after the range can change this result.
            add(record.diminishedLeapsUnrecovered, 1);
          }
        }
      }
      previous = std::pair<std::size_t, double>{j, n->pitch};
    }
  }
}

bool part_embellishes(bool has_previous, bool has_next, std::span<const PitchClass> tones, bool strong,
                      std::uint16_t scale_mask, double previous, double pitch, double next) {
  // A chord tone never embellishes, and without a note before it there is nothing to prepare or
  // approach it. The check must come first, since `previous` means nothing when has_previous is
  // false.
  if (has(tones, model::pc(pitch)) || !has_previous) return false;
  // A mask of 0 lifts the scale condition; otherwise bit c set means that class c belongs to the
  // scale.
  const auto in_scale = [&](double x) { return scale_mask == 0 || ((static_cast<unsigned>(scale_mask) >> model::pc(x)) & 1u) != 0; };
  const auto step = [](double d) {
    const double r = rounded(std::fabs(d));
    return r == 1 || r == 2;
  };
  // A suspension repeats the pitch before it and then falls by one or two semitones: 65, 65, 64
  // over a chord of 0, 4, 7. It is the only embellishment accepted on a strong beat.
  const bool suspension = std::fabs(previous - pitch) < 0.5 && has_next && step(next - pitch) && pitch > next &&
                          in_scale(pitch) && in_scale(next);
  if (strong) return suspension;
  if (suspension) return true;
  // On a weak beat a note reached and left by step also passes, whether the line goes on or turns
  // back: 60, 62, 64 and 60, 62, 60 over 0, 4, 7 both do. All three pitches must lie in the scale.
  return step(pitch - previous) && has_next && in_scale(previous) && in_scale(pitch) && step(next - pitch) &&
         in_scale(next);
}

}  // namespace harmony_core::engine::voice_leading_stage::faults
