/*
 * Runs the global check on the exported form of the voices, then re-chooses both pitches at
 * positions where it reports voice 0 as out of range or harsh. The range context supplies sides
 * and ceilings to the check, and the same ceilings limit the repair. All findings come from one
 * analysis made before the first change, but each repair reads the current pitches, so a second
 * finding at a position starts from the first one's result. Candidates are chord tones only, and
 * the cheapest pair that passes the interval tests is written.
 */
#include "families/quartal/output_adapter_quartal_2v_below_machine_clear.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/output_adapter_export_checks.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "analysis/final_export_windowing.hpp"
#include "analysis/global_machine_clear_analysis.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_below_machine_clear {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;
namespace rp = output_adapter_range_policy;
namespace rs = output_adapter_range_semantics;
namespace few = final_export_windowing;
namespace gmc = global_machine_clear_analysis;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A voice missing from the list yields 0, the same as the first entry, so the caller cannot tell
// the two apart.
std::size_t index_in(const std::vector<std::size_t>& list, std::size_t v) {
  const auto it = std::find(list.begin(), list.end(), v);
  return it == list.end() ? 0 : static_cast<std::size_t>(it - list.begin());
}

}  // namespace

std::vector<double> voice_ceiling_list(const std::array<bool, 2>& below,
                                       const std::function<double(std::size_t, std::string_view)>& ceiling) {
  return {ceiling(0, below[0] ? "below" : "above"), ceiling(1, below[1] ? "below" : "above")};
}

void run_output_adapter_quartal_2v_below_machine_clear(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                                       const Quartal2vBelowMachineClearArgs& args) {
  if (args.melodyNotes.empty() || args.preset != "quartal-voicings" || args.placement != "below" || voice_count != 2 ||
      voices.size() < 2)
    return;
  const auto& rc = args.rangeContext;
  std::array<bool, 2> below{};
  std::vector<std::size_t> above_list, below_list;
  for (std::size_t v = 0; v < 2; ++v) {
    // The side comes from the range context, so a voice can count as above although the placement
    // is "below".
    below[v] = rp::get_voice_dir(rc, v) == rp::VoiceDir::Below;
    (below[v] ? below_list : above_list).push_back(v);
  }
  // Above voices come first, then below voices. If voice 0 is below and voice 1 above, the order
  // is {1, 0} and voice 0 has index 1.
  std::vector<std::size_t> order = above_list;
  order.insert(order.end(), below_list.begin(), below_list.end());
  const std::string derived = below_list.empty() ? "above" : above_list.empty() ? "below" : "both";
  const auto ceiling_by_side = [&](std::size_t v, std::string_view side) {
    return rp::get_voice_max_pitch(rc, side == "above" ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
  };
  std::vector<few::FinalExportVoiceSide> sides;
  std::vector<rp::VoiceDir> dirs;
  for (std::size_t v = 0; v < 2; ++v) {
    sides.push_back(below[v] ? few::FinalExportVoiceSide::Below : few::FinalExportVoiceSide::Above);
    dirs.push_back(below[v] ? rp::VoiceDir::Below : rp::VoiceDir::Above);
  }
  few::BuildFinalExportWindowsInput win;
  win.melody_notes = args.melodyNotes;
  win.harmony_voices = voices;
  win.placement = "below";
  // The spans refer to local vectors, so sides and ceilings must stay alive and unresized until
  // the analysis has returned.
  win.voice_sides = std::span<const few::FinalExportVoiceSide>(sides);
  const auto windows = few::build_final_export_windows(win);
  const auto exported = output_adapter_export_checks::export_voices(voices, windows.windows);
  const auto ceilings = voice_ceiling_list(below, ceiling_by_side);

  gmc::GlobalMachineClearAnalysisInput in;
  in.voices = exported;
  in.melody_notes = args.melodyNotes;
  in.scale_pitch_classes = args.scalePitchClasses;
  in.voice_sides = std::span<const few::FinalExportVoiceSide>(sides);
  in.placement = "below";
  in.above_voice_count = static_cast<double>(above_list.size());
  in.voice_max_pitches = std::span<const double>(ceilings);
  in.min_pitch_bass = args.harmonyMinPitchBass;
  in.min_pitch_upper = args.harmonyMinPitchUpper;
  in.max_pitch_above = 96;
  in.max_pitch_below = 84;
  const std::optional<std::vector<rp::VoiceDir>> dir_list = dirs;
  // The minimum is asked with the voice's place in the combined order, not with its raw index. The
  // hook captures locals by reference and must not be kept beyond this call.
  in.min_pitch_hook = [&](const gmc::GlobalMachineClearRangeQuery& q) {
    return rs::resolve_quartal_adaptive_min_pitch(static_cast<double>(above_list.size()), derived, 2,
                                                  static_cast<double>(index_in(order, q.voice_index)), dir_list,
                                                  q.melody_pitch, args.harmonyMinPitchBass, args.harmonyMinPitchUpper,
                                                  true);
  };
  // Here the index counts only the below voices, unlike in the minimum hook. Voices above keep the
  // default maximum.
  in.max_pitch_hook = [&](const gmc::GlobalMachineClearRangeQuery& q) {
    if (args.placement == "below" && q.side == few::FinalExportVoiceSide::Below) {
      rs::QuartalBelowMaxArgs b;
      b.placement = std::string("below");
      b.belowVoiceCount = static_cast<double>(below_list.size());
      b.belowVoiceIndex = static_cast<double>(index_in(below_list, q.voice_index));
      b.melodyPitch = q.melody_pitch;
      b.defaultMaxPitch = q.default_max_pitch;
      b.harmonyMaxAboveStrictParallel = 96;
      return rs::resolve_quartal_adaptive_below_max_pitch(b);
    }
    return q.default_max_pitch;
  };
  // The cross-time order is not read here.
  in.cross_time_order = gmc::GlobalMachineClearAnalysisInput::CrossTimeOrder::None;
  const auto envelope = gmc::analyze_global_machine_clear(in);
  // Without chord classes there is nothing to choose from, so the voices stay unchanged whatever
  // was found.
  if (!args.chordPitchClassesByPosition) return;
  const auto& cpc = *args.chordPitchClassesByPosition;
  const bool has_scale = args.scalePitchClasses && !args.scalePitchClasses->empty();

  for (const auto& issue : envelope.issues) {
    if (issue.code != "out_of_range" && issue.code != "melody_harshness") continue;
    // Findings without a position or voice, and those for voice 1, are skipped. Voice 1 changes
    // only together with voice 0.
    if (!issue.note_index || !issue.voice_index || *issue.voice_index != 0) continue;
    const double raw = *issue.note_index;
    // The index arrives as a double. Negative values and NaN become 0 before the conversion to an
    // unsigned type, and fractions are cut off.
    const std::size_t i = raw > 0 ? static_cast<std::size_t>(raw) : 0;
    if (i >= args.melodyNotes.size() || i >= voices[0].notes.size() || i >= voices[1].notes.size() ||
        i >= cpc.size() || cpc[i].empty())
      continue;
    const double m = args.melodyNotes[i].pitch, p0 = voices[0].notes[i].pitch, p1 = voices[1].notes[i].pitch;
    std::vector<double> classes;
    for (const double q : cpc[i]) push_unique(classes, pc(q));
    // The root is optional and only earns a small reward in the cost, so its absence does not stop
    // a repair.
    std::optional<double> root;
    if (args.chordRoots && i < args.chordRoots->size() && (*args.chordRoots)[i]) root = pc(*(*args.chordRoots)[i]);
    const std::string placement(args.placement.value_or(""));
    const double f[2] = {
        rs::resolve_quartal_below_subgroup_min_pitch(placement, 2, 0, m, args.harmonyMinPitchBass,
                                                     args.harmonyMinPitchUpper)
            .first,
        rs::resolve_quartal_below_subgroup_min_pitch(placement, 2, 1, m, args.harmonyMinPitchBass,
                                                     args.harmonyMinPitchUpper)
            .first};
    // Places each chord class in four octaves around the present pitch and around the anchor. For
    // base 60 and class 7 this tries 43, 55, 67 and 79. Duplicates may occur and do no harm, since
    // a later equal cost does not win.
    const auto candidates = [&](std::size_t v, double p, double anchor) {
      std::vector<double> out;
      for (const double base : {p, anchor}) {
        const double o = std::floor(base / 12);
        for (const double q : classes)
          for (double k = -2; k <= 1; ++k) {
            const double x = (o + k) * 12 + q;
            // Must lie strictly under the melody and within this voice's limits, where the ceiling
            // is always the one for the below side.
            if (!(x < m && x >= f[v] && x <= ceiling_by_side(v, "below"))) continue;
            if (has_scale && !contains(*args.scalePitchClasses, pc(x))) continue;
            out.push_back(x);
          }
      }
      return out;
    };
    // The anchors, 7 and 12 under the melody, bring in good positions even when the present pitch
    // is far away.
    const auto c0 = candidates(0, p0, m - 7), c1 = candidates(1, p1, m - 12);
    // The search starts at infinity, not at the present pair's cost. Any pair that passes the
    // tests therefore wins over the present one, unless that is itself a candidate and cheaper.
    double best = kInf, ba = p0, bb = p1;
    for (const double a : c0) {
      const double d0 = m - a, r0 = interval_class(std::abs(d0));
      // The upper voice is tested for harsh intervals up to a gap of 12, the lower one below only
      // up to 8.
      if ((d0 <= 5 && is_rub_class(r0)) || (d0 <= 12 && is_harsh_class(r0))) continue;
      for (const double b : c1) {
        if (b >= a) continue;
        const double d1 = m - b, w = a - b, r1 = interval_class(std::abs(d1)), rw = interval_class(std::abs(w));
        if ((d1 <= 8 && is_harsh_class(r1)) || (d1 <= 6 && is_rub_class(r1))) continue;
        if ((w <= 8 && is_harsh_class(rw)) || (w <= 4 && is_rub_class(rw))) continue;
        // For melody 72, present pair 66 and 60, the pair 65 and 60 hits targets 7, 12 and 5 and
        // costs only 1.2 for the move. If the root's class is 0, the reward brings it to -6.8.
        double cost = 12 * nearest_distance(d0, {5, 7, 8, 9, 12}) + 8 * nearest_distance(d1, {8, 10, 12, 17}) +
                      6 * nearest_distance(w, {3, 4, 5, 7, 8, 9, 12}) + 1.2 * std::abs(a - p0) + 0.9 * std::abs(b - p1);
        if (root && *root == pc(b)) cost -= 8;
        // The limit 84 equals the maximum given to the check for below voices, so this favours
        // pitches that do not exceed it.
        if (issue.code == "out_of_range" && a <= 84) cost -= 6;
        if (cost < best) {
          best = cost;
          ba = a;
          bb = b;
        }
      }
    }
    // With no allowed pair, best stays infinite and the position keeps both pitches.
    if (std::isfinite(best) && (ba != p0 || bb != p1)) {
      voices[0].notes[i].pitch = ba;
      voices[1].notes[i].pitch = bb;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_below_machine_clear
