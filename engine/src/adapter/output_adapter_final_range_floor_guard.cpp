#include "adapter/output_adapter_final_range_floor_guard.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "adapter/output_adapter_optional_text.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/tune_lookup.hpp"

namespace harmony_core::engine::output_adapter_final_range_floor_guard {

namespace {

namespace rp = output_adapter_range_policy;
namespace rs = output_adapter_range_semantics;
using output_adapter_types::OutputHarmonyVoice;
using rp::VoiceDir;

// Octave loops never need more steps than this inside the MIDI range.
constexpr int kMaxOctaveSteps = 12;

using output_adapter_optional_text::is;
using output_adapter_optional_text::owned;
using pitch_arithmetic::pitch_class;

bool contains_pc(std::span<const double> set, double pc) {
  return std::any_of(set.begin(), set.end(), [pc](double x) { return pitch_class(x) == pc; });
}

// A ladder such as {{45, 31}, {48, 33}}: 31 when m <= 45, else 33 when m <= 48,
// else `higher`.
double ladder(double m, std::initializer_list<std::pair<double, double>> rows, double higher) {
  for (const auto& [top, floor] : rows)
    if (m <= top) return floor;
  return higher;
}

struct Ctx {
  const FinalRangeFloorGuardArgs& args;
  std::size_t n = 0;
  bool melody = false;

  bool preset(std::string_view id) const { return is(args.preset, id); }
  bool placement(std::string_view id) const { return is(args.placement, id); }
  bool aboveOne() const { return !args.aboveVoiceCount || *args.aboveVoiceCount == 1.0; }
  double aboveCount() const { return args.aboveVoiceCount.value_or(1); }
};

// The floor of voice v at melody reference m: the first rule that matches.
double voice_floor(const Ctx& c, std::size_t v, VoiceDir side, double m) {
  const FinalRangeFloorGuardArgs& a = c.args;
  const double B = a.harmonyMinPitchBass;
  const double S = a.harmonyMinPitchBassStrictTriads;
  const double U = a.harmonyMinPitchUpper;
  const bool bass = static_cast<double>(v) == a.bassVoiceIdx;
  if (!c.melody) return bass ? B : U;
  if (c.placement("below") && c.n == 1 && side == VoiceDir::Below) return ladder(m, {{44, 30}, {52, 32}, {60, 34}}, B);
  if (c.preset("basic-triads") && c.placement("both") && c.n == 3 && c.aboveOne()) {
    if (bass) return ladder(m, {{45, 31}, {48, 33}, {52, 34}, {55, 35}}, B);
    if (v == 0) return U;
    return ladder(m, {{45, 37}, {48, 38}, {52, 39}}, U);
  }
  if (c.preset("basic-triads") && c.placement("below") && c.n == 3) {
    if (bass) return ladder(m, {{45, 24}, {48, 25}, {52, 27}, {55, 29}}, S);
    if (v == 0) return ladder(m, {{45, 36}, {48, 37}, {52, 38}}, U);
    if (v == 1) return ladder(m, {{45, 33}, {48, 34}, {52, 35}, {55, 36}}, U);
    return ladder(m, {{45, 36}}, U);
  }
  if (c.preset("basic-triads") && c.placement("below") && c.n >= 4) return bass ? 35 : ladder(m, {{45, 36}}, U);
  if (c.preset("quartal-voicings") && c.placement("below") && c.n == 3 && m <= 53) {
    if (bass) return ladder(m, {{45, 24}, {48, 28}}, 31);
    if (v == 0) return ladder(m, {{45, 31}, {48, 33}}, 36);
    if (v == 1) return ladder(m, {{45, 28}, {48, 31}}, 34);
    return 36;
  }
  if (c.preset("quartal-voicings") && c.placement("below") && c.n >= 4 && m <= 53) return bass ? 35 : 36;
  return bass ? B : U;
}

// The style's adaptive ceiling of voice v at m, when its preset has one.
std::optional<double> adaptive_ceiling(const Ctx& c, std::size_t v, VoiceDir side, double m, double cv) {
  const FinalRangeFloorGuardArgs& a = c.args;
  const double n = static_cast<double>(c.n);
  const double vi = static_cast<double>(v);
  const double strict = a.harmonyMaxAboveStrictParallel;
  const bool below = side == VoiceDir::Below;
  const auto placement = owned(a.placement);
  if (c.preset("basic-triads") && below)
    return rs::resolve_basic_triads_adaptive_max_pitch(
        {placement, n, vi, c.aboveCount(), VoiceDir::Below, m, cv, strict, strict});
  if (c.preset("smooth-pop-chords") && !below)
    return rs::resolve_smooth_pop_adaptive_above_max_pitch({placement, n, vi, a.aboveVoiceCount, side, m, cv, strict});
  if (c.preset("quartal-voicings") && !below)
    return rs::resolve_quartal_adaptive_above_max_pitch({placement, n, vi, a.aboveVoiceCount, side, m, cv, strict});
  if (c.preset("counterpoint") && !below)
    return rs::resolve_counterpoint_adaptive_above_max_pitch({placement, n, vi, m, cv, strict});
  if (c.preset("simple-harmony-3rds") && c.placement("both") && c.n == 2)
    return rs::resolve_classic_harmony_3rds_adaptive_max_pitch({placement, n, side, m, cv});
  if (c.preset("quartal-voicings") && below) {
    std::optional<double> ordinal;
    double count = n;
    if (c.placement("both")) {
      ordinal = vi - c.aboveCount();
      count = std::max(0.0, n - c.aboveCount());
    } else if (c.placement("below")) {
      ordinal = vi;
    } else if (c.placement("above")) {
      count = 0;
    }
    return rs::resolve_quartal_adaptive_below_max_pitch({placement, count, ordinal, m, cv, strict});
  }
  return std::nullopt;
}

double note_ceiling(const Ctx& c, std::size_t v, VoiceDir side, double m, double cv) {
  const FinalRangeFloorGuardArgs& a = c.args;
  if (!c.melody) return cv;
  if (c.preset("basic-triads") && c.placement("both") && c.n == 3 && v == 0 && side == VoiceDir::Above &&
      c.aboveOne() && m >= 94)
    return rp::math_max(cv, a.harmonyMaxAboveStrictParallel + 2);
  const auto adaptive = adaptive_ceiling(c, v, side, m, cv);
  return adaptive && *adaptive > cv ? *adaptive : cv;
}

// Whether a voice on `side` is the high single triad voice above that may
// stay over its ceiling; the same for all its notes.
bool may_keep_high_single(const Ctx& c, VoiceDir side) {
  return c.preset("basic-triads") && c.placement("above") && c.n == 1 && side == VoiceDir::Above && c.melody;
}

// A high single triad voice above a consonant, in-scale chord tone stays
// where it is even over its ceiling.
bool keeps_high_single(const Ctx& c, std::size_t i, VoiceDir side, double p, double m, double ceiling) {
  const FinalRangeFloorGuardArgs& a = c.args;
  if (!may_keep_high_single(c, side)) return false;
  if (!(p > ceiling && p <= a.harmonyMaxAboveStrictParallel + 14)) return false;
  const double d = p - m;
  if (!(d == 3 || d == 4 || d == 5 || d == 7 || d == 8 || d == 9)) return false;
  const double pc = pitch_class(p);
  if (a.scalePitchClasses && !contains_pc(*a.scalePitchClasses, pc)) return false;
  const auto& chords = a.chordPitchClassesByPosition;
  if (chords && i < chords->size() && !(*chords)[i].empty() && !contains_pc((*chords)[i], pc)) return false;
  return true;
}

// The floor and ceiling of one voice at the melody pitches met so far: both
// depend on the voice and the melody pitch alone, and a melody holds few
// pitches. Keyed by the pitch's bits, so every pitch, NaN and -0 included,
// gets what its own computation gives.
class VoiceBounds {
 public:
  VoiceBounds(const Ctx& c, std::size_t v, VoiceDir side, double cv) : c_(c), v_(v), side_(side), cv_(cv) {}

  std::pair<double, double> at(double m) {
    const auto key = std::bit_cast<std::uint64_t>(m);
    for (const Entry& e : entries_)
      if (e.key == key) return {e.floor, e.ceiling};
    const Entry e{key, voice_floor(c_, v_, side_, m), note_ceiling(c_, v_, side_, m, cv_)};
    entries_.push_back(e);
    return {e.floor, e.ceiling};
  }

 private:
  struct Entry {
    std::uint64_t key;
    double floor;
    double ceiling;
  };
  const Ctx& c_;
  std::size_t v_;
  VoiceDir side_;
  double cv_;
  std::vector<Entry> entries_;
};

// The melody pitch found for each note of one voice, by the note's place
// and the bits of its start; places without one hold none.
class MelodyAtStarts {
 public:
  // Room for n notes, none found yet.
  void reset(std::size_t n) { found_.assign(n, Found{}); }
  void put(std::size_t i, std::uint64_t start, double m) { found_[i] = Found{start, m, true}; }
  std::optional<double> at(std::size_t i, std::uint64_t start) const {
    if (i >= found_.size() || !found_[i].known || found_[i].start != start) return std::nullopt;
    return found_[i].m;
  }

 private:
  struct Found {
    std::uint64_t start = 0;
    double m = 0;
    bool known = false;
  };
  std::vector<Found> found_;
};

}  // namespace

void run_output_adapter_final_range_floor_guard_pass(std::vector<OutputHarmonyVoice>& voices,
                                                     const FinalRangeFloorGuardArgs& args) {
  // Gate: nothing to place without voices.
  if (voices.empty()) return;
  const Ctx c{args, voices.size(), !args.melodyNotes.empty()};
  const auto& rc = args.rangeContext;
  // Every note asks for the melody note starting nearest it: an ordered
  // melody answers that by binary search instead of a walk per note.
  std::optional<tune_lookup::IndexScope> melody_index;
  if (c.melody && tune_lookup::index_for(args.melodyNotes) == nullptr) melody_index.emplace(args.melodyNotes);
  // The melody pitch of a note depends on its start alone, and the voices
  // mostly share their starts: a note starting (bit for bit) where the same
  // note of the voice before did takes that note's melody pitch.
  MelodyAtStarts before;
  MelodyAtStarts here;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const VoiceDir side = rp::get_voice_dir(rc, v);
    const double cv = rp::get_voice_max_pitch(rc, side, v);
    auto& notes = voices[v].notes;
    VoiceBounds bounds(c, v, side, cv);
    const bool may_keep_high = may_keep_high_single(c, side);
    here.reset(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      double p = notes[i].pitch;
      if (!std::isfinite(p)) continue;
      double m = cv;
      if (c.melody) {
        const auto start = std::bit_cast<std::uint64_t>(notes[i].start);
        const std::optional<double> shared =
            args.reuseMelodyLookups ? before.at(i, start) : std::optional<double>();
        m = shared ? *shared : tune_lookup::tune_by_index(args.melodyNotes, args.melodyNotes.size(), notes[i].start);
        here.put(i, start, m);
      }
      const auto [f, ceiling] = bounds.at(m);
      const double r = side == VoiceDir::Below && c.melody ? rp::math_min(cv, m - 1) : cv;
      const bool keep = may_keep_high && keeps_high_single(c, i, side, p, m, ceiling);
      for (int k = 0; k < kMaxOctaveSteps && p < f && p + 12 <= r; ++k) p += 12;
      if (!keep)
        for (int k = 0; k < kMaxOctaveSteps && p > ceiling && p - 12 >= f; ++k) p -= 12;
      notes[i].pitch = p;
    }
    std::swap(before, here);
  }
}

std::vector<OutputHarmonyVoice> final_range_floor_guard_probe(const FinalRangeFloorGuardProbeInput& input) {
  std::vector<OutputHarmonyVoice> voices = input.voices;
  const auto rc = output_adapter_probe_inputs::range_context_of(input);
  const auto chords = output_adapter_probe_inputs::chords_with_empty_gaps(input.chordPitchClassesByPosition);
  FinalRangeFloorGuardArgs args{input.aboveVoiceCount,
                                rc,
                                std::nullopt,
                                std::nullopt,
                                {},
                                std::nullopt,
                                std::nullopt,
                                input.bassVoiceIdx,
                                input.harmonyMinPitchBass,
                                input.harmonyMinPitchBassStrictTriads,
                                input.harmonyMinPitchBassQuartal3vBelow,
                                input.harmonyMinPitchUpper,
                                input.harmonyMaxAboveStrictParallel};
  output_adapter_probe_inputs::view_probe_values(args, input);
  if (chords) args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*chords);
  run_output_adapter_final_range_floor_guard_pass(voices, args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_final_range_floor_guard
