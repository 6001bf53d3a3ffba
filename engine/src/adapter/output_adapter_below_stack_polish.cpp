/*
 * Re-pitches the notes of the voices below the melody in place, one position at a time, so that
 * they keep their order and avoid clashes. The entry function checks the preset and placement,
 * then builds a Polish object whose run() stores the position, its start time, the melody pitch
 * and the chord for the passes to share. The passes run in a fixed order and read the pitches
 * afresh, so each works on what the earlier ones left. Their moves go through below_candidate_ok,
 * except for the final swap of a crossed pair in pair_spacing_repair.
 */
#include "adapter/output_adapter_below_stack_polish.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_below_stack_polish {

namespace {

using output_adapter_range_policy::VoiceDir;
using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using Pcs = std::vector<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using pitch_arithmetic::second_class;

// Places the class of `a` in the octave of `r` and in the two octaves on either side. For class 4
// near 50 the octave is floor(50 / 12) = 4, which gives 28, 40, 52, 64 and 76.
Pcs five_octave_placements(double a, double r) {
  const double q = pitch_class(a);
  const double o = std::floor(r / 12);
  return {(o - 2) * 12 + q, (o - 1) * 12 + q, o * 12 + q, (o + 1) * 12 + q, (o + 2) * 12 + q};
}

// Equal costs keep their insertion order, so the order in which a pass adds its candidates decides
// ties.
void stable_sort_by(Pcs& list, auto key) { tsr::stable_sort_by_key_nan_last(list, key); }

// One call of the polish: its arguments, the below list and the position at hand.
class Polish {
 public:
  // Dereferences placement and preset, so the caller must have checked that both are set.
  Polish(Voices& voices, std::size_t n, const SharedBelowStackPolishArgs& args, bool quartal)
      : voices_(voices),
        n_(n),
        args_(args),
        known_(args.chordStates),
        quartal_(quartal),
        placement_(*args.placement),
        preset_(*args.preset) {
    // An absent or empty scale leaves scale_ empty, which switches off the scale test in
    // below_candidate_ok.
    if (args.scalePitchClasses && !args.scalePitchClasses->empty())
      scale_.assign(args.scalePitchClasses->begin(), args.scalePitchClasses->end());
    above_ = args.aboveVoiceCount ? *args.aboveVoiceCount
                                  : (placement_ == "above" ? static_cast<double>(n) : (placement_ == "both" ? 1 : 0));
    if (placement_ == "below") {
      for (std::size_t i = 0; i < n; ++i) below_.push_back(i);
    } else if (placement_ == "both") {
      // In a mixed placement the below voices follow the above ones: 4 voices with 1 above give
      // indices 1, 2 and 3. A NaN or negative count starts at voice 0, and a NaN difference gives
      // an empty list, because NaN passes through std::max here and is caught afterwards.
      const double first = std::isnan(above_) || above_ < 0 ? 0 : std::trunc(above_);
      const double k = std::max(static_cast<double>(n) - above_, 0.0);
      const double count = std::isnan(k) ? 0 : std::trunc(k);
      // Only indices of existing voices; a huge count must not run the loop on.
      for (double i = 0; i < count && first + i < static_cast<double>(n); ++i)
        below_.push_back(static_cast<std::size_t>(first + i));
    }
  }

  void run() {
    // The passes use below_[0] and below_.back() without checking, so an empty list must stop
    // here. A placement other than "below" or "both" also ends here.
    if (below_.empty()) return;
    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    // Only positions that every below voice has are visited, so the neighbour tests compare notes
    // of the same index.
    for (const std::size_t v : below_) shortest = std::min(shortest, voices_[v].notes.size());
    for (p_ = 0; p_ < shortest; ++p_) {
      t_ = voices_[below_[0]].notes[p_].start;
      m_ = melody_pitch_at();
      chord_ = chord_pcs_at_time(t_);
      // Crossings and tight pairs are repaired first, because later moves must fit strictly
      // between the neighbouring voices.
      pair_spacing_repair();
      const bool gospel = preset_ == "gospel-voicings";
      if ((gospel || preset_ == "smooth-pop-chords") && m_ >= 67 && below_.size() >= 2) high_melody_bass_spacing();
      if (gospel && placement_ == "below" && below_.size() >= 3) gospel_3v_below_polish();
      if (gospel && placement_ == "both" && below_.size() >= 2) gospel_3v_both_followup();
      bass_rub_escape();
      if (preset_ == "smooth-pop-chords") top_rub_escape();
      if (gospel && placement_ == "below" && below_.size() == 2) low_bass_chord_tone_snap();
      if (quartal_) {
        per_voice_rub_escape();
        quartal_on_beat_chord_completion();
      }
    }
  }

 private:
  Voices& voices_;
  std::size_t n_;
  const SharedBelowStackPolishArgs& args_;
  output_adapter_chord_metadata::KnownChordTable known_;
  bool quartal_;
  std::string_view placement_;
  std::string_view preset_;
  Pcs scale_;
  double above_ = 0;
  std::vector<std::size_t> below_;
  std::size_t p_ = 0;
  double t_ = 0;
  double m_ = 0;
  std::optional<Pcs> chord_;

  // The melody pitch at the position, or that of the melody note starting nearest t.
  double melody_pitch_at() const {
    const auto& mel = args_.melodyNotes;
    // The melody is matched by index first; start times count only once it has run out of notes.
    // If no distance is comparable the result is NaN, which makes the side tests in
    // below_candidate_ok reject nothing.
    if (mel.size() > p_) return mel[p_].pitch;
    double best = kInf;
    double pitch = std::numeric_limits<double>::quiet_NaN();
    for (const types::Note& note : mel) {
      const double d = std::fabs(note.start - t_);
      if (d < best) {
        best = d;
        pitch = note.pitch;
      }
    }
    return pitch;
  }

  std::optional<std::size_t> below_note_index(std::size_t j) const {
    const auto& notes = voices_[j].notes;
    if (notes.empty()) return std::nullopt;
    // A voice with too few notes answers with the note starting nearest t_, the earlier one on a
    // tie. Such a note can therefore be read, and changed, at several positions.
    if (notes.size() > p_) return p_;
    double best = kInf;
    std::optional<std::size_t> answer;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const double d = std::fabs(notes[i].start - t_);
      if (d < best) {
        best = d;
        answer = i;
      }
    }
    return answer;
  }

  std::optional<double> pitch_of(std::size_t j) const {
    const auto idx = below_note_index(j);
    if (!idx) return std::nullopt;
    return voices_[j].notes[*idx].pitch;
  }

  void set_pitch(std::size_t j, double pitch) {
    if (const auto idx = below_note_index(j)) voices_[j].notes[*idx].pitch = pitch;
  }

  std::optional<Pcs> chord_pcs_at_time(double t) const {
    const auto* state = known_.at(t);
    // No state means that no chord with a readable symbol has begun by t. A missing tonic counts
    // as 0.
    if (!state) return std::nullopt;
    return output_adapter_chord_metadata::simple_triad_classes(state->chord, args_.tonic.value_or(0));
  }

  std::optional<std::size_t> below_position(std::size_t v) const {
    const auto it = std::find(below_.begin(), below_.end(), v);
    if (it == below_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - below_.begin());
  }

  double floor_for(std::size_t v, std::optional<std::size_t> k) const {
    const auto& a = args_;
    // For quartal stacks the floor drops with a low melody, to leave room for the voices under it.
    // At melody 50 the top voice may go down to 35, the bottom to 28 and those between to 31. The
    // bottom is tested first, so a lone below voice takes the bottom floor.
    if (quartal_ && k) {
      const bool bottom = *k + 1 == below_.size();
      const bool top = *k == 0;
      const auto pick = [&](double b, double t, double o) { return bottom ? b : (top ? t : o); };
      if (m_ <= 45) return pick(26, 33, 30);
      if (m_ <= 50) return pick(28, 35, 31);
      if (m_ <= 55) return pick(30, 36, 33);
      return pick(a.harmonyMinPitchBass, a.harmonyMinPitchUpper, a.harmonyMinPitchUpper);
    }
    return static_cast<double>(v) == a.bassVoiceIdx ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
  }

  // The shared acceptance test of every change: side, floor and ceiling, scale,
  // order within the below list and no clash with another voice.
  bool below_candidate_ok(std::size_t v, double c) const {
    // Rejects on the first failing test and changes nothing, so callers can try candidates freely.
    // The melody is compared for side only; passes that must avoid rubs against it add their own
    // condition.
    const VoiceDir dir = output_adapter_range_policy::get_voice_dir(args_.rangeContext, v);
    const std::optional<std::size_t> k = below_position(v);
    const double floor = floor_for(v, k);
    const double ceiling = output_adapter_range_policy::get_voice_max_pitch(args_.rangeContext, dir, v);
    if (dir == VoiceDir::Above && c <= m_) return false;
    if (dir == VoiceDir::Below && c >= m_) return false;
    if (c < floor || c > ceiling) return false;
    if (!scale_.empty() && !contains(scale_, pitch_class(c))) return false;
    // Order is strict: a candidate equal to the neighbour above or below is refused too. Voices
    // outside the below list have no such test.
    if (k) {
      if (*k > 0) {
        if (const auto up = pitch_of(below_[*k - 1]); up && c >= *up) return false;
      }
      if (*k + 1 < below_.size()) {
        if (const auto down = pitch_of(below_[*k + 1]); down && c <= *down) return false;
      }
    }
    for (std::size_t j = 0; j < n_; ++j) {
      if (j == v) continue;
      const auto other = pitch_of(j);
      if (!other) continue;
      const double d = std::fabs(c - *other);
      // Folding the distance into an octave catches wide clashes as well: 50 against 63 is 13
      // apart, leaves 1 and is refused. A plain octave leaves 0 and passes here.
      const double r = jsmath::js_rem12(d);
      const double hi = std::max(c, *other);
      if (c == *other || r == 1 || r == 11) return false;
      // The remaining spacing rules hold between below voices only, where low close intervals are
      // limited.
      if (!below_position(j)) continue;
      if (quartal_ && hi <= 55 && (r == 2 || r == 10)) return false;
      if (quartal_ && placement_ == "both" && d <= 2 && hi >= 58 && m_ - hi <= 7) return false;
      // The limits look at the higher of the two pitches: 43 under 55 is refused as a low octave,
      // while 45 under 57 passes.
      if ((hi <= 57 && d <= 2) || (hi <= 55 && d == 12)) return false;
    }
    return true;
  }

  // Sets v to the first base + offset the test accepts (and `extra` allows).
  bool try_offsets(std::size_t v, double base, std::initializer_list<double> offsets, auto extra) {
    // The list order is the preference order. The first accepted offset wins, even if a later one
    // would be a smaller move.
    for (const double delta : offsets) {
      const double c = base + delta;
      if (below_candidate_ok(v, c) && extra(c)) {
        set_pitch(v, c);
        return true;
      }
    }
    return false;
  }

  static bool any(double) { return true; }

  // Neighbouring below voices that cross or sit a second (or a low octave) apart.
  void pair_spacing_repair() {
    // Pairs are taken from the top down and read anew, so a voice moved as the lower one is judged
    // with its new pitch as the upper one.
    for (std::size_t i = 0; i + 1 < below_.size(); ++i) {
      const std::size_t a = below_[i];
      const std::size_t b = below_[i + 1];
      const auto pa_opt = pitch_of(a);
      const auto pb_opt = pitch_of(b);
      if (!pa_opt || !pb_opt) continue;
      const double pa = *pa_opt;
      const double pb = *pb_opt;
      // std::max would return a NaN first argument, so pb is taken in that case; with only pb NaN
      // it already returns pa.
      const double top = std::isnan(pa) ? pb : std::max(pa, pb);
      const double d = std::fabs(pa - pb);
      const double dc = jsmath::js_rem12(d);
      // For 52 over 50 the top is at most 57 and the distance is 2, so the pair needs repair, and
      // 47 is the first pitch tried for the lower voice.
      const bool needs = pa <= pb || (top <= 57 && d <= 2) || (top <= 55 && d == 12) ||
                         (quartal_ && top <= 55 && (dc == 2 || dc == 10)) ||
                         (quartal_ && placement_ == "both" && m_ - top <= 7 && top >= 58 && d <= 2);
      if (!needs) continue;
      // The lower voice is tried first; the upper one moves only when no offset fits the lower.
      if (try_offsets(b, pb, {-3, 3, -4, 4, -5, 5, -7, 7, -2, 2, -1, 1, -12, 12}, any)) continue;
      try_offsets(a, pa, {3, -3, 4, -4, 5, -5, 7, -7, 2, -2, 1, -1, 12, -12}, any);
      // If both tries failed on a crossed pair, exchanging the pitches restores the order without
      // the acceptance test, since no new pitch enters the stack. Equal pitches stay equal.
      const auto na = pitch_of(a);
      const auto nb = pitch_of(b);
      if (na && nb && *na <= *nb) {
        set_pitch(a, *nb);
        set_pitch(b, *na);
      }
    }
  }

  // A low bass a second or a seventh from the melody.
  void bass_rub_escape() {
    const std::size_t bass = below_.back();
    const auto q = pitch_of(bass);
    if (!q) return;
    const double threshold = preset_ == "gospel-voicings" ? 48 : 43;
    // Written as a negated condition so that a NaN pitch also leaves the bass alone.
    if (!(*q <= threshold && second_class(*q, m_))) return;
    // Upward moves come first, lifting the low bass before trying to lower it. The extra condition
    // is needed because the shared test does not look for seconds and sevenths against the melody.
    try_offsets(bass, *q, {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, -1, -2, -3, -4, -5, -7},
                [&](double c) { return !second_class(c, m_); });
  }

  // A low top below voice a second or a seventh from the melody.
  void top_rub_escape() {
    const std::size_t top = below_[0];
    const auto q = pitch_of(top);
    // Unlike the bass escape, small moves down and up alternate here, starting with a whole tone
    // down.
    if (!q || !(*q <= 50 && second_class(*q, m_))) return;
    try_offsets(top, *q, {-2, 2, -3, 3, -4, 4, -5, 5, -7, 7, -1, 1, -12, 12},
                [&](double c) { return !second_class(c, m_); });
  }

  bool tritone_near(double c) const {
    const double e = std::fabs(c - m_);
    // With melody 60, pitch 54 counts as 6 away, but 42 does not: it leaves the same remainder at
    // distance 18, beyond the limit of 8.
    return e <= 8 && jsmath::js_rem12(e) == 6;
  }

  // Every low below voice away from seconds, sevenths and a near tritone, chord tones first.
  void per_voice_rub_escape() {
    for (const std::size_t v : below_) {
      const auto q = pitch_of(v);
      if (!q || *q > 55) continue;
      if (!(second_class(*q, m_) || tritone_near(*q))) continue;
      const auto clear = [&](double c) { return !second_class(c, m_) && !tritone_near(c); };
      const auto offsets = {-2.0, 2.0, -3.0, 3.0, -4.0, 4.0, -5.0, 5.0, -7.0, 7.0, -1.0, 1.0, -12.0, 12.0};
      // The first round accepts chord tones only, or any clear pitch when no chord is known. The
      // second drops the chord condition but still demands a pitch clear of the melody. If both
      // fail the voice keeps its pitch.
      bool found = false;
      for (const double delta : offsets) {
        const double c = *q + delta;
        if (below_candidate_ok(v, c) && clear(c) && (!chord_ || contains(*chord_, pitch_class(c)))) {
          set_pitch(v, c);
          found = true;
          break;
        }
      }
      if (found) continue;
      for (const double delta : offsets) {
        const double c = *q + delta;
        if (below_candidate_ok(v, c) && clear(c)) {
          set_pitch(v, c);
          break;
        }
      }
    }
  }

  // An order for one voice. The gaps are semitones from the melody down to the voice, both ends
  // included, and upward makes moves below the present pitch cost 10 more.
  struct Retarget {
    std::size_t voice = 0;
    double target = 0;
    bool upward = false;
    double min_gap = 0;
    double max_gap = 0;
  };

  // Moves one voice towards a target by a sorted search within a gap window under the melody.
  void retarget_below_note(const Retarget& s) {
    const auto current = pitch_of(s.voice);
    if (!current) return;
    const double c0 = *current;
    const bool chord = chord_ && !chord_->empty();
    // The target is itself a candidate, ahead of the chord tones and small steps, so it wins ties.
    Pcs candidates = {s.target};
    if (chord) {
      for (const double q : *chord_)
        for (const double x : five_octave_placements(q, c0)) add_unique(candidates, x);
    }
    for (const double d : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12}) add_unique(candidates, c0 + d);
    // The present pitch is removed, so the voice moves whenever another candidate passes, and
    // stays only when none does.
    std::erase(candidates, c0);
    // Distance from the target weighs three times the distance moved. From 58 to target 64 under
    // melody 72, with gaps 4 to 10 and a C major triad, 64 costs 6, while 62 costs 4 + 6 + 18 = 28
    // because it is no chord tone.
    stable_sort_by(candidates, [&](double x) {
      const double g = m_ - x;
      const double direction = s.upward && x < c0 ? 10 : 0;
      const double gap_low = g < s.min_gap ? 9 * (s.min_gap - g) : 0;
      const double gap_high = g > s.max_gap ? 5 * (g - s.max_gap) : 0;
      const double chord_penalty = chord && !contains(*chord_, pitch_class(x)) ? 18 : 0;
      return direction + std::fabs(x - c0) + 3 * std::fabs(x - s.target) + gap_low + gap_high + chord_penalty;
    });
    for (const double x : candidates) {
      // The gap window is a hard limit at this point, however well a candidate ranks.
      if (m_ - x < s.min_gap || m_ - x > s.max_gap) continue;
      if (below_candidate_ok(s.voice, x)) {
        set_pitch(s.voice, x);
        return;
      }
    }
  }

  // Under a high melody: closes a wide gap to the top, pulls up a sunken bass and steadies a leaping one.
  void high_melody_bass_spacing() {
    const std::size_t top = below_[0];
    const std::size_t bottom = below_.back();
    if (!pitch_of(top) || !pitch_of(bottom)) return;
    // With melody 72 and top 58 the gap is 14, so the top is drawn towards 64 and may land from 62
    // to 68.
    if (placement_ == "below" && below_.size() == 2 && m_ - *pitch_of(top) > 12)
      retarget_below_note({top, m_ - 8, true, 4, 10});
    // With three or more voices the bass is measured from the second voice and allowed deeper
    // under the melody than with two.
    const bool three = below_.size() >= 3 && pitch_of(below_[1]).has_value();
    const double gap_min = three ? 12 : 8;
    const double gap_max = three ? 19 : 17;
    const double bass_reach = m_ - (three ? 17 : 16);
    {
      // The top may just have moved, so its pitch is read again before the bass is judged.
      const double t = *pitch_of(top);
      const double b = *pitch_of(bottom);
      const double upper = three ? *pitch_of(below_[1]) : t;
      // The sum amounts to the span from top to bottom. With two voices at 64 and 50 under 72, the
      // gap 22 and the span 14 trigger a move towards min(64 - 5, 72 - 16) = 56.
      if (m_ - b >= 19 && ((t - m_) + (m_ - b) >= 7 || upper - b >= 12)) {
        const double first = upper - (three ? 8 : 5);
        const double target = std::isnan(bass_reach) ? first : std::min(first, bass_reach);
        retarget_below_note({bottom, target, true, gap_min, gap_max});
      }
    }
    if (p_ == 0 || voices_[bottom].notes.size() < p_) return;
    const double last_bass = voices_[bottom].notes[p_ - 1].pitch;
    const auto& mel = args_.melodyNotes;
    // The melody may have fewer notes than the below voices, so the index is held at its last
    // note.
    const double previous_melody = mel[std::min(p_ - 1, mel.size() - 1)].pitch;
    const auto t = pitch_of(top);
    const auto b = pitch_of(bottom);
    // Only a nearly still melody, moving by 3 or less, makes a bass leap worth undoing.
    if (!t || !b || !(std::fabs(m_ - previous_melody) <= 3)) return;
    if (m_ - *b >= 17 && std::fabs(*b - last_bass) >= 5 && (*b <= last_bass - 4 || (*t - m_) + (m_ - *b) >= 7)) {
      // The bass returns towards its previous pitch, but not higher than bass_reach: after 57
      // under melody 72, with two voices, the target is 56.
      const double target = std::isnan(bass_reach) ? last_bass : std::min(last_bass, bass_reach);
      retarget_below_note({bottom, target, !(last_bass < *b), gap_min, gap_max});
    }
  }

  enum class Lean { Up, Down, None };

  // Gospel: one voice towards a target, chord-tone placements and small moves, against-the-grain moves cost more.
  void gospel_below_retarget(std::size_t v, Lean lean, double target) {
    // Unlike retarget_below_note, this has no gap window and no charge for leaving the chord. The
    // target only steers the cost and is not added as a candidate.
    const auto current = pitch_of(v);
    if (!current) return;
    const double c0 = *current;
    Pcs candidates;
    if (chord_ && !chord_->empty()) {
      for (const double q : *chord_)
        for (const double x : five_octave_placements(q, c0)) add_unique(candidates, x);
    }
    for (const double d : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12}) add_unique(candidates, c0 + d);
    std::erase(candidates, c0);
    stable_sort_by(candidates, [&](double x) {
      const bool against = (lean == Lean::Up && x < c0) || (lean == Lean::Down && x > c0);
      // From 50 towards 57 leaning up, 57 costs 7 and 55 costs 5 + 6 = 11, while 48 costs 2 + 27 +
      // 6 = 35.
      return std::fabs(x - c0) + 3 * std::fabs(x - target) + (against ? 6 : 0);
    });
    for (const double x : candidates) {
      if (below_candidate_ok(v, x)) {
        set_pitch(v, x);
        return;
      }
    }
  }

  // Gospel below: keeps the melody-top, top-middle and middle-bottom gaps in their windows.
  void gospel_3v_below_polish() {
    const std::size_t top = below_[0];
    const std::size_t middle = below_[1];
    const std::size_t bottom = below_.back();
    const auto all = [&] { return pitch_of(top) && pitch_of(middle) && pitch_of(bottom); };
    if (!all()) return;
    // Works from the top down, because each lower voice is spaced from the one above it after that
    // one has moved.
    if (m_ - *pitch_of(top) > 12) gospel_below_retarget(top, Lean::Up, m_ - 8);
    {
      const double t = *pitch_of(top);
      const double d = t - *pitch_of(middle);
      if (d < 4) gospel_below_retarget(middle, Lean::Down, t - 7);
      else if (d > 10) gospel_below_retarget(middle, Lean::Up, t - 7);
    }
    {
      const double mid = *pitch_of(middle);
      const double d = mid - *pitch_of(bottom);
      if (d < 5) gospel_below_retarget(bottom, Lean::Down, mid - 8);
      else if (d > 12) gospel_below_retarget(bottom, Lean::Up, mid - 8);
    }
    // A middle voice blocked by the bottom may have room once the bottom has gone down, so the
    // gaps that are too narrow get a second try.
    if (!all()) return;
    const double t = *pitch_of(top);
    const double mid = *pitch_of(middle);
    const double b = *pitch_of(bottom);
    if (t - mid < 4) gospel_below_retarget(middle, Lean::Down, t - 7);
    if (mid - b < 5) gospel_below_retarget(bottom, Lean::Down, mid - 8);
  }

  // Gospel below with two voices: a very low bass that is no chord tone goes to the nearest chord tone.
  void low_bass_chord_tone_snap() {
    const auto chord = chord_pcs_at_time(t_);
    if (!chord || chord->empty()) return;
    const std::size_t bottom = below_.back();
    const auto b = pitch_of(bottom);
    if (!b || *b > 40 || contains(*chord, pitch_class(*b))) return;
    Pcs candidates;
    for (const double q : *chord)
      for (const double x : five_octave_placements(q, *b)) add_unique(candidates, x);
    // For bass 38 and chord classes 0, 4 and 7, both 36 and 40 are 2 away. The first loop prefers
    // 40 because it wants at least 40; the second accepts lower tones if that finds nothing.
    stable_sort_by(candidates, [&](double x) { return std::fabs(x - *b); });
    for (const double x : candidates) {
      if (x >= 40 && below_candidate_ok(bottom, x)) return set_pitch(bottom, x);
    }
    for (const double x : candidates) {
      if (below_candidate_ok(bottom, x)) return set_pitch(bottom, x);
    }
  }

  // Gospel both: one below voice onto a chord tone, away from second-class rubs and avoided classes.
  void gospel_both_retarget(std::size_t v, Lean lean, const Pcs& avoided) {
    const auto current = pitch_of(v);
    if (!current || !chord_) return;
    const double c0 = *current;
    Pcs candidates;
    for (const double q : *chord_)
      for (const double x : five_octave_placements(q, c0)) add_unique(candidates, x);
    std::erase(candidates, c0);
    // Rubs and avoided classes raise the cost but do not forbid a pitch, so an avoided class can
    // still be chosen when nothing cheaper passes. The loop below forbids rubs only at 55 and
    // lower.
    stable_sort_by(candidates, [&](double x) {
      return (lean == Lean::Down && x > c0 ? 2 : 0) + std::fabs(x - c0) + (second_class(x, m_) ? 6 : 0) +
             (!avoided.empty() && contains(avoided, pitch_class(x)) ? 18 : 0);
    });
    for (const double x : candidates) {
      if (below_candidate_ok(v, x) && !(x <= 55 && second_class(x, m_))) {
        set_pitch(v, x);
        return;
      }
    }
  }

  std::optional<double> note_pitch_by_index(std::size_t v, std::size_t i) const {
    const auto& notes = voices_[v].notes;
    // Has no nearest-note fallback, so a missing previous or next note is reported as none and
    // adds no leap cost.
    if (i >= notes.size()) return std::nullopt;
    return notes[i].pitch;
  }

  // Gospel both: chord tones for the two highest below voices, no doubling with the single
  // above voice, and the above voice moved off a rub or a double leap.
  void gospel_3v_both_followup() {
    const auto chord = chord_pcs_at_time(t_);
    if (!chord || chord->empty()) return;
    const std::size_t a = 0;
    const std::size_t b1 = below_[0];
    const std::size_t b2 = below_[1];
    if (const auto q = pitch_of(b1); q && !contains(*chord, pitch_class(*q))) gospel_both_retarget(b1, Lean::Down, {});
    // The second voice moves only while the first, after its own attempt, is still outside the
    // chord.
    if (const auto q2 = pitch_of(b2); q2 && !contains(*chord, pitch_class(*q2))) {
      if (const auto q1 = pitch_of(b1); q1 && !contains(*chord, pitch_class(*q1)))
        gospel_both_retarget(b2, Lean::Down, {});
    }
    // Voice 0 is the above voice only under this condition, so nothing before it may treat it as
    // such.
    if (!(n_ >= 3 && above_ == 1)) return;
    // With 67 above and 55 below under melody 62, both are class 7. In a chord of classes 7, 11
    // and 2, 59 costs 4, whereas 43 doubles the class again and costs 12 + 18 = 30.
    if (const auto pa = pitch_of(a), p1 = pitch_of(b1);
        pa && p1 && m_ - *p1 <= 10 && pitch_class(*pa) == pitch_class(*p1))
      gospel_both_retarget(b1, Lean::None, {pitch_class(*pa)});
    const auto pa_opt = pitch_of(a);
    const auto p1_opt = pitch_of(b1);
    const auto p2_opt = pitch_of(b2);
    if (!pa_opt || !p1_opt || !p2_opt) return;
    const double pa = *pa_opt;
    const double p1 = *p1_opt;
    const double p2 = *p2_opt;
    // The two flags overlap on purpose of counting: above melody 60, pitch 66 sets only the first,
    // while 61 sets both and so counts as worse.
    const auto flags = [&](double x) {
      const double e = std::fabs(x - m_);
      const double r = jsmath::js_rem12(e);
      const bool t1 = e <= 8 && (r == 1 || r == 6 || r == 11);
      const bool t2 = e <= 6 && (r == 1 || r == 2 || r == 10 || r == 11);
      return std::pair<bool, bool>{t1, t2};
    };
    const auto bad = [&](double x) {
      const auto [t1, t2] = flags(x);
      return (t1 ? 1 : 0) + (t2 ? 1 : 0);
    };
    const std::optional<double> prev_a = p_ > 0 ? note_pitch_by_index(a, p_ - 1) : std::nullopt;
    const std::optional<double> next_a = note_pitch_by_index(a, p_ + 1);
    const auto leapt = [&](std::size_t v, double now) {
      const std::optional<double> prev = p_ > 0 ? note_pitch_by_index(v, p_ - 1) : std::nullopt;
      return prev && std::fabs(now - *prev) >= 12 ? 1 : 0;
    };
    const int below_leaps = leapt(b1, p1) + leapt(b2, p2);
    const int leaps0 = leapt(a, pa) + below_leaps;
    const auto [t1, t2] = flags(pa);
    // The above voice is left alone unless it rubs against the melody or at least two of the three
    // voices leap an octave or more.
    if (!(t1 || t2 || leaps0 >= 2)) return;
    const int bad0 = bad(pa);

    Pcs candidates;
    for (const double d : {0, 3, 4, 5, 7, 9, 12, 15}) add_unique(candidates, d == 0 ? pa : m_ + d);
    for (const double q : *chord)
      for (const double x : five_octave_placements(q, pa)) add_unique(candidates, x);
    for (const double d : {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12}) add_unique(candidates, pa + d);
    // Including the neighbouring pitches lets the above voice hold or anticipate a note.
    if (prev_a) add_unique(candidates, *prev_a);
    if (next_a) add_unique(candidates, *next_a);

    // Clashes outweigh leaps of about an octave, and leaps outweigh fine fit. With melody 60, pa
    // 66 and no neighbours, staying costs 12 + 2400 = 2412 and 67 costs 1.1. A previous note 11
    // away adds 17.6, one 12 away adds 674.
    const auto cost = [&](double x) {
      const double e = std::fabs(x - m_);
      const double r = jsmath::js_rem12(e);
      double fit = kInf;
      for (const double k : {4, 5, 7, 9, 12, 15}) fit = std::min(fit, std::fabs(e - k));
      double c = 12 * fit;
      c += 1.1 * std::fabs(x - pa);
      if (e <= 8 && (r == 1 || r == 6 || r == 11)) c += 2400;
      if (e <= 6 && (r == 1 || r == 2 || r == 10 || r == 11)) c += 720;
      if (prev_a) {
        const double d = std::fabs(x - *prev_a);
        c += d >= 12 ? 620 + 54 * (d - 11) : 1.6 * d;
      }
      if (next_a) {
        const double d = std::fabs(x - *next_a);
        c += d >= 12 ? 520 + 44 * (d - 11) : 1.2 * d;
      }
      return c;
    };
    double best = pa;
    const double current_cost = cost(pa);
    double best_cost = current_cost;
    for (const double x : candidates) {
      if (x == pa) continue;
      // The shared test does not order voice 0 against the below list, so p1 < x is checked here.
      // Neither the clash count nor the number of leaps may grow.
      if (!below_candidate_ok(a, x) || !(p1 < x) || bad(x) > bad0) continue;
      const int leaps = (prev_a && std::fabs(x - *prev_a) >= 12 ? 1 : 0) + below_leaps;
      if (leaps > leaps0) continue;
      const double c = cost(x);
      // The small margin keeps rounding noise from replacing an earlier, equally good candidate.
      if (c + 0.000001 < best_cost) {
        best = x;
        best_cost = c;
      }
    }
    // A gain under 8 is not worth disturbing the line.
    if (best != pa && current_cost - best_cost >= 8) set_pitch(a, best);
  }

  // Quartal, on whole beats: one doubled below voice moves onto a missing triad tone.
  void quartal_on_beat_chord_completion() {
    const auto chord = chord_pcs_at_time(t_);
    if (!chord || chord->size() != 3) return;
    // Start 2.04 counts as on the beat and 2.4 does not; a NaN start fails too.
    if (!(std::fabs(t_ - jsmath::js_round(t_)) <= 0.05)) return;
    std::vector<std::pair<double, std::vector<std::size_t>>> groups;
    for (std::size_t k = 0; k < below_.size(); ++k) {
      const auto q = pitch_of(below_[k]);
      if (!q) continue;
      const double cls = pitch_class(*q);
      const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == cls; });
      if (it == groups.end()) groups.push_back({cls, {k}});
      else it->second.push_back(k);
    }
    Pcs missing;
    for (const double q : *chord) {
      if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == q; }))
        missing.push_back(q);
    }
    if (missing.empty()) return;
    std::vector<std::size_t> movers;
    for (const auto& g : groups) {
      // Only voices sharing a class may move, so filling one tone never removes the sole voice of
      // another.
      if (g.second.size() < 2) continue;
      for (const std::size_t k : g.second)
        if (std::find(movers.begin(), movers.end(), k) == movers.end()) movers.push_back(k);
    }
    // Larger list positions are lower voices, so the lowest doubled voice is tried first.
    std::stable_sort(movers.begin(), movers.end(), std::greater<>());
    for (const double q : missing) {
      for (const std::size_t k : movers) {
        const std::size_t v = below_[k];
        const auto c0 = pitch_of(v);
        if (!c0) continue;
        Pcs candidates = five_octave_placements(q, *c0);
        stable_sort_by(candidates, [&](double x) { return std::fabs(x - *c0); });
        for (const double x : candidates) {
          // Returns after the first move, so at most one note changes per position. With 60, 52
          // and 48 on classes 0, 4 and 7, the lowest voice tries 43 first for the missing 7.
          if (below_candidate_ok(v, x) && !second_class(x, m_)) return set_pitch(v, x);
        }
      }
    }
  }
};

// Sets quartal for that preset even when the answer is false. The other two presets accept any
// placement, and "above" then simply yields an empty below list.
bool applies(std::string_view preset, std::string_view placement, std::size_t n, bool& quartal) {
  quartal = false;
  if (preset == "quartal-voicings") {
    quartal = true;
    return n >= 3 && placement != "above";
  }
  return (preset == "gospel-voicings" || preset == "smooth-pop-chords") && n >= 2;
}

}  // namespace

// Respaces and completes the voices below the melody, position by position, one note at a time.
void run_output_adapter_shared_below_stack_polish_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                         std::size_t voice_count,
                                                         const SharedBelowStackPolishArgs& args) {
  // Guards what the passes take for granted: set placement and preset, and at least one melody
  // note to index.
  if (!args.placement || !args.preset || args.melodyNotes.empty()) return;
  // A voice count larger than the list is cut down, so indices below n are valid.
  const std::size_t n = std::min(voice_count, voices.size());
  bool quartal = false;
  if (!applies(*args.preset, *args.placement, n, quartal)) return;
  Polish(voices, n, args, quartal).run();
}

}  // namespace harmony_core::engine::output_adapter_below_stack_polish
