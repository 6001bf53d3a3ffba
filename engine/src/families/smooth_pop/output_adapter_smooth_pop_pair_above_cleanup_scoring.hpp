#pragma once
// The measures of the pair-above cleanup: the pair's ceiling at a melody
// pitch, whether the pair may also sit at or below the melody, each voice's
// ranked candidate pitches and the cost of a candidate pair.

#include <optional>
#include <span>
#include <vector>

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup {

// The fixed values of one run.
struct CleanupFrame {
  double baseCeiling = 84;
  double floor = 40;
  double adaptiveReference = 96;
  std::optional<std::vector<double>> scale;  // absent: every pitch class passes
  bool diminishedTritoneOk = false;
};

// The chord at one note.
struct CleanupChord {
  std::vector<double> pcs;
  std::optional<double> root, third, fifth;
};

// d ≤ 8 in class 1, 6 or 11, or d ≤ 6 in class 1, 2, 10 or 11.
bool near_clash(double d);

bool cleanup_in_scale(const CleanupFrame& f, double x);

double pair_ceiling(const CleanupFrame& f, double m);

bool low_pair_allowed(const CleanupFrame& f, double m, double lower, double upper, std::span<const double> pcs);

// voice 0 is the lower voice, 1 the upper.
double candidate_rank(const CleanupFrame& f, int voice, double x, double current, double m, double ceiling,
                      std::span<const double> pcs, bool allowed);

// At most 18 pitches, best first; never empty.
std::vector<double> pair_candidates(const CleanupFrame& f, int voice, double current, double partner, double m,
                                    const CleanupChord& chord, bool allowed);

double pair_cost(const CleanupFrame& f, double a, double b, double r0, double r1, double m, const CleanupChord& chord,
                 double t, bool allowed);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_cleanup
