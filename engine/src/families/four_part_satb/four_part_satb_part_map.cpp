// Part maps of one vertical and the counts that judge a vertical or the
// move between two: missing chord tones, overlaps, parallel perfects.

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include "analysis/chordal_melody_blockers.hpp"
#include "families/four_part_satb/four_part_satb_ctx.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

namespace {

// Exact comparison, so both sides have to be reduced in the same way before they are compared.
bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// A triad class that counts as wanted: not covered and not blocked by the melody.
bool wanted(double t, std::span<const double> covered, std::span<const double> triad, double melody_pitch,
            std::optional<double> third_pc, bool third_blocking, bool semitone_blocking) {
  // The two flags differ in the reference they pass: the semitone test gives none, so only a
  // semitone from the melody blocks, while the third test can also block the third itself through
  // a tritone.
  const double k = pc(t);
  if (contains(covered, k)) return false;
  if (semitone_blocking && melody_blocks(triad, melody_pitch, k, std::nullopt)) return false;
  if (third_blocking && melody_blocks(triad, melody_pitch, k, third_pc)) return false;
  return true;
}

}  // namespace

bool melody_blocks(std::span<const double> triad, double melody_pitch, double target,
                   std::optional<double> reference) {
  // The record form tests its target against the chord and its melody
  // against the third, so the melody goes in as the target: blocked is a
  // semitone from the melody, or a non-chord-tone melody a tritone from the
  // tested class when that class is the reference. The record is kept per
  // thread so that its chord list reuses its room instead of allocating per test.
  thread_local chordal_melody_blockers::ChordalMelodyBlockedPitchClassArgs a;
  // The record outlives the call, so these fields are all set afresh each time; one left out would
  // carry over from the previous test.
  a.melodyPitch = target;
  a.targetPitchClass = melody_pitch;
  a.chordPitchClasses.assign(triad.begin(), triad.end());
  a.thirdPitchClass = reference;
  return chordal_melody_blockers::is_chordal_melody_blocked_pitch_class(a);
}

// The order of the two pitches does not matter, but intervals are not folded onto their
// inversions: 60 and 67 give 7, 60 and 65 give 5, and an octave gives 0.
double interval_class(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }

// Semitones and major sevenths clash in any octave, a tritone only when close. Against 60, a pitch
// of 73 clashes (13 leaves 1) and so does 66, but 78 does not, being 18 away.
bool is_severe_clash(double pitch, double reference) {
  const double d = std::fabs(pitch - reference);
  const double k = jsmath::js_rem12(d);
  return k == 1 || k == 11 || (k == 6 && d <= 8);
}

// Roles run from 0 at the top to 3 at the bottom. A unison counts as a crossing, and a pair with
// an absent part is passed over.
int count_crossings(const PartMap& map) {
  int n = 0;
  for (std::size_t r = 0; r < 3; ++r)
    if (map[r] && map[r + 1] && *map[r + 1] >= *map[r]) ++n;
  return n;
}

// Only the two upper gaps are limited; the distance between roles 2 and 3 is free. An exact octave
// passes, 13 semitones is a breach. A crossed pair gives a negative gap and is left to
// count_crossings.
int count_spacing_breaches(const PartMap& map) {
  int n = 0;
  if (map[0] && map[1] && *map[0] - *map[1] > 12) ++n;
  if (map[1] && map[2] && *map[1] - *map[2] > 12) ++n;
  return n;
}

// The melody's own slot is left out, and absent parts add nothing.
int count_melody_clashes(const PartMap& map, Role melody_role, double melody_pitch) {
  int n = 0;
  for (std::size_t r = 0; r < 4; ++r)
    if (r != melody_role && map[r] && is_severe_clash(*map[r], melody_pitch)) ++n;
  return n;
}

// Looks only at role 1 under a melody in role 0, and gives 1 for a unison, octave or fifth, also
// when widened by octaves. In any other layout it is 0.
int melody_perfect_flag(const PartMap& map, Role melody_role, double melody_pitch) {
  if (melody_role != 0 || !map[1]) return 0;
  const double k = interval_class(*map[1], melody_pitch);
  return k == 0 || k == 7 ? 1 : 0;
}

// True when both ends have the same perfect class and both parts move in the same direction. 67
// over 60 going to 69 over 62 is 7 both times with +2 in each part, so it is flagged. A held note,
// contrary motion, or a fifth reached from another interval is not.
bool moves_in_parallel_perfects(double x1, double y1, double x2, double y2) {
  const double c1 = interval_class(x1, y1);
  if (c1 != 0 && c1 != 7) return false;
  if (interval_class(x2, y2) != c1) return false;
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  if (dx == 0 || dy == 0) return false;
  return (dx > 0) == (dy > 0);
}

// Infinity for an empty target list, so callers that compare distances must expect it. For pitches
// 60 and 69 with targets 12 and 14, the gap is 9 and the result 3.
double gap_target_distance(double c, double r, std::span<const double> targets) {
  double best = std::numeric_limits<double>::infinity();
  const double g = std::fabs(c - r);
  for (const double t : targets) best = std::min(best, std::fabs(g - t));
  return best;
}

// The upper part's move is fixed in the guard; the candidate stands in as the lower part's present
// pitch.
bool guard_flags(const ParallelGuard& g, double candidate) {
  return moves_in_parallel_perfects(g.upper_previous, g.lower_previous, g.upper_current, candidate);
}

// Points into the given list, so the result is valid only while that list lives and is not
// resized. Null when no entry has the role.
const VoiceNoteEntry* first_with_role(const Entries& entries, Role r) {
  for (const auto& e : entries)
    if (e.role == r) return &e;
  return nullptr;
}

// The melody goes in first, so an assignment whose voice maps to the melody's role would replace
// it. Voices beyond the role table are ignored, and roles nobody fills stay empty.
PartMap build_part_pitch_map(Role melody_role, std::span<const Role> role_by_voice, const Assignments& assignments,
                             double melody_pitch) {
  PartMap map{};
  map[melody_role] = melody_pitch;
  for (const auto& [v, p] : assignments)
    if (v < role_by_voice.size()) map[role_by_voice[v]] = p;
  return map;
}

std::vector<double> dedup_preserve_order(std::span<const double> values) {
  std::vector<double> out;
  for (const double x : values)
    if (!contains(out, x)) out.push_back(x);
  return out;
}

// The melody counts as sounding when it is in the map, and a class blocked by the melody is not
// held against the voicing. With triad 0, 4, 7 and parts at 72, 64, 60 and 48, only 0 and 4 sound;
// the result is 1 unless 7 is blocked.
double count_missing_chord_tones(const PartMap& map, std::span<const double> triad, double melody_pitch,
                                 std::optional<double> third_pc, bool third_blocking, bool semitone_blocking) {
  // Advanced before the early return, so calls with an empty triad count as work too.
  work_count::advance(2);
  if (triad.empty()) return 0;
  // At most one class per slot: a fixed buffer, no allocation per call.
  std::array<double, std::tuple_size_v<PartMap>> buffer{};
  std::size_t count = 0;
  for (const auto& slot : map) {
    if (!slot) continue;
    const double k = pc(*slot);
    if (!contains(std::span<const double>(buffer.data(), count), k)) buffer[count++] = k;
  }
  const std::span<const double> sounded(buffer.data(), count);
  double n = 0;
  for (const double t : triad)
    if (wanted(t, sounded, triad, melody_pitch, third_pc, third_blocking, semitone_blocking)) n += 1;
  return n;
}

// The choice goes by distance between roles, and pairs touching role 3 get wider targets: 0 and 3
// give the outer list, 2 and 3 the wide one, 1 and 2 the close one. The arrays are static, so the
// returned span stays valid.
std::span<const double> role_gap_targets_for_satb(Role a, Role b) {
  static constexpr double kOuter[] = {12, 14, 17, 19};
  static constexpr double kWide[] = {7, 8, 9, 10, 12, 14, 17};
  static constexpr double kClose[] = {3, 4, 5, 7, 9, 12};
  const int d = std::abs(static_cast<int>(a) - static_cast<int>(b));
  if (d >= 3) return kOuter;
  if (d == 2 || a == 3 || b == 3) return kWide;
  return kClose;
}

// Counts neighbouring pairs where one part passes the other's previous pitch. 67 over 60 moving to
// 76 over 69 counts, since 67 < 69; landing exactly on 67 would not. Without a previous map the
// result is 0.
double count_voice_overlap_transition(const std::optional<PartMap>& previous, const PartMap& current) {
  if (!previous) return 0;
  const PartMap& p = *previous;
  double n = 0;
  for (std::size_t u = 0; u < 3; ++u) {
    const std::size_t l = u + 1;
    if (!p[u] || !p[l] || !current[u] || !current[l]) continue;
    // Pairs crossed or in unison at either end are skipped, so a crossing is not counted as an
    // overlap as well.
    if (!(*p[u] > *p[l]) || !(*current[u] > *current[l])) continue;
    if (*p[u] < *current[l] || *current[u] < *p[l]) n += 1;
  }
  return n;
}

// Unlike the overlap count, this takes all six pairs of roles, the melody included.
double count_parallel_perfect_transition(const std::optional<PartMap>& previous, const PartMap& current) {
  if (!previous) return 0;
  const PartMap& p = *previous;
  double n = 0;
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = a + 1; b < 4; ++b)
      if (p[a] && p[b] && current[a] && current[b] && moves_in_parallel_perfects(*p[a], *p[b], *current[a], *current[b]))
        n += 1;
  return n;
}

// Splits the triad into classes still wanted and the rest, each in triad order. A class that is
// covered or blocked lands in the second list, so nothing is lost. The lists hold the triad's own
// values; only the comparison uses the reduced ones.
std::pair<std::vector<double>, std::vector<double>> build_coverage_preference_pitch_classes(
    std::span<const double> triad, std::span<const double> covered, double melody_pitch, std::optional<double> third_pc,
    bool third_blocking, bool semitone_blocking) {
  std::vector<double> preferred;
  std::vector<double> preferred_pcs;
  for (const double t : triad)
    if (wanted(t, covered, triad, melody_pitch, third_pc, third_blocking, semitone_blocking)) {
      preferred.push_back(t);
      preferred_pcs.push_back(pc(t));
    }
  std::vector<double> other;
  for (const double t : triad)
    if (!contains(preferred_pcs, pc(t))) other.push_back(t);
  return {preferred, other};
}

// Above the melody a higher voice number must mean a higher pitch, below it a lower one. Voices 0
// and 1 below at 60 and 55 pass; at 60 and 60 they fail.
bool has_strict_same_side_ordering_for_pitches(const Entries& entries, const Assignments& assignments) {
  const auto pitch_of = [&](std::size_t v) -> std::optional<double> {
    for (const auto& [voice, p] : assignments)
      if (voice == v) return p;
    return std::nullopt;
  };
  for (const bool below : {false, true}) {
    std::vector<std::size_t> side;
    for (const auto& e : entries)
      if (e.below == below) side.push_back(e.voice);
    // Voices in ascending order; equal voices are alike, so any sort gives this.
    for (std::size_t i = 1; i < side.size(); ++i)
      for (std::size_t j = i; j > 0 && side[j] < side[j - 1]; --j) std::swap(side[j], side[j - 1]);
    for (std::size_t k = 1; k < side.size(); ++k) {
      const auto a = pitch_of(side[k - 1]);
      const auto b = pitch_of(side[k]);
      // An unassigned voice fails the whole check. This is reached only for sides with two or more
      // voices; a lone voice is not looked up.
      if (!a || !b) return false;
      if (below ? !(*a > *b) : !(*a < *b)) return false;
    }
  }
  return true;
}

// Whole numbers are written without a decimal point, and negative zero becomes 0. same_number_text
// mirrors these rules and has to change along with them.
std::string fmt_num(double value) {
  if (std::isfinite(value) && value == std::trunc(value))
    return std::to_string(tsr::saturating_cast<std::int64_t>(value));
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Only finite non-integers get here. Fixed notation writes out the leading zeros of tiny values,
  // over 300 characters, hence the large buffer.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Sorting by voice makes the key independent of the order in which notes were assigned: voice 2 at
// 55 and voice 1 at 60 give "1:60|2:55".
std::string build_window_pitch_combination_key(const WindowPitchCombination& combination) {
  Assignments pairs = combination.assignments;
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string key;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (k) key += "|";
    key += std::to_string(pairs[k].first) + ":" + fmt_num(pairs[k].second);
  }
  return key;
}

namespace {

// Whether fmt_num gives x and y the same text: integers by their saturated
// value (so -0 is 0), every NaN alike, and otherwise the value itself, which
// the shortest fixed text of a non-integer or an infinity names one to one.
bool same_number_text(double x, double y) {
  const bool whole_x = std::isfinite(x) && x == std::trunc(x);
  const bool whole_y = std::isfinite(y) && y == std::trunc(y);
  // Once either value is whole, both must be; 60 and 60.5 differ here without being formatted.
  if (whole_x || whole_y)
    return whole_x && whole_y && tsr::saturating_cast<std::int64_t>(x) == tsr::saturating_cast<std::int64_t>(y);
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  return x == y;
}

// The assignments in the key's order (a stable sort by voice), copied into
// `room` only where they are not in that order already.
const Assignments& in_key_order(const Assignments& pairs, Assignments& room) {
  const auto by_voice = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The result refers either to the input or to the caller's room, so both must outlive its use.
  if (std::is_sorted(pairs.begin(), pairs.end(), by_voice)) return pairs;
  room = pairs;
  std::stable_sort(room.begin(), room.end(), by_voice);
  return room;
}

}  // namespace

// Gives the answer of comparing two built keys without making the strings. Each side needs a room
// of its own, or sorting the second would overwrite the first.
bool same_window_pitch_combination_key(const WindowPitchCombination& a, const WindowPitchCombination& b) {
  if (a.assignments.size() != b.assignments.size()) return false;
  Assignments room_a;
  Assignments room_b;
  const Assignments& x = in_key_order(a.assignments, room_a);
  const Assignments& y = in_key_order(b.assignments, room_b);
  for (std::size_t k = 0; k < x.size(); ++k)
    if (x[k].first != y[k].first || !same_number_text(x[k].second, y[k].second)) return false;
  return true;
}

// Needs a root: a position known only by its class list has no third here, although
// triad_pitch_classes_of still gives it classes. Qualities other than minor and diminished, or
// none, use the major third.
std::optional<double> Ctx::third_pitch_class(std::size_t i) const {
  if (!chord_roots_by_position || i >= chord_roots_by_position->size() || !(*chord_roots_by_position)[i])
    return std::nullopt;
  double interval = 4;
  if (chord_qualities_by_position && i < chord_qualities_by_position->size() &&
      (*chord_qualities_by_position)[i]) {
    const std::string& q = *(*chord_qualities_by_position)[i];
    if (q == "diminished" || q == "minor") interval = 3;
  }
  return pc(*(*chord_roots_by_position)[i] + interval);
}

// Builds the triads of all positions once and serves them by reference until the inputs change.
// The key holds addresses, sizes and presence, not contents, so values edited in place do not
// trigger a rebuild. A rebuild replaces the stored lists, so references from before it must not be
// kept.
const std::vector<double>& Ctx::resolve_triad_pitch_classes_at_position(std::size_t i) const {
  const void* roots = chord_roots_by_position ? chord_roots_by_position->data() : nullptr;
  const void* qualities = chord_qualities_by_position ? chord_qualities_by_position->data() : nullptr;
  const std::size_t root_count = chord_roots_by_position ? chord_roots_by_position->size() : 0;
  const std::size_t quality_count = chord_qualities_by_position ? chord_qualities_by_position->size() : 0;
  const bool roots_present = chord_roots_by_position.has_value();
  const bool qualities_present = chord_qualities_by_position.has_value();
  const auto same_inputs = [&](const TriadMemo& m) {
    return m.roots == roots && m.qualities == qualities && m.pcs == chord_pcs_by_position.data() &&
           m.sizes[0] == root_count && m.sizes[1] == quality_count && m.sizes[2] == chord_pcs_by_position.size() &&
           m.present[0] == roots_present && m.present[1] == qualities_present;
  };
  if (!triad_memo || !same_inputs(*triad_memo)) {
    TriadMemo key;
    key.roots = roots;
    key.qualities = qualities;
    key.pcs = chord_pcs_by_position.data();
    key.sizes = {root_count, quality_count, chord_pcs_by_position.size()};
    // Qualities are left out of this count because without a root they yield no classes.
    key.present = {roots_present, qualities_present};
    // Past the roots and the class lists every position has no classes.
    const std::size_t count = std::max(key.sizes[0], key.sizes[2]);
    for (std::size_t k = 0; k < count; ++k) key.triads.push_back(triad_pitch_classes_of(k));
    triad_memo = std::move(key);
  }
  // Gives positions past the end something lasting to refer to.
  static const std::vector<double> kNone;
  return i < triad_memo->triads.size() ? triad_memo->triads[i] : kNone;
}

// A root takes precedence over the class list. Root 2 with minor reduces 2, 5 and 9; an unknown
// quality is treated as major. Without a root the listed classes are used, in any number, and
// possibly none, in which case the sweeps pass the position by.
std::vector<double> Ctx::triad_pitch_classes_of(std::size_t i) const {
  if (chord_roots_by_position && i < chord_roots_by_position->size() && (*chord_roots_by_position)[i]) {
    const double r = *(*chord_roots_by_position)[i];
    double third = 4;
    double fifth = 7;
    if (chord_qualities_by_position && i < chord_qualities_by_position->size() &&
        (*chord_qualities_by_position)[i]) {
      const std::string& q = *(*chord_qualities_by_position)[i];
      if (q == "diminished") third = 3, fifth = 6;
      if (q == "augmented") third = 4, fifth = 8;
      if (q == "minor") third = 3, fifth = 7;
    }
    return {pc(r), pc(r + third), pc(r + fifth)};
  }
  std::vector<double> out;
  if (i < chord_pcs_by_position.size())
    for (const double x : chord_pcs_by_position[i]) out.push_back(pc(x));
  return out;
}

// Triad classes come first and scale classes only fill in after them, each class once.
std::vector<double> Ctx::expand_repair_pitch_classes(std::span<const double> triad) const {
  std::vector<double> out;
  for (const double t : triad)
    if (!contains(out, pc(t))) out.push_back(pc(t));
  if (scale_pitch_classes)
    for (const double s : *scale_pitch_classes)
      if (!contains(out, pc(s))) out.push_back(pc(s));
  return out;
}

// The melody's class is listed only when it belongs to the triad, whereas the other parts' classes
// are listed even if foreign to it. Leaving out a voice shows what the rest cover while that voice
// is being re-chosen.
std::vector<double> Ctx::coverage_pcs(const Entries& entries, std::span<const double> triad, double melody_pitch,
                                      std::optional<std::size_t> leave_out) const {
  std::vector<double> out;
  if (contains(triad, pc(melody_pitch))) out.push_back(pc(melody_pitch));
  for (const auto& e : entries) {
    if (leave_out && e.voice == *leave_out) continue;
    const double k = pc(entry_pitch(e));
    if (!contains(out, k)) out.push_back(k);
  }
  return out;
}

// Ties the blocking rules to the voice layout: two voices above turns on the third rule, the other
// layout flag the semitone rule.
double Ctx::missing_at(const PartMap& map, std::span<const double> triad, double melody_pitch,
                       std::optional<double> third_pc) const {
  return count_missing_chord_tones(map, triad, melody_pitch, third_pc, three_voices_two_above,
                                   soprano_all_below_or_tenor_three_voice_split);
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
