/*
 * Gives each note of the single counter-voice below the melody a last chance to move to a more
 * consonant scale pitch. Walking from first to last, the pass lists the pitches that fit register,
 * scale and both neighbours, scores them with consonance_score, and changes the note in place when
 * beats accepts a rival. Chord classes only add a small bonus, so notes without a known chord are
 * handled too. Earlier results feed later ones through the previous pitch and the recent history.
 */
#include "families/counterpoint/output_adapter_counterpoint_1v_below_consonance_finalization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "families/counterpoint/counterpoint_1v_below_vertical.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_consonance_finalization {

namespace {

double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
double sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }
bool has(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// The chord's classes at a note: root, third and fifth of the latest usable state.
std::vector<double> chord_classes(const counterpoint_1v_below_vertical::ChordTimes& states, double tonic,
                                  double start) {
  // The added 0.01 lets a chord that starts a hair after the note still count for it. A state
  // whose symbol gives no root or quality returns nullopt and is not used.
  return states
      .find(start + 0.01,
            [&](const output_adapter_pass_values::ChordStateRecord& s) -> std::optional<std::vector<double>> {
              const auto interval = chord_metadata::chord_root_interval(s.chord);
              const auto quality = chord_metadata::chord_quality(s.chord);
              if (!interval || !quality) return std::nullopt;
              // With tonic 2, interval 7 and quality minor the classes come out as 9, 0 and 4. A
              // quality other than the three named here gets a major third and a perfect fifth.
              const double r = pc(tonic + *interval);
              const double third = (*quality == "minor" || *quality == "diminished") ? 3 : 4;
              const double fifth = *quality == "diminished" ? 6 : (*quality == "augmented" ? 8 : 7);
              std::vector<double> out;
              for (double c : {r, pc(r + third), pc(r + fifth)})
                if (!has(out, c)) out.push_back(c);
              return out;
            })
      .value_or(std::vector<double>{});
}


}  // namespace

double consonance_score(const ConsonanceScoreInput& in, double p) {
  const double iv = pc(in.melody - p);
  double score = 0;
  if (iv == 3 || iv == 9)
    score = 100;
  else if (iv == 4 || iv == 8)
    score = 95;
  else if (iv == 5)
    score = 70;
  else if (iv == 7)
    score = 65;
  else if (iv == 0)
    score = 20;
  else if (iv == 2 || iv == 10)
    score = -30;
  else if (iv == 1 || iv == 11)
    score = -60;
  else if (iv == 6)
    score = -70;
  if (has(in.chord, pc(p))) score += 6;
  if (in.previous) {
    const double dm = in.melody - in.previousMelody;
    const double dv = p - *in.previous;
    // Motion counts only when the melody moves. From 67 over 60 to 69 over 62 both voices rise by
    // 2, which costs 20, and a fifth follows a fifth, which costs 25 more, so the base score of 65
    // falls to 20.
    if (dm != 0) {
      if (dv == 0)
        score += 12;
      else if (sign(dm) != sign(dv))
        score += 15;
      else
        score -= std::fabs(dm) == std::fabs(dv) ? 20 : 8;
      if (sign(dm) == sign(dv) && dv != 0) {
        const double before = pc(in.previousMelody - *in.previous);
        if ((before == 0 || before == 7) && (iv == 0 || iv == 7)) score -= 25;
      }
    }
  }
  if (in.history.size() >= 2) {
    // One earlier use is free; two cost 8 and three cost 16.
    const auto k = std::count(in.history.begin(), in.history.end(), p);
    if (k >= 2) score -= 8.0 * static_cast<double>(k - 1);
  }
  return score;
}

void run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint1vBelowConsonanceArgs& args) {
  // Moves counter notes to a clearly more consonant scale pitch under the melody, within a seventh of their neighbours.
  if (args.melodyNotes.empty() || !args.scalePitchClasses || args.scalePitchClasses->empty()) return;
  if (args.preset != "counterpoint" || args.placement != "below" || voice_count != 1 || voices.empty()) return;
  auto& notes = voices[0].notes;
  if (notes.empty()) return;
  std::vector<double> scale;
  for (double s : *args.scalePitchClasses)
    if (!has(scale, pc(s))) scale.push_back(pc(s));
  const double tonic = args.tonic.value_or(0.0);
  const double ceiling = args.belowVoice0Ceiling;
  const auto chord_index = counterpoint_1v_below_vertical::chord_times(args.chordStates);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double M = counterpoint_1v_below_vertical::melody_pitch(args.melodyNotes, i, notes[i].start);
    const auto chord = chord_classes(chord_index, tonic, notes[i].start);
    const bool has_prev = i > 0;
    const bool has_next = i + 1 < notes.size();
    const double prev = has_prev ? notes[i - 1].pitch : 0;
    const double next = has_next ? notes[i + 1].pitch : 0;
    const double floor = counterpoint_1v_below_vertical::register_floor(M, args.harmonyMinPitchBass);
    if (floor > ceiling) continue;
    // Leaps are limited to 7 on both sides, so a note between distant neighbours may have no
    // candidate. It then keeps its pitch, even if that pitch breaks these limits itself.
    const auto fits = [&](double p) {
      return p >= floor && p <= ceiling && p < M && has(scale, pc(p)) && (!has_prev || std::fabs(p - prev) <= 7) &&
             (!has_next || std::fabs(p - next) <= 7);
    };
    std::vector<double> cands;
    // Whole pitches from the floor; the melody bounds them from above.
    for (double p = floor; p <= ceiling && p < M && cands.size() < 256; p += 1)
      if (fits(p)) cands.push_back(p);
    if (cands.empty()) continue;
    std::vector<double> history;
    for (std::size_t j = i >= 8 ? i - 8 : 0; j < i; ++j) history.push_back(notes[j].pitch);
    // The input borrows chord and history, so both must outlive it. For the first note
    // previousMelody is 0 and goes unread, because previous is empty.
    ConsonanceScoreInput in{M, chord, has_prev ? std::optional<double>(prev) : std::nullopt,
                            has_prev ? counterpoint_1v_below_vertical::melody_pitch(args.melodyNotes, i - 1, notes[i - 1].start) : 0, history};
    const double c = notes[i].pitch;
    double best = fits(c) ? consonance_score(in, c) : -std::numeric_limits<double>::infinity();
    double choice = c;
    for (double p : cands) {
      if (p == c) continue;
      const double sc = consonance_score(in, p);
      // The margin applies to the best so far, not to the original pitch, so the rising order of
      // candidates matters: starting from 65, rivals scoring 95 and then 97 leave the one with 95
      // in place.
      if (beats(sc, best)) {
        best = sc;
        choice = p;
      }
    }
    if (choice != c) notes[i].pitch = choice;
  }
}

// A best of 95 survives a rival at 98 and yields to one at 99.
bool beats(double score, double best) { return score > best + 3; }

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_consonance_finalization
