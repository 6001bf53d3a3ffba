/*
 * Works out how the harmony voices spread around the melody and which of the four roles they take,
 * then puts that layout, the voices and the call's settings into one context. Three stretches run
 * over this context in a fixed order, so each finds what the one before it left. The work is
 * charged to the request beforehand, and a request that has spent its allowance leaves the voices
 * as they are. A store lent by the caller lets worked-out voicings outlive the call.
 */
#include "families/four_part_satb/output_adapter_four_part_satb_integrity.hpp"

#include <algorithm>
#include <cmath>

#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

// Defined here because the header only declares KeptWindows, and the unique_ptr needs the full
// type to destroy it.
KeptAcrossCalls::KeptAcrossCalls() = default;
KeptAcrossCalls::~KeptAcrossCalls() = default;
KeptAcrossCalls::KeptAcrossCalls(KeptAcrossCalls&&) noexcept = default;
KeptAcrossCalls& KeptAcrossCalls::operator=(KeptAcrossCalls&&) noexcept = default;
// A moved-from object holds a null pointer, so calling this on it makes a fresh store.
KeptWindows& KeptAcrossCalls::windows() {
  if (!windows_) windows_ = std::make_unique<KeptWindows>();
  return *windows_;
}

Layout resolve_layout(std::size_t n, std::string_view placement, std::optional<double> above_voice_count,
                      std::optional<std::string_view> role) {
  Layout l;
  const double voices = static_cast<double>(n);
  double x = placement == "both" ? 1.0 : placement == "above" ? voices : 0.0;
  if (above_voice_count) x = *above_voice_count;
  // NaN has to be caught before the clamp and puts all voices above. Other counts are clamped to 0
  // through n and cut to whole numbers, so 2.7 of 3 voices gives two above and one below, and the
  // subtraction below cannot wrap.
  x = std::isnan(x) ? voices : std::max(std::min(x, voices), 0.0);
  l.above_count = static_cast<std::size_t>(std::trunc(x));
  l.below_count = n - l.above_count;

  // An absent role, or any name not tested below, stays at 1.
  l.melody_role = 1;
  if (role == "soprano") l.melody_role = 0;
  if (role == "tenor") l.melody_role = 2;
  if (role == "bass") l.melody_role = 3;
  const Role m = l.melody_role;
  l.role_above_melody = m == 0 ? kNoRole : static_cast<Role>(m - 1);
  l.role_below_melody = m == 3 ? kNoRole : static_cast<Role>(m + 1);

  // Roles nearest the melody first on each side; a side with more voices
  // than roles leaves the rest without a role.
  const std::size_t up = std::min<std::size_t>(l.above_count, m);
  // With melody role 2, two voices above and one below, the list becomes 1, 0, 3.
  for (std::size_t k = 0; k < up; ++k) l.role_by_voice.push_back(static_cast<Role>(m - 1 - k));
  const std::size_t down = std::min<std::size_t>(l.below_count, static_cast<std::size_t>(3 - m));
  for (std::size_t k = 0; k < down; ++k) l.role_by_voice.push_back(static_cast<Role>(m + 1 + k));

  const std::size_t a = l.above_count;
  // The flags are not exclusive: melody role 2 with three voices, two of them above, sets this
  // one, `tenor_three_voice_split` and the combined flag at the end. This first flag is the only
  // one that ignores the melody role.
  l.three_voices_two_above = n == 3 && a == 2;
  l.alto_three_voice_split = m == 1 && n == 3 && a == 1;
  l.alto_two_voice_split = m == 1 && n == 2 && a == 1;
  l.tenor_two_voice_split = m == 2 && n == 2 && a == 1;
  l.tenor_two_above = m == 2 && n == 2 && a == 2;
  l.tenor_single_below = m == 2 && n == 1 && a == 0;
  l.tenor_three_voice_split = m == 2 && n == 3 && a == 2;
  l.soprano_two_below = m == 0 && n == 2 && a == 0;
  l.soprano_all_below = m == 0 && n == 3 && a == 0;
  l.bass_two_above = m == 3 && n == 2 && a == 2;
  l.bass_all_above = m == 3 && n == 3 && a == 3;
  l.soprano_all_below_or_tenor_three_voice_split = l.soprano_all_below || l.tenor_three_voice_split;
  return l;
}

void run_output_adapter_four_part_satb_integrity_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t, const FourPartSatbIntegrityArgs& args) {
  // Re-voices the harmony parts as a four-part chorale around the melody.
  if (args.preset != "four-part-satb" || !args.placement || args.melodyNotes.empty() || voices.empty()) return;
  const std::uint64_t v = voices.size();
  const work_count::WeighedScope weighed(pass_work_weight(voices.size()));
  // Charged before the test below, and growing with the square of the voice count: 50 melody notes
  // and 3 voices count 450 units of pair work.
  work_count::advance_passes(kPositionVoicePairWork * args.melodyNotes.size() * v * v);
  if (work_count::request_spent()) return;
  Ctx c(resolve_layout(voices.size(), *args.placement, args.aboveVoiceCount, args.role), voices);
  c.melody_notes = args.melodyNotes;
  if (args.chordPitchClassesByPosition) c.chord_pcs_by_position = *args.chordPitchClassesByPosition;
  c.chord_roots_by_position = args.chordRoots;
  c.chord_qualities_by_position = args.chordQualities;
  c.scale_pitch_classes = args.scalePitchClasses;
  c.voice_max_pitch = args.voiceCeilingCallback;
  // Without a given bass index, voice 0 is taken as the bass.
  c.bass_voice_index = args.bassVoiceIdx.value_or(0);
  c.harmony_min_pitch_bass = args.harmonyMinPitchBass;
  c.harmony_min_pitch_upper = args.harmonyMinPitchUpper;
  // Must come before the stretches, so that they run with the lent store.
  if (args.kept) c.share_windows(args.kept->windows());
  run_opening_stretch(c);
  run_middle_stretch(c);
  run_closing_stretch(c);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
