/*
 * Moves harmony onto fourths, fifths and octaves of the melody through three separate entry
 * points: a scale rescue for one or two voices, an eight-stage finalisation for a single voice
 * below the melody, and a two-step search for a pair below it. All of them edit the voices in
 * place and treat an infinite cost as a forbidden pitch. The single-voice stages share one note
 * list, so each starts from the pitches the stage before has left. The path searches build a
 * complete line first and write it only if it beats the present one by their own measure. The
 * remaining free functions run single costs or the rescue on given values.
 */
#include "families/power_chords/output_adapter_power_chords_below_family.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/power_chords/power_chords_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_power_chords_below_family {

namespace cm = output_adapter_chord_metadata;
namespace rp = output_adapter_range_policy;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;

// Moves harmony notes off the scale onto in-scale perfect intervals, then
// turns octaves into the fifth below or fourth above where the usual interval
// is off the scale.
void run_output_adapter_power_chords_diatonic_scale_lock_rescue(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                                const PowerChordsDiatonicScaleLockArgs& args) {
  if (!args.preset || *args.preset != "simple-harmony-octaves-fifths") return;
  // Takes one or two voices; with more, nothing is changed.
  if (voices.empty() || voices.size() > 2 || args.melodyNotes.empty()) return;
  const auto scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  if (!scale) return;
  const auto in_scale = [&](double p) { return contains(*scale, pc(p)); };
  // The floor never drops below 35: a bass minimum of 28 gives 35, one of 40 stays 40, and NaN
  // gives 35.
  const double floor = std::isnan(args.harmonyMinPitchBass) ? 35 : std::max(args.harmonyMinPitchBass, 35.0);
  constexpr double kCeiling = 105;
  // The fourth, fifth and octave, each also widened by one and two octaves.
  constexpr double kIntervals[] = {5, 7, 12, 17, 19, 24, 29, 31, 36};
  std::size_t longest = 0;
  for (const auto& v : voices) longest = std::max(longest, v.notes.size());
  for (std::size_t j = 0; j < longest; ++j) {
    // Some voice reaches index j because j is below the longest length, so this pointer is set
    // before it is used. Its note supplies the start time for the melody lookup.
    const OutputHarmonyVoice* first = nullptr;
    for (const auto& v : voices)
      if (j < v.notes.size()) {
        first = &v;
        break;
      }
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, j, first->notes[j].start);
    // Under an off-scale melody note the harmony is left alone.
    if (!in_scale(m)) continue;
    // Each side of the melody is handled apart; a voice in unison with the melody belongs to
    // neither.
    for (const bool below : {true, false}) {
      std::vector<std::pair<std::size_t, double>> on_side;
      for (std::size_t k = 0; k < voices.size(); ++k) {
        if (j >= voices[k].notes.size()) continue;
        const double x = voices[k].notes[j].pitch;
        if (below ? x < m : x > m) on_side.emplace_back(k, x);
      }
      if (on_side.empty() || std::all_of(on_side.begin(), on_side.end(), [&](const auto& e) { return in_scale(e.second); }))
        continue;
      // The voice nearest the melody chooses first, and the farther one must avoid its pitch.
      std::stable_sort(on_side.begin(), on_side.end(),
                       [&](const auto& x, const auto& y) { return std::fabs(x.second - m) < std::fabs(y.second - m); });
      // Holds the in-scale pitches already used on this side, so a moved voice cannot land on one
      // of them.
      std::vector<double> taken;
      for (const auto& e : on_side)
        if (in_scale(e.second)) taken.push_back(e.second);
      for (const auto& [k, x] : on_side) {
        if (in_scale(x)) continue;
        std::vector<double> cands;
        for (const double d : kIntervals) {
          const double c = below ? m - d : m + d;
          if (c >= floor && c <= kCeiling && in_scale(c) && !contains(taken, c)) cands.push_back(c);
        }
        const double from = x;
        // Nearest to the present pitch wins, then nearest to the melody. In C major with melody 64
        // and a voice at 58, both 59 and 57 are one step away, and 59 is taken because it is
        // closer to 64.
        std::stable_sort(cands.begin(), cands.end(), [&](double a, double b) {
          const double da = std::fabs(a - from);
          const double db = std::fabs(b - from);
          if (da != db) return da < db;
          return std::fabs(a - m) < std::fabs(b - m);
        });
        // With no candidate in range and in scale, the note keeps its off-scale pitch.
        if (cands.empty()) continue;
        voices[k].notes[j].pitch = cands.front();
        taken.push_back(cands.front());
      }
    }
  }
  // The second phase looks at octaves, including those just written above. In C major with melody
  // 71 and a voice at 59, the usual fourth below, 66, is off the scale, so the fifth below, 64,
  // may replace the octave.
  for (std::size_t v = 0; v < voices.size(); ++v) {
    auto& notes = voices[v].notes;
    for (std::size_t w = 0; w < notes.size(); ++w) {
      const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, w, notes[w].start);
      if (!in_scale(m)) continue;
      const double d = notes[w].pitch - m;
      // Passes any whole number of octaves except a unison.
      if (d == 0 || jsmath::js_rem12(std::fabs(d)) != 0) continue;
      const double s = d > 0 ? 1 : -1;
      const double usual = d > 0 ? 7 : 5;
      const double swap = d > 0 ? 5 : 7;
      if (in_scale(m + s * usual)) continue;
      const double c = m + s * swap;
      if (!in_scale(c) || c > kCeiling || c < floor) continue;
      bool neighbour = false;
      // The swap needs a note within two places that has the usual interval on the same side, so a
      // line that runs in octaves there stays in octaves.
      for (const long off : {-2L, -1L, 1L, 2L}) {
        const long idx = static_cast<long>(w) + off;
        if (idx < 0 || static_cast<std::size_t>(idx) >= notes.size()) continue;
        const auto& nb = notes[static_cast<std::size_t>(idx)];
        const double mn = interval_pass_support::melody_pitch_at(args.melodyNotes, static_cast<std::size_t>(idx), nb.start);
        const double dn = nb.pitch - mn;
        if (jsmath::js_rem12(std::fabs(dn)) == usual && (s > 0 ? dn > 0 : dn < 0)) {
          neighbour = true;
          break;
        }
      }
      if (!neighbour) continue;
      // Prevents doubling: the octave stays if another voice already has the new pitch at this
      // index.
      bool sounded = false;
      for (std::size_t u = 0; u < voices.size(); ++u)
        if (u != v && w < voices[u].notes.size() && voices[u].notes[w].pitch == c) sounded = true;
      if (!sounded) notes[w].pitch = c;
    }
  }
}

std::vector<OutputHarmonyVoice> power_chords_diatonic_scale_lock_rescue_probe(
    const PowerChordsDiatonicScaleLockRescueProbeInput& in) {
  // The rescue works on a copy, while the argument spans point into the input, which outlives the
  // call.
  auto voices = in.voices;
  PowerChordsDiatonicScaleLockArgs args;
  if (in.preset) args.preset = *in.preset;
  if (in.melodyNotes) args.melodyNotes = *in.melodyNotes;
  if (in.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  args.harmonyMinPitchBass = in.harmonyMinPitchBass;
  run_output_adapter_power_chords_diatonic_scale_lock_rescue(voices, voices.size(), args);
  return voices;
}

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// Takes a distance already reduced to 0..11, so 17 and 24 count as a fourth and an octave too.
bool perfect_below(double r) { return r == 0 || r == 5; }

// Lexicographic "strictly smaller"; the first differing key decides.
template <std::size_t N>
bool lex_smaller(const std::array<double, N>& a, const std::array<double, N>& b) {
  // Later keys matter only on equality, so {1, 0, 9} is smaller than {1, 2, 0}. Equal arrays give
  // false, which makes the first one found win a tie.
  for (std::size_t k = 0; k < N; ++k) {
    if (a[k] < b[k]) return true;
    if (a[k] > b[k]) return false;
  }
  return false;
}

// The value of an interval class under the melody, by group: the fourth, the
// octave, the fifth and minor sixth, the thirds and major sixth, the seconds
// and sevenths, the harsh classes, and any other (non-integral) class.
double class_value(double r, const std::array<double, 7>& v) {
  if (r == 5) return v[0];
  if (r == 0) return v[1];
  if (r == 7 || r == 8) return v[2];
  if (r == 3 || r == 4 || r == 9) return v[3];
  if (r == 2 || r == 10) return v[4];
  if (r == 1 || r == 6 || r == 11) return v[5];
  return v[6];
}
// The path of a lexicographic search read back from the smallest present end
// state (the first on ties) through the predecessors: one index per note into
// that note's states, none when no end is present or the chain breaks.
template <class State>
std::optional<std::vector<std::size_t>> read_back(const std::vector<std::vector<std::optional<State>>>& states) {
  // Needs at least one note. State must offer a key array and the index of its predecessor.
  const auto& last = states.back();
  std::optional<std::size_t> end;
  for (std::size_t k = 0; k < last.size(); ++k)
    if (last[k] && (!end || lex_smaller(last[k]->key, last[*end]->key))) end = k;
  if (!end) return std::nullopt;
  std::vector<std::size_t> path(states.size());
  std::size_t k = *end;
  for (std::size_t i = states.size(); i-- > 0;) {
    if (!states[i][k]) return std::nullopt;
    path[i] = k;
    // The predecessor is read for later notes only, so the -1 stored at the first note is never
    // used as an index.
    if (i > 0) k = static_cast<std::size_t>(states[i][k]->predecessor);
  }
  return path;
}

// Class values for the first stage. Together with the adjustment below, a fourth comes to -26, an
// octave to 12, a minor sixth to 76, a fifth to 98 and a second to 216.
double repair_class_value(double r) { return class_value(r, {0, 28, 84, 112, 168, 224, 140}); }
double note_class_value(double r) { return class_value(r, {0, 16, 48, 64, 96, 144, 80}); }

double repair_class_adjustment(double r) {
  if (r == 5) return -26;
  if (r == 0) return -16;
  if (r == 7) return 14;
  if (r == 8) return -8;
  if (r == 3 || r == 4 || r == 9) return -4;
  if (r == 2 || r == 10) return 48;
  return 0;
}


// Goes with note_class_value: a fourth comes to -34, an octave to -2, a minor sixth to 40, a fifth
// to 68 and a second to 166.
double note_class_adjustment(double r) {
  if (r == 5) return -34;
  if (r == 0) return -18;
  if (r == 7) return 20;
  if (r == 8) return -8;
  if (r == 3 || r == 4 || r == 9) return 8;
  if (r == 2 || r == 10) return 70;
  return 0;
}

double step_cost(double u) {
  double s = 0.85 * u;
  if (u >= 24) s += (u - 23) * 92 + 1320;
  else if (u >= 19) s += (u - 18) * 76 + 820;
  else if (u >= 12) s += (u - 11) * 48 + 380;
  else if (u >= 10) s += (u - 9) * 18 + 96;
  return s;
}

// The neighbour-leap weight of the fourth preference.
double leap_weight(double u) {
  // Has the same break points as step_cost but lower figures: 9 gives 6.3, 10 gives 46 and 12
  // gives 182.
  if (u >= 24) return (u - 23) * 48 + 780;
  if (u >= 19) return (u - 18) * 34 + 420;
  if (u >= 12) return (u - 11) * 22 + 160;
  if (u >= 10) return 10 * (u - 9) + 36;
  return 0.7 * u;
}

struct SingleBelow {
  // Refers to the voice's own notes, so a pitch written by one stage is what h() returns from then
  // on.
  std::vector<types::Note>& notes;
  const PowerChordsBelowArgs& args;
  // When absent, every pitch counts as in scale and the off-scale surcharges are dropped.
  std::optional<std::vector<double>> scale;
  double floor = 0;    // F
  double ceiling = 0;  // C
  double tonic = 0;

  std::size_t n() const { return notes.size(); }
  double h(std::size_t i) const { return notes[i].pitch; }
  double m(std::size_t i) const { return interval_pass_support::melody_pitch_at(args.melodyNotes, i, notes[i].start); }
  std::vector<double> tones(std::size_t i) const {
    // Looks the chord up at the note's start; without a chord the list is empty and adds no
    // candidates.
    return interval_pass_support::latest_chord_classes(args.chordStates, tonic, notes[i].start, false)
        .value_or(std::vector<double>{});
  }
  bool in_scale(double x) const { return !scale || contains(*scale, pc(x)); }
  // Lowers the floor under a low melody so that a fifth of room remains, but not past 33: with
  // floor 40, melody 45 gives 38 and melody 39 gives 33. The fmin and fmax calls ignore a NaN
  // floor.
  double lower(double mm) const { return std::fmax(std::fmin(mm - 7, floor), 33); }
  // Raises a tight ceiling to the fourth below the melody, itself capped at 96: ceiling 50 with
  // melody 60 gives 55.
  double upper(double mm) const { return std::fmax(ceiling, std::fmin(mm - 5, 96)); }

  // The hard rule for the first two stages: in range, strictly under the melody, and either in
  // scale or on a fourth or octave class. A perfect interval may therefore leave the scale, for a
  // surcharge of 10.
  bool admissible(double x, double mm) const {
    if (!(lower(mm) <= x && x <= upper(mm) && x < mm)) return false;
    return in_scale(x) || perfect_below(jsmath::js_rem12(std::fabs(x - mm)));
  }

  // Prices moving a note from hh to x under melody mm. With melody 60 and a note at 53, staying
  // costs 84 + 14 = 98 and moving to 55 costs 2.4 - 26 = -23.6.
  double repair_cost(double x, double hh, double mm) const {
    if (!admissible(x, mm)) return kNoLimit;
    const double d = std::fabs(x - mm);
    const double r = jsmath::js_rem12(d);
    double c = 1.2 * std::fabs(x - hh) + repair_class_value(r);
    if (scale && !in_scale(x)) c += 10;
    // Compound fourths and octaves pay extra, which keeps the voice within an octave of the melody
    // where it can be.
    if (mm - x > 12 && perfect_below(r)) c += 140;
    c += repair_class_adjustment(r);
    if (r == 1 || r == 11) c += 900;
    else if (r == 6 && d <= 8) c += 760;
    // lower() can let a pitch under the floor when the melody is low; each semitone there costs 4.
    if (floor > x) c += 4 * (floor - x);
    return c;
  }

  // The stricter cost of the later stages, which also pulls the distance towards 5 or 12. With
  // melody 60 and no movement, 55 costs -34, 48 costs -2 and 53 costs 36 + 48 + 20 = 104.
  double note_cost(double x, double hh, double mm) const {
    if (!admissible(x, mm)) return kNoLimit;
    const double d = mm - x;
    const double r = jsmath::js_rem12(d);
    double c = 1.05 * std::fabs(x - hh) + 18 * std::min(std::fabs(d - 5), std::fabs(d - 12)) + note_class_value(r);
    if (scale && !in_scale(x)) c += 10;
    if (d > 12 && perfect_below(r)) c += 180;
    c += note_class_adjustment(r);
    // A close semitone or tritone pays 1600, and otherwise a close whole tone pays 420.
    if (d <= 8 && (r == 1 || r == 6 || r == 11)) c += 1600;
    else if (d <= 6 && (r == 1 || r == 2 || r == 10 || r == 11)) c += 420;
    if (floor > x) c += 5 * (floor - x);
    return c;
  }

  // Prices the step from p under pm to x under mm. Going from 55 under 60 to 57 under 62 costs 1.7
  // - 20 - 10 - 8 = -36.3: both are perfect, keep the same class and stay within an octave of the
  // melody.
  static double transition(double p, double pm, double x, double mm) {
    const double a = jsmath::js_rem12(pm - p);
    const double b = jsmath::js_rem12(mm - x);
    double t = step_cost(std::fabs(x - p));
    if (perfect_below(a) && perfect_below(b)) t -= 20;
    if (a == b) t -= 10;
    if ((mm - x <= 12) == (pm - p <= 12)) t -= 8;
    return t;
  }

  // Gives up to ten pitches for one note, cheapest first. The filter is tighter than admissible():
  // a pitch must be both perfect and in scale, so the list can be empty.
  std::vector<double> local_candidates(double hh, double mm, const std::vector<double>& chord) const {
    std::vector<double> list;
    for (const double x : {hh, mm - 5, mm - 17, mm + 7, mm - 12, mm - 24, mm, hh - 24, hh - 12, hh + 12, hh + 24})
      append_unique(list, x);
    const double o = std::floor(hh / 12);
    // Places each chord class in the octaves from three below to two above the present pitch.
    for (const double t : chord)
      for (int k = -3; k <= 2; ++k) append_unique(list, 12 * (o + k) + t);
    std::erase_if(list, [&](double x) {
      return !(lower(mm) <= x && x <= upper(mm) && x < mm && perfect_below(jsmath::js_rem12(std::fabs(x - mm))) &&
               in_scale(x));
    });
    std::stable_sort(list.begin(), list.end(),
                     [&](double a, double b) { return note_cost(a, hh, mm) < note_cost(b, hh, mm); });
    if (list.size() > 10) list.resize(10);
    return list;
  }

  // Asks for the fourths and octaves that the voice can reach from ph in a step of at most 9 while
  // the melody goes from pm to mm. The request borrows the class list and the scale, and both live
  // until the call returns.
  std::vector<double> parallel(double ph, double pm, double mm, double low) const {
    constexpr double kClasses[] = {0, 5};
    attainable_parallel_motion::AttainableParallelFamilyRequest req;
    req.max_step = 9;
    req.placement = "below";
    req.allowed_interval_classes = kClasses;
    req.previous_harmony_pitch = ph;
    req.previous_melody_pitch = pm;
    req.melody_pitch = mm;
    req.min_pitch = low;
    req.max_pitch = upper(mm);
    if (scale) req.allowed_pitch_classes = std::span<const double>(*scale);
    return attainable_parallel_motion::build_attainable_parallel_family_candidates(req);
  }

  // Stage 1: each note off a fourth or an octave below is re-chosen alone.
  void class_repair() {
    for (std::size_t i = 0; i < n(); ++i) {
      const double hh = h(i);
      const double mm = m(i);
      const double d = std::fabs(hh - mm);
      // Exact fourths and octaves in range are left as they are; 17 and 24 are not exempt and get
      // priced.
      if (hh < mm && hh >= lower(mm) && (d == 5 || d == 12)) continue;
      std::vector<double> raw;
      for (const double off : {0.0, -12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0,
                               12.0})
        append_unique(raw, hh + off);
      for (const double g : {5.0, 12.0, 8.0, 9.0, 3.0, 4.0}) append_unique(raw, mm - g);
      std::erase_if(raw, [&](double x) { return !admissible(x, mm); });
      std::stable_sort(raw.begin(), raw.end(),
                       [&](double a, double b) { return std::fabs(a - hh) < std::fabs(b - hh); });
      // Keeps the 18 candidates nearest to the present pitch.
      if (raw.size() > 18) raw.resize(18);
      // Infinite when the present pitch is not admissible, in which case any admissible candidate
      // beats it and clears the threshold.
      const double own = repair_cost(hh, hh, mm);
      double choice = hh;
      double best = own;
      for (const double x : raw) {
        const double c = repair_cost(x, hh, mm);
        // The small margin makes a tie go to the candidate met first, which is the nearer one.
        if (c + 0.000001 < best) {
          choice = x;
          best = c;
        }
      }
      if (choice != hh && class_repair_pays(own, best)) notes[i].pitch = choice;
    }
  }

  // Stage 2: the cheapest path through each note's scored candidates.
  void candidate_path() {
    struct Option {
      double x, cost;
    };
    // At least one note is needed here, because the first and last entries are read directly; the
    // caller returns early on an empty voice.
    const std::size_t count = n();
    std::vector<std::vector<Option>> options(count);
    std::vector<double> mel(count);
    double current = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const double hh = h(i);
      const double mm = m(i);
      mel[i] = mm;
      const double own = note_cost(hh, hh, mm);
      // An inadmissible present pitch counts 2400 in the reference total, a finite figure that
      // keeps the totals comparable.
      current += std::isfinite(own) ? own : 2400;
      if (i > 0) current += transition(h(i - 1), mel[i - 1], hh, mm);
      // The pitch before this one also seeds candidates, so the line can stay near where it came
      // from. No note is written until the search ends, so this is still the old pitch.
      const std::optional<double> q = i > 0 ? std::optional<double>(h(i - 1)) : std::nullopt;
      std::vector<double> raw;
      append_unique(raw, hh);
      if (q) append_unique(raw, *q);
      for (const double o : {-36.0, -31.0, -24.0, -19.0, -17.0, -14.0, -12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0,
                             -2.0,  -1.0,  1.0,   2.0,   3.0,   4.0,   5.0,   7.0,   8.0,  9.0,  10.0, 12.0, 14.0, 17.0,
                             19.0,  24.0,  31.0,  36.0}) {
        append_unique(raw, hh + o);
        if (q) append_unique(raw, *q + o);
      }
      for (const double g : {3.0, 4.0, 5.0, 6.0, 7.0, 10.0, 11.0, 12.0, 13.0, 14.0}) append_unique(raw, mm - g);
      const auto chord = tones(i);
      if (!chord.empty()) {
        // Chord tones are tried in the octaves around the present pitch, the melody and the
        // previous pitch.
        std::vector<double> anchors = {hh, mm};
        if (q) anchors.push_back(*q);
        for (const double a : anchors) {
          const double o = std::floor(a / 12);
          for (const double t : chord)
            for (int k = -3; k <= 2; ++k) append_unique(raw, 12 * (o + k) + t);
        }
      }
      std::erase_if(raw, [&](double x) { return !admissible(x, mm); });
      std::stable_sort(raw.begin(), raw.end(),
                       [&](double a, double b) { return note_cost(a, hh, mm) < note_cost(b, hh, mm); });
      if (raw.size() > 24) raw.resize(24);
      for (const double x : raw) options[i].push_back({x, note_cost(x, hh, mm)});
      // Puts an admissible present pitch back when the cut to 24 dropped it.
      if (!contains(raw, hh) && std::isfinite(own)) options[i].push_back({hh, own});
      std::stable_sort(options[i].begin(), options[i].end(),
                       [](const Option& a, const Option& b) { return a.cost < b.cost; });
      if (options[i].size() > 20) options[i].resize(20);
      // One note without options ends the stage, and the whole voice stays as it was.
      if (options[i].empty()) return;
    }
    std::vector<std::vector<double>> total(count);
    std::vector<std::vector<long>> back(count);
    for (std::size_t i = 0; i < count; ++i) {
      total[i].assign(options[i].size(), kNoLimit);
      back[i].assign(options[i].size(), -1);
    }
    for (std::size_t k = 0; k < options[0].size(); ++k) total[0][k] = options[0][k].cost;
    for (std::size_t i = 1; i < count; ++i)
      for (std::size_t k = 0; k < options[i].size(); ++k)
        for (std::size_t j = 0; j < options[i - 1].size(); ++j) {
          const double t = total[i - 1][j] + options[i][k].cost +
                           transition(options[i - 1][j].x, mel[i - 1], options[i][k].x, mel[i]);
          // total[i][k] is the cheapest line ending in option k. The margin keeps rounding
          // differences from replacing a predecessor that is just as good.
          if (t < total[i][k] - 0.000001) {
            total[i][k] = t;
            back[i][k] = static_cast<long>(j);
          }
        }
    std::size_t end = 0;
    for (std::size_t k = 1; k < options[count - 1].size(); ++k)
      if (total[count - 1][k] < total[count - 1][end] - 0.000001) end = k;
    const double best = total[count - 1][end];
    std::vector<double> path(count);
    std::size_t k = end;
    for (std::size_t i = count; i-- > 0;) {
      path[i] = options[i][k].x;
      if (i > 0) {
        if (back[i][k] < 0) return;
        k = static_cast<std::size_t>(back[i][k]);
      }
    }
    // The path must save 18 against the present line, priced with the same two cost functions.
    if (!std::isfinite(best) || !adopts_candidate_path(current, best)) return;
    for (std::size_t i = 0; i < count; ++i) notes[i].pitch = path[i];
  }

  // Stage 3: lifts notes under 40 onto octaves of the melody without leaps of 10.
  void octave_floor() {
    struct Record {
      double x, move;
    };
    struct State {
      std::array<double, 4> key;
      long predecessor;
    };
    const std::size_t count = n();
    std::vector<std::vector<Record>> records(count);
    std::vector<double> mel(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double hh = h(i);
      const double mm = m(i);
      mel[i] = mm;
      std::vector<double> raw = {hh};
      // Under a melody below 47 the present pitch is the sole candidate.
      if (mm >= 47)
        for (const double g : {7.0, 12.0, 19.0, 24.0, 31.0}) append_unique(raw, mm - g);
      std::erase_if(raw, [&](double x) {
        const bool perfect = perfect_below(jsmath::js_rem12(std::fabs(x - mm)));
        // The present pitch may be under 40, but a new one must be at least 40 and perfect. With
        // melody 55 and a note at 38, the octave 43 is offered, while 31 is refused.
        return !(x < mm && x <= upper(mm) && (in_scale(x) || perfect) && (x == hh || (x >= 40 && perfect)));
      });
      std::stable_sort(raw.begin(), raw.end(),
                       [&](double a, double b) { return std::fabs(a - hh) < std::fabs(b - hh); });
      if (raw.size() > 8) raw.resize(8);
      if (raw.empty()) return;
      for (const double x : raw) records[i].push_back({x, std::fabs(x - hh)});
    }
    const auto off_class = [](double x, double mm) { return perfect_below(jsmath::js_rem12(std::fabs(x - mm))) ? 0.0 : 1.0; };
    // The key counts, in this order, notes under 40, notes off a fourth or octave class, the sum
    // of all steps, and the sum of moves from the present pitches.
    std::vector<std::vector<std::optional<State>>> states(count);
    for (const Record& r : records[0])
      states[0].push_back(State{{r.x < 40 ? 1.0 : 0.0, off_class(r.x, mel[0]), 0, r.move}, -1});
    for (std::size_t i = 1; i < count; ++i)
      for (const Record& r : records[i]) {
        std::optional<State> kept;
        for (std::size_t j = 0; j < records[i - 1].size(); ++j) {
          if (!states[i - 1][j]) continue;
          const double leap = std::fabs(r.x - records[i - 1][j].x);
          // Steps of 10 or more are barred outright, so a candidate can end up with no way to
          // reach it.
          if (!(leap < 10)) continue;
          const auto& pk = states[i - 1][j]->key;
          const State s{{pk[0] + (r.x < 40 ? 1 : 0), pk[1] + off_class(r.x, mel[i]), pk[2] + leap, pk[3] + r.move},
                        static_cast<long>(j)};
          if (!kept || lex_smaller(s.key, kept->key)) kept = s;
        }
        // An unreachable candidate is stored as an empty state, which keeps the state indices in
        // line with the records.
        states[i].push_back(kept);
      }
    const auto chosen = read_back(states);
    if (!chosen) return;
    std::vector<double> path(count);
    for (std::size_t i = 0; i < count; ++i) path[i] = records[i][(*chosen)[i]].x;
    const auto score = [&](const std::vector<double>& line) {
      std::array<double, 2> s{0, 0};
      for (std::size_t i = 0; i < count; ++i) {
        if (line[i] < 40) s[0] += 1;
        const double c = jsmath::js_rem12(std::fabs(line[i] - mel[i]));
        if (c != 0 && c != 7) s[1] += 1;
      }
      return s;
    };
    std::vector<double> now(count);
    for (std::size_t i = 0; i < count; ++i) now[i] = h(i);
    const auto ps = score(path);
    const auto cs = score(now);
    // Written only if fewer notes lie under 40 and the second count has not grown.
    if (ps[0] < cs[0] && !(ps[1] > cs[1]))
      for (std::size_t i = 0; i < count; ++i) notes[i].pitch = path[i];
  }

  // Stage 4: notes that do not follow the melody move onto attainable parallel fourths or octaves.
  void parallel_repair() {
    for (std::size_t i = 1; i < n(); ++i) {
      const double mm = m(i);
      const double pm = m(i - 1);
      // Where the melody repeats its pitch there is no motion to follow.
      if (mm == pm) continue;
      const double hh = h(i);
      // The loop runs left to right, so this is the previous note after its own repair.
      const double q = h(i - 1);
      const auto sgn = [](double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
      // A note is fine as it stands if it is perfect, moved by at most 9 and went the same way as
      // the melody.
      if (hh < mm && perfect_below(jsmath::js_rem12(std::fabs(hh - mm))) && std::fabs(hh - q) <= 9 &&
          sgn(hh - q) == sgn(mm - pm))
        continue;
      // Tries first with a floor of at least 40 and falls back to the wider range if nothing is
      // found there.
      auto list = parallel(q, pm, mm, std::fmax(std::fmin(mm - 7, floor), 40));
      if (list.empty()) list = parallel(q, pm, mm, lower(mm));
      if (list.empty()) continue;
      double choice = hh;
      double best = kNoLimit;
      for (const double x : list) {
        // The step into the note weighs 0.6 and the step out 0.3; the following note may still
        // change when its turn comes.
        double s = note_cost(x, hh, mm) + 0.6 * transition(q, pm, x, mm);
        if (i + 1 < n()) s += 0.3 * transition(x, mm, h(i + 1), m(i + 1));
        if (s + 0.000001 < best) {
          choice = x;
          best = s;
        }
      }
      if (choice != hh && std::isfinite(best)) notes[i].pitch = choice;
    }
  }

  // Stage 5: every leap of 10 or more is resolved by re-choosing both its notes.
  void leap_pairs() {
    // The second sweep picks up leaps that became solvable, or appeared, through writes of the
    // first.
    for (int sweep = 0; sweep < 2; ++sweep)
      for (std::size_t i = 1; i < n(); ++i) {
        const double q = h(i - 1);
        const double hh = h(i);
        if (!(std::fabs(hh - q) >= 10)) continue;
        const double pm = m(i - 1);
        const double mm = m(i);
        // Both ends of the leap get new candidates, because moving one end alone may only shift
        // the leap to its neighbour.
        const auto k1 = local_candidates(q, pm, tones(i - 1));
        const auto k2 = local_candidates(hh, mm, tones(i));
        if (k1.empty() || k2.empty()) continue;
        const bool left = i >= 2;
        const bool right = i + 1 < n();
        const double a = left ? h(i - 2) : 0;
        const double am = left ? m(i - 2) : 0;
        const double l0 = left ? std::fabs(q - a) : 0;
        const double z = right ? h(i + 1) : 0;
        const double l2 = right ? std::fabs(z - hh) : 0;
        std::optional<std::array<double, 5>> best;
        double b1 = q;
        double b2 = hh;
        // Pitches the first note can reach from the note before it; a candidate outside this list
        // is refused.
        const auto reach_first = left ? parallel(a, am, pm, lower(pm)) : std::vector<double>{};
        for (const double c1 : k1) {
          if (left) {
            // An outer step that is under 10 now must stay under 10, so a leap is not pushed
            // outwards. The same holds on the right side below.
            if (l0 < 10 && std::fabs(c1 - a) >= 10) continue;
            if (!contains(reach_first, c1)) continue;
          }
          const double l0n = left ? std::fabs(c1 - a) : 0;
          const auto reach = parallel(c1, pm, mm, lower(mm));
          for (const double c2 : k2) {
            const double lm = std::fabs(c2 - c1);
            if (lm >= 10) continue;
            const double l2n = right ? std::fabs(z - c2) : 0;
            if (right && l2 < 10 && l2n >= 10) continue;
            if (!contains(reach, c2)) continue;
            // Compared in this order: outer steps of 10 or more, the largest step, the sum of
            // steps, the distance moved, and the note costs. Cost therefore only settles what the
            // steps leave equal.
            const std::array<double, 5> key{(l0n >= 10 ? 1.0 : 0.0) + (l2n >= 10 ? 1.0 : 0.0),
                                            std::max({l0n, lm, l2n}), l0n + lm + l2n,
                                            std::fabs(c1 - q) + std::fabs(c2 - hh),
                                            note_cost(c1, q, pm) + note_cost(c2, hh, mm)};
            if (!best || lex_smaller(key, *best)) {
              best = key;
              b1 = c1;
              b2 = c2;
            }
          }
        }
        // Without a fitting pair both notes stay and the leap is left to the next two stages.
        if (best) {
          notes[i - 1].pitch = b1;
          notes[i].pitch = b2;
        }
      }
  }

  std::vector<std::vector<double>> strict_candidates() const {
    std::vector<std::vector<double>> out;
    for (std::size_t i = 0; i < n(); ++i) {
      auto list = local_candidates(h(i), m(i), tones(i));
      // Falls back to the present pitch, so no note is left without a candidate.
      if (list.empty()) list = {h(i)};
      out.push_back(std::move(list));
    }
    return out;
  }

  // Stage 6: a leap-minimising path when a leap of 10 or more is left.
  void leap_minimising_path() {
    const std::size_t count = n();
    std::vector<double> mel(count);
    std::vector<double> now(count);
    std::vector<std::vector<double>> chords(count);
    for (std::size_t i = 0; i < count; ++i) {
      mel[i] = m(i);
      now[i] = h(i);
      chords[i] = tones(i);
    }
    // Scores a line by its steps of 10 or more, its notes under 40 and its total movement. One
    // note at or above the melody makes the whole score infinite.
    const auto leap_score = [&](const std::vector<double>& line) -> std::array<double, 3> {
      std::array<double, 3> s{0, 0, 0};
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] >= mel[i]) return {kNoLimit, kNoLimit, kNoLimit};
        if (line[i] < 40) s[1] += 1;
        if (i > 0) {
          const double u = std::fabs(line[i] - line[i - 1]);
          if (u >= 10) s[0] += 1;
          s[2] += u;
        }
      }
      return s;
    };
    const auto current = leap_score(now);
    // Runs when a leap is left; the infinite score of a line that is not wholly under the melody
    // passes as well.
    if (!(current[0] > 0)) return;
    const auto candidates = strict_candidates();
    attainable_parallel_motion::AttainableParallelMotionScoreOptions motion =
        interval_pass_support::parallel_options(9, 56, 236, 152, 116);
    // The cost of a pitch by itself: a light pull to the present pitch, a heavy price at or above
    // the melody, and a steep one under 40. Pitch 38 pays 38 * 2 + 420 = 496 for its register.
    const final_pass_sequence_optimizer::NodeCost node = [&](std::size_t i, double x) {
      double c = 0.18 * std::fabs(x - now[i]);
      if (x >= mel[i]) c += 5000;
      if (x < 40) c += 38 * (40 - x) + 420;
      const double d = mel[i] - x;
      if (d >= 31) c += 38;
      else if (d >= 24) c += 18;
      else if (d >= 19) c += 8;
      else if (d >= 12) c += 3;
      if (!chords[i].empty()) c += contains(chords[i], pc(x)) ? -8 : 8;
      return c;
    };
    const final_pass_sequence_optimizer::TransitionCost step = [&](std::size_t pi, std::size_t i, double p, double x) {
      const double u = std::fabs(x - p);
      double c = 0.6 * attainable_parallel_motion::score_attainable_parallel_motion(motion, p, x, mel[pi], mel[i]);
      // The gap between 9 and 10 semitones is what drives this search: 9 costs 2.7 and 10 costs
      // 2500 + 140 + 3 = 2643.
      c += u < 10 ? 0.3 * u : 2500 + 140 * (u - 9) + 0.3 * u;
      // Crossing from within an octave of the melody to an octave or more, or back, costs 12.
      if ((mel[i] - x >= 12) != (mel[pi] - p >= 12)) c += 12;
      return c;
    };
    const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(candidates, now, node, step);
    if (!result.bestPath) return;
    const auto found = leap_score(*result.bestPath);
    // The new line must have fewer leaps and no more low notes; the optimiser's own total does not
    // decide.
    if (found[0] < current[0] && !(found[1] > current[1]))
      for (std::size_t i = 0; i < count; ++i) notes[i].pitch = (*result.bestPath)[i];
  }

  // Stage 7: a lexicographic path over leaps, low notes, motion and moves.
  void lexicographic_path() {
    const std::size_t count = n();
    if (count < 2) return;
    std::vector<double> mel(count);
    std::vector<double> now(count);
    for (std::size_t i = 0; i < count; ++i) {
      mel[i] = m(i);
      now[i] = h(i);
    }
    const attainable_parallel_motion::AttainableParallelMotionScoreOptions motion =
        interval_pass_support::parallel_options(9, 58, 240, 156, 120);
    const auto step_motion = [&](std::size_t i, double p, double x) {
      // Rounding to whole numbers keeps tiny differences in the motion score from outranking the
      // moves key that follows it.
      return jsmath::js_round(
          attainable_parallel_motion::score_attainable_parallel_motion(motion, p, x, mel[i - 1], mel[i]));
    };
    using Key = std::array<double, 5>;
    const auto line_score = [&](const std::vector<double>& line) -> Key {
      // Keys in order: steps of 10 or more, notes under 40, total movement, motion score, and
      // distance from the present pitches.
      Key s{0, 0, 0, 0, 0};
      for (std::size_t i = 0; i < count; ++i) {
        if (line[i] >= mel[i]) return {kNoLimit, kNoLimit, kNoLimit, kNoLimit, kNoLimit};
        if (line[i] < 40) s[1] += 1;
        s[4] += std::fabs(line[i] - now[i]);
        if (i > 0) {
          const double u = std::fabs(line[i] - line[i - 1]);
          if (u >= 10) s[0] += 1;
          s[2] += u;
          s[3] += step_motion(i, line[i - 1], line[i]);
        }
      }
      return s;
    };
    const Key current = line_score(now);
    if (!(current[0] > 0)) return;
    const auto candidates = strict_candidates();
    struct State {
      Key key;
      long predecessor;
    };
    std::vector<std::vector<std::optional<State>>> states(count);
    for (const double x : candidates[0])
      states[0].push_back(State{{0, x < 40 ? 1.0 : 0.0, 0, 0, std::fabs(x - now[0])}, -1});
    for (std::size_t i = 1; i < count; ++i)
      for (const double x : candidates[i]) {
        // One best state per candidate is enough, because adding the same amounts to two keys does
        // not change their order. Leaps are allowed here at the price of the first key, so every
        // candidate can be reached.
        std::optional<State> kept;
        for (std::size_t j = 0; j < candidates[i - 1].size(); ++j) {
          if (!states[i - 1][j]) continue;
          const double xj = candidates[i - 1][j];
          const double u = std::fabs(x - xj);
          const Key& pk = states[i - 1][j]->key;
          const State s{{pk[0] + (u >= 10 ? 1 : 0), pk[1] + (x < 40 ? 1 : 0), pk[2] + u,
                         pk[3] + step_motion(i, xj, x), pk[4] + std::fabs(x - now[i])},
                        static_cast<long>(j)};
          if (!kept || lex_smaller(s.key, kept->key)) kept = s;
        }
        states[i].push_back(kept);
      }
    const auto chosen = read_back(states);
    if (!chosen) return;
    std::vector<double> path(count);
    for (std::size_t i = 0; i < count; ++i) path[i] = candidates[i][(*chosen)[i]];
    // Any strict improvement in key order is taken. With equal leaps and low notes, a smaller
    // total movement already wins.
    if (lex_smaller(line_score(path), current))
      for (std::size_t i = 0; i < count; ++i) notes[i].pitch = path[i];
  }

  // Stage 8: octaves become the fourth below where the leaps allow; other notes move onto one of the two.
  void fourth_preference() {
    // A change alters the steps its neighbours see, so sweeps repeat until one writes nothing. The
    // limit of eight ends the loop even if choices keep switching.
    for (int sweep = 0; sweep < 8; ++sweep) {
      bool wrote = false;
      for (std::size_t i = 0; i < n(); ++i) {
        const double hh = h(i);
        const double mm = m(i);
        const double d = mm - hh;
        const bool perfect = hh < mm && (d == 5 || d == 12);
        std::vector<double> base;
        for (const double x : {mm - 5, mm - 12})
          if (lower(mm) <= x && x <= upper(mm)) base.push_back(x);
        std::vector<double> scaled;
        for (const double x : base)
          if (in_scale(x)) scaled.push_back(x);
        std::vector<double> list;
        // A fourth in range is listed first even when it is off the scale, while the octave beside
        // it must be in scale.
        if (contains(base, mm - 5)) {
          list.push_back(mm - 5);
          for (const double x : scaled)
            if (x != mm - 5) list.push_back(x);
        } else {
          list = scaled.empty() ? base : scaled;
        }
        if (list.empty()) continue;
        const auto lp = [&](double x) { return i > 0 ? std::fabs(x - h(i - 1)) : 0.0; };
        const auto ln = [&](double x) { return i + 1 < n() ? std::fabs(h(i + 1) - x) : 0.0; };
        // An octave becomes a fourth without any pricing if neither neighbour is more than 12 away
        // from it. With melody 60, a note at 48 and neighbours 50 and 57, it moves to 55.
        if (perfect && d == 12 && contains(list, mm - 5) && std::max(lp(mm - 5), ln(mm - 5)) <= 12) {
          notes[i].pitch = mm - 5;
          wrote = true;
          continue;
        }
        // A fourth whose steps are at most 12 is final for this sweep.
        if (perfect && d == 5 && std::max(lp(hh), ln(hh)) <= 12) continue;
        // Weighs the step in, the move itself and the step out, plus 6 for anything but a fourth.
        const auto g = [&](double x) {
          return 0.42 * leap_weight(lp(x)) + 0.28 * std::fabs(x - hh) + 0.58 * leap_weight(ln(x)) +
                 (mm - x == 5 ? 0 : 6);
        };
        std::vector<double> scored;
        if (perfect) scored.push_back(hh);
        for (const double x : list) append_unique(scored, x);
        const double own = g(hh);
        double choice = hh;
        double best = own;
        for (const double x : scored)
          if (g(x) + 0.000001 < best) {
            choice = x;
            best = g(x);
          }
        if (choice != hh) {
          // A note already on a fourth or octave needs a gain of at least 2, except when an octave
          // turns into a fourth.
          if (perfect && !(choice == mm - 5 && d == 12) && own - best < 2) continue;
          notes[i].pitch = choice;
          wrote = true;
          continue;
        }
        // Reached when no target was cheaper than staying. A note on neither interval is still
        // moved to the best-ranked target: with melody 60, a first note at 53 ranks 55 at 2 and 48
        // at 5 + 8 = 13, so it goes to 55.
        if (!perfect) {
          const auto key = [&](double x) {
            return std::fabs(x - hh) + (i > 0 ? 0.35 * std::fabs(x - h(i - 1)) : 0) + (mm - x == 5 ? 0 : 8);
          };
          std::stable_sort(list.begin(), list.end(), [&](double a, double b) { return key(a) < key(b); });
          if (list.front() != hh) {
            notes[i].pitch = list.front();
            wrote = true;
          }
        }
      }
      if (!wrote) break;
    }
  }
};

}  // namespace

// An infinite present cost passes against any finite best, so an inadmissible note is replaced
// whenever a candidate exists.
bool class_repair_pays(double current_cost, double best_cost) { return current_cost - best_cost >= 12; }

bool adopts_candidate_path(double current_total, double path_total) { return current_total - path_total >= 18; }

double power_chords_below_repair_cost(double x, double current, double melody, double bass_floor) {
  // The cost reads neither notes nor arguments, so empty ones will do. The ceiling is set to 96
  // and no scale applies.
  std::vector<types::Note> none;
  const PowerChordsBelowArgs args{};
  const SingleBelow pass{none, args, std::nullopt, bass_floor, 96, 0};
  return pass.repair_cost(x, current, melody);
}

double power_chords_below_note_cost(double x, double current, double melody, double bass_floor) {
  std::vector<types::Note> none;
  const PowerChordsBelowArgs args{};
  const SingleBelow pass{none, args, std::nullopt, bass_floor, 96, 0};
  return pass.note_cost(x, current, melody);
}

// Pulls the one voice below the melody onto fourths and octaves under it, free of big leaps and the low register.
void run_output_adapter_power_chords_single_below_finalization_passes(std::vector<OutputHarmonyVoice>& voices,
                                                                      std::size_t,
                                                                      const PowerChordsBelowArgs& args) {
  if (!power_chords_support::power_chords_gate(args.melodyNotes, args.preset, args.placement, "below", voices.size(),
                                               1) ||
      voices[0].notes.empty())
    return;
  // The pass refers to the voice's own notes, so the stages change the caller's data directly.
  SingleBelow pass{voices[0].notes, args, interval_pass_support::reduced_scale(args.scalePitchClasses),
                   args.harmonyMinPitchBass, rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 0),
                   args.tonic.value_or(0)};
  // The order matters. Single notes are repaired before the line is searched, the leap stages act
  // on what those leave, and fourth_preference comes last. It accepts steps up to 12, and no leap
  // stage runs after it to undo that.
  pass.class_repair();
  pass.candidate_path();
  pass.octave_floor();
  pass.parallel_repair();
  pass.leap_pairs();
  pass.leap_minimising_path();
  pass.lexicographic_path();
  pass.fourth_preference();
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct PairFacts {
  double m = 0;
  // The pitch class of the melody note m, compared directly with the chord's and the voices'
  // classes.
  double q = 0;
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> tones;
};

struct PairOption {
  double x0 = 0;
  double x1 = 0;
  double cost = 0;
  // The melody pitch travels with the option so that pair_transition can work out interval classes
  // at both ends.
  double m = 0;
};

// Steps the floor down under a low melody to leave room for the fourth: at melody 41 the floor is
// 35 and the fourth is 36.
double pair_upper_floor(double m) {
  if (m <= 41) return 35;
  if (m <= 43) return 36;
  if (m <= 46) return 38;
  if (m <= 50) return 39;
  return 40;
}

// Leaves room for the octave under a low melody: at 41 the floor is 28 and the octave is 29. The
// configured bass floor applies only above 55.
double pair_lower_floor(double m, double bass_floor) {
  if (m <= 41) return 28;
  if (m <= 43) return 29;
  if (m <= 46) return 31;
  if (m <= 50) return 33;
  if (m <= 55) return 36;
  return bass_floor;
}

// Nothing is added below 10 semitones; 10 adds 104 and 12 adds 290. The lower voice's version is
// milder, with 80 and 234.
double leap_upper(double e) {
  if (e >= 24) return (e - 23) * 52 + 860;
  if (e >= 19) return (e - 18) * 36 + 540;
  if (e >= 12) return (e - 11) * 30 + 260;
  if (e >= 10) return (e - 9) * 16 + 88;
  return 0;
}

double leap_lower(double e) {
  if (e >= 24) return (e - 23) * 42 + 760;
  if (e >= 19) return (e - 18) * 30 + 460;
  if (e >= 12) return (e - 11) * 24 + 210;
  if (e >= 10) return (e - 9) * 16 + 64;
  return 0;
}

// Prices the move of both voices between neighbouring notes. From 55/48 under 60 to 57/50 under 62
// it gives 4.28 - 18 - 20 - 6 - 6 - 16 = -61.72, so steady parallel motion is rewarded.
double pair_transition(const PairOption& a, const PairOption& b) {
  const double e0 = std::fabs(b.x0 - a.x0);
  const double e1 = std::fabs(b.x1 - a.x1);
  double t = (1.12 * e0 + 1.02 * e1) + (leap_upper(e0) + leap_lower(e1));
  if (e0 >= 12 && e1 >= 12) t += 220;
  const auto cls = [](double mm, double x) { return jsmath::js_rem12(std::fabs(mm - x)); };
  const double a0 = cls(a.m, a.x0), b0 = cls(b.m, b.x0), a1 = cls(a.m, a.x1), b1 = cls(b.m, b.x1);
  const auto perfect = [](double c) { return c == 0 || c == 5; };
  if (perfect(a0) && perfect(b0)) t -= 18;
  if (perfect(a1) && perfect(b1)) t -= 20;
  if (a0 == b0) t -= 6;
  if (a1 == b1) t -= 6;
  // Measures how much the gap between the two voices changes; 5 semitones or more start to cost.
  const double s = std::fabs((b.x0 - b.x1) - (a.x0 - a.x1));
  if (s >= 12) t += 180;
  else if (s >= 8) t += 84;
  else if (s >= 5) t += 28;
  const double w = std::fabs(b.x0 - b.x1);
  // Voices within 4 semitones of each other pay extra when the lower one is at 55 or under.
  if (w <= 4 && std::min(b.x0, b.x1) <= 55) t += 160;
  const double wc = jsmath::js_rem12(w);
  if (w <= 8 && (wc == 1 || wc == 6 || wc == 11)) t += 240;
  if (e0 <= 5 && e1 <= 5) t -= 16;
  return t;
}

struct PairBelow {
  const PowerChordsBelowArgs& args;
  std::optional<std::vector<double>> scale;
  // Indexed by voice, upper first. The comparisons ask whether a pitch is greater, so a NaN
  // ceiling sets no limit.
  double ceiling[2];

  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }
  double floor_of(int v, double m) const {
    return v == 0 ? pair_upper_floor(m) : pair_lower_floor(m, args.harmonyMinPitchBass);
  }

  // Lists a voice's allowed distances that fit the range, ordered by movement plus a bias. With
  // melody 60 and the upper voice at 48, the fourth 55 has key 7 and the octave 48 has key 38, so
  // the fourth leads.
  std::vector<double> voice_candidates(int v, double m, double p) const {
    std::vector<std::pair<double, double>> keyed;
    const std::vector<double> gaps = v == 0 ? std::vector<double>{5, 12} : std::vector<double>{12, 17, 24};
    for (const double d : gaps) {
      const double x = m - d;
      if (x < floor_of(v, m) || x > ceiling[v]) continue;
      double key = std::fabs(x - p);
      if (v == 0 && d == 12) key += 38;
      if (v == 1) key += d == 12 ? 18 : (d == 17 ? 12 : 42);
      keyed.emplace_back(key, x);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    for (const auto& k : keyed) out.push_back(k.second);
    // Keeps the list non-empty. pair_cost applies the same range and distances, so it refuses this
    // pitch.
    if (out.empty()) out.push_back(p);
    return out;
  }

  // Prices x0 over x1 against the reference pitches r0 and r1. For 55/48 under melody 60 with root
  // 0 and fifth 7, no movement and no scale, the voices give -38 and -32, the fifth between them
  // -26, the melody class in the bass -28, and the chord terms -72 and -12: -208 in all.
  double pair_cost(double x0, double x1, double r0, double r1, const PairFacts& f) const {
    const double m = f.m;
    const double xs[2] = {x0, x1};
    const double rs[2] = {r0, r1};
    double cost = 0;
    for (int v = 0; v < 2; ++v) {
      const double x = xs[v];
      const double d = std::fabs(x - m);
      const double c = jsmath::js_rem12(d);
      const bool in_set = v == 0 ? (d == 5 || d == 12) : (d == 12 || d == 17 || d == 24);
      // Each voice must be under the melody, in range and at one of its set distances, or the
      // whole pair is forbidden.
      if (x >= m || x < floor_of(v, m) || x > ceiling[v] || !(c == 0 || c == 5) || !in_set) return kInf;
      const double p = pc(x);
      cost += 1.1 * std::fabs(x - rs[v]);
      const double role = v == 0 ? (d == 5 ? 0 : 20) : (d == 12 ? 0 : (d == 17 ? 12 : 24));
      cost += 2 * role;
      cost += c == 5 ? -24 : -18;
      if (scale && !contains(*scale, p)) cost += 18;
      if (f.root && p == *f.root) cost -= 6;
      if (f.fifth && p == *f.fifth) cost -= 6;
      if (!f.tones.empty()) cost += contains(f.tones, p) ? -8 : 16;
    }
    // Crossed or equal voices are forbidden.
    if (x1 >= x0) return kInf;
    const double g = jsmath::js_rem12(x0 - x1);
    const double p0 = pc(x0);
    const double p1 = pc(x1);
    const double d0 = m - x0;
    const double d1 = m - x1;
    if (g == 0) cost += 36;
    if (g == 5 || g == 7) cost -= 26;
    // Two voices of one class leave the pair without a second tone and cost 240, on top of the 36
    // above.
    if (p0 == p1) cost += 240;
    if (p0 == f.q) cost -= 18;
    if (p1 == f.q) cost -= 28;
    if (f.root && f.fifth) {
      // When the melody is the root or fifth, 5 and 12 below is the favoured shape and 12 and 17
      // below is discouraged.
      const bool on = f.q == *f.root || f.q == *f.fifth;
      if (on && d0 == 5 && d1 == 12) cost -= 72;
      if (on && d0 == 12 && d1 == 17) cost += 96;
      for (const double p : {p0, p1})
        if (p == *f.root || p == *f.fifth) cost -= 6;
    }
    return cost;
  }

  // Decides whether the first step prices this index again. A marked pair is not condemned by it:
  // it still competes and stays unless another saves enough.
  bool searched(double u, double l, double m) const {
    const auto marked = [&](double x, double floor) {
      const double c = jsmath::js_rem12(std::fabs(x - m));
      return x >= m || x < floor || !in_scale(x) || c == 1 || c == 3 || c == 4 || c == 5 || c == 6 || c == 8 ||
             c == 9 || c == 11;
    };
    const double w = std::fabs(u - l);
    const double wc = jsmath::js_rem12(w);
    return marked(u, pair_upper_floor(m)) || marked(l, pair_lower_floor(m, args.harmonyMinPitchBass)) || l >= u ||
           (w <= 4 && l <= 55) || (w <= 8 && (wc == 1 || wc == 6 || wc == 11));
  }
};

}  // namespace

// Holds the two voices below the melody on fourths and octaves under it.
void run_output_adapter_power_chords_pair_below_finalization_passes(std::vector<OutputHarmonyVoice>& voices,
                                                                    std::size_t voice_count,
                                                                    const PowerChordsBelowArgs& args) {
  if (!power_chords_support::power_chords_gate(args.melodyNotes, args.preset, args.placement, "below", voices.size(),
                                               2) ||
      voice_count != 2 || args.chordStates.empty())
    return;
  // Voice 0 is taken as the upper and voice 1 as the lower of the two.
  auto& up = voices[0].notes;
  auto& low = voices[1].notes;
  const std::size_t n = std::min(up.size(), low.size());
  if (n == 0) return;
  const PairBelow pass{args,
                       interval_pass_support::reduced_scale(args.scalePitchClasses),
                       {rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 0),
                        rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1)}};
  // The lookup is built over this local copy, which stays alive for the whole pass.
  const std::vector<cm::MetaChordState> states(args.chordStates.begin(), args.chordStates.end());
  const cm::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  const auto facts_at = [&](std::size_t t) {
    PairFacts f;
    // Melody and chord are both read at the upper voice's start time, also for the lower voice.
    f.m = interval_pass_support::melody_pitch_at(args.melodyNotes, t, up[t].start);
    f.q = pc(f.m);
    const auto info = cm::resolve_chord_info_at_time_or_index(lookup, 0, up[t].start, tonic);
    f.root = info.rootPc;
    f.fifth = info.fifthPc;
    // With root and fifth known, those two alone count as chord tones; otherwise all classes of
    // the chord do.
    f.tones = (f.root && f.fifth) ? std::vector<double>{*f.root, *f.fifth} : info.pcs;
    return f;
  };
  // First step: each index is improved alone, without regard to its neighbours.
  for (std::size_t t = 0; t < n; ++t) {
    const PairFacts f = facts_at(t);
    const double u = up[t].pitch;
    const double l = low[t].pitch;
    if (!pass.searched(u, l, f.m)) continue;
    const double current = pass.pair_cost(u, l, u, l, f);
    double best = current;
    std::pair<double, double> pick{u, l};
    for (const double x0 : pass.voice_candidates(0, f.m, u))
      for (const double x1 : pass.voice_candidates(1, f.m, l)) {
        const double k = pass.pair_cost(x0, x1, u, l, f);
        if (std::isfinite(k) && k + 1e-6 < best) {
          best = k;
          pick = {x0, x1};
        }
      }
    // Needs a saving of 14. A forbidden present pair has infinite cost, so any legal pair replaces
    // it.
    if (pick != std::pair{u, l} && current - best >= 14) {
      up[t].pitch = pick.first;
      low[t].pitch = pick.second;
    }
  }
  // A single note has no neighbours, so the path search would add nothing.
  if (n < 2) return;
  std::vector<std::vector<PairOption>> options(n);
  std::vector<double> reference(n);
  std::vector<PairOption> current(n);
  // Second step: costs are taken afresh from the pitches the first step left, and these serve as
  // the new references.
  for (std::size_t t = 0; t < n; ++t) {
    const PairFacts f = facts_at(t);
    const double u = up[t].pitch;
    const double l = low[t].pitch;
    const double c = pass.pair_cost(u, l, u, l, f);
    // Gives a forbidden pair a large finite cost, so the present line still has a total to
    // compare.
    reference[t] = std::isfinite(c) ? c : 20000;
    current[t] = {u, l, c, f.m};
    for (const double x0 : pass.voice_candidates(0, f.m, u))
      for (const double x1 : pass.voice_candidates(1, f.m, l)) {
        const double k = pass.pair_cost(x0, x1, u, l, f);
        if (std::isfinite(k)) options[t].push_back({x0, x1, k, f.m});
      }
    std::stable_sort(options[t].begin(), options[t].end(),
                     [](const PairOption& a, const PairOption& b) { return a.cost < b.cost; });
    // One index without a legal pair cancels the path search; what the first step wrote remains.
    if (options[t].empty()) return;
  }
  std::vector<std::vector<double>> cost(n);
  std::vector<std::vector<std::optional<std::size_t>>> back(n);
  for (std::size_t t = 0; t < n; ++t) {
    cost[t].assign(options[t].size(), kInf);
    back[t].assign(options[t].size(), std::nullopt);
  }
  for (std::size_t k = 0; k < options[0].size(); ++k) cost[0][k] = options[0][k].cost;
  for (std::size_t t = 1; t < n; ++t)
    for (std::size_t k = 0; k < options[t].size(); ++k)
      for (std::size_t j = 0; j < options[t - 1].size(); ++j) {
        if (!std::isfinite(cost[t - 1][j])) continue;
        const double total = (cost[t - 1][j] + options[t][k].cost) + pair_transition(options[t - 1][j], options[t][k]);
        // The margin keeps the earlier predecessor when two totals differ by rounding alone.
        if (cost[t][k] > total + 1e-6) {
          cost[t][k] = total;
          back[t][k] = j;
        }
      }
  std::optional<std::size_t> end;
  double best = kInf;
  for (std::size_t k = 0; k < options[n - 1].size(); ++k)
    if (cost[n - 1][k] + 1e-6 < best) {
      best = cost[n - 1][k];
      end = k;
    }
  if (!end || !std::isfinite(best)) return;
  std::vector<std::pair<double, double>> path(n);
  std::size_t k = *end;
  for (std::size_t t = n; t-- > 0;) {
    path[t] = {options[t][k].x0, options[t][k].x1};
    if (t > 0) {
      // Returns before the second step has written anything.
      if (!back[t][k]) return;
      k = *back[t][k];
    }
  }
  // Totals the present line with the same transitions as the path.
  double total = reference[0];
  for (std::size_t t = 1; t < n; ++t) total = (total + reference[t]) + pair_transition(current[t - 1], current[t]);
  // The path must save at least 26 over the line left by the first step.
  if (!(total - best >= 26)) return;
  for (std::size_t t = 0; t < n; ++t) {
    up[t].pitch = path[t].first;
    low[t].pitch = path[t].second;
  }
}

double power_chords_pair_below_cost(double x0, double x1, double melody, std::optional<double> root,
                                    std::optional<double> fifth) {
  PowerChordsBelowArgs args;
  // This floor takes effect for melodies above 55; lower ones use the fixed steps.
  args.harmonyMinPitchBass = 28;
  const PairBelow pass{args, std::nullopt, {84, 84}};
  PairFacts f;
  f.m = melody;
  f.q = pc(melody);
  f.root = root;
  f.fifth = fifth;
  if (root && fifth) f.tones = {*root, *fifth};
  // The pair is its own reference, so no movement is charged.
  return pass.pair_cost(x0, x1, x0, x1, f);
}

double power_chords_pair_below_step(double a0, double a1, double am, double b0, double b1, double bm) {
  // The zeros fill the cost field, which pair_transition does not read.
  return pair_transition({a0, a1, 0, am}, {b0, b1, 0, bm});
}

}  // namespace harmony_core::engine::output_adapter_power_chords_below_family
