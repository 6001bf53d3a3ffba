/*
 * Judges voice parts by re-running the output passes on a copy of the notes: a position counts as
 * broken for a tag when its pass would still change the pitches there and the tag's own test
 * agrees. PassArgs gathers what the passes read, and ConfirmedSong adds per-song tables such as
 * equal-root spans and planned thirds, so it must be built before a verdict is asked for. Verdicts
 * run from any_broken through broken_at and eval to run_window_into. H1 and M3 have functions of
 * their own. A per-thread memo can hold verdicts; its keys do not name the song, so it has to be
 * emptied between songs.
 */
#include "stage/confirmed.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "adapter/output_adapter_augmented_vertical_soften.hpp"
#include "adapter/output_adapter_voicing_compaction.hpp"
#include "families/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"
#include "families/close_harmony/output_adapter_close_harmony_3v_above.hpp"
#include "families/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"
#include "families/gospel/output_adapter_gospel_register_band.hpp"
#include "repair/generate_output_wrapping.hpp"
#include "request/closeness_semantics.hpp"
#include "request/defaults.hpp"
#include "stage/engine_shape.hpp"
#include "stage/idiom.hpp"
#include "stage/thread_room.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::confirmed {

namespace {

namespace rp = output_adapter_range_policy;

PitchClass pc_of(double x) { return model::pc(x); }

// An unset string matches nothing, so each placement test below fails when the request yields no
// placement.
bool is(const std::optional<std::string>& s, std::string_view v) { return s && *s == v; }

// ---- Per-thread memo ----

struct KeyHash {
  // Each word is mixed with shifts of the running hash, so the order of the words counts. The map
  // compares whole keys after the hash, so a collision costs time and never a wrong verdict.
  std::size_t operator()(const std::vector<std::uint64_t>& key) const {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint64_t w : key) {
      h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
  }
};

// `fast` turns on the verdicts of single positions, `reach` the grouped windows of H13. The limit
// holds for each map on its own. The keys carry the window's notes but neither the chords nor the
// melody, so entries are valid only for the song they were computed with.
struct Memo {
  bool fast = false;
  bool reach = false;
  std::size_t limit = 65536;
  std::uint64_t runs = 0;
  std::unordered_map<std::vector<std::uint64_t>, bool, KeyHash> single;
  std::unordered_map<std::vector<std::uint64_t>, std::vector<bool>, KeyHash> windows;
};

// The switches and the limit are per thread as well: a reset or a new limit on one thread leaves
// the memos of the others as they were.
thread_local Memo MEMO;

// A full map is emptied whole instead of dropping single entries, so a reference or iterator into
// it must not be held across this call. any_broken therefore works on its own copy of the
// verdicts.
template <class Map, class Value>
void remember(Map& map, std::vector<std::uint64_t> key, Value value) {
  if (map.size() >= MEMO.limit) map.clear();
  map.emplace(std::move(key), std::move(value));
}

// The report flag of the compaction and the close-stack revoice.
bool closeness_report(const OracleInput& input) {
  if (!defaults::switches::closeness_fix_ab() || !input.advancedShaping) return false;
  return closeness_semantics::resolve_shared_closeness_ui_level(&input.advancedShaping->shared) == "roomy";
}

// Voices with no note at p are left out, so the lists of two sides may differ in length. Sorting
// makes the comparison blind to which voice holds which pitch.
std::vector<double> sorted_at(std::span<const OutputHarmonyVoice> voices, std::size_t p) {
  std::vector<double> v;
  for (const OutputHarmonyVoice& voice : voices) {
    if (p < voice.notes.size()) v.push_back(voice.notes[p].pitch);
  }
  std::sort(v.begin(), v.end());
  return v;
}

std::size_t longest(std::span<const OutputHarmonyVoice> voices) {
  std::size_t n = 0;
  for (const OutputHarmonyVoice& v : voices) n = std::max(n, v.notes.size());
  return n;
}


// `last` is inclusive and must not be below `first`. The cut is clamped to the list: with 5
// entries, first 3 and last 9, min(7, 2) gives the two entries 3 and 4. A start past the end gives
// an empty span.
template <class T>
std::span<const T> cut(const std::vector<T>& list, std::size_t first, std::size_t last) {
  if (first >= list.size()) return {};
  return std::span<const T>(list).subspan(first, std::min(last - first + 1, list.size() - first));
}

// The note of a part sounding at time t: start <= t + 1e-9 < end, the
// latest start, the first of equal starts.
std::optional<std::size_t> sounding_note(const Part& part, double t) {
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < part.size(); ++k) {
    // Both tests look slightly past t, so adjoining notes hand over cleanly: at t = 2, a note
    // ending at 2 is already over, and one starting at 2.0000000005 already sounds.
    if (part[k].start <= t + 1e-9 && t + 1e-9 < part[k].start + part[k].duration &&
        (!best || part[k].start > part[*best].start)) {
      best = k;
    }
  }
  return best;
}

std::optional<double> sounding_pitch(const Part& part, double t) {
  const std::optional<std::size_t> k = sounding_note(part, t);
  if (!k) return std::nullopt;
  return part[*k].pitch;
}

}  // namespace

std::string_view name(Joined tag) {
  switch (tag) {
    case Joined::H1: return "H1";
    case Joined::H2: return "H2";
    case Joined::H3: return "H3";
    case Joined::H4: return "H4";
    case Joined::H6: return "H6";
    case Joined::H7: return "H7";
    case Joined::H8a: return "H8a";
    case Joined::H8b: return "H8b";
    case Joined::H13: return "H13";
    case Joined::M3: return "M3";
  }
  return "";
}

// ---- Building ----

PassArgs PassArgs::make(const OracleInput& input, std::optional<std::vector<std::vector<double>>> chord_pcs,
                        std::optional<std::vector<double>> chord_roots,
                        std::optional<std::vector<std::string>> chord_qualities, std::size_t voices,
                        std::optional<std::vector<MetaChordState>> meta_chord_states) {
  PassArgs a;
  auto [placement, above] = engine_shape::effective_placement(input);
  a.placement = std::move(placement);
  a.above_voice_count = above;
  a.range = engine_shape::adapter_range_context(input, static_cast<double>(voices));
  a.melody = input.melodyNotes;
  a.input = input;
  a.chord_pcs = std::move(chord_pcs);
  a.chord_roots = std::move(chord_roots);
  a.chord_qualities = std::move(chord_qualities);
  a.meta_chord_states = std::move(meta_chord_states);
  return a;
}

// Runs one pass in place on `voices`. The cuts must cover the same positions as the voices,
// because the pass sees the window as if it were a whole song whose index 0 is the window's first
// position. The numbers of `kind` are private to this switch and to the mapping in
// run_window_into, so the two must change together.
void PassArgs::run_with(int kind, std::vector<OutputHarmonyVoice>& voices, std::span<const types::Note> melody_cut,
                        std::optional<std::span<const std::vector<double>>> pcs_cut,
                        std::optional<std::span<const std::optional<double>>> roots_cut) const {
  const rp::OutputAdapterRangeContext c = range;
  // The range is captured by copy, so the function handed to a pass does not refer back to this
  // object. A side other than "above" is read as below.
  const auto ceiling = [c](std::size_t v, std::string_view side) {
    return rp::get_voice_max_pitch(c, side == "above" ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
  };
  const std::string_view preset = input.preset;
  std::optional<std::string_view> place;
  if (placement) place = *placement;
  const std::span<const double> scale = input.scalePitchClasses;
  const std::size_t n = voices.size();
  switch (kind) {
    case 0: {
      // song_declaration fills these states under the same condition under which applies admits
      // H3: close harmony, placed above, three voices. They go in whole and not cut to the window,
      // each with its own position.
      if (!meta_chord_states) tsr::panic("this pass reads tier 3's chord states");
      output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_third_restore_pass(
          voices, n, {input.tonic, *meta_chord_states, range, preset, place, melody_cut, scale});
      break;
    }
    case 1:
      output_adapter_close_harmony_3v_above::run_output_adapter_close_harmony_3v_above_ordering_guard_pass(
          voices, n, {ceiling, range, preset, place, melody_cut, scale});
      break;
    case 2:
      output_adapter_augmented_vertical_soften::run_output_adapter_augmented_vertical_soften_pass(
          voices, {range, preset, melody_cut, pcs_cut, scale, range.harmonyMinPitchBass, range.harmonyMinPitchUpper});
      break;
    case 3:
      output_adapter_basic_triads_bass_deshadow::run_basic_triads_bass_deshadow_pass(
          voices, n, {preset, melody_cut, roots_cut, range.harmonyMinPitchBass});
      break;
    case 4:
      output_adapter_gospel_register_band::run_gospel_extension_color_pass(
          voices, n, {range.harmonyMinPitchBass, preset, melody_cut, pcs_cut, roots_cut, scale, ceiling});
      break;
    case 5:
      output_adapter_gospel_register_band::run_gospel_sub_bass_floor_pass(
          voices, n, {above_voice_count, 36.0, preset, place, melody_cut});
      break;
    case 6:
      output_adapter_voicing_compaction::run_voicing_compaction_pass(
          voices, n,
          {preset, place, melody_cut, roots_cut, range.harmonyMinPitchBass, range, nullptr,
           input_adapter::lane_on(input.compaction_lane), closeness_report(input)});
      break;
    default: tsr::panic("an unknown confirmed pass");
  }
}

bool chord_revoice_applies(const OracleInput& input, std::size_t voices) {
  const auto placement = engine_shape::effective_placement(input).first;
  return input.preset == "close-harmony" && (is(placement, "above") || is(placement, "below")) && voices >= 3 &&
         !input.melodyNotes.empty();
}

// Decides from the request and the voice count alone, before a note of the parts is read, whether
// the tag's pass has anything to say about this song. The answers become the song's `tags`.
bool applies(Joined tag, const PassArgs& args, std::size_t voices) {
  const std::string& preset = args.input.preset;
  const bool melody = !args.input.melodyNotes.empty();
  const bool scale = !args.input.scalePitchClasses.empty();
  switch (tag) {
    case Joined::H1:
    // H1 is judged by h1_rerun_whole and h1_moves_at_time, and M3 by the m3 functions, so asking
    // for them here is a caller's error and stops the run.
    case Joined::M3: tsr::panic(std::string(name(tag)) + " is evaluated apart from the position classes");
    case Joined::H2: return chord_revoice_applies(args.input, voices);
    case Joined::H3:
    case Joined::H4: return preset == "close-harmony" && is(args.placement, "above") && voices == 3;
    case Joined::H6: return preset == "basic-triads" && melody && scale;
    case Joined::H13: return preset == "basic-triads" && voices >= 2 && melody;
    case Joined::H7: return voices == 3 && (preset == "basic-triads" || preset == "gospel-voicings") && melody;
    case Joined::H8a: return voices == 3 && preset == "gospel-voicings" && melody && scale;
    case Joined::H8b:
      return preset == "gospel-voicings" && (is(args.placement, "both") || is(args.placement, "below")) &&
             voices >= 2 && melody;
  }
  return false;
}

std::vector<MetaChordState> meta_states(std::span<const ChordState> states, std::size_t count) {
  std::vector<MetaChordState> out;
  for (std::size_t i = 0; i < std::min(count, states.size()); ++i) {
    out.push_back(MetaChordState{states[i].position, states[i].chord, states[i].voicing});
  }
  return out;
}

// Works by the start of the quality's name: "min", "dim" and "half" put the third 3 semitones
// above the root, "sus" means there is none, and anything else, a missing quality included, takes
// 4. Root 9 with "minor" looks for the class of 12 among the chord's pitches. The returned class
// is meaningful only when the flag is true.
std::pair<bool, PitchClass> planned_third(std::span<const double> pcs, std::optional<std::string_view> quality,
                                          double root) {
  const std::string_view q = quality.value_or("major");
  double interval = 4;
  if (q.size() >= 3) {
    if (q.starts_with("sus")) return {false, 0};
    if (q.starts_with("min") || q.starts_with("dim") || q.starts_with("half")) interval = 3;
  }
  const PitchClass third = pc_of(root + interval);
  const bool present = std::any_of(pcs.begin(), pcs.end(), [&](double c) { return pc_of(c) == third; });
  return {present, third};
}

// Climbs from `lowest` and takes each chord pitch it meets: classes 0, 4, 7 with count 4 and
// lowest 60 give 60, 64, 67, 72. The classes must already lie from 0 to below 12, as an entry of
// 12 would not match class 0. Duplicate classes add nothing, and an empty chord gives an empty
// stack.
std::vector<double> close_stack(std::span<const double> pcs, std::size_t count, double lowest) {
  const auto class_of = [](double p) {
    if (p == std::floor(p)) {
      const auto n = tsr::saturating_cast<std::int64_t>(p);
      return static_cast<double>(((n % 12) + 12) % 12);
    }
    // fmod keeps the sign of its argument, so -0.5 stays -0.5 and has to be lifted to 11.5 to be a
    // class. The whole-number branch does the same with its double remainder, turning -1 into 11.
    double r = std::fmod(p, 12.0);
    if (r < 0) r += 12;
    return r;
  };
  std::vector<double> stack;
  double a = lowest;
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<double> found;
    for (int step = 0; step <= 24 && !found; ++step) {
      const double p = a + step;
      const double c = class_of(p);
      if (std::any_of(pcs.begin(), pcs.end(), [&](double x) { return std::fabs(c - x) < 1e-9; })) found = p;
    }
    // Classes repeat every 12 semitones, so two octaves without a hit mean that no later step can
    // match either. The stack then comes back shorter than `count`, which callers must allow for.
    if (!found) break;
    double placed = *found;
    while (placed > 108) {
      const double lower = placed - 12;
      if (lower < lowest || std::find(stack.begin(), stack.end(), lower) != stack.end()) break;
      placed = lower;
    }
    stack.push_back(placed);
    // The next search starts just above the pitch found, so no pitch is found twice.
    a = *found + 1;
  }
  return stack;
}

ConfirmedSong ConfirmedSong::make(PassArgs args, std::size_t voices, std::optional<std::vector<ChordState>> states) {
  ConfirmedSong s;
  const OracleInput& in = args.input;
  s.h1 = engine_shape::l7c_applies(in, voices);
  // l7c_run hands the chord states to the revoice, so a song that H1 applies to cannot be built
  // without them.
  if (s.h1 && !states) tsr::panic("H1 is L7c re-run: its chord states are needed");
  if (states) s.chord_states = std::move(*states);
  s.m3 = voices >= 2 && in.preset != "quartal-voicings" && in.preset != "basic-triads" &&
         idiom::declaration(in.preset) < 2;
  const std::size_t n = in.melodyNotes.size();
  // One entry for each melody note. An entry stays empty when the chord data are missing or too
  // short, or when the chord does not contain its own third; m3_absent_by then reports nothing
  // missing at that onset.
  s.planned_thirds.assign(n, std::nullopt);
  if (args.chord_pcs && args.chord_roots) {
    for (std::size_t i = 0; i < n && i < args.chord_pcs->size() && i < args.chord_roots->size(); ++i) {
      std::optional<std::string_view> quality;
      if (args.chord_qualities && i < args.chord_qualities->size()) quality = (*args.chord_qualities)[i];
      const auto [present, third] = planned_third((*args.chord_pcs)[i], quality, (*args.chord_roots)[i]);
      if (present) s.planned_thirds[i] = third;
    }
  }
  // The loop counts on the values 1 to 8 being tags that applies can answer. H1 or M3 among them
  // would stop the run.
  for (std::uint8_t v = 1; v <= 8; ++v) {
    if (applies(static_cast<Joined>(v), args, voices)) s.tags.push_back(static_cast<Joined>(v));
  }
  // Each position learns the first and last position of its run of equal neighbouring roots. Roots
  // 0, 0, 5, 5, 5 give firsts 0, 0, 2, 2, 2 and lasts 1, 1, 4, 4, 4. Without roots both lists stay
  // empty, and their readers fall back to the position itself.
  if (args.chord_roots) {
    const std::vector<double>& r = *args.chord_roots;
    s.span_first.resize(r.size());
    s.span_last.resize(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) s.span_first[i] = i > 0 && r[i - 1] == r[i] ? s.span_first[i - 1] : i;
    // Runs backwards because each entry takes its value from the one after it.
    for (std::size_t i = r.size(); i-- > 0;) {
      s.span_last[i] = i + 1 < r.size() && r[i] == r[i + 1] ? s.span_last[i + 1] : i;
    }
  }
  for (const types::Note& note : in.melodyNotes) s.tune.push_back({note.pitch, note.start, note.duration});
  // Lets onsets_sounding search the tune by halves; otherwise it has to test every onset.
  s.tune_rising = model::starts_rise(s.tune);
  s.voices = voices;
  // `in` refers to args.input, so the arguments are moved only after everything has been read
  // through it.
  s.args = std::move(args);
  return s;
}

ConfirmedSong song_declaration(const OracleInput& input, std::optional<std::vector<std::vector<double>>> chord_pcs,
                               std::optional<std::vector<double>> chord_roots,
                               std::optional<std::vector<std::string>> chord_qualities, std::size_t voices,
                               std::span<const ChordState> chord_states) {
  // A first set of arguments is built only to learn the effective placement, which decides whether
  // the chord states are needed. It takes copies of the chord lists, as the second set moves them
  // away.
  const PassArgs first = PassArgs::make(input, chord_pcs, chord_roots, chord_qualities, voices, std::nullopt);
  std::optional<std::vector<MetaChordState>> meta;
  if (first.input.preset == "close-harmony" && is(first.placement, "above") && voices == 3) {
    meta = meta_states(chord_states, chord_states.size());
  }
  PassArgs args = PassArgs::make(input, std::move(chord_pcs), std::move(chord_roots), std::move(chord_qualities),
                                 voices, std::move(meta));
  std::optional<std::vector<ChordState>> states;
  if (engine_shape::l7c_applies(input, voices)) states.emplace(chord_states.begin(), chord_states.end());
  return ConfirmedSong::make(std::move(args), voices, std::move(states));
}

// ---- Verdicts ----

std::size_t ConfirmedSong::positions(std::span<const Part> parts) const {
  std::size_t n = 0;
  for (const Part& p : parts) n = std::max(n, p.size());
  return n;
}

// Which verdicts a change at `position` can touch for this tag. broken_at judges H13 on a window
// from the start of the equal-root span up to the position asked for, so a changed note matters to
// itself and to the later positions of its span. With roots 0, 0, 5, 5, 5 a change at 2 reaches 2
// to 4.
std::pair<std::size_t, std::size_t> ConfirmedSong::reach(Joined tag, std::size_t position) const {
  if (tag == Joined::H13 && position < span_last.size()) return {position, std::max(position, span_last[position])};
  return {position, position};
}

std::pair<std::vector<OutputHarmonyVoice>, std::vector<OutputHarmonyVoice>> ConfirmedSong::run_window(
    Joined tag, std::span<const Part> parts, std::size_t first, std::size_t last, bool no_roots) const {
  std::pair<std::vector<OutputHarmonyVoice>, std::vector<OutputHarmonyVoice>> out;
  WindowLists lists;
  run_window_into(tag, parts, first, last, no_roots, out.first, out.second, lists);
  return out;
}

// Fills `before` with the parts' notes at positions first to last, both inclusive, and `after`
// with what the tag's pass makes of them. Positions are indices into each part, not times, so a
// shorter part contributes fewer notes. Chords and melody are cut to the same positions.
void ConfirmedSong::run_window_into(Joined tag, std::span<const Part> parts, std::size_t first, std::size_t last,
                                    bool no_roots, std::vector<OutputHarmonyVoice>& before,
                                    std::vector<OutputHarmonyVoice>& after, WindowLists& lists) const {
  if (tag == Joined::H1 || tag == Joined::M3) tsr::panic("only H2 runs its pass by its own call here");
  // Counts runs of a pass, not questions asked: an H13 verdict adds two, and a verdict found in
  // the memo adds none.
  ++MEMO.runs;
  // Every voice is written whole, so lists kept from an earlier window hold
  // what fresh ones would.
  before.resize(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    OutputHarmonyVoice& v = before[k];
    v.id = "h";
    v.id += std::to_string(k + 1);
    v.notes.clear();
    for (std::size_t i = first; i <= last && i < parts[k].size(); ++i) {
      v.notes.push_back(types::Note{parts[k][i].pitch, parts[k][i].start, parts[k][i].duration, {}, {}});
    }
  }
  after = before;
  const std::span<const types::Note> melody_cut = cut(args.melody, first, last);
  std::optional<std::span<const std::vector<double>>> pcs_cut;
  if (args.chord_pcs) pcs_cut = cut(*args.chord_pcs, first, last);
  // The passes take roots as optional values, so they are rebuilt here. The list belongs to
  // `lists`, which keeps the spans handed out below valid while the pass runs.
  std::vector<std::optional<double>>& roots = lists.roots;
  roots.clear();
  if (args.chord_roots) {
    for (const double r : cut(*args.chord_roots, first, last)) roots.emplace_back(r);
  }
  std::optional<std::span<const std::optional<double>>> roots_cut;
  // `no_roots` withholds the roots from the pass; eval uses this for H13's comparison run. The H2
  // branch below does not look at it and gets the rebuilt list in either case.
  if (args.chord_roots && !no_roots) roots_cut = std::span<const std::optional<double>>(roots);
  if (tag == Joined::H2) {
    std::vector<std::optional<std::string>> qualities;
    if (args.chord_qualities) {
      for (const std::string& q : cut(*args.chord_qualities, first, last)) qualities.emplace_back(q);
    }
    std::optional<std::string_view> place;
    if (args.placement) place = *args.placement;
    output_adapter_close_harmony_chord_revoice::run_close_harmony_chord_revoice_pass(
        after, after.size(),
        {args.range.harmonyMinPitchBass, 84.0, args.input.preset, place, melody_cut,
         std::span<const std::optional<double>>(roots), std::span<const std::optional<std::string>>(qualities),
         std::span<const double>(args.input.scalePitchClasses)});
    return;
  }
  // H1 and M3 have stopped the run and H2 has returned by now, so the last value stands for H13
  // alone.
  const int kind = tag == Joined::H3    ? 0
                   : tag == Joined::H4  ? 1
                   : tag == Joined::H6  ? 2
                   : tag == Joined::H7  ? 3
                   : tag == Joined::H8a ? 4
                   : tag == Joined::H8b ? 5
                                        : 6;
  args.run_with(kind, after, melody_cut, pcs_cut, roots_cut);
}

// Answers one flag for each position of the window, entry p standing for position first + p. A
// flag starts as "the pass changes the pitches here", and H4, H6 and H13 then narrow it by tests
// of their own. The list is as long as the longest part within the window.
std::vector<bool> ConfirmedSong::eval(Joined tag, std::span<const Part> parts, std::size_t first,
                                      std::size_t last) const {
  // The window's voices go into this thread's lists, which keep their
  // capacity from one window to the next.
  ThreadRoom<WindowLists> lent;
  WindowLists& lists = lent.get();
  std::vector<OutputHarmonyVoice>& before = lists.before;
  std::vector<OutputHarmonyVoice>& after = lists.after;
  run_window_into(tag, parts, first, last, false, before, after, lists);
  std::vector<bool> changed = detail::positions_changed(before, after);
  const std::vector<types::Note>& melody = args.melody;
  if (tag == Joined::H4) {
    for (std::size_t p = 0; p < changed.size(); ++p) {
      const std::size_t a = first + p;
      if (!changed[p]) continue;
      if (a >= melody.size()) {
        changed[p] = false;
        continue;
      }
      // For H4 a change counts only if it leaves fewer voices exactly one semitone above the
      // melody. With the melody at 72 and voices at 73 and 76, a pass giving 76 and 79 drops that
      // count from 1 to 0 and the flag stays; a change that leaves the count alone clears it.
      const double above = melody[a].pitch + 1;
      const auto on = [&](std::span<const OutputHarmonyVoice> side) {
        const auto v = sorted_at(side, p);
        return std::count(v.begin(), v.end(), above);
      };
      changed[p] = on(after) < on(before);
    }
    return changed;
  }
  if (tag == Joined::H6) {
    // The parts with the pass's pitches, made when a changed position first
    // asks for them.
    std::vector<Part> whole_after;
    bool made = false;
    for (std::size_t p = 0; p < changed.size(); ++p) {
      if (!changed[p]) continue;
      if (!made) {
        // hollow_at looks for notes by time, and a note from outside the window may sound at the
        // onset, so the pass's pitches are laid over a copy of the whole parts.
        whole_after.assign(parts.begin(), parts.end());
        for (std::size_t k = 0; k < whole_after.size() && k < after.size(); ++k) {
          for (std::size_t j = 0; j < after[k].notes.size() && first + j < whole_after[k].size(); ++j) {
            whole_after[k][first + j].pitch = after[k].notes[j].pitch;
          }
        }
        made = true;
      }
      const std::size_t a = first + p;
      std::pair<bool, PitchClass> third{false, 0};
      if (args.chord_pcs && a < args.chord_pcs->size()) {
        std::optional<double> root;
        std::optional<std::string_view> quality;
        if (args.chord_roots && a < args.chord_roots->size()) root = (*args.chord_roots)[a];
        if (args.chord_qualities && a < args.chord_qualities->size()) quality = (*args.chord_qualities)[a];
        third = detail::vl1_third((*args.chord_pcs)[a], root, quality);
      }
      // A pass that would itself leave the onset without its third is held against the parts only
      // if they lack it already. Where the parts are fine and the pass would hollow them out, the
      // flag is cleared.
      if (detail::hollow_at(tune, a, whole_after, third.first, third.second)) {
        changed[p] = detail::hollow_at(tune, a, parts, third.first, third.second);
      }
    }
    return changed;
  }
  if (tag == Joined::H13) {
    std::vector<OutputHarmonyVoice>& bare = lists.bare;
    // The second run goes into its own lists, because `after` of the first is still compared
    // below. A flag is cleared only when the parts have a lone bass gap at the position and the
    // pass arrives at the same pitches without knowing the roots.
    run_window_into(tag, parts, first, last, true, lists.bare_before, bare, lists);
    for (std::size_t p = 0; p < changed.size(); ++p) {
      const std::size_t a = first + p;
      if (!changed[p] || a >= melody.size()) continue;
      changed[p] = !detail::lone_bass_gap(parts, a, melody[a].pitch) || sorted_at(after, p) != sorted_at(bare, p);
    }
  }
  return changed;
}

std::vector<bool> ConfirmedSong::breaks_whole(Joined tag, std::span<const Part> parts) const {
  const std::size_t n = positions(parts);
  // Without this return, n - 1 would wrap around to a huge last position.
  if (n == 0) return {};
  return eval(tag, parts, 0, n - 1);
}

bool ConfirmedSong::broken_at(Joined tag, std::span<const Part> parts, std::size_t a) const {
  // Past this test some part has a note at a, so the window ending at a has an entry for it and
  // the indexing below stays in range.
  if (a >= positions(parts)) return false;
  // The verdict at a depends only on the window's notes, except for H6,
  // which reads every note sounding at the tune's onset.
  if (tag != Joined::H13 && (!MEMO.fast || tag == Joined::H6)) return eval(tag, parts, a, a)[0];
  // H13 is judged from the start of its equal-root span: with roots 0, 0, 5, 5, 5 and a = 4 the
  // window is 2 to 4 and entry 2 is the answer. The other tags use the one position.
  const std::size_t s = tag != Joined::H13 ? a : a < span_first.size() ? std::min(a, span_first[a]) : a;
  if (!MEMO.fast) return eval(tag, parts, s, a)[a - s];
  // The mask keeps the verdicts of different tags apart in the one map. H6 never gets here, as the
  // key would miss the notes outside the window that it reads.
  std::vector<std::uint64_t> key = memo_key(tag != Joined::H13 ? bit(tag) : 256, parts, s, a);
  if (const auto it = MEMO.single.find(key); it != MEMO.single.end()) return it->second;
  const bool verdict = eval(tag, parts, s, a)[a - s];
  remember(MEMO.single, std::move(key), verdict);
  return verdict;
}

bool ConfirmedSong::any_broken(Joined tag, std::span<const Part> parts, std::span<const std::size_t> given,
                               std::span<const std::uint16_t> caps) const {
  const std::size_t n = positions(parts);
  // A position is skipped when its cap carries the tag's bit, and also when it lies past the end
  // of `caps`.
  const auto open = [&](std::size_t a) { return a < caps.size() && (caps[a] & bit(tag)) == 0; };
  if (tag == Joined::H13 && MEMO.reach) {
    // One run serves all asked positions of a span instead of one run each: positions 3, 2 and 4
    // in a span starting at 2 become the group (2, 4). The verdict at 3 then comes from a window
    // reaching to 4, where broken_at would end it at 3.
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // (s, largest), in order of first position
    for (const std::size_t a : given) {
      if (a >= n || !open(a)) continue;
      const std::size_t s = a < span_first.size() ? std::min(a, span_first[a]) : a;
      const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == s; });
      if (it == groups.end()) groups.emplace_back(s, a);
      else it->second = std::max(it->second, a);
    }
    for (const auto& [s, m] : groups) {
      std::vector<bool> verdicts;
      if (MEMO.fast) {
        std::vector<std::uint64_t> key = memo_key(bit(tag), parts, s, m);
        if (const auto it = MEMO.windows.find(key); it != MEMO.windows.end()) {
          verdicts = it->second;
        } else {
          verdicts = eval(tag, parts, s, m);
          remember(MEMO.windows, std::move(key), verdicts);
        }
      } else {
        verdicts = eval(tag, parts, s, m);
      }
      for (const std::size_t a : given) {
        // The window also covers positions nobody asked about or whose cap excludes the tag, so
        // the filter is applied again before a verdict counts.
        if (a >= n || !open(a)) continue;
        const std::size_t gs = a < span_first.size() ? std::min(a, span_first[a]) : a;
        if (gs == s && a - s < verdicts.size() && verdicts[a - s]) return true;
      }
    }
    return false;
  }
  for (const std::size_t a : given) {
    if (open(a) && broken_at(tag, parts, a)) return true;
  }
  return false;
}

// ---- H1 ----

void ConfirmedSong::l7c_run(std::vector<OutputHarmonyVoice>& stack) const {
  // Rewrites the stack in place with the song's whole melody and chord states. The stack may
  // therefore hold all the notes or just those around one time, which is what the two callers
  // below rely on.
  generate_output_wrapping::RevoiceConfig config;
  config.smooth_pop_revoice = true;
  config.gospel_revoice = true;
  config.octave_up = closeness_report(args.input);
  generate_output_wrapping::revoice_chord_above_as_close_stack(stack, args.input.placement, args.input.preset,
                                                               args.input.melodyNotes, args.input.tonic,
                                                               args.input.scalePitchClasses, chord_states, config);
}

std::vector<std::vector<bool>> ConfirmedSong::h1_rerun_whole(std::span<const Part> parts) const {
  std::vector<OutputHarmonyVoice> before = engine_shape::to_engine(parts);
  std::vector<OutputHarmonyVoice> after = before;
  l7c_run(after);
  std::vector<std::vector<bool>> out(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t n = k < after.size() ? std::min(before[k].notes.size(), after[k].notes.size()) : 0;
    out[k].resize(n);
    // Compares voice by voice, so two voices trading pitches count as changed here, unlike in
    // positions_changed.
    for (std::size_t i = 0; i < n; ++i) out[k][i] = before[k].notes[i].pitch != after[k].notes[i].pitch;
  }
  return out;
}

// Re-runs the revoice on only the notes sounding at t and answers (part, note index, changed) for
// those that start there. Notes held over from earlier take part in the run but are not reported.
std::vector<std::tuple<std::size_t, std::size_t, bool>> ConfirmedSong::h1_moves_at_time(std::span<const Part> parts,
                                                                                         double t) const {
  std::vector<OutputHarmonyVoice> around;
  std::vector<std::vector<std::size_t>> held(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    OutputHarmonyVoice v;
    v.id = "h" + std::to_string(k + 1);
    for (std::size_t i = 0; i < parts[k].size(); ++i) {
      const StageNote& n = parts[k][i];
      // The margin makes the interval half-open in effect: a note ending at t is out, while one
      // starting up to a millionth later is in. `held` leads from the cut voice back to the note's
      // index in its part.
      if (n.start - 1e-6 <= t && t < n.start + n.duration - 1e-6) {
        held[k].push_back(i);
        v.notes.push_back(types::Note{n.pitch, n.start, n.duration, {}, {}});
      }
    }
    around.push_back(std::move(v));
  }
  std::vector<OutputHarmonyVoice> after = around;
  l7c_run(after);
  std::vector<std::tuple<std::size_t, std::size_t, bool>> out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    for (std::size_t j = 0; j < held[k].size(); ++j) {
      const StageNote& n = parts[k][held[k][j]];
      if (std::fabs(n.start - t) >= 1e-6) continue;
      const bool changed = k < after.size() && j < after[k].notes.size() && after[k].notes[j].pitch != n.pitch;
      out.emplace_back(k, held[k][j], changed);
    }
  }
  return out;
}

// ---- M3 ----

namespace {

// Whether the planned third is missing at the onset, each part's pitch there
// from `pitch_at(p)` (none for a silent part).
template <class PitchAt>
bool m3_absent_by(const ConfirmedSong& song, std::size_t parts, std::size_t onset, PitchAt&& pitch_at) {
  // These bounds are tested before pitch_at is called, since m3_absent_at's callback indexes the
  // tune without a check of its own. No planned third, or a tune that sounds it itself, means
  // nothing is missing; with all parts silent the third is missing.
  if (onset >= song.tune.size() || onset >= song.planned_thirds.size() || !song.planned_thirds[onset]) return false;
  const PitchClass third = *song.planned_thirds[onset];
  if (pc_of(song.tune[onset].pitch) == third) return false;
  for (std::size_t p = 0; p < parts; ++p) {
    if (const std::optional<double> x = pitch_at(p); x && pc_of(*x) == third) return false;
  }
  return true;
}

}  // namespace

bool ConfirmedSong::m3_absent_at(std::span<const Part> parts, std::size_t onset) const {
  return m3_absent_by(*this, parts.size(), onset,
                      [&](std::size_t p) { return sounding_pitch(parts[p], tune[onset].start); });
}

// Finds the sounding note of the part once for each tune onset, for use in m3_absent_heard. The
// entries are indices, so they survive a change of pitch but go stale when a start, a duration or
// the order of notes changes.
std::vector<std::optional<std::size_t>> ConfirmedSong::sounding_notes(const Part& part) const {
  std::vector<std::optional<std::size_t>> out;
  out.reserve(tune.size());
  for (const model::TuneNote& t : tune) out.push_back(sounding_note(part, t.start));
  return out;
}

// Gives m3_absent_at's answer without searching the parts, provided `heard` holds sounding_notes
// of each of these parts, in the same order. A list that does not fit the parts stops the run.
bool ConfirmedSong::m3_absent_heard(std::span<const Part> parts, std::size_t onset,
                                    std::span<const std::vector<std::optional<std::size_t>>> heard) const {
  if (heard.size() != parts.size()) tsr::panic("the planned third: the heard notes are not the parts'");
  return m3_absent_by(*this, parts.size(), onset, [&](std::size_t p) -> std::optional<double> {
    if (onset >= heard[p].size()) tsr::panic("the planned third: an onset past the heard notes");
    const std::optional<std::size_t> k = heard[p][onset];
    if (!k) return std::nullopt;
    if (*k >= parts[p].size()) tsr::panic("the planned third: a heard note outside its part");
    return parts[p][*k].pitch;
  });
}

std::vector<bool> ConfirmedSong::m3_whole(std::span<const Part> parts) const {
  std::vector<bool> out(tune.size());
  for (std::size_t i = 0; i < tune.size(); ++i) out[i] = m3_absent_at(parts, i);
  return out;
}

std::vector<std::size_t> ConfirmedSong::onsets_sounding(const StageNote& note) const {
  std::vector<std::size_t> out;
  if (tune_rising) {
    // The onsets that pass both tests are the run between the first that
    // passes the lower one and the first that fails the upper one.
    const double low = note.start - 1e-6;
    const double high = note.start + note.duration - 1e-6;
    // Both searches need the onsets in rising order, which tune_rising vouches for. A note from 1
    // to 2 over onsets 0, 1, 1.5 and 2 gives indices 1 and 2: the onset at 2 falls outside, as the
    // upper limit lies just below it.
    const auto from = std::partition_point(tune.begin(), tune.end(), [&](const model::TuneNote& t) { return !(t.start >= low); });
    const auto to = std::partition_point(from, tune.end(), [&](const model::TuneNote& t) { return t.start < high; });
    for (auto it = from; it < to; ++it) out.push_back(static_cast<std::size_t>(it - tune.begin()));
    return out;
  }
  for (std::size_t i = 0; i < tune.size(); ++i) {
    if (tune[i].start >= note.start - 1e-6 && tune[i].start < note.start + note.duration - 1e-6) out.push_back(i);
  }
  return out;
}

// ---- Memo ----

void fast_reset(bool on) {
  // Empties the verdicts even when the switch does not change, so calling it again is the way to
  // start on another song. The H13 windows are left alone; reach_reset clears those.
  MEMO.fast = on;
  MEMO.single.clear();
}

void reach_reset(bool on) {
  MEMO.reach = on;
  MEMO.windows.clear();
}

// Answers the earlier limit so that a caller can restore it. A lower limit drops nothing at once;
// a map above it is emptied when the next verdict is stored.
std::size_t set_memo_limit(std::size_t entries) { return std::exchange(MEMO.limit, std::max<std::size_t>(1, entries)); }

std::uint64_t window_runs() { return MEMO.runs; }

// Writes down the window exactly: mask, bounds and number of parts, then each part's notes by
// their bits. Three parts with one note each give 4 + 3 + 9 = 16 words. Comparing bits sets 0 and
// -0 apart, which costs at most a repeated run.
std::vector<std::uint64_t> memo_key(std::uint64_t mask, std::span<const Part> parts, std::size_t first,
                                    std::size_t last) {
  std::vector<std::uint64_t> key{mask, first, last, parts.size()};
  for (const Part& part : parts) {
    const std::size_t begin = std::min(first, part.size());
    const std::size_t end = std::min(last + 1, part.size());
    // The count comes before the notes so that equal runs of words split differently among the
    // parts do not make equal keys.
    key.push_back(end > begin ? end - begin : 0);
    for (std::size_t i = begin; i < end; ++i) {
      key.push_back(std::bit_cast<std::uint64_t>(part[i].pitch));
      key.push_back(std::bit_cast<std::uint64_t>(part[i].start));
      key.push_back(std::bit_cast<std::uint64_t>(part[i].duration));
    }
  }
  return key;
}

namespace detail {

// Compares what sounds at each index regardless of voice: 60 and 64 against 64 and 60 is no
// change, while a differing number of notes is one. The length follows `before`, so positions
// found only in `after` are not reported.
std::vector<bool> positions_changed(std::span<const OutputHarmonyVoice> before,
                                    std::span<const OutputHarmonyVoice> after) {
  std::vector<bool> out(longest(before));
  // The sorted pitches of each side, as `sorted_at` gives them, in lists
  // that keep their capacity on this thread.
  thread_local std::vector<double> was;
  thread_local std::vector<double> now;
  const auto fill = [](std::vector<double>& v, std::span<const OutputHarmonyVoice> voices, std::size_t p) {
    v.clear();
    for (const OutputHarmonyVoice& voice : voices) {
      if (p < voice.notes.size()) v.push_back(voice.notes[p].pitch);
    }
    std::sort(v.begin(), v.end());
  };
  for (std::size_t p = 0; p < out.size(); ++p) {
    fill(was, before, p);
    fill(now, after, p);
    out[p] = was != now;
  }
  return out;
}

// Looks at the pitches strictly below the melody at index a, with the melody closing the stack.
// True when exactly one gap exceeds 13 semitones, it is the lowest, and it is at most 24. Melody
// 72 over 48, 64 and 67 gives gaps 16, 3 and 5, so true; a bass at 39 makes a gap of 25, so false.
bool lone_bass_gap(std::span<const Part> parts, std::size_t a, double melody) {
  std::vector<double> below;
  for (const Part& part : parts) {
    if (a < part.size() && part[a].pitch < melody) below.push_back(part[a].pitch);
  }
  if (below.empty()) return false;
  std::sort(below.begin(), below.end());
  std::vector<double> gaps;
  for (std::size_t i = 1; i < below.size(); ++i) gaps.push_back(below[i] - below[i - 1]);
  gaps.push_back(melody - below.back());
  std::size_t wide = 0;
  for (const double g : gaps) wide += g > 13 ? 1 : 0;
  return wide == 1 && gaps[0] > 13 && gaps[0] <= 24;
}

// Stricter than planned_third: the quality must be one of four exact names, and a missing root or
// quality means no third instead of major. Root 10 with "minor" gives 13, wrapped to class 1. The
// flag tells whether the chord contains that class.
std::pair<bool, PitchClass> vl1_third(std::span<const double> pcs, std::optional<double> root,
                                      std::optional<std::string_view> quality) {
  if (!root || !quality) return {false, 0};
  int interval = 0;
  if (*quality == "diminished" || *quality == "minor") interval = 3;
  else if (*quality == "augmented" || *quality == "major") interval = 4;
  else return {false, 0};
  const PitchClass third = (pc_of(*root) + interval) % 12;
  const bool has = std::any_of(pcs.begin(), pcs.end(), [&](double c) { return pc_of(c) == third; });
  return {has, third};
}

// True when at least two parts sound at the onset and none has the chord's third. A tune on the
// third itself or a semitone from it rules this out: third 4 against tune class 5 gives -1, lifted
// to 11, so the answer is false. Without a known third the answer is false too.
bool hollow_at(std::span<const model::TuneNote> tune, std::size_t onset, std::span<const Part> parts, bool has,
               PitchClass third) {
  if (onset >= tune.size() || !has) return false;
  std::vector<double> pitches;
  for (const Part& part : parts) {
    if (const auto p = sounding_pitch(part, tune[onset].start)) pitches.push_back(*p);
  }
  if (pitches.size() < 2) return false;
  const PitchClass t = pc_of(tune[onset].pitch);
  const PitchClass d = ((third - t) % 12 + 12) % 12;
  if (d == 0 || d == 1 || d == 11) return false;
  return std::none_of(pitches.begin(), pitches.end(), [&](double p) { return pc_of(p) == third; });
}

}  // namespace detail

}  // namespace harmony_core::engine::voice_leading_stage::confirmed
