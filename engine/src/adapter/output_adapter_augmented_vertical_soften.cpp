/*
 * Walks melody and harmony voices position by position and, where they sound an augmented triad
 * together, moves one harmony note out of it. Each position first gathers the voices' pitches into
 * entries, then tries shifts of up to seven semitones on those entries that belong to the triad,
 * and keeps the cheapest shift that passes the tests. Trials are judged on copies, and a voice
 * changes only once its position is settled; a position without an acceptable shift stays as it
 * was.
 */
#include "adapter/output_adapter_augmented_vertical_soften.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "adapter/pitch_arithmetic.hpp"

namespace harmony_core::engine::output_adapter_augmented_vertical_soften {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::interval_class;
using pitch_arithmetic::pitch_class;

// The first element a whose a + 4 and a + 8 sound too.
std::optional<double> augmented_root(std::span<const double> pcs) {
  // An augmented triad divides the octave evenly, so any of its three classes can serve as the
  // root and list order decides: for {4, 8, 0} the answer is 4, since 8 and 12 folded to 0 are
  // both present.
  for (const double a : pcs)
    if (contains(pcs, pitch_class(a + 4)) && contains(pcs, pitch_class(a + 8))) return a;
  return std::nullopt;
}

struct Entry {
  std::size_t voice;
  double pitch;
};

// The melody's pitch class, then the entries' (one replaced), without
// repeats, into `out` (its room reused from one vertical to the next).
const std::vector<double>& vertical(std::vector<double>& out, double m, const std::vector<Entry>& entries,
                                    std::size_t replaced, double y) {
  out.assign(1, pitch_class(m));
  for (std::size_t e = 0; e < entries.size(); ++e) add_unique(out, pitch_class(e == replaced ? y : entries[e].pitch));
  return out;
}

struct Move {
  std::size_t voice;
  double pitch;
  double score;
};

}  // namespace

bool forms_augmented(std::span<const double> pitch_classes) { return augmented_root(pitch_classes).has_value(); }

bool is_augmented_soften_preset(std::optional<std::string_view> preset) {
  return preset && (*preset == "basic-triads" || *preset == "smooth-pop-chords");
}

void run_output_adapter_augmented_vertical_soften_pass(std::vector<OutputHarmonyVoice>& voices,
                                                       const AugmentedVerticalSoftenArgs& args) {
  // Moves one note of each augmented triad between melody and harmony by at most seven semitones.
  if (!is_augmented_soften_preset(args.preset) || args.melodyNotes.empty() || voices.empty()) return;
  if (!args.scalePitchClasses || args.scalePitchClasses->empty()) return;
  std::vector<double> scale;
  for (const double x : *args.scalePitchClasses) add_unique(scale, pitch_class(x));
  const rp::OutputAdapterRangeContext& rc = args.rangeContext;

  // Notes are paired by index, not by time, so the walk stops at the shortest list; this keeps
  // every notes[k] below in range, and later notes stay untouched.
  std::size_t L = args.melodyNotes.size();
  for (const auto& v : voices) L = std::min(L, v.notes.size());
  std::vector<Entry> entries;
  std::vector<double> sounding;
  for (std::size_t k = 0; k < L; ++k) {
    const double m = args.melodyNotes[k].pitch;
    entries.clear();
    for (std::size_t v = 0; v < voices.size(); ++v) entries.push_back({v, voices[v].notes[k].pitch});
    // An index of entries.size() matches no entry, so nothing is replaced and the vertical is
    // tested as it stands.
    const auto a = augmented_root(vertical(sounding, m, entries, entries.size(), 0));
    if (!a) continue;
    const std::vector<double> triad{*a, pitch_class(*a + 4), pitch_class(*a + 8)};

    // Stays empty when no chord is given for this position, and then no candidate pays the penalty
    // for leaving the chord.
    std::optional<std::vector<double>> chord;
    const auto& cpc = args.chordPitchClassesByPosition;
    if (cpc && k < cpc->size()) {
      chord.emplace();
      for (const double x : (*cpc)[k]) add_unique(*chord, pitch_class(x));
    }

    std::optional<Move> best;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const double h = entries[e].pitch;
      if (!contains(triad, pitch_class(h))) continue;
      const std::size_t v = entries[e].voice;
      // A note in unison with the melody counts as below it. The side is fixed here for all
      // shifts, so a move can neither cross the melody nor land on it.
      const bool above = h > m;
      double ceiling = rc.harmonyMaxAbove;
      double floor = args.harmonyMinPitchUpper;
      if (!above) {
        ceiling = rc.harmonyMaxBelow;
        if (rc.harmonyMaxPitchBass && static_cast<double>(v) == rc.bassVoiceIdx)
          ceiling = rp::math_min(rc.harmonyMaxBelow, *rc.harmonyMaxPitchBass);
        floor = args.harmonyMinPitchBass;
      }
      for (int s = -7; s <= 7; ++s) {
        if (s == 0) continue;
        const double y = h + s;
        if (above ? !(y > m) : !(y < m)) continue;
        if (!(floor <= y && y <= ceiling)) continue;
        if (!contains(scale, pitch_class(y))) continue;
        // The whole vertical is tested again with the new pitch, because leaving one augmented
        // triad can complete another with the remaining notes.
        if (forms_augmented(vertical(sounding, m, entries, e, y))) continue;
        const double ic_m = interval_class(y, m);
        // A semitone or tritone class against the melody is refused, while against the other
        // harmony voices only the semitone class is.
        if (ic_m == 1 || ic_m == 6) continue;
        bool rub = false;
        bool doubled = pitch_class(y) == pitch_class(m);
        for (std::size_t o = 0; o < entries.size(); ++o) {
          if (o == e) continue;
          rub = rub || interval_class(y, entries[o].pitch) == 1;
          doubled = doubled || pitch_class(y) == pitch_class(entries[o].pitch);
        }
        if (rub) continue;
        // Distance plus penalties: one semitone to a tone outside the chord costs 1 + 4 = 5 and
        // beats three semitones to a doubled chord tone at 3 + 3 = 6.
        const double score = std::abs(s) + (chord && !contains(*chord, pitch_class(y)) ? 4 : 0) + (doubled ? 3 : 0);
        // Only a strictly lower score replaces, so ties go to the earlier voice and, within a
        // voice, to the lower pitch, as shifts run upward from -7.
        if (!best || score < best->score) best = Move{v, y, score};
      }
    }
    if (best) voices[best->voice].notes[k].pitch = best->pitch;
  }
}

}  // namespace harmony_core::engine::output_adapter_augmented_vertical_soften
