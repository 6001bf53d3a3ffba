#include "families/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "families/counterpoint/counterpoint_1v_below_vertical.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_answer_reuse_cleanup {

namespace {

namespace cv = counterpoint_1v_below_vertical;
constexpr double kInf = std::numeric_limits<double>::infinity();

double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

}  // namespace

void run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint1vBelowAnswerReuseArgs& args) {
  // Varies a counter note that keeps answering the same melody pitch with the same pitch.
  if (args.melodyNotes.empty() || !args.scalePitchClasses || args.scalePitchClasses->empty()) return;
  if (args.preset != "counterpoint" || args.placement != "below" || voice_count != 1 || voices.empty()) return;
  auto& notes = voices[0].notes;
  if (notes.size() < 2) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(notes.size(), 7350)) return;
  const auto scale = cv::scale_set(args.scalePitchClasses);
  const auto minor = cv::minor_key(args.tonic, args.scalePitchClasses);
  const std::vector<double> scale_list(args.scalePitchClasses->begin(), args.scalePitchClasses->end());
  // The melody pitch each note answers (the notes' starts stay as they are).
  std::vector<double> melody_of(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) melody_of[i] = cv::melody_pitch(args.melodyNotes, i, notes[i].start);
  // How often each melody pitch was answered with each pitch by the notes
  // before the present one, as they stand once their turn is over (a NaN
  // pitch answers nothing and is answered by nothing).
  std::map<std::pair<double, double>, std::size_t> answers;
  const auto answer_key = [](double m, double p) { return std::pair(m + 0.0, p + 0.0); };
  const auto record = [&](std::size_t i) {
    if (!std::isnan(melody_of[i]) && !std::isnan(notes[i].pitch)) ++answers[answer_key(melody_of[i], notes[i].pitch)];
  };
  record(0);
  const auto chord_index = cv::chord_times(args.chordStates);
  for (std::size_t i = 1; i < notes.size(); record(i), ++i) {
    const double s = notes[i].start;
    const double m = melody_of[i];
    const double p = notes[i].pitch;
    const double g0 = m - p;
    std::size_t reused = 0;
    if (!std::isnan(m) && !std::isnan(p)) {
      const auto found = answers.find(answer_key(m, p));
      if (found != answers.end()) reused = found->second;
    }
    if (reused == 0 || (reused == 1 && g0 > 10)) continue;
    const double prev = notes[i - 1].pitch;
    const bool has_next = i + 1 < notes.size();
    const double next = has_next ? notes[i + 1].pitch : 0;
    const auto chord = cv::chord_at(chord_index, args.tonic, s);
    const cv::VerticalContext ctx{m, scale_list, minor, &chord, cv::strong_beat(s)};
    std::vector<double> cands{p};
    for (double o : {-12.0, -10.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 10.0,
                     12.0})
      cv::push_unique(cands, p + o);
    for (double o : {4.0, 5.0, 7.0, 8.0, 9.0, 10.0, 12.0, 14.0, 17.0}) cv::push_unique(cands, m - o);
    if (!chord.pitchClasses.empty())
      for (double a : {p, m - 12, m - 7}) cv::add_chord_octaves(cands, chord.pitchClasses, a);
    std::vector<double> choices;
    for (double q : cands)
      if (!cv::raises(cv::evaluate(ctx, q), {"minor_restatement_below", "weak_chord_identity_below"}))
        choices.push_back(q);
    if (choices.empty()) choices = cands;
    const double floor = cv::register_floor(m, args.harmonyMinPitchBass);
    const auto cost = [&](double q) {
      const double g = m - q;
      if (std::fabs(q - prev) > 7 || q >= m || q < floor || q > args.belowVoice0Ceiling ||
          std::find(scale->begin(), scale->end(), pc(q)) == scale->end())
        return kInf;
      double c = 0.7 * std::fabs(q - p);
      if (!chord.pitchClasses.empty())
        c += std::find(chord.pitchClasses.begin(), chord.pitchClasses.end(), pc(q)) != chord.pitchClasses.end() ? -12
                                                                                                            : 10;
      if (g <= 4)
        c += 120;
      else if (g <= 6)
        c += 70;
      else if (g <= 9)
        c += 28;
      else if (g >= 11 && g <= 18)
        c -= 18;
      if (std::fabs(g0 - g) <= 1) c += 42;
      const double d = jsmath::js_rem12(std::fabs(m - q));
      if (g <= 8 && (d == 1 || d == 6 || d == 11))
        c += 280;
      else if (g <= 6 && (d == 2 || d == 10))
        c += 90;
      if (q == prev) c += 32;
      if (has_next) {
        const double u = std::fabs(q - next);
        if (u > 7) c += 200;
        if (u >= 12)
          c += 140;
        else if (u >= 8)
          c += 28;
        if (q == next) c += 24;
      }
      // Each earlier note that answered m with p stands at q only when p does.
      if (q == p)
        for (std::size_t k = 0; k < reused; ++k) c += 120;
      return c - 6 * cv::evaluate(ctx, q).scoreAdjustment;
    };
    const auto best = cv::cheapest_alternative(p, choices, cost);
    if (best.pitch != p && change_pays(best.currentCost, best.cost)) notes[i].pitch = best.pitch;
  }
}

bool change_pays(double current, double best) { return std::isfinite(best) && current - best >= 20; }

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_answer_reuse_cleanup
