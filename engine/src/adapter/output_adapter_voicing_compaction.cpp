/*
 * Works in place in two phases over the positions that the melody and all voices share by index.
 * The first raises notes under the melody by whole octaves into wide gaps, one note per scan,
 * until a scan moves nothing or the scan limit is reached. The second walks left to right and,
 * where the chord root is unchanged, gives the lowest note the previous position's lowest pitch if
 * both have the same pitch class. It must run second, since it compares the pitches the first
 * phase leaves.
 */
#include "adapter/output_adapter_voicing_compaction.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_ranking.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_voicing_compaction {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using Voices = std::vector<OutputHarmonyVoice>;

// More octave steps than a gap inside 0..127 can take.
constexpr int kMaxOctaveSteps = 11;

using pitch_arithmetic::interval_class;

double ceiling_of(const VoicingCompactionArgs& a, std::size_t v) {
  return rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Below, v);
}

// One scan of position u from the lowest note under the melody; true when it moved a note.
// `entries` is the scan's room, reused from one scan to the next.
bool close_one_gap(Voices& voices, const VoicingCompactionArgs& a, std::size_t u, double M,
                   std::vector<std::pair<std::size_t, double>>& entries) {
  entries.clear();
  for (std::size_t v = 0; v < voices.size(); ++v)
    if (voices[v].notes[u].pitch < M) entries.emplace_back(v, voices[v].notes[u].pitch);
  output_adapter_ranking::stable_sort_few_by_key_nan_last(entries, [](const auto& e) { return e.second; });
  // With keepLowest the lowest entry is spared only if another note lies under the melody; a lone
  // note may still rise.
  const std::size_t first = a.keepLowest && entries.size() >= 2 ? 1 : 0;
  for (std::size_t i = first; i < entries.size(); ++i) {
    const auto [v, w] = entries[i];
    const double C = i + 1 < entries.size() ? entries[i + 1].second : M;
    if (!(C - w > 13)) continue;
    const double limit = std::min(M, C);
    if (!(w + 12 < limit)) continue;
    double E = w + 12;
    // Climbs to the highest octave still under the limit: w = 40 with C = 67 tries 52, then 64,
    // and stops because 76 is too high.
    for (int k = 0; k < kMaxOctaveSteps && E + 12 < limit; ++k) E += 12;
    if (E < a.harmonyMinPitchBass || E > ceiling_of(a, v)) continue;
    // The new pitch may neither equal the melody or another voice nor form a semitone with it in
    // any octave: 64 is refused against 65, 77 or 53.
    bool clear = E != M && interval_class(E, M) != 1;
    for (std::size_t k = 0; k < voices.size() && clear; ++k) {
      if (k == v) continue;
      const double q = voices[k].notes[u].pitch;
      if (E == q || interval_class(E, q) == 1) clear = false;
    }
    if (!clear) continue;
    voices[v].notes[u].pitch = E;
    // Stops after one move because `entries` now holds an outdated pitch; the caller scans again.
    return true;
  }
  return false;
}

}  // namespace

bool is_voicing_compaction_preset(std::optional<std::string_view> preset) {
  return preset == "basic-triads" || preset == "gospel-voicings" || preset == "smooth-pop-chords";
}

void run_voicing_compaction_pass(Voices& voices, std::size_t, const VoicingCompactionArgs& args) {
  // Raises notes by octaves into wide gaps, then puts a lowest note back into its previous octave.
  if (!is_voicing_compaction_preset(args.preset) || args.melodyNotes.empty() || voices.size() < 2) return;
  // The shortest length bounds every index below, so notes[u] exists in each voice.
  std::size_t f = args.melodyNotes.size();
  for (const auto& v : voices) f = std::min(f, v.notes.size());
  if (f == 0) return;
  const std::size_t n = voices.size();

  std::vector<std::pair<std::size_t, double>> entries;
  for (std::size_t u = 0; u < f; ++u) {
    const double M = args.melodyNotes[u].pitch;
    for (std::size_t scan = 0; scan < n + 2; ++scan)
      if (!close_one_gap(voices, args, u, M, entries)) break;
  }

  if (!args.chordRoots || f < 2) return;
  const auto roots = *args.chordRoots;
  std::vector<std::pair<std::size_t, double>>& cur = entries;
  std::vector<double> prev;
  // A pitch held at i is read as the previous one at i + 1, so a hold can carry on through a run
  // of equal roots.
  for (std::size_t i = 1; i < f; ++i) {
    if (i >= roots.size() || !roots[i] || !roots[i - 1] || *roots[i] != *roots[i - 1]) continue;
    cur.clear();
    prev.clear();
    for (std::size_t v = 0; v < n; ++v) {
      cur.emplace_back(v, voices[v].notes[i].pitch);
      prev.push_back(voices[v].notes[i - 1].pitch);
    }
    output_adapter_ranking::stable_sort_few_by_key_nan_last(cur, [](const auto& e) { return e.second; });
    output_adapter_ranking::stable_sort_few_by_key_nan_last(prev, [](double p) { return p; });
    if (cur.size() < 2 || prev.empty()) continue;
    // The lowest pitch before may belong to a different voice than the lowest now; only the pitch
    // is taken over.
    const double I = prev.front();
    const auto [v, J] = cur.front();
    if (I == J || output_adapter_chord_metadata::pitch_class(I) != output_adapter_chord_metadata::pitch_class(J))
      continue;
    // The held pitch must stay strictly lowest: 36 returns to 48 under a second note at 52, but
    // not at 48.
    if (I < args.harmonyMinPitchBass || I > ceiling_of(args, v) || I >= args.melodyNotes[i].pitch ||
        I >= cur[1].second)
      continue;
    // Tested last, so only holds that would otherwise have been made are recorded as refused.
    if (args.compactionHoldAbove && args.placement == "above") {
      if (args.refusedTimes != nullptr) args.refusedTimes->push_back(args.melodyNotes[i].start);
      continue;
    }
    voices[v].notes[i].pitch = I;
  }
}

}  // namespace harmony_core::engine::output_adapter_voicing_compaction
