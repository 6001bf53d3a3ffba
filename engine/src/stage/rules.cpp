/*
 * Turns the request's switched-on rules into song-level data, turns that into the limits of one
 * run, and tests candidates against those limits. `for_request` fills a slot of `SongRules` only
 * when its stage switch is on. `build` then takes the slots its scope asks for and panics on one
 * left empty, so the scope must not turn on a declared rule that the stage had off. In `RunRules`
 * an empty slot means the rule does not apply, and the queries skip it.
 */
#include "stage/rules.hpp"

#include <cmath>

#include "request/input_adapter.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

namespace {

std::size_t voice_count_of(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  return tsr::saturating_cast<std::size_t>(std::trunc(v));
}

// Inline: every candidate's kept rules ask it, for a move or two.
[[gnu::always_inline]] inline bool range_breaks(const engine_shape::RangeRef& range,
                                                std::span<const model::NoteMove> moves) {
  // One breaking move settles the answer; with no moves nothing breaks.
  for (const model::NoteMove& m : moves) {
    if (range.breaks(m.part, m.note, m.pitch)) return true;
  }
  return false;
}

}  // namespace

SongRules SongRules::for_request(const input_adapter::OracleInput& request,
                                 const output_adapter_types::OracleOutputHashed& output, std::size_t n,
                                 const VlStage& stage, std::span<const tier2_types::ChordState> chord_states) {
  SongRules s;
  const std::size_t voices = voice_count_of(request.voiceCount);
  if (stage.guarantees) {
    std::optional<std::string_view> placement;
    // A missing placement is passed on as an engaged optional holding an empty view, not as
    // nullopt.
    placement = request.placement ? std::string_view(*request.placement) : std::string_view();
    const std::uint8_t classes =
        guarantees::classes_in_cell(request.preset, voices, placement, request.aboveVoiceCount.has_value());
    s.guarantees.emplace(classes, guarantees::plans_of(output.chordPitchClassesByPosition, output.chordRoots,
                                                       output.chordQualities, n));
  }
  if (stage.engine_range) {
    // Takes the truncated count turned back into a double, so the range works with the same number
    // of voices as the guarantees and the confirmed passes: 3.7 requested arrives here as 3.0.
    s.range_args = engine_shape::RangeArgs::make(request, output.chordPitchClassesByPosition, static_cast<double>(voices));
  }
  if (stage.confirmed_passes) {
    s.confirmed = std::make_shared<const confirmed::ConfirmedSong>(
        confirmed::song_declaration(request, output.chordPitchClassesByPosition, output.chordRoots,
                                    output.chordQualities, voices, chord_states));
  }
  if (stage.risers) s.risers = risers::RisersSong::make(request, output);
  if (stage.final_chord_tones) {
    std::vector<std::int64_t> tones;
    const auto& pcs = output.chordPitchClassesByPosition;
    // `n >= 1` must come before `n - 1`, which would wrap round for an unsigned zero. With n = 4
    // the tones come from position 3.
    if (pcs && n >= 1 && n - 1 < pcs->size()) {
      for (const double c : (*pcs)[n - 1]) tones.push_back(model::pc(c));
    }
    // Stored even when no tones were found, so that `build` can tell a song declared without final
    // tones from one never declared.
    s.final_tones = std::move(tones);
  }
  return s;
}

RunRules RunRules::build(const context::Scope& scope, const SongRules& song, std::span<const model::TuneNote> tune,
                         std::span<const model::Part> parts) {
  RunRules r;
  if (scope.guarantees != 0) {
    // Inside this member function the bare name `guarantee_caps` means the field, so the call
    // below needs `rules::`; the same holds for `rules::final_caps`.
    if (!song.guarantees) tsr::panic("the guarantees rule is on, but the song was not declared (SongRules::for_request)");
    r.guarantee_caps = rules::guarantee_caps(tune, parts, song.guarantees->first, song.guarantees->second);
  }
  if (scope.engine_range != 0) {
    if (!song.range_args) tsr::panic("the engine's range is on, but the song was not declared (SongRules::for_request)");
    // The table is kept between runs and rebuilt only when it does not fit these parts. This
    // writes to a mutable field of a const `SongRules`, so runs that share one must not build at
    // the same time.
    if (!song.range_table || !song.range_table->fits(parts))
      song.range_table = engine_shape::range_table(*song.range_args, parts);
    r.engine_range = engine_shape::RangeRef::with_table(*song.range_table, parts);
  }
  if (scope.confirmed_passes != 0) {
    if (!song.confirmed) {
      tsr::panic("the confirmed passes are on, but the song was not declared (SongRules::for_request)");
    }
    r.confirmed = confirmed_caps(song.confirmed, parts);
  }
  if (scope.risers != 0) {
    if (!song.risers) tsr::panic("the risers rule is on, but the song was not declared (SongRules::for_request)");
    r.risers = risers::RisersRun::make(*song.risers);
  }
  // The quartal, respread and split rules take nothing from `song`, so they have no declaration to
  // check here.
  if (scope.quartal_rule()) r.quartal = quartal::QuartalRun::build(tune, parts);
  if (scope.final_chord_tones != 0) {
    if (!song.final_tones) {
      tsr::panic("the final chord tones are on, but the song was not declared (SongRules::for_request)");
    }
    r.final_caps = rules::final_caps(tune, *song.final_tones, parts);
  }
  if (scope.respread_rule()) r.respread = respread_caps(parts);
  if (scope.engine_split != 0) r.split = split_caps(tune, parts, parts.size(), scope.parts_above);
  return r;
}

// The risers, quartal, forbid and freezes slots are not read here, so false does not mean that
// those accept the candidate.
bool RunRules::refused(const model::SongView& song, std::span<const model::Part> candidate,
                       std::span<const model::NoteMove> moves) const {
  if (moves.empty()) return false;
  // Each rule reads only the candidate and its moves, so their order never
  // changes the answer: the split, cheap and the most frequent refusal, goes
  // first and the guarantees, the dearest, last.
  // Whether the song's onset index fits the candidate is asked once for
  // both rules that read it.
  const context::OnsetIndex* index = guarantee_caps || split ? fitting_index(song, candidate) : nullptr;
  if (split && split_refused(*split, song, candidate, moves, index)) return true;
  if (engine_range && range_breaks(*engine_range, moves)) return true;
  if (final_caps && final_refused(*final_caps, moves)) return true;
  if (respread && respread_refused(*respread, candidate, moves)) return true;
  return guarantee_caps && guarantees_refused(*guarantee_caps, song, candidate, moves, index);
}

// Asks the same rules as `refused` apart from the split; a rule added to one belongs in the other
// too. The order differs, which cannot change a yes or no answer.
bool RunRules::refused_except_split(const model::SongView& song, std::span<const model::Part> candidate,
                                    std::span<const model::NoteMove> moves) const {
  if (moves.empty()) return false;
  if (respread && respread_refused(*respread, candidate, moves)) return true;
  if (guarantee_caps && guarantees_refused(*guarantee_caps, song, candidate, moves)) return true;
  if (engine_range && range_breaks(*engine_range, moves)) return true;
  return final_caps && final_refused(*final_caps, moves);
}

// Here the order does matter, as it picks the name: a candidate that breaks both the engine range
// and the split is reported under the engine range. A name can come back where `refused` says
// false, when only the confirmed passes object.
std::optional<std::string_view> RunRules::refusing(const model::SongView& song, std::span<const model::Part> candidate,
                                                   std::span<const model::NoteMove> moves) const {
  if (moves.empty()) return std::nullopt;
  if (engine_range && range_breaks(*engine_range, moves)) return "engine range (kept rule)";
  if (respread && respread_refused(*respread, candidate, moves)) return "respread floors (kept rule)";
  if (guarantee_caps && guarantees_refused(*guarantee_caps, song, candidate, moves)) {
    return "guarantees (kept rule)";
  }
  if (split && split_refused(*split, song, candidate, moves)) return "engine split (kept rule)";
  if (confirmed_refused(candidate, moves)) return "confirmed passes (kept rule)";
  if (final_caps && final_refused(*final_caps, moves)) return "final chord tones (kept rule)";
  return std::nullopt;
}

bool RunRules::prefiltered(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves) const {
  return confirmed && confirmed_prefiltered(*confirmed, candidate, moves);
}

bool RunRules::confirmed_refused(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves) const {
  // The `rules::` is required: the bare name would find this two-argument member and the call
  // would not compile.
  return confirmed && rules::confirmed_refused(*confirmed, candidate, moves);
}

}  // namespace harmony_core::engine::voice_leading_stage::rules
