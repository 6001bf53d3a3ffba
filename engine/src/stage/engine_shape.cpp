/*
 * Works out which pitches the final range floor guard would leave alone for each harmony note, by
 * running the guard itself on trial voices and seeing what it changes. A request becomes
 * RangeArgs, which holds all the guard needs; RangeTable adds the parts' timing and lazily filled
 * bit masks, and RangeRef adds which notes started in range. Whole pitches are answered from the
 * masks, others by a guard run of their own. The masks live in a state shared between copies, so a
 * pitch found through one copy serves them all. The rest derives placement and the above/below
 * split from the request.
 */
#include "stage/engine_shape.hpp"

#include <cmath>

#include "request/input_adapter.hpp"
#include "routes/oracle_route_policy.hpp"
#include "adapter/output_adapter_final_range_floor_guard.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::engine_shape {

namespace {

namespace guard = output_adapter_final_range_floor_guard;

// Pitch 70 lands in word 1, bit 6. There is no bounds check, so p must be below 128.
void set_bit(PitchMask& mask, std::size_t p) { mask[p / 64] |= std::uint64_t{1} << (p % 64); }

}  // namespace

void detail::outside_table() { tsr::panic("the engine's range: a part or note outside the table"); }

RangeMasks::RangeMasks(const RangeArgs& settings, std::span<const Part> parts)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.settings = settings;
  s.working = to_engine(parts);
  s.masks.resize(parts.size());
  // A zero bit says nothing by itself: it means "moved by the guard" only once the same pitch is
  // set in `found`.
  for (std::size_t p = 0; p < parts.size(); ++p) s.masks[p].assign(parts[p].size(), PitchMask{0, 0});
}

// Const although it fills in masks, because the writes go through the shared pointer. One guard
// run settles pitch x for all notes together.
void RangeMasks::find(std::size_t x) const {
  State& s = *state_;
  const double pitch = static_cast<double>(x);
  // The guard writes only pitches, and every pitch is set again first, so
  // one working copy serves every run.
  for (OutputHarmonyVoice& voice : s.working) {
    for (types::Note& note : voice.notes) note.pitch = pitch;
  }
  s.settings.run_guard(s.working);
  for (std::size_t p = 0; p < s.working.size(); ++p) {
    for (std::size_t k = 0; k < s.working[p].notes.size(); ++k) {
      // Exact comparison is right here: a pitch the guard left alone is still the very double
      // written above.
      if (s.working[p].notes[k].pitch == pitch) set_bit(s.masks[p][k], x);
    }
  }
  // Marked last, so a pitch counts as found only after its bits are in place for all notes.
  set_bit(s.found, x);
}

// Costs up to 128 guard runs the first time and none after that. Default-built masks have no state
// and panic here.
const RangeMasks::State& RangeMasks::all_found() const {
  if (!state_) tsr::panic("the engine's range: masks of no parts");
  for (std::size_t x = 0; x < 128; ++x) {
    if (!mask_bit(state_->found, x)) find(x);
  }
  return *state_;
}

// Completes all pitches before handing out the reference, since a caller reading raw masks has no
// view of `found`. The reference points into the shared state and lives as long as that does.
const std::vector<PitchMask>& RangeMasks::operator[](std::size_t part) const {
  const State& s = all_found();
  if (part >= s.masks.size()) detail::outside_table();
  return s.masks[part];
}

std::size_t RangeMasks::size() const { return state_ ? state_->masks.size() : 0; }

// Two default-built masks are equal, and one never equals a built one. Otherwise both sides are
// completed first, as lazily missing bits would look like differences; settings are not compared.
bool operator==(const RangeMasks& a, const RangeMasks& b) {
  if (!a.state_ || !b.state_) return !a.state_ && !b.state_;
  return a.all_found().masks == b.all_found().masks;
}

std::pair<std::optional<std::string>, std::optional<double>> effective_placement(const OracleInput& request) {
  const oracle_route_policy::SoftRedistributionResult r = oracle_route_policy::apply_oracle_soft_redistribution(request);
  // The placement comes from the redistributed input, while the count falls back to the request's
  // own when the redistribution gives none.
  return {r.input.placement, r.aboveVoiceCount ? r.aboveVoiceCount : request.aboveVoiceCount};
}

OutputAdapterRangeContext adapter_range_context(const OracleInput& request, double voice_count) {
  output_adapter_range_policy::RangeContextInput input;
  auto [placement, above] = effective_placement(request);
  input.aboveVoiceCount = above;
  input.placement = std::move(placement);
  for (const types::Note& note : request.melodyNotes) {
    // Melody pitches 60, 67, 64 give a maximum of 67 and a minimum of 60. With no melody both stay
    // unset.
    input.melodyMaxPitch = input.melodyMaxPitch ? std::fmax(*input.melodyMaxPitch, note.pitch) : note.pitch;
    input.melodyMinPitch = input.melodyMinPitch ? std::fmin(*input.melodyMinPitch, note.pitch) : note.pitch;
  }
  input.preset = request.preset;
  input.voiceCount = voice_count;
  return output_adapter_range_policy::build_output_adapter_range_context(input);
}

// The index of the first voice directed below equals the number above it, which relies on the
// above voices coming first: above, above, below gives 2. With none below, all voices count as
// above.
std::size_t engine_split_above(const OracleInput& request, std::size_t voice_count) {
  if (l7c_applies(request, voice_count)) return 3;
  const OutputAdapterRangeContext context = adapter_range_context(request, static_cast<double>(voice_count));
  for (std::size_t v = 0; v < voice_count; ++v) {
    if (output_adapter_range_policy::get_voice_dir(context, v) == output_adapter_range_policy::VoiceDir::Below) return v;
  }
  return voice_count;
}

bool l7c_gate(std::optional<std::string_view> placement, std::string_view preset, bool has_melody,
              std::size_t voice_count) {
  // An unset placement compares unequal to "above", so it fails the gate.
  return placement == "above" && (preset == "gospel-voicings" || preset == "smooth-pop-chords") && has_melody &&
         voice_count == 3;
}

// Tests the placement as the request states it, not the one after the soft redistribution. The
// view borrows the request's string for the length of the call.
bool l7c_applies(const OracleInput& request, std::size_t voice_count) {
  std::optional<std::string_view> placement;
  if (request.placement) placement = *request.placement;
  return l7c_gate(placement, request.preset, !request.melodyNotes.empty(), voice_count);
}

RangeArgs RangeArgs::make(const OracleInput& request,
                          std::optional<std::vector<std::vector<double>>> chord_pitch_classes, double voice_count) {
  RangeArgs args;
  auto [placement, above] = effective_placement(request);
  args.placement = std::move(placement);
  args.above_voice_count = above;
  args.preset = request.preset;
  args.melody_notes = request.melodyNotes;
  args.scale_pitch_classes = request.scalePitchClasses;
  args.range_context = adapter_range_context(request, voice_count);
  args.chord_pitch_classes = std::move(chord_pitch_classes);
  return args;
}

// The spans in `g` point into this object's own vectors, so they must stay unchanged until the
// guard returns.
void RangeArgs::run_guard(std::vector<OutputHarmonyVoice>& voices) const {
  guard::FinalRangeFloorGuardArgs g;
  g.aboveVoiceCount = above_voice_count;
  g.rangeContext = range_context;
  g.preset = preset;
  if (placement) g.placement = *placement;
  g.melodyNotes = melody_notes;
  g.scalePitchClasses = std::span<const double>(scale_pitch_classes);
  if (chord_pitch_classes) g.chordPitchClassesByPosition = std::span<const std::vector<double>>(*chord_pitch_classes);
  g.bassVoiceIdx = range_context.bassVoiceIdx;
  g.harmonyMinPitchBass = range_context.harmonyMinPitchBass;
  g.harmonyMinPitchBassStrictTriads = range_context.harmonyMinPitchBassStrictTriads;
  // A fixed value, unlike the neighbouring bounds, which are read from `range_context`.
  g.harmonyMinPitchBassQuartal3vBelow = 38;
  g.harmonyMinPitchUpper = range_context.harmonyMinPitchUpper;
  g.harmonyMaxAboveStrictParallel = range_context.harmonyMaxAboveStrictParallel;
  guard::run_output_adapter_final_range_floor_guard_pass(voices, g);
}

// Judges the parts at their actual pitches in a single run, whereas the masks put all notes at one
// pitch.
std::vector<std::vector<bool>> RangeArgs::moves(std::span<const Part> parts) const {
  const std::vector<OutputHarmonyVoice> before = to_engine(parts);
  std::vector<OutputHarmonyVoice> after = before;
  run_guard(after);
  std::vector<std::vector<bool>> moved(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < parts[p].size(); ++k)
      moved[p].push_back(after[p].notes[k].pitch != before[p].notes[k].pitch);
  }
  return moved;
}

// An empty part still yields a voice, so part and note indexes carry over unchanged. Only pitch,
// start and duration are copied.
std::vector<OutputHarmonyVoice> to_engine(std::span<const Part> parts) {
  std::vector<OutputHarmonyVoice> voices;
  voices.reserve(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    OutputHarmonyVoice voice;
    voice.id = "h" + std::to_string(p + 1);
    voice.notes.reserve(parts[p].size());
    for (const model::StageNote& n : parts[p]) {
      types::Note note;
      note.pitch = n.pitch;
      note.start = n.start;
      note.duration = n.duration;
      voice.notes.push_back(std::move(note));
    }
    voices.push_back(std::move(voice));
  }
  return voices;
}

RangeTable range_table(const RangeArgs& args, std::span<const Part> parts) {
  RangeTable table;
  table.settings = args;
  table.shape.resize(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (const model::StageNote& n : parts[p]) table.shape[p].emplace_back(n.start, n.duration);
  }
  // Runs no guard yet; the masks fill as pitches are asked for.
  table.masks = RangeMasks(args, parts);
  return table;
}

// A pitch of 60.5 rounds to 61, misses the tolerance by far and goes to the guard, as does 130.
// Each such call is a full guard run with nothing cached. NaN is never in range, because the
// closing comparison fails for it.
bool RangeTable::in_range_by_guard(std::size_t part, std::size_t note, double pitch) const {
  const double b = model::round_half_away(pitch);
  if (std::fabs(pitch - b) < 1e-9 && b >= 0 && b <= 127) return masks.bit(part, note, static_cast<std::size_t>(b));
  std::vector<OutputHarmonyVoice> voices;
  voices.reserve(shape.size());
  for (std::size_t p = 0; p < shape.size(); ++p) {
    OutputHarmonyVoice voice;
    voice.id = "h" + std::to_string(p + 1);
    for (const auto& [start, duration] : shape[p]) {
      types::Note n;
      // The other notes sit at a fixed pitch, so the answer does not depend on where the parts
      // currently are.
      n.pitch = 60;
      n.start = start;
      n.duration = duration;
      voice.notes.push_back(std::move(n));
    }
    voices.push_back(std::move(voice));
  }
  voices[part].notes[note].pitch = pitch;
  settings.run_guard(voices);
  return voices[part].notes[note].pitch == pitch;
}

// Panics through `in_range` if a part or note lies beyond the table.
std::vector<std::vector<bool>> RangeTable::in_range_all(std::span<const Part> parts) const {
  std::vector<std::vector<bool>> flags(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < parts[p].size(); ++k) flags[p].push_back(in_range(p, k, parts[p][k].pitch));
  }
  return flags;
}

// Pitches are left out of the comparison, so a table still fits after notes are re-pitched. Starts
// and durations must match exactly.
bool RangeTable::fits(std::span<const Part> parts) const {
  if (parts.size() != shape.size()) return false;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (parts[p].size() != shape[p].size()) return false;
    for (std::size_t k = 0; k < parts[p].size(); ++k) {
      if (parts[p][k].start != shape[p][k].first || parts[p][k].duration != shape[p][k].second) return false;
    }
  }
  return true;
}

RangeRef RangeRef::build(const RangeArgs& args, std::span<const Part> parts) {
  return with_table(range_table(args, parts), parts);
}

RangeRef RangeRef::with_table(RangeTable table, std::span<const Part> parts) {
  // Checked before anything is built, because the flags and offsets below are addressed by the
  // table's part and note indexes.
  if (!table.fits(parts)) tsr::panic("RangeRef: a range table built for parts of another shape");
  RangeRef ref;
  ref.table = std::move(table);
  ref.in_range_at_start = ref.table.in_range_all(parts);
  // Running offsets with a closing end: parts of 3, 0 and 2 notes give 0, 3, 3, 5. `breaks` takes
  // a part's note count from the difference of two neighbours, so the leading zero and the final
  // total are both needed.
  ref.first_.push_back(0);
  for (const std::vector<bool>& flags : ref.in_range_at_start) {
    ref.at_start_.insert(ref.at_start_.end(), flags.begin(), flags.end());
    ref.first_.push_back(ref.at_start_.size());
  }
  return ref;
}

}  // namespace harmony_core::engine::voice_leading_stage::engine_shape
