/*
 * Repairs notes of the one counter-voice below the melody in a single walk from first to last,
 * writing pitches in place. A note is left alone unless its vertical evaluation or the semitone
 * and octave tests find a fault. For a faulty note the pass gathers pitches around it, keeps those
 * that fit range and scale, prefers the ones without a fault, and moves to the cheapest only if
 * change_pays accepts the saving. Each note is therefore weighed against a predecessor that is
 * already settled and a successor still at its old pitch.
 */
#include "families/counterpoint/output_adapter_counterpoint_1v_below_chord_identity_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/counterpoint/counterpoint_1v_below_vertical.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup {

namespace {

namespace cv = counterpoint_1v_below_vertical;
constexpr double kInf = std::numeric_limits<double>::infinity();

double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
// True for a semitone in either direction and for its octave relatives: distances 1, 11 and 13 all
// match, the last because 13 leaves 1.
bool semitone(double m, double q) {
  const double d = jsmath::js_rem12(std::fabs(m - q));
  return d == 1 || d == 11;
}

}  // namespace

void run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint1vBelowChordIdentityArgs& args) {
  // Moves counter notes that blur the planned chord or clash with the melody to the cheapest clean pitch under it.
  if (args.melodyNotes.empty() || args.preset != "counterpoint" || args.placement != "below" || voice_count != 1 ||
      voices.empty())
    return;
  auto& notes = voices[0].notes;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(notes.size(), 4200)) return;
  const auto scale = cv::scale_set(args.scalePitchClasses);
  const auto minor = cv::minor_key(args.tonic, args.scalePitchClasses);
  std::vector<double> scale_list;
  // Without a scale this list stays empty, and the scale test on the candidates below lets every
  // pitch class through.
  if (args.scalePitchClasses) scale_list.assign(args.scalePitchClasses->begin(), args.scalePitchClasses->end());
  const auto chord_index = cv::chord_times(args.chordStates);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double s = notes[i].start;
    const double p = notes[i].pitch;
    const double m = cv::melody_pitch(args.melodyNotes, i, s);
    const auto chord = cv::chord_at(chord_index, args.tonic, s);
    const cv::VerticalContext ctx{m, scale_list, minor, &chord, cv::strong_beat(s)};
    const auto own = cv::evaluate(ctx, p);
    const bool faulty = cv::raises(own, {"unsupported_dissonance_against_melody", "severe_melody_pair_below",
                                         "placement_violation", "minor_restatement_below", "weak_chord_identity_below"}) ||
                        semitone(m, p) || (m > p && pc(p) == pc(m));
    if (!faulty) continue;
    const bool has_prev = i > 0;
    const bool has_next = i + 1 < notes.size();
    const double prev = has_prev ? notes[i - 1].pitch : 0;
    const double next = has_next ? notes[i + 1].pitch : 0;
    const bool has_route = i < args.tier3VoicePitches.size();
    const double route = has_route ? args.tier3VoicePitches[i] : 0;
    std::vector<double> cands{p};
    if (has_route) cv::push_unique(cands, route);
    std::vector<double> seeds{p};
    if (has_route) seeds.push_back(route);
    for (double o : {3.0, 4.0, 5.0, 7.0, 9.0}) seeds.push_back(m - o);
    if (has_prev) seeds.push_back(prev);
    if (has_next) seeds.push_back(next);
    // Each seed spreads up to an octave either way: p = 60 alone yields pitches from 48 to 72.
    // Range and scale are tested only afterwards.
    for (double x : seeds)
      for (double o : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
        cv::push_unique(cands, x + o);
    for (double o : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 14.0}) cv::push_unique(cands, m - o);
    if (!chord.pitchClasses.empty())
      for (double a : {p, m, m - 7}) cv::add_chord_octaves(cands, chord.pitchClasses, a);
    const double floor = cv::register_floor(m, args.harmonyMinPitchBass);
    std::vector<double> admissible;
    for (double q : cands)
      if (q < m && q >= floor && q <= args.belowVoice0Ceiling &&
          (!scale || std::find(scale->begin(), scale->end(), pc(q)) != scale->end()))
        admissible.push_back(q);
    if (admissible.empty()) continue;
    std::vector<double> clean;
    for (double q : admissible) {
      const auto e = cv::evaluate(ctx, q);
      if (!cv::raises(e, {"placement_violation", "minor_restatement_below", "severe_melody_pair_below",
                          "weak_chord_identity_below", "unsupported_dissonance_against_melody"}) &&
          pc(q) != pc(m) && !semitone(m, q))
        clean.push_back(q);
    }
    // When no admissible pitch is free of faults, the faulty ones are still compared and the cost
    // decides among them.
    const auto& choices = clean.empty() ? admissible : clean;
    const auto cost = [&](double q) {
      // A leap over 7 from the previous note is ruled out, while one to the next note is only
      // priced, since that note may still move on its own turn.
      if (has_prev && std::fabs(q - prev) > 7) return kInf;
      double c = 0.9 * std::fabs(q - p) - 10 * cv::evaluate(ctx, q).scoreAdjustment;
      if (semitone(m, q)) c += 5000;
      if (has_prev) c += 0.6 * std::fabs(q - prev);
      if (has_next) {
        const double u = std::fabs(q - next);
        if (u > 7) c += 200;
        // A gap of 7 to the next note adds 2.45, a gap of 8 adds 202.8, and a gap of 12 adds 332,
        // from 200 + 120 + 12.
        c += u < 12 ? 0.35 * u : 120 + 12 * (u - 11);
      }
      return c;
    };
    const auto best = cv::cheapest_alternative(p, choices, cost);
    if (best.pitch != p && change_pays(best.currentCost, best.cost)) notes[i].pitch = best.pitch;
  }
}

// With 40 against 16 the note moves, with 40 against 17 it stays. Two infinite costs subtract to
// NaN, which fails the comparison, so the note stays then too.
bool change_pays(double current, double best) { return current - best >= 24; }

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup
