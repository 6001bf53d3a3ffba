/*
 * Plans a counter-melody over whole phrases before single pitches are chosen. segment_phrases cuts
 * the time line, and the other planners take its phrases to derive density factors, distance
 * contours and motif anchors. PhraseLocator answers which phrase holds a time, for the contour
 * lookup as well as the anchor planner. The two lookup builders return closures that own their
 * data, so they can outlive the lists they were built from.
 */
#include "families/counterpoint/counterpoint_phrase_shape.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "families/counterpoint/counterpoint_dyad_reconciliation.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::counterpoint_phrase_shape {

namespace {

double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

// Shifting both ends by the same 1e-6 gives a beat shared by two phrases to the later one, even
// when rounding puts the time slightly early. PhraseLocator stores the same shifted bounds, and
// the two must stay in step.
bool in_phrase(const Phrase& ph, double t) { return ph.start - 1e-6 <= t && t < ph.end - 1e-6; }

}  // namespace

PhraseLocator::PhraseLocator(std::span<const Phrase> phrases) {
  for (const auto& ph : phrases) {
    lo_.push_back(ph.start - 1e-6);
    hi_.push_back(ph.end - 1e-6);
  }
  for (std::size_t i = 0; i < lo_.size(); ++i) {
    if (std::isnan(lo_[i]) || std::isnan(hi_[i])) ordered_ = false;
    // Requires both that the ends never decrease, which the binary search relies on, and that no
    // phrase starts before the previous end. Touching phrases qualify because their shifted bounds
    // are equal.
    if (i > 0 && !(hi_[i] >= hi_[i - 1] && lo_[i] >= hi_[i - 1])) ordered_ = false;
  }
}

std::optional<std::size_t> PhraseLocator::find(double t) const {
  if (!ordered_) {
    for (std::size_t i = 0; i < lo_.size(); ++i)
      if (lo_[i] <= t && t < hi_[i]) return i;
    return std::nullopt;
  }
  // Every earlier phrase ends at or before t and every later one starts after it.
  const auto i = static_cast<std::size_t>(std::upper_bound(hi_.begin(), hi_.end(), t) - hi_.begin());
  // The search already ensures t < hi_[i], so only the lower bound is left to test; it fails when
  // t falls in a gap. For phrases 0-4 and 4-8, t = 4 skips the first end (3.999999) and yields
  // index 1.
  if (i < lo_.size() && lo_[i] <= t) return i;
  return std::nullopt;
}

std::vector<Phrase> segment_phrases(std::span<const double> boundaries, double total, double beats_per_measure) {
  // The negated test also catches a NaN total. Callers get one empty phrase here, so the list
  // never comes back empty.
  if (!(total > 0)) return {Phrase{0, 0}};
  std::vector<double> inside;
  // A boundary within 1e-6 of either end would create a phrase of almost no length.
  for (double b : boundaries)
    if (b > 1e-6 && b < total - 1e-6) inside.push_back(b);
  std::sort(inside.begin(), inside.end());
  std::vector<double> kept;
  // Each value is compared with its sorted neighbour, not with the last one kept, so a run of
  // nearly equal boundaries leaves just its first.
  for (std::size_t i = 0; i < inside.size(); ++i)
    if (i == 0 || inside[i] > inside[i - 1] + 1e-6) kept.push_back(inside[i]);
  if (kept.empty()) {
    // With 4 beats per measure and a total of 40 the grid step is 16, giving phrases 0-16, 16-32
    // and 32-40. A step that is not positive would never reach the total, so it leaves one phrase
    // for the whole tune.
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
  std::vector<double> starts;
  // NaN starts must go before sorting, since they break the ordering that std::sort and the binary
  // searches need.
  for (const auto& n : melody)
    if (!std::isnan(n.start)) starts.push_back(n.start);
  std::sort(starts.begin(), starts.end());
  std::vector<double> counts;
  double sum = 0;
  for (const auto& ph : phrases) {
    // The notes with start - 1e-6 <= n.start < end - 1e-6.
    const double lo = ph.start - 1e-6;
    const double hi = ph.end - 1e-6;
    const auto from = std::lower_bound(starts.begin(), starts.end(), lo);
    const auto to = std::lower_bound(starts.begin(), starts.end(), hi);
    // A NaN lower bound would make the search start at the first note and count too many; a
    // reversed phrase would give a negative count. Both count as 0.
    const double c = std::isnan(lo) || to <= from ? 0.0 : static_cast<double>(to - from);
    counts.push_back(c);
    sum += c;
  }
  const double overall = std::max(sum / std::max(phrases.back().end - phrases.front().start, 1e-9), 1e-9);
  std::vector<double> out;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const double local = counts[i] / std::max(phrases[i].end - phrases[i].start, 1e-9);
    // Half of the deviation from the average is applied. Two 16-beat phrases with 24 and 8 notes
    // average 1 note per beat, so their densities 1.5 and 0.5 give 1.25 and 0.75. A tune without
    // notes gives 0.7 throughout.
    out.push_back(std::clamp(1.0 + 0.5 * (local / overall - 1.0), 0.7, 1.6));
  }
  return out;
}

std::vector<PhraseContour> plan_phrase_contours(std::span<const Phrase> phrases) {
  std::vector<PhraseContour> out;
  const double n = static_cast<double>(phrases.size());
  // Three phrases get heights 7, 9 and 11; the floor of 1 on the divisor lets a single phrase get
  // 7.
  for (std::size_t i = 0; i < phrases.size(); ++i)
    out.push_back({0.62, 7.0 + 4.0 * static_cast<double>(i) / std::max(n - 1.0, 1.0)});
  return out;
}

ContourLookup contour_target_lookup(std::vector<Phrase> phrases, std::vector<PhraseContour> contours) {
  // Must be built before phrases is moved into the closure. It copies the bounds, so it holds no
  // reference to the list.
  const PhraseLocator locator(phrases);
  return [phrases = std::move(phrases), contours = std::move(contours), locator](double t) -> std::optional<double> {
    // The first phrase holding t among those with a contour.
    const std::size_t usable = std::min(phrases.size(), contours.size());
    std::optional<std::size_t> found;
    if (locator.ordered()) {
      found = locator.find(t);
      if (found && *found >= usable) found.reset();
    } else {
      for (std::size_t i = 0; i < usable && !found; ++i)
        if (in_phrase(phrases[i], t)) found = i;
    }
    if (found) {
      const std::size_t i = *found;
      const auto& ph = phrases[i];
      const double u = (t - ph.start) / std::max(ph.end - ph.start, 1e-6);
      const double f = contours[i].peakPosition;
      // Rises linearly from 0 at the phrase start to 1 at the peak, then falls back to 0 at the
      // end. With height 7 and peak 0.62, u = 0.31 gives v = 0.5 and a target of 0.65 * 7 = 4.55;
      // the edges keep 30 percent of the height.
      const double v = u <= f ? u / std::max(f, 1e-6) : (1.0 - u) / std::max(1.0 - f, 1e-6);
      return (0.3 + 0.7 * v) * contours[i].peakHeight;
    }
    return std::nullopt;
  };
}

std::optional<Motif> extract_motif(std::span<const types::Note> melody) {
  std::vector<types::Note> ordered(melody.begin(), melody.end());
  // Stable, so notes with equal starts keep their list order and the motif stays deterministic.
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
  // Trying the lower pitch first settles ties: 61 in C major becomes 60, not 62. Six steps each
  // way reach all twelve pitch classes, so a whole-number pitch fails only if the scale has no
  // whole-number tone.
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
    // Steps build on the snapped pitch, so corrections carry forward: in C major, 64 with steps 2
    // and 2 gives 64, 65, 67. The new anchor is complete before push_back may reallocate; prev
    // must not be read after that.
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
  const counterpoint_dyad_reconciliation::NoteTimeIndex index(melody);
  // The first slot of each phrase: on phrases in order a slot lies in one
  // phrase at most, so one sweep over the slots finds them all.
  const PhraseLocator locator(phrases);
  std::vector<std::optional<std::size_t>> first_slot(phrases.size());
  if (locator.ordered())
    for (std::size_t j = 0; j < slot_starts.size(); ++j)
      if (const auto p = locator.find(slot_starts[j]); p && !first_slot[*p]) first_slot[*p] = j;
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    const Phrase& ph = phrases[p];
    std::optional<std::size_t> first = first_slot[p];
    if (!locator.ordered())
      for (std::size_t j = 0; j < slot_starts.size(); ++j)
        if (in_phrase(ph, slot_starts[j])) {
          first = j;
          break;
        }
    if (!first) continue;
    const std::size_t last = *first + c;
    // The motif fills c + 1 consecutive slots, and the last must exist and start inside the
    // phrase. Otherwise the phrase gets no anchors, rather than a cut-off motif.
    if (last >= slot_starts.size() || slot_starts[last] >= ph.end - 1e-6) continue;
    const double offset = placement == "above" ? 4.0 : -4.0;
    const auto anchors = develop_motif(*motif, *first, scale, counterpoint_dyad_reconciliation::melody_pitch_at(melody, index, ph.start) + offset);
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
