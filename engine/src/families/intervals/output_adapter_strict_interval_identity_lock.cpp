/*
 * Moves harmony notes onto the intervals that their preset family allows, for octaves and fifths,
 * thirds or sixths. Voices are handled in index order and notes in time order: each note gets a
 * list of gaps, a floor and a ceiling, then candidate pitches, and the cheapest candidate is
 * written back at once. Later notes are therefore scored against pitches already moved. When all
 * voices are done, a second stage separates voices above the melody that share a pitch, using a
 * simpler ranking key. A note without usable candidates keeps its pitch.
 */
#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_note_lookup.hpp"
#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_interval_family_contract.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_strict_interval_identity_lock {

namespace ifc = output_adapter_interval_family_contract;
namespace six = output_adapter_wide_harmony_sixths_truth_contract;
namespace apm = attainable_parallel_motion;
namespace rp = output_adapter_range_policy;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;
using Gaps = std::optional<std::vector<double>>;

namespace {

constexpr std::string_view kPower = "simple-harmony-octaves-fifths";
constexpr std::string_view kThirds = "simple-harmony-3rds";
constexpr std::string_view kSixths = "simple-harmony-6ths";

// Returns voice index and pitch in the order of the given indices. Voices without a note i are
// skipped, and a note exactly on the melody belongs to neither side.
std::vector<std::pair<std::size_t, double>> side_list(const std::vector<OutputHarmonyVoice>& voices,
                                                      std::span<const std::size_t> indices, std::size_t i, double m,
                                                      bool above) {
  std::vector<std::pair<std::size_t, double>> out;
  for (const std::size_t v : indices) {
    if (v >= voices.size()) tsr::panic("a locked voice index names a voice");
    if (i >= voices[v].notes.size()) continue;
    const double p = voices[v].notes[i].pitch;
    if (above ? p > m : p < m) out.emplace_back(v, p);
  }
  return out;
}

// Surcharge for sitting far from the melody, rising in two steps. For thirds, a distance of 16
// costs 60 and one of 28 costs 140.
double register_term(std::string_view preset, double d) {
  if (preset == kPower) return d >= 24 ? 28 : (d >= 19 ? 14 : 0);
  if (preset == kThirds) return d >= 27 ? 140 : (d >= 15 ? 60 : 0);
  if (preset == kSixths) return d >= 32 ? 140 : (d >= 20 ? 52 : 0);
  return 0;
}

bool one_of(double v, std::initializer_list<double> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The reduced classes of a list, without repeats.
std::vector<double> classes_of(std::span<const double> list) {
  std::vector<double> out;
  for (const double g : list) append_unique(out, pc(g));
  return out;
}

std::string_view word(rp::VoiceDir side) { return side == rp::VoiceDir::Above ? "above" : "below"; }
rp::VoiceDir opposite(rp::VoiceDir side) { return side == rp::VoiceDir::Above ? rp::VoiceDir::Below : rp::VoiceDir::Above; }

// The pitch of voice u at note i, or at its note starting nearest t.
std::optional<double> pitch_near(const OutputHarmonyVoice& u, std::size_t i, double t) {
  // The index wins over time; the time lookup serves only voices shorter than i. The result is
  // empty for a voice without notes, so callers test for that before they dereference it.
  if (i < u.notes.size()) return u.notes[i].pitch;
  const auto k = output_adapter_note_lookup::nearest_start_index(u.notes, t);
  if (!k) return std::nullopt;
  return u.notes[*k].pitch;
}

// Working state of one pass, holding references to the caller's voices and arguments, so it must
// not outlive the call. It is filled by position up to the motion options, so the order of these
// fields matters.
struct Lock {
  std::vector<OutputHarmonyVoice>& voices;
  const StrictIntervalIdentityLockArgs& a;
  std::string_view preset;
  std::string_view placement;
  double vc;
  std::vector<double> allowedPcs;
  std::optional<std::vector<double>> scale;
  // Added to the cost of a pitch outside the scale; stays 0 when there is no scale.
  double penalty = 0;
  apm::AttainableParallelMotionScoreOptions motion;
  bool chromaticAbove = false;
  bool thirdsOrSixths = false;
  bool sixthsOneSidePair = false;
  bool sixthsSplitPair = false;

  rp::VoiceDir dir(std::size_t v) const { return rp::get_voice_dir(a.rangeContext, v); }
  double melody_at(std::size_t i, double t) const { return interval_pass_support::melody_pitch_at(a.melodyNotes, i, t); }
  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }

  // Indices come out in ascending order, and a voice's place in this list is its role number.
  std::vector<std::size_t> side_voices(rp::VoiceDir side) const {
    std::vector<std::size_t> out;
    for (std::size_t v = 0; v < voices.size(); ++v)
      if (dir(v) == side) out.push_back(v);
    return out;
  }

  // Exact gaps take precedence over interval classes. A voice that does not belong to the given
  // side has no role there and gets no list.
  Gaps role_gap_source(std::size_t v, rp::VoiceDir side) const {
    const auto list = side_voices(side);
    const auto it = std::find(list.begin(), list.end(), v);
    if (it == list.end()) return std::nullopt;
    const double k = static_cast<double>(it - list.begin());
    if (auto g = ifc::resolve_interval_family_role_absolute_gaps(preset, placement, word(side), vc, k, std::nullopt))
      return g;
    return ifc::resolve_interval_family_role_classes(preset, placement, word(side), vc, k, std::nullopt);
  }

  Gaps expand(rp::VoiceDir side, Gaps list) const {
    return strict_lock_single_voice_expansion(preset, placement, side == rp::VoiceDir::Above, vc, std::move(list));
  }

  // Lowers the configured minimum where a voice below a low melody would otherwise have no room.
  // For a single voice in thirds with the melody at 50 and a base of 48, the floor becomes 47, so
  // 50 - 3 still fits, unless the bass minimum is higher.
  double floor_of(rp::VoiceDir side, std::size_t v, double m) const {
    const bool bass = static_cast<double>(v) == a.bassVoiceIdx;
    const double base = bass ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
    const bool below = side == rp::VoiceDir::Below;
    if (preset == kPower && below) return std::max(33.0, std::min(m - 7, base));
    if (preset == kThirds && below && vc == 1) return std::max(a.harmonyMinPitchBass, std::min(m - 3, base));
    if (preset == kSixths && below && vc == 1) return std::max(28.0, std::min(m - 9, base));
    if (preset == kSixths && below && vc == 2) {
      struct Row {
        double top, bass, other;
      };
      // The first row whose top reaches the melody applies: a melody of 48 uses the row for 50,
      // giving 29 for the bass voice and 34 for the other. Above 60 the configured minimums
      // return.
      static constexpr Row kRows[] = {{43, 28, 32}, {46, 28, 33}, {50, 29, 34}, {55, 31, 36}, {60, 33, 37}};
      for (const auto& r : kRows)
        if (m <= r.top) return bass ? r.bass : r.other;
      return bass ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
    }
    return base;
  }

  // Can raise the configured maximum but never lower it. With a melody of 72, a maximum of 84 and
  // a largest gap of 16 above, the ceiling becomes 88. The raise is capped at 108.
  double ceiling_of(rp::VoiceDir side, const Gaps& list, std::size_t v, double m) const {
    const double c0 = rp::get_voice_max_pitch(a.rangeContext, side, v);
    const bool above = side == rp::VoiceDir::Above;
    if (!list || list->empty() || (preset == kSixths && !above && vc == 1) ||
        (preset == kSixths && above && placement == "both" && vc == 2))
      return c0;
    std::optional<double> pick;
    // Above the melody the largest gap sets the highest reachable pitch; below it, the smallest
    // gap does.
    for (const double g : *list) {
      if (std::isnan(g)) continue;
      if (!pick || (above ? g > *pick : g < *pick)) pick = g;
    }
    if (!pick) return c0;
    const double e = std::min(above ? m + *pick : m - *pick, 108.0);
    return std::max(c0, e);
  }

  // Collects the pitches that satisfy side, range and interval class. The floor and ceiling are
  // inclusive, while lo and hi are exclusive so that a result can never equal a neighbouring
  // voice. The order of the result matters, because the callers settle ties in favour of the
  // earlier entry.
  std::vector<double> candidates(rp::VoiceDir side, const Gaps& list, double m, double floor, double ceiling,
                                 std::optional<double> lo, std::optional<double> hi) const {
    const bool above = side == rp::VoiceDir::Above;
    const auto admissible = [&](double c) {
      return (above ? c > m : c < m) && floor <= c && c <= ceiling && (!lo || c > *lo) && (!hi || c < *hi);
    };
    std::vector<double> identity;
    std::vector<double> scaled;
    // Every hit goes into the identity list, and those that also fit the scale into the scaled
    // list; which one is returned is decided at the end.
    const auto offer = [&](double c, std::span<const double> classes) {
      if (!admissible(c) || !contains(classes, jsmath::js_rem12(std::fabs(c - m)))) return;
      append_unique(identity, c);
      if (!scale || contains(*scale, pc(c))) append_unique(scaled, c);
    };
    const bool listed = list && !list->empty();
    // A given list is taken literally, so a gap of 3 does not bring in 15. Without one, every
    // allowed class is tried over five octaves each way.
    if (listed) {
      const auto classes = classes_of(*list);
      for (const double g : *list) offer(above ? m + g : m - g, classes);
    } else {
      for (const double c : allowedPcs)
        for (int k = -5; k <= 5; ++k) offer((above ? m + c : m - c) + 12 * k, allowedPcs);
    }
    // When no in-scale fifth above or fourth below is available, its inversion is admitted even if
    // the gap list lacks it. In C major with the melody at 71, the fifth 78 is off the scale, so
    // the fourth 76 is added.
    if (preset == kPower && scale && !chromaticAbove) {
      const double want = above ? 7 : 5;
      const bool has_perfect = std::any_of(scaled.begin(), scaled.end(), [&](double c) {
        return jsmath::js_rem12(std::fabs(c - m)) == want;
      });
      if (!has_perfect) {
        const double extra[] = {above ? m + 5 : m - 7, above ? m + 17 : m - 19, above ? m + 29 : m - 31};
        for (const double c : extra) {
          if (c >= 35 && c <= 105 && floor <= c && c <= ceiling && (!lo || c > *lo) && (!hi || c < *hi) &&
              contains(*scale, pc(c))) {
            append_unique(identity, c);
            append_unique(scaled, c);
          }
        }
      }
    }
    // For a listed set of thirds the off-scale pitches stay in and are only made dearer by the
    // cost. An empty scaled list falls back to the identity list, so the scale alone never leaves
    // a note without candidates.
    const bool use_scaled = !chromaticAbove && scale && !scaled.empty() &&
                            (!listed || preset == kPower || sixthsOneSidePair);
    return use_scaled ? scaled : identity;
  }

  // Everything about the note that stays fixed while its candidates are compared.
  struct NoteContext {
    double h = 0;
    double t = 0;
    std::size_t v = 0;
    std::size_t i = 0;
    // Side on which the note is being placed; it differs from the voice's own side after a switch
    // across the melody.
    rp::VoiceDir working = rp::VoiceDir::Above;
    double m = 0;
    double role = 0;
    std::size_t sideCount = 0;
    // True when a candidate lies exactly 3 or 4 from the melody. Without one, the heavy charge for
    // missing the third is not applied.
    bool thirdAttainable = false;
    std::optional<double> prevH;
    std::optional<double> prevM;
    std::vector<double> parallel;
  };

  // Sums weighted charges, the lowest being best; bonuses can make the total negative. The base is
  // the distance from the present pitch, so among otherwise equal candidates the smallest change
  // wins.
  double note_cost(double c, const NoteContext& x) const {
    const bool above = x.working == rp::VoiceDir::Above;
    const double d = std::fabs(c - x.m);
    const double q = jsmath::js_rem12(d);
    double cost = std::fabs(c - x.h);
    if (above ? c <= x.m : c >= x.m) cost += 180;
    // A distance of 7 costs 920 + 36 * 3 = 1028 here, which makes a reachable third very hard to
    // beat.
    if (preset == kThirds && vc == 1 && d > 4 && x.thirdAttainable) cost += 920 + 36 * (d - 4);
    // Of two voices above, the first is held within 4 of the melody and the second within 9. A
    // second voice at distance 12 pays 220 + 24 * 3 = 292.
    if (preset == kThirds && above && x.sideCount == 2) {
      if (x.role == 0 && d > 4) cost += 260 + 24 * (d - 4);
      if (x.role == 1 && d > 9) cost += 220 + 24 * (d - 9);
    }
    if (preset == kSixths && above && x.sideCount == 2) {
      if (x.role == 0 && d > 5) cost += 260 + 24 * (d - 5);
      if (x.role == 1 && d > 9) cost += 180 + 18 * (d - 9);
    }
    cost += register_term(preset, d);
    if (scale && !contains(*scale, pc(c))) cost += penalty;
    if (x.prevH && x.prevM) {
      cost += apm::score_attainable_parallel_motion(motion, *x.prevH, c, *x.prevM, x.m);
      // Hitting a parallel candidate is worth 60 points over missing it. When there are none,
      // nobody is charged.
      if (!x.parallel.empty()) cost += contains(x.parallel, c) ? -18 : 42;
    }
    if (a.preferPowerChordFifths) {
      if (q == 7 || q == 5) cost -= 18;
      else if (q == 8) cost -= 12;
      else if (one_of(q, {3, 4, 9})) cost -= 6;
      else if (q == 0) cost += 6;
      else if (q == 2 || q == 10) cost += 18;
      else if (one_of(q, {1, 6, 11})) cost += 180;
    }
    // Voices before this one already hold their new pitches, while those after it still hold their
    // old ones.
    for (std::size_t u = 0; u < voices.size(); ++u) {
      if (u == x.v || voices[u].notes.empty()) continue;
      const double p = *pitch_near(voices[u], x.i, x.t);
      const double dx = std::fabs(c - p);
      const double r = jsmath::js_rem12(dx);
      if (c == p) cost += 1000;
      if (r == 1 || r == 11) cost += 120;
      if (dir(u) == x.working) {
        // On both sides, a higher voice index must lie farther from the melody; equal pitches also
        // count as wrong order.
        const bool wrong_order = above ? ((u > x.v && c >= p) || (u < x.v && c <= p))
                                       : ((u > x.v && c <= p) || (u < x.v && c >= p));
        if (wrong_order) cost += 260;
        // A spacing of 6 between two voices in thirds pays 160 + 18 for its width and 420 for the
        // tritone, 598 in all.
        if (preset == kThirds && above) {
          if (dx > 5) cost += 160 + 18 * (dx - 5);
          if (dx <= 18 && r == 6) cost += 420;
          if (dx <= 13 && (r == 1 || r == 11)) cost += 520;
        }
        if (dx <= 2 && std::min(c, p) <= 55) cost += 80;
      } else if (thirdsOrSixths && placement == "both") {
        // These charges add up across the melody: a spacing of 11 pays 340 and 260 here, plus the
        // 120 charged above for the semitone class.
        if (dx <= 18 && one_of(r, {1, 6, 11})) cost += dx <= 8 ? 520 : 340;
        if (dx <= 14 && one_of(r, {1, 2, 10, 11})) cost += dx <= 6 ? 180 : 260;
        if (dx <= 4 && std::min(c, p) <= 60) cost += 140;
      }
    }
    return cost;
  }

  // Chords are matched by note index, and an empty entry counts as no chord.
  std::optional<std::span<const double>> chord_at(std::size_t i) const {
    if (!a.chordPitchClassesByPosition || i >= a.chordPitchClassesByPosition->size()) return std::nullopt;
    const auto& entry = (*a.chordPitchClassesByPosition)[i];
    if (entry.empty()) return std::nullopt;
    return std::span<const double>(entry);
  }

  // Settles one note: decide whether it may stay, pick a gap list, collect candidates, switch
  // sides if none fit, then take the cheapest. Each early return leaves the pitch as it was.
  void lock_note(std::size_t v, std::size_t i, rp::VoiceDir side, double role, std::size_t side_count) {
    auto& note = voices[v].notes[i];
    const double h = note.pitch;
    const double t = note.start;
    const double m = melody_at(i, t);
    const std::string_view note_side = h > m ? "above" : (h < m ? "below" : "at");
    const bool out_of_scale = scale && !contains(*scale, pc(h));
    const double g = std::fabs(h - m);
    const bool sixth_gap = one_of(g, {8, 9, 20, 21});
    bool unison = false;
    if (note_side != "at") {
      for (std::size_t u = 0; u < voices.size(); ++u)
        if (u != v && !voices[u].notes.empty() && *pitch_near(voices[u], i, t) == h) unison = true;
    }
    const auto chord = chord_at(i);
    const bool one_side = placement == "above" || placement == "below";
    bool weak = false;
    // Only the second voice of a one-sided pair in thirds is affected. The start is reduced modulo
    // 4, and anything but 0 or 2 is weak: a start of 5.5 gives 1.5, so the gaps 7, 8 and 9 are
    // tried first.
    if (preset == kThirds && vc == 2 && one_side && word(side) == placement && role == 1) {
      const double r = t - std::trunc(t / 4) * 4;
      weak = r != 0 && r != 2;
    }
    Gaps preferred;
    if (thirdsOrSixths)
      preferred = ifc::resolve_interval_family_preferred_role_absolute_gaps(
          preset, placement, vc, a.scalePitchClasses, chord, word(side), role, std::nullopt, m);
    const bool in_preferred = preferred && contains(*preferred, g);
    Gaps role_list = expand(side, role_gap_source(v, side));
    Gaps preferred_list = expand(side, preferred);
    bool high_above = false;
    bool may_retry = true;
    // A split pair in sixths has three outcomes. A note that is on its side, in scale, at an
    // accepted gap and not doubled stays. One on its side at another gap is moved with the
    // preferred list. The rest, such as a doubled note or one across the melody, get the plain and
    // compound sixths with no second list to fall back on.
    if (sixthsSplitPair) {
      const bool needs_lock =
          note_side != "at" && note_side == word(side) && preferred && !in_preferred && !sixth_gap;
      // Marks an upper note within 5 of the melody that is too high or off the scale. Its own side
      // is then ruled out by clearing the candidates, which sends it below the melody.
      high_above = side == rp::VoiceDir::Above && note_side == "above" && g <= 5 &&
                   (h > 96 || h > a.rangeContext.harmonyMaxAbove || out_of_scale);
      const std::vector<double> split = {8, 9, 20, 21};
      const bool keeps = note_side == word(side) && !out_of_scale && (in_preferred || sixth_gap) && !high_above;
      if (note_side == "at" || (keeps && unison) || (!keeps && !needs_lock)) {
        role_list = split;
        preferred_list = split;
        may_retry = false;
      } else if (keeps) {
        return;
      }
    }
    Gaps working = weak ? Gaps(std::vector<double>{7, 8, 9}) : (preferred_list ? preferred_list : role_list);
    rp::VoiceDir working_side = side;
    const double floor = floor_of(side, v, m);
    double ceiling = ceiling_of(side, working, v, m);
    auto cands = candidates(side, working, m, floor, ceiling, std::nullopt, std::nullopt);
    if (high_above) cands.clear();
    // The preferred gaps had no room, so the wider role list gets a try. The ceiling is computed
    // again because it depends on the list.
    if (cands.empty() && !high_above && preferred_list && role_list && may_retry) {
      working = role_list;
      ceiling = ceiling_of(side, working, v, m);
      cands = candidates(side, working, m, floor, ceiling, std::nullopt, std::nullopt);
    }
    double used_floor = floor;
    // Last resort: place the note on the other side of the melody, using the family's gaps for a
    // single voice there. Floor and ceiling must change along with the side, since the parallel
    // search below uses them too.
    if (cands.empty() &&
        ((one_side && (preset == kThirds || preset == kSixths || (preset == kPower && vc == 1))) || sixthsSplitPair)) {
      const rp::VoiceDir other = opposite(side);
      const std::string_view ow = word(other);
      Gaps other_pref;
      if (preset == kThirds)
        other_pref = ifc::resolve_interval_family_preferred_role_absolute_gaps(preset, ow, 1, a.scalePitchClasses,
                                                                               chord, ow, std::nullopt, std::nullopt, m);
      else if (preset == kSixths)
        other_pref = six::resolve_wide_harmony_sixths_preferred_role_absolute_gaps_with_seam(
            ow, a.scalePitchClasses, chord, 1, m, std::nullopt, ow, true);
      Gaps other_role = ifc::resolve_interval_family_role_absolute_gaps(preset, ow, ow, 1, std::nullopt, std::nullopt);
      if (!other_role) other_role = ifc::resolve_interval_family_role_classes(preset, ow, ow, 1, std::nullopt, std::nullopt);
      other_pref = expand(other, other_pref);
      other_role = expand(other, other_role);
      const Gaps fallback = other_pref ? other_pref : other_role;
      if (!fallback || fallback->empty()) return;
      const double of = floor_of(other, v, m);
      const double oc = ceiling_of(other, fallback, v, m);
      auto other_cands = candidates(other, fallback, m, of, oc, std::nullopt, std::nullopt);
      if (other_cands.empty()) return;
      cands = std::move(other_cands);
      working_side = other;
      working = fallback;
      used_floor = of;
      ceiling = oc;
    }
    if (cands.empty()) return;

    NoteContext x;
    x.h = h;
    x.t = t;
    x.v = v;
    x.i = i;
    x.working = working_side;
    x.m = m;
    x.role = role;
    x.sideCount = side_count;
    x.thirdAttainable = preset == kThirds && vc == 1 && std::any_of(cands.begin(), cands.end(), [&](double c) {
                          const double d = std::fabs(c - m);
                          return d == 3 || d == 4;
                        });
    // The previous note of this voice has already been locked, so the motion is judged from its
    // final pitch.
    if (i > 0) {
      const auto& prev = voices[v].notes[i - 1];
      x.prevH = prev.pitch;
      x.prevM = melody_at(i - 1, prev.start);
      const std::vector<double> family = (working && !working->empty()) ? classes_of(*working) : allowedPcs;
      apm::AttainableParallelFamilyRequest req;
      req.max_step = motion.max_step;
      req.placement = word(working_side);
      req.allowed_interval_classes = family;
      req.previous_harmony_pitch = *x.prevH;
      req.previous_melody_pitch = *x.prevM;
      req.melody_pitch = m;
      req.min_pitch = used_floor;
      req.max_pitch = ceiling;
      // Only pitches that are already candidates count, so this search can influence the choice
      // but never widen it.
      for (const double p : apm::build_attainable_parallel_family_candidates(req))
        if (contains(cands, p)) append_unique(x.parallel, p);
    }
    std::vector<double> taken = cands;
    // A single voice is narrowed to the simple fifth above or fourth below when one is available;
    // compound forms such as 19 do not qualify. Otherwise all candidates stay in play.
    if (a.preferPowerChordFifths && vc == 1) {
      const double want = working_side == rp::VoiceDir::Above ? 7 : 5;
      std::vector<double> fifths;
      for (const double c : cands)
        if (std::fabs(c - m) == want) fifths.push_back(c);
      if (!fifths.empty()) taken = std::move(fifths);
    }
    double best = taken[0];
    double best_cost = note_cost(taken[0], x);
    for (std::size_t k = 1; k < taken.size(); ++k) {
      const double cost = note_cost(taken[k], x);
      // The strict comparison lets the earlier candidate win a tie.
      if (cost < best_cost) {
        best_cost = cost;
        best = taken[k];
      }
    }
    note.pitch = best;
  }

  // Runs after all notes are locked and treats only voices above the melody. At each position the
  // voices are walked from low to high, and one that does not clear the voice beneath it is moved
  // up.
  void separate_unisons() {
    const auto above = side_voices(rp::VoiceDir::Above);
    if (above.size() < 2) return;
    std::size_t longest = 0;
    for (const auto& v : voices) longest = std::max(longest, v.notes.size());
    for (std::size_t p = 0; p < longest; ++p) {
      std::optional<double> ts;
      for (const std::size_t v : above) {
        if (p < voices[v].notes.size()) {
          ts = voices[v].notes[p].start;
          break;
        }
      }
      if (!ts) continue;
      const double m = melody_at(p, *ts);
      auto ranking = strict_lock_voices_above_melody(voices, above, p, m);
      // Equal pitches keep their voice order, so the voice with the higher index is the one that
      // moves.
      std::stable_sort(ranking.begin(), ranking.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
      for (std::size_t k = 1; k < ranking.size(); ++k) {
        const std::size_t lower = ranking[k - 1].first;
        const std::size_t upper = ranking[k].first;
        const double lp = voices[lower].notes[p].pitch;
        auto& un = voices[upper].notes[p];
        if (lp < un.pitch) continue;
        const double mu = melody_at(p, un.start);
        const double floor = static_cast<double>(upper) == a.bassVoiceIdx ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
        const Gaps role = role_gap_source(upper, rp::VoiceDir::Above);
        double ceiling = a.rangeContext.harmonyMaxAbove;
        if (role && !role->empty() && !(preset == kSixths && placement == "both" && vc == 2)) {
          double top = -std::numeric_limits<double>::infinity();
          for (const double g : *role)
            if (!std::isnan(g)) top = std::max(top, g);
          ceiling = std::max(ceiling, std::min(mu + top, 108.0));
        }
        std::optional<double> hi;
        // The new pitch must stay below the next voice. With three voices on 67, the middle one
        // finds no room between 67 and 67 and stays, while the top one can move.
        if (k + 1 < ranking.size()) hi = voices[ranking[k + 1].first].notes[p].pitch;
        auto cands = candidates(rp::VoiceDir::Above, role, mu, floor, ceiling, lp, hi);
        if (cands.empty()) continue;
        StrictLockKeyContext kc{preset, mu, un.pitch, lp, ranking.size() == 2 && k == 1, penalty, std::nullopt};
        if (scale) kc.scale = std::span<const double>(*scale);
        // A key that is not a number would break the ordering that the sort requires, so it is
        // sorted last instead.
        const auto key = [&](double c) {
          const double v = strict_lock_candidate_key(c, kc);
          return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
        };
        std::stable_sort(cands.begin(), cands.end(), [&](double x, double y) { return key(x) < key(y); });
        un.pitch = cands.front();
      }
    }
  }

  // The role is the voice's position among the voices on its side. Unisons are separated last
  // because that step needs the final pitches of all voices.
  void run() {
    for (std::size_t v = 0; v < voices.size(); ++v) {
      const rp::VoiceDir side = dir(v);
      const auto same = side_voices(side);
      const double role = static_cast<double>(std::find(same.begin(), same.end(), v) - same.begin());
      for (std::size_t i = 0; i < voices[v].notes.size(); ++i) lock_note(v, i, side, role, same.size());
    }
    separate_unisons();
  }
};

}  // namespace

std::vector<std::pair<std::size_t, double>> strict_lock_voices_above_melody(const std::vector<OutputHarmonyVoice>& voices,
                                                                            std::span<const std::size_t> indices,
                                                                            std::size_t i, double m) {
  return side_list(voices, indices, i, m, true);
}

std::vector<std::pair<std::size_t, double>> strict_lock_voices_below_melody(const std::vector<OutputHarmonyVoice>& voices,
                                                                            std::span<const std::size_t> indices,
                                                                            std::size_t i, double m) {
  return side_list(voices, indices, i, m, false);
}

// Two-voice thirds above and one-sided two-voice sixths use fixed sets here; other combinations
// take what the family contract gives.
std::optional<std::vector<double>> strict_lock_allowed_classes(std::string_view preset, std::string_view placement,
                                                               double voice_count) {
  if (preset == kThirds && placement == "above" && voice_count == 2) return std::vector<double>{3, 4, 7, 8, 9};
  if (preset == kSixths && (placement == "above" || placement == "below") && voice_count == 2)
    return std::vector<double>{3, 4, 5, 8, 9};
  return ifc::resolve_interval_family_allowed_classes(preset, placement, voice_count);
}

// Widens the gaps of a lone voice by one and two octaves: 3 and 4 become 3, 4, 15, 16, 27 and 28.
// The list comes back sorted, which puts smaller gaps first when costs tie. For more voices or
// another preset it is returned as it came.
std::optional<std::vector<double>> strict_lock_single_voice_expansion(std::string_view preset,
                                                                      std::string_view placement, bool above,
                                                                      double voice_count,
                                                                      std::optional<std::vector<double>> list) {
  if (!list || voice_count != 1) return list;
  if (!(preset == kThirds || preset == kPower || preset == kSixths)) return list;
  // A single voice above in plain sixths keeps its narrow list and gains no octaves.
  const bool sixths_pair_only = std::all_of(list->begin(), list->end(), [](double g) { return g == 8 || g == 9; });
  if (preset == kSixths && placement == "above" && above && sixths_pair_only) return list;
  std::vector<double> out;
  for (const double g : *list) {
    append_unique(out, g);
    if (g != 0) {
      append_unique(out, g + 12);
      append_unique(out, g + 24);
      // A fourth below gets one octave more than the other gaps, 5 + 36 = 41.
      if (preset == kPower && !above && g == 5) append_unique(out, 41.0);
    } else {
      append_unique(out, 12.0);
      append_unique(out, 24.0);
    }
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

// Ranks replacements for a doubled note, lowest first, and favours keeping its interval class. For
// octaves and fifths with a melody of 60 and a current 67, 79 scores 14 + 12 = 26, while the
// nearer 72 scores 30 + 5 = 35 because it changes the class.
double strict_lock_candidate_key(double x, const StrictLockKeyContext& k) {
  const double c = jsmath::js_rem12(std::fabs(k.current - k.melody));
  const double d = std::fabs(x - k.melody);
  double key = jsmath::js_rem12(d) == c ? 0 : 30;
  if (k.scale && !contains(*k.scale, pc(x))) key += k.offScalePenalty;
  key += register_term(k.preset, d);
  key += std::fabs(x - k.current);
  // Thirds also weigh the spacing to the voice beneath, with the same amounts as the main cost, so
  // this stage does not favour spacings that the first one charged for.
  if (k.preset == kThirds) {
    const double e = x - k.below;
    const double r = jsmath::js_rem12(std::fabs(e));
    double spacing = k.secondOfTwo && d > 9 ? (d - 9) * 24 + 220 : 0;
    if (e > 5) spacing += (e - 5) * 18 + 160;
    if (e <= 18 && r == 6) spacing += 420;
    if (e <= 13 && (r == 1 || r == 11)) spacing += 520;
    key += spacing;
  }
  return key;
}

// Moves each harmony note onto an exact interval of its family.
void run_output_adapter_strict_interval_identity_lock_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                           const StrictIntervalIdentityLockArgs& args) {
  // The voices stay untouched unless the preset is one of the three families, a placement and a
  // melody are given, and the family defines allowed classes.
  if (!args.preset || !(*args.preset == kPower || *args.preset == kThirds || *args.preset == kSixths)) return;
  const std::string_view preset = *args.preset;
  const double vc = static_cast<double>(voices.size());
  Gaps allowed;
  if (args.placement) allowed = strict_lock_allowed_classes(preset, *args.placement, vc);
  if (!allowed || !args.placement || args.melodyNotes.empty()) return;
  Lock lock{voices, args, preset, *args.placement, vc, classes_of(*allowed),
            interval_pass_support::reduced_scale(args.scalePitchClasses), 0, {}};
  lock.chromaticAbove = preset == kPower && lock.placement == "above" && args.allowChromaticPowerFifths;
  lock.thirdsOrSixths = preset != kPower;
  const bool one_side = lock.placement == "above" || lock.placement == "below";
  lock.sixthsOneSidePair = preset == kSixths && one_side && vc == 2;
  lock.sixthsSplitPair = preset == kSixths && lock.placement == "both" && vc == 2;
  // Leaving the scale is cheapest when chromatic fifths are allowed, at 8 against 14 for other
  // octaves and fifths and 18 for thirds and sixths.
  if (lock.scale) lock.penalty = preset == kPower ? (lock.chromaticAbove ? 8 : 14) : 18;
  lock.motion = preset == kPower ? interval_pass_support::parallel_options(12, 52, 210, 124, 96)
                                 : interval_pass_support::parallel_options(11, 54, 220, 136, 104);
  if (voices.empty()) return;
  lock.run();
}

std::vector<OutputHarmonyVoice> strict_interval_identity_lock_probe(const StrictIntervalIdentityLockProbeInput& in) {
  auto voices = in.voices;
  std::vector<std::vector<double>> chords;
  // An absent chord becomes an empty entry instead of being dropped, so later chords keep their
  // positions. The list must live until the pass returns, because the arguments only borrow it.
  if (in.chordPitchClassesByPosition)
    for (const auto& c : *in.chordPitchClassesByPosition) chords.push_back(c.value_or(std::vector<double>{}));
  StrictIntervalIdentityLockArgs args;
  if (in.preset) args.preset = *in.preset;
  if (in.placement) args.placement = *in.placement;
  if (in.melodyNotes) args.melodyNotes = *in.melodyNotes;
  if (in.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  if (in.chordPitchClassesByPosition) args.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
  args.bassVoiceIdx = in.bassVoiceIdx;
  args.rangeContext = rp::from_scalars(in.placement, in.voiceCount, in.aboveVoiceCount, in.bassVoiceIdx,
                                       in.harmonyMaxBelow, in.harmonyMaxAbove, in.harmonyMinPitchBass,
                                       in.harmonyMinPitchUpper);
  args.harmonyMinPitchBass = in.harmonyMinPitchBass;
  args.harmonyMinPitchUpper = in.harmonyMinPitchUpper;
  args.allowThirdSixthCoreStackForTwoAbove = in.allowThirdSixthCoreStackForTwoAbove;
  args.allowChromaticPowerFifths = in.allowChromaticPowerFifths;
  args.preferPowerChordFifths = in.preferPowerChordFifths;
  run_output_adapter_strict_interval_identity_lock_pass(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_strict_interval_identity_lock
