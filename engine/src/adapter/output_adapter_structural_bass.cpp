/*
 * Gives the chords at the first and last melody positions a root or third as their lowest part.
 * Where the lowest voice has another chord tone, the pass first tries to lift that voice by
 * octaves, and only if no lift works does it exchange pitch classes with another voice. Either
 * result goes through restore_voice_order, which deals the new pitches out again so the voices
 * keep their former order from low to high. Voices, melody and roots are matched by index, not by
 * time.
 */
#include "adapter/output_adapter_structural_bass.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "adapter/pitch_arithmetic.hpp"
#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_structural_bass {

namespace {

using output_adapter_types::OutputHarmonyVoice;

constexpr double kEps = 1e-6;
// Lowest bass an exchange may produce; the lift does not test it.
constexpr double kExchangeFloor = 36;
// Candidate octaves never climb past the top of the MIDI range.
constexpr double kHighestPitch = 127;

using pitch_arithmetic::pitch_class;
bool same(double a, double b) { return std::fabs(a - b) < kEps; }

// 3 for the root in the bass, 2 for a third, none otherwise.
std::optional<int> rank(double lowest, double root) {
  // Distance above the root within one octave: with root 0, a lowest pitch of 48 gives 0 and rank
  // 3, 52 gives 4 and rank 2, and 55 gives 7 and no rank.
  const double k = std::round(pitch_class(lowest - root));
  if (k == 0) return 3;
  if (k == 3 || k == 4) return 2;
  return std::nullopt;
}

bool equals_any(double x, const std::vector<double>& parts) {
  return std::any_of(parts.begin(), parts.end(), [x](double o) { return same(x, o); });
}

double lowest_of(double first, const std::vector<double>& rest) {
  double low = first;
  for (const double r : rest) low = std::min(low, r);
  return low;
}

// Pitches of pitch class `cls` from the class upward to the ceiling that miss
// every part of `taken`, reach the floor and stay on the side `above` of M.
std::vector<double> class_placements(double cls, const std::vector<double>& taken, double min_pitch, double max_pitch,
                                     bool above, double tune) {
  // For class 7, range 40 to 60 and a tune of 64 with above false, this yields 43 and 55; if 55 is
  // taken, only 43 remains.
  std::vector<double> out;
  const double base = pitch_class(cls);
  if (!std::isfinite(base)) return out;
  const double top = std::min(max_pitch, kHighestPitch);
  for (double x = base; x <= top; x += 12) {
    if (equals_any(x, taken) || !(x >= min_pitch)) continue;
    // A pitch equal to the tune is on neither side and is refused.
    if (above ? !(x > tune) : !(x < tune)) continue;
    out.push_back(x);
  }
  return out;
}

}  // namespace

bool is_structural_bass_preset(std::optional<std::string_view> preset) { return preset && *preset == "basic-triads"; }

bool structural_bass_enabled() { return !defaults::switches::no_root_bass(); }

void restore_voice_order(std::vector<OutputHarmonyVoice>& voices, std::size_t position,
                         std::span<const std::optional<double>> former_pitches) {
  // The set of sounding pitches stays the same; only their owners change. Former pitches 43, 48,
  // 52 with the first lifted to 55 become 48, 52, 55 in the same voice order.
  std::vector<std::size_t> order;
  for (std::size_t v = 0; v < voices.size() && v < former_pitches.size(); ++v)
    if (former_pitches[v]) order.push_back(v);
  std::vector<double> now;
  for (const std::size_t v : order) {
    // Returns before anything is written, so the voices are never left half reordered.
    if (position >= voices[v].notes.size()) return;
    now.push_back(voices[v].notes[position].pitch);
  }
  tsr::stable_sort_by_key_nan_last(order, [&](std::size_t v) { return *former_pitches[v]; });
  tsr::stable_sort_by_key_nan_last(now, [](double p) { return p; });
  for (std::size_t k = 0; k < order.size(); ++k) voices[order[k]].notes[position].pitch = now[k];
}

// Changes: at the first and last positions, the pitches of the voices at a
// lowest part that is neither root nor third, by an octave lift or a swap.
std::size_t run_structural_bass_pass(std::vector<OutputHarmonyVoice>& voices, const StructuralBassArgs& args) {
  const auto melody = args.melodyNotes;
  if (voices.empty() || !args.enabled || melody.empty() || args.rootPcByPosition.empty()) return 0;

  // Both lists are non-empty here, so n is at least 1; with n equal to 1 the first and last
  // position coincide and are handled once.
  const std::size_t n = std::min(args.rootPcByPosition.size(), melody.size());
  std::vector<std::size_t> positions{0};
  if (n > 1) positions.push_back(n - 1);

  std::size_t changed = 0;
  for (const std::size_t i : positions) {
    const std::optional<double> root = args.rootPcByPosition[i];
    if (!root) continue;
    const double tune = melody[i].pitch;
    // Snapshot from before any change; restore_voice_order needs it later, and an empty entry
    // marks a voice with no note at this index.
    std::vector<std::optional<double>> former(voices.size());
    std::size_t present = 0;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      if (i < voices[v].notes.size()) {
        former[v] = voices[v].notes[i].pitch;
        ++present;
      }
    }
    if (present < 2) continue;

    double low = tune;
    for (const auto& f : former)
      if (f) low = std::min(low, *f);
    // Nothing is done if the bass already fits or the melody itself is the lowest part, even when
    // a voice doubles it.
    if (rank(low, *root) || same(low, tune)) continue;

    // For finite pitches, low differs from the tune here and so came from a voice; if several
    // voices share it, the first becomes b.
    std::size_t b = 0;
    while (!(former[b] && same(*former[b], low))) ++b;
    std::vector<double> others{tune};
    for (std::size_t v = 0; v < voices.size(); ++v)
      if (v != b && former[v]) others.push_back(*former[v]);
    const bool b_above = low > tune;

    // Lift voice b by octaves so that another part becomes a root or third bass.
    std::optional<std::pair<double, int>> lift;
    if (low + 12 <= args.maxPitch) {
      const double top = std::min(args.maxPitch, kHighestPitch);
      for (double u = low + 12; u <= top; u += 12) {
        if (equals_any(u, others) || (b_above ? !(u > tune) : !(u < tune)) || !(u >= args.minPitch)) continue;
        const auto r = rank(lowest_of(u, others), *root);
        // A root bass beats a third, and at equal rank the smallest lift stays. With root 0, tune
        // 72 and voices 43, 48, 52, lifting 43 to 55 leaves 48 as a root bass.
        if (r && (!lift || *r > lift->second)) lift = std::make_pair(u, *r);
      }
    }
    if (lift) {
      voices[b].notes[i].pitch = lift->first;
      restore_voice_order(voices, i, former);
      ++changed;
      continue;
    }

    // Exchange the pitch classes of voice b and another voice.
    struct Pair {
      std::size_t t;
      double c1;
      double c2;
      int rank;
      double cost;
    };
    std::optional<Pair> best;
    for (std::size_t t = 0; t < voices.size(); ++t) {
      if (t == b || !former[t]) continue;
      const double held = *former[t];
      std::vector<double> others2{tune};
      for (std::size_t v = 0; v < voices.size(); ++v)
        if (v != b && v != t && former[v]) others2.push_back(*former[v]);
      // Voice b takes the class of voice t and t takes that of b, each on its own side of the
      // tune. With root 0, tune 67, range 36 to 67 and voices 43 and 64, no lift works; the
      // exchange picks c1 = 40 and c2 = 55 at cost 9 + 3 = 12, with a third in the bass.
      for (const double c1 : class_placements(held, others2, args.minPitch, args.maxPitch, b_above, tune)) {
        std::vector<double> taken = others2;
        // Keeps c2 from landing on the pitch just chosen for b.
        taken.push_back(c1);
        for (const double c2 : class_placements(low, taken, args.minPitch, args.maxPitch, held > tune, tune)) {
          const double f = std::min(lowest_of(c2, others2), c1);
          if (!(f >= kExchangeFloor)) continue;
          const auto r = rank(f, *root);
          if (!r) continue;
          const double cost = std::fabs(c2 - held) + std::fabs(c1 - low);
          // Rank decides before cost, so a root bass wins even when it needs more movement.
          if (!best || *r > best->rank || (*r == best->rank && cost < best->cost)) best = Pair{t, c1, c2, *r, cost};
        }
      }
    }
    if (best) {
      voices[b].notes[i].pitch = best->c1;
      voices[best->t].notes[i].pitch = best->c2;
      restore_voice_order(voices, i, former);
      ++changed;
    }
  }
  return changed;
}

}  // namespace harmony_core::engine::output_adapter_structural_bass
