#include "families/counterpoint/output_adapter_counterpoint_1v_below_answer_reuse_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/counterpoint/counterpoint_1v_below_vertical.hpp"
#include "harmony_core/jsmath.hpp"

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
  const auto scale = cv::scale_set(args.scalePitchClasses);
  const auto minor = cv::minor_key(args.tonic, args.scalePitchClasses);
  const std::vector<double> scale_list(args.scalePitchClasses->begin(), args.scalePitchClasses->end());
  const auto melody_at = [&](std::size_t i) { return cv::melody_pitch(args.melodyNotes, i, notes[i].start); };
  const auto chord_index = cv::chord_times(args.chordStates);
  for (std::size_t i = 1; i < notes.size(); ++i) {
    const double s = notes[i].start;
    const double m = melody_at(i);
    const double p = notes[i].pitch;
    const double g0 = m - p;
    std::vector<std::size_t> reuse;
    for (std::size_t j = 0; j < i; ++j)
      if (melody_at(j) == m && notes[j].pitch == p) reuse.push_back(j);
    if (reuse.empty() || (reuse.size() == 1 && g0 > 10)) continue;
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
      for (std::size_t j : reuse)
        if (notes[j].pitch == q) c += 120;
      return c - 6 * cv::evaluate(ctx, q).scoreAdjustment;
    };
    const auto best = cv::cheapest_alternative(p, choices, cost);
    if (best.pitch != p && change_pays(best.currentCost, best.cost)) notes[i].pitch = best.pitch;
  }
}

bool change_pays(double current, double best) { return std::isfinite(best) && current - best >= 20; }

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_answer_reuse_cleanup
