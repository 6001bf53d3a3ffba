/*
 * Looks for stretches of the tune whose bass stays on the fifth of the chord without an accepted
 * classification, and replaces chords there. The public entry points lead to TuneBassPass, whose
 * constructor sorts the notes, maps them to chords and sets up the planner's scoring. Its run loop
 * takes a census, visits the first open chord and takes the census again, since a replacement can
 * change the stretches around it. Candidates are written into the caller's skeleton, tested in
 * place and rolled back on failure. The number of chords stays the same throughout, so chord
 * indices remain valid.
 */
#include "planning/harmonic_skeleton_tune_bass.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "adapter/chord_metadata.hpp"
#include "planning/chord_function_library.hpp"
#include "planning/harmonic_skeleton_deps.hpp"
#include "planning/harmonic_skeleton_detail.hpp"
#include "planning/harmonic_skeleton_ending.hpp"
#include "planning/resolution_awareness.hpp"
#include "planning/skeleton_planner.hpp"
#include "request/defaults.hpp"
#include "song/reports.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::harmonic_skeleton {

namespace {

namespace cfl = chord_function_library;
namespace sp = skeleton_planner;
namespace vm = voice_leading_stage::model;
namespace reports = voice_leading_stage::reports;
using detail::intervals_or_major;
using detail::pitch_class;

// Round half away from zero (saturating, NaN as 0), then into 0..11.
std::int64_t rounded_pc(double x) {
  const auto n = tsr::saturating_cast<std::int64_t>(std::round(x));
  // The remainder of a negative integer is negative, so 12 is added and the reduction repeated: -1
  // becomes 11, and 14 becomes 2.
  return ((n % 12) + 12) % 12;
}

// Counted from the tonic, so results can be compared across keys; empty when the metadata has no
// root for the symbol.
std::optional<std::int64_t> root_interval(std::string_view chord) {
  const std::optional<double> root = chord_metadata::chord_root_interval(chord);
  if (!root) return std::nullopt;
  return rounded_pc(*root);
}

// 1 pre-dominant (root 2 or 5), 2 dominant (root 7, 10 or 11), 0 otherwise.
int function_class(std::string_view chord) {
  const std::optional<std::int64_t> root = root_interval(chord);
  // An unknown root shares class 0 with the tonic, so an exchange between the two passes the
  // function test in try_candidate.
  if (!root) return 0;
  if (*root == 2 || *root == 5) return 1;
  if (*root == 7 || *root == 10 || *root == 11) return 2;
  return 0;
}

// visit asks this twice: an applied dominant is itself left alone, and the chord after one is
// offered nothing but the target.
std::optional<std::string_view> applied_target(std::string_view chord) {
  if (chord == "V/ii") return "ii";
  if (chord == "V/vi") return "vi";
  if (chord == "V/iv") return "iv";
  if (chord == "V/V") return "V";
  return std::nullopt;
}

// Pitch classes of a chord in the key, in 0..11.
std::vector<double> chord_pcs(std::string_view chord, double tonic) {
  std::vector<double> pcs;
  // The order of the chord's intervals is kept, because write_over reads the place in this list as
  // root, third, fifth and seventh.
  for (const double interval : intervals_or_major(chord)) pcs.push_back(pitch_class(jsmath::js_rem12(interval + tonic)));
  return pcs;
}

bool holds_pc(std::span<const double> pcs, double pc) {
  // The tolerance absorbs rounding but does not wrap around, so both sides must already lie in
  // 0..11.
  return std::any_of(pcs.begin(), pcs.end(), [pc](double p) { return std::fabs(p - pc) < 1e-9; });
}

// The result points into the argument's text and must not outlive it.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Holds references to the skeleton, the configuration and the classifier, which must therefore
// outlive the object. One object serves one run over one skeleton.
class TuneBassPass {
 public:
  TuneBassPass(std::vector<SkeletonChord>& skeleton, std::span<const Note> tune, std::span<const double> scale,
               const SkeletonGenerationConfig& config, std::optional<std::span<const SkeletonChord>> reference,
               bool dominant_swap, bool opening_dominant, bool opening_tonic,
               const detail::SixFourClassifier& classify)
      : sk_(skeleton),
        scale_(scale),
        config_(config),
        reference_(reference),
        dominant_swap_(dominant_swap),
        opening_dominant_(opening_dominant),
        opening_tonic_(opening_tonic),
        classify_(classify),
        tonic_(scale.empty() ? 0.0 : scale.front()),
        minor_(scale.size() > 2 && jsmath::js_rem12(scale[2] - scale[0] + 12) == 3),
        merged_(merge_config(config)),
        beats_per_bar_(meter_to_beats_per_bar(merged_.meter)),
        notes_(tune.begin(), tune.end()) {
    // The note indices used from here on refer to this sorted copy, so the sort must come before
    // chord_of_note_ is filled.
    tsr::stable_sort_by_key_nan_last(notes_, [](const Note& n) { return n.start; });
    // The configuration and at least one of the two switches must agree before onset scoring is
    // turned on.
    const bool metrical = config.metricalOnsetGuard.value_or(false) && (metrical_onset_enabled() || pt_hold_enabled());
    const bool applied = config.appliedDominants.value_or(false) && applied_dominants_enabled();
    env_ = std::make_unique<DepsEnv>(minor_, std::vector<double>(scale.begin(), scale.end()),
                                     merged_.allowChromaticChordTargets, merged_.penalizeAlternateRootImplication,
                                     tonic_, merged_.blendWeight, beats_per_bar_,
                                     merged_.useRealizationAwareSubstitutions,
                                     merged_.realizationAwareSubstitutionIntensity, tune,
                                     resolution_awareness::compute_phrase_final_beats(config.phrases, tune), metrical,
                                     applied);
    deps_ = make_planner_deps(*env_);
    proposals_.enabled = merged_.neuralEnabled;
    // Proposals are copied only when neural scoring is enabled; otherwise entries stays empty.
    if (merged_.neuralEnabled && merged_.proposals) {
      proposals_.entries.emplace();
      for (const NeuralProposal& p : *merged_.proposals) proposals_.entries->push_back({p.position, p.values});
    }

    chord_of_note_.reserve(notes_.size());
    for (const Note& n : notes_) {
      std::size_t index = 0;
      for (std::size_t i = 0; i < sk_.size(); ++i) {
        // A note belongs to the last chord that starts no later than it does, with a small
        // tolerance. With chords at 0, 2 and 4, a note at 3 gets index 1, and a note before the
        // first chord stays with index 0.
        if (sk_[i].position <= n.start + 1e-6) index = i;
      }
      chord_of_note_.push_back(index);
    }
    tune_end_ = 0;
    // Looks at all notes, since a long early note can end after the last one. std::fmax passes
    // over a NaN operand.
    for (const Note& n : tune) tune_end_ = std::fmax(tune_end_, n.start + n.duration);
    dominant_pc_ = static_cast<double>(rounded_pc(tonic_ + 7));

    // An explicit pace wins over the older yes-or-no setting, which distinguishes just "held" and
    // "busy".
    const std::string pace =
        config.harmonicPace ? *config.harmonicPace : (config.heldChordRhythm.value_or(false) ? "held" : "busy");
    // Limits are mean chord changes per bar; the tiny excess keeps a quotient of exactly 1 or 2
    // from failing through rounding. Any other word leaves the pace unlimited.
    if (pace == "held") pace_limit_ = 1.000000001;
    if (pace == "moderate") pace_limit_ = 2.000000001;
    if (!notes_.empty()) {
      const double length = notes_.back().start + notes_.back().duration - notes_.front().start;
      // A tune shorter than one bar counts as a whole bar, so that a few changes are not blown up
      // into a high rate. In bars of 4 beats, a length of 14 gives 3.5.
      bars_ = std::fmax(beats_per_bar_, length) / beats_per_bar_;
    }
    hold_share_ = defaults::switches::r3_hold_share();
    // No share compares as greater than or equal to NaN, so without a fallback the held-tone test
    // would never reject anything.
    if (std::isnan(hold_share_)) hold_share_ = 1.0 / 3.0;
    const std::string_view meter = trim(merged_.meter);
    compound_meter_ = meter == "6/8" || meter == "12/8";
  }

  // The loop ends because a chord can be chosen at most twice: once for its reference step and
  // once for the visit that marks it.
  void run() {
    if (notes_.empty() || sk_.empty()) return;
    // Done once, on the skeleton as it arrived, so the protected places do not move when chords
    // are replaced later.
    compute_protection();
    visited_.assign(sk_.size(), false);
    reference_handled_.assign(sk_.size(), false);
    while (true) {
      std::optional<std::size_t> chosen;
      // Taken anew on each round, because the last visit may have removed, split or created runs.
      for (const SixFourRun& run : census()) {
        if (run.classified) continue;
        // A run is represented by the chord under its first note. If that chord has been visited,
        // the run is left as it is and the next one is considered.
        const std::size_t c = chord_of_note_[run.first];
        if (!visited_[c]) {
          chosen = c;
          break;
        }
      }
      if (!chosen) return;
      visit(*chosen);
    }
  }

 private:
  // ---- census ----

  std::vector<SixFourRun> census() const {
    // Hands on the configured meter, which may be absent, rather than the merged value used for
    // counting beats.
    const std::optional<std::string_view> meter =
        config_.meter ? std::optional<std::string_view>(*config_.meter) : std::nullopt;
    return detail::tune_bass_six_fours_classified(notes_, sk_, chord_of_note_, tonic_, meter, classify_);
  }

  // True when some unclassified run has a note whose chord lies in a..b,
  // widened by one chord on each side.
  bool unclassified_near(std::size_t a, std::size_t b) const {
    // The margin also catches a run that moved to a neighbouring chord. A candidate therefore
    // fails on an open run next door even if that run was there before; the test on a keeps the
    // unsigned index from wrapping.
    const std::size_t lo = a == 0 ? 0 : a - 1;
    const std::size_t hi = std::min(b + 1, sk_.size() - 1);
    for (const SixFourRun& run : census()) {
      if (run.classified) continue;
      for (std::size_t i = run.first; i <= run.last; ++i) {
        if (chord_of_note_[i] >= lo && chord_of_note_[i] <= hi) return true;
      }
    }
    return false;
  }

  // ---- cadence protection ----

  std::size_t run_start(std::size_t end) const {
    // Walks back over equal symbols and ignores locks, unlike the range that visit builds.
    std::size_t s = end;
    while (s > 0 && sk_[s - 1].chord == sk_[end].chord) --s;
    return s;
  }

  void protect_run_ending_at(std::size_t end) {
    for (std::size_t i = run_start(end); i <= end; ++i) protected_[i] = true;
  }

  bool melody_on_dominant(std::size_t chord) const {
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      // The first note that starts under the chord decides alone; a chord under which no note
      // starts gives false.
      if (chord_of_note_[i] == chord) return pitch_class(notes_[i].pitch) == dominant_pc_;
    }
    return false;
  }

  void compute_protection() {
    protected_.assign(sk_.size(), false);
    const std::size_t last = chord_of_note_.back();
    // When the tune closes on the first chord or on a run that reaches back to it, no cadence
    // precedes it and nothing is protected.
    if (last == 0) return;
    const std::size_t closing = run_start(last);
    if (closing == 0) return;
    const std::size_t p = closing - 1;
    std::optional<std::size_t> dominant;
    // The comparison happens before the decrement, so the unsigned index visits p down to 0 and
    // stops without wrapping. The search goes back as far as needed, not just to the neighbour.
    for (std::size_t d = p + 1; d-- > 0;) {
      const int cls = function_class(sk_[d].chord);
      if (cls == 2) {
        dominant = d;
        break;
      }
    }
    // Without any dominant, the run before the closing harmony and the run before that one are
    // protected instead.
    if (!dominant) {
      protect_run_ending_at(p);
      const std::size_t before = run_start(p);
      if (before > 0) protect_run_ending_at(before - 1);
      return;
    }
    protect_run_ending_at(*dominant);
    const std::size_t s = run_start(*dominant);
    if (s == 0) return;
    std::optional<std::size_t> look = s - 1;
    const std::size_t t = run_start(s - 1);
    // A tonic chord under the fifth of the key, right before the dominant, is treated as part of
    // the cadence. An unknown root does not equal 0, so it fails this test.
    if (root_interval(sk_[t].chord) == 0 && melody_on_dominant(t)) {
      for (std::size_t i = t; i < s; ++i) protected_[i] = true;
      // The search for a pre-dominant moves in front of that tonic, or is dropped when the tonic
      // opens the skeleton.
      look = t == 0 ? std::nullopt : std::optional<std::size_t>(t - 1);
    }
    if (look && function_class(sk_[*look].chord) == 1) protect_run_ending_at(*look);
  }

  bool touches_cadence(std::size_t a, std::size_t b) const {
    for (std::size_t i = a; i <= b; ++i) {
      if (protected_[i]) return true;
    }
    return false;
  }

  // ---- writing ----

  std::optional<std::size_t> first_note_of(std::size_t chord) const {
    // The notes are sorted, so the first hit is also the earliest note of the chord.
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      if (chord_of_note_[i] == chord) return i;
    }
    return std::nullopt;
  }

  // Every chord a..b takes the symbol; position and note duration stay.
  void write_over(std::size_t a, std::size_t b, std::string_view symbol, std::optional<std::size_t> fallback_note) {
    const std::vector<double> pcs = chord_pcs(symbol, tonic_);
    for (std::size_t i = a; i <= b; ++i) {
      SkeletonChord& chord = sk_[i];
      std::optional<std::size_t> note = first_note_of(i);
      // A chord that begins under a sounding note has no onset of its own, so its role is judged
      // by the note the caller supplies.
      if (!note) note = fallback_note;
      std::string_view role = "nonChord";
      if (note) {
        constexpr std::string_view kRoles[] = {"root", "third", "fifth", "seventh"};
        const double pc = pitch_class(notes_[*note].pitch);
        // Roles stop at the seventh; a melody note on a higher tone is recorded as "nonChord" with
        // a fit of 0.
        for (std::size_t k = 0; k < pcs.size() && k < 4; ++k) {
          if (pcs[k] == pc) {
            role = kRoles[k];
            break;
          }
        }
      }
      chord.chord = std::string(symbol);
      chord.isLocked = false;
      chord.function = std::string(cfl::get_harmonic_function(symbol));
      chord.melodyChordTone = std::string(role);
      chord.melodyFit = role == "nonChord" ? 0.0 : 1.0;
    }
  }

  std::vector<SkeletonChord> snapshot(std::size_t a, std::size_t b) const {
    // The range includes b, while the end iterator must point past it, hence the added 1.
    return {sk_.begin() + static_cast<std::ptrdiff_t>(a), sk_.begin() + static_cast<std::ptrdiff_t>(b) + 1};
  }

  // The length of the saved range decides how far to write, so a must be the index the snapshot
  // started from.
  void restore(std::size_t a, const std::vector<SkeletonChord>& saved) {
    std::copy(saved.begin(), saved.end(), sk_.begin() + static_cast<std::ptrdiff_t>(a));
  }

  // The seventh form with extensions, where the scale (or chromatic chords) allows it.
  std::string with_extension(std::string_view symbol) const {
    if (merged_.useExtensions && !cfl::is_seventh_chord(symbol)) {
      const std::string_view seventh = cfl::get_seventh_chord(symbol);
      // If the seventh form does not fit the scale, the plain symbol is returned, so extensions
      // never block a candidate.
      if (allows(seventh)) return std::string(seventh);
    }
    return std::string(symbol);
  }

  bool allows(std::string_view symbol) const {
    // With chromatic chords allowed, the scale is not consulted at all.
    return merged_.allowChromaticChordTargets || cfl::is_chord_compatible_with_scale(symbol, scale_, tonic_);
  }

  // ---- acceptance ----

  // 0 when the candidate keeps the melody's support over chords a..b, 1 when
  // it brings a tone outside the scale or drops a strong-beat tone, 2 when it
  // drops a held tone.
  int melody_support(std::size_t a, std::size_t b, std::string_view candidate, std::string_view replaced) const {
    // Candidate and old chord are compared throughout, so a candidate is not blamed for a melody
    // note that the old chord did not hold either.
    const std::vector<double> cand = chord_pcs(candidate, tonic_);
    const std::vector<double> old = chord_pcs(replaced, tonic_);
    std::vector<double> scale_pcs;
    for (const double s : scale_) scale_pcs.push_back(pitch_class(s));
    for (const double pc : cand) {
      // A tone outside the scale is accepted when the replaced chord already had it.
      if (!holds_pc(scale_pcs, pc) && !holds_pc(old, pc)) return 1;
    }
    const double span_start = sk_[a].position;
    // A chord lasts until the next one begins, and the last one until the tune ends. The maximum
    // keeps the span from running backwards when that chord starts after the tune's end.
    const double span_end = b + 1 < sk_.size() ? sk_[b + 1].position : std::fmax(tune_end_, sk_[b].position);

    const double bpb = beats_per_bar_;
    if (bpb > 0) {
      // Tells whether the bar splits into two equal halves: 4 beats leave 0, 3 beats leave 1.
      // Compound meters are halved whatever their beat count.
      const bool even = std::fabs(bpb - 2 * std::trunc(bpb / 2)) < 1e-6;
      const bool halves = compound_meter_ || even;
      const double unit = halves ? bpb / 2 : bpb;
      // Starts at the first multiple of the unit inside the span. With a unit of 2 and a span from
      // beat 5, the first point tested is 6.
      for (double t = std::ceil(span_start / unit - 1e-9) * unit; t < span_end - 1e-9;) {
        // The doubled remainder folds negative times, as in a pickup, into the bar. A value just
        // below the bar length is a downbeat with a rounding error, which the second comparison
        // catches.
        const double place = std::fmod(std::fmod(t, bpb) + bpb, bpb);
        const bool strong = std::fabs(place) < 1e-6 || std::fabs(place - bpb) < 1e-6 ||
                            (halves && std::fabs(place - bpb / 2) < 1e-6);
        if (strong) {
          for (const Note& n : notes_) {
            if (n.start <= t + 1e-9 && t + 1e-9 < n.start + n.duration) {
              const double pc = pitch_class(n.pitch);
              if (holds_pc(old, pc) && !holds_pc(cand, pc)) return 1;
              // Only the earliest-starting note that sounds at this moment is judged.
              break;
            }
          }
        }
        const double next = t + unit;
        // Guards against an endless loop when adding the unit leaves t unchanged or yields NaN.
        if (!(next > t)) break;
        t = next;
      }
    }

    std::vector<std::pair<double, double>> held;  // (pitch class, time inside the span)
    double total = 0;
    for (const Note& n : notes_) {
      // Counts just the part of the note inside the span, so a note held over from the previous
      // chord contributes its remainder.
      const double overlap = std::fmin(n.start + n.duration, span_end) - std::fmax(n.start, span_start);
      if (!(overlap > 0)) continue;
      const double pc = pitch_class(n.pitch);
      total += overlap;
      // Repeated notes and octaves share one entry, so a pitch class can reach the threshold
      // through several short notes.
      auto it = std::find_if(held.begin(), held.end(), [pc](const auto& e) { return e.first == pc; });
      if (it == held.end()) {
        held.emplace_back(pc, overlap);
      } else {
        it->second += overlap;
      }
    }
    // Avoids a division by zero when no note sounds in the span.
    const double denominator = std::fmax(total, 1e-9);
    for (const auto& [pc, time] : held) {
      // With a share of one third, a span holding C for 3 beats and G for 1 must keep C at 0.75,
      // but may lose G at 0.25.
      if (time / denominator >= hold_share_ - 1e-9 && holds_pc(old, pc) && !holds_pc(cand, pc)) return 2;
    }
    return 0;
  }

  // Writes the candidate over a..b and keeps it when the acceptance tests
  // pass; otherwise restores the chords. `record` replaces a single chord
  // whole; `bar_pass` adds the bar-rhythm and pace tests.
  bool try_candidate(std::size_t a, std::size_t b, std::string_view candidate,
                     const SkeletonChord* record, std::optional<std::size_t> fallback_note, bool check_function,
                     bool bar_pass) {
    // Copied before the write, which overwrites this symbol; the later support test still needs
    // it.
    const std::string replaced = sk_[a].chord;
    // Inside the cadence a chord may be exchanged only for one of the same function class. Nothing
    // has been written yet, so this exit needs no restore.
    if (check_function && touches_cadence(a, b) && function_class(candidate) != function_class(replaced))
      return false;
    BarCounts changes_before;
    // The counts have to be taken before the write, since the rhythm test compares the two states.
    if (bar_pass) changes_before = bar_changes();
    const std::vector<SkeletonChord> saved = snapshot(a, b);
    if (record != nullptr && a == b) {
      sk_[a] = *record;
    } else {
      write_over(a, b, candidate, fallback_note);
    }
    // The census reads the skeleton itself, so the candidate must already be in place here.
    bool keep = !unclassified_near(a, b);
    // A single chord outside the bar pass skips the support test. Where the test runs, codes 1 and
    // 2 both reject.
    if (keep && (a < b || bar_pass)) keep = melody_support(a, b, candidate, replaced) == 0;
    if (keep && bar_pass) keep = bar_rhythm_kept(changes_before) && within_pace();
    if (!keep) restore(a, saved);
    return keep;
  }

  // The small addition lifts positions just short of a bar line over it: in bars of 4 beats,
  // 7.9999999999 falls in bar 2, not 1.
  double bar_of(double position) const { return std::floor(position / beats_per_bar_ + 1e-9); }

  // Chord changes per bar: (bar number, count) in order of first change.
  using BarCounts = std::vector<std::pair<double, int>>;

  BarCounts bar_changes() const {
    BarCounts counts;
    // A change is booked to the bar where the new chord starts; the opening chord is not a change.
    for (std::size_t i = 1; i < sk_.size(); ++i) {
      if (sk_[i].chord == sk_[i - 1].chord) continue;
      const double bar = bar_of(sk_[i].position);
      auto it = std::find_if(counts.begin(), counts.end(), [bar](const auto& e) { return e.first == bar; });
      if (it == counts.end()) {
        counts.emplace_back(bar, 1);
      } else {
        ++it->second;
      }
    }
    return counts;
  }

  // No bar with two or more changes has more than it had before (a bar
  // without changes before counts as more).
  bool bar_rhythm_kept(const BarCounts& before) const {
    for (const auto& entry : bar_changes()) {
      // A bar may go from no change to one, or from three to two, but not from one to two.
      if (entry.second < 2) continue;
      const double bar = entry.first;
      const auto it = std::find_if(before.begin(), before.end(), [bar](const auto& e) { return e.first == bar; });
      if (it == before.end() || entry.second > it->second) return false;
    }
    return true;
  }

  bool within_pace() const {
    // Without a pace limit or a positive bar length there is nothing to measure, and the test
    // passes.
    if (!pace_limit_ || !(beats_per_bar_ > 0)) return true;
    int changes = 0;
    for (std::size_t i = 1; i < sk_.size(); ++i) changes += sk_[i].chord != sk_[i - 1].chord ? 1 : 0;
    // The mean over the whole tune counts, not single bars: with the "held" limit, 8 changes in 8
    // bars pass and 9 do not.
    return static_cast<double>(changes) / bars_ <= *pace_limit_;
  }

  // ---- planner candidates ----

  // A prepared candidate: the record that replaces a single chord whole.
  struct Candidate {
    SkeletonChord record;
  };

  // The candidates for note f at the given chord position, best first.
  std::vector<Candidate> planner_candidates(std::size_t f, double position, std::optional<std::size_t> previous_index) {
    // Scores the candidates for one note by the local score plus the transition terms against the
    // chord before. The neighbouring chord is read from the current skeleton, so earlier
    // replacements influence the ranking.
    const Note* next = f + 1 < notes_.size() ? &notes_[f + 1] : nullptr;
    const PositionContext context =
        sp::build_melody_aligned_context(notes_[f], next, proposals_, deps_.detect_tendencies);
    std::optional<PositionContext> previous_context;
    if (f > 0) {
      previous_context = sp::build_melody_aligned_context(notes_[f - 1], &notes_[f], proposals_,
                                                          deps_.detect_tendencies);
    }
    std::optional<std::string> previous;
    // Held as a copy, so the view made from it does not depend on the skeleton's own string.
    if (previous_index) previous = sk_[*previous_index].chord;
    const std::optional<std::string_view> previous_view =
        previous ? std::optional<std::string_view>(*previous) : std::nullopt;

    struct Scored {
      double score = 0;
      std::string symbol;
    };
    std::vector<Scored> scored;
    for (std::string& c : env_->get_candidates(context)) {
      double score = score_local_fill_chord(c, context, env_->is_minor, env_->scale, env_->tonic,
                                            env_->neural_blend_weight, env_->beats_per_bar,
                                            env_->penalize_alternate_root, env_->melody, env_->phrase_final_beats,
                                            &env_->melody_bars, &env_->rare_chords) +
                     1.5 * score_function_sequence(previous_view, c);
      // The opening chord has no predecessor, so voice leading and transition probability are left
      // out for all its candidates alike.
      if (previous) {
        score = score + 2 * score_voice_leading_potential(*previous, c, env_->tonic) +
                get_transition_probability(*previous, c, env_->is_minor);
      }
      if (env_->metrical_onset_on) {
        score = score + score_ma_metrical_onset_transition(previous_context ? &*previous_context : nullptr, context,
                                                           previous_view, c, env_->tonic, env_->beats_per_bar,
                                                           env_->scale);
      }
      scored.push_back({score, std::move(c)});
    }
    // Equal scores keep the order in which the environment listed the candidates, and a NaN score
    // goes to the end.
    tsr::stable_sort_by_key_nan_last(scored, [](const Scored& c) { return c.score; }, true);

    std::vector<Candidate> out;
    out.reserve(scored.size());
    for (const Scored& candidate : scored) {
      sp::SkeletonPlannerChord record =
          sp::build_skeleton_chord_for_selection(context, candidate.symbol, tonic_, candidate.score);
      SkeletonChord chord;
      // The chord keeps its own place, which can differ from the start of the note used for
      // scoring.
      chord.position = position;
      // The seventh is added after scoring, so the ranking rests on the plain symbol. IVdor is
      // written to the skeleton as IV.
      chord.chord = with_extension(record.chord == "IVdor" ? std::string("IV") : record.chord);
      chord.function = std::move(record.function);
      chord.isLocked = record.isLocked;
      chord.melodyFit = record.melodyFit;
      chord.melodyChordTone = std::move(record.melodyChordTone);
      chord.melodyNoteDuration = record.melodyNoteDuration;
      out.push_back({std::move(chord)});
    }
    return out;
  }

  // ---- visiting ----

  void visit(std::size_t c) {
    // The reference is tried first, and a handled visit ends here without marking the chord, so a
    // run that stays open brings the chord back for the full search.
    if (reference_step(c)) return;
    // Widens the visit to the unlocked neighbours with the same symbol, so that one harmony is
    // replaced as a whole; a locked chord ends the range.
    std::size_t s = c;
    while (s > 0 && sk_[s - 1].chord == sk_[c].chord && !sk_[s - 1].isLocked) --s;
    std::size_t e = c;
    while (e + 1 < sk_.size() && sk_[e + 1].chord == sk_[c].chord && !sk_[e + 1].isLocked) ++e;
    // Marked before the exits below; otherwise run would keep choosing the same chord after a
    // visit that changes nothing.
    for (std::size_t i = s; i <= e; ++i) visited_[i] = true;
    if (sk_[c].isLocked) return;
    const std::optional<std::size_t> f = first_note_of(s);
    // Without a note of its own at the start of the range, there is nothing to build candidates
    // from.
    if (!f) return;
    if (applied_target(sk_[s].chord)) return;

    if (s > 0) {
      if (const std::optional<std::string_view> target = applied_target(sk_[s - 1].chord)) {
        const std::string candidate = with_extension(*target);
        // The chord after an applied dominant may become its target and nothing else. The function
        // test is off here, and the visit ends whether or not the target is accepted.
        try_candidate(s, e, candidate, nullptr, f, false, false);
        return;
      }
    }
    const std::string_view opening = sk_[0].chord;
    // With this option set, an opening tonic chord is kept even though its run stays open.
    if (s == 0 && opening_tonic_ &&
        (opening == "IMaj7" || opening == "iMaj7" || opening == "I" || opening == "i"))
      return;
    // An opening on the fifth of the key is first offered the dominant. If that is refused or
    // already there, the ranked candidates follow.
    if (s == 0 && opening_dominant_ && pitch_class(notes_[*f].pitch) == dominant_pc_) {
      const std::string candidate = merged_.useExtensions && allows("V7") ? "V7" : "V";
      if (candidate != sk_[s].chord && try_candidate(s, e, candidate, nullptr, f, true, false)) return;
    }
    const std::string current = sk_[s].chord;
    for (const Candidate& candidate : planner_candidates(*f, sk_[s].position, s > 0 ? std::optional(s - 1) : std::nullopt)) {
      if (candidate.record.chord == current) continue;
      // Candidates come best first, so the first one accepted is the highest ranked that passes.
      if (try_candidate(s, e, candidate.record.chord, &candidate.record, f, true, false)) return;
    }
    // A single chord has no smaller part to try, so the search within one bar is for longer
    // ranges.
    if (s < e) bar_pass(c, s, e, *f);
  }

  // True when the reference step handled the visit.
  bool reference_step(std::size_t c) {
    // The reference is matched by index, so it is ignored unless its length equals the skeleton's.
    // The step is spent once per chord and skipped where both symbols agree.
    if (!reference_ || reference_->size() != sk_.size() || reference_handled_[c] ||
        (*reference_)[c].chord == sk_[c].chord)
      return false;
    reference_handled_[c] = true;
    if (dominant_swap_ && (sk_[c].chord == "V" || sk_[c].chord == "V7")) {
      const std::string_view swap = merged_.useExtensions && allows("viiø7") ? "viiø7" : "vii°";
      write_over(c, c, swap, first_note_of(c));
      // If the leading-tone chord leaves an open run nearby, control falls through and the
      // reference chord overwrites it.
      if (!unclassified_near(c, c)) return true;
    }
    // Copies the whole record, including position and lock, without an acceptance test.
    sk_[c] = (*reference_)[c];
    return true;
  }

  // Retries with just the part of the range that lies in the visited chord's bar, after no
  // candidate fitted the whole range.
  void bar_pass(std::size_t c, std::size_t s, std::size_t e, std::size_t f) {
    if (!(beats_per_bar_ > 0)) return;
    const double bar = bar_of(sk_[c].position);
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t i = s; i <= e; ++i) {
      if (bar_of(sk_[i].position) == bar) {
        if (!first) first = i;
        last = i;
      }
    }
    // If that part is the whole range, it has just been tried in visit.
    if (!first || (*first == s && *last == e)) return;
    // A cut inside the range must fall on a bar line, so the new chord change lands on a downbeat.
    // The same holds for the far end below, where the next index exists because last lies before
    // e.
    if (*first != s && !(std::fabs(sk_[*first].position - bar * beats_per_bar_) < 1e-6)) return;
    if (*last != e && !(std::fabs(sk_[*last + 1].position - (bar + 1) * beats_per_bar_) < 1e-6)) return;
    // If no note starts under the first chord of the bar, the note of the whole range stands in.
    const std::size_t note = first_note_of(*first).value_or(f);
    const std::string current = sk_[*first].chord;
    for (const Candidate& candidate :
         planner_candidates(note, sk_[*first].position, *first > 0 ? std::optional(*first - 1) : std::nullopt)) {
      if (candidate.record.chord == current) continue;
      // Passes no record, so write_over changes the symbols while positions and note durations
      // remain.
      if (try_candidate(*first, *last, candidate.record.chord, nullptr, note, true, true)) return;
    }
  }

  std::vector<SkeletonChord>& sk_;
  std::span<const double> scale_;
  const SkeletonGenerationConfig& config_;
  std::optional<std::span<const SkeletonChord>> reference_;
  bool dominant_swap_;
  bool opening_dominant_;
  bool opening_tonic_;
  const detail::SixFourClassifier& classify_;
  double tonic_;
  // Set when the third scale tone lies 3 semitones above the first; a scale of fewer than three
  // tones counts as major.
  bool minor_;
  // Must stay declared before beats_per_bar_, because members are initialised in order of
  // declaration and the latter reads the meter from here.
  MergedConfig merged_;
  double beats_per_bar_;
  std::vector<Note> notes_;  // the tune sorted by start
  std::unique_ptr<DepsEnv> env_;
  EnginePlannerDeps deps_;
  sp::ProposalSource proposals_;
  // Runs parallel to notes_ and holds an index into sk_ for each note.
  std::vector<std::size_t> chord_of_note_;
  double tune_end_ = 0;
  double dominant_pc_ = 0;
  // Empty means that no limit applies.
  std::optional<double> pace_limit_;
  double bars_ = 1;
  double hold_share_ = 1.0 / 3.0;
  bool compound_meter_ = false;
  std::vector<bool> protected_;
  std::vector<bool> visited_;
  // Kept apart from visited_, so a chord that took its reference version can still be searched
  // later.
  std::vector<bool> reference_handled_;
};

bool stage_classifier(const vm::SongView& song, std::span<const double> bass, std::size_t first, std::size_t last) {
  return reports::classified_v1_indexed(song, {}, 0, song.tune, song.chords, bass, first, last, true, true);
}

}  // namespace

// Builds the form the bass analysis takes, with pitch classes rounded to whole numbers. An unknown
// root stays empty, while an unknown quality becomes "major".
vm::PlannedChord tune_bass_planned(std::string_view chord, double tonic) {
  std::vector<double> pcs;
  for (const double interval : intervals_or_major(chord)) {
    pcs.push_back(static_cast<double>(rounded_pc(jsmath::js_rem12(interval + tonic))));
  }
  std::optional<double> root;
  if (const std::optional<double> interval = chord_metadata::chord_root_interval(chord))
    root = static_cast<double>(rounded_pc(tonic + *interval));
  const std::string_view quality = chord_metadata::chord_quality(chord).value_or("major");
  return vm::PlannedChord::make(pcs, root, quality);
}

// chord_of_note needs one entry per note, each a valid index into the skeleton.
std::vector<SixFourRun> tune_bass_six_fours(std::span<const Note> tune, std::span<const SkeletonChord> skeleton,
                                            std::span<const std::size_t> chord_of_note, double tonic,
                                            std::optional<std::string_view> meter) {
  return detail::tune_bass_six_fours_classified(tune, skeleton, chord_of_note, tonic, meter, stage_classifier);
}

void apply_tune_bass_six_four_with(std::vector<SkeletonChord>& skeleton, std::span<const Note> tune,
                                   std::span<const double> scale, const SkeletonGenerationConfig& config,
                                   std::optional<std::span<const SkeletonChord>> reference, bool dominant_swap,
                                   bool opening_dominant, bool opening_tonic) {
  detail::apply_tune_bass_six_four_classified(skeleton, tune, scale, config, reference, dominant_swap,
                                              opening_dominant, opening_tonic, stage_classifier);
}

void apply_tune_bass_six_four(std::vector<SkeletonChord>& skeleton, std::span<const Note> tune,
                              std::span<const double> scale, const SkeletonGenerationConfig& config,
                              std::optional<std::span<const SkeletonChord>> reference, bool dominant_swap,
                              bool opening_dominant) {
  apply_tune_bass_six_four_with(skeleton, tune, scale, config, reference, dominant_swap, opening_dominant, false);
}

namespace detail {

std::vector<SixFourRun> tune_bass_six_fours_classified(std::span<const Note> tune,
                                                       std::span<const SkeletonChord> skeleton,
                                                       std::span<const std::size_t> chord_of_note, double tonic,
                                                       std::optional<std::string_view> meter,
                                                       const SixFourClassifier& classify) {
  // An empty tune must leave here, since n - 1 below would wrap around.
  if (tune.empty()) return {};
  const std::size_t n = tune.size();
  std::vector<vm::TuneNote> onsets;
  std::vector<vm::PlannedChord> chords;
  onsets.reserve(n);
  chords.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    onsets.push_back({tune[i].pitch, tune[i].start, tune[i].duration});
    // One planned chord per note, not per skeleton chord, so that tune and chords share their
    // indices.
    chords.push_back(tune_bass_planned(skeleton[chord_of_note[i]].chord, tonic));
  }
  const std::vector<std::uint8_t> embellished(n, 0);
  vm::SongView song;
  song.tune = onsets;
  song.chords = chords;
  song.embellished = embellished;
  song.tonic = rounded_pc(tonic);
  song.meter = meter;

  std::vector<std::uint8_t> positions;
  std::vector<double> bass;
  reports::bass_positions_indexed(song, {}, 0, n - 1, positions, bass);

  std::vector<SixFourRun> runs;
  std::size_t j = 0;
  while (j < n) {
    if (positions[j] != reports::kBassFifth) {
      ++j;
      continue;
    }
    std::size_t k = j + 1;
    // A run goes on while the bass stays on the fifth, the chord is the same and the bass note
    // does not move; a change in any of these starts a new run.
    while (k < n && positions[k] == reports::kBassFifth && reports::same_chord_lean(&chords[k], &chords[j]) &&
           bass[k] == bass[j])
      ++k;
    // Both ends are inclusive. Runs without a classification are kept in the list too, since those
    // are the ones the pass works on.
    runs.push_back({j, k - 1, classify(song, bass, j, k - 1)});
    j = k;
  }
  return runs;
}

void apply_tune_bass_six_four_classified(std::vector<SkeletonChord>& skeleton, std::span<const Note> tune,
                                         std::span<const double> scale, const SkeletonGenerationConfig& config,
                                         std::optional<std::span<const SkeletonChord>> reference, bool dominant_swap,
                                         bool opening_dominant, bool opening_tonic,
                                         const SixFourClassifier& classify) {
  // The pass has nothing to work on if either side is empty, so the planner environment is not
  // built.
  if (tune.empty() || skeleton.empty()) return;
  TuneBassPass(skeleton, tune, scale, config, reference, dominant_swap, opening_dominant, opening_tonic, classify)
      .run();
}

}  // namespace detail

}  // namespace harmony_core::engine::harmonic_skeleton
