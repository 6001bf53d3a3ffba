// The guard's second step: voice order restored after the sweep, then the
// preset's finishing repairs, among them the "basic-triads" stack re-voicing.

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "adapter/note_spans.hpp"
#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "adapter/output_adapter_below_hotspot_guard_detail.hpp"

namespace harmony_core::engine::output_adapter_below_hotspot_guard {

using namespace detail;

namespace {

// Caps each role's list, so the triple loop below tries at most 18 * 18 * 18 = 5832 stacks per
// note index.
constexpr std::size_t kMaxCandidates = 18;
// A re-voiced stack must score at least this much better than the one in place.
constexpr double kCleanupMargin = 20;

enum class Role { Top, Second, Bottom };

// The three roles of the absolute cleanup and what their candidates read.
struct CleanupRoles {
  // Held by reference, so a CleanupRoles must not outlive the arguments it was built from.
  const BelowHotspotGuardArgs& args;
  const ScaleSet& scale;
  std::array<std::size_t, 3> voices;  // top, second, bottom
  std::size_t orderLength;

  // Turns an index in the voice order into a role. The last index is tested first, so with three
  // voices 0, 1 and 2 give Top, Second and Bottom.
  Role role_of(std::size_t r) const {
    if (r + 1 == orderLength) return Role::Bottom;
    if (r == 1) return Role::Second;
    return Role::Top;
  }

  // The lowest pitch a role may take, chosen by how high the melody m is. For m = 50 the first
  // band it fits is the one up to 52, so the floors are 38, 35 and 27; above 55 the request's own
  // minimums apply.
  double role_floor(Role role, double m) const {
    const double up = args.harmonyMinPitchUpper;
    const std::array<double, 3> rows[] = {{36, 29, 24}, {37, 31, 25}, {38, 35, 27}, {up, 36, 29}};
    const double tops[] = {45, 48, 52, 55};
    const std::array<double, 3> higher = {up, up, args.harmonyMinPitchBassStrictTriads};
    const std::size_t column = role == Role::Top ? 0 : role == Role::Second ? 1 : 2;
    for (std::size_t band = 0; band < 4; ++band)
      if (m <= tops[band]) return rows[band][column];
    return higher[column];
  }

  // Gathers the present pitch p, fixed steps from it and a grid of chord tones, then keeps what
  // fits the role. The list may come back empty or without p, for instance when p is no chord
  // tone; an empty list means that no stack is tried at all.
  std::vector<double> absolute_cleanup_role_candidates(std::size_t r, double p, double m,
                                                       std::span<const double> pcs) const {
    const Role role = role_of(r);
    const std::size_t voice = voices[role == Role::Top ? 0 : role == Role::Second ? 1 : 2];
    const double floor = role_floor(role, m);
    const double ceiling = ceiling_of(args, voice, "below");
    static constexpr double kTopSteps[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
    static constexpr double kSecondSteps[] = {-14, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
    static constexpr double kBottomSteps[] = {-17, -14, -12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
    std::span<const double> steps = kTopSteps;
    // The anchors below the melody let the grid reach the wanted region even when p itself lies
    // far from it.
    std::vector<double> anchors = {p, m - 4, m - 5, m - 7, m - 9};
    if (role == Role::Second) {
      steps = kSecondSteps;
      anchors = {p, m - 7, m - 9, m - 12, m - 14};
    } else if (role == Role::Bottom) {
      steps = kBottomSteps;
      anchors = {p, m - 10, m - 12, m - 15, m - 17, m - 19};
    }
    pitch_arithmetic::UniqueList pool;
    pool.add(p);
    for (const double d : steps) pool.add(p + d);
    if (!pcs.empty()) {
      // Every chord class in the octaves -2 to 2 around every anchor's.
      std::vector<double> classes;
      for (const double c : pcs) classes.push_back(pitch_class(c));
      pool.add_octave_grid(anchors, classes, 2);
    }
    std::vector<double> kept;
    for (const double x : pool.items()) {
      // Strictly below the melody, so a unison with it is refused. The negated test also drops a
      // NaN pitch.
      if (!(floor <= x && x <= ceiling && x < m) || !midi_pitch(x)) continue;
      // Step candidates must be chord tones as well, and scale tones when a scale is given; a
      // chord tone outside the scale is dropped.
      if (!contains(pcs, pitch_class(x))) continue;
      if (scale && !contains(*scale, pitch_class(x))) continue;
      kept.push_back(x);
    }
    // Nearest to the present pitch first, so the cut that follows loses the widest moves.
    sort_by(kept, [&](double x) { return std::fabs(x - p); });
    if (kept.size() > kMaxCandidates) kept.resize(kMaxCandidates);
    return kept;
  }
};

}  // namespace

// Puts the voices in order before anything else, because the preset repairs read roles from
// positions in the order. At most one preset branch runs, and any other preset ends with the order
// repairs alone.
void apply_final_below_post_anchor_pipeline(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                            bool register_rules, bool chord_tone_rules, const ScaleSet& scale_set,
                                            VoiceOrder order) {
  if (order.empty()) return;
  if (order.size() >= 2) swap_adjacent_below_crossings(voices, n, order);
  apply_below_index_order_fallback(voices, n, order);
  if (is(args.preset, "basic-triads")) {
    if (order.size() >= 3) apply_basic_triads_3v_below_absolute_cleanup(voices, n, args, scale_set, order);
    return;
  }
  if (is(args.preset, "quartal-voicings")) {
    if (order.size() >= 3) {
      // Orders the outer roles once more without the voices between them; with exactly three
      // voices this is the same list as before.
      const std::size_t roles[] = {order[0], order[1], order.back()};
      apply_below_index_order_fallback(voices, n, roles);
    }
    return;
  }
  if (is(args.preset, "smooth-pop-chords") && order.size() >= 3) {
    // The onset repairs come first, so the de-sticking looks for runs in the pitches they leave
    // behind.
    apply_smooth_pop_below_bottom_onset_repairs(voices, n, args, register_rules, chord_tone_rules, scale_set, order);
    apply_smooth_pop_below_held_bass_destick(voices, n, args, register_rules, chord_tone_rules, scale_set, order);
  }
}

// Walks the pairs from the top down once. A low pitch can sink through several voices, but a high
// one rises a single place: overlapping notes 50, 55, 60 become 55, 60, 50.
void swap_adjacent_below_crossings(Voices& voices, std::size_t n, VoiceOrder order) {
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    if (!has_notes(voices, n, order[k]) || !has_notes(voices, n, order[k + 1])) continue;
    auto& upper = voices[order[k]].notes;
    auto& lower = voices[order[k + 1]].notes;
    // Only pitches are exchanged, so the lower voice's timings hold; no note
    // outside the spans' range overlaps the upper note by a positive amount.
    const note_spans::NoteSpans spans(lower);
    // Each upper note is paired with the lower note it overlaps longest, and an overlap of 1e-6 or
    // less counts as none.
    for (auto& note : upper) {
      const double start = note.start;
      const double end = note.start + note.duration;
      types::Note* chosen = nullptr;
      const auto [first, last] = spans.overlapping(start, end);
      const auto overlap = [&](std::size_t j) {
        return std::min(end, lower[j].start + lower[j].duration) - std::max(start, lower[j].start);
      };
      if (spans.bounds_exactly(start, end)) {
        if (const auto j = spans.most_overlapping(first, last, start, 1e-6, overlap)) chosen = &lower[*j];
      } else {
        // When the span index can't bound the times exactly, the range is scanned in full. The
        // strict comparison keeps the earlier note on equal overlaps.
        double best = 1e-6;
        for (std::size_t j = first; j < last; ++j) {
          if (overlap(j) > best) {
            best = overlap(j);
            chosen = &lower[j];
          }
        }
      }
      if (chosen && chosen->pitch >= note.pitch) std::swap(chosen->pitch, note.pitch);
    }
  }
}

// Works by note index, not by time: the i-th notes of the three role voices form one stack, with
// the melody and chord read at the top note's start.
void apply_basic_triads_3v_below_absolute_cleanup(Voices& voices, std::size_t n, const BelowHotspotGuardArgs& args,
                                                  const ScaleSet& scale_set, VoiceOrder order) {
  // The loop dereferences the nearest melody pitch without a test, which relies on this exit for
  // an empty melody.
  if (order.size() < 3 || args.melodyNotes.empty()) return;
  std::size_t shared = std::numeric_limits<std::size_t>::max();
  for (const std::size_t v : order) {
    // One missing voice cancels the whole cleanup. The count is taken over all voices of the
    // order, so a short or empty inner voice limits it too.
    if (v >= n || v >= voices.size()) return;
    shared = std::min(shared, voices[v].notes.size());
  }
  const CleanupRoles roles{args, scale_set, {order[0], order[1], order.back()}, order.size()};
  auto& top = voices[order[0]].notes;
  auto& second = voices[order[1]].notes;
  auto& bottom = voices[order.back()].notes;
  for (std::size_t i = 0; i < shared; ++i) {
    const double t = top[i].start;
    const double m = *nearest_melody_pitch(args.melodyNotes, t);
    const auto pcs = chord_pitch_classes_at(args, t);
    if (!pcs || pcs->empty()) continue;
    // The chord list is read by position: entry 0 is the root and entry 2 the fifth. A shorter
    // chord passes 0 along with has_fifth false.
    const double root = (*pcs)[0];
    const bool has_fifth = pcs->size() >= 3;
    const double fifth = has_fifth ? (*pcs)[2] : 0;
    const double T = top[i].pitch;
    const double M = second[i].pitch;
    const double B = bottom[i].pitch;
    const double cT = pitch_class(T);
    const double cM = pitch_class(M);
    const double cB = pitch_class(B);
    // 57 over 54 is crowded: both are at most 60 and the gap is 3. A crossed pair has a negative
    // gap and counts as well.
    const bool crowded_upper = std::max(T, M) <= 60 && T - M <= 3;
    const bool crowded_lower = std::max(M, B) <= 58 && M - B <= 3;
    const bool doubled = cT == cM || cM == cB || cT == cB;
    // A stack that is neither crowded nor doubled is left alone, even if a better score could be
    // found.
    if (!(crowded_upper || crowded_lower || doubled)) continue;
    const auto tops = roles.absolute_cleanup_role_candidates(0, T, m, *pcs);
    const auto seconds = roles.absolute_cleanup_role_candidates(1, M, m, *pcs);
    const auto bottoms = roles.absolute_cleanup_role_candidates(order.size() - 1, B, m, *pcs);
    const std::array<double, 3> current = {T, M, B};
    // The stack in place is scored by the same function as its rivals, and a lower score is
    // better.
    const double base = score_basic_triads_below_stack(current, current, *pcs, true, has_fifth, m, root, fifth);
    double best = base;
    std::array<double, 3> chosen = current;
    for (const double ct : tops) {
      for (const double cm : seconds) {
        // Stacks must fall strictly from top to bottom, so the search can't create a crossing or a
        // unison among the three.
        if (!(cm < ct)) continue;
        for (const double cb : bottoms) {
          if (!(cb < cm)) continue;
          const double s = score_basic_triads_below_stack({ct, cm, cb}, current, *pcs, true, has_fifth, m, root, fifth);
          // The small tolerance makes a near tie keep the stack found earlier.
          if (best > s + 1e-6) {
            best = s;
            chosen = {ct, cm, cb};
          }
        }
      }
    }
    // The gain must reach the margin: from a base of 50, a best of 31 changes nothing, while 30 is
    // written.
    if (chosen != current && base - best >= kCleanupMargin) {
      top[i].pitch = chosen[0];
      second[i].pitch = chosen[1];
      bottom[i].pitch = chosen[2];
    }
  }
  // Runs after the loop whether or not a pitch was replaced.
  const std::size_t three[] = {order[0], order[1], order.back()};
  apply_below_index_order_fallback(voices, n, three);
}

}  // namespace harmony_core::engine::output_adapter_below_hotspot_guard
