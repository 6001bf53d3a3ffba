/*
 * Finds which members of a planned chord no voice sounds, either at single onsets or over the
 * onsets of one bar that share the chord, and lists the voices at an onset. Both counts pick root,
 * third, fifth and seventh from the chord's own classes by the same rules and treat the tune as a
 * voice that can supply a member. In the voice lists the tune is voice 0 and part p is voice p +
 * 1.
 */
#include "stage/members.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "song/onsets.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::voice_leading_stage::faults {

namespace {

using model::PitchClass;

bool has(std::span<const PitchClass> set, PitchClass p) { return std::find(set.begin(), set.end(), p) != set.end(); }

PitchClass at(PitchClass root, int interval) { return (root + interval) % 12; }

// The members of a rooted chord, each present only when in the chord's list.
struct Members {
  std::optional<PitchClass> root, third, fifth, seventh;
};

// The chord must have a root, which callers check first. Steps are tried in order, so a chord with
// both 3 and 4 above the root takes 4 as its third. A root that the chord's list lacks stays
// empty.
Members members_of(const model::PlannedChord& c, bool with_sixth_seventh) {
  const ClassSet tones(c.pcs);
  Members m;
  const PitchClass r = *c.root;
  if (tones.has(r)) m.root = r;
  const std::uint16_t above = classes_above(tones, r);
  const auto first = [&](std::initializer_list<int> steps) -> std::optional<PitchClass> {
    for (const int i : steps)
      if (((above >> i) & 1u) != 0) return at(r, i);
    return std::nullopt;
  };
  m.third = first({4, 3});
  m.fifth = first({7, 6, 8});
  m.seventh = first({10, 11});
  // With the flag, {0, 3, 6, 9} on root 0 gets 9 as its seventh; {0, 4, 7, 9} does not, since its
  // fifth is 7.
  if (with_sixth_seventh && !m.seventh && m.fifth == at(r, 6) && ((above >> 9) & 1u) != 0) m.seventh = at(r, 9);
  return m;
}

// A number of a meter as C's strtod reads the whole text in the "C" locale
// (leading ASCII white space, a sign, decimal or 0x-hexadecimal digits),
// whatever the process locale.
std::optional<double> meter_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  auto format = std::chars_format::general;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    format = std::chars_format::hex;
    // from_chars takes hexadecimal digits without the 0x prefix, so it must go first.
    text.remove_prefix(2);
  }
  // One sign is already removed. from_chars accepts a minus itself, so without this test "--4"
  // would be read as a number.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, format);
  // The whole piece must be used up, so "4a" is no number, and neither is a value out of range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -v : v;
}

// Gives the bar in quarter notes: "6/8" is 4 * 6 / 8 = 3 and "4/4" is 4. Pieces that are not
// finite numbers are dropped, and exactly two must remain, the second above zero.
std::optional<double> bar_length(std::optional<std::string_view> meter) {
  if (!meter) return std::nullopt;
  std::vector<double> numbers;
  std::string_view text = *meter;
  while (true) {
    const std::size_t slash = text.find('/');
    std::string_view piece = text.substr(0, slash);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (const std::optional<double> v = meter_number(piece); v && std::isfinite(*v)) numbers.push_back(*v);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  if (numbers.size() == 2 && numbers[1] > 0) return 4 * numbers[0] / numbers[1];
  return std::nullopt;
}


}  // namespace

// Counts absent members at each onset from first to last, both included, skipping onsets without a
// rooted chord or a sounding part.
std::uint64_t members_missing_with_room(const SongView& song, std::span<const Part> parts, std::size_t first,
                                        std::size_t last) {
  if (song.tune.empty()) return 0;
  last = std::min(last, song.tune.size() - 1);
  const context::SoundingLookup lookup(song, parts);
  std::uint64_t missing = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (i >= song.chords.size() || !song.chords[i].root) continue;
    // The sounding parts' classes as bits (`pc` gives only 0..11) and how many parts sound.
    std::uint16_t sounding = 0;
    std::size_t sounding_parts = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (const model::StageNote* n = lookup.at(p, i)) {
        sounding = static_cast<std::uint16_t>(sounding | (1u << model::pc(n->pitch)));
        ++sounding_parts;
      }
    }
    if (sounding_parts == 0) continue;
    const Members m = members_of(song.chords[i], true);
    const std::array<std::optional<PitchClass>, 4> list = {m.root, m.third, m.fifth, m.seventh};
    const std::size_t count = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](auto v) { return v.has_value(); }));
    // The tune adds one voice. A chord of four members is skipped with two sounding parts, as
    // three voices cannot hold it, and judged with three.
    if (sounding_parts + 1 < count) continue;
    const PitchClass tune_pc = model::pc(song.tune[i].pitch);
    // The range test keeps the shift valid for a class outside 0 to 11.
    const auto sounded = [&](PitchClass q) { return q >= 0 && q < 12 && ((sounding >> q) & 1u) != 0; };
    for (const auto& member : list) {
      if (member && !sounded(*member) && *member != tune_pc) ++missing;
    }
  }
  return missing;
}

// A missing or unreadable meter counts as a bar of 4 quarter notes.
double member_span_bar_length(const SongView& song) { return bar_length(song.meter).value_or(4.0); }

// Pools the classes heard at all onsets in the same bar with the same plan, so a member sounded
// earlier or later in the bar is not missing. Flags 0 to 3 switch on the tests for root, third,
// seventh and a companion to the tune pitch, each adding at most one.
std::uint64_t members_missing_over_span(const SongView& song, std::span<const Part> parts, std::size_t onset,
                                        std::span<const double> vertical, const std::array<std::uint8_t, 4>& flags,
                                        double tune_pitch) {
  if (onset >= song.tune.size() || onset >= song.chords.size())
    tsr::panic("members_missing_over_span: an onset outside the song");
  const model::PlannedChord& chord = song.chords[onset];
  if (!chord.root) return 0;
  const double bar = member_span_bar_length(song);
  const double bar_of_onset = member_span_bar(song.tune[onset].start, bar);
  std::vector<PitchClass> span;
  for (std::size_t i = 0; i < song.tune.size() && i < song.chords.size(); ++i) {
    if (member_span_bar(song.tune[i].start, bar) != bar_of_onset || !model::same_plan(song.chords[i], chord)) continue;
    span.push_back(model::pc(song.tune[i].pitch));
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (const model::StageNote* n = context::sounding_at(song, parts, p, i)) span.push_back(model::pc(n->pitch));
    }
  }
  // Without the flag, 9 over a fifth of 6 is no seventh here, so such a chord passes the seventh
  // test.
  const Members m = members_of(chord, false);
  const PitchClass r = *chord.root;
  const auto missing = [&](std::optional<PitchClass> v) { return v && !has(span, *v); };
  std::uint64_t count = 0;
  // Tests the chord's root itself, even when the chord's list leaves it out.
  if (flags[0] != 0 && !has(span, r)) ++count;
  if (flags[1] != 0 && missing(m.third)) ++count;
  if (flags[2] != 0 && missing(m.seventh)) ++count;
  if (flags[3] != 0) {
    std::vector<std::optional<PitchClass>> wanted;
    if (!vertical.empty() && !m.seventh && tune_pitch > vertical[0])
      wanted = {m.root, m.third};
    else if (!vertical.empty() && m.seventh)
      wanted = {m.root, m.third, m.seventh};
    else
      wanted = {m.root, m.third, m.fifth};
    const PitchClass x = model::pc(tune_pitch);
    bool found = false;
    for (const auto& w : wanted) {
      // One wanted member other than the tune's own class is enough. For {0, 4, 7} with tune pitch
      // 72 above vertical[0] = 67, root and third are wanted; the root is the tune's class, so
      // only a 4 in the span will do.
      if (w && *w != x && has(span, *w)) found = true;
    }
    if (!found) ++count;
  }
  return count;
}

// Builds a lookup for this single onset; a caller visiting many onsets can build one and use the
// overload below.
void parts_at_into(const SongView& song, std::span<const Part> parts, std::size_t onset, Vertical& out) {
  parts_at_into(context::SoundingLookup(song, parts), song, parts, onset, out);
}

void parts_at_into(const context::SoundingLookup& lookup, const SongView& song, std::span<const Part> parts,
                   std::size_t onset, Vertical& out) {
  if (onset >= song.tune.size()) tsr::panic("parts_at: an onset outside the song");
  out.clear();
  // Silent parts leave no entry, so a voice is known by its second field, not by its position.
  out.emplace_back(song.tune[onset].pitch, 0);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (const model::StageNote* n = lookup.at(p, onset)) out.emplace_back(n->pitch, p + 1);
  }
}

Vertical parts_at(const SongView& song, std::span<const Part> parts, std::size_t onset) {
  Vertical v;
  v.reserve(parts.size() + 1);
  parts_at_into(song, parts, onset, v);
  return v;
}

// Highest pitch first, with the voice numbers dropped.
std::vector<double> register_of(std::span<const VoicePitch> pairs) {
  std::vector<double> pitches;
  pitches.reserve(pairs.size());
  for (const VoicePitch& v : pairs) pitches.push_back(v.first);
  std::stable_sort(pitches.begin(), pitches.end(), [](double a, double b) { return a > b; });
  return pitches;
}

// Onsets above the tune minus onsets below it, per part: five above and two below give 3. Pitches
// within 1e-9 of the tune change nothing.
std::vector<std::int64_t> side_lean(const SongView& song, std::span<const Part> parts) {
  std::vector<std::int64_t> lean(parts.size(), 0);
  for (std::size_t i = 0; i < song.tune.size(); ++i) {
    const double t = song.tune[i].pitch;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const model::StageNote* n = context::sounding_at(song, parts, p, i);
      if (n == nullptr) continue;
      if (t + 1e-9 < n->pitch) ++lean[p];
      if (t - 1e-9 > n->pitch) --lean[p];
    }
  }
  return lean;
}

}  // namespace harmony_core::engine::voice_leading_stage::faults
