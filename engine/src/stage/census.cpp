#include "stage/census.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

#include "song/reports.hpp"
#include "stage/detectors.hpp"
#include "song/onsets.hpp"
#include "stage/rules.hpp"
#include "stage/tune_detectors.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

namespace {

using model::StageNote;

// Reusable lists of one thread's census; each keeps its capacity.
struct LeanScratch {
  Vertical vertical;
  Vertical previous_vertical;
  Vertical sorted;
  std::vector<double> current_register;
  std::vector<double> previous_register;
  std::vector<double> pitches;
  std::vector<std::uint8_t> positions;
  std::vector<double> bass;
  Vertical member_sounding;
  std::vector<double> member_pitches;
  // Each part's pitches at the onsets of the range where it sounds, with
  // those onsets.
  std::vector<std::vector<double>> lines;
  std::vector<std::vector<std::size_t>> line_onsets;
  bool lent = false;
};

thread_local LeanScratch LEAN_SCRATCH;

class [[nodiscard]] ScratchLoan {
 public:
  ScratchLoan() {
    if (LEAN_SCRATCH.lent) tsr::panic("faults_lean: the census scratch is already in use on this thread");
    LEAN_SCRATCH.lent = true;
  }
  ~ScratchLoan() { LEAN_SCRATCH.lent = false; }
  ScratchLoan(const ScratchLoan&) = delete;
  ScratchLoan& operator=(const ScratchLoan&) = delete;
  LeanScratch& lists() { return LEAN_SCRATCH; }
};

bool has(std::span<const PitchClass> set, PitchClass p) { return std::find(set.begin(), set.end(), p) != set.end(); }

// (p + interval) % 12 for an interval of 0..11; from a class of 0..11 that is
// one subtraction.
PitchClass class_above(PitchClass p, int interval) {
  if (p >= 0 && p < 12) return p + interval < 12 ? p + interval : p + interval - 12;
  return (p + interval) % 12;
}

// The lowest pitch two neighbouring pitches `d` apart (rounded to the
// nearest semitone) may start from. The bounds are read off `d` itself:
// rounding half away from zero meets each k + 0.5 exactly, so std::round(d)
// <= 2 is d < 2.5, and so on.
double low_interval_limit(double d) {
  if (d < 2.5) return 64;
  if (d < 4.5) return 52;
  if (d < 6.5) return 47;
  if (d < 7.5) return 43;
  return 40;
}

// Sorts a short list in place, in the order std::sort gives a list without
// NaN.
void insertion_sort(Vertical& v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    const VoicePitch x = v[i];
    std::size_t j = i;
    for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

std::uint64_t pitch_classes_in(std::span<const VoicePitch> vertical, PitchClass p) {
  std::uint64_t n = 0;
  for (const VoicePitch& v : vertical) n += model::pc(v.first) == p ? 1u : 0u;
  return n;
}

using Counters = std::array<std::uint64_t, kCounters>;
static_assert(sizeof(Faults) == sizeof(Counters));

// Adds every counter of `more` to `into`: `add` without branches, a sum that
// wraps stops at the largest value.
void add_all(Counters& into, const Counters& more) {
  for (std::size_t i = 0; i < kCounters; ++i) {
    const std::uint64_t sum = into[i] + more[i];
    into[i] = sum < into[i] ? UINT64_MAX : sum;
  }
}

// The counters an onset's own vertical adds: they read only the notes heard
// there, the tune and the chord.
using VerticalCounts = std::array<std::uint64_t, WindowCensus::kVerticalLines>;
constexpr std::array<std::uint64_t Faults::*, WindowCensus::kVerticalLines> kVerticalCounters = {
    &Faults::thirds,      &Faults::offSplit,          &Faults::overlaps,           &Faults::crossings,
    &Faults::outOfRange,  &Faults::spacing,           &Faults::lowInterval,        &Faults::semitoneRoughness,
    &Faults::leadingToneDoubled, &Faults::chordalSeventhDoubled};

// The base's vertical and register at each onset of the range, onset i's in
// [at[i], at[i + 1]), and the counts each vertical adds, which serve an
// onset where no note heard there moved (`heard_moved` not holding the
// candidate's mark).
struct KeptVerticals {
  std::span<const VoicePitch> heard;
  std::span<const double> registers;
  std::span<const std::size_t> at;
  std::span<const VerticalCounts> counts;
  std::span<const std::uint8_t> heard_moved;
};

// The base's chord-member counts per onset of the range, and the onsets a
// candidate recounts.
struct KeptMembers {
  std::span<const std::pair<std::uint64_t, std::uint64_t>> kept;
  std::span<const std::uint8_t> recount;  // an onset is recounted where it holds `mark`
  std::uint8_t mark = 1;
};

class Census {
 public:
  // `lookup`, when given, is a lookup on these parts, which the caller keeps
  // while the census lives; otherwise the census makes its own. `counts`,
  // the counts it starts from.
  Census(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope, std::size_t first,
         std::size_t last, bool lean, LeanScratch& s, const context::SoundingLookup* lookup = nullptr,
         const Counters* counts = nullptr)
      : song_(song), parts_(parts), own_lookup_(own_lookup(song, parts, lookup)),
        lookup_(lookup != nullptr ? *lookup : *own_lookup_),
        sc_(scope), first_(first), last_(last), lean_(lean), s_(s),
        leading_(class_above(song.tonic, 11)), dominant_(class_above(song.tonic, 7)),
        by_identity_(scope.identity_parallels != 0 || scope.avoid_parallels ||
                     (scope.classical_parallels != 0 && scope.full_lines)),
        f_(counts != nullptr ? std::bit_cast<Faults>(*counts) : Faults{}) {
    motion_ask_.parallels = by_identity_;
    motion_ask_.octaves_only = scope.octaves_only;
    motion_ask_.crossings = !lean && scope.part_crossings != 0;
    motion_ask_.parts_above = scope.parts_above;
    motion_ask_.hidden = (scope.full_lines && scope.hidden_perfects != 0 && (!lean || scope.edge_rules)) ||
                         (!scope.full_lines && scope.single_part_hidden && parts.size() == 1);
  }

  Faults run() {
    if (!start()) return f_;
    for (std::size_t t = first_; t <= last_; ++t) onset(t);
    return *whole_range();
  }

  // The counts each onset of the range adds on its own, in onset order, and
  // those of them its vertical adds.
  void per_onset(std::vector<Counters>& out, std::vector<VerticalCounts>& verticals) {
    out.clear();
    verticals.clear();
    if (!start()) return;
    out.reserve(last_ - first_ + 1);
    verticals.reserve(last_ - first_ + 1);
    vertical_out_ = &verticals;
    for (std::size_t t = first_; t <= last_; ++t) {
      f_ = Faults{};
      onset(t);
      out.push_back(std::bit_cast<Counters>(f_));
    }
    vertical_out_ = nullptr;
  }

  // The census with the per-onset counts of `kept` wherever `recount` is
  // false: those onsets must read the same notes in these parts as in the
  // parts `kept` was counted on.
  // With `kept_rest` the census started from the sum of `kept` over the
  // onsets not recounted, none of whose counters reached the largest value.
  // With `settled`, none when it answers true for the counts so far.
  // `recount` marks the onsets to recount with `mark`.
  std::optional<Faults> patched(std::span<const Counters> kept, std::span<const std::uint8_t> recount,
                                std::uint8_t mark, bool kept_rest, const KeptVerticals* verticals,
                                const KeptMembers* members,
                                const WindowCensus::Lines* lines, const WindowCensus::Settle* settled) {
    if (!start()) return f_;
    settled_ = settled;
    if (kept.size() != last_ - first_ + 1 || recount.size() != kept.size())
      tsr::panic("faults_lean: per-onset counts of another range");
    // Without `kept_rest`, the sum so far of the kept and recounted onsets.
    // With `kept_rest` the recounted onsets add their counts straight onto
    // the kept onsets' sum, with the stop, which a sum of counts in any order
    // and grouping reaches alike.
    Counters total;
    if (!kept_rest) total.fill(0);
    std::optional<std::size_t> held;  // the onset whose vertical is the previous one
    for (std::size_t t = first_; t <= last_; ++t) {
      const std::size_t i = t - first_;
      if (recount[i] != mark) {
        if (!kept_rest) add_all(total, kept[i]);
        continue;
      }
      if (t > first_ && held != t - 1) {
        if (verticals != nullptr) {
          // Onset t - 1 is not recounted: it hears the base's notes.
          const std::size_t from = verticals->at[i - 1];
          const std::size_t to = verticals->at[i];
          previous_vertical_ = verticals->heard.subspan(from, to - from);
          previous_register_ = verticals->registers.subspan(from, to - from);
        } else {
          parts_at_into(lookup_, song_, parts_, t - 1, s_.previous_vertical);
          register_into(s_.previous_vertical, s_.previous_register);
          previous_vertical_ = s_.previous_vertical;
          previous_register_ = s_.previous_register;
        }
      }
      const bool own_kept = verticals != nullptr && verticals->counts.size() == kept.size() &&
                            verticals->heard_moved.size() == kept.size() && verticals->heard_moved[i] != mark;
      if (kept_rest) {
        own_kept ? kept_onset(t, *verticals) : onset(t);
        if (stopped_) return std::nullopt;
      } else {
        f_ = Faults{};
        own_kept ? kept_onset(t, *verticals) : onset(t);
        if (stopped_) return std::nullopt;
        add_all(total, std::bit_cast<Counters>(f_));
      }
      held = t;
    }
    if (!kept_rest) f_ = std::bit_cast<Faults>(total);
    if (settles()) return std::nullopt;
    members_ = members;
    lines_ = lines;
    return whole_range();
  }

  // The base's values of the lines a candidate reuses where its moved notes
  // do not reach (see WindowCensus::Lines).
  void record(WindowCensus::Lines& k) {
    if (!start()) return;
    if (!lean_) {
      reports::bass_positions_indexed(song_, parts_, first_, last_, k.positions, k.bass);
      k.positions_kept = true;
    }
    if (const auto* starting = starting_table()) {
      for (std::size_t t = first_; t <= last_; ++t)
        k.seconds.push_back(reports::second_above_at(song_, *starting, parts_, t) ? 1 : 0);
      k.seconds_kept = true;
    }
    list_parts();
    designate(k.top, k.bottom);
    k.entry.assign(parts_.size(), std::vector<std::size_t>(last_ - first_ + 1, WindowCensus::Lines::kNone));
    k.triples.resize(parts_.size());
    k.steps.resize(parts_.size());
    k.moved.resize(parts_.size());
    k.notes.resize(parts_.size());
    k.onsets.resize(parts_.size());
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const std::vector<double>& l = s_.lines[p];
      const std::vector<std::size_t>& at = s_.line_onsets[p];
      k.notes[p].reserve(at.size());
      k.triples[p].reserve(l.size());
      k.steps[p].reserve(l.size());
      for (std::size_t j = 0; j < at.size(); ++j) {
        k.entry[p][at[j] - first_] = j;
        k.notes[p].push_back(*lookup_.index(p, at[j]));
      }
      k.onsets[p] = at;
      for (std::size_t i = 0; i + 2 < l.size(); ++i) {
        const LeapCounts c = leap_line_counts(sc_, k.top == p, k.bottom == p, l[i + 1] - l[i], l[i + 2] - l[i + 1]);
        k.triples[p].push_back({c.octave, c.large, c.careful_steps});
      }
      k.grades.push_back(0);
      k.dissonant.emplace_back();
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        const double r = model::round_half_away(std::fabs(l[i + 1] - l[i]));
        k.steps[p].push_back(r);
        k.grades[p] += step_grade(r);
        if (dissonant_size(r)) k.dissonant[p].push_back(i);
      }
      k.moved[p].assign(l.size(), 0);
    }
  }

  // One onset's chord-member counts in these parts.
  std::pair<std::uint64_t, std::uint64_t> members_at(std::size_t t, bool* reads_bar = nullptr) {
    return detail::chord_member_counts_at(song_, lookup_, parts_, t, sc_.members_root_only,
                                          sc_.single_part_embellish_exempt, sc_.members_by_span, sc_.scale_mask,
                                          s_.member_pitches, s_.member_sounding, reads_bar);
  }

 private:
  // Empties the scratch lists; false when the range holds no onset.
  bool start() {
    for (Vertical* v : {&s_.vertical, &s_.previous_vertical, &s_.sorted, &s_.member_sounding}) v->clear();
    for (std::vector<double>* v : {&s_.current_register, &s_.previous_register, &s_.pitches, &s_.bass,
                                   &s_.member_pitches})
      v->clear();
    s_.positions.clear();
    if (song_.tune.empty() || first_ > last_) return false;
    if (last_ >= song_.tune.size()) tsr::panic("faults_lean: an onset range outside the song");
    return true;
  }

  // Whether the caller's test settles the census on the counts so far.
  bool settles() const { return settled_ != nullptr && (*settled_)(f_); }

  // The lines counted over the whole range, added to the per-onset counts;
  // none where the caller's test settles the census on the way. Each line
  // only adds to its counters, and a sum that stops at the largest value
  // reaches the same in any order, so the order of the lines is free: those
  // that most often settle a census come first, each followed by the test.
  std::optional<Faults> whole_range() {
    six_fours();
    seconds_above();
    if (settles()) return std::nullopt;
    list_parts();
    leaps();
    if (sc_.leap_level == 1 && sc_.careful_lines && sc_.full_lines)
      add(f_.carefulUnisons, careful_unisons(song_, parts_, first_, last_));
    leap_sizes();
    if (!lean_ && sc_.full_lines && (sc_.dim_leaps != 0 || (sc_.aug_second_line != 0 && sc_.a2_phase == 1)))
      count_aug_dim(song_, parts_, sc_, first_, last_, f_);
    if (settles()) return std::nullopt;
    if (sc_.chord_members != 0 && members_ != nullptr) {
      if (members_->kept.size() != last_ - first_ + 1 || members_->recount.size() != members_->kept.size())
        tsr::panic("faults_lean: chord-member counts of another range");
      std::uint64_t missing = 0;
      std::uint64_t foreign = 0;
      for (std::size_t i = 0; i < members_->kept.size(); ++i) {
        const auto [m, f] = members_->recount[i] == members_->mark ? members_at(first_ + i) : members_->kept[i];
        add(missing, m);
        foreign += f;
      }
      add(f_.chordMembersMissing, missing);
      add(f_.tuneForeignDoubled, foreign);
    } else if (sc_.chord_members != 0) {
      const auto [missing, foreign] = detail::chord_member_counts_with(
          song_, parts_, first_, last_, sc_.members_root_only, sc_.single_part_embellish_exempt, sc_.members_by_span,
          sc_.scale_mask, s_.member_pitches, s_.member_sounding);
      add(f_.chordMembersMissing, missing);
      add(f_.tuneForeignDoubled, foreign);
    }
    if (settles()) return std::nullopt;
    if (sc_.still_line) add(f_.stillOnsets, still_onsets(song_, parts_, first_, last_));
    if (sc_.price_leaps != 0) add(f_.leapPairs, leap_pairs(song_, parts_, first_, last_));
    if (!lean_ && sc_.full_lines && (sc_.price_zigzag || sc_.price_thin || sc_.price_gap)) {
      const PricedMoves m = priced_moves(song_, parts_, first_, last_);
      if (sc_.price_zigzag && sc_.price_leaps == 0) add(f_.zigzags, m.zigzags);
      if (sc_.price_thin) add(f_.thinTriads, m.thin_triads);
      if (sc_.price_gap) add(f_.bassGaps, m.bass_gaps);
    }
    if (sc_.clash_consonances) {
      const auto [fault, exempt] = tune_clashes(song_, parts_, first_, last_, sc_.scale_mask, ClashRule::of(sc_));
      add(f_.tuneClashes, fault);
      add(f_.tuneClashesExempt, exempt);
      if (sc_.tune_clash.consonances)
        add(f_.tuneUnshadowed, tune_unshadowed(song_, parts_, first_, last_, *sc_.tune_clash.consonances));
      if (sc_.tune_motion_lines) {
        const TuneMotion m = tune_motion(song_, parts_, first_, last_);
        add(f_.tuneSimilarMotion, m.similar);
        add(f_.leapsUnturned, m.unturned);
        add(f_.partRepeats, m.repeats);
        add(f_.tunePerfects, m.perfects);
      }
    }
    if (sc_.cross_relation) add(f_.tuneCrossRelation, tune_cross_relations(song_, parts_, first_, last_));
    return f_;
  }

  void seconds_above() {
    const auto* starting = lines_ != nullptr && lines_->seconds_kept ? starting_table() : nullptr;
    if (starting != nullptr) {
      std::uint64_t seconds = 0;
      for (std::size_t i = 0; i < lines_->seconds.size(); ++i) {
        const bool at = lines_->seconds_recount[i] == lines_->mark ? reports::second_above_at(song_, *starting, parts_, first_ + i)
                                                        : lines_->seconds[i] != 0;
        seconds += at ? 1u : 0u;
      }
      add(f_.secondsAbove, seconds);
    } else if (const auto seconds = reports::seconds_above_indexed(song_, parts_, first_, last_))
      add(f_.secondsAbove, *seconds);
    else
      add(f_.secondsAbove, reports::second_onsets(song_.tune.subspan(first_, last_ - first_ + 1), parts_));
  }

  const model::PlannedChord* chord(std::size_t t) const {
    return t < song_.chords.size() ? &song_.chords[t] : nullptr;
  }
  bool above(std::size_t identity) const { return identity - 1 < sc_.parts_above; }
  const std::vector<std::vector<std::optional<std::size_t>>>* starting_table() const {
    return song_.onsets != nullptr ? song_.onsets->starting_table(song_.tune.size(), parts_) : nullptr;
  }

  void onset(std::size_t t) {
    Vertical& v = s_.vertical;
    parts_at_into(lookup_, song_, parts_, t, v);
    const double tune = song_.tune[t].pitch;
    const model::PlannedChord* c = chord(t);

    // The vertical's pitch classes, found once for the lines that read them:
    // bit p of `once` when class p sounds, of `twice` when it sounds again.
    std::uint32_t once = 0;
    std::uint32_t twice = 0;
    if (c != nullptr && c->root && (!lean_ || sc_.chord_members != 0)) {
      for (const VoicePitch& e : v) {
        const std::uint32_t bit = 1u << static_cast<unsigned>(model::pc(e.first));
        twice |= once & bit;
        once |= bit;
      }
    }
    const auto sounds = [&](PitchClass p) {
      return p >= 0 && p < 12 ? ((once >> p) & 1u) != 0 : pitch_classes_in(v, p) != 0;
    };
    const auto doubled = [&](PitchClass p) {
      return p >= 0 && p < 12 ? ((twice >> p) & 1u) != 0 : pitch_classes_in(v, p) >= 2;
    };

    if (!lean_ && c != nullptr && c->root && c->third && !sounds(*c->third)) add(f_.thirds, 1);

    // parts_at lists the parts by rising identity: the parts above come
    // first, and a later entry is a later part.
    const bool before = t > 0;
    const double previous_tune = before ? song_.tune[t - 1].pitch : 0;
    std::uint64_t off_split = 0;
    std::uint64_t overlaps = 0;
    std::uint64_t crossings = 0;
    for (std::size_t j = 1; j < v.size(); ++j) {
      const double p = v[j].first;
      if (!above(v[j].second)) {
        off_split += p >= tune ? 1u : 0u;
        overlaps += before && p > previous_tune ? 1u : 0u;
        continue;
      }
      off_split += tune >= p ? 1u : 0u;
      // A part above crosses each later part below that sounds higher.
      for (std::size_t k = j + 1; k < v.size(); ++k) crossings += !above(v[k].second) && v[k].first > p ? 1u : 0u;
    }
    add(f_.offSplit, off_split);
    add(f_.overlaps, overlaps);
    add(f_.crossings, crossings);

    out_of_range(t);

    // Without a NaN the pitches in order are those of the sorted vertical,
    // and the register (high to low, equal pitches in the vertical's order)
    // is them backwards: equal pitches are the same number, unless zeros of
    // both signs meet, which the stable insertion keeps apart. Only the
    // parallels by register read the register itself.
    s_.sorted.assign(v.begin(), v.end());
    if (std::none_of(v.begin(), v.end(), [](const VoicePitch& e) { return std::isnan(e.first); })) {
      insertion_sort(s_.sorted);
      if (!by_identity_) {
        if (std::none_of(v.begin(), v.end(), [](const VoicePitch& e) { return e.first == 0; })) {
          s_.current_register.clear();
          for (std::size_t i = s_.sorted.size(); i-- > 0;) s_.current_register.push_back(s_.sorted[i].first);
        } else {
          register_into(v, s_.current_register);
        }
      }
      // The steps between neighbours low to high: the register's steps but
      // its lowest are the spacing's (zeros of either sign step alike).
      std::uint64_t spacing = 0;
      std::uint64_t low = 0;
      std::uint64_t rough = 0;
      for (std::size_t i = 0; i + 1 < s_.sorted.size(); ++i) {
        const double a = s_.sorted[i].first;
        const double d = s_.sorted[i + 1].first - a;
        spacing += i > 0 && d > 12.0 ? 1u : 0u;
        low += d < 12.5 && a < low_interval_limit(d) ? 1u : 0u;
        rough += a >= 63.999999999 && d >= 0.5 && d < 1.5 ? 1u : 0u;
      }
      add(f_.spacing, spacing);
      add(f_.lowInterval, low);
      add(f_.semitoneRoughness, rough);
    } else {
      register_into(v, s_.current_register);
      s_.pitches.clear();
      for (const VoicePitch& e : v) s_.pitches.push_back(e.first);
      std::sort(s_.pitches.begin(), s_.pitches.end());
      std::sort(s_.sorted.begin(), s_.sorted.end());
      add(f_.spacing, spacing_of_register(s_.current_register));
      // Rounded to semitones: under 13 apart is under 12.5, one apart is from
      // 0.5 to under 1.5.
      for (std::size_t i = 0; i + 1 < s_.pitches.size(); ++i) {
        const double d = s_.pitches[i + 1] - s_.pitches[i];
        if (d < 12.5 && s_.pitches[i] < low_interval_limit(d)) add(f_.lowInterval, 1);
      }
      for (std::size_t i = 0; i + 1 < s_.sorted.size(); ++i) {
        const double d = s_.sorted[i + 1].first - s_.sorted[i].first;
        if (s_.sorted[i].first >= 63.999999999 && d >= 0.5 && d < 1.5) add(f_.semitoneRoughness, 1);
      }
    }

    if ((sc_.chord_members != 0 || !lean_) && c != nullptr && c->root) {
      if ((*c->root == dominant_ || *c->root == leading_) && doubled(leading_)) add(f_.leadingToneDoubled, 1);
      for (const int i : {10, 11}) {
        const PitchClass seventh = class_above(*c->root, i);
        if (doubled(seventh) && has(c->pcs, seventh)) add(f_.chordalSeventhDoubled, 1);
      }
    }

    if (vertical_out_ != nullptr) {
      VerticalCounts counts;
      for (std::size_t j = 0; j < counts.size(); ++j) counts[j] = f_.*kVerticalCounters[j];
      vertical_out_->push_back(counts);
    }
    if (!onward(t, s_.vertical, s_.current_register)) return;

    // The next onset fills the vertical afresh.
    std::swap(s_.previous_register, s_.current_register);
    std::swap(s_.previous_vertical, s_.vertical);
    previous_vertical_ = s_.previous_vertical;
    previous_register_ = s_.previous_register;
  }

  // Onset t where it hears the base's notes: its vertical's counts are the
  // base's, and the motion into it reads the base's vertical.
  void kept_onset(std::size_t t, const KeptVerticals& k) {
    const std::size_t i = t - first_;
    const VerticalCounts& counts = k.counts[i];
    for (std::size_t j = 0; j < counts.size(); ++j) add(f_.*kVerticalCounters[j], counts[j]);
    const std::span<const VoicePitch> now = k.heard.subspan(k.at[i], k.at[i + 1] - k.at[i]);
    const std::span<const double> now_register = k.registers.subspan(k.at[i], k.at[i + 1] - k.at[i]);
    if (!onward(t, now, now_register)) return;
    previous_vertical_ = now;
    previous_register_ = now_register;
  }

  // The rest of onset t's counts, on its vertical and register; false when
  // the caller's test settles the census first. The onset's counts of its
  // own notes are in: a lower bound already, which may spare the motion.
  bool onward(std::size_t t, std::span<const VoicePitch> now, std::span<const double> now_register) {
    if (t > first_ && settles()) {
      stopped_ = true;
      return false;
    }
    if (t > first_) motion(t, now, now_register);
    second_below(t);
    return true;
  }

  void out_of_range(std::size_t t) {
    if (sc_.engine_range == 0) {
      for (std::size_t j = 1; j < s_.vertical.size(); ++j) {
        // Rounded below 28 or above 96.
        const double p = s_.vertical[j].first;
        if (p < 27.5 || p >= 96.5) add(f_.outOfRange, 1);
      }
      return;
    }
    if (song_.rules == nullptr || !song_.rules->engine_range)
      tsr::panic("the engine's range is on, but the run has no reference (RunRules)");
    const engine_shape::RangeRef& range = *song_.rules->engine_range;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const std::optional<std::size_t> k = lookup_.index(p, t);
      if (!k || p >= range.in_range_at_start.size() || *k >= range.in_range_at_start[p].size()) continue;
      // The start flag and the table's answer, read from the record's flat
      // copy of the flags: its table fits the parts the record starts from.
      if (range.breaks(p, *k, parts_[p][*k].pitch)) add(f_.outOfRange, 1);
    }
  }

  // `now`, `now_register`: onset t's vertical and register (the register
  // read only by the parallels by register).
  void motion(std::size_t t, std::span<const VoicePitch> now, std::span<const double> now_register) {
    if (!by_identity_) {
      add(f_.parallels, rank_parallels_in(previous_register_, now_register, sc_.octaves_only));
      if (!lean_)
        add(f_.parallelsByVoice, detail::parallels_by_voice_with(song_, parts_, t, previous_register_, now_register));
    }
    // The parallels by identity, the crossings and the hidden perfects read
    // the same pairs of entries: one pass counts them.
    MotionAsk ask = motion_ask_;
    if (ask.hidden) ask.same_chord = !sc_.edge_rules && reports::same_chord_lean(chord(t - 1), chord(t));
    if (ask.parallels || ask.crossings || ask.hidden) {
      const MotionCounts m = motion_in(previous_vertical_, now, ask);
      if (ask.parallels) add(f_.parallels, m.parallels);
      if (ask.crossings) {
        add(f_.partCrossingsOuter, m.crossings_outer);
        add(f_.partCrossingsInner, m.crossings_inner);
      }
      if (ask.hidden) {
        add(f_.hiddenPerfectsOuterBothLeap, m.hidden_both);
        add(f_.hiddenPerfectsOuterUpperLeap, m.hidden_upper);
      }
    }
    if (!lean_ && sc_.tendency_line && sc_.rules_level == 2) add(f_.tendencyOuter, tendency_outer_at(song_, parts_, t));
  }

  void second_below(std::size_t t) {
    if (t >= song_.embellished.size() || song_.embellished[t] == 0) return;
    const model::PlannedChord* c = chord(t);
    if (c == nullptr) return;
    const double tune = song_.tune[t].pitch;
    const auto hit = [&](const StageNote& n) { return second_below_hit(c->pcs, tune, n.pitch); };
    const auto* struck = song_.onsets != nullptr ? song_.onsets->struck_table(song_.tune.size(), parts_) : nullptr;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      if (struck != nullptr) {
        for (const std::size_t k : (*struck)[p][t]) {
          if (hit(parts_[p][k])) return add(f_.secondBelowEmbellishment, 1);
        }
      } else {
        for (const StageNote& n : parts_[p]) {
          if (std::fabs(n.start - song_.tune[t].start) < 1e-9 && hit(n)) return add(f_.secondBelowEmbellishment, 1);
        }
      }
    }
  }

  void six_fours() {
    const std::size_t n = song_.tune.size();
    if (!lean_) {
      if (lines_ != nullptr && lines_->positions_kept) {
        // A bass reads only the notes heard at its onset.
        s_.positions.assign(lines_->positions.begin(), lines_->positions.end());
        s_.bass.assign(lines_->bass.begin(), lines_->bass.end());
        for (std::size_t i = 0; i < s_.positions.size(); ++i) {
          if (lines_->bass_recount[i] == lines_->mark)
            std::tie(s_.positions[i], s_.bass[i]) = reports::bass_at(song_, lookup_, parts_, first_ + i);
        }
      } else {
        reports::bass_positions_indexed(song_, parts_, first_, last_, s_.positions, s_.bass);
      }
      for (const std::uint8_t p : s_.positions) f_.sixFours += p == reports::kBassFifth ? 1u : 0u;
      add(f_.unclassifiedSixFours,
          reports::unclassified_six_fours_indexed(song_, parts_, first_, s_.positions, s_.bass,
                                                  sc_.sixfour_one_beat != 0, sc_.sixfour_strict != 0));
      if (!s_.positions.empty()) {
        if (first_ == 0 && s_.positions.front() == reports::kBassFifth) add(f_.firstOrLastSixFour, 1);
        if (last_ == n - 1 && s_.positions.back() == reports::kBassFifth) add(f_.firstOrLastSixFour, 1);
      }
    } else if (sc_.edge_six_fours) {
      if (first_ == 0 && edge_six_fours(song_, parts_, 0)) add(f_.firstOrLastSixFour, 1);
      if (last_ == n - 1 && edge_six_fours(song_, parts_, n - 1)) add(f_.firstOrLastSixFour, 1);
    }
  }

  // The onsets of part p's line entries: the base's in a window.
  const std::vector<std::size_t>& line_onsets(std::size_t p) const {
    return lines_ != nullptr ? lines_->onsets[p] : s_.line_onsets[p];
  }

  void list_parts() {
    s_.lines.resize(parts_.size());
    s_.line_onsets.resize(parts_.size());
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      std::vector<double>& pitches = s_.lines[p];
      std::vector<std::size_t>& onsets = s_.line_onsets[p];
      pitches.clear();
      onsets.clear();
      if (lines_ != nullptr) {
        // The onsets each part sounds at stay the base's.
        for (const std::size_t k : lines_->notes[p]) pitches.push_back(parts_[p][k].pitch);
        continue;
      }
      for (std::size_t t = first_; t <= last_; ++t) {
        if (const StageNote* note = lookup_.at(p, t)) {
          pitches.push_back(note->pitch);
          onsets.push_back(t);
        }
      }
    }
  }

  // The top and bottom parts by mean pitch, where the leap rules tell them.
  void designate(std::optional<std::size_t>& top, std::optional<std::size_t>& bottom) const {
    top.reset();
    bottom.reset();
    if (sc_.leap_level != 1 && sc_.leap_level != 2) return;
    double top_mean = -std::numeric_limits<double>::infinity();
    double bottom_mean = std::numeric_limits<double>::infinity();
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const std::vector<double>& l = s_.lines[p];
      if (l.empty()) continue;
      double sum = 0;
      for (const double x : l) sum += x;
      const double mean = sum / static_cast<double>(l.size());
      if (!top || mean >= top_mean) {
        top = p;
        top_mean = mean;
      }
      if (!bottom || mean < bottom_mean) {
        bottom = p;
        bottom_mean = mean;
      }
    }
    if (parts_.size() < 2) bottom.reset();
  }

  void leaps() {
    std::optional<std::size_t> top;
    std::optional<std::size_t> bottom;
    designate(top, bottom);
    // The base's counts serve every three entries none of whose notes moved,
    // while the top and bottom parts stay the base's.
    const bool kept = lines_ != nullptr && lines_->top == top && lines_->bottom == bottom;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const std::vector<double>& l = s_.lines[p];
      std::array<std::uint64_t, 3> sum{};
      for (std::size_t i = 0; i + 2 < l.size(); ++i) {
        if (kept && !lines_->moved_at(p, i) && !lines_->moved_at(p, i + 1) && !lines_->moved_at(p, i + 2)) {
          const std::array<std::uint64_t, 3>& c = lines_->triples[p][i];
          for (std::size_t j = 0; j < 3; ++j) sum[j] += c[j];
          continue;
        }
        const LeapCounts c = leap_line_counts(sc_, top == p, bottom == p, l[i + 1] - l[i], l[i + 2] - l[i + 1]);
        sum[0] += c.octave;
        sum[1] += c.large;
        sum[2] += c.careful_steps;
      }
      add(f_.leapsOverOctave, sum[0]);
      add(f_.leapsLargeNoDirectionChange, sum[1]);
      add(f_.carefulSteps, sum[2]);
      if (sc_.edge_rules) add(f_.leapsOverOctave, fp_edge_leaps(song_, parts_, p, first_, last_, l));
    }
  }

  // The size grade of a step of `r` semitones (rounded).
  static std::uint64_t step_grade(double r) {
    if (r == 8 || r == 9) return 1;
    if (r == 10 || r == 11) return 2;
    return r == 12 ? 3 : 0;
  }
  static bool dissonant_size(double r) { return r == 6 || r == 10 || r == 11; }

  void leap_sizes() {
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const std::vector<double>& l = s_.lines[p];
      if (lines_ == nullptr) {
        std::uint64_t grade = 0;
        for (std::size_t i = 0; i + 1 < l.size(); ++i) {
          const double r = model::round_half_away(std::fabs(l[i + 1] - l[i]));
          grade += step_grade(r);
          if (dissonant_size(r)) dissonant_step(p, i, r);
        }
        add(f_.leapSizeGrade, grade);
        continue;
      }
      // The base's grades and dissonant steps, with the steps whose notes
      // moved counted afresh.
      const auto moved = [&](std::size_t i) { return lines_->moved_at(p, i); };
      const std::vector<double>& steps = lines_->steps[p];
      std::uint64_t grade = lines_->grades[p];
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        if (!moved(i) && !moved(i + 1)) continue;
        const double r = model::round_half_away(std::fabs(l[i + 1] - l[i]));
        grade = grade - step_grade(steps[i]) + step_grade(r);
        if (dissonant_size(r)) dissonant_step(p, i, r);
      }
      for (const std::size_t i : lines_->dissonant[p]) {
        if (!moved(i) && !moved(i + 1)) dissonant_step(p, i, steps[i]);
      }
      add(f_.leapSizeGrade, grade);
    }
  }

  // A step of a tritone, minor seventh or major seventh between entries i
  // and i + 1 of part p's line.
  void dissonant_step(std::size_t p, std::size_t i, double r) {
    const double a = s_.lines[p][i];
    const double b = s_.lines[p][i + 1];
    const std::vector<std::size_t>& at = line_onsets(p);
    if (dissonant_leap_exempt(song_, parts_, at[i], at[i + 1], a, b)) return;
    if (sc_.dim_leaps != 0 && sc_.full_lines && r == 6 && spelled_leap(song_.tonic, sc_.is_minor, a, b) != 2) return;
    add(f_.dissonantLeaps, 1);
    if (sc_.dissonant_leaps != 0 && sc_.full_lines) {
      add(leap_recovered(song_, parts_, p, at[i + 1], a, b) ? f_.dissonantLeapsRecovered
                                                                   : f_.dissonantLeapsUnrecovered,
          1);
    }
  }

  static std::optional<context::SoundingLookup> own_lookup(const model::SongView& song,
                                                           std::span<const model::Part> parts,
                                                           const context::SoundingLookup* lookup) {
    if (lookup != nullptr) return std::nullopt;
    return std::optional<context::SoundingLookup>(std::in_place, song, parts);
  }

  const model::SongView& song_;
  std::span<const model::Part> parts_;
  std::optional<context::SoundingLookup> own_lookup_;
  const context::SoundingLookup& lookup_;
  const Scope& sc_;
  std::size_t first_;
  std::size_t last_;
  bool lean_;
  LeanScratch& s_;
  PitchClass leading_;
  PitchClass dominant_;
  bool by_identity_;
  MotionAsk motion_ask_;  // the lines of motion_in the scope counts
  const KeptMembers* members_ = nullptr;
  const WindowCensus::Lines* lines_ = nullptr;
  const WindowCensus::Settle* settled_ = nullptr;
  std::vector<VerticalCounts>* vertical_out_ = nullptr;  // per_onset's list of the verticals' counts
  bool stopped_ = false;  // the caller's test settled the census within an onset
  // The vertical and register of the onset before the one counted: the
  // scratch lists', or the base's where a window keeps them.
  std::span<const VoicePitch> previous_vertical_;
  std::span<const double> previous_register_;
  Faults f_;
};

}  // namespace

Faults faults_lean(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                   std::size_t first, std::size_t last, bool lean) {
  ScratchLoan loan;
  return Census(song, parts, scope, first, last, lean, loan.lists()).run();
}

WindowCensus::WindowCensus(const model::SongView& song, std::span<const model::Part> base, const Scope& scope,
                           std::size_t first, std::size_t last, bool lean)
    : song_(song), base_(base), lookup_(song, base), scope_(scope), first_(first), last_(last), lean_(lean) {
  std::vector<std::uint8_t> reads_bar;  // by onset: the base's count read the notes of the bar
  {
    ScratchLoan loan;
    Census census(song, base, scope, first, last, lean, loan.lists(), &lookup_);
    census.per_onset(kept_, vertical_kept_);
    census.record(lines_);
    // The candidates' marks, all clear.
    recount_.assign(kept_.size(), 0);
    member_recount_.assign(kept_.size(), 0);
    lines_.bass_recount.assign(kept_.size(), 0);
    lines_.seconds_recount.assign(kept_.size(), 0);
    if (scope.chord_members != 0) {
      members_kept_.reserve(kept_.size());
      reads_bar.reserve(kept_.size());
      for (std::size_t i = 0; i < kept_.size(); ++i) {
        bool bar = false;
        members_kept_.push_back(census.members_at(first + i, &bar));
        reads_bar.push_back(bar ? 1 : 0);
      }
    }
  }
  Counters total{};
  bool exact = true;
  for (const Counters& onset : kept_) {
    for (std::size_t c = 0; c < kCounters; ++c) {
      exact = exact && onset[c] < UINT64_MAX - total[c];
      total[c] += onset[c];
    }
  }
  if (exact) {
    kept_exact_ = true;
    for (std::size_t c = 0; c < kCounters; ++c) {
      if (total[c] != 0) counted_.push_back(c);
    }
    const std::size_t k = counted_.size();
    kept_sums_.assign((kept_.size() + 1) * k, 0);
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      for (std::size_t j = 0; j < k; ++j) kept_sums_[(i + 1) * k + j] = kept_sums_[i * k + j] + kept_[i][counted_[j]];
    }
  }
  // Candidates move pitches only: the notes each onset hears, and the notes
  // struck or starting there, stay those of the base. Onset a's own counts
  // read the notes heard at a and a-1 and those struck at a.
  const context::SoundingLookup& lookup = lookup_;
  const std::size_t width = kept_.size();
  {
    // The base's verticals, which a candidate hears at the onsets it does
    // not recount.
    Vertical v;
    std::vector<double> r;
    heard_.reserve(width * (base.size() + 1));
    registers_.reserve(width * (base.size() + 1));
    heard_at_.reserve(width + 1);
    heard_at_.push_back(0);
    for (std::size_t i = 0; i < width; ++i) {
      parts_at_into(lookup, song, base, first + i, v);
      register_into(v, r);
      heard_.insert(heard_.end(), v.begin(), v.end());
      registers_.insert(registers_.end(), r.begin(), r.end());
      heard_at_.push_back(heard_.size());
    }
  }
  const auto* starting = lines_.seconds_kept ? song.onsets->starting_table(song.tune.size(), base) : nullptr;
  // The earliest and latest finite start of the range's onsets; without one,
  // no note starts near an onset.
  double earliest = std::numeric_limits<double>::quiet_NaN();
  double latest = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < width; ++i) {
    const double t = song.tune[first + i].start;
    if (!std::isfinite(t)) continue;
    earliest = std::isnan(earliest) || t < earliest ? t : earliest;
    latest = std::isnan(latest) || t > latest ? t : latest;
  }
  // About four entries per part and onset: the note heard there, its read
  // by the next onset, the note the starting table names and a note struck
  // there.
  reach_.reserve(base.size() * width * 4);
  for (std::size_t p = 0; p < base.size(); ++p) {
    for (std::size_t i = 0; i < width; ++i) {
      if (const std::optional<std::size_t> k = lookup.index(p, first + i)) {
        reach_.emplace_back(note_key(p, *k), i << 3 | kReachRecount | kReachHeard);
        if (i + 1 < width) reach_.emplace_back(note_key(p, *k), (i + 1) << 3 | kReachRecount);
      }
      if (starting != nullptr) {
        if (const std::optional<std::size_t> k = (*starting)[p][first + i])
          reach_.emplace_back(note_key(p, *k), i << 3 | kReachStarting);
      }
    }
    for (std::size_t k = 0; k < base[p].size(); ++k) {
      // A difference rounds monotonically, so a note starting within 1e-6
      // of an onset passes this test of the range's finite starts; NaN and
      // infinite starts match nothing.
      const double start = base[p][k].start;
      if (!(start - latest < 1e-6 && start - earliest > -1e-6)) continue;
      for (std::size_t i = 0; i < width; ++i) {
        if (std::fabs(start - song.tune[first + i].start) < 1e-6)
          reach_.emplace_back(note_key(p, k), i << 3 | kReachRecount);
      }
    }
  }
  std::sort(reach_.begin(), reach_.end());
  {
    // One entry per note and onset, holding every kind the note reaches
    // there: the entries of a note at one onset lie next to each other.
    std::size_t out = 0;
    for (std::size_t j = 0; j < reach_.size(); ++j) {
      if (out > 0 && reach_[out - 1].first == reach_[j].first && reach_[out - 1].second >> 3 == reach_[j].second >> 3)
        reach_[out - 1].second |= reach_[j].second;
      else
        reach_[out++] = reach_[j];
    }
    reach_.resize(out);
  }
  if (width > UINT32_MAX) tsr::panic("WindowCensus: a range too wide");
  reach_marks_.reserve(reach_.size());
  for (const auto& [key, r] : reach_) {
    const std::size_t i = static_cast<std::size_t>(r >> 3);
    const std::size_t p = key_part(key);
    const std::size_t entry = (r & kReachHeard) != 0 ? lines_.entry.at(p).at(i) : 0;
    if ((r & kReachHeard) != 0 && (entry > UINT32_MAX || entry >= lines_.moved.at(p).size()))
      tsr::panic("WindowCensus: a heard note without a line entry");
    reach_marks_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(entry), static_cast<std::uint32_t>(r & 7)});
  }
  {
    std::vector<std::uint64_t> keys;
    keys.reserve(reach_.size());
    for (const auto& r : reach_) keys.push_back(r.first);
    reach_index_.build(keys, base.size());
  }
  if (scope.chord_members == 0 || kept_.empty()) return;
  // The chord-member line's reach: onset a reads the notes heard at a-1, a
  // and a+1, and under the span rule, when it finds a member missing, those
  // heard at every onset of a's bar (anywhere in the song). While a
  // candidate keeps the notes at a-1, a and a+1, onset a finds what the base
  // found, so only onsets whose base count read the bar reach over it. With
  // starts in order a bar's onsets lie next to each other; otherwise the line
  // is counted in full. Outside the bar, a part's notes at a-1 and a+1 are
  // read only to ask whether its note at a, off the chord, embellishes: a
  // part whose base note at a is a chord tone reads them only once that note
  // moves, and then its own reach recounts a.
  const std::size_t n = song.tune.size();
  const bool span = scope.members_by_span;
  const double bar_length = member_span_bar_length(song);
  std::vector<double> bars;
  if (span) {
    bars.reserve(n);
    for (const model::TuneNote& note : song.tune) bars.push_back(member_span_bar(note.start, bar_length));
    for (std::size_t j = 0; j + 1 < n; ++j) {
      if (!(bars[j + 1] >= bars[j])) {
        members_whole_ = true;
        return;
      }
    }
  }
  // Whether part p's base note at onset a may read its neighbours.
  const auto off_chord = [&](std::size_t p, std::size_t a) {
    if (a >= song.chords.size()) return true;
    const model::StageNote* note = lookup.at(p, a);
    return note != nullptr && !has(song.chords[a].pcs, model::pc(note->pitch));
  };
  const auto read = [&](std::size_t onset, std::size_t i, bool neighbour) {
    for (std::size_t p = 0; p < base.size(); ++p) {
      if (neighbour && !off_chord(p, first + i)) continue;
      if (const std::optional<std::size_t> k = lookup.index(p, onset)) member_reach_.emplace_back(note_key(p, *k), i);
    }
  };
  member_reach_.reserve(base.size() * width * 3);
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    const std::size_t a = first + i;
    std::size_t lo = a > 0 ? a - 1 : a;
    std::size_t hi = a + 1 < n ? a + 1 : a;
    const bool bar = span && reads_bar[i] != 0;
    if (bar) {
      while (lo > 0 && bars[lo - 1] == bars[a]) --lo;
      while (hi + 1 < n && bars[hi + 1] == bars[a]) ++hi;
    }
    for (std::size_t j = lo; j <= hi; ++j) read(j, i, !bar && j != a);
  }
  std::sort(member_reach_.begin(), member_reach_.end());
  member_reach_.erase(std::unique(member_reach_.begin(), member_reach_.end()), member_reach_.end());
  std::vector<std::uint64_t> keys;
  keys.reserve(member_reach_.size());
  for (const auto& r : member_reach_) keys.push_back(r.first);
  member_index_.build(keys, base.size());
}

void WindowCensus::KeyIndex::build(std::span<const std::uint64_t> keys, std::size_t part_count) {
  parts.assign(part_count, Part{});
  std::size_t at = 0;
  for (std::size_t p = 0; p < part_count; ++p) {
    const std::uint64_t base = note_key(p, 0);
    const std::uint64_t next = note_key(p + 1, 0);
    while (at < keys.size() && keys[at] < base) ++at;
    std::size_t end = at;
    while (end < keys.size() && keys[end] < next) ++end;
    Part& part = parts[p];
    part.end = end;
    if (at == end) {
      part.indexed = true;  // no entries: every note finds none
      continue;
    }
    const std::size_t low = static_cast<std::size_t>(keys[at] - base);
    const std::size_t high = static_cast<std::size_t>(keys[end - 1] - base);
    // Notes of a range's onsets lie close together; a wide spread is left
    // to the search, so that the index stays as small as the list.
    if (high - low > 4 * (end - at) + 16) {
      at = end;
      continue;
    }
    part.indexed = true;
    part.low = low;
    part.start.resize(high - low + 2);
    std::size_t e = at;
    for (std::size_t n = low; n <= high + 1; ++n) {
      while (e < end && keys[e] - base < n) ++e;
      part.start[n - low] = e;
    }
    at = end;
  }
}

namespace {

// The entries of `key` in a list sorted by key, searched for.
template <class Entry>
[[gnu::noinline]] std::pair<std::size_t, std::size_t> searched_entries(const std::vector<Entry>& list,
                                                                      std::uint64_t key) {
  const auto low = std::lower_bound(list.begin(), list.end(), key,
                                    [](const Entry& e, std::uint64_t k) { return e.first < k; });
  auto high = low;
  while (high != list.end() && high->first == key) ++high;
  return {static_cast<std::size_t>(low - list.begin()), static_cast<std::size_t>(high - list.begin())};
}

}  // namespace

// Inline: each move of each candidate asks it, and the index answers most.
template <class Entry>
[[gnu::always_inline]] inline std::pair<std::size_t, std::size_t> WindowCensus::entries(
    const KeyIndex& index, const std::vector<Entry>& list, std::size_t part, std::size_t note) {
  if (const auto found = index.find(part, note)) return *found;
  return searched_entries(list, note_key(part, note));
}

Faults WindowCensus::of(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves) {
  return *patched_of(candidate, moves, nullptr);
}

std::optional<Faults> WindowCensus::of_unless(std::span<const model::Part> candidate,
                                              std::span<const model::NoteMove> moves, const Settle& settled) {
  return patched_of(candidate, moves, &settled);
}

std::optional<Faults> WindowCensus::patched_of(std::span<const model::Part> candidate,
                                               std::span<const model::NoteMove> moves, const Settle* settled) {
  if (candidate.size() != base_.size()) tsr::panic("WindowCensus: a candidate with another number of parts");
  // The lookup on the last candidate serves while the candidate's parts are
  // the same lists: a lookup reads only where each part's notes lie.
  bool same_lists = candidate_lookup_.has_value() && candidate.data() == candidate_parts_;
  for (std::size_t p = 0; p < candidate.size(); ++p) {
    if (candidate[p].size() != base_[p].size()) tsr::panic("WindowCensus: a candidate part of another length");
    same_lists = same_lists && candidate[p].data() == candidate_notes_[p];
  }
  if (!same_lists) {
    candidate_lookup_.emplace(lookup_, candidate);
    candidate_parts_ = candidate.data();
    candidate_notes_.clear();
    for (const model::Part& part : candidate) candidate_notes_.push_back(part.data());
  }
  const std::size_t width = kept_.size();
  const bool members = scope_.chord_members != 0 && !members_whole_ && width != 0;
  // Each candidate marks with a mark of its own, so the last one's marks
  // need no clearing; when the marks run out all are cleared.
  if (lines_.mark == UINT8_MAX) {
    std::fill(recount_.begin(), recount_.end(), 0);
    std::fill(member_recount_.begin(), member_recount_.end(), 0);
    std::fill(lines_.bass_recount.begin(), lines_.bass_recount.end(), 0);
    std::fill(lines_.seconds_recount.begin(), lines_.seconds_recount.end(), 0);
    for (std::vector<std::uint8_t>& moved : lines_.moved) std::fill(moved.begin(), moved.end(), 0);
    lines_.mark = 0;
  }
  const std::uint8_t mark = ++lines_.mark;
  for (const model::NoteMove& m : moves) {
    if (m.part >= candidate.size() || m.note >= candidate[m.part].size())
      tsr::panic("WindowCensus: a move outside the parts");
    const auto [from, to] = entries(reach_index_, reach_, m.part, m.note);
    // Plain pointers: a byte store may alias any vector's own pointers,
    // which the loop would otherwise load again after each store.
    const ReachMark* __restrict reach = reach_marks_.data();
    std::uint8_t* __restrict recount = recount_.data();
    std::uint8_t* __restrict bass = lines_.bass_recount.data();
    std::uint8_t* __restrict seconds = lines_.seconds_recount.data();
    std::uint8_t* __restrict moved = lines_.moved.empty() ? nullptr : lines_.moved[m.part].data();
    for (std::size_t j = from; j < to; ++j) {
      const ReachMark r = reach[j];
      if ((r.kinds & kReachRecount) != 0) recount[r.onset] = mark;
      if ((r.kinds & kReachHeard) != 0) {
        moved[r.entry] = mark;
        bass[r.onset] = mark;
      }
      if ((r.kinds & kReachStarting) != 0) seconds[r.onset] = mark;
    }
    if (members) {
      const auto [member_from, member_to] = entries(member_index_, member_reach_, m.part, m.note);
      const std::pair<std::uint64_t, std::size_t>* __restrict member_reach = member_reach_.data();
      std::uint8_t* __restrict member_recount = member_recount_.data();
      for (std::size_t j = member_from; j < member_to; ++j) member_recount[member_reach[j].second] = mark;
    }
  }
  const bool rest = kept_exact_ && width != 0;
  if (rest) sum_kept_rest();
  const KeptMembers kept_members{members_kept_, member_recount_, mark};
  const KeptVerticals verticals{heard_, registers_, heard_at_, vertical_kept_, lines_.bass_recount};
  ScratchLoan loan;
  return Census(song_, candidate, scope_, first_, last_, lean_, loan.lists(), &*candidate_lookup_,
                rest ? &kept_rest_ : nullptr)
      .patched(kept_, recount_, mark, rest, &verticals, members ? &kept_members : nullptr, width != 0 ? &lines_ : nullptr, settled);
}

void WindowCensus::sum_kept_rest() {
  // The whole sum less each run of recounted onsets, the difference of the
  // running sums at the run's ends, over the counters some onset counts.
  // Exact, as no sum reached the largest value.
  const std::size_t width = kept_.size();
  const std::size_t k = counted_.size();
  std::uint64_t* __restrict out = counted_rest_.data();
  const std::uint64_t* const sums = kept_sums_.data();
  for (std::size_t j = 0; j < k; ++j) out[j] = sums[width * k + j];
  for (std::size_t a = 0; a < width;) {
    if (recount_[a] != lines_.mark) {
      ++a;
      continue;
    }
    std::size_t b = a + 1;
    while (b < width && recount_[b] == lines_.mark) ++b;
    const std::uint64_t* __restrict high = sums + b * k;
    const std::uint64_t* __restrict low = sums + a * k;
    for (std::size_t j = 0; j < k; ++j) out[j] -= high[j] - low[j];
    a = b;
  }
  // The other counters of kept_rest_ stay 0 from the start.
  for (std::size_t j = 0; j < k; ++j) kept_rest_[counted_[j]] = out[j];
}

Faults faults_search(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope,
                     std::size_t first, std::size_t last) {
  return faults_lean(song, parts, scope, first, last, !scope.full_lines);
}

Faults faults(const model::SongView& song, std::span<const model::Part> parts, const Scope& scope, std::size_t first,
              std::size_t last) {
  return faults_lean(song, parts, scope, first, last, false);
}

}  // namespace harmony_core::engine::voice_leading_stage::faults
