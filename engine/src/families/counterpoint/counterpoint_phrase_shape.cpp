#include "families/counterpoint/counterpoint_phrase_shape.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "families/counterpoint/counterpoint_dyad_reconciliation.hpp"

namespace harmony_core::engine::counterpoint_phrase_shape {

namespace {

double pc(double p) { return std::fmod(std::fmod(p, 12.0) + 12.0, 12.0); }

bool in_phrase(const Phrase& ph, double t) { return ph.start - 1e-6 <= t && t < ph.end - 1e-6; }

}  // namespace

std::vector<Phrase> segment_phrases(std::span<const double> boundaries, double total, double beats_per_measure) {
  if (!(total > 0)) return {Phrase{0, 0}};
  std::vector<double> inside;
  for (double b : boundaries)
    if (b > 1e-6 && b < total - 1e-6) inside.push_back(b);
  std::sort(inside.begin(), inside.end());
  std::vector<double> kept;
  for (std::size_t i = 0; i < inside.size(); ++i)
    if (i == 0 || inside[i] > inside[i - 1] + 1e-6) kept.push_back(inside[i]);
  if (kept.empty()) {
    const double g = 4.0 * beats_per_measure;
    if (g > 0)
      for (double k = 1; k * g < total - 1e-6; k += 1) kept.push_back(k * g);
  }
  std::vector<Phrase> out;
  double prev = 0;
  for (double b : kept) {
    out.push_back({prev, b});
    prev = b;
  }
  out.push_back({prev, total});
  return out;
}

std::vector<double> plan_phrase_densities(std::span<const types::Note> melody, std::span<const Phrase> phrases) {
  if (phrases.empty()) return {};
  std::vector<double> counts;
  double sum = 0;
  for (const auto& ph : phrases) {
    double c = 0;
    for (const auto& n : melody)
      if (ph.start - 1e-6 <= n.start && n.start < ph.end - 1e-6) c += 1;
    counts.push_back(c);
    sum += c;
  }
  const double overall = std::max(sum / std::max(phrases.back().end - phrases.front().start, 1e-9), 1e-9);
  std::vector<double> out;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const double local = counts[i] / std::max(phrases[i].end - phrases[i].start, 1e-9);
    out.push_back(std::clamp(1.0 + 0.5 * (local / overall - 1.0), 0.7, 1.6));
  }
  return out;
}

std::vector<PhraseContour> plan_phrase_contours(std::span<const Phrase> phrases) {
  std::vector<PhraseContour> out;
  const double n = static_cast<double>(phrases.size());
  for (std::size_t i = 0; i < phrases.size(); ++i)
    out.push_back({0.62, 7.0 + 4.0 * static_cast<double>(i) / std::max(n - 1.0, 1.0)});
  return out;
}

ContourLookup contour_target_lookup(std::vector<Phrase> phrases, std::vector<PhraseContour> contours) {
  return [phrases = std::move(phrases), contours = std::move(contours)](double t) -> std::optional<double> {
    for (std::size_t i = 0; i < phrases.size() && i < contours.size(); ++i) {
      const auto& ph = phrases[i];
      if (!in_phrase(ph, t)) continue;
      const double u = (t - ph.start) / std::max(ph.end - ph.start, 1e-6);
      const double f = contours[i].peakPosition;
      const double v = u <= f ? u / std::max(f, 1e-6) : (1.0 - u) / std::max(1.0 - f, 1e-6);
      return (0.3 + 0.7 * v) * contours[i].peakHeight;
    }
    return std::nullopt;
  };
}

std::optional<Motif> extract_motif(std::span<const types::Note> melody) {
  std::vector<types::Note> ordered(melody.begin(), melody.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const types::Note& a, const types::Note& b) { return a.start < b.start; });
  if (ordered.size() > 3) ordered.resize(3);
  if (ordered.size() < 2) return std::nullopt;
  Motif m;
  for (std::size_t k = 0; k < ordered.size(); ++k) {
    if (k > 0) m.intervals.push_back(ordered[k].pitch - ordered[k - 1].pitch);
    m.durations.push_back(ordered[k].duration);
  }
  return m;
}

double snap_to_scale(std::span<const double> scale, double pitch) {
  std::vector<double> classes;
  for (double s : scale) classes.push_back(pc(s));
  const auto has = [&](double p) { return std::find(classes.begin(), classes.end(), pc(p)) != classes.end(); };
  for (int k = 0; k <= 6; ++k) {
    const double kd = k;
    if (has(pitch - kd)) return pitch - kd;
    if (has(pitch + kd)) return pitch + kd;
  }
  return pitch;
}

std::vector<MotifAnchor> develop_motif(const Motif& motif, std::size_t first_slot, std::span<const double> scale,
                                       double start_pitch) {
  std::vector<MotifAnchor> out{{first_slot, snap_to_scale(scale, start_pitch), 18.0}};
  for (double step : motif.intervals) {
    const MotifAnchor& prev = out.back();
    out.push_back({prev.slotIndex + 1, snap_to_scale(scale, prev.pitch + step), 18.0});
  }
  return out;
}

std::vector<MotifAnchor> plan_motif_anchors(const std::optional<Motif>& motif, std::span<const Phrase> phrases,
                                            std::span<const double> slot_starts, std::span<const types::Note> melody,
                                            std::string_view placement, std::span<const double> scale) {
  std::vector<MotifAnchor> out;
  if (!motif || phrases.empty() || slot_starts.empty()) return out;
  const std::size_t c = motif->intervals.size();
  for (const auto& ph : phrases) {
    std::optional<std::size_t> first;
    for (std::size_t j = 0; j < slot_starts.size(); ++j)
      if (in_phrase(ph, slot_starts[j])) {
        first = j;
        break;
      }
    if (!first) continue;
    const std::size_t last = *first + c;
    if (last >= slot_starts.size() || slot_starts[last] >= ph.end - 1e-6) continue;
    const double offset = placement == "above" ? 4.0 : -4.0;
    const auto anchors = develop_motif(*motif, *first, scale, counterpoint_dyad_reconciliation::melody_pitch_at(melody, ph.start) + offset);
    out.insert(out.end(), anchors.begin(), anchors.end());
  }
  return out;
}

AnchorLookup motif_anchor_lookup(std::span<const MotifAnchor> anchors) {
  std::map<std::size_t, std::pair<double, double>> table;
  for (const auto& a : anchors) table[a.slotIndex] = {a.pitch, a.weight};
  return [table = std::move(table)](std::size_t slot) -> std::optional<std::pair<double, double>> {
    const auto it = table.find(slot);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace harmony_core::engine::counterpoint_phrase_shape
