/*
 * Moves harmony notes that lie off the chord onto chord tones, then trades doubled tones for
 * missing ones. The free function checks that the pass applies, and a Polish object sorts the
 * voices into those above and below the melody and runs five stages that edit the notes in place.
 * Every proposed pitch goes through candidate_allowed, which reads the other voices as they stand
 * at that moment, so the result depends on the order of stages and voices. The third stage records
 * the positions it changed, and the fourth works on just those. A voice with no permitted pitch
 * keeps its note.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_three_voice_polish.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish {
namespace {

namespace rp = output_adapter_range_policy;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using types::Note;

enum class Side { Above, Below };

// Distances from the melody in semitones, used upward for a voice above it and downward for one
// below.
constexpr double kPreferred[] = {3, 4, 5, 7, 8, 9, 12};

// Pitch class q in the octave of p and in the two octaves on either side. For q = 4 and p = 62
// this gives 40, 52, 64, 76 and 88.
std::array<double, 5> octave_candidates(double q, double p) {
  const double c = pitch_class(q);
  const double o = std::floor(p / 12);
  return {(o - 2) * 12 + c, (o - 1) * 12 + c, o * 12 + c, (o + 1) * 12 + c, (o + 2) * 12 + c};
}

// The pitch at index j of a list of notes, or of the note starting nearest t.
std::optional<double> pitch_at(std::span<const Note> notes, std::size_t j, double t) {
  if (j < notes.size()) return notes[j].pitch;
  if (notes.empty()) return std::nullopt;
  std::size_t best = 0;
  // The strict comparison makes the earlier note win when two starts are equally near.
  for (std::size_t k = 1; k < notes.size(); ++k)
    if (std::fabs(notes[k].start - t) < std::fabs(notes[best].start - t)) best = k;
  return notes[best].pitch;
}

// Pitch classes with how often each sounds, in first-seen order.
using Tally = std::vector<std::pair<double, std::size_t>>;

std::size_t count_of(const Tally& tally, double pc) {
  for (const auto& [c, n] : tally)
    if (c == pc) return n;
  return 0;
}

void add_to_tally(Tally& tally, double pc) {
  for (auto& entry : tally)
    if (entry.first == pc) {
      ++entry.second;
      return;
    }
  tally.emplace_back(pc, 1);
}

// The pitch classes of the entries' pitches, after `first` when given.
Tally tally_of(std::span<const std::pair<std::size_t, double>> entries, std::optional<double> first = std::nullopt) {
  Tally tally;
  // Counting the melody's class first lets a voice that merely repeats the melody show up as
  // doubled.
  if (first) add_to_tally(tally, *first);
  for (const auto& e : entries) add_to_tally(tally, pitch_class(e.second));
  return tally;
}

// The chord's pitch classes, in order, that the tally lacks.
std::vector<double> missing_from(std::span<const double> chord, const Tally& tally) {
  std::vector<double> missing;
  for (const double pc : chord)
    if (count_of(tally, pc) == 0) missing.push_back(pc);
  return missing;
}

// Holds the state of one pass. It borrows the voices and arguments by reference, so both must
// outlive it, and split must succeed before run or the candidate tests are used, because they rely
// on the two voice groups.
class Polish {
 public:
  Polish(Voices& voices, std::size_t n, const SmoothPopThreeVoiceChordTonePolishArgs& args)
      : voices_(voices), n_(n), args_(args), known_(args.chordStates) {
    if (args.scalePitchClasses && !args.scalePitchClasses->empty())
      scale_ = std::vector<double>(args.scalePitchClasses->begin(), args.scalePitchClasses->end());
  }

  // Assigns voice indices to the sides and returns false when the placement gives nothing to
  // polish. For "both", the first voices go above: a count of 2.9 is truncated to 2, a negative
  // one becomes 0 and a missing one means 1. At least one voice must remain below.
  bool split() {
    if (args_.placement == "both") {
      const double k = std::trunc(args_.aboveVoiceCount.value_or(1));
      const auto above = static_cast<std::size_t>(std::max<std::int64_t>(tsr::saturating_cast<std::int64_t>(k), 0));
      for (std::size_t v = 0; v < n_; ++v) (v < above ? above_ : below_).push_back(v);
      return !below_.empty();
    }
    if (args_.placement == "below") {
      for (std::size_t v = 0; v < n_; ++v) below_.push_back(v);
      return true;
    }
    return false;
  }

  // The order carries meaning: complete_changed needs the positions that replace_every_voice
  // records, and complete_triad skips a position unless each voice already sounds a chord tone,
  // which the earlier stages help to bring about.
  void run() {
    snap_below_voices();
    doubled_below_to_missing();
    replace_every_voice();
    complete_changed();
    complete_triad();
  }

  // A non-empty list for position j wins over the chord timeline and is reduced to distinct pitch
  // classes. An empty list, or an index past the end, falls back to the timeline, which looks at t
  // alone. With no chord known there either, the result is empty and the stages skip the position.
  std::optional<std::vector<double>> chord_pcs_at_note(std::size_t j, double t) const {
    if (args_.chordPitchClassesByPosition && j < args_.chordPitchClassesByPosition->size() &&
        !(*args_.chordPitchClassesByPosition)[j].empty()) {
      std::vector<double> pcs;
      for (const double x : (*args_.chordPitchClassesByPosition)[j]) pitch_arithmetic::add_unique(pcs, pitch_class(x));
      return pcs;
    }
    // The latest known chord begun by t + 0.01 (a later state wins a tie), as its triad.
    const auto* state = known_.at(t);
    if (state == nullptr) return std::nullopt;
    return output_adapter_chord_metadata::simple_triad_classes(state->chord, args_.tonic.value_or(0));
  }

  // The one gate for every move. It checks range and side of the melody, then the scale, the clash
  // with the melody, the order within the side and finally the clash with each other voice.
  // polish_rule selects the looser spacing test that the first two stages use.
  bool candidate_allowed(Side side, std::size_t v, std::size_t j, double c, double t, double m, bool polish_rule) const {
    if (!has_notes(v)) return false;
    const double floor = static_cast<double>(v) == args_.bassVoiceIdx ? args_.harmonyMinPitchBass
                                                                       : args_.harmonyMinPitchUpper;
    if (side == Side::Above) {
      if (c < floor || c <= m || c > args_.rangeContext.harmonyMaxAbove) return false;
    } else {
      if (c >= m || c < floor) return false;
      if (c > rp::get_voice_max_pitch(args_.rangeContext, rp::VoiceDir::Below, v)) return false;
    }
    if (scale_ && !contains(*scale_, pitch_class(c))) return false;
    const double d = std::fabs(c - m);
    const double r = jsmath::js_rem12(d);
    // Semitone classes clash in any octave, but a whole tone only when close: 13 is refused as
    // class 1 and 2 is refused, while 14 passes.
    if (r == 1 || r == 11 || (d <= 5 && (r == 2 || r == 10))) return false;
    const std::vector<std::size_t>& own = side == Side::Above ? above_ : below_;
    const auto at = std::find(own.begin(), own.end(), v);
    // Within a side, lower indices sound higher, so the pitch must stay strictly between its
    // neighbours. A voice that is not in the group of the given side skips this order test.
    if (at != own.end()) {
      if (at != own.begin() && has_notes(*(at - 1))) {
        const auto q = pitch_of(*(at - 1), j, t);
        if (q && !(c < *q)) return false;
      }
      if (at + 1 != own.end() && has_notes(*(at + 1))) {
        const auto q = pitch_of(*(at + 1), j, t);
        if (q && !(c > *q)) return false;
      }
    }
    for (std::size_t u = 0; u < n_; ++u) {
      if (u == v || !has_notes(u)) continue;
      const auto q = pitch_of(u, j, t);
      if (!q) continue;
      const double g = std::fabs(c - *q);
      const double gr = jsmath::js_rem12(g);
      if (c == *q || gr == 1 || gr == 11) return false;
      const bool same_side = std::find(own.begin(), own.end(), u) != own.end();
      // The looser rule only refuses 2 semitones or less between voices of one side when the lower
      // pitch is at 57 or under. So 60 against 62 passes here, whereas the stricter branch refuses
      // it as a gap under 3, along with a tritone within 8 semitones.
      if (polish_rule) {
        if (same_side && std::min(c, *q) <= 57 && g <= 2) return false;
      } else {
        if ((g <= 8 && gr == 6) || (same_side && g < 3)) return false;
      }
    }
    return true;
  }

  bool below_candidate_allowed(std::size_t v, std::size_t j, double c, double t, double m) const {
    return candidate_allowed(Side::Below, v, j, c, t, m, true);
  }

  bool side_candidate_allowed(Side side, std::size_t v, std::size_t j, double c, double t, double m) const {
    return candidate_allowed(side, v, j, c, t, m, false);
  }

 private:
  bool has_notes(std::size_t v) const { return v < voices_.size() && !voices_[v].notes.empty(); }
  // Past the end of the voice this yields the pitch of the note starting nearest t, so a shorter
  // voice still takes part in the clash tests. Such a pitch may be compared with but has no note
  // at j to write to.
  std::optional<double> pitch_of(std::size_t v, std::size_t j, double t) const {
    return pitch_at(voices_[v].notes, j, t);
  }
  bool has_note(std::size_t v, std::size_t i) const { return v < voices_.size() && i < voices_[v].notes.size(); }
  Side side_of(std::size_t v) const {
    return std::find(above_.begin(), above_.end(), v) != above_.end() ? Side::Above : Side::Below;
  }
  // The distance of c from the melody on its side.
  double side_distance(Side side, double c, double m) const { return side == Side::Above ? c - m : m - c; }

  // Stage 1: every note of a below voice off the chord takes the nearest chord tone it may.
  void snap_below_voices() {
    for (const std::size_t v : below_) {
      if (v >= voices_.size()) continue;
      for (std::size_t j = 0; j < voices_[v].notes.size(); ++j) {
        const double p = voices_[v].notes[j].pitch;
        const double t = voices_[v].notes[j].start;
        const auto chord = chord_pcs_at_note(j, t);
        if (!chord || contains(*chord, pitch_class(p))) continue;
        const auto m = pitch_at(args_.melodyNotes, j, t);
        if (!m) continue;
        std::vector<double> candidates;
        for (const double pc : *chord)
          for (const double c : octave_candidates(pc, p)) pitch_arithmetic::add_unique(candidates, c);
        // Nearest first, with chord order deciding ties. For pitch 62 and chord classes 0, 4, 7,
        // both 60 and 64 are 2 away, so 60 is tried first.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [p](double a, double b) { return std::fabs(a - p) < std::fabs(b - p); });
        for (const double c : candidates) {
          if (!below_candidate_allowed(v, j, c, t, *m)) continue;
          voices_[v].notes[j].pitch = c;
          break;
        }
      }
    }
  }

  // Stage 2: a doubled below voice takes a chord tone that none of them sounds.
  void doubled_below_to_missing() {
    for (std::size_t i = 0; i < args_.melodyNotes.size(); ++i) {
      const double t = args_.melodyNotes[i].start;
      const double m = args_.melodyNotes[i].pitch;
      const auto chord = chord_pcs_at_note(i, t);
      if (!chord || chord->empty()) continue;
      std::vector<std::pair<std::size_t, double>> entries;
      for (const std::size_t v : below_)
        if (has_notes(v))
          if (const auto p = pitch_of(v, i, t)) entries.emplace_back(v, *p);
      // A below voice without notes makes the picture incomplete, so the position is left alone.
      if (entries.size() != below_.size()) continue;
      const Tally tally = tally_of(entries);
      const std::vector<double> missing = missing_from(*chord, tally);
      if (missing.empty()) continue;
      std::optional<std::pair<std::size_t, double>> kept;
      double best = 0;
      for (const auto& [v, w] : entries) {
        if (count_of(tally, pitch_class(w)) < 2) continue;
        for (const double q : missing)
          for (const double c : octave_candidates(q, w)) {
            if (!below_candidate_allowed(v, i, c, t, m)) continue;
            // Movement decides, with surcharges for moving the bass and for ending closer than 4
            // to the melody. A bass move of 3 costs 11 and so loses to another voice moving 10.
            const double cost = std::fabs(c - w) + (static_cast<double>(v) == args_.bassVoiceIdx ? 8 : 0) +
                                (std::fabs(c - m) < 4 ? 18 : 0);
            if (!kept || cost < best) {
              kept = std::pair{v, c};
              best = cost;
            }
          }
      }
      // The entry may come from a nearest-note lookup in a shorter voice, so the write needs this
      // check that note i exists. At most one voice moves per position.
      if (kept && has_note(kept->first, i)) voices_[kept->first].notes[i].pitch = kept->second;
    }
  }

  // Stage 3: every voice off the chord takes a chord tone at a preferred distance from the melody.
  void replace_every_voice() {
    for (std::size_t i = 0; i < args_.melodyNotes.size(); ++i) {
      const double t = args_.melodyNotes[i].start;
      const double m = args_.melodyNotes[i].pitch;
      const auto chord = chord_pcs_at_note(i, t);
      if (!chord || chord->empty()) continue;
      for (std::size_t v = 0; v < n_; ++v) {
        if (!has_note(v, i)) continue;
        const double q = voices_[v].notes[i].pitch;
        if (contains(*chord, pitch_class(q))) continue;
        const Side side = side_of(v);
        // Octaves are searched around the current pitch and around each preferred distance, so a
        // voice far from the melody can still reach a good spot.
        std::vector<double> anchors = {q};
        for (const double k : kPreferred) anchors.push_back(side == Side::Above ? m + k : m - k);
        double best = std::numeric_limits<double>::infinity();
        double choice = q;
        for (const double pc : *chord)
          for (const double anchor : anchors)
            for (const double c : octave_candidates(pc, anchor)) {
              if (!side_candidate_allowed(side, v, i, c, t, m)) continue;
              const double d = side_distance(side, c, m);
              double fit = std::numeric_limits<double>::infinity();
              for (const double k : kPreferred) fit = std::min(fit, std::fabs(d - k));
              // Being one semitone off a preferred distance costs as much as moving 14 semitones.
              // A pitch 10 from the melody has a fit of 1, the nearest entry being 9, and so
              // starts at 14.
              const double cost = 14 * fit + std::fabs(c - q);
              if (cost + 0.000001 < best) {
                best = cost;
                choice = c;
              }
            }
        if (choice == q) continue;
        voices_[v].notes[i].pitch = choice;
        // Several voices can change at the same position, which must be recorded once so that the
        // next stage handles it once.
        if (std::find(changed_.begin(), changed_.end(), i) == changed_.end()) changed_.push_back(i);
      }
    }
  }

  // Takes only voices with a note at exactly i, without the nearest-note lookup, so every entry
  // returned can be written back directly.
  std::vector<std::pair<std::size_t, double>> all_entries(std::size_t i) const {
    std::vector<std::pair<std::size_t, double>> all;
    for (std::size_t v = 0; v < n_; ++v)
      if (has_note(v, i)) all.emplace_back(v, voices_[v].notes[i].pitch);
    return all;
  }

  // Stage 4: where stage 3 moved a voice, a doubled chord tone gives way to a missing one.
  void complete_changed() {
    std::vector<std::size_t> positions = changed_;
    std::sort(positions.begin(), positions.end());
    for (const std::size_t i : positions) {
      const double t = args_.melodyNotes[i].start;
      const double m = args_.melodyNotes[i].pitch;
      const auto chord = chord_pcs_at_note(i, t);
      if (!chord || chord->empty()) continue;
      const auto all = all_entries(i);
      if (all.size() < 3) continue;
      const Tally tally = tally_of(all);
      const std::vector<double> missing = missing_from(*chord, tally);
      if (missing.empty()) continue;
      std::optional<std::pair<std::size_t, double>> kept;
      double best = 0;
      for (const auto& [v, w] : all) {
        const double pw = pitch_class(w);
        // Only a doubled chord tone may be given up, since moving a tone that sounds once would
        // open a new gap in the chord.
        if (!contains(*chord, pw) || count_of(tally, pw) < 2) continue;
        const Side side = side_of(v);
        for (const double q : missing)
          for (const double c : octave_candidates(q, w)) {
            if (!side_candidate_allowed(side, v, i, c, t, m)) continue;
            const double cost = std::fabs(c - w) + (static_cast<double>(v) == args_.bassVoiceIdx ? 4 : 0) +
                                (side_distance(side, c, m) > 18 ? 8 : 0);
            if (!kept || cost < best) {
              kept = std::pair{v, c};
              best = cost;
            }
          }
      }
      if (kept) voices_[kept->first].notes[i].pitch = kept->second;
    }
  }

  // Stage 5: with one voice above and two below, the one missing triad tone is supplied.
  void complete_triad() {
    if (args_.placement != "both" || above_.size() != 1 || below_.size() != 2) return;
    for (std::size_t i = 0; i < args_.melodyNotes.size(); ++i) {
      const double t = args_.melodyNotes[i].start;
      const double m = args_.melodyNotes[i].pitch;
      const auto chord = chord_pcs_at_note(i, t);
      if (!chord || chord->size() <= 2) continue;
      const auto all = all_entries(i);
      if (all.size() != n_) continue;
      // The melody counts as a sounding voice here. With melody 72, voices 76, 64, 60 and chord
      // classes 0, 4, 7, only 7 is missing. Range and scale permitting, voice 1 moves from 64 to
      // 67 at a cost of 3, which beats voice 0 going from 76 to 79 at 3 + 6 = 9.
      const Tally tally = tally_of(all, pitch_class(m));
      const std::vector<double> missing = missing_from(*chord, tally);
      if (missing.size() != 1) continue;
      if (!std::all_of(all.begin(), all.end(), [&](const auto& e) { return contains(*chord, pitch_class(e.second)); }))
        continue;
      std::optional<std::pair<std::size_t, double>> kept;
      double best = 0;
      for (const auto& [v, w] : all) {
        if (count_of(tally, pitch_class(w)) <= 1) continue;
        const Side side = side_of(v);
        for (const double c : octave_candidates(missing.front(), w)) {
          if (!side_candidate_allowed(side, v, i, c, t, m)) continue;
          const double cost = std::fabs(c - w) + (side == Side::Above ? 6 : 0) +
                              (static_cast<double>(v) == args_.bassVoiceIdx ? 2 : 0) +
                              (side_distance(side, c, m) > 24 ? 4 : 0);
          if (!kept || cost < best) {
            kept = std::pair{v, c};
            best = cost;
          }
        }
      }
      if (kept) voices_[kept->first].notes[i].pitch = kept->second;
    }
  }

  Voices& voices_;
  std::size_t n_;
  const SmoothPopThreeVoiceChordTonePolishArgs& args_;
  output_adapter_chord_metadata::KnownChordTable known_;
  // Left unset for an absent or empty scale, which turns the scale test off.
  std::optional<std::vector<double>> scale_;
  // Both groups hold ascending voice indices, which the neighbour test in candidate_allowed reads
  // as highest to lowest.
  std::vector<std::size_t> above_;
  std::vector<std::size_t> below_;
  std::vector<std::size_t> changed_;
};

}  // namespace

void tally_pitch_class(std::vector<std::pair<double, std::size_t>>& tally, double pc) { add_to_tally(tally, pc); }

void run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(Voices& voices, std::size_t voice_count,
                                                                        const SmoothPopThreeVoiceChordTonePolishArgs& args) {
  // Turns harmony notes off the chord into chord tones and completes the chord where a voice is doubled.
  const std::size_t n = std::min(voice_count, voices.size());
  if (args.preset != "smooth-pop-chords" || args.melodyNotes.empty() || args.chordStates.empty() || !args.placement ||
      n < 3)
    return;
  Polish polish(voices, n, args);
  if (!polish.split()) return;
  polish.run();
}

// Polish needs voices it may modify, so a const caller's voices are copied first. The answer
// itself depends only on the arguments, j and t.
std::optional<std::vector<double>> chord_pcs_at_note(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     const SmoothPopThreeVoiceChordTonePolishArgs& args, std::size_t j,
                                                     double t) {
  Voices copy = voices;
  return Polish(copy, copy.size(), args).chord_pcs_at_note(j, t);
}

// Runs the gate of the first two stages for a single pitch. It answers false when the placement
// cannot be split, for example "above", but does not check the preset or the minimum of three
// voices as the full pass does.
bool below_candidate_allowed(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                             const SmoothPopThreeVoiceChordTonePolishArgs& args, std::size_t v, std::size_t j, double c,
                             double t, double m) {
  Polish polish(voices, voices.size(), args);
  if (!polish.split()) return false;
  return polish.below_candidate_allowed(v, j, c, t, m);
}

// The stricter gate of the later stages. The caller's flag, not the voice's actual group, decides
// which range limits apply and which voices count as being on the same side.
bool side_candidate_allowed(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                            const SmoothPopThreeVoiceChordTonePolishArgs& args, bool above, std::size_t v,
                            std::size_t j, double c, double t, double m) {
  Polish polish(voices, voices.size(), args);
  if (!polish.split()) return false;
  return polish.side_candidate_allowed(above ? Side::Above : Side::Below, v, j, c, t, m);
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish
