/*
 * Walks melody and harmony voices by shared note index and, at each index, repeatedly lifts the
 * upper note of the lowest too-close pair by 12 semitones, editing the voices in place. Each lift
 * changes the intervals to the other voices, so all pairs are measured again before the next one.
 */
#include "adapter/output_adapter_low_interval_limit_respread.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "request/defaults.hpp"

namespace harmony_core::engine::output_adapter_low_interval_limit_respread {

namespace {

// The lowest pitch the lower note of an interval of 1 to 6 semitones may take.
std::optional<double> low_interval_limit(double d) {
  if (d == 1) return 64;
  if (d == 2) return 60;
  if (d == 3) return 48;
  if (d == 4) return 45;
  if (d == 5) return 43;
  if (d == 6) return 46;
  // Unisons, fractional distances and anything wider than 6 have no limit, so such pairs are left
  // alone.
  return std::nullopt;
}

}  // namespace

bool lil_respread_enabled() { return !defaults::switches::no_lil_respread(); }

bool is_lil_respread_preset(std::optional<std::string_view> preset) { return preset && *preset == "basic-triads"; }

// Moves the upper voice of a low close pair up an octave.
void run_low_interval_limit_respread_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                          const LowIntervalLimitRespreadArgs& args) {
  if (!args.enabled || args.melodyNotes.empty() || voices.size() < 2) return;
  // The shortest list sets the range, so every notes[p] below stays in bounds.
  std::size_t n = args.melodyNotes.size();
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  const std::size_t limit = 4 * voices.size();
  for (std::size_t p = 0; p < n; ++p) {
    const double m = args.melodyNotes[p].pitch;
    for (std::size_t raises = 0; raises < limit;) {
      struct Pick {
        double lower;
        double d;
        std::size_t raise;
      };
      std::optional<Pick> pick;
      for (std::size_t i = 0; i < voices.size(); ++i) {
        for (std::size_t j = i + 1; j < voices.size(); ++j) {
          const double a = voices[i].notes[p].pitch;
          const double b = voices[j].notes[p].pitch;
          const double d = std::max(a, b) - std::min(a, b);
          const auto lim = low_interval_limit(d);
          const double lower = std::min(a, b);
          // With 40 and 43, d is 3 and 40 lies under 48, so 43 becomes 55; the distance of 15 then
          // has no limit.
          if (!lim || !(lower < *lim)) continue;
          const Pick c{lower, d, b > a ? j : i};
          // Lowest pair first, then the narrower, then the smaller voice index.
          if (!pick || c.lower < pick->lower || (c.lower == pick->lower && c.d < pick->d) ||
              (c.lower == pick->lower && c.d == pick->d && c.raise < pick->raise))
            pick = c;
        }
      }
      if (!pick) break;
      const double old = voices[pick->raise].notes[p].pitch;
      const double raised = old + 12;
      // A note below the melody may not reach or cross it: under 60, 50 would become 62 and is
      // refused.
      bool refused = raised == m || raised > args.ceiling || (old < m && raised >= m);
      for (std::size_t k = 0; k < voices.size(); ++k)
        if (k != pick->raise && voices[k].notes[p].pitch == raised) refused = true;
      // A refusal ends work on this index without trying other pairs; earlier raises stay.
      if (refused) break;
      voices[pick->raise].notes[p].pitch = raised;
      ++raises;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_low_interval_limit_respread
