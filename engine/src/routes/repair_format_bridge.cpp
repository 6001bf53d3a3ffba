/*
 * Runs the post-generation repair on tier-2 voices by translating them into its note format and
 * back. apply_final_repair converts the voices, takes or builds a melody, chooses the side of the
 * melody and hands everything to post_process_voices. A lone voice is then shifted by octaves
 * towards a usable distance from the melody. Voice index, range and chord-tone flags do not travel
 * through the repair; they are taken again from the source voices afterwards.
 */
#include "routes/repair_format_bridge.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "repair/post_generation_repair_internal.hpp"
#include "tessiro/json/value.hpp"

namespace harmony_core::engine::repair_format_bridge {

namespace pgr = post_generation_repair;
using tier2_types::HarmonyVoice;
using types::Note;

namespace {

// Whole doubles below this size are exact and fit a 64-bit integer, so the cast in
// voice_index_text loses nothing.
constexpr double kTwoPow53 = 9007199254740992.0;
// Guard loops move by octaves; 20 octaves exceed any distance between
// MIDI pitches, and the bound ends the walk for huge or non-finite pitches.
constexpr int kOctaveStepLimit = 20;

// Plain decimal notation (no exponent) of a finite number, from its
// shortest round-trip digits.
std::string plain_decimal(double x) {
  std::string text = tsr::json::number_to_string(x);
  std::string sign;
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  int exponent = 0;
  if (const auto e = text.find('e'); e != std::string::npos) {
    exponent = std::stoi(text.substr(e + 1));
    text.erase(e);
  }
  // Collects the digits without the point and remembers where it stood, so the exponent only has
  // to shift that position. For 1.5e-7 the digits are "15" and the point moves from 1 to -6, which
  // gives 0.00000015.
  std::string digits;
  int point = -1;
  for (char c : text) {
    if (c == '.') point = static_cast<int>(digits.size());
    else digits.push_back(c);
  }
  if (point < 0) point = static_cast<int>(digits.size());
  point += exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // The point lies at or past the last digit, so zeros fill the gap: 1e21 becomes a 1 followed
    // by 21 zeros.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

struct MelodyStart {
  double start = 0;
  double pitch = 0;
};

// Each distinct exact melody start with the pitch of the last note that has it,
// and where each start sits in the list.
struct MelodyTable {
  std::vector<MelodyStart> starts;
  pgr::internal::ExactKeyIndex where;
};
MelodyTable melody_table(const std::vector<Note>& melody) {
  MelodyTable table;
  for (const Note& n : melody) {
    if (const auto k = table.where.find(n.start)) {
      table.starts[*k].pitch = n.pitch;
    } else {
      // Stores a list index rather than a pointer, since the push_back that follows may reallocate
      // `starts`.
      table.where.insert(n.start, table.starts.size());
      table.starts.push_back({n.start, n.pitch});
    }
  }
  return table;
}
const MelodyStart* find_start(const MelodyTable& table, double start) {
  // Only an equal start matches, and null means no melody note begins there. The pointer refers
  // into the table and must not outlive it.
  const auto k = table.where.find(start);
  return k ? &table.starts[*k] : nullptr;
}

std::string decide_placement(const std::vector<HarmonyVoice>& voices, const std::vector<Note>& melody,
                             const std::optional<style_profiles::VoiceLeadingProfile>& profile,
                             const std::optional<ApplyFinalRepairOptions>& options) {
  // An explicit side wins; any other placement value, such as "both", falls through to the rules
  // below.
  if (options && options->placement && (*options->placement == "above" || *options->placement == "below"))
    return *options->placement;
  if (voices.size() > 1) return "below";
  if (profile && profile->preferredIntervals && !profile->preferredIntervals->empty()) {
    bool negative = false;
    bool positive = false;
    // Intervals that all point one way settle the side. Zeros count for neither, and a mixed or
    // all-zero list leaves the decision to the notes.
    for (double v : *profile->preferredIntervals) {
      if (v < 0) negative = true;
      if (v > 0) positive = true;
    }
    if (negative && !positive) return "below";
    if (positive && !negative) return "above";
  }
  const auto table = melody_table(melody);
  std::size_t above = 0;
  std::size_t below = 0;
  // Each note votes by its position against the melody note with the same start; unmatched and
  // equal pitches do not vote, and a tie gives "below". Reading the front voice requires a
  // non-empty list, which apply_final_repair ensures.
  for (const auto& n : voices.front().notes) {
    const MelodyStart* m = find_start(table, n.start);
    if (m == nullptr) continue;
    if (n.pitch > m->pitch) ++above;
    else if (n.pitch < m->pitch) ++below;
  }
  return above > below ? "above" : "below";
}

bool wide_preset(const std::optional<ApplyFinalRepairOptions>& options) {
  if (!options || !options->presetId) return false;
  const std::string& id = *options->presetId;
  return id == "pedal-bass" || id == "basic-triads" || id == "gospel-voicings" || id == "simple-harmony-6ths" ||
         id == "simple-harmony-octaves-fifths";
}

// Keeps a single voice within the limit of the melody note starting with
// each of its notes, and at least 2 semitones on its side, by octaves inside
// the voice's range.
void guard_single_voice_distance(pgr::RepairHarmonyVoice& voice, const std::vector<Note>& melody,
                                 const tier2_types::VoiceRange& range, bool above, double limit) {
  const auto table = melody_table(melody);
  const double lo = range.min;
  const double hi = range.max;
  for (Note& n : voice.notes) {
    const MelodyStart* e = find_start(table, n.start);
    if (e == nullptr) continue;
    const double m = e->pitch;
    double p = n.pitch;
    if (above) {
      // Melody 60, limit 24 and pitch 96: one octave down gives 84, a distance of exactly 24, and
      // the loop ends. A step that would leave the range or come closer than 2 semitones is not
      // taken, so the note may stay beyond the limit.
      for (int s = 0; s < kOctaveStepLimit && p - m > limit; ++s) {
        const double lowered = p - 12;
        if (!(lowered >= lo && lowered >= m + 2)) break;
        p = lowered;
      }
      // Lifts a note that is too close to the melody or under it, unless the next octave exceeds
      // the range. The loop above never brings a note closer than 2, so the two do not undo each
      // other.
      for (int s = 0; s < kOctaveStepLimit && p - m < 2; ++s) {
        const double raised = p + 12;
        if (!(raised <= hi)) break;
        p = raised;
      }
    } else {
      // Mirror image for a voice below: up while too far away, then down while too close or above
      // the melody.
      for (int s = 0; s < kOctaveStepLimit && m - p > limit; ++s) {
        const double raised = p + 12;
        if (!(raised <= hi && raised <= m - 2)) break;
        p = raised;
      }
      for (int s = 0; s < kOctaveStepLimit && m - p < 2; ++s) {
        const double lowered = p - 12;
        if (!(lowered >= lo)) break;
        p = lowered;
      }
    }
    n.pitch = p;
  }
}

}  // namespace

std::string voice_index_text(double index) {
  if (index == 0) return "0";
  // NaN and the infinities are handled first because plain_decimal expects a finite number. Whole
  // indices print without a fraction, so 2 gives "2" and 1.5 gives "1.5".
  if (std::isnan(index)) return "NaN";
  if (std::isinf(index)) return index > 0 ? "inf" : "-inf";
  if (std::floor(index) == index && std::fabs(index) < kTwoPow53)
    return std::to_string(static_cast<std::int64_t>(index));
  return plain_decimal(index);
}

pgr::RepairHarmonyVoice convert_to_repair_format(const HarmonyVoice& voice) {
  pgr::RepairHarmonyVoice out;
  out.id = "voice-" + voice_index_text(voice.voiceIndex);
  out.notes.reserve(voice.notes.size());
  // The repair note has no chord-tone flag, so the flag is dropped here and recovered by position
  // on the way back.
  for (const auto& n : voice.notes) out.notes.push_back(Note{n.pitch, n.start, n.duration, 0.75, std::nullopt});
  return out;
}

HarmonyVoice convert_from_repair_format(const pgr::RepairHarmonyVoice& repaired, const HarmonyVoice& source) {
  HarmonyVoice out;
  out.voiceIndex = source.voiceIndex;
  out.range = source.range;
  out.notes.reserve(repaired.notes.size());
  for (std::size_t i = 0; i < repaired.notes.size(); ++i) {
    const Note& n = repaired.notes[i];
    // The flag follows the note's position, even if the repair changed its pitch; notes beyond the
    // source's length count as chord tones.
    const bool chord_tone = i < source.notes.size() ? source.notes[i].isChordTone : true;
    out.notes.push_back({n.pitch, n.start, n.duration, chord_tone});
  }
  return out;
}

std::vector<HarmonyVoice> apply_final_repair(const std::vector<HarmonyVoice>& voices,
                                             const std::vector<double>& melody_pitches,
                                             const std::vector<double>& allowed_pitch_classes,
                                             const std::optional<style_profiles::VoiceLeadingProfile>& profile,
                                             const std::optional<ApplyFinalRepairOptions>& options) {
  if (voices.empty()) return {};
  pgr::Voices converted;
  converted.reserve(voices.size());
  for (const auto& v : voices) converted.push_back(convert_to_repair_format(v));

  std::vector<Note> melody;
  // Given melody notes replace `melody_pitches` entirely. Otherwise pitch i becomes a note of
  // length 1 at start i, and only voice notes starting on those whole numbers find a melody
  // partner.
  if (options && options->melodyNotes) {
    melody = *options->melodyNotes;
  } else {
    melody.reserve(melody_pitches.size());
    for (std::size_t i = 0; i < melody_pitches.size(); ++i)
      melody.push_back(Note{melody_pitches[i], static_cast<double>(i), 1, 0.8, std::nullopt});
  }

  // Decided from the voices as they were before the repair, and used for both the repair and the
  // distance guard.
  const std::string placement = decide_placement(voices, melody, profile, options);

  pgr::PostProcessConfig config;
  config.voiceLeading = profile;
  config.dropVoicing = "close";
  pgr::Voices repaired =
      pgr::post_process_voices(melody, converted, placement, pgr::PostProcessConfigArg{config}, allowed_pitch_classes);

  if (voices.size() == 1) {
    // The limit is four octaves for the wide presets and two for the rest.
    const double limit = wide_preset(options) ? 48 : 24;
    guard_single_voice_distance(repaired.front(), melody, voices.front().range, placement == "above", limit);
  }

  std::vector<HarmonyVoice> out;
  out.reserve(voices.size());
  // Pairs by position, which relies on the repair returning the voices in their original order and
  // number.
  for (std::size_t j = 0; j < voices.size(); ++j) out.push_back(convert_from_repair_format(repaired[j], voices[j]));
  return out;
}

}  // namespace harmony_core::engine::repair_format_bridge
